// Pink noise from an octave bank of held values.
#pragma once

#include "host/plugin.h"

void setUpPinkNoise(PlugIn& p);
void releasePinkNoise(PlugIn& p);
// The next value in (-0.5, 0.5); 0 from an empty bank.
double pinkDraw(PlugIn& p);
