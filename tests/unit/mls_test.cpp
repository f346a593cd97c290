// Maximum-length sequence: set-up, both representations, every order, blocks, and the
// register's guards.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/mls.h"

namespace {

// The sequence computed cell by cell on plain arrays, as the register is described:
// +1/-1 cells and a product for doubles, 0/1 cells and a sum modulo 2 otherwise.
std::vector<double> referenceSequence(const std::vector<int32_t>& taps, bool doubles, int32_t count, double a)
{
    const size_t n = taps.size();
    std::vector<int32_t> cell(n, 1);
    std::vector<double> out;
    for (int32_t step = 0; step < count; ++step) {
        if (doubles) {
            int32_t prod = 1;
            for (size_t k = 0; k < n; ++k)
                if (taps[k] == 1)
                    prod *= cell[k];
            for (size_t k = n - 1; k >= 1; --k)
                cell[k] = cell[k - 1];
            cell[0] = -prod;
            out.push_back(-prod * a);
        } else {
            int32_t sum = 0;
            for (size_t k = 0; k < n; ++k)
                sum += cell[k] * taps[k];
            for (size_t k = n - 1; k >= 1; --k)
                cell[k] = cell[k - 1];
            cell[0] = sum % 2;
            out.push_back(((cell[n - 1] - 0.5) * 2.0) * a);
        }
    }
    return out;
}

std::vector<int32_t> tapsOf(const PlugIn& p)
{
    return std::vector<int32_t>(p.mlsTaps.data(), p.mlsTaps.data() + p.mlsTaps.size());
}

std::vector<double> render(PlugIn& p, uint32_t flags, int32_t count)
{
    GeneratorBlock b(flags, count);
    writeMls(p, b.pin());
    EXPECT_TRUE(b.guardsIntact());
    std::vector<double> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(b.at<double>(i));
    return out;
}

TEST(Mls, SetUpBuildsTheRegisterAndTaps)
{
    struct Case {
        int32_t order;
        std::vector<int32_t> tapped;
    };
    const Case cases[] = {{3, {1, 2}}, {8, {3, 4, 5, 7}}, {16, {3, 12, 14, 15}}, {20, {16, 19}}};
    for (const Case& c : cases) {
        PlugIn p;
        p.mlsOrder = c.order;
        setUpMls(p);
        ASSERT_EQ(p.mlsRegister.size(), c.order);
        ASSERT_EQ(p.mlsTaps.size(), c.order);
        std::vector<int32_t> expectedTaps(c.order, 0);
        for (int32_t k : c.tapped)
            expectedTaps[k] = 1;
        EXPECT_EQ(tapsOf(p), expectedTaps) << c.order;
        for (int32_t k = 0; k < c.order; ++k)
            EXPECT_EQ(p.mlsRegister[k], 1);
    }
    PlugIn p;
    setUpMls(p);
    releaseMls(p);
    releaseMls(p);
    EXPECT_FALSE(p.mlsRegister.present());
    EXPECT_FALSE(p.mlsTaps.present());
}

TEST(Mls, OrderThreeAndFourInBothRepresentations)
{
    struct Case {
        int32_t order;
        uint32_t flags;
        std::vector<double> period;
    };
    const Case cases[] = {
        {3, kDoubleBlock, {-1, -1, 1, -1, 1, 1, 1}},
        {3, kSampleBlock | kFloat64, {1, 1, -1, -1, 1, -1, 1}},
        {3, kSingleValue | kFloat64, {1, 1, -1, -1, 1, -1, 1}},
        {4, kDoubleBlock, {-1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        PlugIn p;
        p.mlsOrder = c.order;
        p.amplitudeLinear = 1.0;
        setUpMls(p);
        const int32_t period = static_cast<int32_t>(c.period.size());
        std::vector<double> got;
        if (c.flags & kSingleValue) {
            for (int32_t i = 0; i < 2 * period; ++i)
                got.push_back(render(p, c.flags, 4)[0]);  // one step per call
        } else {
            got = render(p, c.flags, 2 * period);
        }
        std::vector<double> expected = c.period;
        expected.insert(expected.end(), c.period.begin(), c.period.end());
        EXPECT_EQ(got, expected) << c.order << " " << std::hex << c.flags;
    }
}

// Every order: the same values as the cell-by-cell form, a period of 2^n - 1 with
// 2^(n-1) values of one sign, and then the same period again.
TEST(Mls, EveryOrderRunsThroughItsFullPeriod)
{
    for (int32_t order = 3; order <= 20; ++order) {
        for (bool doubles : {true, false}) {
            PlugIn p;
            p.mlsOrder = order;
            p.amplitudeLinear = 2.5;
            setUpMls(p);
            const int32_t period = (1 << order) - 1;
            const std::vector<double> got = render(p, doubles ? kDoubleBlock : (kSampleBlock | kFloat64), 2 * period);
            const int32_t checked = period < 5000 ? 2 * period : 5000;
            const std::vector<double> ref = referenceSequence(tapsOf(p), doubles, checked, 2.5);
            ASSERT_TRUE(std::equal(ref.begin(), ref.end(), got.begin())) << order << " " << doubles;

            int32_t positive = 0;
            for (int32_t i = 0; i < period; ++i)
                positive += got[i] > 0 ? 1 : 0;
            EXPECT_EQ(positive, 1 << (order - 1)) << order << " " << doubles;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + period, got.begin() + period)) << order;
            // No shorter period: the first period's start does not recur inside it.
            const int32_t window = period < 64 ? period : 64;
            for (int32_t shift = 1; shift < period && shift <= 64; ++shift)
                ASSERT_FALSE(std::equal(got.begin(), got.begin() + window, got.begin() + shift)) << order << " " << shift;
        }
    }
}

TEST(Mls, BlocksOfAnyLengthJoinIntoOneSequence)
{
    for (uint32_t flags : {uint32_t(kDoubleBlock), uint32_t(kSampleBlock | kFloat64)}) {
        PlugIn whole;
        whole.mlsOrder = 9;
        whole.amplitudeLinear = 1.0;
        setUpMls(whole);
        const std::vector<double> expected = render(whole, flags, 2000);

        PlugIn split;
        split.mlsOrder = 9;
        split.amplitudeLinear = 1.0;
        setUpMls(split);
        std::vector<double> got;
        const int32_t sizes[] = {1, 7, 64, 511, 3, 1000};
        for (int32_t j = 0; got.size() < expected.size(); ++j) {
            const std::vector<double> part = render(split, flags, sizes[j % 6]);
            got.insert(got.end(), part.begin(), part.end());
        }
        got.resize(expected.size());
        EXPECT_EQ(got, expected) << std::hex << flags;
    }
}

// The 0/1 value is stored for every type bit from one step; Int16 wraps +32768.
TEST(Mls, StoresOneStepForEveryTypeBit)
{
    PlugIn p;
    p.mlsOrder = 3;
    p.amplitudeLinear = 32768.0;
    setUpMls(p);
    GeneratorBlock b(kSampleBlock | kInt16, 14);
    writeMls(p, b.pin());
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_EQ(b.at<int16_t>(i), -32768) << i;

    // All four type bits: one step per element, so the register moves as with one.
    PlugIn q, r;
    q.mlsOrder = r.mlsOrder = 7;
    q.amplitudeLinear = r.amplitudeLinear = 1000.0;
    setUpMls(q);
    setUpMls(r);
    GeneratorBlock all(kSampleBlock | kInt32 | kInt16 | kFloat32 | kFloat64, 40);
    writeMls(q, all.pin());
    const std::vector<double> single = render(r, kSampleBlock | kFloat64, 40);
    for (int32_t k = 0; k < 7; ++k)
        EXPECT_EQ(q.mlsRegister[k], r.mlsRegister[k]) << k;
    EXPECT_EQ(all.at<double>(39), single[39]);  // the last element's double is written last
}

// Without a register (after stop, or a switch to "MLS" that set none up) the block is
// silence by kind and nothing is stepped.
TEST(Mls, AbsentRegisterWritesSilenceByKind)
{
    struct Case {
        uint32_t flags;
        size_t zeroBytes;
    };
    const Case cases[] = {{kDoubleBlock, 64}, {kSampleBlock | kInt16, 16}, {kSampleBlock | kInt16 | kFloat64, 64},
                          {kSingleValue | kInt32, 4}, {kSingleValue | kFloat64 | kInt16, 8}, {kHostKind2000 | kInt32, 0}};
    for (const Case& c : cases) {
        PlugIn p;
        p.mlsOrder = 5;
        GeneratorBlock b(c.flags, 8);
        writeMls(p, b.pin());
        for (size_t i = 0; i < 64; ++i) {
            if (i < c.zeroBytes)
                EXPECT_EQ(b.at<uint8_t>(static_cast<int32_t>(i)), 0) << i;
            else
                EXPECT_TRUE(b.untouched(i)) << std::hex << c.flags << " " << i;
        }
        EXPECT_FALSE(p.mlsRegister.present());
    }
}

// An order written behind the setters' back: the set-up builds for the nearest order
// in 3..20 and leaves the field as it is; the block uses the register's own size.
TEST(Mls, HostileOrdersStayInsideTheArrays)
{
    struct Case {
        int32_t written;
        int32_t built;
    };
    const Case cases[] = {{-5, 3}, {0, 3}, {2, 3}, {21, 20}, {INT32_MAX, 20}, {INT32_MIN, 3}};
    for (const Case& c : cases) {
        PlugIn p;
        p.mlsOrder = c.written;
        setUpMls(p);
        EXPECT_EQ(p.mlsRegister.size(), c.built) << c.written;
        EXPECT_EQ(p.mlsTaps.size(), c.built);
        EXPECT_EQ(p.mlsOrder, c.written);
    }

    PlugIn p;
    p.mlsOrder = 5;
    p.amplitudeLinear = 1.0;
    setUpMls(p);
    p.mlsOrder = 1000000;  // changed after the set-up
    const std::vector<double> got = render(p, kDoubleBlock, 62);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 31, got.begin() + 31));
    EXPECT_EQ(got, referenceSequence(tapsOf(p), true, 62, 1.0));
}

