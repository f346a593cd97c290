/*
 * Hands the host the width and address of each setting that belongs to an output kind other than
 * the selected one. A table pairs each field with its group, and one loop skips the current group
 * and makes one host call per remaining row. Silence and constant output own no rows, so under
 * either of them the whole table goes out.
 */
#include "settings/hidden_settings.h"

#include "host/host_services.h"

namespace {

struct HiddenField {
    int32_t group;  // the output kind whose settings these are: passed only while it is not current
    int32_t width;  // bytes
    void* address;
};

}  // namespace

// The table is rebuilt on each call because its addresses belong to this particular p. Order
// matters: a new setting goes inside its group's run, at the place the host expects it. With the
// sweep selected, its 8 rows drop out and 15 of the 23 are passed.
void passHiddenSettings(PlugIn& p, int32_t code)
{
    // Group by group, in the order the host expects; each width is the field's own size.
    const HiddenField fields[] = {
        {kOutputNoise, sizeof p.pinkMinFrequency, &p.pinkMinFrequency},
        {kOutputNoise, sizeof p.mean, &p.mean},
        {kOutputNoise, sizeof p.variance, &p.variance},
        {kOutputNoise, sizeof p.mlsOrder, &p.mlsOrder},
        {kOutputNoise, sizeof p.holdPeriod, &p.holdPeriod},
        {kOutputNoise, sizeof p.interpPeriod, &p.interpPeriod},
        {kOutputNoise, sizeof p.seed, &p.seed},
        {kOutputPureTone, sizeof p.frequency, &p.frequency},
        {kOutputPureTone, sizeof p.initialPhase, &p.initialPhase},
        {kOutputPureTone, sizeof p.harmonicAmplitude, p.harmonicAmplitude},
        {kOutputPureTone, sizeof p.harmonicIndex, p.harmonicIndex},
        {kOutputPureTone, sizeof p.muteAllHarmonics, &p.muteAllHarmonics},
        {kOutputSweep, sizeof p.domain, &p.domain},
        {kOutputSweep, sizeof p.sweepLaw, &p.sweepLaw},
        {kOutputSweep, sizeof p.lengthSeconds, &p.lengthSeconds},
        {kOutputSweep, sizeof p.lengthSamples, &p.lengthSamples},
        {kOutputSweep, sizeof p.sweepRepetitions, &p.sweepRepetitions},
        {kOutputSweep, sizeof p.sweepLoop, &p.sweepLoop},
        {kOutputSweep, sizeof p.sweepMinFrequency, &p.sweepMinFrequency},
        {kOutputSweep, sizeof p.maxFrequency, &p.maxFrequency},
        {kOutputPulse, sizeof p.pulseDistance, &p.pulseDistance},
        {kOutputPulse, sizeof p.pulseRepetitions, &p.pulseRepetitions},
        {kOutputPulse, sizeof p.pulseLoop, &p.pulseLoop},
    };
    for (const HiddenField& field : fields) {
        if (field.group == p.signalOutput)
            continue;
        // The host gets the address of the live field, not a copy of its value. The address
        // travels as a 32-bit integer, which fits because the property records already require
        // 4-byte pointers.
        callHost(p, code, field.width, static_cast<int32_t>(reinterpret_cast<uintptr_t>(field.address)));
    }
}
