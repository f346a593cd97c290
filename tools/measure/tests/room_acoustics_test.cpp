// The room-acoustics analysis on synthetic impulse responses whose decay is known, to a
// fraction of the just-noticeable differences (EDT and T 5 %, C80 1 dB, D50 0.05, Ts
// 10 ms), and the band filters against the class-1 acceptance limits.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fft.h"
#include "octave_filters.h"
#include "room_acoustics.h"
#include "synthetic_room.h"

namespace {

using namespace measure;

const double kFs = 48000;

// Class-1 limits of relative attenuation (dB re the attenuation at the exact mid-band
// frequency) at breakpoints given as octave-band normalised frequencies G^x; a band of
// 1/b octave maps each breakpoint to 1 + (G^(1/2b) - 1) / (G^(1/2) - 1) (G^x - 1).
struct Limit {
    double x;  // exponent of G
    double lo, hi;
};
const Limit kClass1[] = {{0, -0.3, 0.3},      {0.125, -0.3, 0.4},  {0.25, -0.3, 0.6},   {0.375, -0.3, 1.3},
                         {0.5, 2.0, 5.0},     {1, 17.5, INFINITY}, {2, 42.0, INFINITY}, {3, 61.0, INFINITY},
                         {4, 70.0, INFINITY}, {5, 70.0, INFINITY}};
const double kG = 1.9952623149688795;

double mapped(double x, int fraction)
{
    return 1 + (std::pow(kG, 0.5 / fraction) - 1) / (std::pow(kG, 0.5) - 1) * (std::pow(kG, x) - 1);
}

TEST(OctaveFilters, EveryBandMeetsClassOneAtCommonRates)
{
    for (double fs : {44100.0, 48000.0, 96000.0})
        for (int fraction : {1, 3}) {
            std::vector<BandSpec> bands = octaveBands(fraction, 10, 20000);
            ASSERT_EQ(bands.size(), fraction == 1 ? 11u : 34u);
            for (const BandSpec& b : bands) {
                if (b.upper > 0.45 * fs)
                    continue;
                SCOPED_TRACE(std::to_string(fs) + " Hz, 1/" + std::to_string(fraction) + " octave, band " +
                             std::to_string(b.nominal));
                BandPass f(b, fs);
                auto attenuation = [&](double ratio) { return -20 * std::log10(f.gain(b.exact * ratio)); };
                const double ref = attenuation(1);
                EXPECT_LT(std::fabs(ref), 0.05);
                // At the breakpoints, and on a dense grid against the limit of the
                // breakpoint before (lower limit) and after (upper limit).
                for (int side : {1, -1})
                    for (double x = 0; x <= 5; x += 1.0 / 64) {
                        double ratio = std::pow(mapped(x, fraction), side);
                        if (b.exact * ratio >= 0.5 * fs)
                            break;
                        double a = attenuation(ratio) - ref;
                        double lo = -INFINITY, hi = INFINITY;
                        for (const Limit& l : kClass1) {
                            if (l.x <= x + 1e-12)
                                lo = l.lo;
                            if (l.x >= x - 1e-12 && hi == INFINITY)
                                hi = l.hi;
                        }
                        EXPECT_GE(a, lo) << "at G^" << side * x;
                        EXPECT_LE(a, hi) << "at G^" << side * x;
                    }
            }
        }
}

// The filtering itself has the response tested above: an impulse through both passes,
// its spectrum against the sections' gain, and no delay (the response is symmetric).
TEST(OctaveFilters, ZeroPhaseFilteringIsTheDesignedResponse)
{
    const int64_t n = 1 << 16;
    measure::RealFft fft(n);
    for (double nominal : {50.0, 1000.0, 10000.0}) {
        SCOPED_TRACE(nominal);
        BandSpec b = octaveBands(3, nominal, nominal)[0];
        BandPass f(b, kFs);
        std::vector<double> x(n, 0.0);
        x[n / 2] = 1;
        f.filterZeroPhase(&x);
        for (int64_t k = 1; k < n / 8; k += 97)
            EXPECT_NEAR(x[n / 2 + k], x[n / 2 - k], 1e-6 * x[n / 2]);
        std::vector<measure::Complex> X;
        fft.forward(x.data(), n, &X);
        for (double ratio : {0.5, 0.8, 1.0, 1.1, 1.5}) {
            int64_t k = std::llround(b.exact * ratio * n / kFs);
            double g = f.gain(k * kFs / n);
            EXPECT_NEAR(std::abs(X[k]), g, 1e-6 + 1e-4 * g) << ratio;
        }
    }
}

TEST(OctaveFilters, NominalAndExactFrequencies)
{
    std::vector<BandSpec> oct = octaveBands(1, 63, 8000);
    ASSERT_EQ(oct.size(), 8u);
    EXPECT_EQ(oct[0].nominal, 63);
    EXPECT_NEAR(oct[0].exact, 63.0957, 1e-3);
    EXPECT_NEAR(oct[4].exact, 1000, 1e-9);
    EXPECT_NEAR(oct[7].upper, 11220.18, 0.01);
    std::vector<BandSpec> third = octaveBands(3, 50, 10000);
    ASSERT_EQ(third.size(), 24u);
    EXPECT_EQ(third.front().nominal, 50);
    EXPECT_EQ(third.back().nominal, 10000);
    for (size_t i = 1; i < third.size(); ++i)
        EXPECT_NEAR(third[i].lower, third[i - 1].upper, 1e-9 * third[i].lower);
}

TEST(Onset, FirstRiseToTwentyDecibelsBelowTheMaximum)
{
    struct Case {
        const char* name;
        double precursor;  // amplitude of an arrival at 100 before the peak at 200
        int64_t onset;
    };
    for (const Case& c : std::vector<Case> {{"peak alone", 0, 200},
                                            {"precursor at -25 dB", 0.0562, 200},
                                            {"precursor at -15 dB", 0.178, 100},
                                            {"negative peak", 0, 200}}) {
        SCOPED_TRACE(c.name);
        std::vector<double> h(1000, 0.0);
        h[200] = std::string(c.name) == "negative peak" ? -1 : 1;
        h[100] = c.precursor;
        EXPECT_EQ(onsetIndex(h), c.onset);
    }
}

double rel(double measured, double expected) { return std::fabs(measured / expected - 1); }

const RoomBand* findBand(const RoomResult& r, double nominal)
{
    for (const RoomBand& b : r.bands)
        if (b.spec.nominal == nominal)
            return &b;
    ADD_FAILURE() << "no band " << nominal;
    return &r.bands.front();
}

// The figures of one band over several realisations of a synthetic room: a single
// realisation of noise in a narrow band scatters by ISO 3382-2's statistical uncertainty
// (some 15 % for T20 at 63 Hz, 1 s), which is the room's and not the method's; the mean
// shows the method's error. The mean is taken of the decay rates, 60/T, which scatter
// symmetrically (the mean of T itself is biased up by the square of the scatter).
struct Figure {
    std::vector<double> ok;  // the decay rates 60/T stated valid
    int marked = 0;          // stated not valid
    std::vector<DecayValidity> marks;
    double mean() const
    {
        double s = 0;
        for (double v : ok)
            s += v;
        return 60 / (s / ok.size());  // back to seconds
    }
    double standardError() const
    {
        double m = 60 / mean(), q = 0;
        for (double v : ok)
            q += (v - m) * (v - m);
        // In seconds, through d(60/r) = 60 dr / r^2.
        return ok.size() > 1 ? 60 / (m * m) * std::sqrt(q / (ok.size() - 1) / ok.size()) : INFINITY;
    }
};
struct Ensemble {
    std::vector<BandSpec> bands;
    std::vector<Figure> edt, t20, t30;
    std::vector<double> inr;  // mean
    // C80 and Ts: their means over the realisations stating them valid, and how many did not.
    std::vector<double> c80, ts;
    std::vector<int> energyMarked;
};

template <typename Make>
Ensemble ensemble(int realisations, int fraction, Make make)
{
    Ensemble en;
    for (int k = 0; k < realisations; ++k) {
        RoomResult r = analyseRoom(make(static_cast<uint32_t>(100 + 2 * k)), kFs, fraction, 20, 20000);
        if (k == 0) {
            for (const RoomBand& b : r.bands)
                en.bands.push_back(b.spec);
            en.edt.resize(r.bands.size()), en.t20.resize(r.bands.size()), en.t30.resize(r.bands.size());
            en.inr.assign(r.bands.size(), 0.0);
            en.c80.assign(r.bands.size(), 0.0), en.ts.assign(r.bands.size(), 0.0);
            en.energyMarked.assign(r.bands.size(), 0);
        }
        for (size_t i = 0; i < r.bands.size(); ++i) {
            const RoomBand& b = r.bands[i];
            en.inr[i] += b.inrDb / realisations;
            if (b.energyValidity == DecayValidity::Ok)
                en.c80[i] += b.c80Db, en.ts[i] += b.tsMs;
            else
                ++en.energyMarked[i];
            if (k + 1 == realisations && en.energyMarked[i] < realisations) {
                en.c80[i] /= realisations - en.energyMarked[i];
                en.ts[i] /= realisations - en.energyMarked[i];
            }
            for (auto [fit, fig] : {std::make_pair(&b.edt, &en.edt[i]), std::make_pair(&b.t20, &en.t20[i]),
                                    std::make_pair(&b.t30, &en.t30[i])}) {
                if (fit->validity == DecayValidity::Ok)
                    fig->ok.push_back(60 / fit->seconds);
                else
                    ++fig->marked, fig->marks.push_back(fit->validity);
            }
        }
    }
    return en;
}

// Valid in two realisations of three or more (a narrow band is now and then curved by chance) and, on
// the mean, within half the JND (5 %) of T beyond three standard errors (72 figures in a table: beyond two, some would
// stray by chance).
void expectRight(const Ensemble& en, size_t band, double T, double* worst)
{
    SCOPED_TRACE("band " + std::to_string(en.bands[band].nominal) + " Hz");
    for (const Figure* f : {&en.edt[band], &en.t20[band], &en.t30[band]}) {
        std::string marks;
        for (DecayValidity v : f->marks)
            marks += std::string(" ") + validityText(v);
        ASSERT_GE(f->ok.size(), 2 * f->marked) << "to " << f->ok.size() << " ok, marked" << marks;
        EXPECT_LT(rel(f->mean(), T), 0.025 + 3 * f->standardError() / T)
            << f->mean() << " s, standard error " << f->standardError();
        *worst = std::max(*worst, rel(f->mean(), T));
    }
}

TEST(RoomAcoustics, OneReverberationTimeInEveryBand)
{
    const double T = 1.0;
    for (int fraction : {1, 3}) {
        SCOPED_TRACE("1/" + std::to_string(fraction) + " octave");
        const int realisations = fraction == 1 ? 10 : 6;
        Ensemble en = ensemble(realisations, fraction, [&](uint32_t seed) {
            std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(2.0 * kFs), kFs, T, 0.25, seed);
            roomtest::addNoise(&h, -90, seed + 1);
            return h;
        });
        ASSERT_EQ(en.bands.size(), fraction == 1 ? 8u : 24u);
        double worst = 0;
        for (size_t i = 0; i < en.bands.size(); ++i) {
            const BandSpec& b = en.bands[i];
            EXPECT_NEAR(en.inr[i], 78, 3) << b.nominal;  // -12 dBFS at the start, -90 dBFS noise
            const double product = (b.upper - b.lower) * T;
            if (product < 0.75 * kFilterDecayProduct) {
                // The band filter rings too long beside this decay: said so.
                EXPECT_TRUE(en.t30[i].ok.empty()) << b.nominal;
                for (DecayValidity v : en.t30[i].marks)
                    EXPECT_EQ(v, DecayValidity::FilterDecay) << b.nominal;
            } else if (product > 2 * kFilterDecayProduct) {  // clear of the mark when the EDT scatters
                double bandWorst = 0;
                expectRight(en, i, T, &bandWorst);
                if (b.nominal >= 250)
                    worst = std::max(worst, bandWorst);
            }
        }
        std::printf("[ figure ] T = 1 s, -90 dBFS noise, 1/%d octave, %d realisations: largest error of the mean "
                    "EDT, T20, T30 from 250 Hz %.2f %%\n",
                    fraction, realisations, 100 * worst);
    }
}

