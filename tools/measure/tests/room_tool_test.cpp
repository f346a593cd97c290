// sonivane-measure --room through its command line: a rendered sweep played into a
// synthetic room (convolved with a known impulse response here), recorded with noise,
// measured; the table's figures against the room's and against the analysis of the
// room's own response.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_file.h"
#include "fft.h"
#include "room_acoustics.h"
#include "csv_table.h"
#include "run_program.h"
#include "stimulus.h"
#include "synthetic_room.h"

namespace {

using measure_test::execute;
using measure_test::readCsv;
using measure_test::Table;
using measure_test::Outcome;

using namespace measure;

const std::string kBuild = SONIVANE_BUILD_DIR;
const double kFs = 48000;

class RoomTool : public measure_test::ScratchFolderTest {
protected:
    RoomTool() : ScratchFolderTest("sonivane-room-test") {}

    // A 5 s logarithmic sweep, rendered; or passes of a looped one.
    std::string sweep(int64_t pass = 240000, int passes = 1)
    {
        Outcome r = execute({kBuild + "/sonivane-render", "--samples", std::to_string(pass * passes), "--quiet",
                             "--set", "Signal Output=Sweep", "--set", "Length [sample]=" + std::to_string(pass),
                             "--set", std::string("Loop=") + (passes > 1 ? "ON" : "OFF"), path("sweep.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        return path("sweep.wav");
    }
    // The sweep played into a room of response h after `delay` samples, recorded with
    // noise for `tail` seconds after the sweep.
    std::string record(const std::string& sweepFile, const std::vector<double>& h, int64_t delay, double tail,
                       double noiseDbfs, double gain = 1, const std::string& name = "room.wav")
    {
        Audio s;
        std::string error;
        EXPECT_TRUE(readAudio(sweepFile, &s, &error)) << error;
        const std::vector<double>& x = s.channels[0];
        const int64_t n = static_cast<int64_t>(x.size()) + delay + static_cast<int64_t>(tail * kFs);
        const int64_t N = nextPowerOfTwo(static_cast<int64_t>(x.size() + h.size()));
        RealFft fft(N);
        std::vector<Complex> X, H;
        fft.forward(x.data(), static_cast<int64_t>(x.size()), &X);
        fft.forward(h.data(), static_cast<int64_t>(h.size()), &H);
        for (size_t k = 0; k < X.size(); ++k)
            X[k] *= H[k];
        std::vector<double> y;
        fft.inverse(X, &y);
        std::vector<double> rec(static_cast<size_t>(n), 0.0);
        for (int64_t i = delay; i < n && i - delay < N; ++i)
            rec[i] = y[i - delay];
        roomtest::addNoise(&rec, noiseDbfs, 99);
        if (gain != 1)
            for (double& v : rec)  // louder, into a converter's full scale
                v = std::max(-1.0, std::min(1.0, v * gain));
        EXPECT_TRUE(writeAudio(path(name), {rec}, static_cast<int32_t>(kFs), SampleWidth::Float32, "", &error))
            << error;
        return path(name);
    }
    Outcome measure(const std::string& rec, const std::string& sweepFile, std::vector<std::string> more)
    {
        std::vector<std::string> a = {kBuild + "/sonivane-measure", rec, "--stimulus", sweepFile, "--room"};
        a.insert(a.end(), more.begin(), more.end());
        return execute(a);
    }
};

// A room of 0.9 s with a direct sound, 20 ms after the sweep leaves: the table from the
// recording against the analysis of the room's own response and against 0.9 s.
TEST_F(RoomTool, TheRecordingGivesTheRoomsFigures)
{
    const double T = 0.9;
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(1.8 * kFs), kFs, T, 0.03, 5);
    for (int64_t i = 0; i < static_cast<int64_t>(0.003 * kFs); ++i)
        h[i] = 0;
    h[0] = 0.5;
    std::string s = sweep();
    std::string rec = record(s, h, 960, 2.0, -100);
    Outcome r = measure(rec, s, {"--no-plots"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::printf("%s", r.out.c_str());
    Table t = readCsv(path("room.room.csv"));
    ASSERT_GE(t.columns.size(), 12u);
    const std::vector<std::string> head = {"band_hz", "edt_s", "t20_s",  "t30_s",       "c50_db",        "c80_db",
                                           "d50",     "ts_ms", "inr_db", "xi_permille", "curvature_pct", "valid"};
    EXPECT_EQ(std::vector<std::string>(t.columns.begin(), t.columns.begin() + 12), head);
    ASSERT_EQ(t.rows.size(), 8u);
    bool stated = false;
    for (const std::string& n : t.notes)
        stated = stated || n.find("Lundeby") != std::string::npos;
    EXPECT_TRUE(stated);

    // The room's own response through the same analysis (the deconvolution's band: the
    // sweep's less a sixth of an octave; its response starts at its onset).
    RoomResult own = analyseRoom(h, kFs, 1, 20, 20000);
    for (double f : {250, 500, 1000, 2000, 4000, 8000}) {
        SCOPED_TRACE("band " + std::to_string(f) + " Hz");
        size_t i = t.row(f);
        const RoomBand* b = nullptr;
        for (const RoomBand& x : own.bands)
            if (x.spec.nominal == f)
                b = &x;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(t.text(i, "valid"), "ok");
        EXPECT_NEAR(t.number(i, "t30_s"), b->t30.seconds, 0.01 * T);
        EXPECT_NEAR(t.number(i, "t20_s"), b->t20.seconds, 0.01 * T);
        EXPECT_NEAR(t.number(i, "edt_s"), b->edt.seconds, 0.01 * T);
        EXPECT_NEAR(t.number(i, "c80_db"), b->c80Db, 0.1);
        EXPECT_NEAR(t.number(i, "d50"), b->d50, 0.01);
        EXPECT_NEAR(t.number(i, "ts_ms"), b->tsMs, 1);
        // One realisation scatters by a few per cent about the room's time at these widths.
        EXPECT_NEAR(t.number(i, "t30_s"), T, 0.06 * T);
        EXPECT_GT(t.number(i, "inr_db"), 60);
    }
    EXPECT_NE(r.out.find("Tmid"), std::string::npos);
}

// Three passes of a looped 2.5 s sweep: the response runs to the next pass's harmonics.
TEST_F(RoomTool, LoopedPassesGiveTheSameFigures)
{
    const double T = 0.5;
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(1.0 * kFs), kFs, T, 0.03, 12);
    h[0] = 0.5;
    std::string s = sweep(120000, 3);
    std::string rec = record(s, h, 300, 0.2, -100);
    Outcome r = measure(rec, s, {"--no-plots"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Table t = readCsv(path("room.room.csv"));
    bool extent = false;
    for (const std::string& n : t.notes)
        extent = extent || n.find("next pass's harmonics") != std::string::npos;
    EXPECT_TRUE(extent);
    RoomResult own = analyseRoom(h, kFs, 1, 20, 20000);
    for (const RoomBand& b : own.bands) {
        if (b.spec.nominal < 250)
            continue;
        SCOPED_TRACE("band " + std::to_string(b.spec.nominal) + " Hz");
        size_t i = t.row(b.spec.nominal);
        EXPECT_EQ(t.text(i, "valid"), "ok");
        EXPECT_NEAR(t.number(i, "t30_s"), b.t30.seconds, 0.01 * T);
        EXPECT_NEAR(t.number(i, "edt_s"), b.edt.seconds, 0.01 * T);
        EXPECT_NEAR(t.number(i, "c80_db"), b.c80Db, 0.1);
    }
}

TEST_F(RoomTool, NoiseMarksWhatItHidesAndThirdOctavesWithPlots)
{
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(1.5 * kFs), kFs, 0.7, 0.25, 6);
    std::string s = sweep();
    // Noise 40 dB below the room's start, the sweep's deconvolution lifts it little.
    std::string rec = record(s, h, 0, 1.6, -40);
    Outcome r = measure(rec, s, {"--bands", "third"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    Table t = readCsv(path("room.room.csv"));
    ASSERT_EQ(t.rows.size(), 24u);
    for (size_t i = 0; i < t.rows.size(); ++i) {
        SCOPED_TRACE("band " + t.rows[i][0]);
        double inr = t.number(i, "inr_db");
        if (t.text(i, "t30_valid") == "ok") {
            EXPECT_GE(inr, 45);
        }
        if (std::isfinite(inr) && inr < 45) {
            EXPECT_EQ(t.text(i, "t30_valid"), "dynamic range");
        }
    }
    for (const char* f : {"room.room-edc.png", "room.room-edc.svg", "room.room-t.png", "room.room-t.svg"}) {
        struct stat st;
        EXPECT_EQ(stat(path(f).c_str(), &st), 0) << f;
    }
}

TEST_F(RoomTool, ABandTheRecordingClippedInIsMarked)
{
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(1.0 * kFs), kFs, 0.4, 0.05, 8);
    h[0] = 0.5;
    std::string s = sweep();
    std::string rec = record(s, h, 0, 1.0, -100, 3.0);
    Outcome r = measure(rec, s, {"--no-plots"});
    EXPECT_NE(r.err.find("clipped"), std::string::npos) << r.err;
    Table t = readCsv(path("room.room.csv"));
    ASSERT_EQ(t.rows.size(), 8u);
    int clipped = 0;
    for (size_t i = 0; i < t.rows.size(); ++i)
        clipped += t.text(i, "valid") == "clipped" && t.text(i, "t30_valid") == "clipped";
    EXPECT_EQ(clipped, 8);
}

// Three positions in rooms of 0.7, 0.9 and 1.1 s, the last one noisy: the averaged
// table holds each figure's mean and spread over the positions' own tables, and marks
// what one position could not measure.
TEST_F(RoomTool, AveragedPositionsGiveTheMeanAndMarkWhatOneLacks)
{
    std::string s = sweep();
    const double times[] = {0.7, 0.9, 1.1};
    const double noise[] = {-100, -100, -25};
    std::vector<std::string> args = {kBuild + "/sonivane-measure", "--average", "--stimulus", s, "--room",
                                     "--out", path("avg")};
    for (int k = 0; k < 3; ++k) {
        std::vector<double> h =
            roomtest::decayingNoise(static_cast<int64_t>(2.2 * kFs), kFs, times[k], 0.03, static_cast<uint32_t>(20 + k));
        h[0] = 0.5;
        args.push_back(record(s, h, 480, 2.4, noise[k], 1, "p" + std::to_string(k + 1) + ".wav"));
    }
    Outcome r = execute(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("mean of 3 positions"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tmid"), std::string::npos) << r.out;
    Table avg = readCsv(path("avg.room.csv"));
    ASSERT_EQ(avg.rows.size(), 8u);
    const std::vector<std::string> head = {"band_hz", "edt_s", "t20_s", "t30_s", "c50_db", "c80_db", "d50", "ts_ms"};
    EXPECT_EQ(std::vector<std::string>(avg.columns.begin(), avg.columns.begin() + 8), head);
    EXPECT_NE(avg.note("position 3: ").find("p3.wav"), std::string::npos);
    const Table each[] = {readCsv(path("p1.room.csv")), readCsv(path("p2.room.csv")), readCsv(path("p3.room.csv"))};
    int marked = 0, averaged = 0;
    for (size_t i = 0; i < avg.rows.size(); ++i) {
        SCOPED_TRACE("band " + avg.rows[i][0]);
        EXPECT_EQ(avg.number(i, "positions"), 3);
        bool allOk = true;
        double inr = INFINITY;
        for (const Table& t : each) {
            allOk = allOk && t.text(i, "t30_valid") == "ok";
            inr = std::min(inr, t.number(i, "inr_db"));
        }
        EXPECT_NEAR(avg.number(i, "min_inr_db"), inr, 0.051);
        if (!allOk) {
            ++marked;
            EXPECT_NE(avg.text(i, "t30_valid"), "ok");
            EXPECT_NE(avg.text(i, "valid"), "ok");
            continue;
        }
        ++averaged;
        EXPECT_EQ(avg.text(i, "t30_valid"), "ok");
        // Within the rounding of the cells: 3 decimals, 2 for C80.
        for (const char* figure : {"t30_s", "t20_s", "edt_s", "c80_db", "d50"}) {
            double sum = 0;
            for (const Table& t : each)
                sum += t.number(i, figure);
            EXPECT_NEAR(avg.number(i, figure), sum / 3, figure[0] == 'c' ? 0.011 : 0.0011) << figure;
        }
        double mean = 0, squares = 0;
        for (const Table& t : each)
            mean += t.number(i, "t30_s") / 3;
        for (const Table& t : each)
            squares += std::pow(t.number(i, "t30_s") - mean, 2);
        EXPECT_NEAR(avg.number(i, "t30_sd_s"), std::sqrt(squares / 2), 0.002);
        // The rooms' own times, 0.7, 0.9 and 1.1 s: a mean of 0.9 and a spread of 0.2
        // (below 250 Hz one realisation scatters too far for that).
        if (avg.number(i, "band_hz") >= 250) {
            EXPECT_NEAR(avg.number(i, "t30_s"), 0.9, 0.06);
            EXPECT_NEAR(avg.number(i, "t30_sd_s"), 0.2, 0.06);
        }
    }
    EXPECT_GE(averaged, 4);
    EXPECT_GE(marked, 1) << "the noisy position hides no band's T30";
    struct stat st;
    EXPECT_EQ(stat(path("avg.room-t.png").c_str(), &st), 0);
    EXPECT_NE(stat(path("avg.room-edc.png").c_str(), &st), 0) << "an average has no decay curve of its own";
}

TEST_F(RoomTool, BadInvocationsSayWhy)
{
    std::string s = sweep();
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(0.5 * kFs), kFs, 0.3, 0.25, 7);
    std::string rec = record(s, h, 0, 0.01, -100);  // no tail after the sweep
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    for (const Case& c : std::vector<Case> {
             {{kBuild + "/sonivane-measure", rec, "--stimulus", s, "--bands", "third"}, 2, "--bands goes with --room"},
             {{kBuild + "/sonivane-measure", rec, "--stimulus", s, "--room", "--bands", "half"}, 2, "octave or third"},
             {{kBuild + "/sonivane-measure", rec, "--stimulus", s, "--room", "--no-plots"}, 1, "after the sweep"},
         }) {
        Outcome r = execute(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    struct stat st;
    EXPECT_NE(stat(path("room.room.csv").c_str(), &st), 0);
}

}  // namespace
