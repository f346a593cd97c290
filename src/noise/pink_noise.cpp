#include "noise/pink_noise.h"

void setUpPinkNoise(PlugIn&) {}
void releasePinkNoise(PlugIn& p)
{
    p.pinkOctaveValues.release();
    p.pinkOctaveCountdowns.release();
}
double pinkDraw(PlugIn&) { return 0.0; }
