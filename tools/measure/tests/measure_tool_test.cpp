// sonivane-measure through its command line on real files: Sonivane's sweeps rendered
// by sonivane-render, passed through sonivane-test-system (a known polynomial and
// filters, with noise, delay, a sound card with loopback, clock drift), measured, and
// the CSVs compared with the system's exact response.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_file.h"
#include "biquad.h"
#include "fft.h"
#include "csv_table.h"
#include "run_program.h"
#include "stimulus.h"

namespace {

using measure::Biquad;
using measure_test::execute;
using measure_test::readCsv;
using measure_test::Table;
using measure_test::Outcome;

const std::string kBuild = SONIVANE_BUILD_DIR;
const double kFs = 48000;

// Rows of a CSV written by the tool, by column name.
// The device of the test system: x + 0.1x^2 + 0.05x^3, 40 Hz high-pass, +6 dB at 1 kHz.
double filterDb(double f)
{
    std::complex<double> h =
        Biquad::highPass(40, std::sqrt(0.5), kFs).response(f, kFs) * Biquad::peak(1000, 1, 6, kFs).response(f, kFs);
    return 20 * std::log10(std::abs(h));
}
double cardDb(double f)
{
    std::complex<double> h =
        Biquad::lowPass1(20000, kFs).response(f, kFs) * Biquad::highPass(10, std::sqrt(0.5), kFs).response(f, kFs);
    return 20 * std::log10(std::abs(h));
}

class MeasureTool : public measure_test::ScratchFolderTest {
protected:
    MeasureTool() : ScratchFolderTest("sonivane-measure-test") {}

    // Renders a signal; sonivane-render stores its settings in the file.
    std::string render(const std::string& name, const std::vector<std::string>& sets, int64_t samples)
    {
        std::vector<std::string> a = {kBuild + "/sonivane-render", "--samples", std::to_string(samples), "--quiet"};
        for (const std::string& s : sets) {
            a.push_back("--set");
            a.push_back(s);
        }
        a.push_back(path(name));
        Outcome r = execute(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return path(name);
    }
    std::string passThrough(const std::string& input, const std::string& name, std::vector<std::string> options)
    {
        std::vector<std::string> a = {kBuild + "/sonivane-test-system"};
        a.insert(a.end(), options.begin(), options.end());
        a.push_back(input);
        a.push_back(path(name));
        Outcome r = execute(a);
        EXPECT_EQ(r.status, 0) << r.err;
        return path(name);
    }
    // Measures and returns the summary; base is the recording without ".wav".
    Outcome measureFile(const std::string& recording, const std::string& stimulus, std::vector<std::string> options)
    {
        std::vector<std::string> a = {kBuild + "/sonivane-measure", recording, "--stimulus", stimulus, "--no-plots"};
        a.insert(a.end(), options.begin(), options.end());
        Outcome r = execute(a);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r;
    }
    static std::string base(const std::string& recording) { return recording.substr(0, recording.size() - 4); }
};

// Largest |measured - expected| over valid points from lo to hi Hz.
double worstError(const Table& t, double lo, double hi, double (*expected)(double), double offsetDb = 0)
{
    double worst = 0;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        double f = t.number(i, "frequency_hz");
        if (f < lo || f > hi)
            continue;
        EXPECT_EQ(t.text(i, "valid"), "ok") << "at " << f << " Hz";
        worst = std::max(worst, std::fabs(t.number(i, "magnitude_db") - expected(f) - offsetDb));
    }
    return worst;
}

struct SweepCase {
    const char* name;
    std::vector<std::string> sets;
    int64_t samples;
};

const std::vector<SweepCase> kSweeps = {
    {"time, logarithmic", {"Signal Output=Sweep", "Length [sample]=240000"}, 240000},
    {"time, linear", {"Signal Output=Sweep", "Sweep=Linear", "Length [sample]=240000"}, 240000},
    {"frequency, logarithmic",
     {"Signal Output=Sweep", "Domain Generation=Frequency", "Length [sample]=262144"},
     262144},
    {"frequency, linear",
     {"Signal Output=Sweep", "Sweep=Linear", "Domain Generation=Frequency", "Length [sample]=262144"},
     262144},
};

TEST_F(MeasureTool, RecoversTheLinearResponseFromEverySweep)
{
    for (const SweepCase& c : kSweeps) {
        SCOPED_TRACE(c.name);
        std::string sweep = render("sweep.wav", c.sets, c.samples);
        std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
        measureFile(rec, sweep, {});
        double err = worstError(readCsv(base(rec) + ".fr.csv"), 50, 15000, filterDb);
        std::printf("[ figure ] %s sweep, spectral division: largest error 50 Hz..15 kHz %.5f dB\n", c.name, err);
        EXPECT_LT(err, 0.05);
        if (std::string(c.name) == "time, logarithmic") {
            measureFile(rec, sweep, {"--method", "inverse", "--out", path("inv")});
            double inv = worstError(readCsv(path("inv.fr.csv")), 50, 15000, filterDb);
            std::printf("[ figure ] %s sweep, time-reversed inverse filter: largest error %.4f dB\n", c.name, inv);
            EXPECT_LT(inv, 0.5);
        }
    }
}

// The exact stimulus comes back from its settings: the sweep measured against itself is
// a unit pulse at lag 0.
TEST_F(MeasureTool, TheStimulusRebuiltFromItsSettingsIsTheRenderedOne)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    Outcome r = measureFile(sweep, sweep, {"--out", path("self")});
    EXPECT_NE(r.out.find("rebuilt by sonivane-render from the stored settings"), std::string::npos) << r.out;
    measure::Audio ir;
    std::string error;
    ASSERT_TRUE(measure::readAudio(path("self.ir.wav"), &ir, &error)) << error;
    EXPECT_NE(ir.comment.find("pre-delay 100.000 ms"), std::string::npos) << ir.comment;
    size_t peak = 0;
    for (size_t i = 0; i < ir.channels[0].size(); ++i)
        if (std::fabs(ir.channels[0][i]) > std::fabs(ir.channels[0][peak]))
            peak = i;
    EXPECT_EQ(peak, 4800u);  // the 100 ms pre-delay
    Table t = readCsv(path("self.fr.csv"));
    EXPECT_EQ(t.note("latency: ").compare(0, 9, "0 samples"), 0) << t.note("latency: ");
    EXPECT_LT(worstError(t, 50, 15000, [](double) { return 0.0; }), 0.05);
}

