#include "synth/tone.h"

void writeTone(PlugIn&, PinBuffer&) {}
