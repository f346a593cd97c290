#include "settings/hidden_settings.h"

void passHiddenSettings(PlugIn&, int32_t) {}
