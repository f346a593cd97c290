// The block frame: guards, mute, Silence, Constant and the two writing schemes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/plugin.h"
#include "synth/block_process.h"

namespace {

// A host buffer of 16 doubles' worth of bytes around which nothing may be written.
struct Block {
    // Both vectors start with the same fill, so any difference between them was written through
    // the pin. A Block must not be copied, because pin.data in the copy would still point into the
    // source's bytes.
    explicit Block(uint32_t flags, int32_t count, uint8_t fill = 0xA5) : bytes(256, fill), original(256, fill)
    {
        // The block starts 64 bytes in. A full 16 doubles take 128 bytes, which leaves 64 guard
        // bytes on either side.
        pin.data = bytes.data() + 64;
        pin.flags = flags;
        pin.count = count;
    }
    template <typename T>
    T at(int32_t i) const
    {
        // Copying the bytes reads any element type without breaking the aliasing rules.
        T v;
        memcpy(&v, bytes.data() + 64 + i * sizeof(T), sizeof v);
        return v;
    }
    // Bytes changed, as [first, last) offsets relative to the block's start.
    std::pair<int, int> changedRange() const
    {
        // Both stay -1 when nothing changed. Only the outer ends are reported, so unchanged bytes
        // between them do not show. Zeroing the first 10 bytes of the block gives {0, 10}.
        int first = -1, last = -1;
        for (int i = 0; i < 256; ++i)
            if (bytes[i] != original[i]) {
                if (first < 0)
                    first = i - 64;
                last = i - 64 + 1;
            }
        return {first, last};
    }
    std::vector<uint8_t> bytes, original;
    PinBuffer pin{};
};

struct BlockProcess : ::testing::Test {
    // These are valid settings from which each test departs. The amplitude has a fraction so that
    // truncation shows in integer blocks.
    BlockProcess()
    {
        p.sampleRate = 48000;
        p.blockLength = 4;
        p.amplitudeLinear = 1.9;
    }
    int32_t run(Block& b)
    {
        PinBuffer* outputs[1] = {&b.pin};
        return processBlock(p, outputs);
    }
    PlugIn p;
};

TEST_F(BlockProcess, GuardsLeaveTheBufferUntouched)
{
    p.signalOutput = kOutputConstant;
    // Only the rate is wrong here. Constant output would otherwise write, so untouched bytes show
    // that the guard stopped it.
    for (int32_t rate : {0, -48000}) {
        p.sampleRate = rate;
        Block b(kDoubleBlock, 4);
        EXPECT_EQ(run(b), 1);
        EXPECT_EQ(b.bytes, b.original);
    }
    // The valid rate is restored so that the next guard is tested alone. The same is done with the
    // output kind further down.
    p.sampleRate = 48000;
    for (int32_t kind : {6, -1, 1000}) {
        p.signalOutput = kind;
        Block b(kDoubleBlock, 4);
        EXPECT_EQ(run(b), 1);
        EXPECT_EQ(b.bytes, b.original);
    }
    p.signalOutput = kOutputConstant;
    for (int32_t count : {0, -5}) {
        Block b(kDoubleBlock, count);
        EXPECT_EQ(run(b), 1);
        EXPECT_EQ(b.bytes, b.original);
    }
    Block null(kDoubleBlock, 4);
    null.pin.data = nullptr;
    // Mute has a clearing path of its own, so the null check must come before that too.
    p.mute = 1;
    EXPECT_EQ(run(null), 1);
    EXPECT_EQ(null.bytes, null.original);
}

TEST_F(BlockProcess, MuteClearsByTypeBitsWhateverTheKind)
{
    p.mute = 1;
    p.signalOutput = kOutputConstant;
    // The cleared size is count times the element width: 5 values of 16 bits give 10 bytes. With
    // both integer bits set the wider one decides, so 3 elements give 12 bytes. A size of -1 means
    // no byte may change.
    const struct {
        uint32_t flags;
        int32_t count;
        int clearedBytes;
    } cases[] = {
        {kSingleValue | kFloat32, 4, 16},  // type bits, not the kind: count elements
        {kDoubleBlock, 4, 32},
        {kSampleBlock | kInt16, 5, 10},
        {kSampleBlock | kInt16 | kInt32, 3, 12},
        {kSampleBlock, 4, -1},  // no type bit: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Block b(c.flags, c.count);
        run(b);
        const auto range = b.changedRange();
        if (c.clearedBytes < 0) {
            EXPECT_EQ(range.first, -1);
        } else {
            EXPECT_EQ(range, std::make_pair(0, c.clearedBytes));
        }
    }
}

TEST_F(BlockProcess, ConstantStoresByTheStoringRules)
{
    p.signalOutput = kOutputConstant;
    // Integer stores cut toward zero, so 1.9 gives 1 and -0.5 gives 0. The 16-bit store keeps the
    // low half of the 32-bit value instead of clamping: 40000 - 65536 = -25536.
    const struct {
        double amplitude;
        int32_t int32;
        int16_t int16;
    } cases[] = {{1.9, 1, 1}, {-1.9, -1, -1}, {40000.5, 40000, -25536}, {-0.5, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        p.amplitudeLinear = c.amplitude;
        Block i32(kSampleBlock | kInt32, 3), i16(kSampleBlock | kInt16, 3), f32(kSampleBlock | kFloat32, 3),
            f64(kDoubleBlock, 3);
        run(i32);
        run(i16);
        run(f32);
        run(f64);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(i32.at<int32_t>(i), c.int32);
            EXPECT_EQ(i16.at<int16_t>(i), c.int16);
            EXPECT_EQ(f32.at<float>(i), static_cast<float>(c.amplitude));
            EXPECT_EQ(f64.at<double>(i), c.amplitude);
        }
        EXPECT_EQ(f64.changedRange(), std::make_pair(0, 24));
    }
}

TEST_F(BlockProcess, SilenceWritesByKind)
{
    p.signalOutput = kOutputSilence;
    // Unlike mute, Silence looks at the kind bits. A single value clears one element, 8 bytes for
    // a double, even with a count of 16, while 7 floats in a sample block clear 28. A kind that is
    // neither leaves the buffer alone.
    const struct {
        uint32_t flags;
        int32_t count;
        int clearedBytes;
    } cases[] = {
        {kSingleValue | kFloat64, 16, 8},  // one value, whatever count says
        {kSingleValue | kInt16, 16, 2},
        {kSampleBlock | kFloat32, 7, 28},
        {kDoubleBlock, 5, 40},
        {kHostKind2000 | kFloat64, 5, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Block b(c.flags, c.count);
        run(b);
        const auto range = b.changedRange();
        if (c.clearedBytes < 0)
            EXPECT_EQ(range.first, -1);
        else
            EXPECT_EQ(range, std::make_pair(0, c.clearedBytes));
    }
}

TEST_F(BlockProcess, BufferedNoiseWithoutAWidthOrABufferWritesNothingOutside)
{
    p.signalOutput = kOutputNoise;
    p.noiseType = kNoiseGaussian;
    // Several kind bits: no sample width, nothing written.
    Block none(kSampleBlock | kDoubleBlock, 4);
    run(none);
    EXPECT_EQ(none.bytes, none.original);
    // No noise buffer (never started): the block is cleared and nothing is copied.
    Block cleared(kSampleBlock | kInt32, 4);
    // The noise path clears the block before it looks for a buffer to copy from, so the host gets
    // 4 x 4 = 16 zero bytes instead of stale data.
    run(cleared);
    EXPECT_EQ(cleared.changedRange(), std::make_pair(0, 16));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(cleared.at<int32_t>(i), 0);
}

}  // namespace
