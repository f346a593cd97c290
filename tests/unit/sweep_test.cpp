// Sweep: the two time-domain laws, passes and repetitions, frequency-domain playback,
// and the cases without a defined formula.
#include <gtest/gtest.h>

#include <fenv.h>
#include <float.h>
#include <math.h>

#include <string.h>

#include <limits>
#include <random>
#include <vector>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/sample_kinds.h"
#include "synth/sample_math.h"
#include "settings/setters.h"
#include "synth/sweep.h"

namespace {

struct SweepFixture : ::testing::Test {
    PlugIn p;
    SweepFixture()
    {
        p.sampleRate = 8000;
        p.sweepMinFrequency = 100.0;
        p.maxFrequency = 1100.0;
        p.lengthSamples = 8000;
        p.lengthSeconds = 1.0;
        p.amplitudeLinear = 1000.0;
        p.domain = kDomainTime;
        p.sweepLoop = 0;
        p.sweepRepetitions = 1;
    }
    std::vector<double> render(int32_t total, int32_t blockSize, uint32_t flags = kDoubleBlock)
    {
        std::vector<double> out;
        while (static_cast<int32_t>(out.size()) < total) {
            GeneratorBlock b(flags, blockSize);
            writeSweep(p, b.pin());
            EXPECT_TRUE(b.guardsIntact());
            for (int32_t i = 0; i < blockSize; ++i)
                out.push_back(b.at<double>(i));
        }
        out.resize(total);
        return out;
    }
    void frequencyDomain(int32_t bufferLength)
    {
        p.domain = kDomainFrequency;
        if (bufferLength > 0) {
            ASSERT_TRUE(p.frequencySweep.buffer.allocate(bufferLength));
            for (int32_t i = 0; i < bufferLength; ++i)
                p.frequencySweep.buffer[i] = 1.0 + i;
        } else {
            p.frequencySweep.buffer.release();
        }
    }
};

TEST_F(SweepFixture, LinearAndLogarithmicLaws)
{
    struct Case {
        int32_t law;
        double values[3];
    };
    const Case cases[] = {{kSweepLinear, {0.0, 78.5080316984847, 156.62839417564277}},
                          {kSweepLogarithmic, {0.0, 78.47083125085582, 156.48097705967882}}};
    for (const Case& c : cases) {
        p.sweepLaw = c.law;
        p.sampleIndex = 0;
        const std::vector<double> v = render(3, 3, kSampleBlock | kFloat64);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.values[i], 1e-9) << c.law << " " << i;
        EXPECT_EQ(v[0], 0.0);
    }
}

// Both laws all along a pass against their formulas in extended precision: the
// phase 2pi (f1 t + (f2 - f1) t^2 / 2T), or 2pi f1 T/K (e^(tK/T) - 1) with K = ln(f2/f1).
// The bound is the rounding of a double phase of that size, not a copy of the code.
TEST_F(SweepFixture, LawsMatchTheirFormulasInExtendedPrecision)
{
    struct Case {
        int32_t law;
        double f1, f2, seconds;
        int32_t rate;
    };
    const Case cases[] = {{kSweepLinear, 20.0, 20000.0, 1.0, 48000},   {kSweepLogarithmic, 20.0, 20000.0, 1.0, 48000},
                          {kSweepLinear, 100.0, 1100.0, 1.0, 8000},    {kSweepLogarithmic, 100.0, 1100.0, 1.0, 8000},
                          {kSweepLogarithmic, 20.0, 24000.0, 10.0, 48000}, {kSweepLinear, 1000.0, 20.0, 2.0, 44100}};
    const long double pi = 3.14159265358979323846264338327950288L;
    for (const Case& c : cases) {
        p.sweepLaw = c.law;
        p.sweepMinFrequency = c.f1;
        p.maxFrequency = c.f2;
        p.lengthSeconds = c.seconds;
        p.sampleRate = c.rate;
        p.lengthSamples = static_cast<int32_t>(c.seconds * c.rate);
        p.amplitudeLinear = 1.0;
        p.sampleIndex = 0;
        const std::vector<double> v = render(p.lengthSamples, 4096);
        const long double f1 = c.f1, f2 = c.f2, T = c.seconds;
        const long double K = logl(f2 / f1);
        // The logarithmic phase is a difference near 1 scaled by 2pi f1 T/K: its rounding
        // is that scale times a double's.
        const double scale = c.law == kSweepLinear ? 0.0 : static_cast<double>(fabsl(2 * pi * f1 * T / K));
        for (int32_t n = 0; n < p.lengthSamples; ++n) {
            const long double t = static_cast<long double>(n) / c.rate;
            const long double theta = c.law == kSweepLinear
                                          ? 2 * pi * (f1 * t + (f2 - f1) * t * t / (2 * T))
                                          : 2 * pi * f1 * T / K * (expl(t * K / T) - 1);
            const double bound = 4 * DBL_EPSILON * (1.0 + static_cast<double>(fabsl(theta)) * (1.0 + fabs(static_cast<double>(K))) + scale);
            const double error = fabs(v[n] - static_cast<double>(sinl(theta)));
            ASSERT_LE(error, bound) << "law " << c.law << ", " << c.f1 << " to " << c.f2 << " Hz, n " << n;
        }
    }
}

