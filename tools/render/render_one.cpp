/*
 * Takes one command line from its options to a finished file. runOne plans the output, prepares
 * the instances and checks their signals, and only then lets the output be opened, so a usage
 * error found there leaves an existing file untouched. The steps report their own errors and
 * return an exit status; the first one that is not kOk ends the run. The set is replaced along the
 * way, by a rebuild from its settings lines and again for a level target, and the settings text is
 * taken from the last one. That text serves as the file's comment, the sidecar and the source of
 * the inverse filter.
 */
#include "render_front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>

#include "inverse_filter_file.h"
#include "limit_probe.h"
#include "render_settings.h"
#include "signal_description.h"

namespace render_tool {

// The set must be the one that will be rendered, after any level target, because its lines carry
// the final amplitudes. The dither fields record what was asked for, not whether any sample was
// dithered.
std::string settingsText(const Options& o, ChannelSet& set, int64_t samples, const FileLayout& layout,
                         const std::vector<double>& levelAmplitude)
{
    render::RenderSettings s;
    s.rate = o.host.sampleRate;
    s.block = o.host.blockLength;
    s.representation = o.host.representationBits;
    s.pin = render::pinKindName(o.host.pin);
    s.samples = samples;
    s.channels = set.channels();
    s.sets = set.settingsLines();
    s.fadeIn = o.post.fadeIn;
    s.fadeOut = o.post.fadeOut;
    s.bits = render::fileBitsText(layout);
    s.dither = o.post.dither;
    s.ditherSeed = o.post.ditherSeed;
    if (!o.level.empty()) {
        s.level = o.level + " " + render::exactNumberText(o.levelDb);
        s.levelAmplitude = levelAmplitude;
    }
    return render::formatRenderSettings(s);
}

// Beside a file whose container holds no comment.
bool writeSidecar(const std::string& path, const std::string& text, std::string* error)
{
    // The suffix follows the full name, so take.raw gets take.raw.sonivane.txt and files that
    // differ only in extension keep separate settings.
    const std::string name = path + ".sonivane.txt";
    std::ofstream out(name, std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only then, on a full disk
    // for instance, still shows in the stream state.
    out.close();
    if (!out) {
        *error = "cannot write the settings beside the file, " + name;
        return false;
    }
    return true;
}

// The amplitude that moves a channel from its measured level to the target.
bool targetAmplitude(ChannelSet& set, int32_t k, double measuredDb, double targetDb, std::string* assignment,
                     double* value, std::string* error)
{
    render::PropertyPanel& p = set.panel(k);
    const int32_t id = p.find("Amplitude");
    // The id is tested first, so no value is asked for a missing property.
    if (id < 0 || p.valueText(id) == "?") {
        *error = "a level target needs an \"Amplitude\" property; this signal shows none";
        return false;
    }
    // An infinite or NaN level would carry through the subtraction and pow into the amplitude, so
    // it is stopped here.
    if (!std::isfinite(measuredDb)) {
        *error = "a level target needs a signal: this one is silent";
        return false;
    }
    double now = 0;
    render::parseNumber(p.valueText(id), &now);
    // Without a unit property the amplitude counts as a linear factor, as does one in a unit other
    // than dBFS.
    const std::string unit = p.find("Amplitude Unit") >= 0 ? p.valueText(p.find("Amplitude Unit")) : "Linear";
    // Measured -12 dB with a target of -6 gives a change of +6: an amplitude of -10 dBFS becomes
    // -4, and a linear 0.25 becomes 0.25 * 10^0.3, about 0.499.
    const double change = targetDb - measuredDb;
    *value = unit == "dBFS" ? now + change : now * std::pow(10.0, change / 20.0);
    *assignment = "Amplitude=" + render::exactNumberText(*value);
    return true;
}

namespace {

// Where the bytes go and in which layout.
struct OutputPlan {
    // Stays at its default for a listing, which returns before a layout is chosen.
    FileLayout layout;
    bool toStdout = false;
    std::string shown;  // the output's name in messages
    std::FILE* report = stdout;
};

int planOutput(const Options& o, OutputPlan* plan)
{
    const render::OutputKind kind = render::outputKind(o.output);
    plan->toStdout = kind == render::OutputKind::StandardOutput;
    // When the samples go to standard output the report moves to stderr, so that its text does not
    // mix with the audio bytes.
    plan->report = plan->toStdout ? stderr : stdout;
    plan->shown = plan->toStdout ? "standard output" : o.output;
    if (o.list)
        return kOk;
    // The container given by option wins, then the one the extension names; WAV is the fallback
    // for outputs that are not regular file names.
    Container container = o.container;
    if (!o.haveContainer && !render::containerFromPath(o.output, &container)) {
        // Streams have no extension to go by: standard output, devices, FIFOs.
        if (kind == render::OutputKind::File) {
            usageError("cannot tell the format of \"" + o.output +
                       "\" from its extension; use .wav, .rf64, .w64, .flac or .raw, or --format");
            return kUsage;
        }
        container = Container::Wav;
    }
    std::string error;
    if (!render::chooseLayout(o.host, container, o.bits, &plan->layout, &error)) {
        usageError(error);
        return kUsage;
    }
    return kOk;
}

// The instances with every setting applied, and so checked, before the output exists.
int prepareChannels(const Options& o, testhost::Library& library, std::unique_ptr<ChannelSet>* out)
{
    std::unique_ptr<ChannelSet> set(new ChannelSet(o.host, o.channels, library));
    std::vector<std::string> notices;
    // Further channels without settings of their own (K:...) get noise of their own.
    std::vector<bool> decorrelate(static_cast<size_t>(o.channels), !o.sameNoise);
    // Channel numbers here count from 1, and 0 addresses every channel and leaves the flags alone.
    // With three channels, one assignment to channel 2 gives true, false, true. The number must
    // not exceed o.channels, as it is used as an index.
    for (const auto& a : o.assignments) {
        if (a.first > 0)
            decorrelate[static_cast<size_t>(a.first - 1)] = false;
    }
    std::string error;
    // The labels and values come from the command line, so a setting that fails is a usage error.
    // The trace is printed here because the set is destroyed on return.
    if (!set->prepare(channelSettings(o), decorrelate, &notices, &error)) {
        usageError(error);
        if (o.trace)
            set->printTrace(stderr);
        return kUsage;
    }
    for (const std::string& n : notices)
        std::fprintf(stderr, "sonivane-render: notice: %s\n", n.c_str());
    *out = std::move(set);
    return kOk;
}

int listChannels(const Options& o, ChannelSet& set)
{
    std::printf("Sonivane at %d Hz, block %d, %s pin, %d-bit representation:\n", o.host.sampleRate,
                o.host.blockLength, render::pinKindName(o.host.pin), o.host.representationBits);
    for (int32_t k = 0; k < set.channels(); ++k) {
        if (set.channels() > 1)
            std::printf("channel %d:\n", k + 1);
        set.panel(k).print(stdout, [&](int32_t id) { return render::probedLimits(set, k, id); });
    }
    if (o.trace)
        set.printTrace(stderr);
    // Violations are printed for information; they do not change the exit status.
    set.printViolations(stderr);
    return kOk;
}

// What the settings make of the signals, checked before a sample is written: a sweep
// whose band the plug-in closed to one frequency is refused, and without a length the
// passes of a signal that ends (Loop off) are rendered whole. *samples is the length.
int checkSignals(const Options& o, ChannelSet& set, int64_t* samples)
{
    // The longest whole length over the channels: 48000 and 96000 give 96000. It stays 0 when no
    // channel reports one, and sampleCount() then decides, as it does whenever a length was given.
    int64_t whole = 0;
    for (int32_t k = 0; k < set.channels(); ++k) {
        render::SignalDescription d;
        std::string error;
        const std::string who = set.channels() > 1 ? "channel " + std::to_string(k + 1) + ": " : "";
        if (!render::describeSignal(set.panel(k), o.host.sampleRate, &d, &error)) {
            usageError(who + error);
            return kUsage;
        }
        // Written as a negated less-than so that equal, reversed and NaN limits are all refused.
        // Sweeps outside the time domain are not held to this.
        if (d.law != render::SweepLaw::None && d.domain == render::SweepDomain::Time &&
            !(d.minFrequency < d.maxFrequency)) {
            usageError(who + "the sweep's band has closed to one frequency: \"Min Frequency [Hz]\" is " +
                       render::exactNumberText(d.minFrequency) + " and \"Max Frequency [Hz]\" is " +
                       render::exactNumberText(d.maxFrequency) +
                       " after the plug-in limited them; give a Min Frequency below the Max Frequency");
            return kUsage;
        }
        // The inverse filter is made for channel 1 alone, so the other channels may play anything.
        if (k == 0 && !o.inverse.empty() && d.law != render::SweepLaw::Logarithmic) {
            usageError("--inverse needs a logarithmic sweep; channel 1 plays " +
                       (d.law == render::SweepLaw::Linear ? std::string("a linear sweep") : d.signal));
            return kUsage;
        }
        whole = std::max(whole, d.wholeLength());
    }
    // The inverse is written after the render and would replace it under the same name.
    if (!o.inverse.empty() && o.inverse == o.output) {
        usageError("--inverse names the output itself, " + o.inverse);
        return kUsage;
    }
    *samples = !o.lengthGiven && whole > 0 ? whole : sampleCount(o);
    // Fades may meet but not overlap: 0.5 s and 0.25 s at 48000 Hz need 36000 frames, and a render
    // of exactly 36000 passes.
    if (std::llround((o.post.fadeIn + o.post.fadeOut) * o.host.sampleRate) > *samples) {
        usageError("the fades (" + render::exactNumberText(o.post.fadeIn + o.post.fadeOut) +
                   " s together) are longer than the render");
        return kUsage;
    }
    return kOk;
}

// A level target: one pass to measure, then instances with the amplitude that gives the
// target; *set is replaced.
int applyLevelTarget(const Options& o, int64_t samples, std::unique_ptr<ChannelSet>* set,
                     std::vector<double>* levelAmplitude)
{
    std::vector<render::ChannelLevels> measured;
    std::string error;
    if (!render::measureLevels(**set, samples, o.post, &measured, &error)) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        return kFailed;
    }
    // Asked before the levels are used: a stopped measurement returns true, and a level from part
    // of the signal would give a wrong amplitude.
    if (render::stopRequested())
        return kInterrupted;
    std::vector<std::string> amplitudes;
    for (int32_t k = 0; k < (*set)->channels(); ++k) {
        const double db = o.level == "rms" ? measured[k].rmsDb() : measured[k].peakDb();
        std::string assignment;
        double value = 0;
        if (!targetAmplitude(**set, k, db, o.levelDb, &assignment, &value, &error)) {
            usageError(error);
            return kUsage;
        }
        amplitudes.push_back(assignment);
        // Both lists get one entry per channel in channel order; rebuilt() and the report rely on
        // the index being the channel.
        levelAmplitude->push_back(value);
    }
    // Two rebuilds: the first appends the amplitudes, which rules out the read-back check, and the
    // second starts from the resulting lines alone and makes that check. Both give new instances,
    // so the render does not continue from those that were measured. *set is replaced only if both
    // succeed.
    std::unique_ptr<ChannelSet> scaled = (*set)->rebuilt(amplitudes, &error);
    if (scaled)
        scaled = scaled->rebuilt({}, &error);
    if (!scaled) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        return kFailed;
    }
    *set = std::move(scaled);
    return kOk;
}

// A tone at fs/2 (where the plug-in limits higher ones) is a sine sampled at its zero
// crossings: silent, which the levels alone would report as clean.
bool warnAboutSilentTones(const Options& o, ChannelSet& set, const RenderSummary& summary)
{
    bool warned = false;
    for (int32_t k = 0; k < set.channels(); ++k) {
        render::PropertyPanel& p = set.panel(k);
        const int32_t id = p.find("Frequency (f0) [Hz]");
        double f = 0;
        // The id is tested before its value is parsed, and channels that play something other than
        // a pure tone are passed over.
        if (p.valueText(p.find("Signal Output")) != "Pure Tone" || id < 0 || !render::parseNumber(p.valueText(id), &f))
            continue;
        const double nyquist = 0.5 * o.host.sampleRate;
        const render::ChannelLevels& l = summary.levels[static_cast<size_t>(k)];
        // The frequency alone is not enough, since a sine at fs/2 with a phase offset misses its
        // zero crossings and is heard. At 48000 Hz a tone of 24000 with a peak of 1e-7 (-140 dBFS)
        // warns, one with a peak of 0.5 does not.
        if (f >= nyquist && !(l.peak > 1e-6)) {
            std::fprintf(stderr,
                         "sonivane-render: warning: %sthe tone's frequency is fs/2 (%s Hz), where it is silent "
                         "(peak %.1f dBFS); give a frequency below %s Hz\n",
                         set.channels() > 1 ? ("channel " + std::to_string(k + 1) + ": ").c_str() : "",
                         render::exactNumberText(nyquist).c_str(), l.peakDb(), render::exactNumberText(nyquist).c_str());
            warned = true;
        }
    }
    return warned;
}

void printSummary(const Options& o, const OutputPlan& plan, ChannelSet& set, const RenderSummary& summary,
                  const std::vector<double>& levelAmplitude, bool warned)
{
    std::FILE* report = plan.report;
    std::fprintf(report, "%s: %s, %d Hz, %s pin, %d-bit representation%s\n", plan.shown.c_str(),
                 summary.layout.c_str(), summary.sampleRate, render::pinKindName(o.host.pin), o.host.representationBits,
                 summary.dithered ? ", TPDF dither" : "");
    printTableHeader(report);
    for (int32_t k = 0; k < set.channels(); ++k) {
        std::string what = set.panel(k).valueText(set.panel(k).find("Signal Output"));
        if (set.channels() > 1)
            what = std::to_string(k + 1) + ": " + what;
        printTableRow(report, what, plan.toStdout ? "-" : baseName(o.output), summary, k);
    }
    // Empty without a level target, so these lines then disappear.
    for (size_t k = 0; k < levelAmplitude.size(); ++k) {
        render::PropertyPanel& p = set.panel(static_cast<int32_t>(k));
        const int32_t unit = p.find("Amplitude Unit");
        // The temporary strings behind the c_str() calls live until the end of this full
        // expression, so they have to stay inside the call.
        std::fprintf(report, "level target %s %s dBFS: \"Amplitude\" set to %s%s%s\n", o.level.c_str(),
                     render::exactNumberText(o.levelDb).c_str(), render::exactNumberText(levelAmplitude[k]).c_str(),
                     unit >= 0 ? (" (" + p.valueText(unit) + ")").c_str() : "",
                     levelAmplitude.size() > 1 ? (" on channel " + std::to_string(k + 1)).c_str() : "");
    }
    std::fprintf(report, "%s\n", closingLine(summary, plan.shown, warned).c_str());
}

}  // namespace

