// Buffered noise: what fillNoiseBuffer stores in each representation, that it never
// writes past its buffer, and which buffer allocateNoiseBuffers leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fake_host.h"
#include "noise/noise_buffers.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"
#include "synth/sample_store.h"

namespace {

// Fixture with one plug-in wired to a fake host. host is declared before p, so it is destroyed
// after it and the callback stored in p outlives p. Tests that need a second plug-in build their
// own and set it up by hand.
class NoiseBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.pinType.flags = kDoubleBlock;
        host.pinType.count = 512;
        p.effect.hostCallback = host.callback();
        p.sampleRate = 48000;
        p.blockLength = 512;
        p.amplitudeLinear = 1000.0;
        // Puts the generators in their starting state. The literal expected values in the tests
        // below depend on it, so a test that draws noise must start from here.
        initNumberGenerators(p);
    }
    void TearDown() override
    {
        // Buffers and the pink bank are released by separate calls; releasing one does not stand
        // in for the other.
        releaseNoiseBuffers(p);
        releasePinkNoise(p);
    }
    FakeHost host;
    PlugIn p;
};

TEST_F(NoiseBuffers, HoldNoiseInThirtyTwoBitIntegers)
{
    p.noiseBufferInt32.allocate(8);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoiseHold, 8);
    // Eight samples show two hold runs of four. Samples are scaled by twice the amplitude, here
    // 2000, so -758 comes from a held value near -0.379 and 874 from one near 0.437.
    const int32_t expected[] = {-758, -758, -758, -758, 874, 874, 874, 874};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(p.noiseBufferInt32[i], expected[i]) << i;
}

// Every representation stores the same double by its rule.
TEST_F(NoiseBuffers, EachCodeStoresByItsRule)
{
    const int32_t types[] = {kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp};
    p.amplitudeLinear = 30000.0;  // int16 wraps for some values: no clipping
    for (int32_t type : types) {
        // Filling a buffer advances the generators, so each representation gets a plug-in of its
        // own. All four start from the same state with the same settings and therefore produce the
        // same sequence of doubles, which makes the element-by-element comparison below valid.
        PlugIn reference;
        initNumberGenerators(reference);
        reference.sampleRate = 48000;
        reference.amplitudeLinear = p.amplitudeLinear;
        reference.noiseBufferFloat64.allocate(64);
        setUpPinkNoise(reference);
        fillNoiseBuffer(reference, kNoiseCodeFloat64, type, 64);

        PlugIn q[3];
        for (PlugIn& x : q) {
            initNumberGenerators(x);
            x.sampleRate = 48000;
            x.amplitudeLinear = p.amplitudeLinear;
            setUpPinkNoise(x);
        }
        q[0].noiseBufferFloat32.allocate(64);
        q[1].noiseBufferInt32.allocate(64);
        q[2].noiseBufferInt16.allocate(64);
        fillNoiseBuffer(q[0], kNoiseCodeFloat32, type, 64);
        fillNoiseBuffer(q[1], kNoiseCodeInt32, type, 64);
        fillNoiseBuffer(q[2], kNoiseCodeInt16, type, 64);
        for (int32_t i = 0; i < 64; ++i) {
            // The double buffer serves as the unconverted value; the other three must equal that
            // value passed through their store function.
            const double v = reference.noiseBufferFloat64[i];
            EXPECT_EQ(q[0].noiseBufferFloat32[i], storeFloat32(v)) << type << " " << i;
            EXPECT_EQ(q[1].noiseBufferInt32[i], storeInt32(v)) << type << " " << i;
            EXPECT_EQ(q[2].noiseBufferInt16[i], storeInt16(v)) << type << " " << i;
        }
    }
}

TEST_F(NoiseBuffers, BlocksOfAnyLengthContinueWithoutSeam)
{
    const int32_t types[] = {kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp};
    for (int32_t type : types) {
        PlugIn whole;
        initNumberGenerators(whole);
        whole.sampleRate = 48000;
        whole.amplitudeLinear = 1000.0;
        // Short periods make the joins fall inside runs. The parts below end at samples 1, 100,
        // 107 and 300: 1, 100 and 107 are not multiples of 3, and 1 and 107 are not multiples of
        // 5, so countdown and interpolation position must survive between calls.
        whole.holdPeriod = 3;
        whole.interpPeriod = 5;
        setUpPinkNoise(whole);
        whole.noiseBufferFloat64.allocate(300);
        fillNoiseBuffer(whole, kNoiseCodeFloat64, type, 300);

        PlugIn parts;
        initNumberGenerators(parts);
        parts.sampleRate = 48000;
        parts.amplitudeLinear = 1000.0;
        parts.holdPeriod = 3;
        parts.interpPeriod = 5;
        setUpPinkNoise(parts);
        parts.noiseBufferFloat64.allocate(300);
        std::vector<double> joined;
        // The lengths add up to 300, the size of the single block they are compared with.
        for (int32_t length : {1, 99, 7, 193}) {
            fillNoiseBuffer(parts, kNoiseCodeFloat64, type, length);
            // Each call writes from element 0 again, so the part is copied out before the next
            // call overwrites it.
            joined.insert(joined.end(), parts.noiseBufferFloat64.data(), parts.noiseBufferFloat64.data() + length);
        }
        EXPECT_EQ(joined, std::vector<double>(whole.noiseBufferFloat64.data(), whole.noiseBufferFloat64.data() + 300))
            << "type " << type;
    }
}

