/*
 * Reads the shown property texts from the panel and condenses them into a SignalDescription. Pulse
 * trains and sweeps get a pass length and count, from which wholeLength works out the full
 * duration.
 */
#include "signal_description.h"

#include "noise/frequency_sweep_law.h"
#include "property_panel.h"

namespace render {
namespace {

// False when the label is not shown or its text is not a number.
bool realValue(PropertyPanel& panel, const char* label, double* out)
{
    const int32_t id = panel.find(label);
    return id >= 0 && parseNumber(panel.valueText(id), out);
}

std::string shownValue(PropertyPanel& panel, const char* label)
{
    const int32_t id = panel.find(label);
    return id >= 0 ? panel.valueText(id) : std::string();
}

}  // namespace

bool describeSignal(PropertyPanel& panel, int32_t sampleRate, SignalDescription* out, std::string* error)
{
    SignalDescription d;
    d.signal = shownValue(panel, "Signal Output");
    d.loop = shownValue(panel, "Loop") == "ON";
    int32_t repetitions = 1;
    panel.readInt("Repetitions", &repetitions);
    if (d.signal == "Pulse") {
        int32_t distance = 0, delay = 0;
        panel.readInt("Distance", &distance);
        panel.readInt("Initial Delay", &delay);
        // With distance 100, 3 repetitions and delay 20, wholeLength gives 20 + 100 * 3 = 320
        // samples.
        d.passLength = distance < 1 ? 1 : distance;
        d.passes = repetitions < 1 ? 1 : repetitions;
        d.lead = delay < 0 ? 0 : delay;
    }
    // Signals other than Pulse leave with 0 passes, so their wholeLength is 0.
    if (d.signal != "Sweep") {
        *out = d;
        return true;
    }
    // Any text but "Linear", even a missing property, counts as logarithmic.
    d.law = shownValue(panel, "Sweep") == "Linear" ? SweepLaw::Linear : SweepLaw::Logarithmic;
    d.domain = shownValue(panel, "Domain Generation") == "Frequency" ? SweepDomain::Frequency : SweepDomain::Time;
    realValue(panel, "Min Frequency [Hz]", &d.minFrequency);
    realValue(panel, "Max Frequency [Hz]", &d.maxFrequency);
    d.f1 = d.minFrequency;
    d.f2 = d.maxFrequency;
    if (d.domain == SweepDomain::Frequency) {
        d.f1 = 0;
        d.f2 = frequencySweepHighest(sampleRate);
    }
    int32_t length = 0;
    // Failing here leaves *out untouched, since the result is built in d and copied only on
    // success.
    if (!panel.readInt("Length [sample]", &length) || length < 1) {
        *error = "the sweep shows no length";
        return false;
    }
    d.passLength = length;
    d.passes = repetitions < 1 ? 1 : repetitions;
    *out = d;
    return true;
}

}  // namespace render
