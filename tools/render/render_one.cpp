#include "render_front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "inverse_filter_file.h"
#include "limit_probe.h"
#include "render_settings.h"
#include "signal_description.h"

namespace render_tool {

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
    const std::string name = path + ".sonivane.txt";
    std::ofstream out(name, std::ios::trunc);
    out << text;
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
    if (id < 0 || p.valueText(id) == "?") {
        *error = "a level target needs an \"Amplitude\" property; this signal shows none";
        return false;
    }
    if (!std::isfinite(measuredDb)) {
        *error = "a level target needs a signal: this one is silent";
        return false;
    }
    double now = 0;
    render::parseNumber(p.valueText(id), &now);
    const std::string unit = p.find("Amplitude Unit") >= 0 ? p.valueText(p.find("Amplitude Unit")) : "Linear";
    const double change = targetDb - measuredDb;
    *value = unit == "dBFS" ? now + change : now * std::pow(10.0, change / 20.0);
    *assignment = "Amplitude=" + render::exactNumberText(*value);
    return true;
}

int runOne(const Options& o, testhost::Library& library)
{
    FileLayout layout;
    std::string error;
    struct stat st, out;
    const bool toStdout = o.output == "-" || (stat(o.output.c_str(), &st) == 0 && fstat(1, &out) == 0 &&
                                              st.st_dev == out.st_dev && st.st_ino == out.st_ino);
    std::FILE* report = toStdout ? stderr : stdout;
    if (!o.list) {
        Container container = o.container;
        if (!o.haveContainer && !render::containerFromPath(o.output, &container)) {
            // Streams have no extension to go by: standard output, devices, FIFOs.
            struct stat st, out;
            const bool there = stat(o.output.c_str(), &st) == 0;
            const bool isStdout = there && fstat(1, &out) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
            const bool stream = toStdout || isStdout || (there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
            if (!stream) {
                std::fprintf(stderr,
                             "sonivane-render: cannot tell the format of \"%s\" from its extension; use .wav, "
                             ".rf64, .w64, .flac or .raw, or --format\n",
                             o.output.c_str());
                return kUsage;
            }
            container = Container::Wav;
        }
        if (!render::chooseLayout(o.host, container, o.bits, &layout, &error)) {
            usageError(error);
            return kUsage;
        }
    }
    const int64_t samples = sampleCount(o);
    if (std::llround((o.post.fadeIn + o.post.fadeOut) * o.host.sampleRate) > samples) {
        usageError("the fades (" + render::exactNumberText(o.post.fadeIn + o.post.fadeOut) +
                   " s together) are longer than the render");
        return kUsage;
    }

    // Every setting is applied, and so checked, before the output file exists.
    const std::vector<std::vector<std::string>> per = channelSettings(o);
    std::unique_ptr<ChannelSet> set(new ChannelSet(o.host, o.channels, library));
    std::vector<std::string> notices;
    // Further channels without settings of their own (K:...) get noise of their own.
    std::vector<bool> decorrelate(static_cast<size_t>(o.channels), !o.sameNoise);
    for (const auto& a : o.assignments) {
        if (a.first > 0)
            decorrelate[static_cast<size_t>(a.first - 1)] = false;
    }
    if (!set->prepare(per, decorrelate, &notices, &error)) {
        usageError(error);
        if (o.trace)
            set->printTrace(stderr);
        return kUsage;
    }
    for (const std::string& n : notices)
        std::fprintf(stderr, "sonivane-render: notice: %s\n", n.c_str());
    if (o.list) {
        std::printf("Sonivane at %d Hz, block %d, %s pin, %d-bit representation:\n", o.host.sampleRate,
                    o.host.blockLength, render::pinKindName(o.host.pin), o.host.representationBits);
        for (int32_t k = 0; k < set->channels(); ++k) {
            if (set->channels() > 1)
                std::printf("channel %d:\n", k + 1);
            set->panel(k).print(stdout, [&](int32_t id) { return render::probedLimits(*set, k, id); });
        }
        if (o.trace)
            set->printTrace(stderr);
        set->printViolations(stderr);
        return kOk;
    }

    set = set->rebuilt({}, &error);
    if (!set) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        return kFailed;
    }
    // A level target: one pass to measure, then instances with the amplitude that gives
    // the target.
    std::vector<double> levelAmplitude;
    if (!o.level.empty()) {
        std::vector<render::ChannelLevels> measured;
        if (!render::measureLevels(*set, samples, o.post, &measured, &error)) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kFailed;
        }
        if (render::stopRequested())
            return kInterrupted;
        std::vector<std::string> amplitudes;
        for (int32_t k = 0; k < set->channels(); ++k) {
            const double db = o.level == "rms" ? measured[k].rmsDb() : measured[k].peakDb();
            std::string assignment;
            double value = 0;
            if (!targetAmplitude(*set, k, db, o.levelDb, &assignment, &value, &error)) {
                usageError(error);
                return kUsage;
            }
            amplitudes.push_back(assignment);
            levelAmplitude.push_back(value);
        }
        std::unique_ptr<ChannelSet> scaled = set->rebuilt(amplitudes, &error);
        if (scaled)
            scaled = scaled->rebuilt({}, &error);
        if (!scaled) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kFailed;
        }
        set = std::move(scaled);
    }

    const std::string text = settingsText(o, *set, samples, layout, levelAmplitude);
    RenderSummary summary;
    const bool progress = !o.quiet && isatty(2);
    const std::string shown = toStdout ? "standard output" : o.output;
    if (!render::renderToFile(*set, samples, o.output, layout, o.post, text, progress ? baseName(shown) : "", &summary,
                              &error)) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        if (o.trace)
            set->printTrace(stderr);
        return kFailed;
    }
    // The settings go beside a regular file whose container holds no comment.
    if (!render::containerHoldsComment(layout.container) && !toStdout && stat(o.output.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode) && !writeSidecar(o.output, text, &error)) {
        std::fprintf(stderr, "sonivane-render: warning: %s\n", error.c_str());
    }
    if (!o.inverse.empty() && !measure::writeInverseFilter(text, o.inverse, &error, o.pluginPath)) {
        std::fprintf(stderr, "sonivane-render: --inverse: %s\n", error.c_str());
        return kFailed;
    }
    if (o.trace)
        set->printTrace(stderr);
    set->printViolations(stderr);
    warnAboutSamples(summary, shown);
    if (!o.quiet) {
        std::fprintf(report, "%s: %s, %d Hz, %s pin, %d-bit representation%s\n", shown.c_str(), summary.layout.c_str(),
                     summary.sampleRate, render::pinKindName(o.host.pin), o.host.representationBits,
                     summary.dithered ? ", TPDF dither" : "");
        printTableHeader(report);
        for (int32_t k = 0; k < set->channels(); ++k) {
            std::string what = set->panel(k).valueText(set->panel(k).find("Signal Output"));
            if (set->channels() > 1)
                what = std::to_string(k + 1) + ": " + what;
            printTableRow(report, what, toStdout ? "-" : baseName(o.output), summary, k);
        }
        if (!o.level.empty()) {
            for (size_t k = 0; k < levelAmplitude.size(); ++k) {
                render::PropertyPanel& p = set->panel(static_cast<int32_t>(k));
                const int32_t unit = p.find("Amplitude Unit");
                std::fprintf(report, "level target %s %s dBFS: \"Amplitude\" set to %s%s%s\n", o.level.c_str(),
                             render::exactNumberText(o.levelDb).c_str(),
                             render::exactNumberText(levelAmplitude[k]).c_str(),
                             unit >= 0 ? (" (" + p.valueText(unit) + ")").c_str() : "",
                             levelAmplitude.size() > 1 ? (" on channel " + std::to_string(k + 1)).c_str() : "");
            }
        }
        std::fprintf(report, "%s\n", closingLine(summary, shown).c_str());
    }
    if (summary.nonFinite > 0)
        return kFailed;
    return summary.interrupted ? kInterrupted : kOk;
}

}  // namespace render_tool
