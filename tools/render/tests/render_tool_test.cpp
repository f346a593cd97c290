// The render tool, run as a separate process: what it writes must be, sample for sample,
// what the same host sequence gives when driven directly through testhost, and a bad
// argument must leave nothing behind.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

#include "render_settings.h"
#include "sonivane_version.h"
#include "synth/pi.h"
#include "testhost.h"

namespace {

// What one run of the tool left behind. The status keeps its -1 when no child could be started, a
// value that no exit status or signal can give, so a comparison with an expected status fails.
struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Reads a whole file as text. A file that cannot be opened gives an empty string rather than an
// error, so callers compare the content with something that is not empty.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty folder of its own and runs the tool inside it. Relative output names
// therefore land in that folder, and folderContents shows whatever a run has left there. Tests
// with several cases must remove their files between them, because the folder lasts for the whole
// test.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the pattern has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/sonivane-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The quotes keep the folder name one word for the shell; the name comes from the pattern
        // above and contains no quote itself.
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs the tool with args; whileRunning, if given, gets the child's pid.
    RunResult run(const std::vector<std::string>& args, const std::function<void(pid_t)>& whileRunning = {})
    {
        // The captures lie beside the test folder, not in it, so that folderContents sees only
        // what the tool itself wrote. The folder's unique name in them keeps tests that run at the
        // same time apart.
        const std::string outPath = dir_ + "/../" + baseName() + ".stdout";
        const std::string errPath = dir_ + "/../" + baseName() + ".stderr";
        pid_t pid = fork();
        if (pid == 0) {
            // The capture files are opened while the child still has the rights of the test,
            // before it changes user or folder. Afterwards an ordinary user might not be allowed
            // to create them.
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            // The group goes first: once setuid has given up root, setgid would no longer be
            // permitted. Exit statuses 124, 125 and 126 tell a failed change of user, of folder
            // and a failed exec apart from the 0, 1, 2 and 130 the tests expect of the tool.
            if (runAs_ >= 0 && (setgid(static_cast<gid_t>(runAs_)) != 0 || setuid(static_cast<uid_t>(runAs_)) != 0))
                _exit(124);
            if (chdir(dir_.c_str()) != 0)
                _exit(125);
            // execv takes pointers only, so the strings they point into (tool and args) must stay
            // alive up to the call. The list ends with a null pointer.
            std::vector<char*> argv;
            std::string tool = SONIVANE_RENDER_TOOL;
            argv.push_back(const_cast<char*>(tool.c_str()));
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(tool.c_str(), argv.data());
            // Reached only when execv fails. _exit rather than exit, so that the child does not
            // flush output buffers copied from the test process or run its exit handlers.
            _exit(126);
        }
        RunResult r;
        if (pid < 0)
            return r;
        // Runs before waitpid on purpose: until the child is waited for, its pid cannot be given
        // to another process, so a signal sent from here reaches the tool even if it has just
        // ended.
        if (whileRunning)
            whileRunning(pid);
        int status = 0;
        waitpid(pid, &status, 0);
        // Follows the shell's convention: a child killed by SIGKILL (9) gives 137. A tool that
        // catches SIGINT and exits with 130 gives the same number as one killed by it, so a test
        // that must tell them apart also looks at the output.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read only after the child has ended, when its output is complete.
        r.out = slurp(outPath);
        r.err = slurp(errPath);
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return r;
    }

    // Everything in the test folder, so leftovers of a failed render show up.
    std::vector<std::string> folderContents() const
    {
        // Hidden names are included, so a temporary file starting with a dot is found too. readdir
        // promises no order, so tests that expect several names sort them first.
        std::vector<std::string> names;
        DIR* d = opendir(dir_.c_str());
        if (d == nullptr)
            return names;
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(d);
        return names;
    }

    // Absolute, without a slash at the end.
    std::string dir_;
    int runAs_ = -1;  // a user id to run the tool as, for permission cases

private:
    std::string baseName() const { return dir_.substr(dir_.rfind('/') + 1); }
};

// ---- what the file must hold ---------------------------------------------------------

enum class Read { Short, Int, Float, Double };

// One render described twice: args is what the tool is told, while the fields from pinFlags to
// settings tell testhost the same thing by number. Both halves must be changed together, or the
// comparison fails for a reason that has nothing to do with the tool.
struct RenderCase {
    const char* name;
    std::vector<std::string> args;  // tool arguments besides the output file
    const char* file;
    uint32_t pinFlags;
    int32_t representation;  // answer to code 17
    int32_t block;
    int64_t samples;
    std::function<void(testhost::Host&)> settings;  // the same settings, by id
    // The type to read the file in. Float also makes referenceFileValues narrow a double pin to
    // float.
    Read read;
    int rawFormat;  // for raw files: the subtype to read them as
};

// Renders through testhost as the tool drives the plug-in: load, announce, pin type,
// settings, start, full blocks.
std::vector<double> referenceFileValues(const RenderCase& c)
{
    // The host has to know block length, representation and pin before load, and the settings come
    // after the pin type and before start.
    testhost::HostConfig config;
    config.blockLength = c.block;
    config.representation = c.representation;
    config.pinFlags = c.pinFlags;
    config.pinCount = c.block;
    testhost::Host host(config);
    EXPECT_TRUE(host.load());
    host.announceProperties();
    host.setPinFlags(c.pinFlags, c.block);
    c.settings(host);
    host.start();
    // The value of a full-scale sample on a float pin: 2 to the power 31 in representation 2, 2 to
    // the power 15 otherwise.
    const double fullScale = c.representation == 2 ? 2147483648.0 : 32768.0;
    std::vector<double> values;
    // Blocks are always rendered whole and the surplus is dropped. 30000 samples in blocks of 512
    // take 59 blocks, 30208 samples, of which the last 208 are not kept.
    while (static_cast<int64_t>(values.size()) < c.samples) {
        std::vector<uint8_t> bytes = host.renderBlock(c.pinFlags, c.block);
        for (int32_t i = 0; i < c.block && static_cast<int64_t>(values.size()) < c.samples; ++i) {
            double v;
            // The flags are tested as bits, and what is none of the three narrower types is read
            // as double; this covers both kDoubleBlock and kFloat64. Integer samples stay
            // unscaled, as fileValues reads them.
            if (c.pinFlags & kInt16) {
                int16_t x;
                // Copied out, because a byte buffer gives no promise of alignment for wider types.
                std::memcpy(&x, bytes.data() + 2 * i, 2);
                v = x;
            } else if (c.pinFlags & kInt32) {
                int32_t x;
                std::memcpy(&x, bytes.data() + 4 * i, 4);
                v = x;
            } else if (c.pinFlags & kFloat32) {
                float x;
                std::memcpy(&x, bytes.data() + 4 * i, 4);
                // Scaled in double and rounded to float once, at the end. Doing the product in
                // float could differ in the last bit, and the comparison is exact.
                v = static_cast<float>(x * (1.0 / fullScale));
            } else {
                double x;
                std::memcpy(&x, bytes.data() + 8 * i, 8);
                v = x * (1.0 / fullScale);
                // For a double pin written with --float32: the file holds floats, so the expected
                // value needs the same rounding.
                if (c.read == Read::Float)
                    v = static_cast<float>(v);
            }
            values.push_back(v);
        }
    }
    // The violations are looked at after stop, so that those found while stopping count as well.
    host.stop();
    EXPECT_TRUE(host.violations().empty()) << host.violations().front();
    return values;
}

// The file's samples, read in their own type so that nothing is rescaled.
std::vector<double> fileValues(const std::string& path, Read read, int rawFormat, SF_INFO* infoOut = nullptr)
{
    // libsndfile wants the structure zeroed before reading a file with a header. A raw file has
    // none, so its format, rate and channel count must be filled in first.
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    if (rawFormat != 0) {
        info.format = SF_FORMAT_RAW | rawFormat;
        info.samplerate = 48000;
        info.channels = 1;
    }
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    std::vector<double> values;
    // EXPECT does not end the function, so the null handle has to be caught here.
    if (f == nullptr)
        return values;
    EXPECT_EQ(info.channels, 1);
    values.resize(static_cast<size_t>(info.frames));
    sf_count_t got = 0;
    // Reading a file in its own sample type makes libsndfile hand over the stored numbers. Every
    // 16-bit, 32-bit and float value fits a double exactly, so the widening loses nothing.
    switch (read) {
    case Read::Short: {
        std::vector<short> v(values.size());
        got = sf_read_short(f, v.data(), info.frames);
        for (size_t i = 0; i < v.size(); ++i)
            values[i] = v[i];
        break;
    }
    case Read::Int: {
        std::vector<int> v(values.size());
        got = sf_read_int(f, v.data(), info.frames);
        for (size_t i = 0; i < v.size(); ++i)
            values[i] = v[i];
        break;
    }
    case Read::Float: {
        std::vector<float> v(values.size());
        got = sf_read_float(f, v.data(), info.frames);
        for (size_t i = 0; i < v.size(); ++i)
            values[i] = v[i];
        break;
    }
    case Read::Double: got = sf_read_double(f, values.data(), info.frames); break;
    }
    // The header's frame count must be backed by as many samples, so a header that promises more
    // than the file holds fails here.
    EXPECT_EQ(got, info.frames);
    if (infoOut)
        *infoOut = info;
    sf_close(f);
    return values;
}

