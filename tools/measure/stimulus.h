// The stimulus of a measurement: rebuilt exactly, in this process, by the render engine
// from the settings a rendered file carries, or taken from a file as it is. Also what the
// deconvolution and the harmonic separation need to know about the sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render_settings.h"
#include "signal_description.h"

namespace measure {

using render::RenderSettings;

using render::SweepDomain;
using render::SweepLaw;

// The sweep as the plug-in plays it. law None: not a sweep (or not known); the stimulus
// is then deconvolved but has no harmonic responses.
struct SweepInfo {
    SweepLaw law = SweepLaw::None;
    SweepDomain domain = SweepDomain::Time;
    double f1 = 0, f2 = 0;   // Hz; the frequency domain covers 0..fs/2
    int64_t passLength = 0;  // samples of one pass
    int32_t sampleRate = 0;
    bool loop = false;       // the passes follow each other without end
    int64_t passes = 1;      // without loop: the passes played before silence

    double seconds() const { return sampleRate > 0 ? static_cast<double>(passLength) / sampleRate : 0; }
    // ln of the ratio of the end to the start frequency of the exponential law:
    // f(t) = fStart e^(rate t / T).
    double logSpan() const;
    double startFrequency() const;
    // Seconds by which the response of harmonic order k arrives before the linear one.
    double harmonicAdvance(int order) const;
    double frequencyAtTime(double t) const;
};

struct Stimulus {
    std::vector<double> pass;  // one pass, 1.0 = full scale
    SweepInfo sweep;
    int64_t totalSamples = 0;  // as rendered (several passes when looped or repeated)
    int32_t sampleRate = 0;
    std::string source;        // how it was obtained, for the results' header
    std::string settingsText;  // the settings it was rebuilt from, if any
};

// Rebuilds the stimulus from the settings: the first channel's first pass (the whole
// render for signals other than sweeps) with the settings' fades, dither and the file's
// bits left out, and the sweep's description. plugin as sonivane-render's --plugin
// (empty: the one it finds by itself).
bool rebuildStimulus(const RenderSettings& settings, const std::string& settingsText, Stimulus* out,
                     std::string* error, const std::string& plugin = "");

// The stimulus as stored in a file: rebuilt when the file carries its settings (unless
// useSamples), else its first channel taken as one pass.
bool loadStimulus(const std::string& path, bool useSamples, Stimulus* out, std::string* error,
                  const std::string& plugin = "");

// "log:20:20000", "lin:20:20000": the sweep law of a stimulus given only as samples.
bool parseSweepSpec(const std::string& text, SweepInfo* sweep);

}  // namespace measure