// A logarithmic sweep between equal limits is the tone at f1, exactly the linear law's
// value; a pass of length 0 is silence.
TEST_F(SweepFixture, CasesWithoutADefinedFormula)
{
    p.maxFrequency = p.sweepMinFrequency;
    p.sweepLaw = kSweepLinear;
    const std::vector<double> linear = render(500, 64);
    p.sampleIndex = 0;
    p.sweepLaw = kSweepLogarithmic;
    const std::vector<double> logarithmic = render(500, 64);
    EXPECT_EQ(logarithmic, linear);
    for (int32_t n = 0; n < 500; ++n)
        EXPECT_NEAR(logarithmic[n], sin(6.283185307179586 * 100.0 * n / 8000.0) * 1000.0, 1e-9) << n;

    // A law written around the setter counts as logarithmic, as in the synthesis.
    p.maxFrequency = 1100.0;
    p.sampleIndex = 0;
    const std::vector<double> expected = render(300, 64);
    for (int32_t law : {2, -1, INT32_MAX}) {
        p.sweepLaw = law;
        p.sampleIndex = 0;
        EXPECT_EQ(render(300, 64), expected) << law;
    }
    p.sweepLaw = kSweepLogarithmic;
    p.maxFrequency = p.sweepMinFrequency;

    for (int32_t domain : {kDomainTime, kDomainFrequency}) {
        for (uint8_t loop : {uint8_t(0), uint8_t(1)}) {
            p.domain = domain;
            p.sweepLoop = loop;
            p.lengthSamples = 0;
            p.lengthSeconds = 0.0;
            p.sampleIndex = 0;
            p.repetitionCount = 0;
            for (double v : render(100, 10))
                EXPECT_EQ(v, 0.0) << domain << " " << int(loop);
            EXPECT_EQ(p.sampleIndex, 0);
        }
    }
}

int32_t SV_STDCALL silentHost(VoEffect*, int32_t, int32_t, int32_t) { return 0; }

