/*
 * Turns a command line into printed levels, a slope per channel and one spectrum plot. Arguments
 * are checked first, then the file is read, then come the checks that need its rate and length, so
 * no result is printed or drawn until they have passed. Each channel then goes through levels,
 * welch and fitSlope, its numbers are printed at once and its curves gather in one Plot, which is
 * drawn after the last channel.
 */
#include "analyze_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analyze.h"
#include "audio_file.h"
#include "command_line.h"
#include "input_checks.h"
#include "plots.h"
#include "response.h"

namespace measure {

namespace {

const char kUsage[] = "usage: sonivane-measure analyze [options] FILE\n"
                      "\n"
                      "Levels (peak, RMS, crest factor, DC) and the Welch spectrum of every channel of FILE,\n"
                      "with its slope in dB per octave fitted over a band.\n"
                      "  --band LO:HI      band of the slope fit in Hz (100:10000)\n"
                      "  --segment N       Welch segment length, a power of two (16384); Hann, half overlap\n"
                      "  --out BASE        plot BASE.spectrum.png/.svg (FILE without its extension)\n"
                      "  --no-plot         no plot (also --no-plots)\n"
                      "  --help\n"
                      "Options take --name VALUE or --name=VALUE; numbers are decimal and take k and M.\n"
                      "Exit status: 0 analysed, 1 failed, 2 bad arguments.\n";

int usage(const std::string& message) { return tools::usageError("sonivane-measure analyze", message); }

}  // namespace

int analyzeCommand(int argc, char** argv)
{
    std::string file, out;
    double lo = 100, hi = 10000;
    long long segment = 16384;
    bool plot = true;
    tools::ArgumentWalk args(argc, argv, 0);
    while (args.next()) {
        const std::string& a = args.name();
        std::string v, error;
        double x = 0;
        // A flag with an attached value, such as --help=x, fails this test and is not taken as the
        // flag.
        if ((a == "--help" || a == "-h") && !args.valueAttached()) {
            std::fputs(kUsage, stdout);
            return tools::kExitOk;
        } else if (a == "--band") {
            if (!args.value(&v))
                return usage("--band needs LO:HI");
            if (!tools::parseNumberPair(v, &lo, &hi))
                return usage("--band needs LO:HI in Hz (decimal, k and M allowed), got \"" + v + "\"");
            // LO must be positive because fitSlope divides by it and takes a logarithm; the
            // negated tests turn NaN away too.
            if (!(lo > 0) || !(hi > lo))
                return usage("--band needs 0 < LO < HI, got \"" + v + "\"");
        } else if (a == "--segment") {
            if (!args.value(&v))
                return usage("--segment needs a length");
            if (!tools::optionNumber(a, v, 64, 1 << 24, true, &x, &error))
                return usage(error);
            segment = static_cast<long long>(x);
            // A power of two has a single bit set: 16384 & 16383 is 0, while 1000 & 999 leaves
            // 992.
            if ((segment & (segment - 1)) != 0)
                return usage("--segment needs a power of two from 64 to 16777216, got \"" + v + "\"");
        } else if (a == "--out") {
            if (!args.value(&out))
                return usage("--out needs a name");
        } else if ((a == "--no-plot" || a == "--no-plots") && !args.valueAttached()) {
            plot = false;
        } else if (args.isOption()) {
            // Stands before the FILE branches, so that a mistyped option is not taken for a file
            // name.
            return usage("unknown option " + a);
        } else if (file.empty()) {
            file = a;
        } else {
            return usage("one FILE only");
        }
    }
    if (file.empty())
        return usage("no FILE given");
    Audio audio;
    std::string error;
    if (!readAudio(file, &audio, &error) || !checkSamples(audio, file, &error)) {
        std::fprintf(stderr, "sonivane-measure analyze: %s\n", error.c_str());
        return 1;
    }
    // Has to wait until the file's rate is known. The default band is tested as well: a 16000 Hz
    // file ends at 8000 Hz, so it needs a --band with a lower HI than 10000.
    if (hi > 0.5 * audio.sampleRate)
        return usage("the band reaches beyond half the sample rate");
    // Ensures that welch gets at least one whole segment; with none it would return a density of
    // zeros.
    if (audio.frames() < segment) {
        std::fprintf(stderr, "sonivane-measure analyze: %s has %lld samples, fewer than one segment of %lld\n",
                     file.c_str(), static_cast<long long>(audio.frames()), segment);
        return 1;
    }
    out = outputBase(out, file);
    // Checked before the analysis, so that a refused plot name ends the command before any numbers
    // appear. The input file is passed along with the two output names.
    if (plot && !checkOutputs({out + ".spectrum.png", out + ".spectrum.svg"}, {file}, &error)) {
        std::fprintf(stderr, "sonivane-measure analyze: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %s, %d Hz, %d channel(s), %lld samples (%.3f s)\n", file.c_str(), audio.layout.c_str(),
                audio.sampleRate, static_cast<int>(audio.channels.size()), static_cast<long long>(audio.frames()),
                static_cast<double>(audio.frames()) / audio.sampleRate);
    Plot p;
    p.title = "Spectrum of " + file;
    p.xLabel = "frequency [Hz]";
    p.yLabel = "power density [dB re full scale^2/Hz]";
    p.logX = true;
    for (size_t c = 0; c < audio.channels.size(); ++c) {
        Levels l = levels(audio.channels[c]);
        WelchSpectrum s = welch(audio.channels[c], audio.sampleRate, segment);
        SlopeFit fit = fitSlope(s, lo, hi);
        // A peak of -INFINITY means that no sample differs from 0. Such a channel has no power to
        // fit or draw, so it adds no curves.
        if (!std::isfinite(l.peakDb)) {
            std::printf("channel %zu: silent (every sample is 0)\n", c + 1);
            continue;
        }
        std::printf("channel %zu: peak %.2f dBFS, RMS %.2f dBFS, crest factor %.2f dB, DC %.3g\n", c + 1, l.peakDb,
                    l.rmsDb, l.crestDb, l.dc);
        std::printf("  Welch spectrum: %d Hann segments of %lld (%.3f Hz bins), half overlap\n", s.segments, segment,
                    s.binHz);
        // With fewer than two bins fitSlope leaves the slope at 0, which would read as a flat
        // spectrum if it were printed.
        if (fit.bins < 2)
            std::printf("  slope unknown: fewer than two bins with power in %g..%g Hz\n", lo, hi);
        else
            std::printf("  slope %+.3f dB/octave over %g..%g Hz (%d bins, least squares of dB on octaves)\n",
                        fit.dbPerOctave, lo, hi, fit.bins);
        if (!audio.clipped[c].empty())
            std::printf("  %zu sample(s) at or beyond full scale\n", audio.clipped[c].size());
        Curve cv;
        cv.label = "channel " + std::to_string(c + 1);
        // Bin 0 is left out because 0 Hz has no place on a logarithmic axis.
        for (size_t k = 1; k < s.density.size(); ++k)
            cv.x.push_back(k * s.binHz), cv.y.push_back(toDb(s.density[k]));
        p.curves.push_back(cv);
        Curve line;
        line.label = "slope " + std::to_string(c + 1);
        // Two points are enough, as the fit is straight over a logarithmic axis. At lo the
        // logarithm is 0, which leaves levelAtLoDb; at 100:10000 the other end is 6.64 octaves up,
        // so a slope of -3.01 puts it 20 dB lower.
        for (double f : {lo, hi})
            line.x.push_back(f), line.y.push_back(fit.levelAtLoDb + fit.dbPerOctave * std::log2(f / lo));
        p.curves.push_back(line);
        char note[128];
        std::snprintf(note, sizeof note, "slope %+.3f dB/oct over %g..%g Hz", fit.dbPerOctave, lo, hi);
        if (c == 0)
            p.note = note;
    }
    if (plot) {
        if (!drawPlots(out + ".spectrum", {p}, &error)) {
            std::fprintf(stderr, "sonivane-measure analyze: %s\n", error.c_str());
            return 1;
        }
        std::printf("written: %s.spectrum.png %s.spectrum.svg\n", out.c_str(), out.c_str());
    }
    return 0;
}

}  // namespace measure