TEST(RoomAcoustics, EachBandItsOwnTime)
{
    // Noise in the middle half of four octave bands, two octaves apart, each its own T.
    const std::vector<std::pair<double, double>> times = {{125, 2.0}, {500, 1.2}, {2000, 0.7}, {8000, 0.35}};
    std::vector<roomtest::Stretch> stretches;
    for (auto [f, T] : times)
        stretches.push_back({f * std::pow(2.0, -0.25), f * std::pow(2.0, 0.25), T});
    Ensemble en = ensemble(6, 1, [&](uint32_t seed) {
        std::vector<double> h = roomtest::stretchedRoom(static_cast<int64_t>(3.0 * kFs), kFs, stretches, 0.5, seed);
        roomtest::addNoise(&h, -110, seed + 1);
        return h;
    });
    std::string line;
    for (auto [f, T] : times)
        for (size_t i = 0; i < en.bands.size(); ++i)
            if (en.bands[i].nominal == f) {
                double worst = 0;
                expectRight(en, i, T, &worst);
                char b[80];
                std::snprintf(b, sizeof b, " %g Hz %.2f %%", f, 100 * worst);
                line += b;
            }
    std::printf("[ figure ] 2, 1.2, 0.7, 0.35 s at 125, 500, 2k, 8k Hz, 6 realisations: largest error of the mean "
                "EDT, T20, T30:%s\n",
                line.c_str());
}