// The degenerate passes a host can set, with the zero-divide, invalid and overflow
// traps unmasked as some hosts run: equal limits of the logarithmic law, a pass of
// length 0 (both laws, and "Length [sec]" 1e30, which the setter turns into 0). The set-up
// and the block raise none of them, and the samples are the ones they always were.
TEST_F(SweepFixture, DegeneratePassesRaiseNoFloatingPointException)
{
    p.effect.hostCallback = silentHost;
    const int kTraps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
    struct Case {
        const char* what;
        int32_t law;
        double f2;
        double seconds;  // < 0: through the setter with 1e30
    };
    const Case cases[] = {{"equal limits", kSweepLogarithmic, 100.0, 1.0},
                          {"equal limits, length 0", kSweepLogarithmic, 100.0, 0.0},
                          {"linear, length 0", kSweepLinear, 1100.0, 0.0},
                          {"logarithmic, length 0", kSweepLogarithmic, 1100.0, 0.0},
                          {"linear, 1e30 s", kSweepLinear, 1100.0, -1.0},
                          {"logarithmic, 1e30 s", kSweepLogarithmic, 1100.0, -1.0}};
    p.sweepLaw = kSweepLinear;
    p.maxFrequency = 100.0;
    p.sampleIndex = 0;
    const std::vector<double> equalLimits = render(300, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.sweepLaw = c.law;
        p.maxFrequency = c.f2;
        p.sampleIndex = 0;
        p.repetitionCount = 0;
        feclearexcept(FE_ALL_EXCEPT);
#if defined(__linux__)
        feenableexcept(kTraps);
#endif
        if (c.seconds < 0.0) {
            setLengthSeconds(p, 1e30);
        } else {
            p.lengthSeconds = c.seconds;
            p.lengthSamples = static_cast<int32_t>(c.seconds * 8000.0);
        }
        const std::vector<double> v = render(300, 64);
        const int raised = fetestexcept(kTraps);
#if defined(__linux__)
        fedisableexcept(kTraps);
#endif
        EXPECT_EQ(raised, 0);
        EXPECT_EQ(p.lengthSeconds, c.seconds < 0.0 ? 0.0 : c.seconds);
        if (p.lengthSamples > 0)
            EXPECT_EQ(v, equalLimits);
        else
            EXPECT_EQ(v, std::vector<double>(300, 0.0));
    }
}

// Odd settings give odd samples, never a crash.
TEST_F(SweepFixture, NonFiniteSettingsDoNotCrash)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double f1, f2, seconds, amplitude;
    };
    const Case cases[] = {{0.0, 1000.0, 1.0, 1.0}, {-5.0, 1000.0, 1.0, 1.0}, {100.0, 1000.0, 0.0, 1.0},
                          {100.0, inf, 1.0, 1.0},  {nan, 1000.0, 1.0, 1.0},  {100.0, 1000.0, 1.0, inf}};
    for (const Case& c : cases) {
        for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
            p.sweepLaw = law;
            p.sweepMinFrequency = c.f1;
            p.maxFrequency = c.f2;
            p.lengthSeconds = c.seconds;
            p.amplitudeLinear = c.amplitude;
            p.sampleIndex = 0;
            for (uint32_t flags : {uint32_t(kDoubleBlock), uint32_t(kSampleBlock | kInt32), uint32_t(kSampleBlock | kInt16)})
                render(64, 64, flags);
        }
    }
}

// The count kept from 48000 Hz played at 40 Hz: the exponential overflows long before
// the pass ends, and those samples are 0, never NaN.
TEST_F(SweepFixture, OverflowingPhaseIsSilentNotNaN)
{
    p.sweepLaw = kSweepLogarithmic;
    p.sampleRate = 40;
    p.sweepMinFrequency = 0.1;
    p.maxFrequency = 20.0;
    p.lengthSamples = 480000;
    p.lengthSeconds = 10.0;
    p.sampleIndex = 479000;
    for (double v : render(1000, 100)) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(v, 0.0);
    }
}

// A pass of INT32_MAX samples looped for INT32_MAX passes and more: the index ends
// its pass at the largest count and starts again at 0, the pass count stops at
// INT32_MAX, and no counter overflows (the sanitizer build would stop here).
TEST_F(SweepFixture, CountersAtTheirLimits)
{
    for (const int32_t law : {kSweepLinear, kSweepLogarithmic}) {
        p.sweepLaw = law;
        p.lengthSamples = INT32_MAX;
        p.lengthSeconds = INT32_MAX / 8000.0;
        p.sweepLoop = 1;
        p.sampleIndex = INT32_MAX - 2;
        p.repetitionCount = INT32_MAX - 1;
        const std::vector<double> near = render(6, 6);
        EXPECT_EQ(p.sampleIndex, 4);
        EXPECT_EQ(p.repetitionCount, INT32_MAX);
        p.sampleIndex = 0;
        const std::vector<double> start = render(4, 4);
        for (int32_t n = 0; n < 4; ++n)
            EXPECT_EQ(near[2 + n], start[n]) << law << " " << n;  // the new pass from its first sample
        for (int32_t n = 0; n < 2; ++n)
            EXPECT_TRUE(std::isfinite(near[n])) << law << " " << n;
        // Without "Loop", the saturated count has used up every repetition.
        p.sweepLoop = 0;
        p.sweepRepetitions = INT32_MAX;
        p.sampleIndex = INT32_MAX - 1;
        const std::vector<double> last = render(3, 3);
        EXPECT_EQ(last[1], 0.0);
        EXPECT_EQ(last[2], 0.0);
        EXPECT_EQ(p.sampleIndex, INT32_MAX);
        EXPECT_EQ(p.repetitionCount, INT32_MAX);
    }
}