// A pin kind that changes mid-sequence: the register's cells are read by sign, so the
// sequence goes on in the other form instead of collapsing into a constant.
TEST(Mls, ChangingTheKindContinuesTheSequence)
{
    PlugIn p;
    p.mlsOrder = 4;
    p.amplitudeLinear = 1.0;
    setUpMls(p);
    render(p, kDoubleBlock, 6);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(p.mlsRegister[k] == 1 || p.mlsRegister[k] == -1);
    const std::vector<double> sampleForm = render(p, kSampleBlock | kFloat64, 30);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_TRUE(p.mlsRegister[k] == 0 || p.mlsRegister[k] == 1);
    int32_t positive = 0;
    for (int32_t i = 0; i < 15; ++i)
        positive += sampleForm[i] > 0 ? 1 : 0;
    EXPECT_EQ(positive, 8);
    EXPECT_TRUE(std::equal(sampleForm.begin(), sampleForm.begin() + 15, sampleForm.begin() + 15));

    const std::vector<double> back = render(p, kDoubleBlock, 30);
    positive = 0;
    for (int32_t i = 0; i < 15; ++i)
        positive += back[i] > 0 ? 1 : 0;
    EXPECT_EQ(positive, 8);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 15, back.begin() + 15));
}

}  // namespace
