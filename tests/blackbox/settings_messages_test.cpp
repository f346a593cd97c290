// What the host hears when settings change: the whole message log, code by code and
// argument by argument, for the changes that move the shown set, the length pair, the
// amplitude unit, the pin type and the host's own notices.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;
using testhost::HostMessage;

using Log = std::vector<HostMessage>;

HostMessage changed(int32_t id) { return {29, id, 0}; }
const HostMessage kBegin = {131, 0, 0};
const HostMessage kEnd = {132, 0, 0};

int32_t addressOf(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// A loaded instance that has announced its defaults; the log starts empty.
class SettingsMessages : public ::testing::Test {
protected:
    explicit SettingsMessages(HostConfig config = {}) : host(config) {}
    void SetUp() override
    {
        ASSERT_TRUE(host.load());
        host.announceProperties();
        ASSERT_NE(host.descriptor(0), nullptr);
        table = host.descriptor(0);
        host.clearLog();
    }
    void TearDown() override
    {
        for (const std::string& v : host.violations())
            ADD_FAILURE() << v;
    }

    // Descriptor k lies 300 bytes after descriptor k - 1.
    HostMessage announced(int32_t id) const { return {27, id, addressOf(table + id)}; }
    Log take()
    {
        Log log = host.log();
        host.clearLog();
        return log;
    }
    void append(Log& log, int32_t code, std::initializer_list<int32_t> ids) const
    {
        for (int32_t id : ids)
            log.push_back(code == 27 ? announced(id) : HostMessage{code, id, 0});
    }

    Host host;
    const PropertyDescriptor* table = nullptr;
};

TEST_F(SettingsMessages, NoiseToSweepWithdrawsAnnouncesThenNotifies)
{
    host.setInt(2, 5);
    Log expected;
    append(expected, 28, {4, 3, 23, 2, 1, 0});
    append(expected, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    expected.push_back(changed(2));
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(host.shownIds(), (std::vector<int32_t>{22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}));
    EXPECT_EQ(host.getInt(2), 5);

    host.setInt(2, 5);  // unchanged: nothing at all
    host.setInt(2, 9);  // differs from 5, so it runs in full and is limited to "Sweep"
    Log again;
    append(again, 28, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    append(again, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    again.push_back(changed(2));
    EXPECT_EQ(take(), again);
}

TEST_F(SettingsMessages, DomainSwitchHidesTheFrequencyLimitsAndRoundsTheLength)
{
    host.setInt(2, 5);
    host.clearLog();
    host.setInt(19, 1);
    Log expected;
    append(expected, 28, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    append(expected, 27, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    expected.push_back(changed(19));
    expected.push_back(changed(21));
    expected.push_back(changed(20));
    expected.push_back(kBegin);
    expected.push_back(kEnd);
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(host.getInt(20), 524288);  // 480000 rounded up to a power of two
    EXPECT_EQ(host.getReal(21), 524288 / 48000.0);

    // The same domain again: no messages but the rebuild.
    host.setInt(19, 1);
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));

    host.setInt(19, 0);
    Log back;
    append(back, 28, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    append(back, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    back.push_back(changed(19));
    EXPECT_EQ(take(), back);
    EXPECT_EQ(host.getInt(20), 524288);
}

TEST_F(SettingsMessages, LengthPairInTheTimeDomain)
{
    host.setInt(20, 24000);
    EXPECT_EQ(take(), (Log{changed(21), changed(20)}));
    EXPECT_EQ(host.getReal(21), 0.5);
    host.setReal(21, 0.5);
    EXPECT_EQ(take(), (Log{changed(21)}));
    host.setReal(21, 1.0);
    EXPECT_EQ(take(), (Log{changed(21), changed(20), changed(21)}));
    EXPECT_EQ(host.getInt(20), 48000);
    host.setInt(20, 48000);
    EXPECT_TRUE(take().empty());
    host.setInt(20, 15);
    EXPECT_EQ(take(), (Log{changed(21), changed(20)}));
    EXPECT_EQ(host.getReal(21), 15 / 48000.0);
    host.setReal(21, -2.0);
    EXPECT_EQ(take(), (Log{changed(21), changed(20), changed(21)}));
    EXPECT_EQ(host.getInt(20), 0);
    EXPECT_EQ(host.getReal(21), 0.0);
}

TEST_F(SettingsMessages, LengthPairInTheFrequencyDomain)
{
    host.setInt(2, 5);
    host.setInt(19, 1);
    host.clearLog();
    host.setInt(20, 1000);
    EXPECT_EQ(take(), (Log{changed(21), changed(20), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(20), 1024);
    EXPECT_EQ(host.getReal(21), 0.021333333333333333);
    host.setInt(20, 1024);  // unchanged count: only the rebuild
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));
    host.setReal(21, 1.0);  // 48000 samples become 65536
    EXPECT_EQ(take(), (Log{changed(21), changed(20), changed(21), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(20), 65536);
    EXPECT_EQ(host.getReal(21), 65536 / 48000.0);
    host.setReal(21, -2.0);
    EXPECT_EQ(take(), (Log{changed(21), changed(20), changed(21), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(20), 1);
    EXPECT_EQ(host.getReal(21), 1 / 48000.0);
}

TEST_F(SettingsMessages, AmplitudeUnitConversions)
{
    ASSERT_EQ(host.getReal(4), 16384.0);
    host.setInt(3, 1);
    EXPECT_EQ(take(), (Log{changed(4), changed(3)}));
    EXPECT_NEAR(host.getReal(4), -6.020599913279624, 1e-12);
    host.setReal(4, -200.0);
    EXPECT_EQ(take(), (Log{changed(4)}));
    EXPECT_EQ(host.getReal(4), -90.30899869919436);
    host.setReal(4, 3.0);
    EXPECT_EQ(host.getReal(4), 0.0);
    host.setInt(3, 2);
    EXPECT_EQ(take(), (Log{changed(4), changed(4), changed(3)}));
    EXPECT_NEAR(host.getReal(4), 100.0, 1e-9);
    host.setReal(4, 150.0);
    EXPECT_EQ(host.getReal(4), 100.0);
    host.setReal(4, 50.0);
    host.setInt(3, 0);
    EXPECT_NEAR(host.getReal(4), 16384.0, 1e-9);
    host.setInt(3, 0);  // unchanged
    // 150 is compared before it is limited, so it notifies although 100 stands.
    EXPECT_EQ(take(), (Log{changed(4), changed(4), changed(4), changed(3)}));
}

TEST_F(SettingsMessages, PinTypeRequestOutsideNoise)
{
    host.setInt(2, 3);  // "Constant": no noise buffer to rebuild
    host.clearLog();
    PinBuffer record{};
    record.flags = kDoubleBlock;
    record.count = 0;
    host.setProperty(1, &record);
    EXPECT_EQ(take(), (Log{kBegin, {7, 0, addressOf(&record)}, changed(1), changed(12), kEnd}));
    EXPECT_EQ(record.word2 & 0xFFu, 1u);
    EXPECT_EQ(host.getInt(12), 1);

    PinBuffer unsupported{};
    unsupported.flags = kSampleBlock;  // no type bit
    host.setProperty(1, &unsupported);
    EXPECT_EQ(host.setPinType(2, &record), 0);
    EXPECT_TRUE(take().empty());

    PinBuffer floats{};
    floats.flags = kSampleBlock | kFloat32;
    floats.count = 256;
    EXPECT_EQ(host.setPinType(1, &floats), 0);
    EXPECT_EQ(take(), (Log{kBegin, {7, 0, addressOf(&floats)}, changed(1), changed(12), kEnd}));
    EXPECT_EQ(host.getInt(12), 256);
    EXPECT_EQ(host.pinType().flags, kSampleBlock | kFloat32);
}

TEST_F(SettingsMessages, PinTypeRequestWhileNoiseRebuildsTheNoiseBuffer)
{
    PinBuffer record{};
    record.flags = kSampleBlock | kInt16;
    record.count = 128;
    host.setProperty(1, &record);
    const Log log = take();
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], kBegin);
    EXPECT_EQ(log[1], (HostMessage{7, 0, addressOf(&record)}));
    EXPECT_EQ(log[2], changed(1));
    EXPECT_EQ(log[3], (HostMessage{11, 1, 1}));
    EXPECT_EQ(log[4].code, 9);  // into the plug-in's own record
    EXPECT_EQ(log[4].a, 0);
    EXPECT_NE(log[4].b, 0);
    EXPECT_EQ(log[5], changed(12));
    EXPECT_EQ(log[6], kEnd);
    // The buffer it built serves the new type.
    host.start();
    host.setInt(23, 2);  // "Gaussian" through the noise buffer
    host.clearLog();
    host.renderBlock(kSampleBlock | kInt16, 128);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsMessages, GetPinTypeCopiesTheHostsRecord)
{
    uint8_t out[64];
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(host.getProperty(1, out), 0);
    EXPECT_EQ(memcmp(out, &host.pinType(), 60), 0);
    EXPECT_EQ(out[60], 0xEE);
    const Log log = take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 9);
}

TEST_F(SettingsMessages, SampleRateFromFortyEightThousand)
{
    host.setSampleRate(96000);
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));
    EXPECT_EQ(host.getReal(22), 24000.0);
    host.setReal(15, 15000.0);
    host.clearLog();
    host.setSampleRate(22050);
    EXPECT_EQ(take(), (Log{changed(22), kBegin, kEnd, changed(15)}));
    EXPECT_EQ(host.getReal(22), 11025.0);
    EXPECT_EQ(host.getReal(15), 11025.0);
    host.setSampleRate(44100, 2);
    host.setSampleRate(22050);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(host.getInt(20), 480000);
}

class SettingsMessagesWithoutRate : public SettingsMessages {
protected:
    static HostConfig config()
    {
        HostConfig c;
        c.sampleRate = 0;
        return c;
    }
    SettingsMessagesWithoutRate() : SettingsMessages(config()) {}
};

TEST_F(SettingsMessagesWithoutRate, SampleRateArrivingSetsMaximumAndLength)
{
    EXPECT_EQ(host.getReal(22), 20.0);
    EXPECT_EQ(host.getInt(20), 0);
    host.setSampleRate(48000);
    EXPECT_EQ(take(), (Log{changed(22), changed(21), changed(20), changed(21), kBegin, kEnd}));
    EXPECT_EQ(host.getReal(22), 24000.0);
    EXPECT_EQ(host.getReal(21), 10.0);
    EXPECT_EQ(host.getInt(20), 480000);
}

TEST_F(SettingsMessages, BlockLengthMovesAFollowingDistance)
{
    host.setBlockLength(1024);
    EXPECT_EQ(take(), (Log{changed(12), changed(1)}));
    EXPECT_EQ(host.getInt(12), 1024);
    host.setInt(12, 300);
    host.clearLog();
    host.setBlockLength(512);
    EXPECT_EQ(take(), (Log{changed(1)}));
    EXPECT_EQ(host.getInt(12), 300);
    host.setBlockLength(512);
    host.setBlockLength(64, 0);
    EXPECT_TRUE(take().empty());
    host.setInt(12, 512);
    host.clearLog();
    host.setBlockLength(0);
    EXPECT_EQ(take(), (Log{changed(12), changed(1)}));
    EXPECT_EQ(host.getInt(12), 1);
    PinBuffer pin{};
    EXPECT_EQ(host.describePin(0, 1, &pin), 1);
    EXPECT_EQ(pin.count, 0);
}

// ---- limits, table-driven -----------------------------------------------------------

struct IntLimit {
    int32_t id;
    int32_t v;
    int32_t stored;
};

TEST_F(SettingsMessages, IntegerLimits)
{
    const IntLimit cases[] = {
        {3, 7, 2}, {23, -3, 0}, {23, 21, 5}, {9, 2, 3}, {9, 25, 20}, {9, INT32_MIN, 3}, {12, 0, 1},
        {12, INT32_MIN, 1}, {11, -4, 0}, {6, -5, 0}, {2, 9, 5}, {18, 3, 1}, {19, 4, 1}, {2, -1, 0},
    };
    for (const IntLimit& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.v);
        host.setInt(c.id, c.v);
        EXPECT_EQ(host.getInt(c.id), c.stored);
    }
}

struct RealLimit {
    int32_t output;
    int32_t id;
    double v;
    double stored;
};

TEST_F(SettingsMessages, RealLimits)
{
    const RealLimit cases[] = {
        {0, 7, -1.0, 0.0},          {0, 8, -1e9, -1e9},          {4, 16, 270.0, 180.0},
        {4, 16, -181.0, -180.0},    {4, 15, 30000.0, 24000.0},   {4, 15, -3.0, 0.0},
        {5, 5, 0.01, 0.1},          {5, 5, 1e6, 24000.0},        {5, 5, 100.0, 100.0},
        {5, 22, 50.0, 100.0},       {5, 22, 1e6, 24000.0},       {5, 22, 12000.0, 12000.0},
    };
    for (const RealLimit& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.v);
        host.setInt(2, c.output);
        host.setReal(c.id, c.v);
        EXPECT_EQ(host.getReal(c.id), c.stored);
    }
    // "Min Frequency [Hz]" while "Pure Tone" is dropped and nothing is read back.
    host.setInt(2, 4);
    host.clearLog();
    host.setReal(5, 55.0);
    EXPECT_TRUE(take().empty());
    double sentinel = -7.0;
    host.getProperty(5, &sentinel);
    EXPECT_EQ(sentinel, -7.0);
}

TEST_F(SettingsMessages, HarmonicsAreLimitedInTheHostsArray)
{
    double v[5] = {-1.0, 2.0, 3.0, 4.0, 5.0};
    host.setProperty(17, v);
    EXPECT_EQ(v[0], 0.0);
    double out[5] = {};
    host.getProperty(17, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[4], 5.0);
    host.setProperty(17, v);
    EXPECT_EQ(take(), (Log{changed(17), changed(17)}));
}

}  // namespace
