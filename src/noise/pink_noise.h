// Pink noise from an octave bank of held values.
#pragma once

#include "host/plugin.h"

void setUpPinkNoise(PlugIn& p);
void releasePinkNoise(PlugIn& p);
// The next value in (-0.5, 0.5); 0 from an empty bank.
double pinkDraw(PlugIn& p);
// count values of pinkDraw at once: the same values, the same bank and state afterwards.
void pinkDrawBlock(PlugIn& p, double* out, int32_t count);
