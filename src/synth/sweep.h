// Sine sweep: computed in the time domain, or played back from sweepBuffer.
#pragma once

#include "host/plugin.h"

void writeSweep(PlugIn& p, PinBuffer& pin);
