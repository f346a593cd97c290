// What the host hears when settings change: the whole message log, code by code and
// argument by argument, for the changes that move the shown set, the length pair, the
// amplitude unit, the pin type and the host's own notices.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;
using testhost::HostMessage;

using Log = std::vector<HostMessage>;

// Drives a loaded host through setting changes and compares the complete message log, in order,
// with a list written out by hand. The fixture loads, announces the defaults and empties the log,
// so each expected list holds only what the test caused. Small builders make the entries for
// notices, announcements and withdrawals, and take() reads and clears the log between steps.
// Stored values are read back alongside, since a limited or rounded value can differ from the one
// set. The last tests run tables of limits and check the harmonics array.
HostMessage changed(int32_t id) { return {29, id, 0}; }
// Codes 131 and 132 come as a pair. Nothing stands between them after a plain rebuild, while a pin
// type request puts its other messages inside.
const HostMessage kBegin = {131, 0, 0};
const HostMessage kEnd = {132, 0, 0};

// Messages carry an address in a signed 32-bit field, so one at 2 GiB or above appears as a
// negative number.
int32_t addressOf(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }

// A loaded instance that has announced its defaults; the log starts empty.
class SettingsMessages : public ::testing::Test {
protected:
    // Takes a configuration so that a derived fixture can start the host differently, for example
    // without a sample rate.
    explicit SettingsMessages(HostConfig config = {}) : host(config) {}
    void SetUp() override
    {
        ASSERT_TRUE(host.load());
        host.announceProperties();
        ASSERT_NE(host.descriptor(kPropMute), nullptr);
        // Id 0 is the base of the descriptor table, and announced() computes every other address
        // from it.
        table = host.descriptor(kPropMute);
        // Must come last in the set-up, or the announcements would stand at the head of the first
        // log a test takes.
        host.clearLog();
    }
    void TearDown() override
    {
        for (const std::string& v : host.violations())
            ADD_FAILURE() << v;
    }

    // Descriptor k lies 300 bytes after descriptor k - 1.
    HostMessage announced(int32_t id) const { return {27, id, addressOf(table + id)}; }
    // Reading and clearing in one step keeps the messages of one step out of the next. Number
    // getters may stand in between, as they add nothing to the log; reading the pin type does add
    // a message.
    Log take()
    {
        Log log = host.log();
        host.clearLog();
        return log;
    }
    void append(Log& log, int32_t code, std::initializer_list<int32_t> ids) const
    {
        // Only code 27 carries the descriptor address as its second argument; the other codes are
        // logged with zero there.
        for (int32_t id : ids)
            log.push_back(code == 27 ? announced(id) : HostMessage{code, id, 0});
    }

    Host host;
    const PropertyDescriptor* table = nullptr;
};