TEST(RoomAcoustics, NoiseIsNeitherReverberationNorAShorterDecay)
{
    struct Case {
        double noiseDbfs;
        bool t20Ok, t30Ok;  // else marked "dynamic range"
    };
    const double T = 0.8;
    for (const Case& c :
         std::vector<Case> {{-90, true, true}, {-65, true, true}, {-50, true, false}, {-30, false, false}}) {
        SCOPED_TRACE(std::to_string(c.noiseDbfs) + " dBFS noise");
        Ensemble en = ensemble(6, 1, [&](uint32_t seed) {
            std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(2.4 * kFs), kFs, T, 0.25, seed);
            roomtest::addNoise(&h, c.noiseDbfs, seed + 1);
            return h;
        });
        double worst = 0;
        for (size_t i = 2; i < en.bands.size(); ++i) {  // 250 Hz and up: no filter decay at 0.8 s
            SCOPED_TRACE("band " + std::to_string(en.bands[i].nominal) + " Hz");
            // The INR is what the noise's level says: the decay starts at -12 dBFS.
            if (c.noiseDbfs > -80) {
                EXPECT_NEAR(en.inr[i], -12.04 - c.noiseDbfs, 2);
            }
            // Clarity and centre time of the exponential decay while the noise leaves them
            // right (within half their JNDs; below 1 kHz 80 ms of a band scatter by more),
            // marked where it does not.
            if (c.noiseDbfs < -40) {
                EXPECT_EQ(en.energyMarked[i], 0);
                if (en.bands[i].nominal >= 1000) {
                    EXPECT_NEAR(en.c80[i], 10 * std::log10(std::exp(6 * std::log(10.0) * 0.08 / T) - 1), 0.5);
                    EXPECT_NEAR(en.ts[i], 1000 * T / (6 * std::log(10.0)), 5);
                }
            } else {
                EXPECT_EQ(en.energyMarked[i], 6);
            }
            for (auto [fig, ok] : {std::make_pair(&en.t20[i], c.t20Ok), std::make_pair(&en.t30[i], c.t30Ok)}) {
                if (!ok) {
                    EXPECT_TRUE(fig->ok.empty());
                    for (DecayValidity v : fig->marks)
                        EXPECT_EQ(v, DecayValidity::DynamicRange);
                }
            }
            // Whatever is stated valid is right.
            for (const Figure* f : {&en.edt[i], &en.t20[i], &en.t30[i]})
                if (!f->ok.empty()) {
                    EXPECT_LT(rel(f->mean(), T), 0.025 + 3 * f->standardError() / T) << f->mean();
                    if (en.bands[i].nominal >= 1000)
                        worst = std::max(worst, rel(f->mean(), T));
                }
            double unused = 0;
            if (c.t30Ok)
                expectRight(en, i, T, &unused);
        }
        std::printf("[ figure ] T = 0.8 s, %g dBFS noise, 6 realisations: INR at 1 kHz %.1f dB, largest error of a "
                    "valid mean from 1 kHz %.2f %%\n",
                    c.noiseDbfs, en.inr[4], 100 * worst);
    }
}

