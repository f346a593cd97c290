#include "synth/white_noise.h"

int32_t whiteRandNext() { return 0; }
void writeWhiteNoise(PlugIn&, PinBuffer&) {}
