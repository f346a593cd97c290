// The results in the forms people reuse them: FRD text beside the CSV, PCM impulse
// responses, comparison of several responses, and the decay views (waterfall,
// spectrogram), through the real command line on a rendered sweep passed through
// sonivane-test-system; the decay and axis computations on known signals.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "compare_command.h"
#include "decay_views.h"
#include "plots.h"
#include "result_plots.h"
#include "run_program.h"

namespace {

// Runs the built programs as child processes, reads back the files they write and checks the
// numbers in them. The suite setup makes one sweep and two simulated recordings in a shared
// scratch folder, and the Results tests measure these under output names of their own, so one test
// does not overwrite another's files. The DecayViews and Plots tests at the end use neither folder
// nor programs: they call the library directly with inputs whose answers can be worked out by
// hand.
const std::string kBuild = SONIVANE_BUILD_DIR;

// Runs argv (no shell); the exit status, its standard error in *err.
int run(const std::vector<std::string>& argv, std::string* err = nullptr)
{
    measure_test::Outcome r = measure_test::execute(argv);
    if (err)
        *err = r.err;
    return r.status;
}

// A file that cannot be opened gives an empty vector and no test failure here. Blank lines are
// kept as empty strings.
std::vector<std::string> lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Two separators in a row give an empty cell, but a trailing separator adds none: "a,,b" splits
// into three cells, "a,b," into two.
std::vector<std::string> split(const std::string& line, char sep)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, sep))
        cells.push_back(cell);
    return cells;
}

struct Wav {
    int format = 0;
    std::vector<double> samples;
    std::string comment;
};

// A failed open is recorded as a test failure, yet the caller goes on with an empty Wav, so a
// later size check has to stop it.
Wav readWav(const std::string& path)
{
    Wav w;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return w;
    // Only the sample encoding is kept. The container bits are masked off so that the value
    // compares directly with SF_FORMAT_PCM_16 and the like.
    w.format = info.format & SF_FORMAT_SUBMASK;
    // One sample per frame: this and the read below count on a mono file.
    w.samples.resize(static_cast<size_t>(info.frames));
    sf_read_double(f, w.samples.data(), info.frames);
    // libsndfile returns null when the file has no comment, and otherwise a pointer into the open
    // handle, so the text is copied before sf_close.
    const char* c = sf_get_string(f, SF_STR_COMMENT);
    w.comment = c ? c : "";
    sf_close(f);
    return w;
}

