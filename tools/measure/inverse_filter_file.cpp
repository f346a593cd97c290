/*
 * Turns render settings into a filter file in steps that each need the one before: parse, rebuild
 * the stimulus, invert one pass, write. A failure in the first three returns before writeAudio is
 * called.
 */
#include "inverse_filter_file.h"

#include "audio_file.h"
#include "deconvolution.h"
#include "stimulus.h"

namespace measure {

bool writeInverseFilter(const std::string& settingsText, const std::string& path, std::string* error,
                        const std::string& plugin)
{
    RenderSettings settings;
    if (!render::parseRenderSettings(settingsText, &settings, error))
        return false;
    Stimulus st;
    if (!rebuildStimulus(settings, settingsText, &st, error, plugin))
        return false;
    st.sweep.sampleRate = st.sampleRate;
    std::vector<double> inv = inverseFilter(st.pass, st.sweep);
    // An empty result is the only sign of failure inverseFilter gives here, so the reason is set
    // by hand.
    if (inv.empty()) {
        *error = "the inverse filter needs a logarithmic sweep";
        return false;
    }
    std::string comment =
        "sonivane inverse filter (time-reversed, +6 dB/octave envelope) of one pass of:\n" + settingsText;
    return writeAudio(path, {inv}, st.sampleRate, SampleWidth::Float64, comment, error);
}

}  // namespace measure
