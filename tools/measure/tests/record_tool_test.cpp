// sonivane-measure record and devices through their command lines, against a JACK server
// of the test's own (the dummy driver with two loopback ports, a name unique to this
// run, stopped at the end even when a test fails) and ALSA's null device.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_file.h"
#include "run_program.h"
#include "stimulus.h"

extern char** environ;

namespace {

using measure_test::execute;
using measure_test::Outcome;

const std::string kBuild = SONIVANE_BUILD_DIR;
const std::string kMeasure = kBuild + "/sonivane-measure";
std::string gServer;

// A recording through the dummy server: on a loaded machine (the rest of the test suite
// runs beside it) the server itself may miss a cycle, which the tool rightly reports as a
// dropout. Such a run says nothing about the tool's exactness, so it is made again, at
// most twice; any other outcome counts.
Outcome recordAllowingStrayDropouts(const std::vector<std::string>& argv)
{
    Outcome r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = execute(argv);
        if (!(r.status == 1 && r.err.find("dropout at ") != std::string::npos))
            break;
        std::fprintf(stderr, "a stray dropout of the dummy server; recording again\n");
    }
    return r;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program running in the background, its output in files.
struct Child {
    pid_t pid = -1;
    std::string out, err;

    Child() = default;
    Child(const Child&) = delete;
    Child(Child&& o) noexcept { *this = std::move(o); }
    Child& operator=(Child&& o) noexcept
    {
        std::swap(pid, o.pid);
        out = o.out;
        err = o.err;
        return *this;
    }
    // Ends a child that a failed expectation left running.
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            wait();
        }
    }

    int wait()
    {
        int w = 0;
        while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {}
        pid = -1;
        return WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
    }
};

