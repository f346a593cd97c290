#include "settings/getters.h"

int32_t getProperty(PlugIn&, int32_t, void*) { return 0; }
