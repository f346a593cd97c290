// The render tool, run as a separate process: what it writes must be, sample for sample,
// what the same host sequence gives when driven directly through testhost, and a bad
// argument must leave nothing behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "testhost.h"

namespace {

// What run() hands back. If fork fails the status stays -1, which no real run can give, since exit
// codes lie in 0..255 and signal deaths start above 128.
struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// gtest builds a new fixture object for each test, so each test has its own folder. The cases
// looped over inside one test share that folder, which is why such loops either remove their files
// or give each case its own file name.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/sonivane-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // A recursive delete is needed because some tests leave files, and folders within folders,
        // behind. The quotes hold because the name comes from the fixed pattern above.
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs the tool with args; whileRunning, if given, gets the child's pid.
    RunResult run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {}) {
        // The captures lie beside the test folder, not in it, so folderContents() sees only what
        // the tool wrote. For /tmp/sonivane-render-test-Ab12Cd the file is
        // /tmp/sonivane-render-test-Ab12Cd.stdout.
        const std::string outPath = dir_ + "/../" + baseName() + ".stdout";
        const std::string errPath = dir_ + "/../" + baseName() + ".stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // With descriptors 1 and 2 pointing at files, the tool sees no terminal; the check for
            // an empty stderr depends on that.
            dup2(out, 1);
            dup2(err, 2);
            // _exit, not exit: the child is a copy of the test process and must not run its exit
            // handlers or flush its buffered output a second time. 125 marks a failed chdir.
            if (chdir(dir_.c_str()) != 0) _exit(125);
            // execv wants an array of char pointers closed by a null. The pointers refer into tool
            // and args, which both live until the process image is replaced.
            std::vector<char*> argv;
            std::string tool = SONIVANE_RENDER_TOOL;
            argv.push_back(const_cast<char*>(tool.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            // Reached only when execv fails, since on success it does not return. 126 keeps this
            // apart from the tool's own codes 0, 1 and 2 and from 125.
            _exit(126);
        }
        RunResult r;
        if (pid < 0) return r;
        // Must come before waitpid: until the child is reaped its pid cannot be given to another
        // process, so a signal sent from the callback reaches the tool even if it has just
        // finished.
        if (whileRunning) whileRunning(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        // A normal exit gives its own code; death by signal 11 gives 139. A tool that catches
        // SIGINT and exits with 130 looks the same here as one killed by it (128 + 2).
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read only after waitpid, when the tool can no longer add to the files.
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return r;
    }

    // Everything in the test folder, so leftovers of a failed render show up.
    std::vector<std::string> folderContents() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        // A folder that cannot be opened gives an empty list too.
        if (d == nullptr) return names;
        // readdir promises no order, so a caller expecting more than one name has to sort.
        // Subfolders appear by name only; their contents are not listed.
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        closedir(d);
        return names;
    }

    // Absolute and without a trailing slash; path() and baseName() rely on this form.
    std::string dir_;

private:
    std::string baseName() const { return dir_.substr(dir_.rfind('/') + 1); }
};

// ---- what the file must hold ---------------------------------------------------------

enum class Read { Short, Int, Float, Double };

// One render described twice: args for the tool, and the remaining fields for the reference host
// and the reader. The two descriptions must be changed together, or the comparison fails though
// the tool is right.
struct RenderCase {
    const char* name;
    std::vector<std::string> args;   // tool arguments besides the output file
    const char* file;
    // Either kDoubleBlock alone or kSampleBlock with one sample type flag; referenceFileValues()
    // picks the sample width from it.
    uint32_t pinFlags;
    // 1 goes with a full scale of 32768, 2 with 2147483648.
    int32_t representation;          // answer to code 17
    int32_t block;
    // Must equal what args ask for. Where they give a duration it is worked out at 48000 Hz: 0.25
    // s makes 12000.
    int64_t samples;
    std::function<void(testhost::Host&)> settings;  // the same settings, by id
    Read read;
    // 0 means the file has a header that describes it. Any other value also makes the test expect
    // a settings sidecar.
    int rawFormat;                   // for raw files: the subtype to read them as
};