double peakOf(const std::vector<double>& v)
{
    double p = 0;
    for (double x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// The folder is static because the recordings are made once for the suite. Tests may add files to
// it but must leave sweep.wav, rec.wav and flat.wav as they are.
class Results : public ::testing::Test {
protected:
    static std::string dir;

    static void SetUpTestSuite()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/sonivane-results-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        // The sweep comes first: both simulated recordings below are made from it, and measure()
        // passes it as the stimulus.
        ASSERT_EQ(run({kBuild + "/sonivane-render", "--quiet", "--set", "Signal Output=Sweep", "--set", "Loop=OFF",
                       "--set", "Length [sec]=3", "--duration", "3", dir + "sweep.wav"}),
                  0);
        ASSERT_EQ(run({kBuild + "/sonivane-test-system", "--noise", "-90", "--delay", "480", dir + "sweep.wav",
                       dir + "rec.wav"}),
                  0);
        // The same delay and noise as rec.wav but without the filters, so that comparing the two
        // shows what the filters do.
        ASSERT_EQ(run({kBuild + "/sonivane-test-system", "--noise", "-90", "--delay", "480", "--poly", "1,0.05",
                       "--no-filters", dir + "sweep.wav", dir + "flat.wav"}),
                  0);
    }
    static void TearDownTestSuite() { run({"/bin/rm", "-rf", dir}); }

    // out is a prefix to which the tool adds its own endings: "frd" gives frd.frd and frd.fr.csv.
    // Plots are drawn unless extra holds --no-plots.
    static int measure(const std::string& recording, const std::string& out, std::vector<std::string> extra,
                       std::string* err = nullptr)
    {
        std::vector<std::string> argv = {kBuild + "/sonivane-measure", dir + recording, "--stimulus", dir + "sweep.wav",
                                         "--quiet", "--out", dir + out};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run(argv, err);
    }
};
std::string Results::dir;

TEST_F(Results, FrdHoldsTheCsvPointsAndValues)
{
    ASSERT_EQ(measure("rec.wav", "frd", {"--export", "frd", "--no-plots"}), 0);
    std::vector<std::string> frd = lines(dir + "frd.frd"), csv = lines(dir + "frd.fr.csv");
    std::vector<std::vector<std::string>> rows;
    for (const std::string& l : csv)
        if (!l.empty() && l[0] != '#' && l.compare(0, 9, "frequency") != 0)
            rows.push_back(split(l, ','));
    size_t row = 0;
    for (const std::string& l : frd) {
        if (l[0] == '*')
            continue;
        std::vector<std::string> cells = split(l, ' ');
        ASSERT_EQ(cells.size(), 3u) << l;
        ASSERT_LT(row, rows.size());
        // The cells are compared as text, so both files must print the same digits, not merely
        // close values.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(cells[i], rows[row][i]) << l;
        ++row;
    }
    // Together with the bound checked in the loop, this shows that neither file has a point the
    // other lacks.
    EXPECT_EQ(row, rows.size());
    EXPECT_GT(row, 400u);
    // The comment lines say what the CSV header says.
    EXPECT_EQ(frd[0], "* sonivane-measure");
    ASSERT_EQ(measure("rec.wav", "txt", {"--export", "txt", "--no-plots"}), 0);
    EXPECT_EQ(lines(dir + "txt.txt").size(), frd.size());
}

TEST_F(Results, PcmImpulseResponsesAreTheFloatOneScaledToTheStatedPeak)
{
    ASSERT_EQ(measure("rec.wav", "float", {"--no-plots"}), 0);
    Wav ref = readWav(dir + "float.ir.wav");
    ASSERT_EQ(ref.format, SF_FORMAT_FLOAT);
    struct Case {
        const char* name;
        int format;
        double lsb;
    } cases[] = {{"pcm16", SF_FORMAT_PCM_16, 1.0 / 32768}, {"pcm24", SF_FORMAT_PCM_24, 1.0 / 8388608},
                 {"pcm32", SF_FORMAT_PCM_32, 1.0 / 2147483648.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(measure("rec.wav", c.name, {"--ir-format", c.name, "--no-plots"}), 0);
        Wav w = readWav(dir + c.name + ".ir.wav");
        EXPECT_EQ(w.format, c.format);
        ASSERT_EQ(w.samples.size(), ref.samples.size());
        // The stated peak is -1 dBFS, 10^(-1/20) = 0.8913, met to within one step of the format.
        EXPECT_NEAR(peakOf(w.samples), std::pow(10.0, -1.0 / 20), c.lsb);
        // The gain comes from the two peaks, not from the stated scale: the loop shows that one
        // factor fits the whole response. Of the statement itself only the words "scaled by" are
        // looked for, in the WAV comment and in the CSV header.
        double gain = peakOf(w.samples) / peakOf(ref.samples);
        double worst = 0;
        for (size_t i = 0; i < w.samples.size(); ++i)
            worst = std::max(worst, std::fabs(w.samples[i] - gain * ref.samples[i]));
        // The float file holds 24 bits of mantissa: below that the PCM file is the finer.
        EXPECT_LE(worst, c.lsb + 1e-7);
        EXPECT_NE(w.comment.find("scaled by"), std::string::npos) << w.comment;
        bool stated = false;
        for (const std::string& l : lines(dir + c.name + ".fr.csv"))
            stated = stated || (l[0] == '#' && l.find("scaled by") != std::string::npos);
        EXPECT_TRUE(stated);
    }
}

TEST_F(Results, CompareOverlaysAndDiffersFromTheFirst)
{
    ASSERT_EQ(measure("rec.wav", "a", {"--no-plots"}), 0);
    ASSERT_EQ(measure("flat.wav", "b", {"--no-plots"}), 0);
    std::string err;
    ASSERT_EQ(run({kBuild + "/sonivane-measure", "compare", dir + "a.fr.csv", dir + "b.fr.csv", dir + "a.fr.csv",
                   "--out", dir + "cmp"},
                  &err),
              0)
        << err;
    struct stat st;
    EXPECT_EQ(stat((dir + "cmp.compare.png").c_str(), &st), 0);
    EXPECT_EQ(stat((dir + "cmp.compare.svg").c_str(), &st), 0);
    std::vector<std::string> rows;
    std::vector<std::string> header;
    // The first line that is no comment is split into header. Each later line is pushed onto rows,
    // and a copy of rows is then assigned back to it, which changes nothing more. Both conditions
    // see the same header, since it changes only in the assignment itself.
    for (const std::string& l : lines(dir + "cmp.compare.csv"))
        if (l[0] != '#')
            (header.empty() ? header : rows) = header.empty() ? split(l, ',') : (rows.push_back(l), rows);
    // Frequency, two columns for each of three files and two for each of two differences: 1 + 6 +
    // 4 = 11. Hence the differences from the first file stand at 7 and 9.
    ASSERT_EQ(header.size(), 11u);
    EXPECT_EQ(header[5], "magnitude_db_3");
    EXPECT_EQ(header[7], "diff_2_db");
    ASSERT_GT(rows.size(), 100u);
    measure::StoredResponse b;
    ASSERT_TRUE(measure::readResponseCsv(dir + "b.fr.csv", &b, &err)) << err;
    double largest = 0;
    for (const std::string& r : rows) {
        std::vector<std::string> c = split(r, ',');
        // The file compared with itself differs by nothing; the flat system differs by the
        // test system's filters (a +6 dB peak at 1 kHz, a 40 Hz high-pass).
        EXPECT_EQ(c[9], "0.00000") << r;
        double f = std::atof(c[0].c_str());
        bool valid = false;
        // The difference is the second file minus the first, with the second's curve evaluated at
        // this row's frequency.
        double expected = measure::magnitudeAt(b, f, &valid) - std::atof(c[1].c_str());
        EXPECT_NEAR(std::atof(c[7].c_str()), expected, 1e-4);
        // The peak is in the first file, so the difference near 1 kHz is about -6 dB; the sign is
        // turned to search for a maximum.
        if (f > 900 && f < 1100)
            largest = std::max(largest, -std::atof(c[7].c_str()));
    }
    EXPECT_NEAR(largest, 6.0, 0.3);
}

TEST_F(Results, RefusesWhatItCannotUse)
{
    std::ofstream(dir + "junk.fr.csv") << "# nothing\nfrequency_hz,magnitude_db,valid\n100,abc,ok\n";
    // Status 2 goes with a command line that cannot be used, 1 with a file that cannot be read or
    // parsed.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"compare", dir + "junk.fr.csv", dir + "junk.fr.csv"}, 1, "junk.fr.csv line 3"},
        {{"compare", dir + "junk.fr.csv"}, 2, "two or more"},
        {{"compare", dir + "missing.fr.csv", dir + "junk.fr.csv"}, 1, "cannot read"},
        {{dir + "rec.wav", "--stimulus", dir + "sweep.wav", "--ir-format", "wav"}, 2, "--ir-format"},
        {{dir + "rec.wav", "--stimulus", dir + "sweep.wav", "--export", "csv"}, 2, "--export"},
        {{dir + "rec.wav", "--stimulus", dir + "sweep.wav", "--waterfall=1:300"}, 2, "--waterfall"},
        {{dir + "rec.wav", "--stimulus", dir + "sweep.wav", "--range", "0:-10"}, 2, "--range"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kBuild + "/sonivane-measure"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(run(argv, &err), c.status) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST_F(Results, DecayViewsAreDrawn)
{
    ASSERT_EQ(measure("rec.wav", "views", {"--waterfall=0.5:20:40:12", "--spectrogram"}), 0);
    for (const char* f : {"views.waterfall.png", "views.waterfall.svg", "views.spectrogram.png",
                          "views.spectrogram.svg", "views.fr.png", "views.ir.png", "views.hd.png"}) {
        // The size only rules out an empty or stub image; what is drawn is not checked.
        struct stat st;
        EXPECT_EQ(stat((dir + f).c_str(), &st), 0) << f;
        EXPECT_GT(st.st_size, 1000) << f;
    }
}

// A decaying 1 kHz tone, e^(-t/tau): each waterfall slice at 1 kHz lies 8.686 t/tau dB
// below the first, since every later window holds the same decay scaled down.
TEST(DecayViews, WaterfallFollowsAKnownDecay)
{
    const int fs = 48000;
    const double tau = 0.05;
    std::vector<double> ir(fs);
    for (int n = 0; n < fs; ++n)
        ir[n] = std::exp(-n / (tau * fs)) * std::sin(2 * M_PI * 1000.0 * n / fs);
    measure::WaterfallSettings s;
    s.riseMs = 0.5, s.rangeMs = 100, s.windowMs = 200, s.slices = 11;
    measure::DecayMap map = measure::cumulativeSpectralDecay(ir, 0, fs, s, 500, 2000);
    // The map's frequencies need not include 1000 Hz exactly, so the nearest one is taken.
    size_t k1 = 0;
    for (size_t i = 0; i < map.frequencies.size(); ++i)
        if (std::fabs(map.frequencies[i] - 1000) < std::fabs(map.frequencies[k1] - 1000))
            k1 = i;
    ASSERT_EQ(map.levelDb.size(), 11u);
    for (size_t k = 1; k < map.levelDb.size(); ++k) {
        // 8.6859 is 20/ln 10, the dB in one time constant. A slice at 10 ms should lie 8.6859 *
        // 0.01 / 0.05 = 1.74 dB down.
        double t = map.timesMs[k] / 1000;
        EXPECT_NEAR(map.levelDb[k][k1] - map.levelDb[0][k1], -8.6859 * t / tau, 0.3) << "slice at " << t << " s";
    }
}

TEST(DecayViews, EnergyTimeCurveAndPhaseUnwrapping)
{
    // A pulse's envelope peaks at the pulse; a decaying tone's envelope falls on a
    // straight line in dB whatever the phase of the tone at each sample.
    std::vector<double> pulse(256, 0.0);
    pulse[100] = 1;
    std::vector<double> e = measure::energyTimeCurveDb(pulse);
    // The curve is relative to its own maximum, so the pulse reads exactly 0 dB.
    EXPECT_EQ(e[100], 0);
    EXPECT_LT(e[180], -20);
    const double tau = 1000;  // samples
    std::vector<double> tone(8192);
    for (size_t n = 0; n < tone.size(); ++n)
        tone[n] = std::exp(-(n / tau)) * std::sin(2 * M_PI * 0.05 * n);
    e = measure::energyTimeCurveDb(tone);
    // The tone's period is 20 samples, so these points fall at different phases. At 2000 the tone
    // itself crosses zero, yet its envelope must still be 8.69 dB below that at 1000.
    for (int n : {1003, 2000, 3001, 4002})
        EXPECT_NEAR(e[n] - e[1000], -8.6859 * (n - 1000) / tau, 0.1) << n;
    // Each step is brought within half a turn by adding whole turns: 170 to -170 is -340, taken as
    // +20, giving 190. The step from -10 to 170 is exactly +180 and stays, giving 530; the last,
    // 358, becomes -2.
    std::vector<double> u = measure::unwrapDegrees({170, -170, -10, 170, -179, 179});
    std::vector<double> want = {170, 190, 350, 530, 541, 539};
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_DOUBLE_EQ(u[i], want[i]);
}

TEST(Plots, FrequencyTicksInOneTwoFiveSteps)
{
    auto texts = [](double lo, double hi) {
        std::string s;
        for (const measure::AxisTick& t : measure::frequencyTicks(lo, hi))
            s += (s.empty() ? "" : " ") + t.text;
        return s;
    };
    // Both ends of the range count when they are ticks themselves. Below, 22.45 leaves out 20, and
    // a lower limit of 0, which has no place on a logarithmic axis, gives no ticks.
    EXPECT_EQ(texts(20, 20000), "20 50 100 200 500 1k 2k 5k 10k 20k");
    EXPECT_EQ(texts(22.45, 21381.6), "50 100 200 500 1k 2k 5k 10k 20k");
    EXPECT_EQ(texts(1, 3), "1 2");
    EXPECT_EQ(texts(0, 100), "");
}

}  // namespace