TEST_F(NoiseBuffers, GaussianIgnoresTheAmplitude)
{
    PlugIn q;
    initNumberGenerators(q);
    // p has amplitude 1000 from SetUp. Both plug-ins start from the same generator state, so
    // amplitude is the only setting given a different value here.
    q.amplitudeLinear = 5.0;
    q.noiseBufferFloat64.allocate(16);
    p.noiseBufferFloat64.allocate(16);
    fillNoiseBuffer(p, kNoiseCodeFloat64, kNoiseGaussian, 16);
    fillNoiseBuffer(q, kNoiseCodeFloat64, kNoiseGaussian, 16);
    EXPECT_EQ(0, memcmp(p.noiseBufferFloat64.data(), q.noiseBufferFloat64.data(), 16 * sizeof(double)));
    // Equal buffers alone would also pass if both were wrong in the same way; the literal value
    // rules that out.
    EXPECT_NEAR(p.noiseBufferFloat64[0], -2519.567, 0.001);
}

// Nothing is written and no source moves, unless there is room and a buffered type.
TEST_F(NoiseBuffers, WritesOnlyWithinThePresentBuffer)
{
    struct Case {
        int32_t code;
        int32_t type;
        int32_t count;
        const char* what;
    };
    const Case cases[] = {
        {kNoiseCodeInt32, kNoiseGaussian, 0, "count 0"},
        {kNoiseCodeInt32, kNoiseGaussian, -5, "negative count"},
        {kNoiseCodeInt16, kNoiseGaussian, 4, "absent buffer"},
        {kNoiseCodeFloat64, kNoiseGaussian, 4, "absent buffer"},
        {kNoiseCodeFloat32, kNoiseGaussian, 4, "absent buffer"},
        {7, kNoiseGaussian, 4, "unknown code"},
        {kNoiseCodeInt32, kNoiseWhite, 4, "white"},
        {kNoiseCodeInt32, kNoiseMls, 4, "mls"},
        {kNoiseCodeInt32, 9, 4, "unknown type"},
    };
    for (const Case& c : cases) {
        // Only the Int32 buffer is ever allocated in this test, which is what makes the other
        // three codes "absent". Allocating it anew for every case gives eight zeros, so any stray
        // write shows up as a nonzero element.
        p.noiseBufferInt32.allocate(8);
        const int32_t gaussian = p.gaussianRngState;
        fillNoiseBuffer(p, c.code, c.type, c.count);
        EXPECT_EQ(p.gaussianRngState, gaussian) << c.what;
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(p.noiseBufferInt32[i], 0) << c.what;
    }

    // A count beyond the buffer fills the buffer and advances the source that far only.
    p.noiseBufferInt32.allocate(4);
    // A Gaussian sample takes twelve draws, so four samples move the state by 48 steps. Stepping a
    // copy that far shows that the count of 1000000 was cut to the buffer's four elements before
    // drawing, not merely before writing.
    int32_t shadow = p.gaussianRngState;
    for (int i = 0; i < 4 * 12; ++i)
        minStdStep(shadow);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoiseGaussian, 1000000);
    EXPECT_EQ(p.gaussianRngState, shadow);
}

