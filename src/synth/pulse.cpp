#include "synth/pulse.h"

void writePulse(PlugIn&, PinBuffer&) {}
