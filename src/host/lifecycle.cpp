/*
 * Start asks the host for its scale again, restarts the output, then prepares data for the
 * selected output, noise type and domain. Stop frees the shift register alone. Teardown releases
 * what the instance owns and runs ahead of destroyPlugIn, both in the destroy slot and after a
 * failed construction.
 */
#include "host/lifecycle.h"

#include "host/host_services.h"
#include "noise/frequency_sweep.h"
#include "noise/noise_buffers.h"
#include "noise/pink_noise.h"
#include "settings/setters.h"
#include "synth/mls.h"
#include "synth/sample_math.h"

void startPlugIn(PlugIn& p)
{
    p.fullScale = hostUses32BitScale(p) ? kFullScale32AtStart : kFullScale16;
    // Negative for both scales: 32768 gives about -90.3 dB.
    p.fullScaleDb = 20.0 * log10Of(1.0 / p.fullScale);

    restartOutput(p);

    if (p.signalOutput == kOutputNoise && p.noiseType == kNoiseMls) {
        releaseMls(p);
        setUpMls(p);
    }
    // Any domain but "Time" plays the synthesised buffer, also one the host wrote directly.
    if (p.signalOutput == kOutputSweep && p.domain != kDomainTime)
        synthesizeFrequencySweep(p);

    releaseNoiseBuffers(p);
    allocateNoiseBuffers(p);

    if (p.signalOutput == kOutputNoise && p.noiseType == kNoisePink)
        setUpPinkNoise(p);
}

void stopPlugIn(PlugIn& p)
{
    releaseMls(p);
}

void tearDownPlugIn(PlugIn& p)
{
    // A released list is marked absent, so the member destructors that run later in ~PlugIn free
    // nothing twice.
    p.commonPropertyIds.release();
    p.noiseTypePropertyIds.release();
    p.pulsePropertyIds.release();
    p.constantPropertyIds.release();
    p.tonePropertyIds.release();
    p.sweepPropertyIds.release();
    for (PropertyIdList& list : p.noisePropertyIds)
        list.release();
    for (PropertyIdList& list : p.sweepDomainPropertyIds)
        list.release();

    releaseSweepTransform(p);
    releaseMls(p);
    releaseNoiseBuffers(p);
    releasePinkNoise(p);
}
