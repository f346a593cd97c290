// Creating a PlugIn: the head, the defaults, the generators and the property table.
#pragma once

#include "host/plugin.h"

// Allocates and constructs one PlugIn, asking the host (codes 11, 11, 17) on the way.
// Returns null when its memory or a visibility list cannot be obtained.
PlugIn* createPlugIn(HostCallback callback, int32_t hostValue1, int32_t hostValue2);

// Tears the object down and frees it; what the destructor slot does with flags 1.
void destroyPlugIn(PlugIn* p);