// Passes back to back, "Repetitions" times, then zeros; with "Loop" on, endlessly.
TEST_F(SweepFixture, RepetitionsAndLoop)
{
    p.sweepLaw = kSweepLinear;
    p.lengthSamples = 100;
    p.lengthSeconds = 100.0 / 8000.0;
    p.sweepRepetitions = 2;
    const std::vector<double> twice = render(300, 64);
    for (int32_t n = 0; n < 100; ++n)
        EXPECT_EQ(twice[100 + n], twice[n]) << n;
    EXPECT_NE(twice[99], 0.0);
    for (int32_t n = 200; n < 300; ++n)
        EXPECT_EQ(twice[n], 0.0) << n;
    EXPECT_EQ(p.repetitionCount, 2);
    EXPECT_EQ(p.sampleIndex, 100);

    // "Repetitions" 3 on the finished sweep: the index still stands at the end, so the
    // count starts afresh with one pass completed and two more follow.
    p.sweepRepetitions = 3;
    p.repetitionCount = 0;
    const std::vector<double> more = render(300, 7);
    for (int32_t n = 0; n < 200; ++n)
        EXPECT_EQ(more[n], twice[n % 100]) << n;
    for (int32_t n = 200; n < 300; ++n)
        EXPECT_EQ(more[n], 0.0) << n;

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    p.sweepLoop = 1;
    const std::vector<double> looped = render(1000, 512);
    for (int32_t n = 0; n < 1000; ++n)
        ASSERT_EQ(looped[n], twice[n % 100]) << n;
    EXPECT_EQ(p.repetitionCount, 10);  // two blocks of 512: the eleventh pass has begun
}

TEST_F(SweepFixture, FrequencyDomainPlaysTheBuffer)
{
    p.lengthSamples = 16;
    frequencyDomain(16);
    const std::vector<double> once = render(40, 12);
    for (int32_t n = 0; n < 16; ++n)
        EXPECT_EQ(once[n], 1.0 + n);
    for (int32_t n = 16; n < 40; ++n)
        EXPECT_EQ(once[n], 0.0);

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    p.sweepLoop = 1;
    const std::vector<double> looped = render(40, 5, kSampleBlock | kFloat64);
    for (int32_t n = 0; n < 40; ++n)
        EXPECT_EQ(looped[n], 1.0 + n % 16);
}

// A buffer absent or shorter than the pass: what the buffer holds, then zeros; nothing
// outside it is read.
TEST_F(SweepFixture, FrequencyDomainNeverReadsPastTheBuffer)
{
    struct Case {
        int32_t bufferLength;
        int32_t lengthSamples;
    };
    const Case cases[] = {{0, 16}, {8, 16}, {16, 16}, {32, 16}};
    for (const Case& c : cases) {
        p.lengthSamples = c.lengthSamples;
        p.sampleIndex = 0;
        p.repetitionCount = 0;
        p.sweepLoop = 1;
        frequencyDomain(c.bufferLength);
        const std::vector<double> got = render(48, 16);
        for (int32_t n = 0; n < 48; ++n) {
            const int32_t k = n % c.lengthSamples;
            EXPECT_EQ(got[n], k < c.bufferLength ? 1.0 + k : 0.0) << c.bufferLength << " " << n;
        }
    }
    // A negative index (only through the hidden settings) reads nothing either.
    p.sampleIndex = -5;
    const std::vector<double> got = render(6, 6);
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_EQ(got[n], 0.0);
    EXPECT_EQ(got[5], 1.0);
}

// Writing by type bits: an integer block takes the truncated values.
TEST_F(SweepFixture, StoresByTypeBits)
{
    p.sweepLaw = kSweepLinear;
    const std::vector<double> doubles = render(64, 64);
    p.sampleIndex = 0;
    GeneratorBlock b(kSampleBlock | kInt32, 64);
    writeSweep(p, b.pin());
    for (int32_t n = 0; n < 64; ++n)
        EXPECT_EQ(b.at<int32_t>(n), static_cast<int32_t>(doubles[n])) << n;
}