TEST_F(NoiseBuffers, AllocationLeavesTheLastTestsBufferZeroFilled)
{
    struct Case {
        uint32_t flags;
        int32_t count;
        int32_t rate;
        int32_t blockLength;
        int32_t which;  // 64, 1, 2, 16 or 0 for none
        int32_t size;
    };
    // With kDoubleBlock the size is the largest of rate, blockLength and pin count, as in 256,
    // 512, 512 giving 512. The other rows take the pin's count, or one element when 0x100 is set.
    // In them 0x20 selects Float32, 0x40 Float64, 0x08 Int16 and 0x04 Int32. 0x2D carries 0x20,
    // 0x08 and 0x04 together and ends with Int32.
    const Case cases[] = {
        {kDoubleBlock, 512, 44100, 512, 64, 44100},      // the sample rate, whatever the block
        {kDoubleBlock, 512, 256, 512, 64, 512},          // blockLength above the rate
        {kDoubleBlock, 8192, 4000, 512, 64, 8192},       // the pin's count above both
        {kDoubleBlock | kFloat32, 16, 100, 10, 64, 100}, // type bits not consulted
        {kDoubleBlock, 0, 0, 0, 0, 0},                   // nothing to size it by: absent
        {kDoubleBlock, -4, -48000, -1, 0, 0},
        {0x21, 512, 48000, 512, 1, 512},
        {0x41, 300, 48000, 512, 64, 300},
        {0x09, 128, 48000, 512, 16, 128},
        {0x05, 64, 48000, 512, 2, 64},
        {0x2D, 77, 48000, 512, 2, 77},  // three type bits: the 32-bit integer test is last
        {0x121, 512, 48000, 512, 1, 1}, // sample block and single value: one value
        {0x108, 512, 48000, 512, 16, 1},
        {0x05, 0, 48000, 512, 0, 0},    // no count: absent
        {0x05, -3, 48000, 512, 0, 0},
        {0x01, 512, 48000, 512, 0, 0},  // no type bit
        {0x2000, 512, 48000, 512, 0, 0},
    };
    for (const Case& c : cases) {
        host.pinType.flags = c.flags;
        host.pinType.count = c.count;
        // The rate is changed on the host while SetUp left p.sampleRate at 48000. The row with
        // rate 256 expects 512 elements, so it passes only if the allocation goes by the host's
        // rate.
        host.sampleRate = c.rate;
        p.blockLength = c.blockLength;
        // Callers release first; any buffer a test allocates replaces what was there.
        releaseNoiseBuffers(p);
        // Leaves a stale three-element buffer in place. The size checks below then demand that it
        // is gone, or resized to the row's own size where Int16 is the chosen representation.
        if (c.which != 0)
            p.noiseBufferInt16.allocate(3);
        allocateNoiseBuffers(p);
        const int32_t sizes[] = {p.noiseBufferFloat64.size(), p.noiseBufferFloat32.size(), p.noiseBufferInt32.size(),
                                 p.noiseBufferInt16.size()};
        // Runs parallel to sizes: entry i is the value of which that stands for the buffer
        // measured in entry i. Keep the two in the same order.
        const int32_t codes[] = {64, 1, 2, 16};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sizes[i], codes[i] == c.which ? c.size : 0) << "flags " << std::hex << c.flags << " code "
                                                                  << std::dec << codes[i];
        for (int32_t i = 0; i < p.noiseBufferFloat64.size(); ++i)
            ASSERT_EQ(p.noiseBufferFloat64[i], 0.0);
        for (int32_t i = 0; i < p.noiseBufferFloat32.size(); ++i)
            ASSERT_EQ(p.noiseBufferFloat32[i], 0.0f);
    }
    // The second call finds nothing left to release and must be harmless, since TearDown releases
    // once more after it.
    releaseNoiseBuffers(p);
    releaseNoiseBuffers(p);
    EXPECT_FALSE(p.noiseBufferFloat64.present());
}

TEST_F(NoiseBuffers, PinkIntegersAfterConstruction)
{
    setUpPinkNoise(p);
    p.amplitudeLinear = 10000.0;
    p.noiseBufferInt32.allocate(5);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoisePink, 5);
    // The scale is 10000 times 2, so 332 is a bank average of about 0.0166.
    const int32_t expected[] = {-135, -618, 332, -473, -826};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(p.noiseBufferInt32[i], expected[i]);
}

// ---------------------------------------------------------------------------------
// The reference model: the per-sample rules written out plainly, one draw, one row and
// one sample at a time, on a state of its own. The buffered producers must give the
// same bits as this model for every setting and every state, hostile ones included.
namespace model {

// One step of the minimal standard generator, s * 16807 mod 2147483647, split by Schrage's method
// so that no product leaves 32 bits: 127773 and 2836 are the quotient and remainder of 2147483647
// / 16807. From s = 1 it gives 16807. For any int32_t input, negative ones included, the result
// lies in 0 to 2147483646.
int32_t step(int32_t& s)
{
    const int32_t hi = s / 127773;
    const int32_t lo = s - hi * 127773;
    int32_t n = 16807 * lo - 2836 * hi;
    if (n < 0)
        n += 2147483647;
    s = n;
    return n;
}

// Lies in [0, 1), because step stays below the divisor. Callers subtract 0.5 to centre it.
double uniform(int32_t& s) { return static_cast<double>(step(s)) / 2147483647.0; }

// The countdown is production's nextCountdown: its rule is checked with literal values
// in random_generators_test.cpp.

struct State {
    int32_t gaussian, hold, interp, countdown;
    double holdValue, previous, next;
    int32_t rows;  // the count the bank is read with
    std::vector<double> values;
    std::vector<int32_t> countdowns;