Child start(const std::vector<std::string>& argv, const std::string& logBase)
{
    Child c;
    c.out = logBase + ".out";
    c.err = logBase + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawnp(&c.pid, argv[0].c_str(), &fa, nullptr, args.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return c;
}

// Waits until path's text holds what, at most seconds.
bool waitFor(const std::string& path, const std::string& what, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (slurp(path).find(what) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ourPorts()
{
    Outcome r = execute({"/usr/bin/env", "jack_lsp", "-s", gServer});
    std::string found;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (line.find("sonivane-measure") != std::string::npos)
            found += line + "\n";
    return found;
}

// One JACK server for the whole binary: "timeout" ends it even if this process dies.
class JackServer : public ::testing::Environment {
public:
    void SetUp() override
    {
        gServer = "sonivane-test-" + std::to_string(getpid());
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string log = "/tmp/" + gServer;
        // Real-time scheduling where the system grants it (jackd carries on without it
        // otherwise): a loaded machine then does not make the dummy driver miss cycles.
        server_ = start({"timeout", "900", "jackd", "-n", gServer, "-L", "2", "-d", "dummy", "-r", "48000", "-p", "256"},
                        log);
        ASSERT_GT(server_.pid, 0) << "cannot start jackd";
        for (int i = 0; i < 250; ++i) {
            if (execute({"/usr/bin/env", "jack_lsp", "-s", gServer}).out.find("loopback:capture_1") != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FAIL() << "jackd did not come up: " << slurp(log + ".err");
    }
    void TearDown() override
    {
        if (server_.pid > 0) {
            kill(server_.pid, SIGTERM);
            server_.wait();
        }
        std::remove(("/tmp/" + gServer + ".out").c_str());
        std::remove(("/tmp/" + gServer + ".err").c_str());
    }

private:
    Child server_;
};

const ::testing::Environment* const kServer = ::testing::AddGlobalTestEnvironment(new JackServer);

class RecordTool : public measure_test::ScratchFolderTest {
protected:
    RecordTool() : ScratchFolderTest("sonivane-record-test") {}

    // A logarithmic sweep at -6 dBFS with 5 ms fades; it carries its settings.
    std::string sweep(const std::string& name, double seconds, int rate = 48000)
    {
        const std::string s = std::to_string(seconds);
        Outcome r = execute({kBuild + "/sonivane-render", "--quiet", "--rate", std::to_string(rate), "--set",
                             "Signal Output=Sweep", "--set", "Loop=OFF", "--set", "Min Frequency [Hz]=20", "--set",
                             "Max Frequency [Hz]=20k", "--set", "Length [sec]=" + s, "--set", "Amplitude Unit=dBFS",
                             "--set", "Amplitude=-6", "--fade-in", "0.005", "--fade-out", "0.005", "--duration", s,
                             path(name)});
        EXPECT_EQ(r.status, 0) << r.err;
        return path(name);
    }

    std::vector<std::string> jackRecord(const std::string& stimulus, const std::string& out)
    {
        return {kMeasure, "record", "--server", gServer, "--stimulus", stimulus, "--playback",
                "loopback:playback_1,loopback:playback_2", "--capture", "loopback:capture_1",
                "--reference-capture", "loopback:capture_2", out};
    }

    // The samples of a rendered stimulus, and where its fade-in leaves exactly 0.
    std::vector<double> samplesOf(const std::string& stimulus, int64_t* first)
    {
        measure::Audio a;
        std::string error;
        EXPECT_TRUE(measure::readAudio(stimulus, &a, &error)) << error;
        std::vector<double> x = a.channels.empty() ? std::vector<double>() : a.channels[0];
        *first = 0;
        while (*first < static_cast<int64_t>(x.size()) && x[*first] == 0)
            ++*first;
        return x;
    }

    // The folder holds exactly these names (no recording, no temporary left behind).
    void expectOnly(const std::vector<std::string>& names)
    {
        Outcome r = execute({"/bin/ls", "-A", dir_});
        std::string want;
        for (const std::string& n : names)
            want += n + "\n";
        EXPECT_EQ(r.out, want);
    }
};

// The recording is the stimulus delayed by the loop, sample for sample in float32, at the
// same delay in every run; it carries what rebuilds the stimulus, so the measurement runs
// without --stimulus and finds the loop flat.
TEST_F(RecordTool, LoopbackRecordsTheStimulusExactlyAtAFixedDelay)
{
    const std::string sw = sweep("sweep.wav", 2);
    int64_t first = 0;
    const std::vector<double> x = samplesOf(sw, &first);
    std::string error;

    int64_t delay = -1;
    for (int run = 0; run < 2; ++run) {
        const std::string rec = path("rec" + std::to_string(run) + ".wav");
        Outcome r = recordAllowingStrayDropouts(jackRecord(sw, rec));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("clean, no dropout"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("noise floor"), std::string::npos) << r.out;
        EXPECT_EQ(ourPorts(), "") << "ports left behind";

        measure::Audio got;
        ASSERT_TRUE(measure::readAudio(rec, &got, &error)) << error;
        ASSERT_EQ(got.channels.size(), 2u);
        EXPECT_EQ(got.frames(), static_cast<int64_t>(x.size()) + 48000);  // the 1 s tail
        int64_t d = 0;
        while (d < got.frames() && got.channels[0][d] == 0)
            ++d;
        d -= first;
        if (run == 0)
            delay = d;
        EXPECT_EQ(d, delay) << "the delay changed between runs";
        for (int ch = 0; ch < 2; ++ch) {
            int64_t wrong = 0;
            for (int64_t n = 0; n < got.frames(); ++n) {
                const int64_t k = n - delay;
                const double want =
                    k >= 0 && k < static_cast<int64_t>(x.size()) ? static_cast<double>(static_cast<float>(x[k])) : 0;
                wrong += got.channels[ch][n] != want;
            }
            EXPECT_EQ(wrong, 0) << "channel " << ch + 1 << " differs from the delayed stimulus";
        }
        const std::string settings = measure::storedSettingsText(rec, got.comment);
        for (const char* key : {"sonivane-render settings 1", "record-backend=jack", "record-capture=loopback:capture_1",
                                "record-reference=loopback:capture_2", "record-period=256", "record-offset=0",
                                "record-noise-floor-dbfs=-inf,-inf", "record-reference-channel=2"})
            EXPECT_NE(settings.find(key), std::string::npos) << key << " missing from\n" << settings;
    }
    EXPECT_GT(delay, 0);

    Outcome m = execute({kMeasure, path("rec0.wav"), "--channel", "1", "--no-plots", "--out", path("m")});
    ASSERT_EQ(m.status, 0) << m.err;
    EXPECT_NE(m.out.find("latency " + std::to_string(delay) + " samples"), std::string::npos) << m.out;
    std::ifstream csv(path("m.fr.csv"));
    std::string line;
    int points = 0;
    double worst = 0;
    while (std::getline(csv, line)) {
        double f = 0, db = 0;
        if (line[0] == '#' || std::sscanf(line.c_str(), "%lf,%lf", &f, &db) != 2)
            continue;
        // Below 100 Hz the window's truncation of the band edge's ringing shows.
        if (f >= 100 && f <= 20000) {
            worst = std::max(worst, std::fabs(db));
            ++points;
        }
    }
    EXPECT_GT(points, 300);
    EXPECT_LT(worst, 0.01) << "the loop is not flat";
}

// Stopping the process for half a second loses cycles: the run fails, names the time, and
// leaves no file.
TEST_F(RecordTool, DropoutFailsTheRunAndLeavesNothing)
{
    const std::string sw = sweep("sweep.wav", 4);
    std::vector<std::string> a = jackRecord(sw, path("rec.wav"));
    a.insert(a.begin() + 2, "--no-check-levels");
    Child c = start(a, path("log"));
    ASSERT_TRUE(waitFor(c.out, "recording ", 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    kill(c.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(c.pid, SIGCONT);
    EXPECT_EQ(c.wait(), 1);
    const std::string err = slurp(c.err);
    EXPECT_NE(err.find("dropout at "), std::string::npos) << err;
    EXPECT_NE(err.find(" s: the recording is incomplete"), std::string::npos) << err;
    std::remove(c.out.c_str());
    std::remove(c.err.c_str());
    expectOnly({"sweep.wav"});
    EXPECT_EQ(ourPorts(), "");
}

// Ctrl-C and its kin: playback stops, the ports go, nothing is written, exit 130.
TEST_F(RecordTool, StopSignalsLeaveNothing)
{
    const std::string sw = sweep("sweep.wav", 4);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // On a loaded machine the dummy server may report an xrun, or the tool miss
        // cycles, before the signal is sent; that run fails as it must (with a dropout),
        // and is tried again.
        Child c;
        for (int attempt = 0; attempt < 3; ++attempt) {
            c = start(jackRecord(sw, path("rec.wav")), path("log"));
            if (waitFor(c.out, "recording ", 10) || slurp(c.err).find("dropout at ") == std::string::npos)
                break;
            c.wait();
            std::fprintf(stderr, "a stray dropout of the dummy server; recording again\n");
        }
        ASSERT_TRUE(waitFor(c.out, "recording ", 1)) << slurp(c.err);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(c.pid, sig);
        EXPECT_EQ(c.wait(), 130) << "signal " << sig << ": " << slurp(c.err);
        std::remove(c.out.c_str());
        std::remove(c.err.c_str());
        expectOnly({"sweep.wav"});
        EXPECT_EQ(ourPorts(), "") << "signal " << sig;
    }
}

TEST_F(RecordTool, DevicesListsTheLoopbackPorts)
{
    Outcome r = execute({kMeasure, "devices", "--server", gServer, "--jack"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("48000 Hz, period 256 frames"), std::string::npos) << r.out;
    for (const char* port : {"loopback:playback_1", "loopback:capture_1", "loopback:capture_2"})
        EXPECT_NE(r.out.find(port), std::string::npos) << port << " missing from\n" << r.out;
    EXPECT_NE(r.out.find("loopback:capture_1                       capture  latency 256 frames"), std::string::npos)
        << r.out;
}

// ALSA's null device plays into nothing and records silence: the level check refuses it.
TEST_F(RecordTool, AlsaNullDeviceFailsTheLevelCheck)
{
    const std::string sw = sweep("sweep.wav", 1);
    Outcome r = execute({kMeasure, "record", "--backend", "alsa", "--device", "null", "--period", "512", "--stimulus", sw,
                         path("rec.wav")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("no signal returns on channel 1 (null channel 1)"), std::string::npos) << r.err;
    expectOnly({"sweep.wav"});
}

// ALSA plays the stimulus on the playback channels chosen and silence on the others. The
// playback device here is ALSA's file plug-in, which writes what it is given, float32
// interleaved, into a raw file (before the null device).
TEST_F(RecordTool, AlsaPlaysTheStimulusOnTheChosenChannels)
{
    const std::string sw = sweep("sweep.wav", 0.5);
    int64_t first = 0;
    const std::vector<double> x = samplesOf(sw, &first);
    std::string error;
    struct Case {
        std::vector<std::string> option;
        int channels;               // the device runs as many as the highest chosen
        std::vector<bool> playing;  // by channel
        const char* stated;
    };
    const Case cases[] = {
        {{}, 1, {true}, "record-playback-channels=1"},
        {{"--playback", "2"}, 2, {false, true}, "record-playback-channels=2"},
        {{"--playback", "1,3"}, 3, {true, false, true}, "record-playback-channels=1,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        const std::string raw = path("played.raw");
        std::vector<std::string> argv = {kMeasure, "record", "--backend", "alsa", "--playback-device",
                                         "file:'" + raw + "',raw", "--capture-device", "null", "--period", "512",
                                         "--no-check-levels", "--tail", "0.1", "--stimulus", sw, path("rec.wav")};
        argv.insert(argv.begin() + 4, c.option.begin(), c.option.end());
        Outcome r = execute(argv);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        measure::Audio got;
        ASSERT_TRUE(measure::readAudio(path("rec.wav"), &got, &error)) << error;
        EXPECT_NE(measure::storedSettingsText(path("rec.wav"), got.comment).find(c.stated), std::string::npos);

        std::ifstream in(raw, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> played(bytes.size() / sizeof(float));
        std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
        const int64_t frames = static_cast<int64_t>(played.size()) / c.channels;
        auto at = [&](int64_t n, int ch) { return played[static_cast<size_t>(n * c.channels + ch)]; };
        int64_t start = 0;  // where the stimulus's first non-zero sample left
        int loud = 0;
        while (loud < c.channels && !c.playing[loud])
            ++loud;
        while (start < frames && at(start, loud) == 0.0f)
            ++start;
        start -= first;
        ASSERT_GE(start, 0);
        ASSERT_LE(start + static_cast<int64_t>(x.size()), frames);
        for (int ch = 0; ch < c.channels; ++ch) {
            int64_t wrong = 0;
            for (int64_t n = 0; n < frames; ++n) {
                const int64_t k = n - start;
                const bool inside = c.playing[ch] && k >= 0 && k < static_cast<int64_t>(x.size());
                wrong += at(n, ch) != (inside ? static_cast<float>(x[k]) : 0.0f);
            }
            EXPECT_EQ(wrong, 0) << "channel " << ch + 1;
        }
        std::remove(raw.c_str());
        std::remove(path("rec.wav").c_str());
    }
}

TEST_F(RecordTool, RefusesWhatCannotWork)
{
    const std::string sw = sweep("sweep.wav", 1);
    const std::string sw44 = sweep("sweep44.wav", 1, 44100);
    const std::string rec = path("rec.wav");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"record", rec}, 2, "needs --stimulus"},
        {{"record", "--stimulus", sw}, 2, "no RECORDING"},
        {{"record", "--stimulus", sw, "-"}, 2, "must be a file"},
        {{"record", "--stimulus", sw, "--period", "7", rec}, 2, "--period"},
        {{"record", "--backend", "jack", "--device", "hw:0", "--stimulus", sw, rec}, 2, "ALSA options"},
        {{"record", "--server", gServer, "--stimulus", sw44, rec}, 1, "runs at 48000 Hz, the stimulus at 44100 Hz"},
        {{"record", "--server", gServer, "--stimulus", sw, "--capture", "loopback:nothing", rec}, 1,
         "no JACK port loopback:nothing"},
        {{"record", "--server", gServer, "--stimulus", sw, "--playback", "loopback:capture_1", rec}, 1,
         "cannot play to it"},
        {{"record", "--server", gServer, "--stimulus", sw, "--period", "512", rec}, 1, "period is 256"},
        {{"record", "--backend", "jack", "--server", gServer + "-absent", "--stimulus", sw, rec}, 1,
         "no JACK server runs"},
        {{"record", "--stimulus", path("missing.wav"), rec}, 1, "missing.wav"},
        {{"record", "--backend", "alsa", "--device", "null", "--capture", "0", "--stimulus", sw, rec}, 1,
         "--capture names channel numbers of the capture device"},
        {{"record", "--backend", "alsa", "--device", "null", "--playback", "left", "--stimulus", sw, rec}, 1,
         "--playback names channel numbers of the playback device"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a = {kMeasure};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Outcome r = execute(a);
        std::string line;
        for (const std::string& s : c.args)
            line += s + " ";
        EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << line << "\n" << r.err;
    }
    expectOnly({"sweep.wav", "sweep44.wav"});
    EXPECT_EQ(ourPorts(), "");
}

}  // namespace