TEST_F(SettingsMessages, NoiseToSweepWithdrawsAnnouncesThenNotifies)
{
    host.setInt(kPropSignalOutput, kOutputSweep);
    Log expected;
    // The whole old set goes before any of the new one arrives, so ids in both sets, such as 4 and
    // 3, are withdrawn and announced again. The notice for the changed property follows last.
    append(expected, 28, {4, 3, 23, 2, 1, 0});
    append(expected, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    expected.push_back(changed(kPropSignalOutput));
    EXPECT_EQ(take(), expected);
    // The shown set keeps the order of the announcements, not numeric order.
    EXPECT_EQ(host.shownIds(), (std::vector<int32_t>{22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}));
    EXPECT_EQ(host.getInt(kPropSignalOutput), 5);

    host.setInt(kPropSignalOutput, kOutputSweep);  // unchanged: nothing at all
    host.setInt(kPropSignalOutput, 9);  // differs from 5, so it runs in full and is limited to "Sweep"
    Log again;
    // The value ends at 5 as before, yet all 13 properties are withdrawn and announced again,
    // because 9 is compared with 5 before it is limited.
    append(again, 28, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    append(again, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    again.push_back(changed(kPropSignalOutput));
    EXPECT_EQ(take(), again);
}

TEST_F(SettingsMessages, DomainSwitchHidesTheFrequencyLimitsAndRoundsTheLength)
{
    host.setInt(kPropSignalOutput, kOutputSweep);
    host.clearLog();
    host.setInt(kPropDomain, kDomainFrequency);
    Log expected;
    append(expected, 28, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    // The two frequency limits, 22 and 5, are absent here; the other eleven keep their order.
    append(expected, 27, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    expected.push_back(changed(kPropDomain));
    // The rounded length is reported as seconds first, then samples, and the rebuild pair comes
    // after both.
    expected.push_back(changed(kPropLengthSeconds));
    expected.push_back(changed(kPropLengthSamples));
    expected.push_back(kBegin);
    expected.push_back(kEnd);
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(host.getInt(kPropLengthSamples), 524288);  // 480000 rounded up to a power of two
    // The seconds follow the rounded count, about 10.92 instead of the former 10.
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 524288 / 48000.0);

    // The same domain again: no messages but the rebuild.
    host.setInt(kPropDomain, kDomainFrequency);
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));

    // Going back shows 22 and 5 again but neither restores the old 480000 nor rebuilds, so no
    // length notice and no 131/132 pair is expected.
    host.setInt(kPropDomain, kDomainTime);
    Log back;
    append(back, 28, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    append(back, 27, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0});
    back.push_back(changed(kPropDomain));
    EXPECT_EQ(take(), back);
    EXPECT_EQ(host.getInt(kPropLengthSamples), 524288);
}

TEST_F(SettingsMessages, LengthPairInTheTimeDomain)
{
    // 24000 / 48000 Hz = 0.5 s. Setting the count reports the seconds first and then the count
    // itself.
    host.setInt(kPropLengthSamples, 24000);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples)}));
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 0.5);
    // Unlike an unchanged sample count, which is silent, an unchanged number of seconds still
    // gives one notice.
    host.setReal(kPropLengthSeconds, 0.5);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds)}));
    host.setReal(kPropLengthSeconds, 1.0);
    // Setting new seconds goes through the count, hence the notice for samples between two for
    // seconds.
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples), changed(kPropLengthSeconds)}));
    EXPECT_EQ(host.getInt(kPropLengthSamples), 48000);
    host.setInt(kPropLengthSamples, 48000);
    EXPECT_TRUE(take().empty());
    // In the time domain a count of 15 stands as it is, without rounding to a power of two.
    host.setInt(kPropLengthSamples, 15);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples)}));
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 15 / 48000.0);
    // A negative time is limited to a count of 0, and the seconds read back follow that count.
    host.setReal(kPropLengthSeconds, -2.0);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples), changed(kPropLengthSeconds)}));
    EXPECT_EQ(host.getInt(kPropLengthSamples), 0);
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 0.0);
}

TEST_F(SettingsMessages, LengthPairInTheFrequencyDomain)
{
    host.setInt(kPropSignalOutput, kOutputSweep);
    host.setInt(kPropDomain, kDomainFrequency);
    host.clearLog();
    // 1000 becomes 1024, the next power of two, and the seconds become 1024 / 48000. The buffer is
    // then rebuilt between 131 and 132.
    host.setInt(kPropLengthSamples, 1000);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(kPropLengthSamples), 1024);
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 0.021333333333333333);
    host.setInt(kPropLengthSamples, 1024);  // unchanged count: only the rebuild
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));
    host.setReal(kPropLengthSeconds, 1.0);  // 48000 samples become 65536
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples), changed(kPropLengthSeconds), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(kPropLengthSamples), 65536);
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 65536 / 48000.0);
    // The lowest count here is 1, the smallest power of two, where the time domain allows 0. The
    // seconds are therefore one sample long and not zero.
    host.setReal(kPropLengthSeconds, -2.0);
    EXPECT_EQ(take(), (Log{changed(kPropLengthSeconds), changed(kPropLengthSamples), changed(kPropLengthSeconds), kBegin, kEnd}));
    EXPECT_EQ(host.getInt(kPropLengthSamples), 1);
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 1 / 48000.0);
}

