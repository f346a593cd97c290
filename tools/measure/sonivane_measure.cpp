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
#include "audio_file.h"
#include "deconvolution.h"
#include "inverse_filter_file.h"
#include "measurement.h"
#include "record/record.h"
#include "stimulus.h"
#include "sonivane_version.h"

namespace {

using namespace measure;

const char kUsage[] = "Usage: sonivane-measure [options] RECORDING\n"
                      "  or:  sonivane-measure [options] --average [power|complex] REC1 REC2 [...] --out BASE\n"
                      "  or:  sonivane-measure analyze [options] FILE\n"
                      "  or:  sonivane-measure inverse --stimulus SWEEP OUTPUT\n"
                      "  or:  sonivane-measure compare A.fr.csv B.fr.csv [...] [--out BASE]\n"
                      "  or:  sonivane-measure record --stimulus SWEEP [options] RECORDING\n"
                      "  or:  sonivane-measure devices\n"
                      "\n"
                      "Deconvolves RECORDING (any file libsndfile reads, one or more channels) by the\n"
                      "stimulus and writes, per channel, BASE.ir.wav (the impulse response, 32-bit float,\n"
                      "peak-aligned after the pre-delay), BASE.fr.csv (frequency response), BASE.hd.csv\n"
                      "(harmonic distortion of orders 2..9, logarithmic sweeps) and their plots as PNG and\n"
                      "SVG. Every CSV states the stimulus, the timing, the drift, the band and the windows.\n"
                      "\n"
                      "Stimulus:\n"
                      "  --stimulus FILE     the rendered sweep; rebuilt exactly by sonivane-render from the\n"
                      "                      settings it carries, else taken as it is (one pass); not needed\n"
                      "                      for a recording made by \"sonivane-measure record\"\n"
                      "  --settings FILE     a settings text (\"sonivane-render settings 1\" ...) to rebuild from\n"
                      "  --stimulus-samples  use the stimulus file's samples even when it carries settings\n"
                      "  --sweep LAW:F1:F2   log or lin, for a stimulus of samples only (enables harmonics)\n"
                      "  --render PATH       sonivane-render to rebuild with (beside this program)\n"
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
                      "  --window LEFT:RIGHT impulse-response window in ms before and after the peak (100:500)\n"
                      "  --smoothing N       1/N-octave smoothing of the magnitudes (none)\n"
                      "  --points N          points per octave in the CSVs (48)\n"
                      "  --min-snr DB        points with a lower SNR are marked \"noise\" (10)\n"
                      "                      (the noise floor comes from a stretch of noise after the\n"
                      "                      response: record silence after the sweep, or two passes)\n"
                      "  --orders N          highest harmonic order, 2..9 (9)\n"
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
                      "Several positions:\n"
                      "  --average [power|complex]  measure each RECORDING (its results under its own name)\n"
                      "                      and write their average as BASE.fr.csv, BASE.ir.wav and the plots\n"
                      "                      (default BASE: average): the power average of the magnitudes (the\n"
                      "                      spatial average, default) or the complex average of the peak-\n"
                      "                      aligned responses; a point is valid where every recording is\n"
                      "  --no-plots, --quiet, --help, --version\n"
                      "\n"
                      "Validity of each point: ok; noise (SNR below --min-snr); window (below 2 fs /\n"
                      "window length); missing (not played into the recording: it stopped early, or the\n"
                      "stimulus file is shorter than its sweep); clipped; overlap (harmonic windows).\n"
                      "Exit status: 0 measured, 1 refused or no valid point (one line says why), 2 usage.\n"
                      "\n"
                      "Limits: the recording is read in pieces, so it may hold any number of passes;\n"
                      "one pass may hold up to 24,000,000 samples (125 s at 192 kHz, 500 s at 48 kHz),\n"
                      "what the transforms of a pass take in a 32-bit process. A longer pass is refused\n"
                      "before it is deconvolved.\n";

int usageError(const std::string& message)
{
    std::fprintf(stderr, "sonivane-measure: %s\n(see sonivane-measure --help)\n", message.c_str());
    return 2;
}

bool pair(const std::string& v, char sep, double* a, double* b)
{
    char* e = nullptr;
    *a = std::strtod(v.c_str(), &e);
    if (e == v.c_str() || *e != sep)
        return false;
    const char* s = e + 1;
    *b = std::strtod(s, &e);
    return e != s && *e == '\0' && std::isfinite(*a) && std::isfinite(*b);
}

bool number(const std::string& v, double* out)
{
    char* e = nullptr;
    errno = 0;
    *out = std::strtod(v.c_str(), &e);
    return !v.empty() && *e == '\0' && errno != ERANGE && std::isfinite(*out);
}

int inverseCommand(int argc, char** argv)
{
    std::string stimulus, output, render;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--stimulus" && i + 1 < argc) {
            stimulus = argv[++i];
        } else if (a == "--render" && i + 1 < argc) {
            render = argv[++i];
        } else if (a == "--help") {
            std::fputs("usage: sonivane-measure inverse --stimulus SWEEP OUTPUT\n"
                       "Writes the time-reversed inverse filter of a logarithmic sweep rendered by sonivane-render\n"
                       "(rebuilt from the settings it carries) as a 64-bit float WAV.\n",
                       stdout);
            return 0;
        } else if (!a.empty() && a[0] != '-' && output.empty()) {
            output = a;
        } else {
            return usageError("inverse: unexpected argument " + a);
        }
    }
    if (stimulus.empty() || output.empty())
        return usageError("inverse needs --stimulus SWEEP and OUTPUT");
    Audio audio;
    std::string error;
    if (!readAudio(stimulus, &audio, &error)) {
        std::fprintf(stderr, "sonivane-measure: %s\n", error.c_str());
        return 1;
    }
    std::string text = storedSettingsText(stimulus, audio.comment);
    if (text.empty()) {
        std::fprintf(stderr, "sonivane-measure: %s carries no sonivane-render settings\n", stimulus.c_str());
        return 1;
    }
    if (!writeInverseFilter(text, render, output, &error)) {
        std::fprintf(stderr, "sonivane-measure: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: inverse filter of %s\n", output.c_str(), stimulus.c_str());
    return 0;
}

