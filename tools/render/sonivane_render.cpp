// sonivane-render: Sonivane's signals as audio files.
//
// The plug-in is loaded and driven through testhost exactly as a host drives it: the
// instance announces its properties, the tool finds each --set label among those shown at
// that moment and sets the value through the descriptor's type, then runs the block loop
// and hands the blocks to libsndfile.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "inverse_filter_file.h"
#include "render_job.h"
#include "render_settings.h"
#include "sonivane_version.h"

namespace {

using render::ChannelSet;
using render::Container;
using render::FileBits;
using render::FileLayout;
using render::HostSettings;
using render::PinKind;
using render::PostProcessing;
using render::RenderSummary;

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kInterrupted = 130 };

const int64_t kMaxSamples = 1ll << 40;
const double kMaxSeconds = 1e7;

const char kUsageText[] =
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
    "  -r, --rate HZ            sample rate, 1 to 10M (default 48000)\n"
    "      --block N            block length, 1 to 1048576 (default 512)\n"
    "      --representation B   the host's integer full scale, 16 or 32 (default 16)\n"
    "      --pin KIND           int16 | int32 | float32 | float64 | double (default double)\n"
    "  -c, --channels N         channels, one plug-in instance each, 1 to 64 (default 1)\n"
    "      --same-noise         no own seed for further noise channels (default: decorrelated)\n"
    "Length:\n"
    "  -d, --duration SECONDS   at most 10000000 s (default 10)\n"
    "  -n, --samples N          at most 2^40 (default: from --duration)\n"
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
    "Exit status: 0 done, 1 failed or non-finite samples written, 2 bad arguments,\n"
    "130 interrupted (the file is valid and shorter).\n";

struct Options {
    HostSettings host;
    int32_t channels = 1;
    bool sameNoise = false;
    std::vector<std::pair<int32_t, std::string>> assignments;  // channel (0: every one), text
    double duration = 10.0;
    int64_t samples = -1;
    bool haveContainer = false;
    Container container = Container::Wav;
    FileBits bits = FileBits::Auto;
    PostProcessing post;
    std::string level;  // "rms" or "peak"
    double levelDb = 0;
    bool list = false;
    bool trace = false;
    bool quiet = false;
    bool version = false;
    std::string outDir = "sonivane-signals";
    std::string inverse;
    std::string pluginPath;
    bool haveOutput = false;
    std::string output;
};

bool usageError(const std::string& message)
{
    std::fprintf(stderr, "sonivane-render: %s\n(see sonivane-render --help)\n", message.c_str());
    return false;
}

bool number(const char* option, const std::string& text, double lo, double hi, bool whole, double* out,
            const char* unit = "")
{
    double v = 0;
    if (!render::parseNumber(text, &v) || (whole && v != std::floor(v)))
        return usageError(std::string(option) + " needs " + (whole ? "a whole number" : "a number") +
                          " (decimal, k and M allowed), got \"" + text + "\"");
    if (v < lo || v > hi)
        return usageError(std::string(option) + " is " + render::exactNumberText(lo) + " to " +
                          render::exactNumberText(hi) + unit + ", got \"" + text + "\"");
    *out = v;
    return true;
}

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