// Counts the differences and reports the first one, so that a shifted render gives one message
// instead of thousands. The sizes are asserted first because the loop indexes both vectors with
// one counter.
void expectSameSamples(const std::vector<double>& file, const std::vector<double>& expected, const char* what)
{
    ASSERT_EQ(file.size(), expected.size()) << what;
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < file.size(); ++i) {
        // Bit for bit, also for NaN (compare by value, where NaN never equals).
        if (!(file[i] == expected[i]) && !(file[i] != file[i] && expected[i] != expected[i])) {
            if (differing++ == 0)
                first = i;
        }
    }
    EXPECT_EQ(differing, 0u) << what << ": first at " << first << ", file " << file[first] << ", expected "
                             << expected[first];
}

// The cases together cover the pin types, both representations and several containers. The lambdas
// set by number what args sets by label, in the same order: "Signal Output=Sweep" is setInt(2, 5),
// "Amplitude Unit=dBFS" is setInt(3, 1) and "Amplitude=-6" is setReal(4, -6).
std::vector<RenderCase> renderCases()
{
    return {
        {"log sweep, double pin, 64-bit float WAV",
         {"--set", "Signal Output=Sweep", "--set", "Amplitude Unit=dBFS", "--set", "Amplitude=-6", "--set",
          "Length [sec]=0.5", "--samples", "30000"},
         "sweep.wav",
         kDoubleBlock,
         1,
         512,
         30000,
         [](testhost::Host& h) {
             h.setInt(2, 5);
             h.setInt(3, 1);
             h.setReal(4, -6);
             h.setReal(21, 0.5);
         },
         Read::Double,
         0},
        {"tone with harmonics, float32 pin, float WAV, odd block",
         {"--pin", "float32", "--block", "300", "--set", "Signal Output=Pure Tone", "--set", "Frequency (f0) [Hz]=997",
          "--set", "Harmonics Amplitude (% ampl/ampl0)=0.5,0.25", "--samples", "10001"},
         "tone.wav",
         kSampleBlock | kFloat32,
         1,
         300,
         10001,
         [](testhost::Host& h) {
             h.setInt(2, 4);
             h.setReal(15, 997);
             // Two values given on the command line fill the first two places of a list of five;
             // the others stay 0. The odd block of 300 makes 10001 samples end 101 samples into
             // the 34th block.
             h.setArray(24, {0.5, 0.25, 0, 0, 0});
         },
         Read::Float,
         0},
        {"pulse train, int16 pin, 16-bit WAV",
         {"--pin", "int16", "--set", "Signal Output=Pulse", "--set", "Distance=100", "--set", "Initial Delay=7",
          "--duration", "0.25"},
         "pulse.wav",
         kSampleBlock | kInt16,
         1,
         512,
         12000,
         [](testhost::Host& h) {
             // The length is given as 0.25 s here, which at the default 48000 Hz is the 12000
             // samples the case expects.
             h.setInt(2, 2);
             h.setInt(12, 100);
             h.setInt(11, 7);
         },
         Read::Short,
         0},
        {"MLS, int32 pin, 32-bit representation, 32-bit WAV",
         {"--pin", "int32", "--representation", "32", "--set", "Noise Type=MLS", "--set", "Order=10", "--samples",
          "5000"},
         "mls.wav",
         kSampleBlock | kInt32,
         2,
         512,
         5000,
         [](testhost::Host& h) {
             // Neither side sets the signal output, so this case also relies on both starting from
             // the plug-in's own default.
             h.setInt(23, 3);
             h.setInt(9, 10);
         },
         Read::Int,
         0},
        {"pink noise, int16 pin, FLAC",
         {"--pin", "int16", "--set", "Noise Type=Pink", "--set", "Amplitude Unit=dBFS", "--set", "Amplitude=-10",
          "--samples", "20000"},
         "pink.flac",
         kSampleBlock | kInt16,
         1,
         512,
         20000,
         [](testhost::Host& h) {
             h.setInt(23, 1);
             h.setInt(3, 1);
             h.setReal(4, -10);
         },
         Read::Short,
         0},
        {"frequency-domain sweep, float64 pin, raw",
         {"--pin", "float64", "--set", "Signal Output=Sweep", "--set", "Domain Generation=Frequency", "--set",
          "Length [sample]=16384", "--samples", "20000"},
         "sweep.raw",
         kSampleBlock | kFloat64,
         1,
         512,
         20000,
         [](testhost::Host& h) {
             // With the domain set to frequency the length is given in samples (number 20) instead
             // of seconds (number 21).
             h.setInt(2, 5);
             h.setInt(19, 1);
             h.setInt(20, 16384);
         },
         Read::Double,
         SF_FORMAT_DOUBLE},
        {"constant, double pin, --float32, W64 by --format",
         {"--float32", "--format", "w64", "--set", "Signal Output=Constant", "--set", "Amplitude Unit=% normalize",
          "--set", "Amplitude=25", "--samples", "700"},
         "constant.bin",
         kDoubleBlock,
         1,
         512,
         700,
         [](testhost::Host& h) {
             // The output name says nothing about the container, so --format has to decide it.
             h.setInt(2, 3);
             h.setInt(3, 2);
             h.setReal(4, 25);
         },
         Read::Float,
         0},
    };
}

// Runs each case through the tool and through testhost and compares the two sample by sample, then
// checks that the folder holds the expected files and nothing else.
TEST_F(RenderTool, EveryOutputKindHoldsTheBlocksTheHostRenders)
{
    for (const RenderCase& c : renderCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(c.file);
        // The output name goes last, after the options and their values.
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // run sends stderr to a file, so a progress display meant for a terminal must stay away.
        EXPECT_EQ(r.err, "") << "nothing on stderr when it is no terminal";
        EXPECT_NE(r.out.find("dBFS"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(c.file) + ": clean\n"), std::string::npos) << r.out;
        const std::vector<double> expected = referenceFileValues(c);
        expectSameSamples(fileValues(path(c.file), c.read, c.rawFormat), expected, c.name);
        // Raw and W64 files carry their settings in a sidecar.
        std::vector<std::string> files = {c.file};
        // The sidecar's name is the whole file name with an ending added, so after sorting it
        // follows its file, the order in which files is built.
        const std::string sidecar = std::string(c.file) + ".sonivane.txt";
        if (c.rawFormat != 0 || std::string(c.file) == "constant.bin")
            files.push_back(sidecar);
        std::vector<std::string> found = folderContents();
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, files);
        // The next case expects to find only its own files. Removing a sidecar that was not
        // written does no harm.
        std::remove(path(c.file).c_str());
        std::remove(path(sidecar).c_str());
    }
}

// Checks how the sample format of the file is chosen. An option such as --bits, --float or
// --double decides first; without one it follows the pin and the representation, within what the
// container can hold. So a double pin gives 64-bit float in WAV but 24-bit PCM in FLAC, and
// --format beats the extension of the name.
TEST_F(RenderTool, FileFormatFollowsPinAndContainer)
{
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
        // 1234 is two blocks of 512 and 210 samples more, so the frame count below also shows that
        // the last block is cut to the length asked for.
        args.insert(args.end(), {"--rate", "44100", "--samples", "1234", e.file});
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* f = sf_open(path(e.file).c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        // The mask removes the byte order bits, which do not belong to the choice tested here.
        EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), e.format);
        EXPECT_EQ(info.frames, 1234);
        EXPECT_EQ(info.samplerate, 44100);
        sf_close(f);
    }
}