// sonivane-render --inverse writes the filter that turns the sweep into a pulse: the
// convolution peaks at lag L - 1 with unit gain, and its spectrum is flat over the band
// but for the ripple of the sweep's abrupt ends (a few tenths of a dB, unwindowed).
TEST_F(MeasureTool, RenderWritesTheInverseFilterBesideTheSweep)
{
    std::vector<std::string> a = {kBuild + "/sonivane-render", "--samples", "240000", "--quiet", "--inverse",
                                  path("inverse.wav")};
    for (const std::string& s : kSweeps[0].sets)
        a.insert(a.end(), {"--set", s});
    a.push_back(path("sweep.wav"));
    Outcome r = execute(a);
    ASSERT_EQ(r.status, 0) << r.err;
    measure::Audio sweep, inverse;
    std::string error;
    ASSERT_TRUE(measure::readAudio(path("sweep.wav"), &sweep, &error)) << error;
    ASSERT_TRUE(measure::readAudio(path("inverse.wav"), &inverse, &error)) << error;
    ASSERT_EQ(inverse.frames(), 240000);
    measure::RealFft fft(524288);
    std::vector<measure::Complex> X, V;
    fft.forward(sweep.channels[0].data(), sweep.frames(), &X);
    fft.forward(inverse.channels[0].data(), inverse.frames(), &V);
    double lo = 1e9, hi = -1e9;
    for (size_t k = 0; k < X.size(); ++k) {
        double f = k * kFs / 524288;
        if (f >= 100 && f <= 10000) {
            double db = 20 * std::log10(std::abs(X[k] * V[k]));
            lo = std::min(lo, db), hi = std::max(hi, db);
        }
        X[k] *= V[k];
    }
    std::vector<double> pulse;
    fft.inverse(X, &pulse);
    size_t peak = 0;
    for (size_t i = 0; i < pulse.size(); ++i)
        if (std::fabs(pulse[i]) > std::fabs(pulse[peak]))
            peak = i;
    std::printf("[ figure ] sweep * inverse filter: peak %.4f at %zu, 100 Hz..10 kHz within %.3f..%.3f dB\n",
                pulse[peak], peak, lo, hi);
    EXPECT_EQ(peak, 239999u);
    EXPECT_GT(lo, -0.3);
    EXPECT_LT(hi, 0.3);
    // Another signal has no such filter: said before anything is written, a usage error.
    Outcome n = execute({kBuild + "/sonivane-render", "--samples", "4800", "--quiet", "--inverse", path("n.wav"),
                         "--set", "Signal Output=Noise", path("noise.wav")});
    EXPECT_EQ(n.status, 2);
    EXPECT_NE(n.err.find("logarithmic sweep"), std::string::npos) << n.err;
    struct stat st;
    EXPECT_NE(stat(path("noise.wav").c_str(), &st), 0);
}

// x + 0.1x^2 + 0.05x^3 at amplitude A = 0.5 (-6 dBFS): H2 = 0.1 A^2/2 and H3 = 0.05 A^3/4
// over the fundamental A + 0.75 0.05 A^3.
TEST_F(MeasureTool, HarmonicsOfAPolynomialMatchTheoryAndStayApart)
{
    const double A = 0.5;
    const double fundamental = A + 0.75 * 0.05 * A * A * A;
    const double h2 = 20 * std::log10(0.1 * A * A / 2 / fundamental);
    const double h3 = 20 * std::log10(0.05 * A * A * A / 4 / fundamental);
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--no-filters"});
    measureFile(rec, sweep, {});
    Table t = readCsv(base(rec) + ".hd.csv");
    double worst2 = 0, worst3 = 0;
    int points = 0;
    for (size_t i = 0; i < t.rows.size(); ++i) {
        double f = t.number(i, "frequency_hz");
        if (f < 50)
            continue;
        if (t.text(i, "h2_valid") == "ok")
            worst2 = std::max(worst2, std::fabs(t.number(i, "h2_db") - h2)), ++points;
        if (t.text(i, "h3_valid") == "ok")
            worst3 = std::max(worst3, std::fabs(t.number(i, "h3_db") - h3));
    }
    std::printf("[ figure ] H2 theory %.3f dB, largest error %.4f dB; H3 theory %.3f dB, largest error %.4f dB\n", h2,
                worst2, h3, worst3);
    EXPECT_GT(points, 200);
    EXPECT_LT(worst2, 0.1);
    EXPECT_LT(worst3, 0.1);

    // A pure square law and a pure cube: at every point where an absent order stands above
    // the noise floor, it stays 80 dB below the fundamental.
    struct Leak {
        const char* poly;
        int order;
    };
    for (Leak l : {Leak {"1,0.1", 2}, Leak {"1,0,0.05", 3}}) {
        SCOPED_TRACE(l.poly);
        std::string r = passThrough(sweep, "leak.wav", {"--no-filters", "--poly", l.poly});
        measureFile(r, sweep, {});
        Table h = readCsv(base(r) + ".hd.csv");
        double worst = -INFINITY, worstOwn = -INFINITY;
        const std::string own = "h" + std::to_string(l.order) + "_db";
        for (size_t i = 0; i < h.rows.size(); ++i) {
            if (h.number(i, "frequency_hz") < 50)
                continue;
            for (int k = 2; k <= 9; ++k) {
                const std::string name = "h" + std::to_string(k);
                if (k == l.order || h.text(i, name + "_valid") != "ok")
                    continue;
                double v = h.number(i, name + "_db");
                worst = std::max(worst, v);
                if (std::isfinite(h.number(i, own)))
                    worstOwn = std::max(worstOwn, v - h.number(i, own));
            }
        }
        std::printf(
            "[ figure ] only order %d present: largest other order %.1f dB below the fundamental, %.1f dB below "
            "order %d\n",
            l.order, -worst, -worstOwn, l.order);
        EXPECT_LT(worst, -80);
    }
}