// Renders through testhost as the tool drives the plug-in: load, announce, pin type,
// settings, start, full blocks.
std::vector<double> referenceFileValues(const RenderCase& c) {
    testhost::HostConfig config;
    config.blockLength = c.block;
    config.representation = c.representation;
    config.pinFlags = c.pinFlags;
    config.pinCount = c.block;
    testhost::Host host(config);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(host.load());
    host.announceProperties();
    host.setPinFlags(c.pinFlags, c.block);
    c.settings(host);
    host.start();
    // Floating-point pins carry values in integer sample units, while float files hold them
    // relative to full scale: 16384 becomes 0.5 in the 16-bit representation. Integer pins are
    // compared unscaled.
    const double fullScale = c.representation == 2 ? 2147483648.0 : 32768.0;
    std::vector<double> values;
    // The host renders whole blocks only, and the surplus of the last is dropped. 10001 samples at
    // a block of 300 take 34 blocks, 10200 samples, of which 199 go unused.
    while (static_cast<int64_t>(values.size()) < c.samples) {
        std::vector<uint8_t> bytes = host.renderBlock(c.pinFlags, c.block);
        for (int32_t i = 0; i < c.block && static_cast<int64_t>(values.size()) < c.samples; ++i) {
            double v;
            if (c.pinFlags & kInt16) {
                int16_t x;
                // The block is plain bytes, so each sample is copied out with memcpy instead of
                // being read through a cast pointer.
                std::memcpy(&x, bytes.data() + 2 * i, 2);
                v = x;
            } else if (c.pinFlags & kInt32) {
                int32_t x;
                std::memcpy(&x, bytes.data() + 4 * i, 4);
                v = x;
            } else if (c.pinFlags & kFloat32) {
                float x;
                std::memcpy(&x, bytes.data() + 4 * i, 4);
                // Scaled in double and then rounded to float, so that the value compares equal to
                // one stored in a float file. The reciprocal of a power of two is exact.
                v = static_cast<float>(x * (1.0 / fullScale));
            } else {
                // Takes kFloat64 and also kDoubleBlock, which matches none of the flags tested
                // above; both hold 8 bytes per sample.
                double x;
                std::memcpy(&x, bytes.data() + 8 * i, 8);
                v = x * (1.0 / fullScale);
                // A double pin written to a float file loses precision there, so the reference has
                // to be rounded the same way.
                if (c.read == Read::Float) v = static_cast<float>(v);
            }
            values.push_back(v);
        }
    }
    host.stop();
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    return values;
}

// The file's samples, read in their own type so that nothing is rescaled.
std::vector<double> fileValues(const std::string& path, Read read, int rawFormat, SF_INFO* infoOut = nullptr) {
    SF_INFO info;
    // libsndfile wants format zero when opening for reading, except for raw data, whose format,
    // rate and channel count the caller must supply.
    std::memset(&info, 0, sizeof info);
    if (rawFormat != 0) {
        info.format = SF_FORMAT_RAW | rawFormat;
        // Only needed to open the file; the rate has no effect on the values read.
        info.samplerate = 48000;
        info.channels = 1;
    }
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // With no file handle, sf_strerror reports why the last open failed.
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<double> values;
    if (f == nullptr) return values;
    EXPECT_EQ(info.channels, 1);
    values.resize(static_cast<size_t>(info.frames));
    sf_count_t got = 0;
    // Reading in another width would rescale: sf_read_int returns a 16-bit sample of 1 as 65536.
    // Short, int and float values all fit a double exactly, so widening afterwards changes
    // nothing.
    switch (read) {
        case Read::Short: {
            std::vector<short> v(values.size());
            // The read functions count single items, not frames. Passing info.frames is right only
            // because the file has one channel.
            got = sf_read_short(f, v.data(), info.frames);
            for (size_t i = 0; i < v.size(); ++i) values[i] = v[i];
            break;
        }
        case Read::Int: {
            std::vector<int> v(values.size());
            got = sf_read_int(f, v.data(), info.frames);
            for (size_t i = 0; i < v.size(); ++i) values[i] = v[i];
            break;
        }
        case Read::Float: {
            std::vector<float> v(values.size());
            got = sf_read_float(f, v.data(), info.frames);
            for (size_t i = 0; i < v.size(); ++i) values[i] = v[i];
            break;
        }
        case Read::Double:
            got = sf_read_double(f, values.data(), info.frames);
            break;
    }
    // A header promising more samples than the file holds shows up here; without this check the
    // rest would pass as zeros.
    EXPECT_EQ(got, info.frames);
    if (infoOut) *infoOut = info;
    sf_close(f);
    return values;
}

