// The plug-in's own random sources: the minimal standard generator (16807 mod 2^31-1,
// Schrage's method, or on the generator's cycle the folded 64-bit product that equals it)
// and the Gaussian, hold and interpolating sources built on it.
#pragma once

#include "host/plugin.h"

int32_t minStdStep(int32_t& state);
double uniformDraw(int32_t& state);
double gaussianDraw(int32_t& state, double mean, double variance);
double holdDraw(PlugIn& p);
double interpDraw(PlugIn& p);

// The countdown shared by the hold and the interpolating source, one call per value: a
// countdown above the period comes down by one subtraction per call, never more, so a
// shortened period converges over several calls. A new value is drawn at 0.
int32_t nextCountdown(int32_t countdown, int32_t period);

// The same sources a block at a time: out[0..count-1] get exactly the values that count
// calls of the single-value function would return, and the state ends where those calls
// would leave it. A count below 1 writes and advances nothing.
void uniformDrawBlock(int32_t& state, double* out, int32_t count);
void centredDrawBlock(int32_t& state, double* out, int32_t count);  // uniformDraw - 0.5
void gaussianDrawBlock(int32_t& state, double mean, double variance, double* out, int32_t count);
void holdDrawBlock(PlugIn& p, double* out, int32_t count);
void interpDrawBlock(PlugIn& p, double* out, int32_t count);

// Construction values of the three states and the first draws.
void initNumberGenerators(PlugIn& p);

// A generator state from a seed. 0 and 2147483647 would freeze the generator at 0
// forever; they map to live states, every other seed is used as it is.
int32_t stateFromSeed(int32_t seed);

// The end of the "Seed" setter: copies seed into the state of the current noise type.
void seedNumberGenerator(PlugIn& p);