    explicit State(const PlugIn& p)
        : gaussian(p.gaussianRngState), hold(p.holdRngState), interp(p.interpRngState),
          countdown(p.numberGenCountdown), holdValue(p.holdValue), previous(p.interpPrevious),
          next(p.interpNext), rows(p.pinkOctaveCount),
          values(p.pinkOctaveValues.data(), p.pinkOctaveValues.data() + p.pinkOctaveValues.size()),
          countdowns(p.pinkOctaveCountdowns.data(), p.pinkOctaveCountdowns.data() + p.pinkOctaveCountdowns.size())
    {
    }
};

// Sums twelve uniform draws, which gives a mean of 6 and a standard deviation of 1, then centres
// and scales. Results stay within six times variance of mean. The draws are added one by one from
// the left, since another order could round differently and change the last bits.
double gaussian(State& m, double mean, double variance)
{
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum = sum + uniform(m.gaussian);
    return (sum - 6.0) * variance + mean;
}

// Averages a bank of held values in which row i is redrawn every 2^i samples: row 0 on every
// sample, row 3 on every eighth.
double pink(State& m)
{
    // The usable rows are the smallest of the count and the two array sizes, so 11 values, 5
    // countdowns and a count of 11 give 5 rows. The cut is made on a local copy because m.rows is
    // later compared with the plug-in's own count.
    int32_t rows = m.rows;
    if (rows > static_cast<int32_t>(m.values.size()))
        rows = static_cast<int32_t>(m.values.size());
    if (rows > static_cast<int32_t>(m.countdowns.size()))
        rows = static_cast<int32_t>(m.countdowns.size());
    // An empty bank yields 0.0 without drawing, and this also keeps the division below away from
    // zero.
    if (rows < 1)
        return 0.0;
    double sum = 0.0;
    uint32_t pattern = 1;
    for (int32_t i = 0; i < rows; ++i) {
        // The single set bit rotates through 32 positions. At row 31 it is the sign bit, so the
        // period is negative and the row is skipped with its countdown untouched; at row 32 the
        // period is 1 again.
        const int32_t period = static_cast<int32_t>(pattern);
        if (period > 0) {
            // The value is read before a possible redraw, so a new value is first heard in the
            // next sample. The order in which rows redraw also fixes which draw each one gets.
            const double v = m.values[i];
            m.countdowns[i] = nextCountdown(m.countdowns[i], period);
            if (m.countdowns[i] == 0)
                m.values[i] = uniform(m.gaussian) - 0.5;
            sum += v;
        } else {
            sum += 0.0;
        }
        pattern = (pattern << 1) | (pattern >> 31);
    }
    // Skipped rows still count in the divisor: with 32 rows, 31 contribute and the sum is divided
    // by 32.
    return sum / static_cast<double>(rows);
}

// Returns the held value and redraws it once the countdown reaches 0, so the new value starts with
// the next sample. A period below 1 gives 0.0 and leaves both countdown and generator alone.
double hold(State& m, int32_t period)
{
    if (period < 1)
        return 0.0;
    const double v = m.holdValue;
    m.countdown = nextCountdown(m.countdown, period);
    if (m.countdown == 0)
        m.holdValue = uniform(m.hold) - 0.5;
    return v;
}

double interp(State& m, int32_t period)
{
    if (period < 1)
        return 0.0;
    // Position within the segment. With period 4, countdown 0 gives 0, 3 gives 1 and 1 gives 3. A
    // countdown above the period gives a negative position, as 6 gives -2, and the line is
    // extended backwards. The subtraction needs 64 bits: INT32_MAX minus a countdown of INT32_MIN
    // does not fit in 32.
    const int64_t d = (static_cast<int64_t>(period) - m.countdown) % period;
    // The product is formed before the division; dividing first could round differently and break
    // the bit comparison.
    const double v = m.previous + (static_cast<double>(d) * (m.next - m.previous)) / static_cast<double>(period);
    m.countdown = nextCountdown(m.countdown, period);
    if (m.countdown == 0) {
        // The old target becomes the new start, so neighbouring segments meet without a jump. The
        // assignment must come before the draw that replaces next.
        m.previous = m.next;
        m.next = uniform(m.interp) - 0.5;
    }
    return v;
}

// One value v of the type, or false for a type that is not buffered here.
bool value(State& m, const PlugIn& p, int32_t type, double& v)
{
    // Settings are read from the plug-in on each call, so a test may change a period between
    // blocks without telling the model. The factor 2 turns values in ±0.5 into ±amplitudeLinear;
    // Gaussian noise is shaped by mean and variance alone. An unbuffered type leaves the model's
    // state unmoved.
    switch (type) {
    case kNoiseGaussian:
        v = gaussian(m, p.mean, p.variance);
        return true;
    case kNoisePink:
        v = pink(m) * (p.amplitudeLinear * 2.0);
        return true;
    case kNoiseHold:
        v = hold(m, p.holdPeriod) * (p.amplitudeLinear * 2.0);
        return true;
    case kNoiseInterp:
        v = interp(m, p.interpPeriod) * (p.amplitudeLinear * 2.0);
        return true;
    default:
        return false;
    }
}

}  // namespace model

