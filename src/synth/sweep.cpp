#include "synth/sweep.h"

void writeSweep(PlugIn&, PinBuffer&) {}
