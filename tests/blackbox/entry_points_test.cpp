// The exports and the slot table of the loaded plug-in: names, defaults of the slots
// without a role, the pin description and the pass-through host codes.
#include <gtest/gtest.h>

#include <string.h>

#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;
using testhost::HostMessage;

using Log = std::vector<HostMessage>;

// A loaded instance whose construction messages are already cleared from the log.
class EntryPoints : public ::testing::Test {
protected:
    // The default argument gives plain tests the stock host. A derived fixture passes its own
    // HostConfig here, because SetUp has already loaded the plug-in by the time a test body runs.
    explicit EntryPoints(HostConfig config = {}) : host(config) {}
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls into an
        // instance that failed to load.
        ASSERT_TRUE(host.load());
        // Loading sends messages of its own, so without this clear the later checks for an empty
        // or exact log would fail.
        host.clearLog();
    }
    void TearDown() override
    {
        // Violations are gathered once per test here, so tests on this fixture don't check them.
        // Tests that build their own Host have to do it themselves.
        for (const std::string& v : host.violations())
            ADD_FAILURE() << v;
    }
    Host host;
};

// ---- VoZIRKDefProps ---------------------------------------------------------------

TEST(DefaultProperties, NullRecordWritesNameAndNumberOnly)
{
    // Four bytes longer than the 12-byte name field. The 0x5A fill makes a write past the field
    // visible in bytes 12 to 15.
    char name[16];
    memset(name, 0x5A, sizeof name);
    int32_t number = -1;
    testhost::sharedLibrary().defaultProperties(name, &number, nullptr);
    // memcmp over 12 bytes also checks the padding: 8 letters, then 4 zeros. A string compare
    // would stop at the first zero.
    EXPECT_EQ(0, memcmp(name, "Sonivane\0\0\0\0", 12));
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(0x5A, static_cast<uint8_t>(name[i])) << "byte " << i << " lies past the name field";
    EXPECT_EQ(75, number);
}

TEST(DefaultProperties, RecordGetsWordsZeroOneFourAndKeepsTwoAndThree)
{
    char name[12];
    int32_t number = 0;
    // Words 0, 1 and 4 start at -1, which differs from the 0, 1 and 1 expected there. Words 2 and
    // 3 hold distinct values that must survive, and the sixth word is a guard behind the five-word
    // record.
    int32_t words[6] = {-1, -1, 7, 9, -1, 0x1234};
    testhost::sharedLibrary().defaultProperties(name, &number, reinterpret_cast<DefaultProperties*>(words));
    EXPECT_EQ(0, words[0]);
    EXPECT_EQ(1, words[1]);
    EXPECT_EQ(7, words[2]);
    EXPECT_EQ(9, words[3]);
    EXPECT_EQ(1, words[4]);
    EXPECT_EQ(0x1234, words[5]) << "a word past the record was written";
    EXPECT_EQ(75, number);
}

// ---- LoadEffect and UnLoadEffect ----------------------------------------------------

TEST(Construction, AsksTimingAndRepresentationInOrderAndAnnouncesNothing)
{
    // The expected messages are the same for both answers, so the host's representation must not
    // change what construction asks.
    for (int32_t representation : {1, 2}) {
        HostConfig config;
        config.representation = representation;
        config.blockLength = 100;
        config.sampleRate = 44100;
        Host host(config);
        ASSERT_TRUE(host.load());
        EXPECT_EQ((Log{{11, 0, 1}, {11, 1, 1}, {17, 1, 0}}), host.log()) << "representation " << representation;
        EXPECT_TRUE(host.shownIds().empty());
        EXPECT_TRUE(host.violations().empty());
    }
}

TEST(Construction, FillsTheHead)
{
    Host host;
    // Two different values, one of them negative, so a swap of the two host values or a lost sign
    // shows up below.
    ASSERT_TRUE(host.load(0x1111, -7));
    const VoEffect* e = host.effect();
    EXPECT_NE(nullptr, e->slots);
    EXPECT_NE(nullptr, e->hostCallback);
    EXPECT_EQ(0, e->flag20);
    EXPECT_EQ(0x1111, e->hostValue1);
    EXPECT_EQ(0, e->reserved28);
    EXPECT_EQ(0, e->reserved32);
    EXPECT_EQ(-7, e->hostValue2);
    EXPECT_EQ(2, e->constant40);
}