TEST_F(MeasureTool, NoiseDelayAndLoopback)
{
    struct Case {
        const SweepCase* sweep;
    };
    for (const SweepCase* c : {&kSweeps[0], &kSweeps[2]}) {
        SCOPED_TRACE(c->name);
        std::string sweep = render("sweep.wav", c->sets, c->samples);
        // The noise floor needs a stretch of noise after the response: 1.5 s of silence.
        std::string rec =
            passThrough(sweep, "rec.wav", {"--poly", "1", "--noise", "-60", "--delay", "1234", "--tail", "1.5"});
        measureFile(rec, sweep, {});
        Table t = readCsv(base(rec) + ".fr.csv");
        EXPECT_EQ(t.note("latency: ").compare(0, 13, "1234 samples "), 0) << t.note("latency: ");
        std::string range = t.note("impulse response: ");
        double dr = std::atof(range.substr(range.find("dynamic range ") + 14).c_str());
        std::printf("[ figure ] %s sweep with -60 dBFS noise: impulse-response dynamic range %.1f dB\n", c->name, dr);
        EXPECT_GE(dr, 90);
    }
    // The sound card's 20 kHz low-pass, 10 Hz high-pass and 300-sample latency are in both
    // channels; the reference divides them out.
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "card.wav", {"--poly", "1", "--loopback", "--delay", "300"});
    measureFile(rec, sweep, {"--reference", "2"});
    Table t = readCsv(base(rec) + ".fr.csv");
    double err = worstError(t, 50, 15000, filterDb);
    EXPECT_EQ(t.note("latency: ").compare(0, 10, "0 samples "), 0) << t.note("latency: ");
    std::printf("[ figure ] loopback reference: largest error 50 Hz..15 kHz %.5f dB\n", err);
    EXPECT_LT(err, 0.05);
    measureFile(rec, sweep, {"--channel", "1", "--out", path("plain")});
    Table plain = readCsv(path("plain.fr.csv"));
    EXPECT_EQ(plain.note("latency: ").compare(0, 12, "300 samples "), 0) << plain.note("latency: ");
    auto withCard = [](double f) { return filterDb(f) + cardDb(f); };
    EXPECT_GT(worstError(plain, 50, 15000, [](double f) { return filterDb(f); }), 0.5);
    EXPECT_LT(worstError(plain, 50, 15000, +withCard), 0.05);
}

// Eight passes of a one-second sweep: far longer than one transform, so the recording is read and
// deconvolved in pieces. The response, the noise floor from the stretch after the first
// pass and the division by the loopback come out as from a recording held whole.
TEST_F(MeasureTool, ManyPassesReadInPieces)
{
    std::string sweep = render("short.wav", {"Signal Output=Sweep", "Length [sample]=48000"}, 8 * 48000);
    std::string rec = passThrough(sweep, "many.wav", {"--poly", "1", "--noise", "-90", "--delay", "777", "--loopback"});
    auto withCard = [](double f) { return filterDb(f) + cardDb(f); };
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* latency;
        double (*expected)(double);
    };
    const std::vector<Case> cases = {
        {"the channel alone", {"--channel", "1", "--out", path("plain")}, "777 samples ", +withCard},
        {"against the loopback", {"--reference", "2", "--out", path("ref")}, "0 samples ", filterDb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        measureFile(rec, sweep, c.options);
        Table t = readCsv(c.options.back() + ".fr.csv");
        EXPECT_EQ(t.note("latency: ").compare(0, std::strlen(c.latency), c.latency), 0) << t.note("latency: ");
        EXPECT_EQ(t.note("passes averaged: ").compare(0, 2, "8 "), 0) << t.note("passes averaged: ");
        EXPECT_EQ(t.note("noise floor: ").compare(0, 10, "from the d"), 0) << t.note("noise floor: ");
        std::string range = t.note("impulse response: ");
        double dr = std::atof(range.substr(range.find("dynamic range ") + 14).c_str());
        double err = worstError(t, 100, 15000, c.expected);
        std::printf("[ figure ] 8 passes, %s: largest error 100 Hz..15 kHz %.5f dB, dynamic range %.1f dB\n", c.name,
                    err, dr);
        EXPECT_LT(err, 0.05);
        EXPECT_GE(dr, 80);
        EXPECT_LT(dr, 140);  // a noise stretch read as zeros would show no noise at all
    }
}