// Returns void so that the size check can be fatal; without that stop the loop could index past
// the end of expected.
void expectSameSamples(const std::vector<double>& file, const std::vector<double>& expected, const char* what) {
    ASSERT_EQ(file.size(), expected.size()) << what;
    // Differences are counted and reported once, with the first position, instead of one failure
    // per sample. A NaN at the same index in both is no difference, and neither is 0.0 against
    // -0.0.
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        // Bit for bit, also for NaN (compare by value, where NaN never equals).
        if (!(file[i] == expected[i]) && !(file[i] != file[i] && expected[i] != expected[i])) {
            if (differing++ == 0) first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << what << ": first at " << first << ", file " << file[first] << ", expected "
                             << expected[first];
}

// None of the sample counts is a multiple of its block, so every case ends inside a block. The
// numbers given to setInt for a choice do not follow the order in which the panel lists the
// options: Pulse is 2 and Constant 3, though Constant is listed first.
std::vector<RenderCase> renderCases() {
    return {
        {"log sweep, double pin, 64-bit float WAV",
         {"--set", "Signal Output=Sweep", "--set", "Amplitude Unit=dBFS", "--set", "Amplitude=-6", "--set",
          "Length [sec]=0.5", "--samples", "30000"},
         "sweep.wav", kDoubleBlock, 1, 512, 30000,
         [](testhost::Host& h) { h.setInt(2, 5); h.setInt(3, 1); h.setReal(4, -6); h.setReal(21, 0.5); },
         Read::Double, 0},
        {"tone with harmonics, float32 pin, float WAV, odd block",
         {"--pin", "float32", "--block", "300", "--set", "Signal Output=Pure Tone", "--set",
          "Frequency (f0) [Hz]=997", "--set", "Harmonics Amplitude (% ampl/ampl0)=0.5,0.25", "--samples", "10001"},
         "tone.wav", kSampleBlock | kFloat32, 1, 300, 10001,
         [](testhost::Host& h) {
             h.setInt(2, 4);
             h.setReal(15, 997);
             // The command line gives two of the five harmonics; the reference spells out the
             // other three as zeros.
             h.setArray(24, {0.5, 0.25, 0, 0, 0});
         },
         Read::Float, 0},
        {"pulse train, int16 pin, 16-bit WAV",
         {"--pin", "int16", "--set", "Signal Output=Pulse", "--set", "Distance=100", "--set", "Initial Delay=7",
          "--duration", "0.25"},
         "pulse.wav", kSampleBlock | kInt16, 1, 512, 12000,
         [](testhost::Host& h) { h.setInt(2, 2); h.setInt(12, 100); h.setInt(11, 7); },
         Read::Short, 0},
        {"MLS, int32 pin, 32-bit representation, 32-bit WAV",
         {"--pin", "int32", "--representation", "32", "--set", "Noise Type=MLS", "--set", "Order=10", "--samples",
          "5000"},
         "mls.wav", kSampleBlock | kInt32, 2, 512, 5000,
         [](testhost::Host& h) { h.setInt(23, 3); h.setInt(9, 10); },
         Read::Int, 0},
        {"pink noise, int16 pin, FLAC",
         {"--pin", "int16", "--set", "Noise Type=Pink", "--set", "Amplitude Unit=dBFS", "--set", "Amplitude=-10",
          "--samples", "20000"},
         "pink.flac", kSampleBlock | kInt16, 1, 512, 20000,
         [](testhost::Host& h) { h.setInt(23, 1); h.setInt(3, 1); h.setReal(4, -10); },
         Read::Short, 0},
        {"frequency-domain sweep, float64 pin, raw",
         {"--pin", "float64", "--set", "Signal Output=Sweep", "--set", "Domain Generation=Frequency", "--set",
          "Length [sample]=16384", "--samples", "20000"},
         "sweep.raw", kSampleBlock | kFloat64, 1, 512, 20000,
         [](testhost::Host& h) { h.setInt(2, 5); h.setInt(19, 1); h.setInt(20, 16384); },
         Read::Double, SF_FORMAT_DOUBLE},
        {"constant, double pin, --float32, W64 by --format",
         {"--float32", "--format", "w64", "--set", "Signal Output=Constant", "--set", "Amplitude Unit=% normalize",
          "--set", "Amplitude=25", "--samples", "700"},
         "constant.bin", kDoubleBlock, 1, 512, 700,
         [](testhost::Host& h) { h.setInt(2, 3); h.setInt(3, 2); h.setReal(4, 25); },
         Read::Float, 0},
    };
}

TEST_F(RenderTool, EveryOutputKindHoldsTheBlocksTheHostRenders) {
    for (const RenderCase& c : renderCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(c.file);
        RunResult r = run(args);
        // Fatal, so a failed render ends the whole test and the remaining cases do not run.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "") << "nothing on stderr when it is no terminal";
        EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(c.file) + ": clean\n"), std::string::npos) << r.out;
        const std::vector<double> expected = referenceFileValues(c);
        // The file must already be in sorted order to match found below: the sidecar's name is the
        // file's name plus a suffix and so sorts after it.
        expectSameSamples(fileValues(path(c.file), c.read, c.rawFormat), expected, c.name);
        // Raw and W64 files carry their settings in a sidecar.
        std::vector<std::string> files = {c.file};
        const std::string sidecar = std::string(c.file) + ".sonivane.txt";
        // The W64 case is recognised by its name, because its extension says nothing about the
        // container. A new W64 case under another name needs this condition extended.
        if (c.rawFormat != 0 || std::string(c.file) == "constant.bin") files.push_back(sidecar);
        std::vector<std::string> found = folderContents();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, files);
        // Empties the folder for the next case's exact listing. Where there was no sidecar, the
        // second remove just fails and its result is ignored.
        std::remove(path(c.file).c_str());
        std::remove(path(sidecar).c_str());
    }
}

