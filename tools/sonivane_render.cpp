// sonivane-render: Sonivane's signals as audio files.
//
// The plug-in is loaded and driven through testhost exactly as a host drives it: the
// instance announces its properties, the tool finds each --set label among those shown at
// that moment and sets the value through the descriptor's type, then runs the block loop
// and hands the blocks to libsndfile.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_job.h"

namespace {

using render::Container;
using render::FileLayout;
using render::HostSettings;
using render::PinKind;
using render::RenderSession;
using render::RenderSummary;

enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kInterrupted = 130 };

const char kUsageText[] =
    "usage: sonivane-render [options] [OUTPUT]\n"
    "\n"
    "Renders one of Sonivane's signals into OUTPUT (.wav .rf64 .w64 .flac .raw). Without\n"
    "OUTPUT, --set or --list it renders a demonstration set into --out-dir.\n"
    "\n"
    "Settings, applied in the order given, each by its label among the properties shown\n"
    "at that moment (see --list):\n"
    "  --set \"Label=value\"     choices by their label, switches on/off, arrays as a,b,c,d,e\n"
    "Host:\n"
    "  --rate HZ               sample rate (48000)\n"
    "  --block N               block length (512)\n"
    "  --representation 16|32  the host's integer full scale (16)\n"
    "  --pin KIND              int16 | int32 | float32 | float64 | double (double)\n"
    "Length:\n"
    "  --duration SECONDS      (10)\n"
    "  --samples N\n"
    "File:\n"
    "  --format F              wav | rf64 | w64 | flac | raw (from OUTPUT's extension)\n"
    "  --float32               32-bit float file for float64 and double pins\n"
    "  --out-dir DIR           folder of the demonstration set (./sonivane-signals)\n"
    "Other:\n"
    "  --list                  print the shown properties with values and choices, render nothing\n"
    "  --trace                 print the host message log on stderr\n"
    "  --quiet                 no progress bar\n"
    "  --plugin PATH           the plug-in to load (beside this program)\n"
    "  --help\n";

struct Options {
    HostSettings host;
    std::vector<std::string> assignments;
    double duration = 10.0;
    int64_t samples = -1;
    bool haveContainer = false;
    Container container = Container::Wav;
    bool float32 = false;
    bool list = false;
    bool trace = false;
    bool quiet = false;
    std::string outDir = "sonivane-signals";
    std::string pluginPath;
    std::string output;
};

bool parseWhole(const std::string& text, long long lo, long long hi, long long* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool usageError(const std::string& message) {
    std::fprintf(stderr, "sonivane-render: %s\n(see sonivane-render --help)\n", message.c_str());
    return false;
}

// False on a usage error (already reported). *help set for --help.
bool parseArguments(int argc, char** argv, Options* o, bool* help) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                inlineValue = true;
            }
        }
        auto takeValue = [&](std::string* out) {
            if (inlineValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc) return usageError(arg + " needs a value");
            *out = argv[++i];
            return true;
        };
        long long n = 0;
        std::string v;
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return true;
        } else if (arg == "--set") {
            if (!takeValue(&v)) return false;
            o->assignments.push_back(v);
        } else if (arg == "--rate") {
            if (!takeValue(&v)) return false;
            if (!parseWhole(v, 1, 10000000, &n)) return usageError("--rate needs a whole number of Hz from 1 to 10000000, got \"" + v + "\"");
            o->host.sampleRate = static_cast<int32_t>(n);
        } else if (arg == "--block") {
            if (!takeValue(&v)) return false;
            if (!parseWhole(v, 1, 1 << 20, &n)) return usageError("--block needs a length from 1 to 1048576, got \"" + v + "\"");
            o->host.blockLength = static_cast<int32_t>(n);
        } else if (arg == "--representation") {
            if (!takeValue(&v)) return false;
            if (v != "16" && v != "32") return usageError("--representation is 16 or 32, got \"" + v + "\"");
            o->host.representationBits = v == "32" ? 32 : 16;
        } else if (arg == "--pin") {
            if (!takeValue(&v)) return false;
            if (!render::parsePinKind(v, &o->host.pin))
                return usageError("--pin is int16, int32, float32, float64 or double, got \"" + v + "\"");
        } else if (arg == "--duration") {
            if (!takeValue(&v)) return false;
            char* end = nullptr;
            double d = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(d) || d < 0 || d > 1e7)
                return usageError("--duration needs a number of seconds, got \"" + v + "\"");
            o->duration = d;
            o->samples = -1;
        } else if (arg == "--samples") {
            if (!takeValue(&v)) return false;
            if (!parseWhole(v, 0, 1ll << 40, &n)) return usageError("--samples needs a whole number, got \"" + v + "\"");
            o->samples = n;
        } else if (arg == "--format") {
            if (!takeValue(&v)) return false;
            if (!render::parseContainer(v, &o->container))
                return usageError("--format is wav, rf64, w64, flac or raw, got \"" + v + "\"");
            o->haveContainer = true;
        } else if (arg == "--out-dir") {
            if (!takeValue(&o->outDir)) return false;
        } else if (arg == "--plugin") {
            if (!takeValue(&o->pluginPath)) return false;
        } else if (arg == "--float32" && !inlineValue) {
            o->float32 = true;
        } else if (arg == "--list" && !inlineValue) {
            o->list = true;
        } else if (arg == "--trace" && !inlineValue) {
            o->trace = true;
        } else if (arg == "--quiet" && !inlineValue) {
            o->quiet = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return usageError("unknown option " + arg);
        } else if (o->output.empty()) {
            o->output = arg;
        } else {
            return usageError("only one output file, got \"" + o->output + "\" and \"" + arg + "\"");
        }
    }
    return true;
}

