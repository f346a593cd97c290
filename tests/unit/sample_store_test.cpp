// The storing rules, case by case: truncation toward zero, the low 16 bits, the
// nearest float, and no clipping anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "synth/block_process.h"
#include "synth/sample_store.h"

namespace {

// Each row holds one input and what the two integer stores must make of it. The 16-bit column
// equals the low half of the 32-bit one, read as signed.
struct StoreCase {
    double v;
    int32_t int32;
    int16_t int16;
};

TEST(SampleStore, TruncatesTowardZeroAndWrapsSixteenBits)
{
    const double inf = std::numeric_limits<double>::infinity();
    // 40000.5 truncates to 40000, and 40000 - 65536 = -25536 is what its low 16 bits read as.
    // Values whose whole part leaves the 32-bit range, infinities and NaN expect INT32_MIN, whose
    // low half is zero, hence the 0 beside it.
    const StoreCase cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {1.9, 1, 1},
        {-1.9, -1, -1},
        {0.9999999999999999, 0, 0},
        {-0.9999999999999999, 0, 0},
        {1000.0, 1000, 1000},
        {40000.5, 40000, -25536},
        {32767.9, 32767, 32767},
        {32768.0, 32768, -32768},
        {-32768.9, -32768, -32768},
        {-32769.0, -32769, 32767},
        {65536.0 + 3.0, 65539, 3},
        {2147483647.0, 2147483647, -1},
        {2147483647.9, 2147483647, -1},
        {2147483648.0, INT32_MIN, 0},
        {-2147483648.0, INT32_MIN, 0},
        {-2147483648.9, INT32_MIN, 0},
        {-2147483649.0, INT32_MIN, 0},
        {1e300, INT32_MIN, 0},
        {inf, INT32_MIN, 0},
        {-inf, INT32_MIN, 0},
        {std::nan(""), INT32_MIN, 0},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(storeInt32(c.v), c.int32);
        EXPECT_EQ(storeInt16(c.v), c.int16);
    }
}

TEST(SampleStore, FloatIsNearestAndDoubleUnchanged)
{
    EXPECT_EQ(storeFloat32(1.9), 1.9f);
    EXPECT_EQ(storeFloat32(1e300), std::numeric_limits<float>::infinity());
    EXPECT_EQ(storeFloat64(0.1), 0.1);
    // -0.0 compares equal to 0.0, so EXPECT_EQ could not see a lost sign.
    EXPECT_TRUE(std::signbit(storeFloat64(-0.0)));
}

TEST(SampleWidth, FollowsKindAndSingleTypeBit)
{
    // 0x0001 | 0x24 sets two type bits and 0x0003 two kind bits; both must give 0, as does a
    // missing type bit. 0x0002 is 8 wide with or without 0x40.
    const struct {
        uint32_t flags;
        int32_t width;
    } cases[] = {
        {0x0002, 8}, {0x0042, 8}, {0x0001 | 0x04, 4}, {0x0001 | 0x08, 2}, {0x0001 | 0x20, 4}, {0x0001 | 0x40, 8},
        {0x0100 | 0x20, 4}, {0x2000 | 0x08, 2}, {0x0001, 0}, {0x0001 | 0x24, 0}, {0x0003, 0}, {0x0101 | 0x04, 0},
        {0x0000, 0}, {0x0001 | 0x10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(sampleWidth(c.flags), c.width);
    }
}

}  // namespace