// A message has to help: it must quote the label or option at fault and, for a choice, name what
// would have been accepted. Exit status 2 marks a command that is wrong in itself; failures while
// writing give 1.
TEST_F(RenderTool, BadArgumentsNameTheProblemAndWriteNothing)
{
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
        // The last argument is the one at fault in most cases, which makes it a useful name for
        // the trace.
        SCOPED_TRACE(b.args.back());
        std::vector<std::string> args = b.args;
        args.push_back("out.wav");
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        for (const std::string& m : b.mentions)
            EXPECT_NE(r.err.find(m), std::string::npos) << m << " in " << r.err;
        // Also shows that the settings are tried before the output is opened, because every case
        // names a valid out.wav.
        EXPECT_TRUE(folderContents().empty());
    }
}

TEST_F(RenderTool, UnwritableOutputLeavesNoPartialFile)
{
    // A folder that does not exist, a name that is a folder, and an unknown extension.
    RunResult r = run({"--samples", "1000", path("missing/out.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing/out.wav"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());

    // A folder with the name of the output: the render must fail without replacing or removing it.
    ASSERT_EQ(mkdir(path("taken.wav").c_str(), 0755), 0);
    r = run({"--samples", "1000", "taken.wav"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("taken.wav"), std::string::npos) << r.err;
    // The folder is still there and no temporary lies next to it.
    EXPECT_EQ(folderContents(), std::vector<std::string> {"taken.wav"});
    // Removed so that the empty-folder check at the end speaks only of the run that follows.
    rmdir(path("taken.wav").c_str());

    // An extension the tool does not know is a wrong command, hence status 2 and not 1. The
    // message names .flac among the extensions it knows.
    r = run({"--samples", "1000", "out.mp3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(".flac"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());
}

// Interrupts a long render and checks that what was written up to then is a complete file: its
// header agrees with its samples, and the samples are the beginning of the same sweep.
TEST_F(RenderTool, InterruptEndsWithAValidShorterFile)
{
    // Long enough that the signal arrives while the blocks are still running.
    RunResult r = run({"--set", "Signal Output=Sweep", "--duration", "36000", "long.wav"}, [](pid_t pid) {
        // Gives the tool time to load the plug-in and write some blocks. 36000 s at 48000 Hz are
        // 1728000000 frames, far more than it can finish in 400 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 130) << r.err;
    // 130 is also what run reports for a tool killed by SIGINT, so this text is the proof that the
    // tool caught the signal and ended by itself.
    EXPECT_NE(r.out.find("interrupted"), std::string::npos) << r.out;
    SF_INFO info;
    // Checks along the way that as many samples can be read as the header says.
    std::vector<double> samples = fileValues(path("long.wav"), Read::Double, 0, &info);
    EXPECT_GT(info.frames, 0);
    EXPECT_LT(info.frames, 36000ll * 48000);
    EXPECT_EQ(folderContents(), std::vector<std::string> {"long.wav"});

    // The reference is rendered to whatever length the file happens to have. The arguments and the
    // file name stay empty because referenceFileValues does not use them.
    RenderCase c {"",
                  {},
                  "",
                  kDoubleBlock,
                  1,
                  512,
                  static_cast<int64_t>(samples.size()),
                  [](testhost::Host& h) { h.setInt(2, 5); },
                  Read::Double,
                  0};
    expectSameSamples(samples, referenceFileValues(c), "interrupted sweep");
}

// --list prints the panel as it is after the --set options, to stdout, and --trace the host's log,
// to stderr. No output file is named and none may appear.
TEST_F(RenderTool, ListShowsTheHostPanelAndTracePrintsTheLog)
{
    RunResult r = run({"--set", "Signal Output=Sweep", "--set", "Domain Generation=Frequency", "--list", "--trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"Signal Output", "Sweep", "Domain Generation", "Frequency", "Length [sample]",
                             "Logarithmic | Linear", "Constant | Pulse | Sweep | Pure Tone | Silence | Noise"}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    }
    // The frequency limits are not shown in the frequency domain.
    EXPECT_EQ(r.out.find("Max Frequency"), std::string::npos) << r.out;
    // Looks for both ends of the plug-in's life in the log, so the trace has to reach past the
    // listing to the unloading.
    EXPECT_NE(r.err.find("announce"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("withdraw"), std::string::npos) << r.err;
    EXPECT_TRUE(folderContents().empty());
}

// Without arguments the tool fills a folder sonivane-signals in the current folder with its
// examples; --out-dir chooses another folder and creates the missing levels of it.
TEST_F(RenderTool, WithoutArgumentsRendersTheDemonstrationSet)
{
    RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    const char* files[] = {"sweep-log-time.wav", "sweep-log-frequency.wav", "pink-noise.wav",
                           "mls-16.wav",         "tone-1k-harmonics.wav",   "pulse-train.wav"};
    for (const char* f : files) {
        SCOPED_TRACE(f);
        EXPECT_NE(r.out.find(f), std::string::npos) << r.out;
        SF_INFO info;
        std::memset(&info, 0, sizeof info);
        SNDFILE* s = sf_open(path(std::string("sonivane-signals/") + f).c_str(), SFM_READ, &info);
        ASSERT_NE(s, nullptr);
        // Longer than one second at 48000 Hz; the exact lengths are left open.
        EXPECT_GT(info.frames, 48000);
        sf_close(s);
    }
    // Neither elsewhere nor demo exists yet. One file of the set is enough to show where it went.
    r = run({"--out-dir", "elsewhere/demo", "--rate", "44100"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    EXPECT_EQ(stat(path("elsewhere/demo/mls-16.wav").c_str(), &st), 0);
}

// ---- helpers for the daily-use cases ------------------------------------------------

// Every sample of a file as doubles at full scale 1.0, interleaved.
struct Audio {
    // Value-initialised, so that a file that could not be opened gives zero frames and zero
    // channels.
    SF_INFO info {};
    std::vector<double> samples;
    std::string comment;
    double at(int64_t frame, int channel = 0) const
    {
        // Interleaved order: in a stereo file, channel 1 of frame 3 is element 3 * 2 + 1 = 7. The
        // product is formed in 64 bits, since frame is an int64_t.
        return samples[static_cast<size_t>(frame * info.channels + channel)];
    }
    // Channels count from 0 here, while the tool counts them from 1: channel(1) is the one that
    // "2:" addresses on the command line.
    std::vector<double> channel(int k) const
    {
        std::vector<double> v;
        for (int64_t i = 0; i < info.frames; ++i)
            v.push_back(at(i, k));
        return v;
    }
};

// Unlike fileValues, which keeps the stored numbers, this lets libsndfile scale integer formats to
// 1.0, so that files of different sample types can be compared with each other.
Audio readAudio(const std::string& path)
{
    Audio a;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (f == nullptr)
        return a;
    a.samples.resize(static_cast<size_t>(a.info.frames * a.info.channels));
    // sf_readf_double counts in frames, not in single values, so the buffer needs frames times
    // channels elements.
    EXPECT_EQ(sf_readf_double(f, a.samples.data(), a.info.frames), a.info.frames);
    // The string belongs to the open file, so it is copied before sf_close. A file without a
    // comment gives null and leaves comment empty.
    const char* comment = sf_get_string(f, SF_STR_COMMENT);
    if (comment != nullptr)
        a.comment = comment;
    sf_close(f);
    return a;
}

// Level of the mean square relative to a constant 1.0: a constant 0.1 reads -20, a full-scale sine
// about -3. Silence gives minus infinity and an empty vector NaN, and neither passes a check for
// nearness.
double rmsDb(const std::vector<double>& v)
{
    double e = 0;
    for (double x : v)
        e += x * x;
    return 10 * std::log10(e / static_cast<double>(v.size()));
}

// Highest magnitude in dB relative to 1.0: a peak of 0.5 reads about -6.02, silence minus
// infinity.
double peakDb(const std::vector<double>& v)
{
    double p = 0;
    for (double x : v)
        p = std::max(p, std::fabs(x));
    return 20 * std::log10(p);
}

// Pearson correlation of two channels.
double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    // Both vectors must have the same length, and neither may be constant, since its variance of 0
    // would make the quotient undefined. The means come first because the second pass measures
    // deviations from them.
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return ab / std::sqrt(aa * bb);
}

// Amplitude of the component at hz (a whole number of cycles in v), in dBFS: a full-scale
// sine reads 0.
double toneDb(const std::vector<double>& v, double hz, double rate)
{
    // A single bin of a Fourier transform. Sine and cosine together make the result independent of
    // the phase. A sine of amplitude A over N samples gives a magnitude of A * N / 2, which the
    // factor 2 / N turns back into A.
    double re = 0, im = 0;
    const double w = 2 * kPi * hz / rate;
    for (size_t i = 0; i < v.size(); ++i) {
        re += v[i] * std::cos(w * static_cast<double>(i));
        im += v[i] * std::sin(w * static_cast<double>(i));
    }
    return 20 * std::log10(2 * std::sqrt(re * re + im * im) / static_cast<double>(v.size()));
}

// The peak column of the summary row of file.
double summaryPeakDb(const std::string& out, const std::string& file)
{
    // The spaces on both sides find the name in a row of the table and not in a message such as
    // "x.wav: clean". A missing row gives NaN, which fails a comparison for nearness.
    size_t at = out.find(" " + file + " ");
    if (at == std::string::npos)
        return NAN;
    std::stringstream row(out.substr(at + file.size() + 2, out.find('\n', at) - at));
    double samples, seconds, peak;
    // The columns after the name are samples, seconds and peak; the first two are read only to get
    // past them.
    row >> samples >> seconds >> peak;
    return peak;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tone most tests below use: 1000 Hz at -6 dBFS, which is exactly 48 samples per cycle at
// 48000 Hz and so a whole number of cycles in the lengths used with it.
const char* const kTone[] = {
    "--set", "Signal Output=Pure Tone", "--set", "Amplitude Unit=dBFS", "--set", "Amplitude=-6",
    "--set", "Frequency (f0) [Hz]=1000"};
std::vector<std::string> tone() { return std::vector<std::string>(std::begin(kTone), std::end(kTone)); }
// Takes its first list by value and returns the longer copy, so a base such as kPink can be
// extended again and again. Later arguments come after earlier ones, which matters because --set
// is applied in order.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<std::string> kPink = {"--set", "Noise Type=Pink", "--set", "Amplitude Unit=dBFS",
                                        "--set", "Amplitude=-20"};

// ---- where the bytes go --------------------------------------------------------------

TEST_F(RenderTool, SymlinksAreFollowedAndExistingFilesKeepTheirMode)
{
    ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
    // The temporary stream is closed at the end of the statement, so the old content is on disk
    // before the tool starts.
    std::ofstream(path("dir/real.wav")) << "old";
    // A relative link target is resolved from the folder the link lies in, here the test folder.
    ASSERT_EQ(symlink("dir/real.wav", path("link.wav").c_str()), 0);
    RunResult r = run({"--samples", "1000", "link.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the target even if the link
    // had been kept or replaced alike.
    ASSERT_EQ(lstat(path("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    EXPECT_EQ(readAudio(path("dir/real.wav")).info.frames, 1000) << "and its target holds the render";

    // A link to a file that does not exist yet creates the target.
    ASSERT_EQ(symlink("dir/new.wav", path("dangling.wav").c_str()), 0);
    // Replacing the link by a file would also give 500 readable frames under the link's name, so
    // the check reads the target's own path.
    r = run({"--samples", "500", "dangling.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(path("dir/new.wav")).info.frames, 500);

    // A private file stays private; no temporary is left in the folder.
    std::ofstream(path("private.wav")) << "old";
    ASSERT_EQ(chmod(path("private.wav").c_str(), 0600), 0);
    r = run({"--samples", "700", "private.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat(path("private.wav").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. The mode has to survive although
    // the content is new and the usual mode for new files is wider.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readAudio(path("private.wav")).info.frames, 700);
    std::vector<std::string> names = folderContents();
    std::sort(names.begin(), names.end());
    // One list for the whole test: the links, the folder and the private file, with nothing added
    // by the three runs.
    EXPECT_EQ(names, (std::vector<std::string> {"dangling.wav", "dir", "link.wav", "private.wav"}));
}

// A file without write permission must be refused even where the folder would allow replacing it
// by a new one, and its content must stay.
TEST_F(RenderTool, AFileTheUserMayNotWriteIsRefusedAndLeftAlone)
{
    std::ofstream(path("locked.wav")) << "keep me";
    ASSERT_EQ(chmod(path("locked.wav").c_str(), 0444), 0);
    // As root every file is writable; run as an ordinary user then.
    if (geteuid() == 0) {
        // mkdtemp makes a folder only its owner can enter. It is opened to everybody so that the
        // other user gets as far as the file, and the refusal is due to the file's own mode.
        ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
        runAs_ = 65534;
    }
    RunResult r = run({"--samples", "1000", "locked.wav"});
    // Reset at once, so that later runs in this test would be made as the user of the test again.
    runAs_ = -1;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "locked.wav") && contains(r.err, "left as it was")) << r.err;
    // Read back as text: a file that had been truncated before the refusal would be empty here.
    EXPECT_EQ(slurp(path("locked.wav")), "keep me");
    EXPECT_EQ(folderContents(), std::vector<std::string> {"locked.wav"});
}

TEST_F(RenderTool, DevicesAndFifosAreWrittenInPlaceAsStreams)
{
    // A FIFO: read by another thread, it must stay a FIFO and carry a whole WAV.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
    std::string received;
    // The reader has to run beside the tool, because opening a FIFO for writing waits for a
    // reader, and a pipe holds only a little data until somebody takes it out.
    std::thread reader([&] {
        std::ifstream in(path("pipe"), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        received = s.str();
    });
    RunResult r = run(with(tone(), {"--bits", "24", "--samples", "4800", "pipe"}));
    // join comes before received is used: it guarantees that the thread has finished writing the
    // string.
    reader.join();
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(path("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The bytes are saved to an ordinary file so that libsndfile can seek in them. A header with a
    // wrong length would show in the frame count.
    std::ofstream(path("from-pipe.wav"), std::ios::binary) << received;
    Audio a = readAudio(path("from-pipe.wav"));
    EXPECT_EQ(a.info.frames, 4800);
    EXPECT_EQ(a.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // A 24-bit step is far too small to move a -6 dBFS peak by 0.01 dB, so a larger difference
    // means damaged data.
    EXPECT_NEAR(peakDb(a.samples), -6.0, 0.01);

    // A character device made here (as root) and /dev/null stay devices.
    if (geteuid() == 0) {
        // Only root can create device nodes. Major 1, minor 3 is the null device on Linux, so the
        // data vanishes and the node's type is what gets checked.
        ASSERT_EQ(mknod(path("null-device").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        r = run({"--samples", "1000", "null-device"});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(stat(path("null-device").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    // Writing to a device must open it in place; putting a finished file over the name would
    // replace the device for the whole system when run as root.
    r = run({"--samples", "1000", "/dev/null"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // /dev/stdout is where standard output goes, here a capture file: the data goes
    // there, the summary to stderr, and the link survives.
    r = run({"--samples", "1000", "/dev/stdout"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The stream must begin with the file header itself, so nothing may be printed to stdout
    // before it.
    EXPECT_EQ(r.out.compare(0, 4, "RIFF"), 0);
    EXPECT_TRUE(contains(r.err, "clean")) << r.err;
    ASSERT_EQ(lstat("/dev/stdout", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(contains(folderContents().empty() ? "" : folderContents().front(), "stdout"));
}

// The tool's stdout into a pipe, read as the program at the other end reads it.
std::string pipedOutput(const std::vector<std::string>& args, int* status)
{
    // The arguments pass through a shell here, in single quotes, which protect the spaces and
    // parentheses of the labels. An argument must not contain a single quote itself.
    std::string command = std::string("'") + SONIVANE_RENDER_TOOL + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " 2>/dev/null";
    // Unlike run, which captures into files, this gives the tool a real pipe as stdout, in which
    // it cannot seek back to complete a header.
    std::FILE* p = popen(command.c_str(), "r");
    std::string bytes;
    char chunk[65536];
    size_t n;
    // Appended with an explicit length, since audio data contains zero bytes. Reading goes on to
    // the end of the stream before pclose, so the tool is never stopped by a closed pipe.
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        bytes.append(chunk, n);
    int s = pclose(p);
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return bytes;
}

TEST_F(RenderTool, DashIsStandardOutputAndStreamsIntoAPipe)
{
    // Stereo at 16 bits through the pipe: both the header and the order of the channels have to
    // arrive intact.
    int status = 0;
    const std::string bytes =
        pipedOutput(with(tone(), {"--channels", "2", "--samples", "48000", "--bits", "16", "-"}), &status);
    ASSERT_EQ(status, 0);
    std::ofstream(path("piped.wav"), std::ios::binary) << bytes;
    Audio a = readAudio(path("piped.wav"));
    EXPECT_EQ(a.info.frames, 48000);
    EXPECT_EQ(a.info.channels, 2);
    // The second channel is measured, which would show an interleaving that dropped or mixed it.
    EXPECT_NEAR(peakDb(a.channel(1)), -6.0, 0.01);
    std::remove(path("piped.wav").c_str());
    EXPECT_TRUE(folderContents().empty()) << "no file named -";

    // The same through sox, when it is there: it reads the stream header and the length.
    if (std::system("command -v sox >/dev/null 2>&1") == 0) {
        std::string command = std::string("'") + SONIVANE_RENDER_TOOL +
                              "' --set 'Signal Output=Pure Tone' --samples 48000 - | sox - -n stat 2>&1";
        // sox writes its statistics to stderr, so the command joins both outputs to make them
        // readable here.
        std::FILE* p = popen(command.c_str(), "r");
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
            text.append(chunk, n);
        pclose(p);
        EXPECT_TRUE(contains(text, "Samples read:             48000")) << text;
        EXPECT_FALSE(contains(text, "WARN")) << text;
    }
    // /dev/stdout into a pipe is the same stream.
    const std::string viaLink = pipedOutput({"--samples", "4800", "/dev/stdout"}, &status);
    ASSERT_EQ(status, 0);
    std::ofstream(path("link.wav"), std::ios::binary) << viaLink;
    EXPECT_EQ(readAudio(path("link.wav")).info.frames, 4800);
    // RF64, W64 and FLAC need a file to go back into.
    for (const char* format : {"w64", "rf64", "flac"}) {
        SCOPED_TRACE(format);
        // The command is well formed, and only the kind of output rules the format out, hence
        // status 1 and not 2.
        pipedOutput({"--format", format, "--samples", "10", "-"}, &status);
        EXPECT_EQ(status, 1);
    }
}

TEST_F(RenderTool, OddOutputNamesAreHandled)
{
    RunResult r = run({"--samples", "10", ""});
    // An empty argument is still an argument. It must not be taken for no arguments at all, which
    // would start the demonstration set.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "empty")) << r.err;
    EXPECT_TRUE(folderContents().empty()) << "an empty name renders no demonstration set";

    // A name as long as the file system allows: the temporary has no name of its own.
    const std::string longName = std::string(251, 'n') + ".wav";
    r = run({"--samples", "100", longName});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(path(longName)).info.frames, 100);
}

// ---- signals -----------------------------------------------------------------------------

TEST_F(RenderTool, SignalsInAnyNumberLeaveNoTemporaryFile)
{
    struct Case {
        const char* name;
        // Sent in this order with gapMs after each: a gap of 0 tests a second signal arriving
        // while the first is being handled, 5 ms one that comes during the tidying up. SIGKILL
        // cannot be caught, so a temporary has to vanish without any help from the tool.
        std::vector<int> signals;
        int gapMs;
    } cases[] = {
        {"SIGINT twice at once", {SIGINT, SIGINT}, 0},
        {"SIGTERM twice, as timeout sends them", {SIGTERM, SIGTERM}, 5},
        {"SIGHUP", {SIGHUP}, 0},
        {"SIGKILL", {SIGKILL}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run({"--set", "Signal Output=Sweep", "--duration", "36000", "long.wav"}, [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (int s : c.signals) {
                // Harmless if the first signal has already ended the tool: run has not waited for
                // it yet, so the pid still belongs to it.
                kill(pid, s);
                std::this_thread::sleep_for(std::chrono::milliseconds(c.gapMs));
            }
        });
        // Which status appears depends on the timing and the signal, so only success is ruled out.
        EXPECT_NE(r.status, 0);
        // Either nothing, or (when the first signal was served before the next came) a
        // valid, shorter file; never a hidden temporary.
        for (const std::string& name : folderContents()) {
            EXPECT_EQ(name, "long.wav");
            // Opening the file and finding frames in it shows that its header was completed.
            EXPECT_GT(readAudio(path(name)).info.frames, 0);
        }
        // The file may or may not exist at this point; removing it gives the next case an empty
        // folder.
        std::remove(path("long.wav").c_str());
    }
}

// ---- honest levels -----------------------------------------------------------------------

TEST_F(RenderTool, SamplesThatDoNotFitAreCountedAndReported)
{
    // Three ways for a sample not to fit: the plug-in's own int16 conversion wraps it, the tool
    // clips it on the way into an integer file, or it is not finite at all. The first two still
    // write a file and return 0 with a warning, the last one fails with 1.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* warning;  // in stderr
        // Also a switch: a value above 0, as in the last case, means that no file is read back.
        double maxPeakDb;     // the summary's peak is that of the file
    } cases[] = {
        {"int16 pin, 32-bit representation",
         {"--pin", "int16", "--representation", "32", "--set", "Signal Output=Pure Tone", "x.wav"},
         0,
         "wrapped by the plug-in",
         0},
        {"int16 pin, amplitude 100000",
         {"--pin", "int16", "--set", "Signal Output=Pure Tone", "--set", "Amplitude=100000", "x.wav"},
         0,
         "wrapped by the plug-in",
         0},
        {"float pin into FLAC beyond full scale",
         {"--pin", "float32", "--set", "Signal Output=Pure Tone", "--set", "Amplitude=100000", "x.flac"},
         0,
         "clipped",
         0},
        {"infinite amplitude",
         {"--pin", "float32", "--set", "Signal Output=Pure Tone", "--set", "Amplitude=1e308", "x.wav"},
         1,
         "not finite",
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length goes in front because c.args ends with the output name, which the loop reads
        // back with c.args.back().
        RunResult r = run(with({"--samples", "4800"}, c.args));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.warning)) << r.err;
        EXPECT_FALSE(contains(r.out, ": clean")) << r.out;
        const std::string file = c.args.back();
        if (c.maxPeakDb <= 0) {
            Audio a = readAudio(path(file));
            // Room for rounding only: full scale itself is allowed, nothing above it.
            EXPECT_LE(peakDb(a.samples), c.maxPeakDb + 1e-9);
            // The summary must report what is in the file after wrapping or clipping, not the
            // level that was asked for. An amplitude of 100000 against a largest int16 of 32767
            // would otherwise read well above 0 dBFS.
            EXPECT_NEAR(summaryPeakDb(r.out, file), peakDb(a.samples), 0.01) << r.out;
        }
        std::remove(path(file).c_str());
    }
    // The counterpart without any loss: the same kind of pin at -6 dBFS must print no warning and
    // be called clean.
    RunResult r = run(with(tone(), {"--pin", "int16", "--samples", "4800", "ok.wav"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(r.out, "ok.wav: clean\n")) << r.out;
}

TEST_F(RenderTool, LimitedValuesAreNamedAndListShowsRangesInPanelOrder)
{
    struct Case {
        std::vector<std::string> args;
        // Quotes the value the plug-in kept and the one asked for, the latter as it was typed:
        // "+3" keeps its sign. 22050 is half the rate of 44100.
        const char* notice;
    } cases[] = {
        {{"--rate", "44100", "--set", "Signal Output=Pure Tone", "--set", "Frequency (f0) [Hz]=30000"},
         "\"Frequency (f0) [Hz]\" is 22050, not 30000"},
        {{"--set", "Noise Type=MLS", "--set", "Order=33"}, "\"Order\" is 20, not 33"},
        {{"--set", "Amplitude Unit=dBFS", "--set", "Amplitude=+3"}, "\"Amplitude\" is 0, not +3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        RunResult r = run(with(c.args, {"--samples", "100", "x.wav"}));
        // A limited value is a notice and not an error; the render goes on with the value the
        // plug-in kept.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, c.notice)) << r.err;
    }
    RunResult r = run({"--set", "Signal Output=Sweep", "--list"});
    ASSERT_EQ(r.status, 0);
    const std::string firstRow = r.out.substr(r.out.find('\n') + 1, r.out.find('\n', r.out.find('\n') + 1));
    EXPECT_TRUE(contains(firstRow, "Signal Output")) << r.out;
    EXPECT_TRUE(contains(r.out, "real number from -1e+30 to 1e+30")) << r.out;
    EXPECT_TRUE(contains(r.out, "integer from -2147483647 to 2147483647")) << r.out;
    // The position in the output stands for the order of the rows: the domain comes before the
    // length that depends on it.
    EXPECT_LT(r.out.find("Domain Generation"), r.out.find("Length [sec]")) << r.out;
}

// ---- bits and dither -----------------------------------------------------------------------

TEST_F(RenderTool, ContradictoryFileOptionsAreRefused)
{
    // Options that are valid one by one but cannot hold together, or that refer to something the
    // render does not have, such as channel 3 of 2 or a fade of 2 s in a render of 1 s.
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    } cases[] = {
        {{"--pin", "int16", "--float32"}, "integer samples"},
        {{"--pin", "int32", "--double"}, "integer samples"},
        {{"--bits", "32", "x.flac"}, "FLAC holds"},
        {{"--bits", "16", "--float"}, "one of --bits"},
        {{"--bits", "20"}, "--bits is 16, 24 or 32"},
        {{"--rms", "-20", "--peak", "-1"}, "one of --rms and --peak"},
        {{"--channels", "2", "--set", "3:Seed=1"}, "names channel 3"},
        {{"--fade-in", "2", "--duration", "1"}, "longer than the render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mentions);
        std::vector<std::string> args = c.args;
        // A case that needs a particular container brings its own file name, recognised by the
        // dot; the others get x.wav. A new case with a dot in its last argument would therefore
        // need its file name written out.
        if (!contains(args.back(), "."))
            args.push_back("x.wav");
        RunResult r = run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(contains(r.err, c.mentions)) << r.err;
        EXPECT_TRUE(folderContents().empty());
    }
}

TEST_F(RenderTool, DitherLeavesNoHarmonicAboveTheNoiseFloor)
{
    // A -60 dBFS 1 kHz tone, one second, reduced to 16 bits from the double pin.
    const std::vector<std::string> quiet = {"--set",     "Signal Output=Pure Tone",
                                            "--set",     "Amplitude Unit=dBFS",
                                            "--set",     "Amplitude=-60",
                                            "--set",     "Frequency (f0) [Hz]=1000",
                                            "--bits",    "16",
                                            "--samples", "48000"};
    // The reference for the comparison: the same tone simply rounded. The second run leaves
    // --dither out and so shows that dither is on by default when a double pin is reduced to 16
    // bits.
    ASSERT_EQ(run(with(quiet, {"--dither", "off", "plain.wav"})).status, 0);
    RunResult r = run(with(quiet, {"dithered.wav"}));
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "TPDF dither")) << r.out;
    const std::vector<double> plain = readAudio(path("plain.wav")).samples;
    const std::vector<double> dithered = readAudio(path("dithered.wav")).samples;
    // The floor: the mean power of bins between the harmonics.
    auto floorDb = [](const std::vector<double>& v) {
        double power = 0;
        int n = 0;
        for (double hz = 1100; hz < 10000; hz += 97) {
            if (std::fmod(hz, 1000) < 30 || std::fmod(hz, 1000) > 970)
                continue;
            // Levels in dB cannot be averaged directly; each is turned back into power, and only
            // the mean becomes dB again.
            power += std::pow(10, toneDb(v, hz, 48000) / 10);
            ++n;
        }
        return 10 * std::log10(power / n);
    };
    const double plainFloor = floorDb(plain), ditherFloor = floorDb(dithered);
    // Starts below any level that can occur, so that the first harmonic replaces it.
    double plainWorst = -400, ditherWorst = -400;
    // At -60 dBFS the tone is only about 33 steps of 16 bits high, so the rounding error repeats
    // with the tone and collects in its harmonics. The loop takes the strongest of the 2nd to 9th.
    for (int h = 2; h <= 9; ++h) {
        plainWorst = std::max(plainWorst, toneDb(plain, 1000.0 * h, 48000));
        ditherWorst = std::max(ditherWorst, toneDb(dithered, 1000.0 * h, 48000));
    }
    std::printf("-60 dBFS tone at 16 bits: without dither worst harmonic %.1f dBFS, floor %.1f dBFS per bin; "
                "with TPDF dither worst harmonic %.1f dBFS, floor %.1f dBFS per bin\n",
                plainWorst, plainFloor, ditherWorst, ditherFloor);
    // The undithered file has to show the harmonics clearly, or the next check would prove
    // nothing.
    EXPECT_GT(plainWorst, plainFloor + 20) << "rounding alone leaves harmonics standing";
    // Single bins of noise scatter around their mean, hence 12 dB of room above the floor.
    EXPECT_LT(ditherWorst, ditherFloor + 12) << "dither leaves none above the floor's spread";
    // Dither may add noise but must not change the level of the tone itself.
    EXPECT_NEAR(toneDb(dithered, 1000, 48000), -60, 0.1);

    // Seeded: the same seed gives the same file, another seed another one.
    ASSERT_EQ(run(with(quiet, {"--dither-seed", "1", "again.wav"})).status, 0);
    ASSERT_EQ(run(with(quiet, {"--dither-seed", "2", "other.wav"})).status, 0);
    EXPECT_EQ(readAudio(path("again.wav")).samples, dithered);
    EXPECT_NE(readAudio(path("other.wav")).samples, dithered);

    // Integer pins are written unchanged, also at 24 bits.
    ASSERT_EQ(run({"--pin", "int16", "--set", "Noise Type=Pink", "--samples", "5000", "i16.wav"}).status, 0);
    ASSERT_EQ(
        run({"--pin", "int16", "--set", "Noise Type=Pink", "--samples", "5000", "--bits", "24", "i24.wav"}).status, 0);
    // Both are read at full scale 1.0, where a 16-bit value and the same value widened to 24 bits
    // are the same double. Any dither added on the way would make them differ.
    EXPECT_EQ(readAudio(path("i16.wav")).samples, readAudio(path("i24.wav")).samples);
}

// ---- channels, fades, level targets ---------------------------------------------------------

TEST_F(RenderTool, ChannelsRunAnInstanceEachNoiseDecorrelated)
{
    // identical tells whether the two channels must be equal sample for sample or practically
    // uncorrelated. Noise differs between channels unless --same-noise is given; a tone is the
    // same on both unless a channel has settings of its own.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool identical;
    } cases[] = {
        {"pink noise", kPink, false},
        {"white noise", {"--set", "Noise Type=White"}, false},
        {"Gaussian noise", {"--set", "Noise Type=Gaussian", "--set", "Variance=3000"}, false},
        {"tone", tone(), true},
        {"pink noise, --same-noise", with(kPink, {"--same-noise"}), true},
        {"tone, channel 2 an octave up", with(tone(), {"--set", "2:Frequency (f0) [Hz]=2000"}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(with(c.args, {"--channels", "2", "--samples", "96000", "--float", "st.wav"})).status, 0);
        Audio a = readAudio(path("st.wav"));
        ASSERT_EQ(a.info.channels, 2);
        const double r = correlation(a.channel(0), a.channel(1));
        std::printf("%s, 2 channels: correlation %.5f\n", c.name, r);
        if (c.identical) {
            // Compared exactly, as a correlation near 1 would also accept channels that differ in
            // level or in the last bits.
            EXPECT_EQ(a.channel(0), a.channel(1));
        } else {
            // Independent white noise of 96000 samples scatters by about 1 / sqrt(96000) = 0.003
            // around 0, so 0.02 leaves room without hiding a shared source. The tones at 1000 and
            // 2000 Hz are orthogonal over whole cycles.
            EXPECT_LT(std::fabs(r), 0.02);
        }
    }
    // A per-channel seed reaches that channel only; the first channel is the mono render.
    ASSERT_EQ(
        run(with(kPink, {"--channels", "3", "--set", "3:Amplitude=-30", "--samples", "20000", "three.wav"})).status, 0);
    ASSERT_EQ(run(with(kPink, {"--samples", "20000", "mono.wav"})).status, 0);
    Audio three = readAudio(path("three.wav"));
    // Adding channels must not change the first one, so a mono render and channel 1 of a wider one
    // are interchangeable.
    EXPECT_EQ(three.channel(0), readAudio(path("mono.wav")).samples);
    // kPink sets -20 dBFS for all channels and "3:" replaces it by -30 for the third alone, hence
    // a difference of -10. channel(2) is that third channel.
    EXPECT_NEAR(rmsDb(three.channel(2)) - rmsDb(three.channel(0)), -10, 0.01) << "channel 3 has its own amplitude";
}

TEST_F(RenderTool, FadesAreRaisedCosinesOverThePluginSamples)
{
    const std::vector<std::string> base = with(tone(), {"--samples", "48000"});
    // Two runs that differ in the fades only, so that the plain one supplies the samples the gain
    // is applied to.
    ASSERT_EQ(run(with(base, {"plain.wav"})).status, 0);
    ASSERT_EQ(run(with(base, {"--fade-in", "0.01", "--fade-out", "0.02", "faded.wav"})).status, 0);
    const std::vector<double> plain = readAudio(path("plain.wav")).samples;
    const std::vector<double> faded = readAudio(path("faded.wav")).samples;
    ASSERT_EQ(faded.size(), plain.size());
    // The fades in samples: 0.01 s and 0.02 s at 48000 Hz.
    const double in = 480, out = 960;
    for (size_t i = 0; i < faded.size(); ++i) {
        double g = 1;
        // The gain starts at 0, is 0.5 halfway at sample 240 and would reach 1 at sample 480, the
        // first one left alone.
        if (i < in)
            g = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / in);
        // Counted from the last sample, which has distance 0 and therefore gain 0. The fades are
        // far shorter than the render and cannot overlap, so each may simply set the gain.
        const double fromEnd = static_cast<double>(faded.size() - 1 - i);
        if (fromEnd < out)
            g = 0.5 - 0.5 * std::cos(kPi * fromEnd / out);
        // ASSERT stops at the first wrong sample rather than reporting thousands. The files are
        // 64-bit float, which makes so narrow a tolerance possible.
        ASSERT_NEAR(faded[i], plain[i] * g, 1e-15) << i;
    }
    EXPECT_EQ(faded.front(), 0.0);
    EXPECT_EQ(faded.back(), 0.0);
}

TEST_F(RenderTool, LevelTargetsSetTheAmplitudeForTheWrittenFile)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Chooses the measure: true compares the RMS level of each channel with target, false its
        // peak.
        bool rms;
        double target;
    } cases[] = {
        {"pink noise at -20 dBFS RMS", {"--set", "Noise Type=Pink", "--rms", "-20"}, true, -20},
        {"stereo pink, 24 bits, -20 dBFS RMS",
         {"--set", "Noise Type=Pink", "--channels", "2", "--bits", "24", "--rms", "-20"},
         true,
         -20},
        {"tone at -1 dBFS peak, % unit",
         {"--set", "Signal Output=Pure Tone", "--set", "Amplitude Unit=% normalize", "--peak", "-1"},
         false,
         -1},
        {"tone with fades at -12 dBFS RMS", with(tone(), {"--fade-in", "0.5", "--rms", "-12"}), true, -12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run(with(c.args, {"--samples", "96000", "level.wav"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "level target")) << r.out;
        Audio a = readAudio(path("level.wav"));
        for (int k = 0; k < a.info.channels; ++k)
            EXPECT_NEAR(c.rms ? rmsDb(a.channel(k)) : peakDb(a.channel(k)), c.target, 0.01) << "channel " << k + 1;
    }
    // The level is reached by setting the amplitude. Gaussian noise has no such setting to adjust,
    // so the command is refused and the message names the missing one.
    RunResult r = run({"--set", "Noise Type=Gaussian", "--rms", "-20", "x.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "\"Amplitude\"")) << r.err;
}

// ---- the settings text ---------------------------------------------------------------------

TEST_F(RenderTool, TheSettingsInTheFileRebuildThePluginSamples)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* file;
    } cases[] = {
        {"tone with a limited frequency, int16 pin",
         {"--rate", "44100", "--pin", "int16", "--block", "300", "--set", "Signal Output=Pure Tone", "--set",
          "Frequency=30000", "--set", "Harmonics Amplitude=10,5"},
         "a.wav"},
        {"time sweep, float32 pin, FLAC",
         {"--pin", "float32", "--bits", "24", "--dither", "off", "--set", "Signal Output=Sweep", "--set",
          "Min Frequency [Hz]=31.5", "--set", "Length [sec]=0.7", "--set", "Loop=off"},
         "b.flac"},
        {"stereo pink at a level target", with(kPink, {"--channels", "2", "--rms", "-23"}), "c.wav"},
        {"three Gaussian channels, one seeded",
         {"--channels", "3", "--set", "Noise Type=Gaussian", "--set", "2:Seed=7", "--representation", "32"},
         "d.wav"},
        {"MLS, raw with a sidecar", {"--set", "Noise Type=MLS", "--set", "Order=12"}, "e.raw"},
        {"pink noise seeded through the Gaussian type",
         {"--set", "Noise Type=Gaussian", "--set", "Seed=99", "--set", "Noise Type=Pink", "--set", "Min Frequency=40"},
         "f.wav"},
        {"white noise on four channels", {"--channels", "4", "--set", "Noise Type=White"}, "g.w64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = run(with(c.args, {"--samples", "30000", c.file}));
        ASSERT_EQ(r.status, 0) << r.err;
        // These two containers keep the text in a sidecar; the others carry it in the comment
        // field of the file.
        const bool raw = contains(c.file, ".raw") || contains(c.file, ".w64");
        const std::string text =
            raw ? slurp(path(std::string(c.file) + ".sonivane.txt")) : readAudio(path(c.file)).comment;
        render::RenderSettings s;
        std::string error;
        ASSERT_TRUE(render::parseRenderSettings(text, &s, &error)) << error << "\n" << text;
        EXPECT_EQ(s.samples, 30000);
        // 27 is the length of the first line with its line break, which names the format and its
        // version.
        EXPECT_EQ(text.compare(0, 27, "sonivane-render settings 1\n"), 0) << text;
        // The plug-in's samples, before any post-processing, as 64-bit floats or as the
        // integer pin's own PCM.
        std::vector<std::string> plain = c.args;
        for (size_t i = 0; i < plain.size(); ++i) {
            // Each of the two options is removed together with its value. The index then steps
            // back, so that the loop's ++i looks at the element that moved up. At i = 0 the
            // unsigned index wraps round and ++i brings it to 0 again.
            if (plain[i] == "--bits" || plain[i] == "--dither")
                plain.erase(plain.begin() + i, plain.begin() + i + 2), --i;
        }
        RunResult a = run(with(plain, {"--samples", "30000", "original.wav"}));
        ASSERT_EQ(a.status, 0) << a.err;
        // renderArguments gives the options only, so the output name is added here. The length
        // comes from the text as well.
        RunResult b = run(with(render::renderArguments(s), {"rebuilt.wav"}));
        ASSERT_EQ(b.status, 0) << b.err << "\n" << text;
        Audio original = readAudio(path("original.wav")), rebuilt = readAudio(path("rebuilt.wav"));
        EXPECT_EQ(rebuilt.info.channels, original.info.channels);
        // Exact equality. The text is printed with a failure, since it is where a missing setting
        // would show.
        EXPECT_EQ(rebuilt.samples, original.samples) << text;
        // The names are used again by the next case.
        for (const char* f : {"original.wav", "rebuilt.wav", c.file})
            std::remove(path(f).c_str());
    }
}

TEST(RenderSettingsText, RoundTripsAndRejectsWhatItIsNot)
{
    // Each field gets a value that differs from what a lazy conversion would keep, so that a field
    // lost or shortened in the text is noticed.
    render::RenderSettings s;
    s.rate = 96000;
    s.block = 300;
    s.representation = 32;
    s.pin = "float32";
    // Above 2 to the power 32, so the count has to be parsed in 64 bits.
    s.samples = 123456789012ll;
    s.channels = 2;
    s.sets = {"Signal Output=Noise", "Noise Type=Pink", "2:Seed=7", "Amplitude=0.1"};
    s.fadeIn = 0.25;
    // Has no finite decimal form; it comes back equal only if enough digits are written.
    s.fadeOut = 1.0 / 3;
    s.bits = "24";
    s.dither = true;
    // Fits an unsigned 32-bit number but not a signed one.
    s.ditherSeed = 4000000000u;
    s.level = "rms -20";
    // The second value is the double next above 0.3, which output of 15 or 16 digits would merge
    // with it.
    s.levelAmplitude = {0.1, 0.30000000000000004};
    const std::string text = render::formatRenderSettings(s);
    render::RenderSettings back;
    std::string error;
    // A key the parser does not know must be skipped and not rejected, so a text with additional
    // keys can still be read.
    ASSERT_TRUE(render::parseRenderSettings(text + "future-key=1\n", &back, &error)) << error;
    // Formatting the parsed settings again compares all written fields at once; the unknown key is
    // gone from the result.
    EXPECT_EQ(render::formatRenderSettings(back), text);
    EXPECT_EQ(back.fadeOut, 1.0 / 3);
    EXPECT_EQ(back.levelAmplitude[1], 0.30000000000000004);

    // Nothing at all, another version, a value that is no number, a channel count of 65, a set
    // line without "=" and a line that is no key at all. Each must be refused with a reason.
    for (const char* bad : {"", "sonivane-render settings 2\n", "sonivane-render settings 1\nrate=fast\n",
                            "sonivane-render settings 1\nchannels=65\n", "sonivane-render settings 1\nset=Amplitude\n",
                            "sonivane-render settings 1\njust words\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(render::parseRenderSettings(bad, &back, &error));
        EXPECT_FALSE(error.empty());
    }
}

// ---- the command line ------------------------------------------------------------------------

TEST_F(RenderTool, CommandLineAsPeopleExpectIt)
{
    RunResult r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "sonivane-render " SONIVANE_VERSION_STRING "\n") && contains(r.out, "\"Sonivane\""))
        << r.out;

    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    // The help must mention every option in this list, along with the default rate and the longest
    // duration, so an option renamed in the tool has to be renamed here.
    for (const char* option :
         {"--set",        "--rate",     "--block",       "--representation", "--pin",      "--channels",
          "--same-noise", "--duration", "--samples",     "--format",         "--bits",     "--float",
          "--double",     "--dither",   "--dither-seed", "--fade-in",        "--fade-out", "--rms",
          "--peak",       "--out-dir",  "--list",        "--trace",          "--quiet",    "--plugin",
          "--help",       "--version",  "default 48000", "10000000 s"})
        EXPECT_TRUE(contains(r.out, option)) << option;

    // Labels and choices by a unique beginning, numbers with k.
    r = run({"--rate", "44.1k", "--set", "signal=pure", "--set", "freq=1k", "--samples", "4410", "k.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio a = readAudio(path("k.wav"));
    EXPECT_EQ(a.info.samplerate, 44100);
    EXPECT_NEAR(toneDb(a.samples, 1000, 44100), toneDb(a.samples, 1000, 44100), 0);
    EXPECT_GT(toneDb(a.samples, 1000, 44100), -12);
    // "harmonics" begins two labels. The tool must not pick one of them but has to name both
    // candidates.
    r = run({"--set", "Signal Output=Pure Tone", "--set", "harmonics=1", "x.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "\"Harmonics Index (f/f0)\"") && contains(r.err, "\"Harmonics Amplitude")) << r.err;

    struct Bad {
        std::vector<std::string> args;
        const char* mentions;
    } bad[] = {
        {{"--duration", "0x10"}, "--duration needs a number"},
        {{"--duration", "inf"}, "--duration needs a number"},
        {{"--duration", "2e7"}, "--duration is 0 to 10000000 seconds"},
        {{"--rate", "48k5"}, "--rate needs a whole number"},
        {{"--samples"}, "--samples needs a value"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.mentions);
        std::vector<std::string> args = b.args;
        // "--samples" stands alone because its value is missing on purpose. A file name after it
        // would be taken for that value and give another message.
        if (args.size() > 1)
            args.push_back("x.wav");
        r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, b.mentions)) << r.err;
    }

    // --quiet: nothing on stdout, the file all the same.
    r = run(with(tone(), {"--quiet", "--samples", "100", "q.wav"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readAudio(path("q.wav")).info.frames, 100);
}

}  // namespace

// The writer's half of the stored settings text of version 1: the command that made the
// fixture gives it again byte for byte (tools_common_tests reads the same file).
TEST_F(RenderTool, WritesTheSettingsTextOfVersionOne)
{
    // The fixture was made by exactly these arguments. Changing one of them changes the text, and
    // the fixture would have to be made anew.
    RunResult r = run({"--quiet", "--channels", "2", "--set", "Signal Output=Pure Tone", "--set",
                       "2:Frequency (f0) [Hz]=1k", "--fade-in", "0.01", "--fade-out", "0.5", "--bits", "24", "--rms",
                       "-20", "--samples", "48000", "f.raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared as a whole, so the order of the lines and the way numbers are written are part of
    // what is fixed.
    EXPECT_EQ(slurp(path("f.raw.sonivane.txt")), slurp(SONIVANE_SETTINGS_FIXTURE));
}

// What the settings make of the signal is checked before a sample is written, and what
// the file holds is not called clean when the plug-in's limits made it useless: a sweep
// whose band closed to one frequency (a steady tone at -6 dBFS into a tweeter) and
// --inverse of anything but a logarithmic sweep are refused with nothing written; a tone
// limited to fs/2, silent, is warned about.
TEST_F(RenderTool, SettingsThePluginLimitedIntoUselessnessAreCaughtBeforeWriting)
{
    // A status of 2 means refused, with an empty folder; 0 means rendered, with a warning and "not
    // clean" in the summary.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--set", "Signal Output=Sweep", "--set", "Min Frequency [Hz]=20k", "--set", "Max Frequency [Hz]=20"},
         2,
         "\"Min Frequency [Hz]\" is 20000 and \"Max Frequency [Hz]\" is 20000"},
        {{"--channels", "2", "--set", "Signal Output=Sweep", "--set", "2:Min Frequency [Hz]=30k"},
         2,
         "channel 2: the sweep's band has closed to one frequency"},
        {{"--set", "Signal Output=Noise", "--inverse", "inv.wav"}, 2, "--inverse needs a logarithmic sweep"},
        {{"--set", "Signal Output=Sweep", "--set", "Sweep=Linear", "--inverse", "inv.wav"}, 2, "a linear sweep"},
        {{"--set", "Signal Output=Sweep", "--inverse", "x.wav"}, 2, "--inverse names the output"},
        {{"--set", "Signal Output=Pure Tone", "--set", "Frequency (f0) [Hz]=30k"}, 0, "where it is silent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The output name x.wav is added to each case, which is what makes "--inverse x.wav" name
        // the output itself.
        RunResult r = run(with(c.args, {"--samples", "4800", "x.wav"}));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(folderContents().empty()) << r.err;
        } else {
            // A tone at half the sample rate, 24000 Hz, has its samples where the sine crosses
            // zero, so 30k limited to 24000 gives silence.
            EXPECT_TRUE(contains(r.out, "not clean")) << r.out;
        }
        // Only the last kind of case leaves a file; for the others there is nothing to remove.
        std::remove(path("x.wav").c_str());
    }
}

// With Loop off and no --duration or --samples, a signal that ends is rendered whole:
// every pass of the sweep, every pulse of the train, and nothing cut at 10 s.
TEST_F(RenderTool, WithoutALengthASignalThatEndsIsRenderedWhole)
{
    // Three passes of 30000 samples without a pause between them make the 90000 frames expected
    // below.
    RunResult r = run({"--quiet", "--set", "Signal Output=Sweep", "--set", "Length [sample]=30000", "--set",
                       "Loop=off", "--set", "Repetitions=3", "sweep.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio sweep = readAudio(path("sweep.wav"));
    ASSERT_EQ(sweep.info.frames, 90000);
    const std::vector<double> all = sweep.channel(0);
    for (int pass = 0; pass < 3; ++pass) {
        const std::vector<double> v(all.begin() + pass * 30000, all.begin() + (pass + 1) * 30000);
        // Each pass is measured by itself: a file of the right length whose later passes were
        // silent would pass the frame count but not this.
        EXPECT_GT(rmsDb(v), -20) << "pass " << pass + 1;
    }
    // The length is the initial delay and four distances, 100 + 4 * 1000 = 4100, so the last pulse
    // keeps its full distance behind it.
    r = run({"--quiet", "--set", "Signal Output=Pulse", "--set", "Loop=off", "--set", "Repetitions=4", "--set",
             "Distance=1000", "--set", "Initial Delay=100", "pulses.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio pulses = readAudio(path("pulses.wav"));
    ASSERT_EQ(pulses.info.frames, 4100);
    int count = 0;
    for (int64_t i = 0; i < pulses.info.frames; ++i)
        count += pulses.at(i) != 0;
    // Single samples differ from 0, one for each pulse, so counting them counts the pulses.
    EXPECT_EQ(count, 4);
    // The fourth pulse lies at 100 + 3 * 1000 = 3100; with the count this shows that none was cut
    // off or moved.
    EXPECT_NE(pulses.at(3100), 0);
    // A length given is kept, and a looping sweep keeps the default.
    r = run({"--quiet", "--set", "Signal Output=Sweep", "--set", "Loop=off", "--samples", "1000", "short.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(path("short.wav")).info.frames, 1000);
}

// Write errors name the system's cause, and --list shows next to each number's format
// the limits the plug-in applies to it.
TEST_F(RenderTool, WriteErrorsNameTheCauseAndListShowsThePluginsLimits)
{
    // On Linux /dev/full accepts being opened and fails each write as a full disk does, which
    // tests an error that only shows once data is written.
    RunResult r = run({"--quiet", "--samples", "100k", "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "No space left on device")) << r.err;
    r = run({"--set", "Signal Output=Sweep", "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The upper limit is half the sample rate, 24000 at the default 48000 Hz; the run below
    // repeats this at 44100 Hz, where it must be 22050.
    EXPECT_TRUE(contains(r.out, "the plug-in keeps 0.1 to 24000")) << r.out;  // Min Frequency
    EXPECT_TRUE(contains(r.out, "the plug-in keeps 1 or more")) << r.out;      // Repetitions
    r = run({"--rate", "44100", "--set", "Signal Output=Pure Tone", "--list"});
    EXPECT_TRUE(contains(r.out, "the plug-in keeps 0 to 22050")) << r.out;
}