// Stored settings of a render far longer than the rebuild holds (2^27 samples): only one
// pass of the sweep is rebuilt, and the recording, three of those passes, is measured.
TEST_F(MeasureTool, StoredSettingsOfManyPassesRebuildOnePass)
{
    std::string sweep = render("pass.wav", {"Signal Output=Sweep", "Length [sample]=48000"}, 3 * 48000);
    std::string rec = passThrough(sweep, "three.wav", {"--poly", "1", "--delay", "321"});
    {
        std::ofstream settings(path("long.txt"));
        settings << "sonivane-render settings 1\nrate=48000\nsamples=134217728\nchannels=1\n"
                    "set=Signal Output=Sweep\nset=Length [sample]=48000\n";
    }
    Outcome r = execute(
        {kBuild + "/sonivane-measure", rec, "--settings", path("long.txt"), "--no-plots", "--out", path("long")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    measureFile(rec, sweep, {"--out", path("file")});
    Table t = readCsv(path("long.fr.csv")), u = readCsv(path("file.fr.csv"));
    EXPECT_EQ(t.note("latency: ").compare(0, 12, "321 samples "), 0) << t.note("latency: ");
    EXPECT_EQ(t.note("passes averaged: ").compare(0, 2, "3 "), 0) << t.note("passes averaged: ");
    ASSERT_EQ(t.rows.size(), u.rows.size());
    for (size_t i = 0; i < t.rows.size(); ++i)
        EXPECT_EQ(t.rows[i], u.rows[i]) << "the same pass rebuilt as from the rendered file's own settings";
}

// The full system (polynomial and filters) at amplitude 0.5, its clock 50 ppm fast, three passes.
TEST_F(MeasureTool, ClockDriftIsEstimatedAndCorrected)
{
    const double A = 0.5;
    const double gain = 1 + 0.75 * 0.05 * A * A;  // the cube's share of the fundamental
    std::string sweep = render("sweep.wav", kSweeps[0].sets, 3 * kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--drift", "50"});
    Outcome r = measureFile(rec, sweep, {});
    Table t = readCsv(base(rec) + ".fr.csv");
    std::string drift = t.note("drift: ");
    double ppm = std::atof(drift.c_str());
    std::printf("[ figure ] drift: %s\n", drift.c_str());
    EXPECT_NEAR(ppm, 50, 2);
    EXPECT_NE(t.note("passes averaged: ").find("3"), std::string::npos);
    static double offset;
    offset = 20 * std::log10(gain);
    double err = worstError(t, 50, 15000, [](double f) { return filterDb(f) + offset; });
    Table h = readCsv(base(rec) + ".hd.csv");
    double worst2 = 0, worst3 = 0;
    for (size_t i = 0; i < h.rows.size(); ++i) {
        double f = h.number(i, "frequency_hz");
        if (f < 50)
            continue;
        double e2 = 20 * std::log10(0.1 * A / 2 / gain) + filterDb(2 * f) - filterDb(f);
        double e3 = 20 * std::log10(0.05 * A * A / 4 / gain) + filterDb(3 * f) - filterDb(f);
        if (h.text(i, "h2_valid") == "ok")
            worst2 = std::max(worst2, std::fabs(h.number(i, "h2_db") - e2));
        if (h.text(i, "h3_valid") == "ok")
            worst3 = std::max(worst3, std::fabs(h.number(i, "h3_db") - e3));
    }
    std::printf("[ figure ] after drift correction: response error %.4f dB, H2 error %.4f dB, H3 error %.4f dB\n", err,
                worst2, worst3);
    EXPECT_LT(err, 0.1);
    EXPECT_LT(worst2, 0.3);
    EXPECT_LT(worst3, 0.3);

    measureFile(rec, sweep, {"--no-drift-correction", "--out", path("uncorrected")});
    double before =
        worstError(readCsv(path("uncorrected.fr.csv")), 50, 15000, [](double f) { return filterDb(f) + offset; });
    std::printf("[ figure ] without the correction: response error %.3f dB\n", before);
}

TEST_F(MeasureTool, CalibrationAndClippingReachThePoints)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
    {
        std::ofstream cal(path("mic.txt"));
        cal << "\"Sens Factor =-1.5dB\"\n100\t0\n10000\t6.0\t-12\n";
    }
    measureFile(rec, sweep, {"--calibration", path("mic.txt"), "--out", path("cal")});
    Table t = readCsv(path("cal.fr.csv"));
    static double (*expected)(double);
    expected = [](double f) {
        double c = f <= 100 ? 0 : f >= 10000 ? 6 : 6 * std::log(f / 100) / std::log(100.0);
        return filterDb(f) - c;
    };
    EXPECT_LT(worstError(t, 50, 15000, expected), 0.05);

    // Into a 16-bit file the +6 dB peak at 1 kHz clips; 100 Hz does not.
    std::string clipped = passThrough(sweep, "clip.wav", {"--poly", "1.5", "--int16"});
    measureFile(clipped, sweep, {});
    Table c = readCsv(base(clipped) + ".fr.csv");
    for (size_t i = 0; i < c.rows.size(); ++i) {
        double f = c.number(i, "frequency_hz");
        if (std::fabs(std::log2(f / 1000)) < 0.05) {
            EXPECT_EQ(c.text(i, "valid"), "clipped") << f;
        }
        if (std::fabs(std::log2(f / 100)) < 0.05) {
            EXPECT_EQ(c.text(i, "valid"), "ok") << f;
        }
    }
}

TEST_F(MeasureTool, AnalyzeFindsTheSlope)
{
    std::string white = render("white.wav", {"Signal Output=Noise"}, 480000);
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, 0.05);
    std::vector<double> up(480000), down(480000);
    double previous = 0, integral = 0;
    for (size_t i = 0; i < up.size(); ++i) {
        double v = g(rng);
        up[i] = v - previous;  // first difference: +6.02 dB/octave well below fs/2
        previous = v;
        integral = 0.9999 * integral + v * 0.01;  // leaky integral: -6.02 dB/octave above 1 Hz
        down[i] = integral;
    }
    std::string error;
    ASSERT_TRUE(measure::writeAudio(path("up.wav"), {up}, 48000, measure::SampleWidth::Float32, "", &error));
    ASSERT_TRUE(measure::writeAudio(path("down.wav"), {down}, 48000, measure::SampleWidth::Float32, "", &error));
    struct Case {
        std::string file;
        double slope, tolerance;
    };
    // White noise over the default band, 100 Hz to 10 kHz; the others where the first
    // difference still rises by 6.02 dB per octave.
    for (const Case& c :
         {Case {white, 0, 0.05}, Case {path("up.wav"), 6.0206, 0.1}, Case {path("down.wav"), -6.0206, 0.1}}) {
        std::vector<std::string> a = {kBuild + "/sonivane-measure", "analyze", c.file};
        if (c.slope != 0)
            a.insert(a.end(), {"--band", "100:2000"});
        Outcome r = execute(a);
        ASSERT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("slope ");
        ASSERT_NE(at, std::string::npos) << r.out;
        double slope = std::atof(r.out.c_str() + at + 6);
        std::printf("[ figure ] analyze %s: slope %+.4f dB/octave (expected %+.4f)\n", c.file.c_str(), slope, c.slope);
        EXPECT_NEAR(slope, c.slope, c.tolerance);
    }
    Outcome r = execute({kBuild + "/sonivane-measure", "analyze", white});
    EXPECT_NE(r.out.find("crest factor"), std::string::npos);
    struct stat st;
    EXPECT_EQ(stat((white.substr(0, white.size() - 4) + ".spectrum.png").c_str(), &st), 0);
    EXPECT_EQ(stat((white.substr(0, white.size() - 4) + ".spectrum.svg").c_str(), &st), 0);
}

TEST_F(MeasureTool, PlotsAreWrittenAsPngAndSvg)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {});
    Outcome r = execute({kBuild + "/sonivane-measure", rec, "--stimulus", sweep});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {".ir.png", ".ir.svg", ".fr.png", ".fr.svg", ".hd.png", ".hd.svg"}) {
        std::ifstream f(base(rec) + name, std::ios::binary);
        char head[8] = {0};
        f.read(head, 8);
        EXPECT_TRUE(f.good()) << name;
        if (std::string(name).find("png") != std::string::npos) {
            EXPECT_EQ(std::string(head + 1, 3), "PNG") << name;
        } else {
            EXPECT_EQ(std::string(head, 5), "<?xml") << name;
        }
    }
}