// Comparing bytes tells 0.0 from -0.0, which == would not, and accepts a NaN with the same bit
// pattern, which == would reject.
template <typename T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Compares a block of fillNoiseBuffer with the model, element by element, bit by bit;
// returns the number of samples compared, or -1 after the first difference.
int64_t compareBlock(PlugIn& p, model::State& m, int32_t code, int32_t type, int32_t count, const char* what)
{
    // The whole block is produced first; the model then replays it sample by sample against the
    // settings and state it holds.
    fillNoiseBuffer(p, code, type, count);
    int32_t size = 0;
    switch (code) {
    case kNoiseCodeFloat64: size = p.noiseBufferFloat64.size(); break;
    case kNoiseCodeFloat32: size = p.noiseBufferFloat32.size(); break;
    case kNoiseCodeInt32: size = p.noiseBufferInt32.size(); break;
    case kNoiseCodeInt16: size = p.noiseBufferInt16.size(); break;
    default: return 0;  // nothing selected: nothing written, nothing advanced
    }
    // Elements past the buffer are neither produced nor modelled. A count of zero or less makes
    // the loop empty, so the model stays put as the plug-in must.
    const int32_t n = count < size ? count : size;
    int64_t compared = 0;
    for (int32_t i = 0; i < n; ++i) {
        double v = 0.0;
        if (!model::value(m, p, type, v))
            return compared;
        bool same = true;
        switch (code) {
        case kNoiseCodeFloat64: same = sameBits(p.noiseBufferFloat64[i], storeFloat64(v)); break;
        case kNoiseCodeFloat32: same = sameBits(p.noiseBufferFloat32[i], storeFloat32(v)); break;
        case kNoiseCodeInt32: same = p.noiseBufferInt32[i] == storeInt32(v); break;
        default: same = p.noiseBufferInt16[i] == storeInt16(v); break;
        }
        // After one difference the later samples would mostly differ as well, so a single failure
        // is reported. The model has stopped partway through the block and must not be used again.
        if (!same) {
            ADD_FAILURE() << what << ": type " << type << " code " << code << " sample " << i << " of " << n;
            return -1;
        }
        ++compared;
    }
    return compared;
}

// The state fillNoiseBuffer leaves must be the model's state too.
void expectSameState(const PlugIn& p, const model::State& m, const char* what)
{
    EXPECT_EQ(p.gaussianRngState, m.gaussian) << what;
    EXPECT_EQ(p.holdRngState, m.hold) << what;
    EXPECT_EQ(p.interpRngState, m.interp) << what;
    EXPECT_EQ(p.numberGenCountdown, m.countdown) << what;
    EXPECT_TRUE(sameBits(p.holdValue, m.holdValue)) << what;
    EXPECT_TRUE(sameBits(p.interpPrevious, m.previous)) << what;
    EXPECT_TRUE(sameBits(p.interpNext, m.next)) << what;
    EXPECT_EQ(p.pinkOctaveCount, m.rows) << what;
    // ASSERT leaves the function at the first differing row, which keeps a broken bank from
    // printing a failure for each one. The model's vectors were sized from these same arrays, so
    // the index fits both.
    for (int32_t i = 0; i < p.pinkOctaveCountdowns.size(); ++i)
        ASSERT_EQ(p.pinkOctaveCountdowns[i], m.countdowns[i]) << what << " row " << i;
    for (int32_t i = 0; i < p.pinkOctaveValues.size(); ++i)
        ASSERT_TRUE(sameBits(p.pinkOctaveValues[i], m.values[i])) << what << " row " << i;
}

constexpr int32_t kCodes[] = {kNoiseCodeFloat64, kNoiseCodeFloat32, kNoiseCodeInt32, kNoiseCodeInt16};
constexpr int32_t kBufferSize = 1500;
// Starting states for the generators, including ones outside its normal cycle. 0 stays at 0, and
// 2147483647 becomes 0 after one step, so every later draw is 0. Negative states are brought into
// range by the first step: -1 becomes 2147466840.
constexpr int32_t kHostileStates[] = {0, 1, -1, -5, INT32_MIN, 2147483646, 2147483647, 16807, 1043618065};

