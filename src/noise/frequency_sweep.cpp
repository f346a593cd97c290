#include "noise/frequency_sweep.h"

void createSweepTransform(PlugIn&) {}
void releaseSweepTransform(PlugIn& p)
{
    p.sweepMagnitude.release();
    p.sweepSpectrum.release();
    p.sweepBuffer.release();
    p.sweepWindow.release();
    p.sweepPhase.release();
    p.sweepScratch.release();
    p.fftWorkBuffer.release();
}
void synthesizeFrequencySweep(PlugIn&) {}
