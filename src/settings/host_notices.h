// The host's notices of a new sample rate and block length (slots 19 and 20).
#pragma once

#include "host/plugin.h"

void setSampleRate(PlugIn& p, int32_t rate, int32_t selector);
void setBlockLength(PlugIn& p, int32_t length, int32_t selector);
