/*
 * Measures several recordings one after another and merges their results, channel by channel, into
 * one averaged response with its own files. runAveragedMeasurement runs the full measurement on
 * each recording and keeps all the results; only when every one has succeeded does it hand the
 * matching channels to averageChannel, and then write the impulse response, the table, the plots
 * and, if asked for, the room report. The first recording serves as the reference for channel
 * count, frequency grid and shared notes. A failure at any step returns false at once, and files
 * written before it stay.
 */
#include "average.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <initializer_list>

#include "audio_file.h"
#include "csv_output.h"
#include "result_plots.h"
#include "room_report.h"
#include "synth/pi.h"

namespace measure {

namespace {

std::string format(const char* fmt, double a)
{
    char b[128];
    std::snprintf(b, sizeof b, fmt, a);
    return b;
}

// The notes that start with one of the prefixes, in their order.
std::vector<std::string> notesStartingWith(const std::vector<std::string>& notes,
                                           std::initializer_list<const char*> prefixes)
{
    std::vector<std::string> kept;
    for (const std::string& note : notes)
        for (const char* prefix : prefixes)
            if (note.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) {
                kept.push_back(note);
                // One match is enough; going on could keep the same note twice if two prefixes fit
                // it.
                break;
            }
    return kept;
}

std::string defaultBase(const std::string& recording)
{
    std::string base = recording;
    size_t dot = base.rfind('.'), slash = base.rfind('/');
    // The dot counts only after the last slash: "takes/room1.wav" gives "takes/room1", but
    // "takes.old/room1" stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base = base.substr(0, dot);
    return base;
}

}  // namespace

bool parseAverageKind(const std::string& text, AverageKind* out)
{
    if (text == "power")
        *out = AverageKind::Power;
    else if (text == "complex")
        *out = AverageKind::Complex;
    else
        return false;
    return true;
}

// Averages point by point, so the inputs must share one grid and have their impulse response peaks
// at the same index; otherwise it returns false before out is touched. Fields that are not
// averaged, such as the channel, the bands and the notes, keep the first input's values.
bool averageChannel(const std::vector<ChannelResult>& inputs, AverageKind kind, ChannelResult* out,
                    std::string* error)
{
    if (inputs.empty()) {
        *error = "nothing to average";
        return false;
    }
    const ChannelResult& first = inputs[0];
    for (const ChannelResult& r : inputs) {
        bool sameGrid = r.points.size() == first.points.size();
        // The tolerance is relative, 0.000001 Hz at 1000 Hz, so rounding in the grid passes while
        // a different band does not.
        for (size_t i = 0; sameGrid && i < r.points.size(); ++i)
            sameGrid = std::fabs(r.points[i].frequency - first.points[i].frequency) <= 1e-9 * first.points[i].frequency;
        if (r.sampleRate != first.sampleRate || !sameGrid || r.ir.size() != first.ir.size() ||
            r.peakIndex != first.peakIndex) {
            *error = "the recordings cannot be averaged: their sample rates, bands or windows differ";
            return false;
        }
    }
    *out = first;
    // The copy brought along the first recording's file list, and the average must list only its
    // own.
    out->files.clear();
    const double n = static_cast<double>(inputs.size());
    for (size_t i = 0; i < first.points.size(); ++i) {
        double power = 0, noise = 0, delay = 0;
        std::complex<double> sum(0, 0);
        Validity validity = Validity::Ok;
        for (const ChannelResult& r : inputs) {
            const ResponsePoint& p = r.points[i];
            power += std::pow(10.0, p.magnitudeDb / 10);
            // One input without a finite noise level turns the sum into NaN, which no later input
            // can undo. The average then has a noise of -INFINITY and an SNR of NaN instead of a
            // figure drawn from only some recordings.
            noise += std::isfinite(p.noiseDb) ? std::pow(10.0, p.noiseDb / 10) : NAN;
            delay += p.groupDelayMs;
            sum += std::polar(std::pow(10.0, p.magnitudeDb / 20), p.phaseDeg * kPi / 180);
            // Keeps the first reason met in input order. Masked points still enter the sums;
            // validity only marks the result.
            if (validity == Validity::Ok && p.validity != Validity::Ok)
                validity = p.validity;
        }
        ResponsePoint& a = out->points[i];
        // Power ignores phase, complex does not: two inputs of 0 dB at 0 and 180 degrees average
        // to 0 dB as power, but cancel almost wholly as complex. Two in phase at 0 and 6 dB give
        // 3.96 dB as power and 3.53 dB as complex.
        a.magnitudeDb = kind == AverageKind::Power ? 10 * std::log10(power / n) : 20 * std::log10(std::abs(sum / n));
        // Taken from the complex sum for both kinds, since a power sum holds no phase. Dividing by
        // n would not change the angle.
        a.phaseDeg = std::arg(sum) * 180 / kPi;
        a.groupDelayMs = delay / n;
        a.noiseDb = std::isfinite(noise) && noise > 0 ? 10 * std::log10(noise / n) : -INFINITY;
        a.snrDb = std::isfinite(a.noiseDb) ? a.magnitudeDb - a.noiseDb : NAN;
        a.validity = validity;
    }
    // A plain mean sample by sample is meaningful only because all peaks sit at the same index, as
    // checked above.
    for (size_t k = 0; k < first.ir.size(); ++k) {
        double s = 0, raw = 0;
        for (const ChannelResult& r : inputs)
            s += r.ir[k], raw += r.rawIr[k];
        out->ir[k] = s / n;
        out->rawIr[k] = raw / n;
    }
    out->peak = out->ir[out->peakIndex];
    return true;
}

bool runAveragedMeasurement(const MeasureOptions& options, const std::vector<std::string>& recordings,
                            AverageKind kind, void (*perRecording)(MeasureOptions*), std::string* error)
{
    std::string base = options.outBase.empty() ? "average" : options.outBase;
    // Each recording is measured with an empty outBase, so its results go by its own name. A
    // recording called average.wav would therefore clash with the default base; this is caught
    // before the first measurement starts.
    for (const std::string& rec : recordings)
        if (defaultBase(rec) == base) {
            *error = "--out " + base + " is where " + rec + "'s own results go: choose another name for the average";
            return false;
        }
    std::vector<std::vector<ChannelResult>> each;
    for (const std::string& rec : recordings) {
        MeasureOptions o = options;
        o.recording = rec;
        o.outBase.clear();
        // The hook may be null. It changes this recording's copy of the options, so nothing
        // carries over to the next one.
        if (perRecording)
            perRecording(&o);
        std::vector<ChannelResult> results;
        if (!runMeasurement(o, &results, error)) {
            *error = rec + ": " + *error;
            return false;
        }
        if (!each.empty() && results.size() != each[0].size()) {
            *error = rec + " has other channels than " + recordings[0] + ": the recordings cannot be averaged";
            return false;
        }
        each.push_back(results);
    }
    std::string how = kind == AverageKind::Power
                          ? "power average of the magnitudes (the spatial average); phase from the complex mean"
                          : "complex average of the responses, each aligned at its impulse response's peak";
    if (!options.quiet)
        std::printf("average of %zu recordings, %s:\n", recordings.size(), how.c_str());
    // Regroups the results from per recording to per channel; inputs keeps the order of
    // recordings, which the loops over k below rely on.
    for (size_t c = 0; c < each[0].size(); ++c) {
        std::vector<ChannelResult> inputs;
        for (const std::vector<ChannelResult>& results : each)
            inputs.push_back(results[c]);
        ChannelResult a;
        if (!averageChannel(inputs, kind, &a, error))
            return false;
        // The channel number is added only when there are several, so a mono average keeps the
        // bare base name.
        std::string chBase = each[0].size() > 1 ? base + "-ch" + std::to_string(a.channel) : base;
        const std::string what = "sonivane-measure average of " + std::to_string(recordings.size()) +
                                 " recordings, channel " + std::to_string(a.channel) + ": ";
        std::vector<std::string> shared;
        for (size_t k = 0; k < recordings.size(); ++k)
            shared.push_back("recording " + std::to_string(k + 1) + ": " + recordings[k] + ", latency " +
                             std::to_string(inputs[k].latency) + " samples, peak " + format("%.6g", inputs[k].peak));
        // What the recordings share: the stimulus and how each was analysed.
        for (const std::string& note : notesStartingWith(
                 inputs[0].notes, {"stimulus", "sweep:", "deconvolution:", "window:", "smoothing:", "validity:"}))
            shared.push_back(note);
        std::vector<std::string> notes = {what + how,
                                          "validity: ok only where every recording is valid, else the first one's reason",
                                          "impulse response: the mean of the peak-aligned impulse responses"};
        notes.insert(notes.end(), shared.begin(), shared.end());
        if (!writeAudio(chBase + ".ir.wav", {a.ir}, a.sampleRate, SampleWidth::Float32,
                        "sonivane-measure average impulse response: peak at sample " + std::to_string(a.peakIndex),
                        error))
            return false;
        // Listed only once written, so the names printed at the end are of files that exist.
        a.files.push_back(chBase + ".ir.wav");
        if (!writeResponseCsv(chBase + ".fr.csv", notes, a.points, error))
            return false;
        a.files.push_back(chBase + ".fr.csv");
        if (options.plots) {
            ChannelPlotInput pin;
            pin.channel = a.channel;
            pin.sampleRate = a.sampleRate;
            pin.ir = a.ir;
            pin.rawIr = a.rawIr;
            pin.peakIndex = a.peakIndex;
            // Points into a, which outlives the drawing call below.
            pin.points = &a.points;
            pin.magnitudeLabel =
                magnitudeLabel(options) + ", " + (kind == AverageKind::Power ? "power" : "complex") + " average";
            pin.smoothing = options.smoothing;
            pin.rangeLo = options.rangeLo, pin.rangeHi = options.rangeHi;
            pin.bandLo = a.bandLo, pin.bandHi = a.bandHi;
            pin.waterfall = options.waterfall, pin.spectrogram = options.spectrogram;
            pin.waterfallSettings = options.waterfallSettings;
            if (!drawChannelPlots(chBase, pin, &a.files, error))
                return false;
        }
        // With --room, the positions' tables averaged as well: each recording is one.
        std::vector<std::string> roomSummary;
        if (options.roomBands > 0) {
            std::vector<RoomPosition> positions;
            // The positions hold pointers into inputs, so inputs must stay unchanged until the
            // report is written.
            for (size_t k = 0; k < recordings.size(); ++k)
                positions.push_back({recordings[k], &inputs[k].room, &inputs[k].roomOctaves});
            // The stimulus and the deconvolution the positions share; the window and the
            // points' validity are the frequency response's, not the room's.
            std::vector<std::string> roomNotes = {what + "room acoustics, the recordings as positions"};
            // Filters shared rather than the first input's notes; the lines on each recording
            // start with "recording" and so drop out here.
            for (const std::string& note : notesStartingWith(shared, {"stimulus", "sweep:", "deconvolution:"}))
                roomNotes.push_back(note);
            if (!writeAveragedRoomReport(chBase, roomNotes, positions, options.plots, &roomSummary, &a.files, error))
                return false;
        }
        if (!options.quiet) {
            int masked = 0;
            for (const ResponsePoint& p : a.points)
                masked += p.validity != Validity::Ok;
            std::printf("channel %d: %zu points, %d masked\n", a.channel, a.points.size(), masked);
            for (const std::string& line : roomSummary)
                std::printf("  %s\n", line.c_str());
            std::printf("  written:");
            for (const std::string& f : a.files)
                std::printf(" %s", f.c_str());
            std::printf("\n");
        }
    }
    return true;
}

}  // namespace measure
