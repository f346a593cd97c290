// sonivane-measure: impulse response, frequency response and harmonic distortion from a
// recording of one of Sonivane's sweeps; "analyze" for the level and spectrum of any
// signal; "inverse" for the time-reversed inverse filter of a logarithmic sweep.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "analyze_command.h"
#include "average.h"
#include "compare_command.h"
#include "command_line.h"
#include "audio_file.h"
#include "deconvolution.h"
#include "harmonics.h"
#include "inverse_filter_file.h"
#include "measurement.h"
#include "stimulus.h"
#include "sonivane_version.h"
#include "tool_limits.h"

namespace {

using namespace measure;

// The help; the highest order is filled in from harmonics.h.
std::string usageText()
{
    std::string t = "Usage: sonivane-measure [options] RECORDING\n"
                      "  or:  sonivane-measure [options] --average [power|complex] REC1 REC2 [...] --out BASE\n"
                      "  or:  sonivane-measure analyze [options] FILE\n"
                      "  or:  sonivane-measure inverse --stimulus SWEEP OUTPUT\n"
                      "  or:  sonivane-measure compare A.fr.csv B.fr.csv [...] [--out BASE]\n"
                      "\n"
                      "Deconvolves RECORDING (any file libsndfile reads, one or more channels) by the\n"
                      "stimulus and writes, per channel, BASE.ir.wav (the impulse response, 32-bit float,\n"
                      "peak-aligned after the pre-delay), BASE.fr.csv (frequency response), BASE.hd.csv\n"
                      "(harmonic distortion of orders 2..{order}, logarithmic sweeps) and their plots as PNG and\n"
                      "SVG. Every CSV states the stimulus, the timing, the drift, the band and the windows.\n"
                      "\n"
                      "Stimulus:\n"
                      "  --stimulus FILE     the rendered sweep; rebuilt exactly, in this process, from the\n"
                      "                      settings it carries, else taken as it is (one pass)\n"
                      "  --settings FILE     a settings text (\"sonivane-render settings 1\" ...) to rebuild from\n"
                      "  --stimulus-samples  use the stimulus file's samples even when it carries settings\n"
                      "  --sweep LAW:F1:F2   log or lin, for a stimulus of samples only (enables harmonics)\n"
                      "  --plugin PATH       the plug-in to rebuild with (as sonivane-render finds it)\n"
                      "Deconvolution:\n"
                      "  --method M          division (regularised spectral division, default) | inverse\n"
                      "                      (time-reversed inverse filter, logarithmic sweeps)\n"
                      "  --band LO:HI        band of the division in Hz (the sweep's, less 1/6 octave)\n"
                      "  --regularisation IN:OUT  dB re the stimulus' largest power inside and outside the\n"
                      "                      band (-120:0)\n"
                      "  --calibration FILE  microphone calibration, lines of \"frequency dB\"\n"
                      "Timing:\n"
                      "  --reference CH      loopback channel: its latency and response are divided out\n"
                      "  --channel CH        measure only this channel (all but the reference)\n"
                      "  --drift PPM         correct a known clock mismatch (estimated from two or more\n"
                      "                      passes otherwise)\n"
                      "  --no-drift-correction  report the estimate only\n"
                      "Results:\n"
                      "  --window LEFT:RIGHT impulse-response window in ms before and after the peak (100:500;\n"
                      "                      the default's right part shrinks to half a pass, one given is refused)\n"
                      "  --smoothing N       1/N-octave smoothing of the magnitudes (none)\n"
                      "  --points N          points per octave in the CSVs (48)\n"
                      "  --min-snr DB        points with a lower SNR are marked \"noise\" (10)\n"
                      "                      (the noise floor comes from a stretch of noise after the\n"
                      "                      response: record silence after the sweep, or two passes)\n"
                      "  --orders N          highest harmonic order, 2..{order} ({order})\n"
                      "  --out BASE          output names (RECORDING without its extension); DIR/ for\n"
                      "                      files named after RECORDING in DIR; never an input's name\n"
                      "  --export frd|txt    also BASE.frd (or BASE.txt): \"frequency magnitude_db phase_deg\"\n"
                      "                      lines with \"*\" comments, the points and values of BASE.fr.csv\n"
                      "  --ir-format F       BASE.ir.wav as float (32-bit, the measured scale; default),\n"
                      "                      pcm16, pcm24 or pcm32 (scaled to a peak at -1 dBFS, the gain\n"
                      "                      stated in the file's comment and the CSV header)\n"
                      "Plots:\n"
                      "  --range LO:HI       dB range of the magnitude plot (from the data and the noise floor)\n"
                      "  --waterfall[=RISE:RANGE:WINDOW[:SLICES]]  BASE.waterfall.png/.svg, the cumulative\n"
                      "                      spectral decay: slices over RANGE ms after the peak, windows of\n"
                      "                      WINDOW ms rising over RISE ms (0.2:300:300:30)\n"
                      "  --spectrogram       BASE.spectrogram.png/.svg: 20 ms Hann windows every 2 ms\n"
                      "  --no-plots          no PNG and SVG plots (also --no-plot)\n"
                      "Several positions:\n"
                      "  --average [power|complex]  measure each RECORDING (its results under its own name)\n"
                      "                      and write their average as BASE.fr.csv, BASE.ir.wav and the plots\n"
                      "                      (default BASE: average): the power average of the magnitudes (the\n"
                      "                      spatial average, default) or the complex average of the peak-\n"
                      "                      aligned responses; a point is valid where every recording is\n"
                      "  --quiet, --help, --version\n"
                      "\n"
                      "Validity of each point: ok; noise (SNR below --min-snr); window (below 2 fs /\n"
                      "window length); missing (not played into the recording: it stopped early, or the\n"
                      "stimulus file is shorter than its sweep); clipped; overlap (harmonic windows).\n"
                      "\n"
                      "Options take their value as --name VALUE or --name=VALUE. Numbers are decimal and\n"
                      "take k and M (20k = 20000); ranges are LO:HI (--band 20:20k).\n"
                      "Exit status: 0 measured, 1 refused or no valid point (one line says why), 2 bad\n"
                      "arguments.\n";
    for (size_t at; (at = t.find("{order}")) != std::string::npos;)
        t.replace(at, 7, std::to_string(kMaxOrder));
    return t;
}

int usageError(const std::string& message) { return tools::usageError("sonivane-measure", message); }

int failure(const std::string& message)
{
    std::fprintf(stderr, "sonivane-measure: %s\n", message.c_str());
    return tools::kExitFailed;
}

int inverseCommand(int argc, char** argv)
{
    std::string stimulus, output, plugin;
    tools::ArgumentWalk args(argc, argv, 0);
    while (args.next()) {
        const std::string& a = args.name();
        if (a == "--stimulus" || a == "--plugin") {
            if (!args.value(a == "--stimulus" ? &stimulus : &plugin))
                return usageError("inverse: " + a + " needs a file");
        } else if (a == "--help" || a == "-h") {
            std::fputs("Usage: sonivane-measure inverse --stimulus SWEEP [--plugin PATH] OUTPUT\n"
                       "Writes the time-reversed inverse filter of a logarithmic sweep rendered by sonivane-render\n"
                       "(rebuilt from the settings it carries) as a 64-bit float WAV.\n",
                       stdout);
            return tools::kExitOk;
        } else if (!args.isOption() && output.empty()) {
            output = a;
        } else {
            return usageError("inverse: unexpected argument " + a);
        }
    }
    if (stimulus.empty() || output.empty())
        return usageError("inverse needs --stimulus SWEEP and OUTPUT");
    Audio audio;
    std::string error;
    if (!readAudio(stimulus, &audio, &error))
        return failure(error);
    std::string text = storedSettingsText(stimulus, audio.comment);
    if (text.empty())
        return failure(stimulus + " carries no sonivane-render settings");
    if (!writeInverseFilter(text, output, &error, plugin))
        return failure(error);
    std::printf("%s: inverse filter of %s\n", output.c_str(), stimulus.c_str());
    return tools::kExitOk;
}

// False with the message in *error on a bad option.
// The command line of a measurement: its options, the recordings, and --average.
struct MeasureCommand {
    MeasureOptions options;
    std::vector<std::string> recordings;
    bool average = false;
    AverageKind averageKind = AverageKind::Power;
};

bool parseMeasureOptions(int argc, char** argv, MeasureCommand* command, bool* help, bool* version,
                         std::string* error)
{
    MeasureOptions* o = &command->options;
    tools::ArgumentWalk args(argc, argv, 1);
    while (args.next()) {
        const std::string a = args.name();
        std::string v;
        double x = 0, y = 0;
        auto value = [&](const char* what) {
            if (args.value(&v))
                return true;
            *error = a + " needs " + what;
            return false;
        };
        auto number = [&](double lo, double hi, bool whole, const char* unit = "") {
            return value("a number") && tools::optionNumber(a, v, lo, hi, whole, &x, error, unit);
        };
        auto pair = [&](const char* form) {
            if (!value(form))
                return false;
            if (tools::parseNumberPair(v, &x, &y))
                return true;
            *error = a + " needs " + form + " (decimal, k and M allowed), got \"" + v + "\"";
            return false;
        };
        if (args.isOption() && args.valueAttached() &&
            (a == "--help" || a == "-h" || a == "--version" || a == "--stimulus-samples" ||
             a == "--no-drift-correction" || a == "--no-plots" || a == "--no-plot" || a == "--quiet" ||
             a == "--spectrogram")) {
            *error = a + " takes no value";
            return false;
        }
        if (a == "--help" || a == "-h") {
            *help = true;
            return true;
        } else if (a == "--version") {
            *version = true;
            return true;
        } else if (a == "--stimulus") {
            if (!value("a file"))
                return false;
            o->stimulusFile = v;
        } else if (a == "--settings") {
            if (!value("a file"))
                return false;
            o->settingsFile = v;
        } else if (a == "--stimulus-samples") {
            o->stimulusSamples = true;
        } else if (a == "--sweep") {
            SweepInfo check;
            if (!value("LAW:F1:F2"))
                return false;
            if (!parseSweepSpec(v, &check)) {
                *error = "--sweep needs log:F1:F2 or lin:F1:F2 with 0 < F1 < F2, got \"" + v + "\"";
                return false;
            }
            o->sweepSpec = v;
        } else if (a == "--plugin") {
            if (!value("a path"))
                return false;
            o->plugin = v;
        } else if (a == "--method") {
            if (!value("division or inverse"))
                return false;
            if (v == "division") {
                o->method = Method::Division;
            } else if (v == "inverse") {
                o->method = Method::InverseFilter;
            } else {
                *error = "--method is division or inverse, got \"" + v + "\"";
                return false;
            }
        } else if (a == "--band") {
            if (!pair("LO:HI in Hz"))
                return false;
            if (!(x > 0) || !(y > x)) {
                *error = "--band needs LO:HI in Hz with 0 < LO < HI, got \"" + v + "\"";
                return false;
            }
            o->bandGiven = true;
            o->band.lo = x, o->band.hi = y;
        } else if (a == "--regularisation" || a == "--regularization") {
            if (!pair("IN:OUT in dB"))
                return false;
            if (x > 0 || y > 60) {
                *error = a + " needs IN:OUT in dB, IN at most 0 and OUT at most 60, got \"" + v + "\"";
                return false;
            }
            o->regularisation.inDb = x, o->regularisation.outDb = y;
        } else if (a == "--calibration") {
            if (!value("a file"))
                return false;
            o->calibrationFile = v;
        } else if (a == "--reference" || a == "--channel") {
            if (!number(1, tools::kMaxChannels, true))
                return false;
            (a == "--reference" ? o->referenceChannel : o->channel) = static_cast<int>(x);
        } else if (a == "--drift") {
            if (!number(-10000, 10000, false, " ppm"))
                return false;
            o->driftPpm = x;
        } else if (a == "--no-drift-correction") {
            o->correctDrift = false;
        } else if (a == "--window") {
            if (!pair("LEFT:RIGHT in ms"))
                return false;
            if (!(x > 0) || !(y > 0)) {
                *error = "--window needs LEFT:RIGHT in ms, both above 0, got \"" + v + "\"";
                return false;
            }
            o->leftMs = x, o->rightMs = y;
            o->windowGiven = true;
        } else if (a == "--smoothing") {
            if (!number(0, 96, false))
                return false;
            o->smoothing = x;
        } else if (a == "--points") {
            if (!number(1, 1000, true))
                return false;
            o->pointsPerOctave = static_cast<int>(x);
        } else if (a == "--min-snr") {
            if (!number(-1000, 1000, false, " dB"))
                return false;
            o->minimumSnrDb = x;
        } else if (a == "--orders") {
            if (!number(2, kMaxOrder, true))
                return false;
            o->maxOrder = static_cast<int>(x);
        } else if (a == "--out") {
            if (!value("a name"))
                return false;
            o->outBase = v;
        } else if (a == "--export") {
            if (!value("frd or txt"))
                return false;
            if (!parseTextExport(v, &o->textExport)) {
                *error = "--export is frd or txt, got \"" + v + "\"";
                return false;
            }
        } else if (a == "--ir-format") {
            if (!value("float, pcm16, pcm24 or pcm32"))
                return false;
            if (!parseIrFormat(v, &o->irFormat)) {
                *error = "--ir-format is float, pcm16, pcm24 or pcm32, got \"" + v + "\"";
                return false;
            }
        } else if (a == "--range") {
            if (!pair("LO:HI in dB"))
                return false;
            if (!(y > x)) {
                *error = "--range needs LO:HI in dB with LO < HI, got \"" + v + "\"";
                return false;
            }
            o->rangeLo = x, o->rangeHi = y;
        } else if (a == "--waterfall") {
            // Its settings only as --waterfall=...: a following argument is a recording.
            o->waterfall = true;
            if (args.valueAttached() && (!args.value(&v) || !parseWaterfallSettings(v, &o->waterfallSettings))) {
                *error = "--waterfall=RISE:RANGE:WINDOW[:SLICES] in ms, 0 < RISE < WINDOW, 2..500 slices";
                return false;
            }
        } else if (a == "--spectrogram") {
            o->spectrogram = true;
        } else if (a == "--average") {
            command->average = true;
            std::string kind;
            if (args.valueAttached())
                args.value(&kind);
            else if (args.peek(&kind) && (kind == "power" || kind == "complex"))
                args.value(&kind);
            else
                kind.clear();
            if (!kind.empty() && !parseAverageKind(kind, &command->averageKind)) {
                *error = "--average is power or complex, got \"" + kind + "\"";
                return false;
            }
        } else if (a == "--no-plots" || a == "--no-plot") {
            o->plots = false;
        } else if (a == "--quiet") {
            o->quiet = true;
        } else if (args.isOption()) {
            *error = "unknown option " + a;
            return false;
        } else {
            command->recordings.push_back(a);
        }
    }
    if (command->recordings.empty()) {
        *error = "no RECORDING given";
        return false;
    }
    if (command->average && command->recordings.size() < 2) {
        *error = "--average needs two or more recordings";
        return false;
    }
    if (!command->average && command->recordings.size() > 1) {
        *error = "one RECORDING only (got " + command->recordings[0] + " and " + command->recordings[1] +
                 "; --average measures several)";
        return false;
    }
    o->recording = command->recordings[0];
    return true;
}

int measureCommand(int argc, char** argv)
{
    MeasureCommand command;
    bool help = false, version = false;
    std::string error;
    if (!parseMeasureOptions(argc, argv, &command, &help, &version, &error))
        return usageError(error);
    if (help) {
        std::fputs(usageText().c_str(), stdout);
        return tools::kExitOk;
    }
    if (version) {
        std::printf("sonivane-measure %s\n", SONIVANE_VERSION_STRING);
        return tools::kExitOk;
    }
    if (command.average) {
        if (!runAveragedMeasurement(command.options, command.recordings, command.averageKind, &error))
            return failure(error);
        return tools::kExitOk;
    }
    std::vector<ChannelResult> results;
    if (!runMeasurement(command.options, &results, &error))
        return failure(error);
    return tools::kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc >= 2 && std::strcmp(argv[1], "analyze") == 0)
            return measure::analyzeCommand(argc - 2, argv + 2);
        if (argc >= 2 && std::strcmp(argv[1], "compare") == 0)
            return measure::compareCommand(argc - 2, argv + 2);
        if (argc >= 2 && std::strcmp(argv[1], "inverse") == 0)
            return inverseCommand(argc - 2, argv + 2);
        return measureCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sonivane-measure: out of memory (the recording is too long for a 32-bit process)\n");
        return 1;
    } catch (const std::length_error&) {
        std::fprintf(stderr, "sonivane-measure: the input is too long for a 32-bit process\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonivane-measure: internal error: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "sonivane-measure: internal error\n");
        return 1;
    }
}