TEST(Construction, InstancesAreIndependent)
{
    // Each instance calls its own host: the answers and the logs do not mix.
    HostConfig a, b;
    a.answer129 = 101;
    b.answer129 = 202;
    Host first(a), second(b);
    ASSERT_TRUE(first.load());
    ASSERT_TRUE(second.load());
    EXPECT_NE(first.effect(), second.effect());
    first.clearLog();
    second.clearLog();
    // The instance loaded last is asked first, then the earlier one. If both shared one host
    // callback, the two answers could not differ as 202 and 101.
    EXPECT_EQ(202, second.sendCommand129());
    EXPECT_EQ(101, first.sendCommand129());
    EXPECT_EQ((Log{{129, 0, 0}}), first.log());
    EXPECT_EQ((Log{{129, 0, 0}}), second.log());
    EXPECT_EQ(1, first.unload());
    // Unloading one instance must leave the other able to reach its host.
    EXPECT_EQ(202, second.sendCommand129());
    EXPECT_TRUE(first.violations().empty());
    EXPECT_TRUE(second.violations().empty());
}

TEST(Construction, UnloadReturnsOneAlsoForNull)
{
    EXPECT_EQ(1, testhost::sharedLibrary().unLoadEffect(nullptr));
    Host host;
    ASSERT_TRUE(host.load());
    EXPECT_EQ(1, host.unload());
    EXPECT_EQ(nullptr, host.effect());
}

// ---- getName and getPinName -----------------------------------------------------------

TEST_F(EntryPoints, GetNameWritesExactlyTwelveBytes)
{
    char name[16];
    memset(name, 0x5A, sizeof name);
    host.getName(name);
    EXPECT_EQ(0, memcmp(name, "Sonivane\0\0\0\0", 12));
    for (int i = 12; i < 16; ++i)
        EXPECT_EQ(0x5A, static_cast<uint8_t>(name[i])) << "byte " << i;
    EXPECT_TRUE(host.log().empty());
}

TEST_F(EntryPoints, GetPinNameNamesOnlyTheOutputPin)
{
    struct Case {
        int32_t side, pin;
        bool named;
    };
    // Only side 0 with pin 1 is named. The other rows change the side, the pin or both, so a check
    // that looks at just one of them fails.
    const Case cases[] = {{0, 1, true}, {1, 1, false}, {0, 2, false}, {0, 0, false}, {1, 0, false}, {-1, 1, false}};
    for (const Case& c : cases) {
        char text[16];
        memset(text, 0x5A, sizeof text);
        EXPECT_TRUE(host.getPinName(c.side, c.pin, text)) << "side " << c.side << " pin " << c.pin;
        // Six letters and the terminator make 7 bytes, so bytes 7 to 15 must keep the fill. For an
        // unnamed pin nothing is written and all 16 must keep it, although the call still reports
        // success.
        const size_t written = c.named ? 7 : 0;
        if (c.named) {
            EXPECT_EQ(0, memcmp(text, "Output", 7));
        }
        for (size_t i = written; i < sizeof text; ++i)
            EXPECT_EQ(0x5A, static_cast<uint8_t>(text[i])) << "side " << c.side << " pin " << c.pin << " byte " << i;
    }
    EXPECT_TRUE(host.log().empty());
}

// ---- describePin ------------------------------------------------------------------------

PinBuffer patterned()
{
    PinBuffer r;
    // A non-zero fill tells a field that was left alone from one that was set to zero.
    memset(&r, 0xAB, sizeof r);
    return r;
}

TEST_F(EntryPoints, DescribePinOtherThanOneLeavesTheRecord)
{
    for (int32_t pin : {0, 2, -1, 100}) {
        PinBuffer record = patterned();
        const PinBuffer before = record;
        EXPECT_EQ(-1, host.describePin(0, pin, &record)) << "pin " << pin;
        EXPECT_EQ(0, memcmp(&before, &record, sizeof record)) << "pin " << pin;
    }
    EXPECT_TRUE(host.log().empty());
}

class DescribePin : public EntryPoints, public ::testing::WithParamInterface<int32_t> {
protected:
    // Static because it runs while the base class argument is being built, before the fixture
    // object exists.
    static HostConfig withBlockLength(int32_t n)
    {
        HostConfig c;
        c.blockLength = n;
        return c;
    }
    DescribePin() : EntryPoints(withBlockLength(GetParam())) {}
};

