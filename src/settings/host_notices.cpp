#include "settings/host_notices.h"

void setSampleRate(PlugIn&, int32_t, int32_t) {}
void setBlockLength(PlugIn&, int32_t, int32_t) {}
