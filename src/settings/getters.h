// Reading properties by id.
#pragma once

#include "host/plugin.h"

// Slot 11: writes id's valueSize bytes to destination, or nothing where the id does
// not apply. Returns 0.
int32_t getProperty(PlugIn& p, int32_t id, void* destination);
