// The pieces that let sonivane-measure hold one pass rather than the recording: the
// piecewise deconvolution against the whole-recording one, the resampler and the
// channel reader read at arbitrary positions against their whole-signal forms.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_file.h"
#include "deconvolution.h"
#include "drift.h"
#include "fft.h"

namespace {

using namespace measure;

// A logarithmic sweep of L samples, 20 Hz..20 kHz at 48 kHz.
std::vector<double> logSweep(int64_t L)
{
    // The phase is the integral of a frequency that rises as f1 * exp(k * t / T), so sample 0 has
    // phase 0 at f1 and the end of the pass arrives at f2. With L = 24000, T is 0.5 s and k is ln
    // 1000, about 6.91.
    const double f1 = 20, f2 = 20000, fs = 48000, T = static_cast<double>(L) / fs, k = std::log(f2 / f1);
    std::vector<double> x(static_cast<size_t>(L));
    for (int64_t n = 0; n < L; ++n)
        x[n] = 0.5 * std::sin(2 * M_PI * f1 * T / k * (std::exp(k * n / fs / T) - 1));
    return x;
}

// The whole deconvolved response of y, lags firstLag()..frames-1, from index 0.
std::vector<double> collect(StreamedDeconvolution& dec, const std::vector<double>& y, int* blocks)
{
    const int64_t n = static_cast<int64_t>(y.size());
    // Positions before 0 or past the end read as silence, so the deconvolution may ask for any
    // range without the test having to pad y.
    RecordingReader read = [&](int64_t start, int64_t count, double* out) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = start + i >= 0 && start + i < n ? y[start + i] : 0.0;
        return true;
    };
    std::vector<double> h;
    const double* d;
    int64_t lag, count, expect = dec.firstLag();
    std::string error;
    *blocks = 0;
    // Each block is copied into h before next() runs again, so nothing here relies on d outliving
    // its own block. The lag check makes a gap or an overlap between blocks fail, which would
    // otherwise shift everything behind it in h.
    while (dec.next(read, &d, &lag, &count, &error)) {
        EXPECT_EQ(lag, expect) << "blocks follow each other";
        h.insert(h.end(), d, d + count);
        expect = lag + count;
        ++*blocks;
    }
    // After the loop expect is one past the last delivered lag, so this demands lags right up to n
    // - 1. The loop also ends when next() fails, and the empty error string tells that from a
    // normal end.
    EXPECT_EQ(expect, n);
    EXPECT_EQ(error, "");
    return h;
}

