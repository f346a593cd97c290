// Pulse train: positions across blocks, repetitions and loop, the storing rules, and
// fields written behind the setters' back.
#include <gtest/gtest.h>

#include <vector>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/pulse.h"

namespace {

struct Train {
    int32_t delay;
    int32_t distance;
    int32_t repetitions;
    uint8_t loop;
};

// Starts the train as start does and renders blocks of blockSize doubles; returns the
// absolute sample numbers that hold a pulse.
std::vector<int32_t> pulsePositions(PlugIn& p, const Train& t, int32_t blockSize, int32_t blocks)
{
    p.amplitudeLinear = 7.0;
    p.initialDelay = t.delay;
    p.pulseDistance = t.distance;
    p.pulseRepetitions = t.repetitions;
    p.pulseLoop = t.loop;
    p.repetitionCount = 0;
    p.pulsePhase = 0;
    p.pulsePosition = t.delay;
    std::vector<int32_t> found;
    for (int32_t block = 0; block < blocks; ++block) {
        GeneratorBlock b(kDoubleBlock, blockSize);
        writePulse(p, b.pin());
        EXPECT_TRUE(b.guardsIntact());
        for (int32_t i = 0; i < blockSize; ++i) {
            const double v = b.at<double>(i);
            EXPECT_TRUE(v == 0.0 || v == 7.0) << i;
            if (v != 0.0)
                found.push_back(block * blockSize + i);
        }
    }
    return found;
}

TEST(Pulse, PositionsAcrossBlocks)
{
    struct Case {
        Train train;
        int32_t blockSize;
        int32_t blocks;
        std::vector<int32_t> pulses;
    };
    const Case cases[] = {
        {{0, 16, 1, 1}, 16, 4, {0, 16, 32, 48}},  // the defaults: distance = block length, loop on
        {{0, 16, 1, 0}, 16, 4, {0}},
        {{10, 4, 3, 0}, 16, 3, {10, 14, 18}},
        {{0, 1, 5, 0}, 16, 2, {0, 1, 2, 3, 4}},
        {{20, 4, 2, 0}, 16, 3, {16, 20}},  // a delay past the first block: first pulse at 16
        {{3, 5, 100, 1}, 7, 4, {3, 8, 13, 18, 23}},
        {{0, 3, 4, 0}, 1, 12, {0, 3, 6, 9}},  // blocks of one sample
        {{2, 1000, 10, 1}, 64, 40, {2, 1002, 2002}},  // periods longer than a block
    };
    for (const Case& c : cases) {
        PlugIn p;
        EXPECT_EQ(pulsePositions(p, c.train, c.blockSize, c.blocks), c.pulses)
            << c.train.delay << " " << c.train.distance << " " << c.train.repetitions;
    }
}

TEST(Pulse, LoopKeepsCountingAndRepetitionsRestart)
{
    PlugIn p;
    const std::vector<int32_t> pulses = pulsePositions(p, {0, 4, 2, 1}, 16, 3);
    EXPECT_EQ(pulses.size(), 12u);
    EXPECT_EQ(p.repetitionCount, 12);

    // A finished train is all zeros and keeps its state.
    PlugIn q;
    pulsePositions(q, {0, 4, 2, 0}, 16, 1);
    const int32_t phase = q.pulsePhase;
    GeneratorBlock b(kDoubleBlock, 16);
    writePulse(q, b.pin());
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(b.at<double>(i), 0.0);
    EXPECT_EQ(q.repetitionCount, 2);
    EXPECT_EQ(q.pulsePhase, phase);
    // "Repetitions" resets the count: the train goes on at its current phase.
    q.repetitionCount = 0;
    q.pulsePhase = 2;
    GeneratorBlock c(kDoubleBlock, 16);
    writePulse(q, c.pin());
    EXPECT_EQ(c.at<double>(2), 7.0);
    EXPECT_EQ(c.at<double>(6), 7.0);
    EXPECT_EQ(c.at<double>(10), 0.0);
}

// Writing by type bits, each on its own, after clearing count elements of each.
// The largest distance and pulse count: the phase runs up to INT32_MAX and back to 0,
// the count stops at INT32_MAX, and the train goes on with "Loop" on; nothing overflows
// (the sanitizer build would stop here).
TEST(Pulse, CountersAtTheirLimits)
{
    PlugIn p;
    p.amplitudeLinear = 7.0;
    p.pulseDistance = INT32_MAX;
    p.pulseRepetitions = INT32_MAX;
    p.pulseLoop = 1;
    p.pulsePosition = 0;
    p.pulsePhase = INT32_MAX - 3;
    p.repetitionCount = INT32_MAX - 1;
    for (int block = 0; block < 3; ++block) {
        GeneratorBlock b(kDoubleBlock, 8);
        writePulse(p, b.pin());
        ASSERT_TRUE(b.guardsIntact());
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(b.at<double>(i), block == 0 && i == 3 ? 7.0 : 0.0) << block << " " << i;
        EXPECT_EQ(p.repetitionCount, INT32_MAX);
    }
    EXPECT_EQ(p.pulsePhase, 8 + 8 + 5);
    // One pulse more with the count saturated: it still plays while "Loop" is on.
    p.pulsePhase = INT32_MAX - 1;
    GeneratorBlock b(kDoubleBlock, 4);
    writePulse(p, b.pin());
    EXPECT_EQ(b.at<double>(1), 7.0);
    EXPECT_EQ(p.repetitionCount, INT32_MAX);
}

TEST(Pulse, StoresByTypeBits)
{
    PlugIn p;
    p.amplitudeLinear = 1000.9;
    p.pulseDistance = 3;
    p.pulseRepetitions = 10;
    p.pulseLoop = 0;
    GeneratorBlock b(kSampleBlock | kInt16, 8);
    writePulse(p, b.pin());
    const int16_t expected[] = {1000, 0, 0, 1000, 0, 0, 1000, 0};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.at<int16_t>(i), expected[i]) << i;
    EXPECT_TRUE(b.untouched(16));

