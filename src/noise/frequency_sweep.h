// The sweep synthesised once through an inverse real FFT into sweepBuffer.
#pragma once

#include "host/plugin.h"

void createSweepTransform(PlugIn& p);
void releaseSweepTransform(PlugIn& p);
// Brackets its work with host codes 131 and 132.
void synthesizeFrequencySweep(PlugIn& p);