// The cases also settle precedence: --format beats the extension (g.wav becomes RF64) and --double
// beats the pin type (c64.wav). FLAC stops at 24 bits, for the 32-bit representation and for the
// default pin alike.
TEST_F(RenderTool, FileFormatFollowsPinAndContainer) {
    struct Expect {
        std::vector<std::string> args;
        const char* file;
        int format;
    } cases[] = {
        {{"--pin", "int16"}, "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // In the 16-bit representation an int32 pin carries 16-bit samples.
        {{"--pin", "int32"}, "b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {{"--pin", "int32", "--representation", "32"}, "b32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {{"--pin", "int32", "--representation", "32"}, "b32.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {{"--pin", "int16", "--bits", "24"}, "a24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {{"--bits", "16"}, "e16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
        {{"--pin", "float32", "--double"}, "c64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {{"--float"}, "f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {{"--pin", "float32"}, "c.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {{"--pin", "float64"}, "d.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {{}, "e.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {{"--float32"}, "f.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        {{"--format", "rf64"}, "g.wav", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE},
        {{"--pin", "int16"}, "h.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {{}, "i.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.file);
        std::vector<std::string> args = e.args;
        args.insert(args.end(), {"--rate", "44100", "--samples", "1234", e.file});
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* f = sf_open(path(e.file).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // The masks keep container and sample type and drop the byte-order bits, which the table
        // does not state.
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), e.format);
        EXPECT_EQ(info.frames, 1234);
        EXPECT_EQ(info.samplerate, 44100);
        sf_close(f);
    }
}

TEST_F(RenderTool, BadArgumentsNameTheProblemAndWriteNothing) {
    struct Bad {
        std::vector<std::string> args;
        std::vector<std::string> mentions;  // texts the message must contain
    } cases[] = {
        {{"--set", "Loudness=3"}, {"\"Loudness\"", "\"Signal Output\"", "\"Amplitude\""}},
        {{"--set", "Signal Output=Swoop"}, {"\"Signal Output\"", "Swoop", "Pure Tone", "Sweep"}},
        {{"--set", "Amplitude=loud"}, {"\"Amplitude\"", "loud", "real number"}},
        {{"--set", "Amplitude=1e999"}, {"\"Amplitude\"", "real number"}},
        {{"--set", "Noise Type=MLS", "--set", "Order=3.5"}, {"\"Order\"", "3.5", "integer"}},
        {{"--set", "Signal Output=Pulse", "--set", "Loop=maybe"}, {"\"Loop\"", "ON | OFF"}},
        {{"--set", "Signal Output=Pure Tone", "--set", "Harmonics Index (f/f0)=1,2,3,4,5,6"},
         {"\"Harmonics Index (f/f0)\"", "5"}},
        // "Order" is shown only once the noise type is MLS: the order of --set matters.
        {{"--set", "Order=16", "--set", "Noise Type=MLS"}, {"\"Order\"", "\"Noise Type\""}},
        // A later bad setting still stops the render before the file exists.
        {{"--set", "Signal Output=Sweep", "--set", "Length [sec]=1", "--set", "Sweep=Spiral"},
         {"\"Sweep\"", "Logarithmic | Linear"}},
        {{"--set", "Amplitude"}, {"Label=value"}},
        {{"--pin", "int24"}, {"--pin", "int24"}},
        {{"--rate", "fast"}, {"--rate"}},
        {{"--bogus"}, {"--bogus"}},
    };
    for (const Bad& b : cases) {
        SCOPED_TRACE(b.args.back());
        std::vector<std::string> args = b.args;
        args.push_back("out.wav");
        RunResult r = run(args);
        // 2 stands for a bad argument; an output that cannot be written gives 1, as the next test
        // checks.
        EXPECT_EQ(r.status, 2) << r.err;
        for (const std::string& m : b.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << m << " in " << r.err;
        // The cases share one folder, so a file left by one of them also fails those after it.
        EXPECT_TRUE(folderContents().empty());
    }
}

TEST_F(RenderTool, UnwritableOutputLeavesNoPartialFile) {
    // A folder that does not exist, a name that is a folder, and an unknown extension.
    RunResult r = run({"--samples", "1000", path("missing/out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing/out.wav"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());

    ASSERT_EQ(mkdir(path("taken.wav").c_str(), 0755), 0);
    r = run({"--samples", "1000", "taken.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("taken.wav"), std::string::npos) << r.err;
    // The tool must leave a folder it did not create in place when it cleans up after the failure.
    EXPECT_EQ(folderContents(), std::vector<std::string>{"taken.wav"});
    // Clears the way for the empty-folder check at the end.
    rmdir(path("taken.wav").c_str());

    r = run({"--samples", "1000", "out.mp3"});
    // An unknown extension is found while the arguments are examined, hence 2 and not 1, and the
    // message has to name extensions that do work.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(".flac"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());
}

TEST_F(RenderTool, InterruptEndsWithAValidShorterFile) {
    // Long enough that the signal arrives while the blocks are still running.
    RunResult r = run({"--set", "Signal Output=Sweep", "--duration", "36000", "long.wav"}, [](pid_t pid) {
        // The full render would be 36000 s, or 1,728,000,000 samples, so 400 ms ends well inside
        // it.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(pid, SIGINT);
    });
    // Death by an unhandled SIGINT would give 130 as well; the "interrupted" line and the readable
    // file show that the tool finished in order.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.out.find("interrupted"), std::string::npos) << r.out;
    SF_INFO info;
    // fileValues() also checks that the frame count in the header matches the data that can be
    // read.
    std::vector<double> samples = fileValues(path("long.wav"), Read::Double, 0, &info);
    EXPECT_GT(info.frames, 0);
    EXPECT_LT(info.frames, 36000ll * 48000);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"long.wav"});

    // The reference takes its length from the file, since where the signal strikes differs from
    // run to run. Name, args and file stay empty because referenceFileValues() does not use them.
    RenderCase c{"", {}, "", kDoubleBlock, 1, 512, static_cast<int64_t>(samples.size()),
                 [](testhost::Host& h) { h.setInt(2, 5); }, Read::Double, 0};
    expectSameSamples(samples, referenceFileValues(c), "interrupted sweep");
}

TEST_F(RenderTool, ListShowsTheHostPanelAndTracePrintsTheLog) {
    RunResult r = run({"--set", "Signal Output=Sweep", "--set", "Domain Generation=Frequency", "--list", "--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"Signal Output", "Sweep", "Domain Generation", "Frequency", "Length [sample]",
                             "Logarithmic | Linear", "Constant | Pulse | Sweep | Pure Tone | Silence | Noise"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    // The frequency limits are not shown in the frequency domain.
    EXPECT_EQ(r.out.find("Max Frequency"), std::string::npos) << r.out;
    // The trace goes to stderr, apart from the list on stdout.
    EXPECT_NE(r.err.find("announce"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("withdraw"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());
}

TEST_F(RenderTool, WithoutArgumentsRendersTheDemonstrationSet) {
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* files[] = {"sweep-log-time.wav", "sweep-log-frequency.wav", "pink-noise.wav",
                           "mls-16.wav", "tone-1k-harmonics.wav", "pulse-train.wav"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        EXPECT_NE(r.out.find(f), std::string::npos) << r.out;
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* s = sf_open(path(std::string("sonivane-signals/") + f).c_str(), SFM_READ, &info);
        ASSERT_NE(s, nullptr);
        // More than one second's worth at 48000 Hz, which rules out a file with a header and
        // hardly any signal.
        EXPECT_GT(info.frames, 48000);
        sf_close(s);
    }
    // Nothing here creates elsewhere or demo, so the tool has to make both levels itself.
    r = run({"--out-dir", "elsewhere/demo", "--rate", "44100"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    EXPECT_EQ(stat(path("elsewhere/demo/mls-16.wav").c_str(), &st), 0);
}

}  // namespace