    PlugIn q;
    q.amplitudeLinear = -70000.5;
    q.pulseDistance = 4;
    q.pulseRepetitions = 1;
    q.pulseLoop = 0;
    GeneratorBlock c(kSingleValue | kInt32, 8);  // type bits cover count elements
    writePulse(q, c.pin());
    EXPECT_EQ(c.at<int32_t>(0), -70000);
    for (int32_t i = 1; i < 8; ++i)
        EXPECT_EQ(c.at<int32_t>(i), 0);
    EXPECT_TRUE(c.untouched(32));
}

// Fields written behind the setters' back: every block ends, stays inside 0..count-1,
// and pulses are still whole samples of the amplitude.
TEST(Pulse, HostileFieldsStayInsideTheBlock)
{
    struct Case {
        int32_t distance;
        int32_t phase;
        int32_t position;
        int32_t repetitions;
        int32_t count;
        int32_t expectedPulses;
    };
    const Case cases[] = {
        {0, 0, 0, 1000, 16, 16},           // distance 0 is read as 1
        {-5, 0, 0, 1000, 16, 16},
        {INT32_MIN, 3, 0, 1000, 8, 8},
        {4, 100, 0, 1000, 16, 4},          // a phase past the period restarts it
        {4, -3, 0, 1000, 16, 4},
        {4, 0, -50, 1000, 16, 4},          // a negative position starts at 0
        {4, 0, INT32_MAX, 1000, 16, 0},    // a position past the block: nothing this block
        {4, 0, 0, -7, 16, 0},              // no repetitions left
        {INT32_MAX, INT32_MAX - 1, 0, 1000, 16, 1},  // the period ends after one sample
        {INT32_MAX, 0, 0, 1000, 16, 1},
    };
    for (const Case& c : cases) {
        PlugIn p;
        p.amplitudeLinear = 1.0;
        p.pulseDistance = c.distance;
        p.pulsePhase = c.phase;
        p.pulsePosition = c.position;
        p.pulseRepetitions = c.repetitions;
        p.pulseLoop = 0;
        GeneratorBlock b(kDoubleBlock, c.count);
        writePulse(p, b.pin());
        EXPECT_TRUE(b.guardsIntact());
        int32_t pulses = 0;
        for (int32_t i = 0; i < c.count; ++i)
            pulses += b.at<double>(i) == 1.0 ? 1 : 0;
        EXPECT_EQ(pulses, c.expectedPulses) << c.distance << " " << c.phase << " " << c.position;
        EXPECT_EQ(p.pulsePosition, 0);
        const int32_t d = c.distance < 1 ? 1 : c.distance;
        EXPECT_TRUE(p.pulsePhase >= 0 && p.pulsePhase < d) << p.pulsePhase;
    }

    // The count saturates instead of overflowing in an endless train.
    PlugIn p;
    p.amplitudeLinear = 1.0;
    p.pulseDistance = 1;
    p.pulseLoop = 1;
    p.repetitionCount = INT32_MAX - 2;
    GeneratorBlock b(kDoubleBlock, 8);
    writePulse(p, b.pin());
    EXPECT_EQ(p.repetitionCount, INT32_MAX);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(b.at<double>(i), 1.0);
}

}  // namespace
