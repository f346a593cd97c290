#include "noise/random_generators.h"

int32_t minStdStep(int32_t& state) { return state; }
double uniformDraw(int32_t&) { return 0.0; }
double gaussianDraw(int32_t&, double mean, double) { return mean; }
double holdDraw(PlugIn&) { return 0.0; }
double interpDraw(PlugIn&) { return 0.0; }
void initNumberGenerators(PlugIn&) {}
int32_t stateFromSeed(int32_t seed) { return seed; }
void seedNumberGenerator(PlugIn&) {}
