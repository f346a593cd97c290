/*
 * Turns the command line into an Options record and derives from it what the renderer needs.
 * parseArguments walks the arguments with getopt_long; each case checks its value and stores it,
 * and a failure goes through usageError, which prints the message and hands back the false that
 * makes main exit with kUsage. The parser and the help text take their limits from the same
 * constants, so the two agree. sampleCount and channelSettings read the finished record, so they
 * belong after a successful parse.
 */
#include "render_front_end.h"

#include <getopt.h>

#include <cmath>
#include <cstring>

#include "render_settings.h"

using tools::kMaxChannels;
using tools::kMaxSamples;
using tools::kMaxSeconds;

namespace render_tool {

// The help, with the limits filled in from tool_limits.h.
std::string usageText()
{
    // Only the names in braces are filled in below. Defaults such as 48000 or 512 are plain text
    // here and have to be kept in step with Options by hand.
    std::string t =
    "Usage: sonivane-render [OPTION]... [OUTPUT]\n"
    "Render one of Sonivane's signals into OUTPUT (.wav .rf64 .w64 .flac .raw, or - for\n"
    "standard output). Without OUTPUT, --set or --list, render a demonstration set into\n"
    "--out-dir.\n"
    "\n"
    "Settings, applied in the order given, each by its label among the properties shown\n"
    "at that moment (see --list); labels and choices match by a unique beginning, ignoring\n"
    "case; numbers take k and M (1k = 1000):\n"
    "  -s, --set LABEL=VALUE    set a property on every channel\n"
    "      --set K:LABEL=VALUE  set it on channel K only\n"
    "Host:\n"
    "  -r, --rate HZ            sample rate, 1 to {rate} (default 48000)\n"
    "      --block N            block length, 1 to {block} (default 512)\n"
    "      --representation B   the host's integer full scale, 16 or 32 (default 16)\n"
    "      --pin KIND           int16 | int32 | float32 | float64 | double (default double)\n"
    "  -c, --channels N         channels, one plug-in instance each, 1 to {channels} (default 1)\n"
    "      --same-noise         no own seed for further noise channels (default: decorrelated)\n"
    "Length:\n"
    "  -d, --duration SECONDS   at most {seconds} s (default 10 s; with \"Loop\" off, a sweep's\n"
    "                           passes or a pulse train's repetitions whole)\n"
    "  -n, --samples N          at most {samples} (default: from --duration)\n"
    "File:\n"
    "  -f, --format F           wav | rf64 | w64 | flac | raw (default: OUTPUT's extension;\n"
    "                           wav for standard output and devices)\n"
    "  -b, --bits 16|24|32      PCM of that width (default: from the pin)\n"
    "      --float              32-bit float file (float pins only; also --float32)\n"
    "      --double             64-bit float file (float pins only; default for them)\n"
    "      --dither tpdf|off    on reductions to 16 or 24 bits (default tpdf)\n"
    "      --dither-seed N      0 to 4294967295 (default 1)\n"
    "      --fade-in SECONDS    raised-cosine fade at the start (default 0)\n"
    "      --fade-out SECONDS   raised-cosine fade at the end (default 0)\n"
    "      --rms DBFS           set the amplitude so the file has this RMS level, -200 to 0\n"
    "      --peak DBFS          set the amplitude so the file has this peak level, -200 to 0\n"
    "      --out-dir DIR        folder of the demonstration set (default ./sonivane-signals)\n"
    "      --inverse FILE       also write the inverse filter of a logarithmic sweep (64-bit WAV)\n"
    "Other:\n"
    "  -l, --list               print the shown properties, values and ranges; render nothing\n"
    "      --trace              print the host message log on stderr\n"
    "  -q, --quiet              no progress bar, no summary; warnings only\n"
    "      --plugin PATH        the plug-in to load (default: beside this program, or\n"
    "                           ../lib/sonivane/libsonivane.so; $SONIVANE_PLUGIN)\n"
    "  -h, --help               print this help\n"
    "  -V, --version            print the version and the plug-in's name\n"
    "\n"
    "Options take their value as --name VALUE or --name=VALUE.\n"
    "Exit status: 0 done, 1 failed or non-finite samples written, 2 bad arguments (also\n"
    "settings the plug-in limits into a sweep of one frequency),\n"
    "130 interrupted (the file is valid and shorter).\n";
    // Replaces the first occurrence of the key only, so a limit named twice would need a second
    // call. The key has to be in the text: for a missing one find returns npos, and replace then
    // throws std::out_of_range.
    auto fill = [&t](const char* key, const std::string& value) { t.replace(t.find(key), std::strlen(key), value); };
    fill("{rate}", render::exactNumberText(tools::kMaxRate));
    fill("{block}", std::to_string(tools::kMaxBlock));
    fill("{channels}", std::to_string(kMaxChannels));
    fill("{seconds}", render::exactNumberText(kMaxSeconds));
    // Counting the trailing zero bits gives the exponent, as 1048576 would become "2^20". This
    // states the limit correctly only while kMaxSamples is a power of two.
    fill("{samples}", "2^" + std::to_string(__builtin_ctzll(static_cast<unsigned long long>(kMaxSamples))));
    return t;
}

// Returns false in every case, so that a parsing function can report and fail in one statement, as
// in return usageError(...).
bool usageError(const std::string& message)
{
    tools::usageError("sonivane-render", message);
    return false;
}

// The || prints only on failure: when optionNumber succeeds, usageError is not called and the
// result is true. When it fails, its error text is printed and the false from usageError is the
// result, so callers just return without a message of their own.
bool number(const char* option, const std::string& text, double lo, double hi, bool whole, double* out,
            const char* unit = "")
{
    std::string error;
    return tools::optionNumber(option, text, lo, hi, whole, out, &error, unit) || usageError(error);
}

// Codes for options without a short letter. They start at 256, above every character value,
// because getopt_long returns them through the same int as the letters and as its own ':' and '?'.
enum LongOnly {
    kBlock = 256,
    kRepresentation,
    kPin,
    kSameNoise,
    kFloat,
    kDouble,
    kFloat32,
    kDither,
    kDitherSeed,
    kFadeIn,
    kFadeOut,
    kRms,
    kPeak,
    kOutDir,
    kTrace,
    kPlugin,
    kInverse,
};

// The null flag in each row makes getopt_long return the code in the last column, which the switch
// in parseArguments handles; a new row needs a case there. getopt_long also accepts unique
// beginnings, so "--dur 5" works as --duration, and a new name can make a beginning ambiguous that
// was accepted before. The row of zeros ends the table and must stay last.
const option kOptions[] = {
    {"set", required_argument, nullptr, 's'},
    {"rate", required_argument, nullptr, 'r'},
    {"block", required_argument, nullptr, kBlock},
    {"representation", required_argument, nullptr, kRepresentation},
    {"pin", required_argument, nullptr, kPin},
    {"channels", required_argument, nullptr, 'c'},
    {"same-noise", no_argument, nullptr, kSameNoise},
    {"duration", required_argument, nullptr, 'd'},
    {"samples", required_argument, nullptr, 'n'},
    {"format", required_argument, nullptr, 'f'},
    {"bits", required_argument, nullptr, 'b'},
    {"float", no_argument, nullptr, kFloat},
    {"float32", no_argument, nullptr, kFloat32},
    {"double", no_argument, nullptr, kDouble},
    {"dither", required_argument, nullptr, kDither},
    {"dither-seed", required_argument, nullptr, kDitherSeed},
    {"fade-in", required_argument, nullptr, kFadeIn},
    {"fade-out", required_argument, nullptr, kFadeOut},
    {"rms", required_argument, nullptr, kRms},
    {"peak", required_argument, nullptr, kPeak},
    {"out-dir", required_argument, nullptr, kOutDir},
    {"inverse", required_argument, nullptr, kInverse},
    {"list", no_argument, nullptr, 'l'},
    {"trace", no_argument, nullptr, kTrace},
    {"quiet", no_argument, nullptr, 'q'},
    {"plugin", required_argument, nullptr, kPlugin},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// False means that a message has been printed and *o may be partly filled. Options take effect in
// the order given, so a repeated --rate overwrites the earlier one, while a second file kind or
// level target is refused.
bool parseArguments(int argc, char** argv, Options* o, bool* help)
{
    // Silences getopt's own messages, so that a bad option is reported once, in this program's
    // wording.
    opterr = 0;
    int c;
    double v = 0;
    bool fileKind = false;
    // The leading ':' makes getopt_long return ':' for a missing value; without it that error
    // would arrive as '?' and be reported as an unknown option.
    while ((c = getopt_long(argc, argv, ":s:r:c:d:n:f:b:lqhV", kOptions, nullptr)) != -1) {
        // optarg is null for options that take no value, and a std::string must not be built from
        // a null pointer.
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case 's': {
            int32_t channel = 0;
            std::string assignment;
            render::splitChannel(arg, &channel, &assignment);
            // Channel 0 stands for an assignment without a channel, so an explicit "0:" would pass
            // as one for all channels and has to be caught in the text itself. The comparison with
            // --channels waits until after the loop.
            if (arg.compare(0, 2, "0:") == 0 || channel > kMaxChannels)
                return usageError("--set K:... names channel 1 to " + std::to_string(kMaxChannels) + ", got " + arg);
            o->assignments.push_back({channel, assignment});
            break;
        }
        case 'r':
            if (!number("--rate", arg, 1, tools::kMaxRate, true, &v, " Hz"))
                return false;
            o->host.sampleRate = static_cast<int32_t>(v);
            break;
        case kBlock:
            if (!number("--block", arg, 1, tools::kMaxBlock, true, &v))
                return false;
            o->host.blockLength = static_cast<int32_t>(v);
            break;
        case kRepresentation:
            if (arg != "16" && arg != "32")
                return usageError("--representation is 16 or 32, got \"" + arg + "\"");
            o->host.representationBits = arg == "32" ? 32 : 16;
            break;
        case kPin:
            if (!render::parsePinKind(arg, &o->host.pin))
                return usageError("--pin is int16, int32, float32, float64 or double, got \"" + arg + "\"");
            break;
        case 'c':
            if (!number("--channels", arg, 1, kMaxChannels, true, &v))
                return false;
            o->channels = static_cast<int32_t>(v);
            break;
        case kSameNoise: o->sameNoise = true; break;
        case 'd':
            if (!number("--duration", arg, 0, kMaxSeconds, false, &v, " seconds"))
                return false;
            o->duration = v;
            // Cancels an earlier --samples, since sampleCount prefers any count that is not
            // negative. At 48000 Hz, "-n 100 -d 2" gives 96000 samples and "-d 2 -n 100" gives
            // 100.
            o->samples = -1;
            o->lengthGiven = true;
            break;
        case 'n':
            if (!number("--samples", arg, 0, static_cast<double>(kMaxSamples), true, &v))
                return false;
            o->samples = static_cast<int64_t>(v);
            // Records that a length was asked for, which the values alone can't tell: a given
            // --duration may equal the default.
            o->lengthGiven = true;
            break;
        case 'f':
            if (!render::parseContainer(arg, &o->container))
                return usageError("--format is wav, rf64, w64, flac or raw, got \"" + arg + "\"");
            o->haveContainer = true;
            break;
        case 'b':
            // Refuses any second choice of file kind, even the same one again, as in "--bits 24
            // --bits 24".
            if (fileKind)
                return usageError("give one of --bits, --float and --double");
            if (arg == "16")
                o->bits = FileBits::Pcm16;
            else if (arg == "24")
                o->bits = FileBits::Pcm24;
            else if (arg == "32")
                o->bits = FileBits::Pcm32;
            else
                return usageError("--bits is 16, 24 or 32 (PCM; --float or --double for float files), got \"" + arg +
                                  "\"");
            fileKind = true;
            break;
        case kFloat:
        case kFloat32:
        case kDouble:
            if (fileKind)
                return usageError("give one of --bits, --float and --double");
            o->bits = c == kDouble ? FileBits::Double : FileBits::Float;
            fileKind = true;
            break;
        case kDither:
            if (arg != "tpdf" && arg != "off")
                return usageError("--dither is tpdf or off, got \"" + arg + "\"");
            o->post.dither = arg == "tpdf";
            break;
        case kDitherSeed:
            // The upper bound is the largest uint32_t, and a double holds every whole number up to
            // it exactly, so the cast below can't overflow or round.
            if (!number("--dither-seed", arg, 0, 4294967295.0, true, &v))
                return false;
            o->post.ditherSeed = static_cast<uint32_t>(v);
            break;
        case kInverse: o->inverse = arg; break;
        case kFadeIn:
        case kFadeOut:
            if (!number(c == kFadeIn ? "--fade-in" : "--fade-out", arg, 0, kMaxSeconds, false, &v, " seconds"))
                return false;
            (c == kFadeIn ? o->post.fadeIn : o->post.fadeOut) = v;
            break;
        case kRms:
        case kPeak:
            // The level name doubles as the mark that a target was given, so it is stored only
            // after its number has been accepted.
            if (!o->level.empty())
                return usageError("give one of --rms and --peak");
            if (!number(c == kRms ? "--rms" : "--peak", arg, -200, 0, false, &o->levelDb, " dBFS"))
                return false;
            o->level = c == kRms ? "rms" : "peak";
            break;
        case kOutDir: o->outDir = arg; break;
        case 'l': o->list = true; break;
        case kTrace: o->trace = true; break;
        case 'q': o->quiet = true; break;
        case kPlugin: o->pluginPath = arg; break;
        // Ends parsing at once: later arguments are not looked at and the checks after the loop
        // are skipped. A bad option before -h has already failed by then; the same goes for -V.
        case 'h': *help = true; return true;
        case 'V': o->version = true; return true;
        // A value can only be missing at the end of the arguments. getopt has then moved past the
        // option, so the element before optind is the option itself.
        case ':': return usageError(std::string(argv[optind - 1]) + " needs a value");
        default: return usageError("unknown option " + std::string(argv[optind - 1]));
        }
    }
    // What is left over is not an option; a lone "-" also arrives here, as a name. haveOutput is
    // kept apart from the name because an empty argument counts as given, and main rejects it with
    // its own message.
    if (optind < argc) {
        o->haveOutput = true;
        o->output = argv[optind++];
    }
    if (optind < argc)
        return usageError("only one output file, got \"" + o->output + "\" and \"" + argv[optind] + "\"");
    // Has to follow the loop, because --channels may come after the --set that depends on it:
    // "--set 3:Loop=OFF -c 4" is valid. Assignments for all channels carry 0 and always pass.
    for (const auto& a : o->assignments) {
        if (a.first > o->channels)
            return usageError("--set " + std::to_string(a.first) + ":" + a.second + " names channel " +
                              std::to_string(a.first) + ", but there are " + std::to_string(o->channels));
    }
    return true;
}

// A count from --samples wins, 0 included; a negative one means none was given. Otherwise the
// duration is rounded to the nearest sample: 0.5 s at 44100 Hz gives 22050, and 0.00001 s at 48000
// Hz gives 0.
int64_t sampleCount(const Options& o)
{
    if (o.samples >= 0)
        return o.samples;
    return std::llround(o.duration * o.host.sampleRate);
}

std::vector<std::vector<std::string>> channelSettings(const Options& o)
{
    std::vector<std::string> lines;
    // Puts the channel back in front of the text, in the form --set takes: {0, "Loop=OFF"} becomes
    // "Loop=OFF" and {2, "Loop=OFF"} becomes "2:Loop=OFF". The order is kept because settings
    // apply in sequence.
    for (const auto& a : o.assignments)
        lines.push_back(a.first == 0 ? a.second : std::to_string(a.first) + ":" + a.second);
    return render::settingsPerChannel(lines, o.channels);
}

}  // namespace render_tool
