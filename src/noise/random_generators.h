// The plug-in's own random sources: the minimal standard generator (16807 mod 2^31-1,
// Schrage's method) and the Gaussian, hold and interpolating sources built on it.
#pragma once

#include "host/plugin.h"

int32_t minStdStep(int32_t& state);
double uniformDraw(int32_t& state);
double gaussianDraw(int32_t& state, double mean, double variance);
double holdDraw(PlugIn& p);
double interpDraw(PlugIn& p);

// Construction values of the three states and the first draws.
void initNumberGenerators(PlugIn& p);

// A generator state from a seed. 0 and 2147483647 would freeze the generator at 0
// forever; they map to live states, every other seed is used as it is.
int32_t stateFromSeed(int32_t seed);

// The end of the "Seed" setter: copies seed into the state of the current noise type.
void seedNumberGenerator(PlugIn& p);
