// Sine sweep: computed in the time domain, or played back from the synthesised buffer.
#pragma once

#include "host/plugin.h"

void writeSweep(PlugIn& p, PinBuffer& pin);