TEST_F(SettingsMessages, AmplitudeUnitConversions)
{
    // The default is half of the 16-bit full scale of 32768, so in dBFS it must read 20 *
    // log10(0.5), about -6.02.
    ASSERT_EQ(host.getReal(kPropAmplitude), 16384.0);
    host.setInt(kPropAmplitudeUnit, kUnitDbfs);
    EXPECT_EQ(take(), (Log{changed(kPropAmplitude), changed(kPropAmplitudeUnit)}));
    EXPECT_NEAR(host.getReal(kPropAmplitude), -6.020599913279624, 1e-12);
    host.setReal(kPropAmplitude, -200.0);
    EXPECT_EQ(take(), (Log{changed(kPropAmplitude)}));
    // The floor in dBFS is one step of the 16-bit scale, 20 * log10(1 / 32768).
    EXPECT_EQ(host.getReal(kPropAmplitude), -90.30899869919436);
    host.setReal(kPropAmplitude, 3.0);
    EXPECT_EQ(host.getReal(kPropAmplitude), 0.0);
    host.setInt(kPropAmplitudeUnit, kUnitPercent);
    // The first amplitude notice belongs to the 3.0 set just above, whose log was not taken. The
    // second comes from the conversion, ahead of the notice for the unit.
    EXPECT_EQ(take(), (Log{changed(kPropAmplitude), changed(kPropAmplitude), changed(kPropAmplitudeUnit)}));
    EXPECT_NEAR(host.getReal(kPropAmplitude), 100.0, 1e-9);
    host.setReal(kPropAmplitude, 150.0);
    EXPECT_EQ(host.getReal(kPropAmplitude), 100.0);
    host.setReal(kPropAmplitude, 50.0);
    // 50 percent of 32768 leads back to the default 16384. The comparison has a tolerance because
    // the conversions work in floating point.
    host.setInt(kPropAmplitudeUnit, kUnitLinear);
    EXPECT_NEAR(host.getReal(kPropAmplitude), 16384.0, 1e-9);
    host.setInt(kPropAmplitudeUnit, kUnitLinear);  // unchanged
    // 150 is compared before it is limited, so it notifies although 100 stands.
    EXPECT_EQ(take(), (Log{changed(kPropAmplitude), changed(kPropAmplitude), changed(kPropAmplitude), changed(kPropAmplitudeUnit)}));
}

TEST_F(SettingsMessages, PinTypeRequestOutsideNoise)
{
    host.setInt(kPropSignalOutput, kOutputConstant);  // "Constant": no noise buffer to rebuild
    host.clearLog();
    PinBuffer record{};
    record.flags = kDoubleBlock;
    record.count = 0;
    host.setProperty(kPropPinType, &record);
    // The request passes on the address of the caller's own record with code 7. The notices for
    // pin type and distance follow inside the same 131/132 pair.
    EXPECT_EQ(take(), (Log{kBegin, {7, 0, addressOf(&record)}, changed(kPropPinType), changed(kPropDistance), kEnd}));
    // The record was zeroed, so this low byte was written during the request.
    EXPECT_EQ(record.word2 & 0xFFu, 1u);
    // "Distance" takes the sample count of the record but does not go below 1, so a count of 0
    // gives 1.
    EXPECT_EQ(host.getInt(kPropDistance), 1);

    PinBuffer unsupported{};
    unsupported.flags = kSampleBlock;  // no type bit
    host.setProperty(kPropPinType, &unsupported);
    // Neither the record without a type bit nor a call with first argument 2 leaves a message, and
    // this call still returns 0.
    EXPECT_EQ(host.setPinType(2, &record), 0);
    EXPECT_TRUE(take().empty());

    PinBuffer floats{};
    floats.flags = kSampleBlock | kFloat32;
    floats.count = 256;
    // The direct call sends the same messages in the same order as setting the property did.
    EXPECT_EQ(host.setPinType(1, &floats), 0);
    EXPECT_EQ(take(), (Log{kBegin, {7, 0, addressOf(&floats)}, changed(kPropPinType), changed(kPropDistance), kEnd}));
    EXPECT_EQ(host.getInt(kPropDistance), 256);
    // The host's record now carries the new flags, so the request reached the host and did not
    // stop at the settings.
    EXPECT_EQ(host.pinType().flags, kSampleBlock | kFloat32);
}

