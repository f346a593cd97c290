#include "settings/host_notices.h"

#include "host/host_services.h"
#include "noise/frequency_sweep.h"
#include "settings/setters.h"

void setSampleRate(PlugIn& p, int32_t rate, int32_t selector)
{
    if (selector != 1 || rate == p.sampleRate)
        return;
    const int32_t oldRate = p.sampleRate;
    p.sampleRate = rate;
    const double half = rate * 0.5;

    // The maximum follows a falling Nyquist frequency, and takes it outright when the
    // rate arrives for the first time; a rising rate leaves it where it is.
    if (oldRate <= 0 || half < p.maxFrequency)
        setClampedReal(p, p.maxFrequency, p.sweepMinFrequency, half, half, kPropMaxFrequency);
    if (p.sweepMinFrequency > p.maxFrequency)
        setClampedReal(p, p.maxFrequency, p.sweepMinFrequency, half, p.sweepMinFrequency, kPropMaxFrequency);
    if (oldRate <= 0)
        setLengthSeconds(p, 10.0);
    synthesizeFrequencySweep(p);
    if (half < p.frequency)
        setClampedReal(p, p.frequency, 0.0, half, half, kPropFrequency);
}

void setBlockLength(PlugIn& p, int32_t length, int32_t selector)
{
    if (selector != 1 || length == p.blockLength)
        return;
    // Only a distance that still follows the block length moves with it.
    if (p.pulseDistance == p.blockLength) {
        p.pulseDistance = length < 1 ? 1 : length;
        notifyPropertyChanged(p, kPropDistance);
        p.pulsePosition = 0;
        p.pulsePhase = 0;
    }
    p.blockLength = length;
    // The pin type's record carries the block length.
    notifyPropertyChanged(p, kPropPinType);
}
