// What a prepared instance plays, read from its settings through the panel: the signal,
// for a sweep its law, domain, band and passes as the plug-in limited them, for a pulse
// train its period and repetitions.
#pragma once

#include <cstdint>
#include <string>

namespace render {

class PropertyPanel;

enum class SweepLaw { None, Linear, Logarithmic };
enum class SweepDomain { Time, Frequency };

struct SignalDescription {
    std::string signal;  // "Signal Output" as shown: "Sweep", "Noise", ...
    SweepLaw law = SweepLaw::None;  // None for every other signal
    SweepDomain domain = SweepDomain::Time;
    // Hz. The time domain's band as the plug-in stored it; the frequency domain covers
    // 0 Hz to fs/2 whatever the two frequencies say.
    double f1 = 0, f2 = 0;
    double minFrequency = 0, maxFrequency = 0;  // the two properties as stored
    int64_t passLength = 0;  // samples of one pass (sweeps), of one period (pulse trains)
    bool loop = false;       // passes follow each other without end
    int64_t passes = 0;      // with Loop off: the passes played before silence
    int64_t lead = 0;        // samples before the first pass (a pulse train's delay)

    // Samples until the signal has played whole (its passes without Loop), 0 when it
    // never ends or has no passes.
    int64_t wholeLength() const { return loop || passes <= 0 ? 0 : lead + passLength * passes; }
};

// False with the reason when the panel does not show what a sweep needs.
bool describeSignal(PropertyPanel& panel, int32_t sampleRate, SignalDescription* out, std::string* error);

}  // namespace render