// False on a usage error (already reported). *help set for --help.
bool parseArguments(int argc, char** argv, Options* o, bool* help)
{
    opterr = 0;
    int c;
    double v = 0;
    bool fileKind = false;
    while ((c = getopt_long(argc, argv, ":s:r:c:d:n:f:b:lqhV", kOptions, nullptr)) != -1) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case 's': {
            int32_t channel = 0;
            std::string assignment;
            render::splitChannel(arg, &channel, &assignment);
            if (arg.compare(0, 2, "0:") == 0 || channel > 64)
                return usageError("--set K:... names channel 1 to 64, got " + arg);
            o->assignments.push_back({channel, assignment});
            break;
        }
        case 'r':
            if (!number("--rate", arg, 1, 1e7, true, &v, " Hz"))
                return false;
            o->host.sampleRate = static_cast<int32_t>(v);
            break;
        case kBlock:
            if (!number("--block", arg, 1, 1 << 20, true, &v))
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
            if (!number("--channels", arg, 1, 64, true, &v))
                return false;
            o->channels = static_cast<int32_t>(v);
            break;
        case kSameNoise: o->sameNoise = true; break;
        case 'd':
            if (!number("--duration", arg, 0, kMaxSeconds, false, &v, " seconds"))
                return false;
            o->duration = v;
            o->samples = -1;
            break;
        case 'n':
            if (!number("--samples", arg, 0, static_cast<double>(kMaxSamples), true, &v))
                return false;
            o->samples = static_cast<int64_t>(v);
            break;
        case 'f':
            if (!render::parseContainer(arg, &o->container))
                return usageError("--format is wav, rf64, w64, flac or raw, got \"" + arg + "\"");
            o->haveContainer = true;
            break;
        case 'b':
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
        case 'h': *help = true; return true;
        case 'V': o->version = true; return true;
        case ':': return usageError(std::string(argv[optind - 1]) + " needs a value");
        default: return usageError("unknown option " + std::string(argv[optind - 1]));
        }
    }
    if (optind < argc) {
        o->haveOutput = true;
        o->output = argv[optind++];
    }
    if (optind < argc)
        return usageError("only one output file, got \"" + o->output + "\" and \"" + argv[optind] + "\"");
    for (const auto& a : o->assignments) {
        if (a.first > o->channels)
            return usageError("--set " + std::to_string(a.first) + ":" + a.second + " names channel " +
                              std::to_string(a.first) + ", but there are " + std::to_string(o->channels));
    }
    return true;
}

int64_t sampleCount(const Options& o)
{
    if (o.samples >= 0)
        return o.samples;
    return std::llround(o.duration * o.host.sampleRate);
}

