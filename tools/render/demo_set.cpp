/*
 * Renders a fixed set of example signals to WAV files in one folder and prints a table of the
 * results. runDemo makes the folder, then takes one DemoSignal at a time: it prepares a
 * one-channel set with the signal's settings, rebuilds it, works out the length, chooses the file
 * layout and renders. A failed preparation, layout or render ends the run at once with an error
 * code, before the table is printed. A stop request also ends the loop, but the table still covers
 * the renders done so far.
 */
#include "render_front_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace render_tool {

// file is joined to the output folder and also names the signal in messages; what labels the
// progress bar and the table row. The settings have the "Label=value" form that
// PropertyPanel::apply splits.
struct DemoSignal {
    const char* file;
    const char* what;
    std::vector<std::string> settings;
    double seconds;  // 0: one pass of the sweep, as long as "Length [sample]"
};

std::vector<DemoSignal> demoSignals()
{
    // The two harmonics lists pair up by position: index 2 gets 50 % and index 3 gets 25 %, and
    // the three zeros leave indexes 4 to 6 silent, hence "2 harmonics".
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

// Creates each parent in turn, as mkdir makes one level at a time: "a/b/c" gives "a", "a/b",
// "a/b/c". The search starts one past the last slash, so the leading slash of an absolute path is
// not taken for a folder.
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
    // EEXIST is also what mkdir reports for a plain file of that name, so the final path is
    // checked to be a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
            !(prepared = prepared->rebuilt({}, &error))) {
            std::fprintf(stderr, "sonivane-render: %s: %s\n", signal.file, error.c_str());
            return kFailed;
        }
        // Bound after the rebuild: the assignment above destroyed the first set, and a reference
        // taken earlier would dangle.
        ChannelSet& set = *prepared;
        int64_t samples = std::llround(signal.seconds * o.host.sampleRate);
        if (signal.seconds == 0) {
            // A sweep must end on its own last sample, so the length comes from the plug-in; five
            // seconds stand in if it can't be read or isn't positive.
            int32_t length = 0;
            if (!set.panel(0).readInt("Length [sample]", &length) || length <= 0)
                length = o.host.sampleRate * 5;
            samples = length;
        }
        FileLayout layout;
        // Auto would give 64-bit files for these two pins; the demo set writes float unless a
        // width was asked for.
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

}  // namespace render_tool