// All four buffers exist at once, so the code passed to the fill is the only thing that selects
// one.
void allocateAll(PlugIn& p)
{
    p.noiseBufferFloat64.allocate(kBufferSize);
    p.noiseBufferFloat32.allocate(kBufferSize);
    p.noiseBufferInt32.allocate(kBufferSize);
    p.noiseBufferInt16.allocate(kBufferSize);
}

// Runs total samples of one type and code in blocks of varied lengths (1, short, odd,
// the whole buffer, beyond it) against the model. Returns the samples compared.
int64_t runAgainstModel(PlugIn& p, int32_t code, int32_t type, int64_t total, std::mt19937& rng, const char* what)
{
    // The snapshot is taken here, so hostile values must be written into p before this call. Each
    // call starts a new model from whatever state p has reached.
    model::State m(p);
    static const int32_t lengths[] = {1, 2, 3, 7, 64, 255, 256, 257, 511, 512, 1000, kBufferSize, kBufferSize + 9, 0, -3};
    int64_t compared = 0;
    int64_t produced = 0;
    while (produced < total) {
        const int32_t length = lengths[rng() % (sizeof lengths / sizeof lengths[0])];
        const int64_t c = compareBlock(p, m, code, type, length, what);
        // The state check is skipped after a failure, because model and plug-in no longer stand at
        // the same sample.
        if (c < 0)
            return compared;
        compared += c;
        // Lengths of 0 and -3 count as 1 so that the loop always advances. A block of kBufferSize
        // + 9 counts in full though only kBufferSize samples are compared, so compared can end
        // below total.
        produced += length > 0 ? length : 1;
    }
    expectSameState(p, m, what);
    return compared;
}

TEST(NoiseAgainstModel, PinkForEveryRateMinimumStateAndCode)
{
    // A fixed seed gives the same sequence of lengths and hostile values on each run, so a failure
    // can be repeated.
    std::mt19937 rng(20240611u);
    int64_t compared = 0;
    const int32_t rates[] = {44100, 48000, 96000, 192000};
    for (int32_t rate : rates) {
        const double minima[] = {0.1, 1.0, 20.0, 1000.0, rate / 2.0, 2.0 * rate};
        for (double minimum : minima) {
            for (int32_t code : kCodes) {
                // Variant 0 is the bank as set up. Variants 1 to 3 disturb the countdowns; 2 also
                // replaces the generator state, and 3 raises the amplitude.
                for (int variant = 0; variant < 4; ++variant) {
                    PlugIn p;
                    initNumberGenerators(p);
                    p.sampleRate = rate;
                    p.pinkMinFrequency = minimum;
                    p.amplitudeLinear = variant == 3 ? 3.0e9 : 16384.0;  // 3e9: integers out of range
                    setUpPinkNoise(p);
                    allocateAll(p);
                    const int32_t rows = p.pinkOctaveCountdowns.size();
                    if (variant >= 1 && rows > 0) {
                        // Hostile countdowns: below 0, at and above the period, huge.
                        const int32_t hostile[] = {-1, -2, -7, INT32_MIN, INT32_MAX, 1 << 30, 5, 9, 100000, -100000};
                        for (int32_t i = 0; i < rows; ++i)
                            if (rng() % 3 == 0)
                                p.pinkOctaveCountdowns[i] = hostile[rng() % 10];
                        // Often a row with a countdown just out of range, which settles soon.
                        const int32_t r = static_cast<int32_t>(rng() % rows);
                        // Row r has the period 2^r, so this puts its countdown at the period or
                        // one or two above: 8, 9 or 10 for row 3. It may overwrite a value chosen
                        // in the loop above.
                        p.pinkOctaveCountdowns[r] = (1 << r) + static_cast<int32_t>(rng() % 3);
                    }
                    if (variant == 2)
                        p.gaussianRngState = kHostileStates[rng() % (sizeof kHostileStates / sizeof kHostileStates[0])];
                    char what[96];
                    snprintf(what, sizeof what, "pink %d Hz min %g code %d variant %d", rate, minimum, code, variant);
                    compared += runAgainstModel(p, code, kNoisePink, 12000, rng, what);
                }
            }
        }
    }
    // 4 rates, 6 minima, 4 codes and 4 variants make 384 runs of about 12000 samples, some 4.6
    // million. The bound leaves room for samples that were counted but not compared, and fails if
    // runs end early or compare nothing.
    EXPECT_GT(compared, 4000000);
}