TEST(StreamedDeconvolution, PiecesMatchTheWholeRecording)
{
    const int64_t L = 24000;
    const std::vector<double> pass = logSweep(L);
    // Five passes through a delay of 321 samples and an echo.
    std::vector<double> y(static_cast<size_t>(5 * L + 9000), 0.0);
    // The echo trails the direct sound by 579 samples at a quarter of its level. The highest index
    // written is 4 * 24000 + 23999 + 900 = 120899, inside the 129000 samples of y.
    for (int p = 0; p < 5; ++p)
        for (int64_t n = 0; n < L; ++n) {
            double v = pass[n];
            y[p * L + n + 321] += v;
            y[p * L + n + 900] += 0.25 * v;
        }
    SweepInfo sweep;
    sweep.law = SweepLaw::Logarithmic;
    sweep.f1 = 20;
    sweep.f2 = 20000;
    sweep.passLength = L;
    sweep.sampleRate = 48000;
    std::vector<double> inverse = inverseFilter(pass, sweep);
    ASSERT_EQ(inverse.size(), pass.size());
    struct Case {
        const char* name;
        bool inverseFilter, corrected;
    } cases[] = {{"division", false, false}, {"division, corrected", false, true}, {"inverse filter", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeconvolutionKernel k;
        k.pass = &pass;
        k.inverse = c.inverseFilter ? &inverse : nullptr;
        k.sampleRate = 48000;
        k.band = {30, 18000};
        if (c.corrected)
            k.correction = [](double f) { return 3 * std::log10(1 + f / 1000); };
        // Both objects get the same kernel and length and differ only in the last argument: the
        // huge one gives a single transform, the 2 forces pieces. The two assertions below matter,
        // since with both on the same path the comparison would prove nothing.
        StreamedDeconvolution whole(k, static_cast<int64_t>(y.size()), 1 << 30),
            pieces(k, static_cast<int64_t>(y.size()), 2);
        ASSERT_FALSE(whole.partitioned());
        ASSERT_TRUE(pieces.partitioned());
        int wholeBlocks, pieceBlocks;
        std::vector<double> a = collect(whole, y, &wholeBlocks), b = collect(pieces, y, &pieceBlocks);
        ASSERT_EQ(a.size(), b.size());
        // With three blocks or more, at least one has a neighbour on both sides, so the joins at
        // its start and its end are both compared.
        EXPECT_GE(pieceBlocks, 3);
        // Up to the last pass' response and half a pass after it: further on the whole
        // transform's circular wrap shows, not the pieces' fault.
        double peak = 0, worst = 0;
        // Index 0 is lag -(L - 1), hence the L - 1 in the bound. It comes to 23999 + 96000 + 321 +
        // 12000 = 132320, which ends at lag 108320, half a pass behind the fifth peak.
        for (size_t i = 0; i < static_cast<size_t>(L - 1 + 4 * L + 321 + L / 2); ++i) {
            peak = std::max(peak, std::fabs(a[i]));
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        }
        // The response's peak is where the delay puts it, in both.
        EXPECT_NEAR(std::fabs(a[L - 1 + 321]), peak, 1e-4 * peak);
        EXPECT_LT(worst, 1e-5 * peak) << "the kernel cut to its pass and a margin loses nothing that shows";
    }
}

TEST(PpmResampler, ReadInPiecesIsTheWholeResampling)
{
    std::vector<double> x(20000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.01 * i) + 0.3 * std::cos(0.37 * i);
    for (double ppm : {-80.0, 35.0}) {
        std::vector<double> whole = resampleByPpm(x, ppm);
        const int64_t n = static_cast<int64_t>(x.size());
        // The callback returns zeros outside x, so the resampler can reach beyond both ends of the
        // signal for its neighbours.
        PpmResampler r(ppm, n, [&](int64_t s, int64_t c, double* o) {
            for (int64_t i = 0; i < c; ++i)
                o[i] = s + i >= 0 && s + i < n ? x[s + i] : 0.0;
            return true;
        });
        ASSERT_EQ(r.frames(), static_cast<int64_t>(whole.size()));
        // Overlapping pieces of odd lengths, one reaching past either end.
        std::vector<double> piece(7001);
        // Pieces start 4999 apart and are 7001 long, so 2002 samples are read twice, by different
        // calls. The first piece begins with 300 positions before the signal, which must come back
        // as zeros.
        for (int64_t s = -300; s < r.frames(); s += 4999) {
            ASSERT_TRUE(r.read(s, 7001, piece.data()));
            for (int64_t i = 0; i < 7001; ++i) {
                double want = s + i >= 0 && s + i < r.frames() ? whole[s + i] : 0.0;
                // The comparison is exact, without a tolerance: a sample's value must not depend
                // on where the read that delivered it began.
                ASSERT_EQ(piece[i], want) << "ppm " << ppm << " at " << s + i;
            }
        }
    }
}

TEST(ChannelReader, ReadsAnyPositionAndFindsTheClippingOnce)
{
    char dir[] = "/tmp/sonivane-stream-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/two.wav";
    std::vector<std::vector<double>> ch(2, std::vector<double>(150000));
    for (size_t i = 0; i < ch[0].size(); ++i) {
        // Channel 0 stays at half scale and channel 1 goes past full scale around each crest, the
        // first near i = 3142, so the clipping result has to be kept apart per channel.
        ch[0][i] = 0.5 * std::sin(0.001 * i);
        ch[1][i] = 1.2 * std::sin(0.0005 * i);  // clips at 16 bits
    }
    std::string error;
    ASSERT_TRUE(writeAudio(path, ch, 48000, SampleWidth::Int16, "", &error)) << error;
    // The file as read back is the reference, not ch, so rounding to 16 bits and the cut crests
    // are the same on both sides and exact equality can be asked for.
    Audio whole;
    ASSERT_TRUE(readAudio(path, &whole, &error)) << error;
    for (int c = 0; c < 2; ++c) {
        ChannelReader r;
        ASSERT_TRUE(r.open(path, c, &error)) << error;
        EXPECT_EQ(r.info().frames, 150000);
        EXPECT_EQ(r.info().channels, 2);
        // Forward, overlapping, the first and last pieces reaching outside the file.
        std::vector<double> piece(70000);
        // The reads start at -1000, 49000, 99000 and 149000, and neighbours inside the file share
        // 20000 frames.
        for (int64_t s = -1000; s < 150000; s += 50000) {
            ASSERT_TRUE(r.read(s, 70000, piece.data()));
            for (int64_t i = 0; i < 70000; ++i)
                ASSERT_EQ(piece[i], s + i >= 0 && s + i < 150000 ? whole.channels[c][s + i] : 0.0);
        }
        // Crests of channel 1 lie in the shared frames, for example between 49000 and 69000, so a
        // reader that reported clipping again on a second read would differ from the whole-file
        // result here.
        EXPECT_EQ(r.clipped(), whole.clipped[c]);
    }
    // Channels count from 0, so 2 is the first index outside a two-channel file. The message must
    // state how many channels there are.
    EXPECT_FALSE(ChannelReader().open(path, 2, &error));
    EXPECT_NE(error.find("2 channel(s)"), std::string::npos) << error;
    // rmdir only removes an empty folder, so the file has to go first.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(FastFftSize, SmallestEvenSevenSmoothLength)
{
    // Dividing out 2, 3, 5 and 7 leaves 1 exactly when v has no other prime factor: 84 ends at 1,
    // 22 ends at 11.
    auto smooth = [](int64_t v) {
        for (int64_t p : {2, 3, 5, 7})
            while (v % p == 0)
                v /= p;
        return v == 1;
    };
    int64_t expect = 2;
    // Counting down keeps in expect the smallest even smooth length seen so far, which is the
    // answer for the current n: 12 is stored at n = 12 and still holds at n = 11. The start at
    // 2000 = 2^4 * 5^3 is itself such a length, so expect is right from the first step.
    for (int64_t n = 2000; n >= 1; --n) {
        if (n % 2 == 0 && smooth(n))
            expect = n;
        ASSERT_EQ(fastFftSize(n), std::max<int64_t>(expect, 2)) << n;
    }
    // The result is only 37887 above the requested 33554433, while the next power of two,
    // 67108864, would be about twice the request.
    EXPECT_EQ(fastFftSize((1 << 25) + 1), 33592320) << "2^8 3^8 5 ... rather than 2^26";
}

}  // namespace
