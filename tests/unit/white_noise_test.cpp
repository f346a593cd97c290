// White noise: the per-thread sequence, the value formula and writing by kind.
#include <gtest/gtest.h>

#include <thread>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/white_noise.h"
#include "synth/white_noise_state.h"

namespace {

const uint32_t kMul = 214013u;
const uint32_t kAdd = 2531011u;

// The state before `next`, by the multiplier's inverse modulo 2^32.
uint32_t stateBefore(uint32_t next)
{
    uint32_t inverse = kMul;
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kMul * inverse;
    return (next - kAdd) * inverse;
}

// An independent copy of the sequence, starting from the given state.
struct ReferenceRand {
    uint32_t s;
    int32_t next()
    {
        s = s * kMul + kAdd;
        return static_cast<int32_t>((s >> 16) & 0x7FFF);
    }
    double value(double a) { return ((next() / 32767.0 - 0.5) * a) * 2.0; }
};

// Runs body on a thread of its own whose sequence starts at 1. The state is set
// explicitly: a statically linked Windows build has no per-thread slot to start fresh.
template <typename Body>
void onFreshThread(Body body)
{
    std::thread t([&] {
        storeWhiteNoiseState(1);
        body();
    });
    t.join();
}

TEST(WhiteNoise, FirstValuesOnAFreshThread)
{
    onFreshThread([] {
        PlugIn p;
        p.amplitudeLinear = 1000.0;
        GeneratorBlock b(kSampleBlock | kInt32, 3);
        writeWhiteNoise(p, b.pin());
        EXPECT_EQ(b.at<int32_t>(0), -997);
        EXPECT_EQ(b.at<int32_t>(1), 127);
        EXPECT_EQ(b.at<int32_t>(2), -613);
        EXPECT_TRUE(b.guardsIntact());
    });
    onFreshThread([] {
        EXPECT_EQ(whiteRandNext(), 41);
        EXPECT_EQ(whiteRandNext(), 18467);
        EXPECT_EQ(whiteRandNext(), 6334);
    });
}

TEST(WhiteNoise, ExtremesOfRandGiveExactlyMinusAndPlusAmplitude)
{
    onFreshThread([] {
        PlugIn p;
        p.amplitudeLinear = 1234.5;
        struct {
            uint32_t nextState;
            double expected;
        } const cases[] = {{0x00000000u, -1234.5}, {0x0000FFFFu, -1234.5}, {0x7FFF0000u, 1234.5}, {0xFFFFFFFFu, 1234.5}};
        for (const auto& c : cases) {
            storeWhiteNoiseState(stateBefore(c.nextState));
            GeneratorBlock b(kDoubleBlock, 1);
            writeWhiteNoise(p, b.pin());
            EXPECT_EQ(b.at<double>(0), c.expected) << std::hex << c.nextState;
            EXPECT_EQ(loadWhiteNoiseState(), c.nextState);
        }
    });
}

TEST(WhiteNoise, InstancesOnOneThreadShareOneSequence)
{
    onFreshThread([] {
        PlugIn first, second;
        first.amplitudeLinear = 100.0;
        second.amplitudeLinear = 100.0;
        ReferenceRand ref{1};
        for (int round = 0; round < 3; ++round) {
            for (PlugIn* p : {&first, &second}) {
                GeneratorBlock b(kDoubleBlock, 5);
                writeWhiteNoise(*p, b.pin());
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(b.at<double>(i), ref.value(100.0)) << round << " " << i;
            }
        }
    });
}

// Writing by kind: how many values a block draws, and which ones the block keeps (the
// passes overwrite the same memory, so the last pass of a buffer shows).
TEST(WhiteNoise, WritesByKind)
{
    struct Case {
        uint32_t flags;
        int32_t count;
        int32_t draws;
    };
    const Case cases[] = {
        {kDoubleBlock, 16, 16},
        {kDoubleBlock | kInt16, 16, 16},  // type bits are not consulted for doubles
        {kSampleBlock | kInt32, 16, 16},
        {kSampleBlock | kInt32 | kFloat64, 16, 32},
        {kSampleBlock | kInt32 | kInt16 | kFloat32 | kFloat64, 16, 64},
        {kSampleBlock, 16, 0},
        {kSingleValue | kFloat32, 16, 1},
        {kSingleValue | kInt16 | kFloat64, 16, 2},
        {kDoubleBlock | kSampleBlock | kInt16, 8, 16},
        {kHostKind2000 | kInt32, 8, 0},
    };
    for (const Case& c : cases) {
        onFreshThread([&] {
            PlugIn p;
            p.amplitudeLinear = 30000.0;
            GeneratorBlock b(c.flags, c.count);
            writeWhiteNoise(p, b.pin());
            ReferenceRand ref{1};
            for (int i = 0; i < c.draws; ++i)
                ref.next();
            EXPECT_EQ(loadWhiteNoiseState(), ref.s) << std::hex << c.flags;
            EXPECT_TRUE(b.guardsIntact());
        });
    }

    // SampleBlock Int32 + Float64: the doubles of the second pass cover the integers.
    onFreshThread([] {
        PlugIn p;
        p.amplitudeLinear = 30000.0;
        GeneratorBlock b(kSampleBlock | kInt32 | kFloat64, 4);
        writeWhiteNoise(p, b.pin());
        ReferenceRand ref{1};
        for (int i = 0; i < 4; ++i)
            ref.next();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b.at<double>(i), ref.value(30000.0));
    });
    // SingleValue Int16 + Float32: element 0 only; the float of the second draw covers
    // the integer, and nothing behind element 0 is written.
    onFreshThread([] {
        PlugIn p;
        p.amplitudeLinear = 30000.0;
        GeneratorBlock b(kSingleValue | kInt16 | kFloat32, 4);
        writeWhiteNoise(p, b.pin());
        ReferenceRand ref{1};
        ref.next();
        EXPECT_EQ(b.at<float>(0), static_cast<float>(ref.value(30000.0)));
        for (size_t byte = 4; byte < 32; ++byte)
            EXPECT_TRUE(b.untouched(byte)) << byte;
    });
    // Int16: truncation, then the low 16 bits; nothing clipped.
    onFreshThread([] {
        PlugIn p;
        p.amplitudeLinear = 50000.0;
        GeneratorBlock b(kSampleBlock | kInt16, 64);
        writeWhiteNoise(p, b.pin());
        ReferenceRand ref{1};
        for (int i = 0; i < 64; ++i) {
            const int32_t whole = static_cast<int32_t>(ref.value(50000.0));
            EXPECT_EQ(b.at<int16_t>(i), static_cast<int16_t>(static_cast<uint16_t>(whole & 0xFFFF))) << i;
        }
    });
}

}  // namespace
