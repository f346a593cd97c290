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
#include "record/record.h"
#include "stimulus.h"
#include "sonivane_version.h"
#include "tool_limits.h"

namespace {

using namespace measure;

// The help; the highest order is filled in from harmonics.h.
std::string usageText()
{
    // {order} stands in for the highest harmonic order, so the help follows kMaxOrder when that
    // constant changes. No other number in this text is filled in: the defaults and limits it
    // states are plain words and have to be edited by hand along with the code that applies them.
    std::string t = "Usage: sonivane-measure [options] RECORDING\n"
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
                      "(harmonic distortion of orders 2..{order}, logarithmic sweeps) and their plots as PNG and\n"
                      "SVG. Every CSV states the stimulus, the timing, the drift, the band and the windows.\n"
                      "\n"
                      "Stimulus:\n"
                      "  --stimulus FILE     the rendered sweep; rebuilt exactly, in this process, from the\n"
                      "                      settings it carries, else taken as it is (one pass); not needed\n"
                      "                      for a recording made by \"sonivane-measure record\"\n"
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
                      "                      response: record silence after the sweep, or two passes;\n"
                      "                      or before a logarithmic sweep, clear of its harmonics)\n"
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
                      "Room acoustics:\n"
                      "  --room              BASE.room.csv: EDT, T20, T30, C50, C80, D50, Ts per band from the\n"
                      "                      whole impulse response (ISO 3382), and its plots\n"
                      "  --bands B           octave (63 Hz..8 kHz, default) | third (50 Hz..10 kHz)\n"
                      "  --no-plots          no PNG and SVG plots (also --no-plot)\n"
                      "Several positions:\n"
                      "  --average [power|complex]  measure each RECORDING (its results under its own name)\n"
                      "                      and write their average as BASE.fr.csv, BASE.ir.wav and the plots\n"
                      "                      (default BASE: average): the power average of the magnitudes (the\n"
                      "                      spatial average, default) or the complex average of the peak-\n"
                      "                      aligned responses; a point is valid where every recording is.\n"
                      "                      With --room, BASE.room.csv is the positions' spatial average:\n"
                      "                      each figure's mean and spread, valid where every position's is\n"
                      "  --quiet, --help, --version\n"
                      "\n"
                      "Validity of each point: ok; noise (SNR below --min-snr); window (below 2 fs /\n"
                      "window length); missing (not played into the recording: it stopped early, or the\n"
                      "stimulus file is shorter than its sweep); clipped; overlap (harmonic windows).\n"
                      "\n"
                      "Options take their value as --name VALUE or --name=VALUE. Numbers are decimal and\n"
                      "take k and M (20k = 20000); ranges are LO:HI (--band 20:20k).\n"
                      "Exit status: 0 measured, 1 refused or no valid point (one line says why), 2 bad\n"
                      "arguments.\n"
                      "\n"
                      "Limits: the recording is read in pieces, so it may hold any number of passes;\n"
                      "one pass may hold up to 24,000,000 samples (125 s at 192 kHz, 500 s at 48 kHz),\n"
                      "what the transforms of a pass take in a 32-bit process. A longer pass is refused\n"
                      "before it is deconvolved.\n";
    // The 7 is the length of "{order}". The search restarts at the beginning after each
    // replacement and still ends, because the digits put in can't form the placeholder again.
    for (size_t at; (at = t.find("{order}")) != std::string::npos;)
        t.replace(at, 7, std::to_string(kMaxOrder));
    return t;
}

// Bad command lines of both the measurement and "inverse" end here, so their messages carry the
// same program name. Trouble met after the arguments were accepted goes to failure() instead,
// which keeps the two exit statuses promised in the help apart.
int usageError(const std::string& message) { return tools::usageError("sonivane-measure", message); }

// Returns the exit status after printing, so a command can end with "return failure(error)" in one
// statement.
int failure(const std::string& message)
{
    // The message is an argument of %s and not the format itself, since it may quote a file name
    // that contains a percent sign.
    std::fprintf(stderr, "sonivane-measure: %s\n", message.c_str());
    return tools::kExitFailed;
}

// Reads the stimulus file for the settings text it carries and hands that text, not the samples,
// to writeInverseFilter. A stimulus without settings is therefore refused here, although a
// measurement can still take such a file as it is.
int inverseCommand(int argc, char** argv)
{
    std::string stimulus, output, plugin;
    // main has already dropped the program name and the word "inverse", so the walk begins at
    // index 0; the measurement's walk gets the whole argv and begins at 1.
    tools::ArgumentWalk args(argc, argv, 0);
    while (args.next()) {
        const std::string& a = args.name();
        if (a == "--stimulus" || a == "--plugin") {
            if (!args.value(a == "--stimulus" ? &stimulus : &plugin))
                return usageError("inverse: " + a + " needs a file");
        } else if (a == "--help" || a == "-h") {
            // Help is answered inside the loop, ahead of the check for required arguments, so
            // "inverse --help" works with nothing else on the line.
            std::fputs("Usage: sonivane-measure inverse --stimulus SWEEP [--plugin PATH] OUTPUT\n"
                       "Writes the time-reversed inverse filter of a logarithmic sweep rendered by sonivane-render\n"
                       "(rebuilt from the settings it carries) as a 64-bit float WAV.\n",
                       stdout);
            return tools::kExitOk;
        } else if (!args.isOption() && output.empty()) {
            // The first plain argument becomes the output. With "a.wav b.wav", b.wav finds output
            // already filled and drops to the branch below, which refuses it together with unknown
            // options.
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
    // The comment read with the audio is passed along with the path, as one place where the
    // settings may be stored. Empty text means none were found.
    std::string text = storedSettingsText(stimulus, audio.comment);
    if (text.empty())
        return failure(stimulus + " carries no sonivane-render settings");
    if (!writeInverseFilter(text, output, &error, plugin))
        return failure(error);
    // Printed after the write has succeeded, so this line on stdout means that the filter was
    // written.
    std::printf("%s: inverse filter of %s\n", output.c_str(), stimulus.c_str());
    return tools::kExitOk;
}

// False with the message in *error on a bad option.
// The command line of a measurement: its options, the recordings, and --average.
struct MeasureCommand {
    MeasureOptions options;
    // In command-line order. The first one is also copied to options.recording once parsing
    // succeeds; the averaged measurement receives the whole list.
    std::vector<std::string> recordings;
    // 0 while --bands has not been seen, 1 for octave, 3 for third. It is kept apart from
    // options.roomBands, which --room sets, so that the two options may come in either order.
    int roomBands = 0;  // --bands, which needs --room
    bool average = false;
    // Stays at Power when --average is given without a kind.
    AverageKind averageKind = AverageKind::Power;
};

// One option's value read the tools' way, with the reason in *error when it is bad.
struct OptionReader {
    // A reference to the walk of the parsing loop: a value read here moves that loop past it, so
    // the value isn't met again as a recording.
    tools::ArgumentWalk& args;
    std::string* error;
    // v keeps the text last read, which the callers quote in their messages; x and y keep the
    // numbers parsed from it. They are overwritten by the next read, so a caller stores them at
    // once.
    std::string name, v;
    double x = 0, y = 0;

    // Leaves the text in v. On failure the message is built from the option's own name, as in
    // "--settings needs a file".
    bool value(const char* what)
    {
        if (args.value(&v))
            return true;
        *error = name + " needs " + what;
        return false;
    }
    // Reads the text, then has it checked against lo..hi, with the number left in x. The && stops
    // at a missing value, so the message set by value() isn't replaced by one about a bad number.
    bool number(double lo, double hi, bool whole, const char* unit = "")
    {
        return value("a number") && tools::optionNumber(name, v, lo, hi, whole, &x, error, unit);
    }
    // "20:20k" gives x = 20 and y = 20000. Just the form is checked here; order and sign are left
    // to the caller, because their rules differ: --band needs both above 0 and rising, --range
    // needs them rising, --window needs both above 0.
    bool pair(const char* form)
    {
        if (!value(form))
            return false;
        if (tools::parseNumberPair(v, &x, &y))
            return true;
        *error = name + " needs " + form + " (decimal, k and M allowed), got \"" + v + "\"";
        return false;
    }
};

// No means that the name isn't in the group asked, so the next group may try it. Yes means that
// the option and its value were consumed. Bad means that the name matched, the value did not, and
// *error holds the reason, so parsing has to stop.
enum class Taken { No, Yes, Bad };

// The stimulus, deconvolution and timing options.
Taken stimulusOption(OptionReader& r, MeasureOptions* o)
{
    if (r.name == "--stimulus") {
        if (!r.value("a file"))
            return Taken::Bad;
        o->stimulusFile = r.v;
    } else if (r.name == "--settings") {
        if (!r.value("a file"))
            return Taken::Bad;
        o->settingsFile = r.v;
    } else if (r.name == "--stimulus-samples") {
        // A bare flag. A value attached to it was refused by parseMeasureOptions before this
        // function was called.
        o->stimulusSamples = true;
    } else if (r.name == "--sweep") {
        // Parsed into a scratch object just to refuse a bad law or range while the command line is
        // read. The text itself is stored and the parsed result dropped.
        SweepInfo check;
        if (!r.value("LAW:F1:F2"))
            return Taken::Bad;
        if (!parseSweepSpec(r.v, &check)) {
            *r.error = "--sweep needs log:F1:F2 or lin:F1:F2 with 0 < F1 < F2, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        o->sweepSpec = r.v;
    } else if (r.name == "--plugin") {
        if (!r.value("a path"))
            return Taken::Bad;
        o->plugin = r.v;
    } else if (r.name == "--method") {
        if (!r.value("division or inverse"))
            return Taken::Bad;
        if (r.v == "division") {
            o->method = Method::Division;
        } else if (r.v == "inverse") {
            o->method = Method::InverseFilter;
        } else {
            *r.error = "--method is division or inverse, got \"" + r.v + "\"";
            return Taken::Bad;
        }
    } else if (r.name == "--band") {
        if (!r.pair("LO:HI in Hz"))
            return Taken::Bad;
        // Written as negated comparisons so that a NaN would be refused too. "20:20k" passes;
        // "0:20k" and "100:100" don't.
        if (!(r.x > 0) || !(r.y > r.x)) {
            *r.error = "--band needs LO:HI in Hz with 0 < LO < HI, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        // Lets later code tell a band that was typed from the values band holds by default.
        o->bandGiven = true;
        o->band.lo = r.x, o->band.hi = r.y;
    } else if (r.name == "--regularisation" || r.name == "--regularization") {
        if (!r.pair("IN:OUT in dB"))
            return Taken::Bad;
        // IN may not exceed 0 dB and OUT may not exceed 60 dB: "-80:20" passes, "3:0" is refused.
        // The message uses r.name because the option has two spellings and should be quoted as
        // typed.
        if (r.x > 0 || r.y > 60) {
            *r.error = r.name + " needs IN:OUT in dB, IN at most 0 and OUT at most 60, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        o->regularisation.inDb = r.x, o->regularisation.outDb = r.y;
    } else if (r.name == "--calibration") {
        if (!r.value("a file"))
            return Taken::Bad;
        o->calibrationFile = r.v;
    } else if (r.name == "--reference" || r.name == "--channel") {
        // Channels are counted from 1 on the command line, so 0 is refused. The number is required
        // to be whole, which makes the cast from double to int below exact. Both options share the
        // range and differ just in the field they set.
        if (!r.number(1, tools::kMaxChannels, true))
            return Taken::Bad;
        (r.name == "--reference" ? o->referenceChannel : o->channel) = static_cast<int>(r.x);
    } else if (r.name == "--drift") {
        if (!r.number(-10000, 10000, false, " ppm"))
            return Taken::Bad;
        o->driftPpm = r.x;
    } else if (r.name == "--no-drift-correction") {
        o->correctDrift = false;
    } else {
        // Nothing has been read from the walk at this point, so resultOption can be tried with the
        // same reader.
        return Taken::No;
    }
    return Taken::Yes;
}

// The results', plots' and averaging options.
Taken resultOption(OptionReader& r, MeasureCommand* command)
{
    MeasureOptions* o = &command->options;
    if (r.name == "--window") {
        if (!r.pair("LEFT:RIGHT in ms"))
            return Taken::Bad;
        // The two sides are independent lengths around the peak, so LEFT may be larger than RIGHT;
        // 500:100 is accepted.
        if (!(r.x > 0) || !(r.y > 0)) {
            *r.error = "--window needs LEFT:RIGHT in ms, both above 0, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        o->leftMs = r.x, o->rightMs = r.y;
        // Needed because the default window may shrink while a typed one is refused if it doesn't
        // fit, and the numbers alone can't tell the two apart.
        o->windowGiven = true;
    } else if (r.name == "--smoothing") {
        // N need not be whole: 1.5 is accepted, and 0 turns the smoothing off.
        if (!r.number(0, 96, false))
            return Taken::Bad;
        o->smoothing = r.x;
    } else if (r.name == "--points") {
        if (!r.number(1, 1000, true))
            return Taken::Bad;
        o->pointsPerOctave = static_cast<int>(r.x);
    } else if (r.name == "--min-snr") {
        if (!r.number(-1000, 1000, false, " dB"))
            return Taken::Bad;
        o->minimumSnrDb = r.x;
    } else if (r.name == "--orders") {
        if (!r.number(2, kMaxOrder, true))
            return Taken::Bad;
        o->maxOrder = static_cast<int>(r.x);
    } else if (r.name == "--out") {
        if (!r.value("a name"))
            return Taken::Bad;
        o->outBase = r.v;
    } else if (r.name == "--export") {
        if (!r.value("frd or txt"))
            return Taken::Bad;
        if (!parseTextExport(r.v, &o->textExport)) {
            *r.error = "--export is frd or txt, got \"" + r.v + "\"";
            return Taken::Bad;
        }
    } else if (r.name == "--ir-format") {
        if (!r.value("float, pcm16, pcm24 or pcm32"))
            return Taken::Bad;
        if (!parseIrFormat(r.v, &o->irFormat)) {
            *r.error = "--ir-format is float, pcm16, pcm24 or pcm32, got \"" + r.v + "\"";
            return Taken::Bad;
        }
    } else if (r.name == "--range") {
        if (!r.pair("LO:HI in dB"))
            return Taken::Bad;
        // The limits may be negative, since they are levels in dB: "-40:10" is accepted. Equal
        // limits are refused because the plot would have no height.
        if (!(r.y > r.x)) {
            *r.error = "--range needs LO:HI in dB with LO < HI, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        o->rangeLo = r.x, o->rangeHi = r.y;
    } else if (r.name == "--waterfall") {
        // Its settings only as --waterfall=...: r.name following argument is r.name recording.
        o->waterfall = true;
        // A value is read only if it is attached with "=". In "--waterfall rec.wav" the first test
        // is false, so rec.wav is left for the loop to take as a recording and the default
        // settings stay.
        if (r.args.valueAttached() && (!r.args.value(&r.v) || !parseWaterfallSettings(r.v, &o->waterfallSettings))) {
            *r.error = "--waterfall=RISE:RANGE:WINDOW[:SLICES] in ms, 0 < RISE < WINDOW, 2..500 slices";
            return Taken::Bad;
        }
    } else if (r.name == "--spectrogram") {
        o->spectrogram = true;
    } else if (r.name == "--room") {
        // Sets 1, the octave bands, unless a value is already there, so a repeated --room changes
        // nothing. A --bands value is applied after the loop.
        o->roomBands = o->roomBands > 0 ? o->roomBands : 1;
    } else if (r.name == "--bands") {
        if (!r.value("octave or third"))
            return Taken::Bad;
        if (r.v != "octave" && r.v != "third") {
            *r.error = "--bands is octave or third, got \"" + r.v + "\"";
            return Taken::Bad;
        }
        command->roomBands = r.v == "third" ? 3 : 1;
    } else if (r.name == "--average") {
        command->average = true;
        // An attached kind is read whatever it says, so "--average=mean" is reported as an error.
        // A detached word is first peeked at and consumed if it is exactly "power" or "complex".
        // In "--average a.wav b.wav" the peeked a.wav is cleared from kind but stays in the walk,
        // and is taken next as a recording. A recording named plainly "power" right after
        // --average would be read as the kind.
        std::string kind;
        if (r.args.valueAttached())
            r.args.value(&kind);
        else if (r.args.peek(&kind) && (kind == "power" || kind == "complex"))
            r.args.value(&kind);
        else
            kind.clear();
        if (!kind.empty() && !parseAverageKind(kind, &command->averageKind)) {
            *r.error = "--average is power or complex, got \"" + kind + "\"";
            return Taken::Bad;
        }
    } else if (r.name == "--no-plots" || r.name == "--no-plot") {
        o->plots = false;
    } else if (r.name == "--quiet") {
        o->quiet = true;
    } else {
        return Taken::No;
    }
    return Taken::Yes;
}

// Walks the arguments once, then checks the rules that involve several of them, which can't be
// judged before the last one is read. With *help or *version set it returns true early, without
// those checks and possibly without a recording, so the caller has to test both flags before it
// uses the command.
bool parseMeasureOptions(int argc, char** argv, MeasureCommand* command, bool* help, bool* version,
                         std::string* error)
{
    tools::ArgumentWalk args(argc, argv, 1);
    while (args.next()) {
        // A fresh reader for each argument, so no text or number from an earlier option can be
        // left over in v, x or y.
        OptionReader r {args, error, args.name(), std::string()};
        const std::string& a = r.name;
        // The branches for these flags read no value, so "--quiet=no" would otherwise switch quiet
        // on and drop the "no". --waterfall and --average are not in the list because they accept
        // an attached value. A new bare flag has to be added here as well as to its group.
        if (args.isOption() && args.valueAttached() &&
            (a == "--help" || a == "-h" || a == "--version" || a == "--stimulus-samples" ||
             a == "--no-drift-correction" || a == "--no-plots" || a == "--no-plot" || a == "--quiet" ||
             a == "--spectrogram" || a == "--room")) {
            *error = a + " takes no value";
            return false;
        }
        // Takes effect at its place in the line: "--help --bogus" prints the help, while "--bogus
        // --help" fails at the first word.
        if (a == "--help" || a == "-h") {
            *help = true;
            return true;
        }
        if (a == "--version") {
            *version = true;
            return true;
        }
        // The second group is asked just when the first doesn't know the name. Bad must not fall
        // through, or the reason already in *error would be replaced by "unknown option".
        Taken taken = stimulusOption(r, &command->options);
        if (taken == Taken::No)
            taken = resultOption(r, command);
        if (taken == Taken::Bad)
            return false;
        if (taken == Taken::Yes)
            continue;
        // Reached when neither group knew the name. What looks like an option is a mistake; the
        // rest are recordings.
        if (args.isOption()) {
            *error = "unknown option " + a;
            return false;
        }
        command->recordings.push_back(a);
    }
    if (command->recordings.empty()) {
        *error = "no RECORDING given";
        return false;
    }
    if (command->average && command->recordings.size() < 2) {
        *error = "--average needs two or more recordings";
        return false;
    }
    // More than one recording without --average is refused, not measured in turn, so a stray word
    // or a forgotten option name shows up at once. The size test also makes index 1 below valid.
    if (!command->average && command->recordings.size() > 1) {
        *error = "one RECORDING only (got " + command->recordings[0] + " and " + command->recordings[1] +
                 "; --average measures several)";
        return false;
    }
    // options.roomBands is set by --room inside the loop, so 0 here means that --room was not
    // given anywhere on the line.
    if (command->roomBands > 0 && command->options.roomBands == 0) {
        *error = "--bands goes with --room";
        return false;
    }
    // For "--bands third --room" the loop leaves 3 in the command and 1 in the options; this copy
    // makes it 3. Without --bands, the 1 from --room stands.
    if (command->roomBands > 0)
        command->options.roomBands = command->roomBands;
    command->options.recording = command->recordings[0];
    return true;
}

// A recording made by "record" carries its stimulus's settings: measured without
// --stimulus or --settings, it is rebuilt from those.
void useStoredStimulus(MeasureOptions* o)
{
    // Either option on the command line wins over what the recording carries, and then nothing is
    // looked up.
    if (o->stimulusFile.empty() && o->settingsFile.empty()) {
        o->settingsText = record::recordingSettingsText(o->recording);
        // Set even when the recording turned out to carry no settings, so the source alone doesn't
        // prove that settingsText holds any.
        o->settingsSource = o->recording;
    }
}

// Errors in the arguments end in usageError, errors in the measurement in failure. Help and
// version come before any use of the recordings, which may be empty in those two cases.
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
        // useStoredStimulus is handed over as a function instead of being called here, because it
        // works from options.recording and at this point that names just the first of the
        // recordings.
        if (!runAveragedMeasurement(command.options, command.recordings, command.averageKind, useStoredStimulus,
                                    &error))
            return failure(error);
        return tools::kExitOk;
    }
    useStoredStimulus(&command.options);
    std::vector<ChannelResult> results;
    if (!runMeasurement(command.options, &results, &error))
        return failure(error);
    return tools::kExitOk;
}

}  // namespace

// Picks the command from the first argument and turns whatever is thrown into one line on stderr
// and status 1; an exception leaving main would end the process through std::terminate.
int main(int argc, char** argv)
{
    try {
        // The word must match exactly and stand first, so options can't come before it. A
        // recording that is itself called "analyze" has to be written with a path, such as
        // ./analyze. The argc - 2 and argv + 2 drop the program name and the command.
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
        // Anything else, including no argument at all, is a measurement. It gets argv unshifted.
        return measureCommand(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc and length_error both derive from std::exception, so their handlers have to
        // come before the general one to be reached.
        std::fprintf(stderr, "sonivane-measure: out of memory (the recording is too long for a 32-bit process)\n");
        return 1;
    } catch (const std::length_error&) {
        // Standard containers throw this when asked for more elements than they can ever hold,
        // which is a different case from memory running out.
        std::fprintf(stderr, "sonivane-measure: the input is too long for a 32-bit process\n");
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonivane-measure: internal error: %s\n", e.what());
        return 1;
    } catch (...) {
        // For thrown objects that don't derive from std::exception and so have no message to
        // print.
        std::fprintf(stderr, "sonivane-measure: internal error\n");
        return 1;
    }
}