// ---- The block writer against a model written sample by sample ----

// The writer as first written: one sample at a time, the pass logic and the store by
// type bits in one loop, each value from the production scalar sweepSampleValue. The
// block writer must leave exactly its bytes and state. The formulas themselves are
// checked with literal values and the extended-precision oracle above.
namespace model {

void writeSweep(PlugIn& p, PinBuffer& pin)
{
    const int32_t length = p.lengthSamples;
    for (int32_t i = 0; i < pin.count; ++i) {
        double v = 0.0;
        bool playing = true;
        if (p.sampleIndex >= length) {
            if (p.sweepLoop != 1 && p.repetitionCount >= p.sweepRepetitions) {
                playing = false;
            } else {
                p.repetitionCount = nextRepetitionCount(p.repetitionCount);
                if (p.sweepLoop == 1 || p.repetitionCount < p.sweepRepetitions)
                    p.sampleIndex = 0;
                else
                    playing = false;
            }
        }
        if (playing && p.sampleIndex < length) {
            const int32_t n = p.sampleIndex;
            v = sweepSampleValue(p, n);
            p.sampleIndex = n + 1;
        }
        storeTypeBitsAt(pin.data, pin.flags, i, v);
    }
}

}  // namespace model

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct SweepSettings {
    int32_t law, domain;
    double f1, f2, seconds, amplitude;
    int32_t sampleRate, lengthSamples;
    uint8_t loop;
    int32_t repetitions, startIndex, startRepetitions, bufferLength;
};

void apply(const SweepSettings& c, PlugIn& p)
{
    p.sweepLaw = c.law;
    p.domain = c.domain;
    p.sweepMinFrequency = c.f1;
    p.maxFrequency = c.f2;
    p.lengthSeconds = c.seconds;
    p.amplitudeLinear = c.amplitude;
    p.sampleRate = c.sampleRate;
    p.lengthSamples = c.lengthSamples;
    p.sweepLoop = c.loop;
    p.sweepRepetitions = c.repetitions;
    p.sampleIndex = c.startIndex;
    p.repetitionCount = c.startRepetitions;
    if (c.bufferLength > 0) {
        ASSERT_TRUE(p.frequencySweep.buffer.allocate(c.bufferLength));
        for (int32_t i = 0; i < c.bufferLength; ++i)
            p.frequencySweep.buffer[i] = 0.25 * i - 3.0;
    }
}

// Both writers block after block on the same settings: every byte of the host block
// (the guard bytes behind it included) and the pass state must agree.
void expectSameAsModel(const SweepSettings& c, const std::vector<int32_t>& blocks, uint32_t flags, const char* what)
{
    PlugIn ours;
    PlugIn theirs;
    apply(c, ours);
    apply(c, theirs);
    for (size_t b = 0; b < blocks.size(); ++b) {
        const int32_t count = blocks[b];
        std::vector<uint8_t> got(static_cast<size_t>(count) * 8 + 64, 0xA5);
        std::vector<uint8_t> want(got);
        PinBuffer pin{};
        pin.flags = flags;
        pin.count = count;
        pin.data = got.data();
        writeSweep(ours, pin);
        pin.data = want.data();
        model::writeSweep(theirs, pin);
        size_t first = 0;
        while (first < got.size() && got[first] == want[first])
            ++first;
        ASSERT_EQ(first, got.size()) << what << ": block " << b << " of " << count << ", flags 0x" << std::hex << flags
                                     << std::dec << ", first differing byte " << first << ", start index " << c.startIndex
                                     << ", length " << c.lengthSamples << ", law " << c.law;
        ASSERT_EQ(ours.sampleIndex, theirs.sampleIndex) << what << " block " << b;
        ASSERT_EQ(ours.repetitionCount, theirs.repetitionCount) << what << " block " << b;
    }
}