// The settings each channel receives, in command-line order.
std::vector<std::vector<std::string>> channelSettings(const Options& o)
{
    std::vector<std::vector<std::string>> per(static_cast<size_t>(o.channels));
    for (const auto& a : o.assignments) {
        for (int32_t k = 0; k < o.channels; ++k) {
            if (a.first == 0 || a.first == k + 1)
                per[k].push_back(a.second);
        }
    }
    return per;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void printTableHeader(std::FILE* out)
{
    std::fprintf(out, "%-30s %-26s %10s %9s %10s %9s\n", "signal", "file", "samples", "seconds", "peak dBFS",
                 "RMS dBFS");
}

void printTableRow(std::FILE* out, const std::string& what, const std::string& file, const RenderSummary& s,
                   int32_t channel)
{
    const double seconds = s.sampleRate > 0 ? static_cast<double>(s.samples) / s.sampleRate : 0;
    const render::ChannelLevels& l = s.levels[static_cast<size_t>(channel)];
    std::fprintf(out, "%-30s %-26s %10lld %9.3f %10.2f %9.2f%s\n", what.c_str(), file.c_str(),
                 static_cast<long long>(s.samples), seconds, l.peakDb(), l.rmsDb(),
                 s.interrupted ? "  (interrupted)" : "");
}

// Warnings about what the file holds, one line per kind of sample that did not fit.
void warnAboutSamples(const RenderSummary& s, const std::string& file)
{
    if (s.wrapped > 0)
        std::fprintf(stderr,
                     "sonivane-render: warning: %s: %lld samples did not fit the pin and were wrapped by the plug-in\n",
                     file.c_str(), static_cast<long long>(s.wrapped));
    if (s.clipped > 0)
        std::fprintf(stderr, "sonivane-render: warning: %s: %lld samples beyond full scale were clipped\n",
                     file.c_str(), static_cast<long long>(s.clipped));
    if (s.overFullScale > 0)
        std::fprintf(stderr,
                     "sonivane-render: warning: %s: %lld samples lie beyond full scale (kept in the float file)\n",
                     file.c_str(), static_cast<long long>(s.overFullScale));
    if (s.nonFinite > 0)
        std::fprintf(stderr, "sonivane-render: error: %s: %lld samples are not finite (infinity or NaN)\n",
                     file.c_str(), static_cast<long long>(s.nonFinite));
}

std::string closingLine(const RenderSummary& s, const std::string& file)
{
    if (s.nonFinite > 0)
        return file + ": not usable: it holds samples that are not finite";
    if (s.interrupted)
        return file + ": interrupted; the file is valid and shorter";
    if (!s.clean() || s.overFullScale > 0)
        return file + ": written, not clean (see the warnings above)";
    return file + ": clean";
}

struct DemoSignal {
    const char* file;
    const char* what;
    std::vector<std::string> settings;
    double seconds;  // 0: one pass of the sweep, as long as "Length [sample]"
};

std::vector<DemoSignal> demoSignals()
{
    return {
        {"sweep-log-time.wav",
         "log sweep, time domain",
         {"Signal Output=Sweep", "Domain Generation=Time", "Sweep=Logarithmic", "Amplitude Unit=dBFS", "Amplitude=-6",
          "Min Frequency [Hz]=20", "Length [sec]=5", "Loop=off", "Repetitions=1"},
         0},
        {"sweep-log-frequency.wav",
         "log sweep, frequency domain",
         {"Signal Output=Sweep", "Domain Generation=Frequency", "Sweep=Logarithmic", "Amplitude Unit=dBFS",
          "Amplitude=-6", "Length [sec]=5", "Loop=off", "Repetitions=1"},
         0},
        {"pink-noise.wav",
         "pink noise",
         {"Signal Output=Noise", "Noise Type=Pink", "Amplitude Unit=dBFS", "Amplitude=-6", "Min Frequency [Hz]=20"},
         5},
        {"mls-16.wav",
         "MLS, order 16",
         {"Signal Output=Noise", "Noise Type=MLS", "Order=16", "Amplitude Unit=dBFS", "Amplitude=-6"},
         5},
        {"tone-1k-harmonics.wav",
         "1 kHz tone, 2 harmonics",
         {"Signal Output=Pure Tone", "Amplitude Unit=dBFS", "Amplitude=-6", "Frequency (f0) [Hz]=1000",
          "Harmonics Index (f/f0)=2,3,4,5,6", "Harmonics Amplitude (% ampl/ampl0)=50,25,0,0,0",
          "Mute All Harmonics=off"},
         5},
        {"pulse-train.wav",
         "pulse train, 10 per second",
         {"Signal Output=Pulse", "Amplitude Unit=dBFS", "Amplitude=-6", "Distance=4800", "Loop=on"},
         5},
    };
}

bool makeFolder(const std::string& path)
{
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty())
            continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The settings text of one render (see render_settings.h).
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

// Instances built from the set lines of the settings text alone, so that the text
// rebuilds exactly what is rendered. False with the reason if they fail to apply or read
// back otherwise (which would be a fault of the tool).
std::unique_ptr<ChannelSet> rebuild(const Options& o, ChannelSet& from, testhost::Library& library,
                                    const std::vector<std::string>& extra, std::string* error)
{
    std::vector<std::string> lines = from.settingsLines();
    std::unique_ptr<ChannelSet> set(new ChannelSet(o.host, from.channels(), library));
    std::vector<std::vector<std::string>> per = render::settingsPerChannel(lines, from.channels());
    for (size_t k = 0; k < per.size() && k < extra.size(); ++k)
        per[k].push_back(extra[k]);
    if (!set->prepare(per, {}, nullptr, error))
        return nullptr;
    set->keepSeeding(from);
    if (extra.empty() && set->settingsLines() != lines) {
        *error = "the settings do not read back as they were set";
        return nullptr;
    }
    return set;
}

int runDemo(const Options& o, testhost::Library& library)
{
    if (!makeFolder(o.outDir)) {
        std::fprintf(stderr, "sonivane-render: cannot create the folder %s: %s\n", o.outDir.c_str(),
                     std::strerror(errno));
        return kFailed;
    }
    const bool progress = !o.quiet && isatty(2);
    std::vector<std::pair<DemoSignal, RenderSummary>> done;
    for (const DemoSignal& signal : demoSignals()) {
        std::unique_ptr<ChannelSet> prepared(new ChannelSet(o.host, 1, library));
        std::string error;
        if (!prepared->prepare({signal.settings}, {}, nullptr, &error) ||
            !(prepared = rebuild(o, *prepared, library, {}, &error))) {
            std::fprintf(stderr, "sonivane-render: %s: %s\n", signal.file, error.c_str());
            return kFailed;
        }
        ChannelSet& set = *prepared;
        int64_t samples = std::llround(signal.seconds * o.host.sampleRate);
        if (signal.seconds == 0) {
            int32_t length = 0;
            if (!set.panel(0).readInt("Length [sample]", &length) || length <= 0)
                length = o.host.sampleRate * 5;
            samples = length;
        }
        FileLayout layout;
        FileBits bits = o.bits;
        if (bits == FileBits::Auto && (o.host.pin == PinKind::Double || o.host.pin == PinKind::Float64))
            bits = FileBits::Float;
        if (!render::chooseLayout(o.host, Container::Wav, bits, &layout, &error)) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kUsage;
        }
        const std::string path = o.outDir + "/" + signal.file;
        RenderSummary summary;
        if (!render::renderToFile(set, samples, path, layout, o.post, settingsText(o, set, samples, layout, {}),
                                  progress ? signal.what : "", &summary, &error)) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kFailed;
        }
        if (o.trace) {
            std::fprintf(stderr, "-- %s\n", signal.file);
            set.printTrace(stderr);
        }
        set.printViolations(stderr);
        warnAboutSamples(summary, signal.file);
        done.push_back({signal, summary});
        if (render::stopRequested())
            break;
    }
    if (!o.quiet) {
        std::printf("Sonivane signals in %s/ (%d Hz, %s pin, %d-bit representation):\n", o.outDir.c_str(),
                    o.host.sampleRate, render::pinKindName(o.host.pin), o.host.representationBits);
        printTableHeader(stdout);
        for (const auto& d : done)
            printTableRow(stdout, d.first.what, d.first.file, d.second, 0);
    }
    return render::stopRequested() ? kInterrupted : kOk;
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
            set->panel(k).print(stdout);
        }
        if (o.trace)
            set->printTrace(stderr);
        set->printViolations(stderr);
        return kOk;
    }

    set = rebuild(o, *set, library, {}, &error);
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
        std::unique_ptr<ChannelSet> scaled = rebuild(o, *set, library, amplitudes, &error);
        if (scaled)
            scaled = rebuild(o, *scaled, library, {}, &error);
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
    if (!o.inverse.empty() && !measure::writeInverseFilter(text, "", o.inverse, &error)) {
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

// The plug-in beside the program, else where an installation puts it.
std::string pluginPath(const Options& o)
{
    if (!o.pluginPath.empty())
        return o.pluginPath;
    const std::string beside = testhost::defaultPluginPath();
    if (std::getenv("SONIVANE_PLUGIN") != nullptr || access(beside.c_str(), R_OK) == 0)
        return beside;
    const size_t slash = beside.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : beside.substr(0, slash);
    const std::string installed = folder + "/../lib/sonivane/libsonivane.so";
    return access(installed.c_str(), R_OK) == 0 ? installed : beside;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    bool help = false;
    if (!parseArguments(argc, argv, &o, &help))
        return kUsage;
    if (help) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    const std::string path = pluginPath(o);
    std::string error;
    if (o.version) {
        std::printf("sonivane-render %s\n", SONIVANE_VERSION_STRING);
        std::unique_ptr<testhost::Library> library = testhost::Library::open(path, &error);
        if (library) {
            char name[kPluginNameSize + 1] = {};
            int32_t number = 0;
            library->defaultProperties(name, &number, nullptr);
            std::printf("plug-in: %s (reports \"%.*s\", number %d)\n", path.c_str(), kPluginNameSize, name, number);
        } else {
            std::printf("plug-in: not loaded (%s)\n", error.c_str());
        }
        return kOk;
    }
    if (o.haveOutput && o.output.empty()) {
        usageError("the output name is empty; give a file name, or - for standard output");
        return kUsage;
    }
    const bool demo = !o.haveOutput && o.assignments.empty() && !o.list;
    if (!o.haveOutput && !demo && !o.list) {
        usageError("no output file given");
        return kUsage;
    }
    if (o.output == "-" && isatty(1) && !o.list) {
        usageError("standard output is a terminal; pipe it into a program or give a file name");
        return kUsage;
    }

    std::unique_ptr<testhost::Library> library = testhost::Library::open(path, &error);
    if (!library) {
        std::fprintf(stderr, "sonivane-render: cannot load the plug-in %s: %s\n", path.c_str(), error.c_str());
        return kFailed;
    }
    render::installStopHandlers();
    return demo ? runDemo(o, *library) : runOne(o, *library);
}
