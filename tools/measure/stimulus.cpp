/*
 * Provides the sweep that a recording is deconvolved by, along with the formulas that tie time in
 * the sweep to frequency. loadStimulus looks for stored settings and passes them to
 * rebuildStimulus, or else takes the file's first channel. Both fill a SweepInfo, whose methods
 * then work from its law, domain and pass length; samples alone leave the law at None until
 * parseSweepSpec supplies one.
 */
#include "stimulus.h"

#include <cmath>
#include <cstdlib>

#include "audio_file.h"
#include "command_line.h"
#include "noise/frequency_sweep_law.h"
#include "stored_render.h"

namespace measure {

namespace {

// The frequency-domain law's rotation, in seconds.
double frequencyDomainShift(const SweepInfo& s)
{
    return static_cast<double>(frequencySweepShift(static_cast<int32_t>(s.passLength))) / s.sampleRate;
}

}  // namespace

double SweepInfo::startFrequency() const
{
    // The frequency-domain law starts at 1/N Hz on its logarithmic axis.
    if (domain == SweepDomain::Frequency)
        return frequencySweepLowest(passLength);
    return f1;
}

// Kept consistent with startFrequency(): in the frequency domain f2 / f1 becomes highest / (1/N),
// hence the product.
double SweepInfo::logSpan() const
{
    if (domain == SweepDomain::Frequency)
        return std::log(frequencySweepHighest(sampleRate) * static_cast<double>(passLength));
    return std::log(f2 / f1);
}

// Order k reaches a frequency when the sweep is at 1/k of it, which is T ln k / span earlier. For
// 20 to 20000 Hz in 10 s, order 2 leads by 10 * 0.693 / 6.908 = 1.003 s.
double SweepInfo::harmonicAdvance(int order) const
{
    if (law != SweepLaw::Logarithmic || order < 2)
        return 0;
    return seconds() * std::log(static_cast<double>(order)) / logSpan();
}

double SweepInfo::frequencyAtTime(double t) const
{
    double T = seconds();
    if (law == SweepLaw::Logarithmic) {
        // The rotation is added to the time before the exponential is evaluated; the linear law
        // below has no such shift.
        if (domain == SweepDomain::Frequency)
            t += frequencyDomainShift(*this);
        return startFrequency() * std::exp(logSpan() * t / T);
    }
    if (law == SweepLaw::Linear) {
        double lo = domain == SweepDomain::Frequency ? 0.0 : f1;
        double hi = domain == SweepDomain::Frequency ? frequencySweepHighest(sampleRate) : f2;
        return lo + (hi - lo) * t / T;
    }
    return 0;
}

// *out is written after the render has succeeded, so a failure leaves it untouched.
bool rebuildStimulus(const RenderSettings& settings, const std::string& settingsText, Stimulus* out,
                     std::string* error, const std::string& plugin)
{
    render::StoredRender r;
    if (!render::renderStored(settings, plugin, -1, &r, error))
        return false;
    SweepInfo s;
    s.sampleRate = settings.rate;
    if (r.signal.law == SweepLaw::None) {
        // Another of the plug-in's signals: deconvolved as it is, as one pass.
        s.passLength = settings.samples;
    } else {
        s.law = r.signal.law;
        s.domain = r.signal.domain;
        s.f1 = r.signal.f1;
        s.f2 = r.signal.f2;
        s.passLength = r.signal.passLength;
        s.loop = r.signal.loop;
        s.passes = r.signal.passes;
    }
    out->pass = std::move(r.samples);
    out->sweep = s;
    out->totalSamples = settings.samples;
    out->sampleRate = settings.rate;
    out->settingsText = settingsText;
    out->source = "rebuilt by sonivane-render from the stored settings";
    return true;
}

bool loadStimulus(const std::string& path, bool useSamples, Stimulus* out, std::string* error,
                  const std::string& plugin)
{
    std::string text;
    {
        // The settings first: a stimulus rebuilt from them needs none of the file's samples.
        ChannelReader probe;
        if (!probe.open(path, 0, error))
            return false;
        text = storedSettingsText(path, probe.info().comment);
    }
    // A failed parse or rebuild is returned as an error; it doesn't fall back to the file's
    // samples.
    if (!text.empty() && !useSamples) {
        RenderSettings settings;
        if (!render::parseRenderSettings(text, &settings, error))
            return false;
        if (!rebuildStimulus(settings, text, out, error, plugin))
            return false;
        out->source += " of " + path;
        return true;
    }
    Audio audio;
    if (!readAudio(path, &audio, error))
        return false;
    out->pass = std::move(audio.channels[0]);
    // Clears any sweep left in *out, so no old law or frequencies are applied to these samples.
    out->sweep = SweepInfo();
    out->sweep.sampleRate = audio.sampleRate;
    out->sweep.passLength = static_cast<int64_t>(out->pass.size());
    out->totalSamples = out->sweep.passLength;
    out->sampleRate = audio.sampleRate;
    out->settingsText = text;
    out->source = "samples of " + path + " (" + audio.layout + ")";
    return true;
}

// *sweep changes only when the whole text is valid; its pass length and rate are left alone.
bool parseSweepSpec(const std::string& text, SweepInfo* sweep)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string law = text.substr(0, colon);
    double f1 = 0, f2 = 0;
    if (!tools::parseNumberPair(text.substr(colon + 1), &f1, &f2) || !(f1 > 0) || !(f2 > f1))
        return false;
    if (law == "log")
        sweep->law = SweepLaw::Logarithmic;
    else if (law == "lin")
        sweep->law = SweepLaw::Linear;
    else
        return false;
    sweep->domain = SweepDomain::Time;
    sweep->f1 = f1;
    sweep->f2 = f2;
    return true;
}

}  // namespace measure