int64_t sampleCount(const Options& o) {
    if (o.samples >= 0) return o.samples;
    return std::llround(o.duration * o.host.sampleRate);
}

void printTableHeader() {
    std::printf("%-30s %-26s %10s %9s %10s %9s\n", "signal", "file", "samples", "seconds", "peak dBFS", "RMS dBFS");
}

void printTableRow(const std::string& what, const std::string& file, const RenderSummary& s) {
    double seconds = s.sampleRate > 0 ? static_cast<double>(s.samples) / s.sampleRate : 0;
    std::printf("%-30s %-26s %10lld %9.3f %10.2f %9.2f%s\n", what.c_str(), file.c_str(),
                static_cast<long long>(s.samples), seconds, s.peakDb, s.rmsDb, s.interrupted ? "  (interrupted)" : "");
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One signal of the demonstration set.
struct DemoSignal {
    const char* file;
    const char* what;
    std::vector<std::string> settings;
    double seconds;  // 0: one pass of the sweep, as long as "Length [sample]"
};

std::vector<DemoSignal> demoSignals() {
    return {
        {"sweep-log-time.wav", "log sweep, time domain",
         {"Signal Output=Sweep", "Domain Generation=Time", "Sweep=Logarithmic", "Amplitude Unit=dBFS",
          "Amplitude=-6", "Min Frequency [Hz]=20", "Length [sec]=5", "Loop=off", "Repetitions=1"},
         0},
        {"sweep-log-frequency.wav", "log sweep, frequency domain",
         {"Signal Output=Sweep", "Domain Generation=Frequency", "Sweep=Logarithmic", "Amplitude Unit=dBFS",
          "Amplitude=-6", "Length [sec]=5", "Loop=off", "Repetitions=1"},
         0},
        {"pink-noise.wav", "pink noise",
         {"Signal Output=Noise", "Noise Type=Pink", "Amplitude Unit=dBFS", "Amplitude=-6", "Min Frequency [Hz]=20"},
         5},
        {"mls-16.wav", "MLS, order 16",
         {"Signal Output=Noise", "Noise Type=MLS", "Order=16", "Amplitude Unit=dBFS", "Amplitude=-6"}, 5},
        {"tone-1k-harmonics.wav", "1 kHz tone, 2 harmonics",
         {"Signal Output=Pure Tone", "Amplitude Unit=dBFS", "Amplitude=-6", "Frequency (f0) [Hz]=1000",
          "Harmonics Index (f/f0)=2,3,4,5,6", "Harmonics Amplitude (% ampl/ampl0)=50,25,0,0,0",
          "Mute All Harmonics=off"},
         5},
        {"pulse-train.wav", "pulse train, 10 per second",
         {"Signal Output=Pulse", "Amplitude Unit=dBFS", "Amplitude=-6", "Distance=4800", "Loop=on"}, 5},
    };
}

bool makeFolder(const std::string& path) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int runDemo(const Options& o, testhost::Library& library) {
    if (!makeFolder(o.outDir)) {
        std::fprintf(stderr, "sonivane-render: cannot create the folder %s: %s\n", o.outDir.c_str(), std::strerror(errno));
        return kFailed;
    }
    bool progress = !o.quiet && isatty(2);
    std::vector<std::pair<DemoSignal, RenderSummary>> done;
    for (const DemoSignal& signal : demoSignals()) {
        RenderSession session(o.host, library);
        std::string error;
        if (!session.prepare(signal.settings, &error)) {
            std::fprintf(stderr, "sonivane-render: %s: %s\n", signal.file, error.c_str());
            return kFailed;
        }
        int64_t samples = std::llround(signal.seconds * o.host.sampleRate);
        if (signal.seconds == 0) {
            int32_t length = 0;
            if (!session.panel().readInt("Length [sample]", &length) || length <= 0) length = o.host.sampleRate * 5;
            samples = length;
        }
        FileLayout layout;
        render::chooseLayout(o.host.pin, Container::Wav, o.float32 || o.host.pin == PinKind::Double ||
                             o.host.pin == PinKind::Float64, &layout, &error);
        std::string path = o.outDir + "/" + signal.file;
        RenderSummary summary;
        if (!session.render(samples, path, layout, progress ? signal.what : "", &summary, &error)) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kFailed;
        }
        if (o.trace) {
            std::fprintf(stderr, "-- %s\n", signal.file);
            session.printTrace(stderr);
        }
        session.printViolations(stderr);
        done.push_back({signal, summary});
        if (render::stopRequested()) break;
    }
    std::printf("Sonivane signals in %s/ (%d Hz, %s pin, %d-bit representation):\n", o.outDir.c_str(),
                o.host.sampleRate, render::pinKindName(o.host.pin), o.host.representationBits);
    printTableHeader();
    for (const auto& d : done) printTableRow(d.first.what, d.first.file, d.second);
    return render::stopRequested() ? kInterrupted : kOk;
}