TEST_F(SettingsMessages, PinTypeRequestWhileNoiseRebuildsTheNoiseBuffer)
{
    PinBuffer record{};
    record.flags = kSampleBlock | kInt16;
    record.count = 128;
    host.setProperty(kPropPinType, &record);
    const Log log = take();
    // Fatal, because the checks below index all seven entries.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], kBegin);
    EXPECT_EQ(log[1], (HostMessage{7, 0, addressOf(&record)}));
    EXPECT_EQ(log[2], changed(kPropPinType));
    // The noise rebuild sits between the notices for pin type and distance: code 11, then code 9,
    // which reads the pin type back.
    EXPECT_EQ(log[3], (HostMessage{11, 1, 1}));
    EXPECT_EQ(log[4].code, 9);  // into the plug-in's own record
    EXPECT_EQ(log[4].a, 0);
    // The address lies inside the plug-in and is unknown to the test, so it is only required to be
    // non-zero.
    EXPECT_NE(log[4].b, 0);
    EXPECT_EQ(log[5], changed(kPropDistance));
    EXPECT_EQ(log[6], kEnd);
    // The buffer it built serves the new type.
    host.start();
    host.setInt(kPropNoiseType, kNoiseGaussian);  // "Gaussian" through the noise buffer
    host.clearLog();
    // An empty log after a block in the new type shows that rendering itself triggered no further
    // rebuild or pin request.
    host.renderBlock(kSampleBlock | kInt16, 128);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsMessages, GetPinTypeCopiesTheHostsRecord)
{
    uint8_t out[64];
    // The fill makes any write past the 60 bytes of the record visible: the byte at index 60 must
    // still be 0xEE.
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(host.getProperty(kPropPinType, out), 0);
    EXPECT_EQ(memcmp(out, &host.pinType(), 60), 0);
    EXPECT_EQ(out[60], 0xEE);
    const Log log = take();
    ASSERT_EQ(log.size(), 1u);
    // The pin type is fetched from the host with a code 9 message on reading, unlike the number
    // properties.
    EXPECT_EQ(log[0].code, 9);
}

TEST_F(SettingsMessages, SampleRateFromFortyEightThousand)
{
    // A higher rate leaves "Max Frequency [Hz]" at 24000, which is within half of 96000, so only
    // the rebuild pair is sent.
    host.setSampleRate(96000);
    EXPECT_EQ(take(), (Log{kBegin, kEnd}));
    EXPECT_EQ(host.getReal(kPropMaxFrequency), 24000.0);
    host.setReal(kPropFrequency, 15000.0);
    host.clearLog();
    host.setSampleRate(22050);
    // Half of 22050 is 11025, so both frequencies are pulled down to it. The maximum is reported
    // before the rebuild, the tone frequency after it.
    EXPECT_EQ(take(), (Log{changed(kPropMaxFrequency), kBegin, kEnd, changed(kPropFrequency)}));
    EXPECT_EQ(host.getReal(kPropMaxFrequency), 11025.0);
    EXPECT_EQ(host.getReal(kPropFrequency), 11025.0);
    // Neither a call with second argument 2 nor the rate already in force has any effect on the
    // log.
    host.setSampleRate(44100, 2);
    host.setSampleRate(22050);
    EXPECT_TRUE(take().empty());
    // The length in samples is kept through all the rate changes.
    EXPECT_EQ(host.getInt(kPropLengthSamples), 480000);
}

class SettingsMessagesWithoutRate : public SettingsMessages {
protected:
    // Static, because it is called to build the base class argument, before the base object
    // exists.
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
    // Without a rate the maximum stands at 20 Hz and the length at 0 samples.
    EXPECT_EQ(host.getReal(kPropMaxFrequency), 20.0);
    EXPECT_EQ(host.getInt(kPropLengthSamples), 0);
    host.setSampleRate(48000);
    // The first known rate lifts the maximum to half of 48000 and sets a length of 10 s, 480000
    // samples, with the same three notices as a change of seconds.
    EXPECT_EQ(take(), (Log{changed(kPropMaxFrequency), changed(kPropLengthSeconds), changed(kPropLengthSamples), changed(kPropLengthSeconds), kBegin, kEnd}));
    EXPECT_EQ(host.getReal(kPropMaxFrequency), 24000.0);
    EXPECT_EQ(host.getReal(kPropLengthSeconds), 10.0);
    EXPECT_EQ(host.getInt(kPropLengthSamples), 480000);
}