const uint32_t kFlagSets[] = {kDoubleBlock,
                              kSampleBlock | kInt32,
                              kSampleBlock | kInt16,
                              kSampleBlock | kFloat32,
                              kSampleBlock | kFloat64,
                              kSampleBlock | kInt32 | kFloat64,
                              kSampleBlock | kInt16 | kFloat32,
                              kSingleValue | kInt32 | kInt16 | kFloat32 | kFloat64,
                              kDoubleBlock | kInt16,
                              0};
const int32_t kBlockSizes[] = {1, 2, 3, 5, 7, 63, 64, 255, 256, 257, 511, 512, 1000, 4096};

// The settings users reach, and the odd ones, drawn at random from tables.
TEST(SweepBlockWriter, MatchesTheSampleBySampleModel)
{
    struct Limits {
        double f1, f2;
    };
    const Limits limits[] = {{20.0, 24000.0}, {100.0, 1100.0}, {100.0, 100.0}, {1000.0, 20.0}, {0.1, 20.0},
                             {0.0, 1000.0},   {-5.0, 1000.0},  {kNaN, 1000.0}, {100.0, kInf},   {20.0, 20000.0}};
    const int32_t laws[] = {kSweepLinear, kSweepLogarithmic, 2};
    const int32_t rates[] = {8000, 44100, 48000, 40, 192000};
    const double seconds[] = {1.0, 600.0, 0.0, 10.0, 1e-3, 44739.0, 0.01};
    const int32_t lengths[] = {0, 1, 2, 3, 100, 255, 256, 257, 1000, 8191, 48000, 2000000000, -3};
    const uint8_t loops[] = {0, 1, 2};
    const int32_t repetitions[] = {0, 1, 2, 3, -1};
    const int32_t startRepetitions[] = {0, 1, 5, INT32_MAX};
    const double amplitudes[] = {1000.0, 1.0, 32767.0, kInf, 0.5};
    std::mt19937 rng(20260101);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    for (int round = 0; round < 1500; ++round) {
        SweepSettings c;
        const Limits& l = limits[pick(10)];
        c.f1 = l.f1;
        c.f2 = l.f2;
        c.law = laws[pick(3)];
        c.domain = pick(5) == 0 ? kDomainFrequency : kDomainTime;
        c.sampleRate = rates[pick(5)];
        c.seconds = seconds[pick(7)];
        c.lengthSamples = lengths[pick(13)];
        c.loop = loops[pick(3)];
        c.repetitions = repetitions[pick(5)];
        c.startRepetitions = startRepetitions[pick(4)];
        c.amplitude = amplitudes[pick(5)];
        const int32_t starts[] = {0, -5, c.lengthSamples - 1, c.lengthSamples, c.lengthSamples - 3000,
                                  static_cast<int32_t>(rng() % 1000)};
        c.startIndex = starts[pick(6)];
        const int32_t buffers[] = {0, 8, c.lengthSamples > 0 && c.lengthSamples <= 50000 ? c.lengthSamples : 0, 5000};
        c.bufferLength = c.domain == kDomainFrequency ? buffers[pick(4)] : 0;
        std::vector<int32_t> blocks;
        for (int b = 0; b < 3; ++b)
            blocks.push_back(kBlockSizes[pick(14)]);
        expectSameAsModel(c, blocks, kFlagSets[pick(10)], "random");
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// The benchmark's 600 s logarithmic sweep and the linear one at points all along the pass;
// a kept count at a lower rate drives the phases past 1e10 (past the sine's exact
// reduction) and the exponential to infinity.
TEST(SweepBlockWriter, MatchesTheModelAlongLongPasses)
{
    for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
        for (int32_t rate : {48000, 8000, 40}) {
            SweepSettings c{law, kDomainTime, 20.0, 24000.0, 600.0, 1.0, rate, 28800000, 0, 1, 0, 0, 0};
            for (int32_t start = 0; start < c.lengthSamples; start += 1440017) {
                c.startIndex = start;
                expectSameAsModel(c, {4096, 777}, kSampleBlock | kFloat32, "600 s");
            }
            c.lengthSamples = 2000000000;
            c.seconds = 44739.0;
            for (int32_t start : {1999990000, 1000000000, 123456789}) {
                c.startIndex = start;
                expectSameAsModel(c, {4096, 4096, 4096}, kDoubleBlock, "long");
            }
        }
    }
}

}  // namespace
