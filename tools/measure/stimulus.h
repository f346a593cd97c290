// The stimulus of a measurement: rebuilt exactly by sonivane-render from the settings a
// rendered file carries, or taken from a file as it is. Also what the deconvolution and
// the harmonic separation need to know about the sweep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render_settings.h"

namespace measure {

using render::RenderSettings;

enum class SweepLaw { None, Linear, Logarithmic };
enum class SweepDomain { Time, Frequency };

// The sweep as the plug-in plays it. law None: not a sweep (or not known); the stimulus
// is then deconvolved but has no harmonic responses.
struct SweepInfo {
    SweepLaw law = SweepLaw::None;
    SweepDomain domain = SweepDomain::Time;
    double f1 = 0, f2 = 0;   // Hz; the frequency domain covers 0..fs/2
    int64_t passLength = 0;  // samples of one pass
    int32_t sampleRate = 0;

    double seconds() const { return sampleRate > 0 ? static_cast<double>(passLength) / sampleRate : 0; }
    // ln of the ratio of the end to the start frequency of the exponential law:
    // f(t) = fStart e^(rate t / T).
    double logSpan() const;
    double startFrequency() const;
    // Seconds by which the response of harmonic order k arrives before the linear one.
    double harmonicAdvance(int order) const;
    // Seconds into the pass at which the sweep plays frequency f (logarithmic and linear laws).
    double timeOfFrequency(double f) const;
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

// Runs renderTool (argument vector, no shell) with the settings to list the shown
// properties; fills the sweep's law, domain, band and pass length.
bool querySweep(const std::string& renderTool, const RenderSettings& settings, SweepInfo* sweep, std::string* error);

// Rebuilds the stimulus through renderTool into a temporary 64-bit float file with the
// settings' fades (dither and the file's bits left out) and reads it back; its first
// channel's first pass is the stimulus.
bool rebuildStimulus(const std::string& renderTool, const RenderSettings& settings, const std::string& settingsText,
                     Stimulus* out, std::string* error);

// The stimulus as stored in a file: rebuilt when the file carries its settings (unless
// useSamples), else its first channel taken as one pass.
bool loadStimulus(const std::string& path, const std::string& renderTool, bool useSamples, Stimulus* out,
                  std::string* error);

// "log:20:20000", "lin:20:20000": the sweep law of a stimulus given only as samples.
bool parseSweepSpec(const std::string& text, SweepInfo* sweep);

// sonivane-render beside this program (from /proc/self/exe).
std::string defaultRenderTool();

// Runs argv[0] with argv, capturing stdout and stderr; the exit status, or -1.
int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace measure