TEST_P(DescribePin, PinOneIsADoubleBlockOfTheBlockLength)
{
    const int32_t n = GetParam();
    for (int32_t side : {0, 1}) {  // the side is not read
        PinBuffer record = patterned();
        const PinBuffer before = record;
        EXPECT_EQ(1, host.describePin(side, 1, &record));
        EXPECT_EQ(before.data, record.data);
        EXPECT_EQ(2u, record.flags);
        EXPECT_EQ(1u, record.word2 & 0xFFu);
        // With the 0xAB fill, word 2 goes from 0xABABABAB to 0xABABAB01.
        EXPECT_EQ(before.word2 & ~0xFFu, record.word2 & ~0xFFu) << "only word 2's first byte is written";
        EXPECT_EQ(n, record.count);
        EXPECT_EQ(static_cast<uint32_t>(n), record.word4);
        EXPECT_EQ(0, memcmp(before.unused, record.unused, sizeof record.unused));
    }
    EXPECT_TRUE(host.log().empty());
}

INSTANTIATE_TEST_SUITE_P(BlockLengths, DescribePin, ::testing::Values(512, 1, 4096));

// ---- setPinType ------------------------------------------------------------------------

TEST_F(EntryPoints, SetPinTypeWithASelectorOtherThanOneChangesNothing)
{
    for (int32_t selector : {2, 0, -1}) {
        PinBuffer record{};
        // A valid format that differs from the current double block, so a wrongly accepted
        // selector would show in pinType() below.
        record.flags = kSampleBlock | kInt16;
        record.count = 64;
        const PinBuffer before = record;
        EXPECT_EQ(0, host.setPinType(selector, &record)) << "selector " << selector;
        EXPECT_EQ(0, memcmp(&before, &record, sizeof record)) << "selector " << selector;
    }
    EXPECT_TRUE(host.log().empty());
    EXPECT_EQ(static_cast<uint32_t>(kDoubleBlock), host.pinType().flags);
}

// ---- the pass-through host codes -----------------------------------------------------------

class Commands : public EntryPoints {
protected:
    // All four answers differ, so a returned value identifies the host code that was sent. If slot
    // 6 forwarded code 2 instead of 129, the result would be 0x0202.
    static HostConfig distinctAnswers()
    {
        HostConfig c;
        c.answer2 = 0x0202;
        c.answer3 = 0x0303;
        c.answer129 = 0x1290129;
        c.answer130 = -130;
        return c;
    }
    Commands() : EntryPoints(distinctAnswers()) {}
};

TEST_F(Commands, SendCommand2And3GoThroughSlots6And7)
{
    // The arguments 5 and 6 must not reach the host: the logged message carries zeros.
    EXPECT_EQ(0x1290129, host.sendCommand2(5, 6));
    EXPECT_EQ((Log{{129, 0, 0}}), host.log());
    host.clearLog();
    EXPECT_EQ(-130, host.sendCommand3(7, 8));
    EXPECT_EQ((Log{{130, 0, 0}}), host.log());
}

TEST_F(Commands, SendCommand129And130ReturnTheHostsAnswer)
{
    EXPECT_EQ(0x1290129, host.sendCommand129());
    EXPECT_EQ(-130, host.sendCommand130());
    EXPECT_EQ((Log{{129, 0, 0}, {130, 0, 0}}), host.log());
    // Changes the configuration of the running host, after it has already answered 0x1290129 once.
    host.config().answer129 = 42;  // the answer is passed on, not remembered
    EXPECT_EQ(42, host.sendCommand2(0, 0));
}

// ---- the slots without a role ------------------------------------------------------------

TEST_F(EntryPoints, UnnamedSlotsKeepTheirDefaults)
{
    struct Case {
        int slot;
        int32_t result;
    };
    const Case cases[] = {{13, 0}, {14, 0}, {15, 1}, {16, 1}, {21, 0}, {23, 0}, {24, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.result, host.callUnnamedSlot(c.slot)) << "slot " << c.slot;
    // Checked before the next call, which sends a message itself.
    EXPECT_TRUE(host.log().empty());
    // The object is still usable afterwards: the stack survived every argument count.
    EXPECT_EQ(0, host.sendCommand129());
}

}  // namespace