// Direct sound and tail: the energy figures against sums over the broadband response,
// on the mean over realisations (one realisation's early energy in a band scatters).
TEST(RoomAcoustics, DirectSoundPlusTailClarityDefinitionCentreTime)
{
    const double T = 1.1;
    const int realisations = 8;
    const std::vector<double> bands = {250, 500, 1000, 2000, 4000};
    std::vector<double> dc50(bands.size()), dc80(bands.size()), dd50(bands.size()), dts(bands.size());
    double c80Mean = 0;
    for (int k = 0; k < realisations; ++k) {
        std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(2.5 * kFs), kFs, T, 0.02, 31 + k);
        for (int64_t i = 0; i < static_cast<int64_t>(0.004 * kFs); ++i)
            h[i] = 0;
        h[0] = 1;  // the direct sound, 4 ms before the tail
        double e50 = 0, e80 = 0, total = 0, moment = 0;
        for (int64_t i = 0; i < static_cast<int64_t>(h.size()); ++i) {
            double e = h[i] * h[i];
            total += e, moment += e * i / kFs;
            e50 += i < 0.05 * kFs ? e : 0;
            e80 += i < 0.08 * kFs ? e : 0;
        }
        const double c50 = 10 * std::log10(e50 / (total - e50)), c80 = 10 * std::log10(e80 / (total - e80));
        c80Mean += c80 / realisations;
        roomtest::addNoise(&h, -100, 1000 + k);
        RoomResult r = analyseRoom(h, kFs, 1, 20, 20000);
        EXPECT_EQ(r.onset, 0);
        for (size_t j = 0; j < bands.size(); ++j) {
            const RoomBand& b = *findBand(r, bands[j]);
            dc50[j] += (b.c50Db - c50) / realisations;
            dc80[j] += (b.c80Db - c80) / realisations;
            dd50[j] += (b.d50 - e50 / total) / realisations;
            dts[j] += (b.tsMs - 1000 * moment / total) / realisations;
            EXPECT_LE(b.t30.validity, DecayValidity::Curved);
        }
        if (k == 0) {
            // A pure delay before the onset changes nothing.
            std::vector<double> delayed(static_cast<size_t>(0.25 * kFs), 0.0);
            roomtest::addNoise(&delayed, -100, 77);
            delayed.insert(delayed.end(), h.begin(), h.end());
            RoomResult d = analyseRoom(delayed, kFs, 1, 20, 20000);
            EXPECT_EQ(d.onset, static_cast<int64_t>(0.25 * kFs));
            for (double f : bands) {
                const RoomBand &x = *findBand(r, f), &y = *findBand(d, f);
                EXPECT_NEAR(y.c80Db, x.c80Db, 0.01) << f;
                EXPECT_NEAR(y.tsMs, x.tsMs, 0.1) << f;
                EXPECT_LT(rel(y.t30.seconds, x.t30.seconds), 0.002) << f;
                EXPECT_LT(rel(y.edt.seconds, x.edt.seconds), 0.002) << f;
            }
        }
    }
    for (size_t j = 0; j < bands.size(); ++j) {
        SCOPED_TRACE("band " + std::to_string(bands[j]) + " Hz");
        EXPECT_LT(std::fabs(dc50[j]), 0.3);
        EXPECT_LT(std::fabs(dc80[j]), 0.3);
        EXPECT_LT(std::fabs(dd50[j]), 0.015);
        EXPECT_LT(std::fabs(dts[j]), 3);
    }
    std::printf("[ figure ] direct sound + tail (C80 %.2f dB), mean error at 1 kHz: C50 %+.2f dB, C80 %+.2f dB, D50 "
                "%+.3f, Ts %+.2f ms\n",
                c80Mean, dc50[2], dc80[2], dd50[2], dts[2]);
}

