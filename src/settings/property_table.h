// Building the host-visible property table inside the object.
#pragma once

#include "host/plugin.h"

// Fills every descriptor and format record; reads only literals and the addresses of
// choiceValues. Called once, last in construction.
void buildPropertyTable(PlugIn& p);

// Address of descriptor id (0..25), what host code 27 carries.
const PropertyDescriptor* propertyDescriptor(const PlugIn& p, int32_t id);