int runOne(const Options& o, testhost::Library& library) {
    FileLayout layout;
    std::string error;
    if (!o.list) {
        Container container = o.container;
        if (!o.haveContainer && !render::containerFromPath(o.output, &container)) {
            std::fprintf(stderr,
                         "sonivane-render: cannot tell the format of \"%s\" from its extension; use .wav, .rf64, "
                         ".w64, .flac or .raw, or --format\n",
                         o.output.c_str());
            return kUsage;
        }
        if (!render::chooseLayout(o.host.pin, container, o.float32, &layout, &error)) {
            std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
            return kUsage;
        }
    }

    // Every setting is applied, and so checked, before the output file exists.
    RenderSession session(o.host, library);
    if (!session.prepare(o.assignments, &error)) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        if (o.trace) session.printTrace(stderr);
        return kUsage;
    }
    if (o.list) {
        std::printf("Sonivane at %d Hz, block %d, %s pin, %d-bit representation:\n", o.host.sampleRate,
                    o.host.blockLength, render::pinKindName(o.host.pin), o.host.representationBits);
        session.panel().print(stdout);
        if (o.trace) session.printTrace(stderr);
        session.printViolations(stderr);
        return kOk;
    }

    RenderSummary summary;
    bool progress = !o.quiet && isatty(2);
    if (!session.render(sampleCount(o), o.output, layout, progress ? baseName(o.output) : "", &summary, &error)) {
        std::fprintf(stderr, "sonivane-render: %s\n", error.c_str());
        if (o.trace) session.printTrace(stderr);
        return kFailed;
    }
    if (o.trace) session.printTrace(stderr);
    session.printViolations(stderr);
    std::printf("%s: %s, %d Hz, %s pin, %d-bit representation\n", o.output.c_str(), summary.layout.c_str(),
                summary.sampleRate, render::pinKindName(o.host.pin), o.host.representationBits);
    printTableHeader();
    std::string what = session.panel().valueText(session.panel().find("Signal Output"));
    printTableRow(what, baseName(o.output), summary);
    return summary.interrupted ? kInterrupted : kOk;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    bool help = false;
    if (!parseArguments(argc, argv, &o, &help)) return kUsage;
    if (help) {
        std::fputs(kUsageText, stdout);
        return kOk;
    }
    bool demo = o.output.empty() && o.assignments.empty() && !o.list;
    if (o.output.empty() && !demo && !o.list) {
        usageError("no output file given");
        return kUsage;
    }

    std::string error;
    std::string path = o.pluginPath.empty() ? testhost::defaultPluginPath() : o.pluginPath;
    std::unique_ptr<testhost::Library> library = testhost::Library::open(path, &error);
    if (!library) {
        std::fprintf(stderr, "sonivane-render: cannot load the plug-in %s: %s\n", path.c_str(), error.c_str());
        return kFailed;
    }
    render::installStopHandlers();
    return demo ? runDemo(o, *library) : runOne(o, *library);
}