// A recording made by "record" carries its stimulus's settings: measured without
// --stimulus or --settings, it is rebuilt from those.
void useStoredStimulus(MeasureOptions* o)
{
    if (o->stimulusFile.empty() && o->settingsFile.empty()) {
        o->settingsText = record::recordingSettingsText(o->recording);
        o->settingsSource = o->recording;
    }
}

int measureCommand(int argc, char** argv)
{
    MeasureOptions o;
    std::vector<std::string> recordings;
    bool average = false;
    AverageKind averageKind = AverageKind::Power;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string v;
        auto value = [&]() {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        double x = 0, y = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("sonivane-measure %s\n", SONIVANE_VERSION_STRING);
            return 0;
        } else if (a == "--stimulus") {
            if (!value())
                return usageError("--stimulus needs a file");
            o.stimulusFile = v;
        } else if (a == "--settings") {
            if (!value())
                return usageError("--settings needs a file");
            o.settingsFile = v;
        } else if (a == "--stimulus-samples") {
            o.stimulusSamples = true;
        } else if (a == "--sweep") {
            if (!value())
                return usageError("--sweep needs LAW:F1:F2");
            o.sweepSpec = v;
        } else if (a == "--render") {
            if (!value())
                return usageError("--render needs a path");
            o.renderTool = v;
        } else if (a == "--method") {
            if (!value())
                return usageError("--method needs division or inverse");
            if (v == "division")
                o.method = Method::Division;
            else if (v == "inverse")
                o.method = Method::InverseFilter;
            else
                return usageError("--method is division or inverse, got \"" + v + "\"");
        } else if (a == "--band") {
            if (!value() || !pair(v, ':', &x, &y) || !(x > 0) || !(y > x))
                return usageError("--band needs LO:HI in Hz with 0 < LO < HI");
            o.bandGiven = true;
            o.band.lo = x, o.band.hi = y;
        } else if (a == "--regularisation" || a == "--regularization") {
            if (!value() || !pair(v, ':', &x, &y) || x > 0 || y > 60)
                return usageError("--regularisation needs IN:OUT in dB, IN at most 0");
            o.regularisation.inDb = x, o.regularisation.outDb = y;
        } else if (a == "--calibration") {
            if (!value())
                return usageError("--calibration needs a file");
            o.calibrationFile = v;
        } else if (a == "--reference" || a == "--channel") {
            if (!value() || !number(v, &x) || x < 1 || x > 64 || x != std::floor(x))
                return usageError(a + " needs a channel number from 1");
            (a == "--reference" ? o.referenceChannel : o.channel) = static_cast<int>(x);
        } else if (a == "--drift") {
            if (!value() || !number(v, &x) || std::fabs(x) > 10000)
                return usageError("--drift needs ppm, |ppm| <= 10000");
            o.driftPpm = x;
        } else if (a == "--no-drift-correction") {
            o.correctDrift = false;
        } else if (a == "--window") {
            if (!value() || !pair(v, ':', &x, &y) || !(x > 0) || !(y > 0))
                return usageError("--window needs LEFT:RIGHT in ms, both above 0");
            o.leftMs = x, o.rightMs = y;
        } else if (a == "--smoothing") {
            if (!value() || !number(v, &x) || x < 0 || x > 96)
                return usageError("--smoothing needs N from 0 to 96");
            o.smoothing = x;
        } else if (a == "--points") {
            if (!value() || !number(v, &x) || x < 1 || x > 1000)
                return usageError("--points needs 1..1000");
            o.pointsPerOctave = static_cast<int>(x);
        } else if (a == "--min-snr") {
            if (!value() || !number(v, &x))
                return usageError("--min-snr needs dB");
            o.minimumSnrDb = x;
        } else if (a == "--orders") {
            if (!value() || !number(v, &x) || x < 2 || x > 9 || x != std::floor(x))
                return usageError("--orders needs 2..9");
            o.maxOrder = static_cast<int>(x);
        } else if (a == "--out") {
            if (!value())
                return usageError("--out needs a name");
            o.outBase = v;
        } else if (a == "--export") {
            if (!value() || !parseTextExport(v, &o.textExport))
                return usageError("--export is frd or txt");
        } else if (a == "--ir-format") {
            if (!value() || !parseIrFormat(v, &o.irFormat))
                return usageError("--ir-format is float, pcm16, pcm24 or pcm32");
        } else if (a == "--range") {
            if (!value() || !pair(v, ':', &x, &y) || !(y > x))
                return usageError("--range needs LO:HI in dB with LO < HI");
            o.rangeLo = x, o.rangeHi = y;
        } else if (a == "--waterfall" || a.compare(0, 12, "--waterfall=") == 0) {
            o.waterfall = true;
            if (a.size() > 11 && !parseWaterfallSettings(a.substr(12), &o.waterfallSettings))
                return usageError("--waterfall=RISE:RANGE:WINDOW[:SLICES] in ms, 0 < RISE < WINDOW, 2..500 slices");
        } else if (a == "--spectrogram") {
            o.spectrogram = true;
        } else if (a == "--average" || a.compare(0, 10, "--average=") == 0) {
            average = true;
            std::string kind = a.size() > 9 ? a.substr(10) : std::string();
            if (kind.empty() && i + 1 < argc && (std::strcmp(argv[i + 1], "power") == 0 ||
                                                 std::strcmp(argv[i + 1], "complex") == 0))
                kind = argv[++i];
            if (!kind.empty() && !parseAverageKind(kind, &averageKind))
                return usageError("--average is power or complex");
        } else if (a == "--no-plots") {
            o.plots = false;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (!a.empty() && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            recordings.push_back(a);
        }
    }
    if (recordings.empty())
        return usageError("no RECORDING given");
    std::string error;
    if (average) {
        if (recordings.size() < 2)
            return usageError("--average needs two or more recordings");
        if (!runAveragedMeasurement(o, recordings, averageKind, useStoredStimulus, &error)) {
            std::fprintf(stderr, "sonivane-measure: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    if (recordings.size() > 1)
        return usageError("one RECORDING only (got " + recordings[0] + " and " + recordings[1] +
                          "; --average measures several)");
    o.recording = recordings[0];
    useStoredStimulus(&o);
    std::vector<ChannelResult> results;
    if (!runMeasurement(o, &results, &error)) {
        std::fprintf(stderr, "sonivane-measure: %s\n", error.c_str());
        return 1;
    }
    return 0;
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
        if (argc >= 2 && std::strcmp(argv[1], "record") == 0)
            return record::recordCommand(argc - 2, argv + 2);
        if (argc >= 2 && std::strcmp(argv[1], "devices") == 0)
            return record::devicesCommand(argc - 2, argv + 2);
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
