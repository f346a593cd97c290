// Slots 17 and 18: the settings of the output kinds not in use, field by field.
#pragma once

#include "host/plugin.h"

// code is 13 (slot 17) or 14 (slot 18).
void passHiddenSettings(PlugIn& p, int32_t code);