TEST(NoiseAgainstModel, PinkGeneratorStatesAndLongRuns)
{
    std::mt19937 rng(77u);
    for (int32_t state : kHostileStates) {
        for (int32_t code : kCodes) {
            PlugIn p;
            initNumberGenerators(p);
            p.sampleRate = 48000;
            p.pinkMinFrequency = 20.0;
            p.amplitudeLinear = 1000.0;
            setUpPinkNoise(p);
            // Set after the bank is built, so the run itself begins drawing from this state.
            p.gaussianRngState = state;
            allocateAll(p);
            char what[64];
            snprintf(what, sizeof what, "pink state %d code %d", state, code);
            runAgainstModel(p, code, kNoisePink, 6000, rng, what);
        }
    }
    // A long run: every row of an 18-row bank changes many times.
    PlugIn p;
    initNumberGenerators(p);
    p.sampleRate = 48000;
    p.pinkMinFrequency = 0.1;
    p.amplitudeLinear = 16384.0;
    setUpPinkNoise(p);
    allocateAll(p);
    // The slowest of 18 rows has a period of 2^17 = 131072 samples, so two million samples redraw
    // it about 15 times.
    EXPECT_GT(runAgainstModel(p, kNoiseCodeFloat32, kNoisePink, 2000000, rng, "pink long run"), 1900000);
}

// Banks the set-up never builds: rows from 31 on, counts that disagree with the arrays,
// values that are not ordinary numbers.
TEST(NoiseAgainstModel, PinkBanksOfAnyShape)
{
    std::mt19937 rng(31u);
    struct Shape {
        int32_t values, countdowns, count;
    };
    // 31 rows stop just short of the negative period, 32 include it, 33 and 40 wrap round to
    // period 1, and 70 wrap twice. The remaining shapes make each of the three numbers the
    // smallest in turn, or leave no usable row.
    const Shape shapes[] = {{31, 31, 31}, {32, 32, 32}, {33, 33, 33}, {40, 40, 40}, {70, 70, 70},
                            {11, 11, 20}, {11, 5, 11},  {5, 11, 11},  {11, 11, 4},  {1, 1, 1},
                            {0, 0, 5},    {11, 11, 0},  {11, 11, -2}, {3, 0, 3}};
    for (const Shape& s : shapes) {
        for (int special = 0; special < 2; ++special) {
            PlugIn p;
            initNumberGenerators(p);
            p.amplitudeLinear = 16384.0;
            p.pinkOctaveValues.allocate(s.values);
            p.pinkOctaveCountdowns.allocate(s.countdowns);
            p.pinkOctaveCount = s.count;
            for (int32_t i = 0; i < s.values; ++i)
                p.pinkOctaveValues[i] = static_cast<double>(rng() % 1000) / 1000.0 - 0.5;
            for (int32_t i = 0; i < s.countdowns; ++i) {
                // Follows the same 32-row cycle as the periods. Unsigned arithmetic is needed for
                // row 31, where the period is 2^31; the remainder is below that and fits int32_t.
                const uint32_t period = 1u << (i % 32);
                p.pinkOctaveCountdowns[i] = static_cast<int32_t>(rng() % period);
            }
            if (special && s.values >= 3) {
                p.pinkOctaveValues[0] = -0.0;
                p.pinkOctaveValues[1] = std::numeric_limits<double>::infinity();
                p.pinkOctaveValues[2] = std::nan("");
            }
            allocateAll(p);
            char what[64];
            snprintf(what, sizeof what, "bank %d/%d/%d special %d", s.values, s.countdowns, s.count, special);
            // The four runs share one plug-in, so each continues from the bank the previous one
            // left.
            for (int32_t code : kCodes)
                runAgainstModel(p, code, kNoisePink, 5000, rng, what);
        }
    }
}