TEST_F(MeasureTool, BadInvocationsSayWhyAndWriteNothing)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
    std::string other = path("other.wav");
    std::vector<std::vector<double>> one = {std::vector<double>(44100, 0.0)};
    std::string error;
    ASSERT_TRUE(measure::writeAudio(other, one, 44100, measure::SampleWidth::Float32, "", &error));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{rec}, 1, "no stimulus"},
        {{rec, "--stimulus", path("missing.wav")}, 1, "cannot read"},
        {{rec, "--stimulus", sweep, "--reference", "3"}, 1, "1 channel"},
        {{rec, "--stimulus", sweep, "--reference", "1"}, 1, "no channel left"},
        {{rec, "--stimulus", other}, 1, "44100 Hz"},
        {{rec, "--stimulus", sweep, "--band", "500:100"}, 2, "--band"},
        {{rec, "--stimulus", sweep, "--window", "0:10"}, 2, "--window"},
        {{rec, "--stimulus", sweep, "--method", "fast"}, 2, "--method"},
        {{rec, "--stimulus", sweep, "--orders", "12"}, 2, "--orders"},
        {{rec, "--stimulus", sweep, "--frobnicate"}, 2, "unknown option"},
        {{rec, "--stimulus", sweep, "--plugin", path("nothing-here")}, 1, "nothing-here"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a = {kBuild + "/sonivane-measure"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        a.push_back("--no-plots");
        Outcome r = execute(a);
        EXPECT_EQ(r.status, c.status) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        struct stat st;
        EXPECT_NE(stat((base(rec) + ".fr.csv").c_str(), &st), 0) << c.message;
    }
    // A settings text that is not one.
    {
        std::ofstream bad(path("bad.txt"));
        bad << "sonivane-render settings 1\nrate=fast\n";
    }
    Outcome r = execute({kBuild + "/sonivane-measure", rec, "--settings", path("bad.txt"), "--no-plots"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rate=fast"), std::string::npos) << r.err;
}

// Broken recordings and inputs: each refused with a one-line error naming the cause (exit
// 1), before anything is written.
TEST_F(MeasureTool, BrokenInputsAreRefusedWithTheirCause)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
    measure::Audio good;
    std::string error;
    ASSERT_TRUE(measure::readAudio(rec, &good, &error)) << error;
    auto write = [&](const std::string& name, std::vector<std::vector<double>> ch, int rate,
                     measure::SampleWidth w = measure::SampleWidth::Float64) {
        EXPECT_TRUE(measure::writeAudio(path(name), ch, rate, w, "", &error)) << error;
        return path(name);
    };
    auto with = [&](int64_t at, double v) {
        std::vector<double> x = good.channels[0];
        x[at] = v;
        return std::vector<std::vector<double>> {x};
    };
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0, 0.1);
    std::vector<double> noise(good.channels[0].size());
    for (double& v : noise)
        v = g(rng);
    std::string pink = render("pink.wav", {"Signal Output=Noise", "Noise Type=Pink"}, 264000);
    // A FLAC whose header claims 2^36 - 1 samples: the 36-bit count in STREAMINFO.
    std::string flac = path("huge.flac");
    ASSERT_EQ(execute({"/usr/bin/sox", rec, "-b", "16", flac}).status, 0);
    {
        std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
        char c;
        f.seekg(21), f.get(c);
        f.seekp(21), f.put(static_cast<char>(c | 0x0f));
        for (int i = 22; i < 26; ++i)
            f.seekp(i), f.put(static_cast<char>(0xff));
    }
    // A WAV header with a sample rate of 0.
    std::string rate0 = write("rate0.wav", {std::vector<double>(100, 0.1)}, 48000, measure::SampleWidth::Int16);
    {
        std::fstream f(rate0, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(24);
        f.write("\0\0\0\0", 4);
    }
    {
        std::ofstream big(path("big.txt"));
        big << "sonivane-render settings 1\nrate=48000\nsamples=1099511627776\nchannels=1\n"
               "set=Signal Output=Sweep\n";
    }
    struct Case {
        const char* name;
        std::string recording;
        std::vector<std::string> extra;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a NaN sample", write("nan.wav", with(1000, NAN), 48000), {}, "channel 1, sample 1000 (0.020833 s) is NaN"},
        {"a NaN late in a channel not measured", write("late.wav", {good.channels[0], with(240000, NAN)[0]}, 48000),
         {"--channel", "1"}, "channel 2, sample 240000 (5.000000 s) is NaN"},
        {"an infinite sample", write("inf.wav", with(5, INFINITY), 48000), {}, "sample 5 (0.000104 s) is infinite"},
        {"all 1e308", write("e308.wav", {std::vector<double>(50000, 1e308)}, 48000), {}, "beyond 120 dB"},
        {"silence", write("silent.wav", {std::vector<double>(264000, 0.0)}, 48000), {}, "is silent"},
        {"white noise", write("white.wav", {noise}, 48000), {}, "the stimulus is not found"},
        {"pink noise", pink, {}, "the stimulus is not found"},
        {"one sample", write("one.wav", {{0.5}}, 48000), {}, "too early"},
        {"a 230-sample cut", write("cut.wav", {std::vector<double>(good.channels[0].begin(),
                                                                    good.channels[0].begin() + 230)},
                                   48000),
         {}, "the recording holds 230 samples, fewer than one pass of the stimulus"},
        {"1000 channels", write("many.wav", std::vector<std::vector<double>>(1000, std::vector<double>(20, 0.1)), 48000),
         {}, "1000 channels, more than the limit of 64"},
        {"a header of 2^36 - 1 frames", flac, {}, "68719476735 frames"},
        {"a sample rate of 0", rate0, {}, "out of range"},
        {"a silent stimulus", rec, {"--stimulus", write("zeros.wav", {std::vector<double>(48000, 0.0)}, 48000)},
         "the stimulus is silent"},
        {"stored settings beyond the limits", rec, {"--settings", path("big.txt")}, "samples=1099511627776"},
        {"an output folder that does not exist", rec, {"--out", path("missing/x")}, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a = {kBuild + "/sonivane-measure", c.recording, "--no-plots"};
        bool hasStimulus = false;
        for (const std::string& e : c.extra)
            hasStimulus |= e == "--stimulus" || e == "--settings";
        if (!hasStimulus)
            a.insert(a.end(), {"--stimulus", sweep});
        a.insert(a.end(), c.extra.begin(), c.extra.end());
        Outcome r = execute(a);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
        if (c.recording.size() > 4) {
            struct stat st;
            EXPECT_NE(stat((base(c.recording) + ".fr.csv").c_str(), &st), 0);
        }
    }
    // analyze refuses the same samples.
    Outcome r = execute({kBuild + "/sonivane-measure", "analyze", path("nan.wav"), "--no-plot"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is NaN"), std::string::npos) << r.err;
}

// Recordings that hold only part of the sweep, or a window too short for the lowest
// frequencies: the points the recording cannot give are marked with the reason, the rest
// is right.
TEST_F(MeasureTool, PartialMeasurementsAreMarkedWithTheReason)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1", "--tail", "1"});
    measure::Audio full;
    std::string error;
    ASSERT_TRUE(measure::readAudio(rec, &full, &error)) << error;
    std::vector<double> cut(full.channels[0].begin(), full.channels[0].begin() + 144000);  // 60 % of the sweep
    ASSERT_TRUE(measure::writeAudio(path("cut.wav"), {cut}, 48000, measure::SampleWidth::Float32, "", &error));
    // The stimulus file cut at 60 %: what was played is the file.
    std::string shortSweep = path("short.wav");
    {
        std::vector<std::string> a = {kBuild + "/sonivane-render", "--samples", "144000", "--quiet"};
        for (const std::string& s : kSweeps[0].sets)
            a.insert(a.end(), {"--set", s});
        a.push_back(shortSweep);
        ASSERT_EQ(execute(a).status, 0);
    }
    std::string shortRec = passThrough(shortSweep, "short-rec.wav", {"--poly", "1", "--tail", "1"});
    // A log sweep of 20 Hz..24 kHz at 60 % of its length plays up to 20 * 1200^0.6 Hz.
    const double played = 20 * std::pow(1200.0, 0.6);
    struct Case {
        const char* name;
        std::string recording, stimulus;
        std::vector<std::string> options;
        const char* mark;
        double lo, hi;  // the marked band
        bool exact;     // a 2 ms window smooths the 1 kHz peak: marked right, not exact
    };
    const std::vector<Case> cases = {
        {"a recording cut at 60 %", path("cut.wav"), sweep, {}, "missing", played * std::pow(2.0, -1.0 / 3), 1e9, true},
        {"a stimulus file cut at 60 %", shortRec, shortSweep, {}, "missing", played * std::pow(2.0, -1.0 / 3), 1e9,
         true},
        {"a 2 ms window", rec, sweep, {"--window", "1:1"}, "window", 0, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> o = c.options;
        o.insert(o.end(), {"--out", path("m")});
        const Outcome r = measureFile(c.recording, c.stimulus, o);
        // The summary says so too: the latency of a part of the band is not the system's.
        EXPECT_EQ(r.out.find("  partial: the sweep reached the recording only up to") != std::string::npos,
                  std::string(c.mark) == "missing")
            << r.out;
        Table t = readCsv(path("m.fr.csv"));
        int marked = 0, ok = 0;
        for (size_t i = 0; i < t.rows.size(); ++i) {
            double f = t.number(i, "frequency_hz");
            const std::string& v = t.text(i, "valid");
            if (f > c.lo && f < c.hi) {
                EXPECT_EQ(v, c.mark) << f;
                ++marked;
            } else if (v == "ok") {
                ++ok;
                if (c.exact && f >= 50 && f <= 15000) {
                    EXPECT_NEAR(t.number(i, "magnitude_db"), filterDb(f), 0.15) << f;
                }
            }
        }
        EXPECT_GT(marked, 10);
        EXPECT_GT(ok, 100);
        if (std::string(c.mark) == "missing") {
            Table h = readCsv(path("m.hd.csv"));
            for (size_t i = 0; i < h.rows.size(); ++i)
                if (h.number(i, "frequency_hz") > c.lo) {
                    EXPECT_EQ(h.text(i, "h2_valid"), "missing") << h.number(i, "frequency_hz");
                }
        }
    }
}

// The noise floor is measured from noise: with a short window the response's own decay
// must not stand in for it, so 30 dB more noise raises the floor by 30 dB.
// The noise floor from a stretch of noise after the response, or, in one pass that ends
// with the sweep, from the silence recorded before it: the same figure either way.
TEST_F(MeasureTool, TheNoiseFloorComesFromNoise)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    struct Case {
        const char* where;
        std::vector<std::string> options;
        const char* stated;
    };
    const Case cases[] = {
        {"after", {"--tail", "1"}, "after the peak, clear of the response"},
        {"before", {"--tail", "0", "--delay", "192000"}, "before the peak (the silence recorded before the sweep)"},
    };
    double floors[2][2];
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(cases[k].where);
        for (int level = 0; level < 2; ++level) {
            const std::string db = level == 0 ? "-50" : "-80";
            std::vector<std::string> options = {"--noise", db};
            options.insert(options.end(), cases[k].options.begin(), cases[k].options.end());
            std::string rec = passThrough(sweep, std::string("n") + db + cases[k].where + ".wav", options);
            Outcome r = measureFile(rec, sweep, {"--window", "5:50", "--out", path("n")});
            Table t = readCsv(path("n.fr.csv"));
            std::vector<double> v;
            for (size_t i = 0; i < t.rows.size(); ++i)
                if (t.number(i, "frequency_hz") >= 100 && t.number(i, "frequency_hz") <= 10000)
                    v.push_back(t.number(i, "noise_floor_db"));
            ASSERT_FALSE(v.empty());
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            floors[k][level] = v[v.size() / 2];
            // The summary's dynamic range and the CSV's come from the same stretch.
            std::string dr = t.note("impulse response: ");
            char line[64];
            std::snprintf(line, sizeof line, "dynamic range %.1f dB\n",
                          std::atof(dr.c_str() + dr.find("dynamic range ") + 14));
            EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
            EXPECT_NE(t.note("noise floor: ").find(cases[k].stated), std::string::npos) << t.note("noise floor: ");
        }
        std::printf("[ figure ] median noise floor 100 Hz..10 kHz, window 5:50 ms, noise %s the sweep: %.1f dB at "
                    "-50 dBFS noise, %.1f dB at -80 dBFS\n",
                    cases[k].where, floors[k][0], floors[k][1]);
        EXPECT_NEAR(floors[k][0] - floors[k][1], 30, 2);
    }
    EXPECT_NEAR(floors[1][0], floors[0][0], 2) << "the silence before the sweep gives another floor";
    EXPECT_NEAR(floors[1][1], floors[0][1], 2) << "the silence before the sweep gives another floor";

    // Too little silence before a logarithmic sweep, or any before a linear one (its
    // harmonics spread over those lags): unknown, with what to record.
    const std::string linear = render("linear.wav", kSweeps[1].sets, kSweeps[1].samples);
    for (const auto& c : {std::make_pair(sweep, std::string("48000")), std::make_pair(linear, std::string("192000"))}) {
        std::string rec = passThrough(c.first, "short" + c.second + ".wav", {"--noise", "-80", "--tail", "0", "--delay", c.second});
        Outcome r = measureFile(rec, c.first, {"--out", path("s")});
        EXPECT_NE(r.out.find("noise floor unknown: no stretch free of the response"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("s before it") != std::string::npos, c.first == sweep) << r.out;
    }
}

// Clipping is said on stderr with its time and frequencies; a summary never prints nan,
// and a recording without one valid point is a failure.
TEST_F(MeasureTool, ClippingIsWarnedAndNothingValidIsAFailure)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1", "--int16"});
    std::string loud = path("loud.wav");
    ASSERT_EQ(execute({"/usr/bin/sox", "-v", "4", rec, "-e", "floating-point", loud}).status, 0);
    Outcome r = execute({kBuild + "/sonivane-measure", loud, "--stimulus", sweep, "--no-plots"});
    EXPECT_NE(r.err.find("warning: channel 1: the recording clipped ("), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Hz): those points are marked clipped"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    if (r.status == 1) {
        EXPECT_NE(r.err.find("no valid points"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The out-of-bounds case: a stimulus pass shorter than the left window.
    std::string two = render("two.wav", {"Signal Output=Sweep", "Loop=OFF", "Length [sample]=96000"}, 96000);
    std::string r2 = passThrough(two, "r2.wav", {"--noise", "-80", "--delay", "480"});
    measureFile(r2, two, {"--window", "3000:500"});
}

// Outputs never replace inputs; --out DIR/ names the files after the recording in DIR.
TEST_F(MeasureTool, OutputsNeverReplaceInputs)
{
    std::string sweep = render("stim.ir.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
    struct stat before, after;
    ASSERT_EQ(stat(sweep.c_str(), &before), 0);
    Outcome r = execute({kBuild + "/sonivane-measure", rec, "--stimulus", sweep, "--out", path("stim"), "--no-plots"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is one of the inputs"), std::string::npos) << r.err;
    ASSERT_EQ(stat(sweep.c_str(), &after), 0);
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    EXPECT_EQ(before.st_size, after.st_size);
    Outcome t = execute({kBuild + "/sonivane-test-system", sweep, sweep});
    EXPECT_NE(t.status, 0);
    EXPECT_NE(t.err.find("is one of the inputs"), std::string::npos) << t.err;
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    measureFile(rec, sweep, {"--out", path("out") + "/"});
    EXPECT_EQ(stat(path("out/rec.fr.csv").c_str(), &after), 0);
}

// Hostile files: small WAV, FLAC and AIFF files with seeded mutations of their headers
// and samples, through analyze and the measurement, for a bounded time. Every run ends
// with 0, or 1 and a one-line reason: never a crash, a sanitizer report or an abort.
TEST_F(MeasureTool, HostileFilesNeverCrashTheTool)
{
    // A sanitizer's report must not pass for the tool's own exit status 1.
    setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=0", 1);
    setenv("UBSAN_OPTIONS", "exitcode=86:halt_on_error=1", 1);
    std::string sweep = render("sweep.wav", {"Signal Output=Sweep", "Length [sample]=4800"}, 4800);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1", "--tail", "0.05"});
    std::vector<std::string> seeds = {rec};
    for (const char* ext : {".flac", ".aiff"}) {
        ASSERT_EQ(execute({"/usr/bin/sox", rec, "-b", "16", path(std::string("seed") + ext)}).status, 0);
        seeds.push_back(path(std::string("seed") + ext));
    }
    std::vector<std::string> bytes;
    for (const std::string& f : seeds) {
        std::ifstream in(f, std::ios::binary);
        bytes.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::mt19937 rng(20240917);
    const char* special[] = {"\xff\xff\xff\x7f", "\x00\x00\x00\x00", "\x00\x00\xc0\x7f", "\xff\xff\xff\xff"};
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    int runs = 0;
    for (int i = 0; i < 400 && std::chrono::steady_clock::now() < stop; ++i) {
        size_t which = rng() % bytes.size();
        std::string b = bytes[which];
        int edits = 1 + rng() % 4;
        for (int e = 0; e < edits; ++e) {
            // Mostly the header, sometimes the samples; a byte, a 32-bit word, or a cut.
            size_t at = rng() % 3 ? rng() % std::min<size_t>(64, b.size()) : rng() % b.size();
            switch (rng() % 3) {
            case 0: b[at] = static_cast<char>(rng()); break;
            case 1: b.replace(at, std::min<size_t>(4, b.size() - at), special[rng() % 4], 4); break;
            default: b.resize(std::max<size_t>(at, 12)); break;
            }
        }
        std::string name = path("hostile" + seeds[which].substr(seeds[which].rfind('.')));
        {
            std::ofstream out(name, std::ios::binary | std::ios::trunc);
            out << b;
        }
        std::vector<std::vector<std::string>> commands = {
            {kBuild + "/sonivane-measure", "analyze", name, "--no-plot", "--segment", "256"},
            {kBuild + "/sonivane-measure", name, "--stimulus", sweep, "--no-plots", "--window", "10:40"},
        };
        for (const auto& c : commands) {
            Outcome r = execute(c);
            ++runs;
            ASSERT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status << " on case " << i << ":\n" << r.err;
            // Warnings may come first; the reason is the last line.
            if (r.status == 1) {
                size_t last = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
                std::string reason = r.err.substr(last == std::string::npos ? 0 : last + 1);
                EXPECT_EQ(reason.compare(0, 16, "sonivane-measure"), 0) << "case " << i << ":\n" << r.err;
            }
        }
    }
    std::printf("[ figure ] hostile files: %d runs\n", runs);
    EXPECT_GT(runs, 20);
}

}  // namespace

// The stimulus is rebuilt in this process from the settings a file carries: its samples
// must be, to the bit, the ones sonivane-render writes into a 64-bit float file (before
// the dither and bits of the file the user asked for), with the sweep described as the
// plug-in limited it, and nothing left behind in the temporary folder.
TEST_F(MeasureTool, RebuiltStimulusHoldsTheRenderedSamplesExactly)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        measure::SweepLaw law;
        measure::SweepDomain domain;
        int64_t passLength;
    };
    const std::vector<Case> cases = {
        {"time-domain log sweep, looped, fades",
         {"--set", "Signal Output=Sweep", "--set", "Length [sample]=6000", "--set", "Min Frequency [Hz]=30",
          "--fade-in", "0.01", "--fade-out", "0.02", "--samples", "15000"},
         measure::SweepLaw::Logarithmic,
         measure::SweepDomain::Time,
         6000},
        {"frequency-domain linear sweep",
         {"--set", "Signal Output=Sweep", "--set", "Sweep=Linear", "--set", "Domain Generation=Frequency", "--set",
          "Length [sample]=8192", "--samples", "8192"},
         measure::SweepLaw::Linear,
         measure::SweepDomain::Frequency,
         8192},
        {"pink noise on two channels, int32 pin in the 32-bit representation",
         {"--channels", "2", "--pin", "int32", "--representation", "32", "--set", "Signal Output=Noise", "--set",
          "Noise Type=Pink", "--samples", "5000"},
         measure::SweepLaw::None,
         measure::SweepDomain::Time,
         5000},
    };
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    const std::string tmp = path("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stored = path("stored.wav"), plain = path("plain.wav");
        std::vector<std::string> a = {kBuild + "/sonivane-render", "--quiet"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        Outcome r = execute(with(a, {stored}));
        ASSERT_EQ(r.status, 0) << r.err;
        // The same render as 64-bit floats: integer pins give their integers scaled.
        std::vector<std::string> d = with(a, {"--bits", "32", plain});
        if (c.law != measure::SweepLaw::None)
            d = with(a, {"--double", plain});
        r = execute(d);
        ASSERT_EQ(r.status, 0) << r.err;
        measure::Audio written;
        std::string error;
        ASSERT_TRUE(measure::readAudio(plain, &written, &error)) << error;

        setenv("TMPDIR", tmp.c_str(), 1);
        measure::Stimulus st;
        const bool ok = measure::loadStimulus(stored, false, &st, &error);
        unsetenv("TMPDIR");
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(st.sweep.law, c.law);
        EXPECT_EQ(st.sweep.domain, c.domain);
        EXPECT_EQ(st.sweep.passLength, c.passLength);
        ASSERT_EQ(static_cast<int64_t>(st.pass.size()), c.passLength);
        for (int64_t i = 0; i < c.passLength; ++i)
            ASSERT_EQ(st.pass[i], written.channels[0][i]) << "sample " << i;
        if (c.domain == measure::SweepDomain::Frequency) {
            EXPECT_EQ(st.sweep.f2, 24000.0);
        } else if (c.law != measure::SweepLaw::None) {
            EXPECT_EQ(st.sweep.f1, 30.0);
        }
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + tmp + "')\"").c_str()), 0);
    }
}

// The three programs share one command-line convention: --name=value as well as
// --name value, the same decimal numbers with k and M (unit words refused), exit 2 for a
// usage error and 1 for a failure, and the aliases users reach for.
TEST_F(MeasureTool, OneCommandLineConventionForTheThreePrograms)
{
    std::string sweep = render("sweep.wav", kSweeps[0].sets, kSweeps[0].samples);
    std::string rec = passThrough(sweep, "rec.wav", {"--poly", "1"});
    std::ofstream(path("cal.txt")) << "\"Sens Factor =-.8dB\"\n20 0.5\n1000 nan\n20000 -1\n";
    const std::string measureTool = kBuild + "/sonivane-measure", system = kBuild + "/sonivane-test-system";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;  // in stderr, or in stdout for exit 0
    };
    const std::vector<Case> cases = {
        {{measureTool, rec, "--stimulus=" + sweep, "--band=20:20k", "--no-plot", "--quiet"}, 0, ""},
        {{measureTool, rec, "--stimulus", sweep, "--window", "10000:10000", "--no-plots"}, 1, "half a pass"},
        {{measureTool, rec, "--stimulus", sweep, "--calibration", path("cal.txt")}, 1, "line 3 \"1000 nan\""},
        {{measureTool, rec, "--stimulus", sweep, "--sweep", "exp:20:20k"}, 2, "--sweep needs"},
        {{measureTool, rec, "--stimulus", sweep, "--points", "48x"}, 2, "--points needs a whole number"},
        {{measureTool, rec, "--stimulus", sweep, "--drift", "0x10"}, 2, "--drift needs a number"},
        {{measureTool, rec, "--stimulus", sweep, "--quiet=yes"}, 2, "--quiet takes no value"},
        {{measureTool, "analyze", rec, "--band=100:10k", "--no-plots"}, 0, "RMS"},
        {{measureTool, "analyze", rec, "--segment", "4k"}, 2, "power of two"},
        {{system, "--noise", "abc", sweep, path("n.wav")}, 2, "--noise needs a number"},
        {{system, "--noise", "-80dB", sweep, path("n.wav")}, 2, "--noise needs a number"},
        {{system, "--delay", "480samples", sweep, path("n.wav")}, 2, "--delay needs a whole number"},
        {{system, "--delay=0.5k", "--noise=-80", sweep, path("n.flac")}, 0, "n.flac"},
        {{system, "--version"}, 0, "sonivane-test-system "},
        {{system, sweep, path("n.xyz")}, 2, "extension"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a.substr(a.rfind('/') + 1);
        SCOPED_TRACE(shown);
        Outcome r = execute(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.message), std::string::npos) << r.out << r.err;
        if (c.status == 2) {
            EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        }
    }
    // The format follows the output's extension, and the numbers their suffixes.
    measure::Audio flac;
    std::string error;
    ASSERT_TRUE(measure::readAudio(path("n.flac"), &flac, &error)) << error;
    EXPECT_EQ(flac.layout.compare(0, 4, "FLAC"), 0) << flac.layout;
    measure::Audio input;
    ASSERT_TRUE(measure::readAudio(sweep, &input, &error)) << error;
    EXPECT_EQ(flac.frames(), input.frames() + 500 + 24000);  // the delay and the 0.5 s tail
}