TEST_F(SettingsMessages, BlockLengthMovesAFollowingDistance)
{
    // "Distance" follows the block length as long as the two are equal; its notice comes before
    // the one for the pin type.
    host.setBlockLength(1024);
    EXPECT_EQ(take(), (Log{changed(kPropDistance), changed(kPropPinType)}));
    EXPECT_EQ(host.getInt(kPropDistance), 1024);
    // A value of its own, 300, ends the following, so the next block length changes only the pin
    // type.
    host.setInt(kPropDistance, 300);
    host.clearLog();
    host.setBlockLength(512);
    EXPECT_EQ(take(), (Log{changed(kPropPinType)}));
    EXPECT_EQ(host.getInt(kPropDistance), 300);
    // The same length again and a call with second argument 0 are both silent.
    host.setBlockLength(512);
    host.setBlockLength(64, 0);
    EXPECT_TRUE(take().empty());
    // Setting "Distance" equal to the block length makes it follow again.
    host.setInt(kPropDistance, 512);
    host.clearLog();
    host.setBlockLength(0);
    EXPECT_EQ(take(), (Log{changed(kPropDistance), changed(kPropPinType)}));
    // With a block length of 0 the distance stops at its minimum of 1, while the pin below reports
    // a count of 0.
    EXPECT_EQ(host.getInt(kPropDistance), 1);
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
    // Id, value set and value expected, run in order on one instance. The row {2, 9, 5} turns the
    // output to "Sweep", so the rows for ids 18 and 19 run under it; the last row returns to
    // noise. "Order" (9) is held between 3 and 20.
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
    // The output chosen before the value is set, since a property outside the current kind may be
    // dropped.
    int32_t output;
    int32_t id;
    double v;
    double stored;
};

TEST_F(SettingsMessages, RealLimits)
{
    // The order of the rows matters: {5, 5, 100.0, 100.0} leaves the lower frequency at 100, and
    // that is why an upper one of 50 is then raised to 100. The 24000 is half the sample rate of
    // 48000.
    const RealLimit cases[] = {
        {0, 7, -1.0, 0.0},          {0, 8, -1e9, -1e9},          {4, 16, 270.0, 180.0},
        {4, 16, -181.0, -180.0},    {4, 15, 30000.0, 24000.0},   {4, 15, -3.0, 0.0},
        {5, 5, 0.01, 0.1},          {5, 5, 1e6, 24000.0},        {5, 5, 100.0, 100.0},
        {5, 22, 50.0, 100.0},       {5, 22, 1e6, 24000.0},       {5, 22, 12000.0, 12000.0},
    };
    for (const RealLimit& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " value " << c.v);
        host.setInt(kPropSignalOutput, c.output);
        host.setReal(c.id, c.v);
        EXPECT_EQ(host.getReal(c.id), c.stored);
    }
    // "Min Frequency [Hz]" while "Pure Tone" is dropped and nothing is read back.
    host.setInt(kPropSignalOutput, kOutputPureTone);
    host.clearLog();
    host.setReal(kPropMinFrequency, 55.0);
    EXPECT_TRUE(take().empty());
    // A negative start value cannot be mistaken for a stored one, because this property is limited
    // to 0.1 and above.
    double sentinel = -7.0;
    host.getProperty(kPropMinFrequency, &sentinel);
    EXPECT_EQ(sentinel, -7.0);
}

TEST_F(SettingsMessages, HarmonicsAreLimitedInTheHostsArray)
{
    double v[5] = {-1.0, 2.0, 3.0, 4.0, 5.0};
    host.setProperty(kPropHarmonicsIndex, v);
    // The limit is applied in the caller's own array, not only in the stored copy, so the array
    // must be writable.
    EXPECT_EQ(v[0], 0.0);
    double out[5] = {};
    host.getProperty(kPropHarmonicsIndex, out);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[4], 5.0);
    host.setProperty(kPropHarmonicsIndex, v);
    // Two sets give two notices although the second brought the values already stored: arrays are
    // not compared before the notice.
    EXPECT_EQ(take(), (Log{changed(kPropHarmonicsIndex), changed(kPropHarmonicsIndex)}));
}

}  // namespace