int runOne(const Options& o, testhost::Library& library)
{
    OutputPlan plan;
    std::unique_ptr<ChannelSet> set;
    int status = planOutput(o, &plan);
    if (status == kOk)
        status = prepareChannels(o, library, &set);
    if (status != kOk)
        return status;
    // A listing needs neither a length nor a layout, so it leaves before the signal checks.
    if (o.list)
        return listChannels(o, *set);
    int64_t samples = 0;
    if ((status = checkSignals(o, *set, &samples)) != kOk)
        return status;

    std::string error;
    // From here on the instances are ones built from the settings lines, which proves that the
    // text stored with the file can recreate the signal. On failure set is null and must not be
    // used, not even for a trace.
    set = set->rebuilt({}, &error);
    if (!set) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        return kFailed;
    }
    std::vector<double> levelAmplitude;
    // A non-empty level guards the call; without one, status keeps the kOk of the checks above.
    if (!o.level.empty() && (status = applyLevelTarget(o, samples, &set, &levelAmplitude)) != kOk)
        return status;

    // Formed after the level target, which changes the amplitude lines, and before the render,
    // which needs the text when it opens the file.
    const std::string text = settingsText(o, *set, samples, plan.layout, levelAmplitude);
    RenderSummary summary;
    // Descriptor 2 is stderr, where the bar is drawn; when it is redirected the label stays empty
    // and no bar appears.
    const bool progress = !o.quiet && isatty(2);
    if (!render::renderToFile(*set, samples, o.output, plan.layout, o.post, text, progress ? baseName(plan.shown) : "",
                              &summary, &error)) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        if (o.trace)
            set->printTrace(stderr);
        return kFailed;
    }
    // The settings go beside a regular file whose container holds no comment.
    struct stat st;
    // The tests run left to right and the sidecar is written only if all the earlier ones hold.
    // stat() comes after the render, when the file exists, and S_ISREG keeps devices and FIFOs
    // from getting a sidecar. A failure here is only a warning, since the audio itself is
    // complete.
    if (!render::containerHoldsComment(plan.layout.container) && !plan.toStdout && stat(o.output.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && !writeSidecar(o.output, text, &error)) {
        std::fprintf(stderr, "sonivane-render: warning: %s\n", error.c_str());
    }
    // A failure here ends with kFailed although the rendered file is already finished and stays in
    // place.
    if (!o.inverse.empty() && !measure::writeInverseFilter(text, o.inverse, &error, o.pluginPath)) {
        std::fprintf(stderr, "sonivane-render: --inverse: %s\n", error.c_str());
        return kFailed;
    }
    if (o.trace)
        set->printTrace(stderr);
    set->printViolations(stderr);
    warnAboutSamples(summary, plan.shown);
    const bool warned = warnAboutSilentTones(o, *set, summary);
    if (!o.quiet)
        printSummary(o, plan, *set, summary, levelAmplitude, warned);
    // Infinities and NaNs outrank an interrupt, so a render with both returns kFailed. Clipped or
    // wrapped samples leave the status as it is.
    if (summary.nonFinite > 0)
        return kFailed;
    return summary.interrupted ? kInterrupted : kOk;
}

}  // namespace render_tool