TEST(NoiseAgainstModel, HoldAndInterpForEveryPeriodCountdownAndState)
{
    std::mt19937 rng(4242u);
    const int32_t periods[] = {1, 2, 3, 4, 7, 1000, 0, -3, INT32_MAX};
    // Values inside, at and beyond the periods above: 999, 1000 and 1001 surround the period 1000,
    // and the extremes test the width of the position arithmetic.
    const int32_t countdowns[] = {0, 1, 3, 6, 999, 1000, 1001, 5000, -1, -1000, INT32_MIN, INT32_MAX};
    int64_t compared = 0;
    for (int32_t type : {kNoiseHold, kNoiseInterp}) {
        for (int32_t period : periods) {
            for (int32_t countdown : countdowns) {
                for (int32_t code : kCodes) {
                    PlugIn p;
                    initNumberGenerators(p);
                    // At 3.0e9 many samples lie beyond the int32_t range, which brings the integer
                    // store rules for such values into the comparison.
                    p.amplitudeLinear = (rng() % 8 == 0) ? 3.0e9 : 16384.0;
                    p.holdPeriod = period;
                    p.interpPeriod = period;
                    p.numberGenCountdown = countdown;
                    if (rng() % 3 == 0) {
                        p.holdRngState = kHostileStates[rng() % (sizeof kHostileStates / sizeof kHostileStates[0])];
                        p.interpRngState = kHostileStates[rng() % (sizeof kHostileStates / sizeof kHostileStates[0])];
                    }
                    allocateAll(p);
                    char what[96];
                    snprintf(what, sizeof what, "type %d period %d countdown %d code %d", type, period, countdown, code);
                    compared += runAgainstModel(p, code, type, 6000, rng, what);
                }
            }
        }
    }
    // 2 types, 9 periods, 12 countdowns and 4 codes make 864 runs of about 6000 samples, roughly
    // 5.2 million. Periods below 1 count too, as their zeros are compared.
    EXPECT_GT(compared, 4000000);
}

TEST(NoiseAgainstModel, GaussianForEveryStateAndSetting)
{
    std::mt19937 rng(12u);
    struct Setting {
        double mean, variance;
    };
    // Variance 0 yields the mean for every sample while the generator must still advance by
    // twelve. At 1.0e12 most values are far outside both integer ranges; at 0.001 they stay within
    // 0.006 of 0.25.
    const Setting settings[] = {{0.0, 6000.0}, {5.0, 0.0}, {-1000.0, 1.0e6}, {0.0, 1.0e12}, {0.25, 0.001}};
    int64_t compared = 0;
    for (int32_t state : kHostileStates) {
        for (const Setting& s : settings) {
            for (int32_t code : kCodes) {
                PlugIn p;
                initNumberGenerators(p);
                p.gaussianRngState = state;
                p.mean = s.mean;
                p.variance = s.variance;
                allocateAll(p);
                char what[96];
                snprintf(what, sizeof what, "gaussian state %d mean %g variance %g code %d", state, s.mean,
                         s.variance, code);
                compared += runAgainstModel(p, code, kNoiseGaussian, 6000, rng, what);
            }
        }
    }
    PlugIn p;
    initNumberGenerators(p);
    allocateAll(p);
    compared += runAgainstModel(p, kNoiseCodeInt16, kNoiseGaussian, 1000000, rng, "gaussian long run");
    EXPECT_GT(compared, 1500000);
}

// Block after block of a random type and code on one plug-in: the shared countdown,
// the shared Gaussian state and the untouched sources must all carry over exactly.
TEST(NoiseAgainstModel, MixedTypesAndCodesCarryTheStateOver)
{
    std::mt19937 rng(99u);
    PlugIn p;
    initNumberGenerators(p);
    p.sampleRate = 96000;
    p.pinkMinFrequency = 1.0;
    p.amplitudeLinear = 16384.0;
    p.holdPeriod = 5;
    p.interpPeriod = 3;
    setUpPinkNoise(p);
    allocateAll(p);
    // One model follows all the blocks, so a state change that should not have happened shows up
    // in a later block or in the final state check.
    model::State m(p);
    const int32_t types[] = {kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp, kNoiseWhite, kNoiseMls, 7, -1};
    const int32_t codes[] = {kNoiseCodeFloat64, kNoiseCodeFloat32, kNoiseCodeInt32, kNoiseCodeInt16, 3, 0};
    int64_t compared = 0;
    for (int block = 0; block < 6000; ++block) {
        // The moduli 8 and 6 are the lengths of types and codes; change them together with the
        // arrays.
        const int32_t type = types[rng() % 8];
        const int32_t code = codes[rng() % 6];
        // Ranges from -10 to 689, so some blocks are empty or negative.
        const int32_t length = static_cast<int32_t>(rng() % 700) - 10;
        // Changes the periods but not the countdown, which can then exceed the new period. The
        // same happens when interpolation takes over a countdown left by hold noise with a longer
        // period.
        if (block % 500 == 0) {
            p.holdPeriod = 1 + static_cast<int32_t>(rng() % 9);
            p.interpPeriod = 1 + static_cast<int32_t>(rng() % 9);
        }
        const int64_t c = compareBlock(p, m, code, type, length, "mixed");
        ASSERT_GE(c, 0) << "block " << block;
        compared += c;
    }
    expectSameState(p, m, "mixed");
    // Half the types and two thirds of the codes produce samples, so about 2000 of the 6000 blocks
    // count, averaging near 340 samples: about 680000 in all.
    EXPECT_GT(compared, 500000);
}

}  // namespace