TEST(RoomAcoustics, ADoubleSlopeIsCurved)
{
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(4 * kFs), kFs, 0.4, 0.25, 41);
    std::vector<double> late = roomtest::decayingNoise(static_cast<int64_t>(4 * kFs), kFs, 2.5, 0.25 * 0.1, 42);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] += late[i];
    roomtest::addNoise(&h, -120, 43);
    RoomResult r = analyseRoom(h, kFs, 1, 20, 20000);
    const RoomBand& b = *findBand(r, 1000);
    EXPECT_GT(b.curvaturePct, kCurvedPercent);
    EXPECT_EQ(b.t30.validity, DecayValidity::Curved);
    EXPECT_EQ(b.validity, DecayValidity::Curved);
    EXPECT_EQ(b.edt.validity, DecayValidity::Ok);
    // Far from a line over the knee, where a single slope stays within a few per mille.
    EXPECT_GT(std::max(b.t20.xiPermille, b.t30.xiPermille), 20);
}

TEST(RoomAcoustics, BandsOutsideTheMeasuredBandHaveNoFigures)
{
    std::vector<double> h = roomtest::decayingNoise(static_cast<int64_t>(1.5 * kFs), kFs, 0.5, 0.25, 51);
    RoomResult r = analyseRoom(h, kFs, 1, 100, 5000);
    for (const RoomBand& b : r.bands) {
        bool inside = b.spec.nominal >= 250 && b.spec.nominal <= 2000;
        EXPECT_EQ(b.validity != DecayValidity::OutsideBand, inside) << b.spec.nominal;
        if (!inside) {
            EXPECT_TRUE(std::isnan(b.t30.seconds) && std::isnan(b.c80Db));
        }
    }
    // Nothing to analyse: silence, and a response of a few samples.
    for (size_t n : {size_t(4), size_t(48000)}) {
        RoomResult z = analyseRoom(std::vector<double>(n, 0.0), kFs, 1, 20, 20000);
        for (const RoomBand& b : z.bands)
            EXPECT_NE(b.validity, DecayValidity::Ok);
    }
}

}  // namespace
