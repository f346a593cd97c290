// The property descriptors as the host reads them: through the addresses announced with
// host code 27, byte by byte at their wire offsets, with their format records and choices.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;

// Reads the announced descriptors as raw bytes and checks each field at its offset, without
// relying on a C++ struct layout. Small readers fetch integers, doubles and 32-bit addresses, and
// the expect helpers check whole records with them. The fixture first drives the host through
// output kinds and noise types until all 26 descriptors are known. The tests then compare them
// with kTable, follow a list item to its value, and check that a descriptor outlives its
// withdrawal.
int32_t word(const uint8_t* at) { int32_t v; memcpy(&v, at, 4); return v; }
// Copying the bytes avoids any demand on the alignment of the address.
double real(const uint8_t* at) { double v; memcpy(&v, at, 8); return v; }
// An address takes four bytes in these records and is widened with zeros, so in a 64-bit process
// the target must lie below 4 GiB. Zero becomes a null pointer, which the kNone case relies on.
const uint8_t* pointer(const uint8_t* at)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}

// A zero-terminated text inside a zero-filled field of size bytes.
void expectText(const uint8_t* field, size_t size, const std::string& text)
{
    // Strictly less, so that at least one zero ends the text before it is read as a C string. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_LT(text.size(), size);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(field)), text);
    for (size_t i = text.size(); i < size; ++i)
        ASSERT_EQ(field[i], 0) << "byte " << i << " of the field holding \"" << text << "\"";
}

// Selects how the record behind offset 296 is checked. kReal and kInteger share one layout and
// differ in their limits.
enum Format { kNone, kReal, kInteger, kSwitch, kArray, kList };

struct Expected {
    const char* label;
    int32_t type;
    int32_t size;
    Format format;
    // Label and value of each item in list order; empty unless format is kList.
    std::vector<std::pair<std::string, int32_t>> choices;
};

// The row number is the property id, so rows cannot be moved. Choices stand in the order of the
// list, not of their values: the first item of "Signal Output" is "Constant" with value 3. The
// last row is a switch of 4 bytes where the other two take 1.
const Expected kTable[26] = {
    {"Mute", 9, 1, kSwitch, {}},
    {"Pin Type", 10, 60, kNone, {}},
    {"Signal Output", 4, 4, kList,
     {{"Constant", 3}, {"Pulse", 2}, {"Sweep", 5}, {"Pure Tone", 4}, {"Silence", 1}, {"Noise", 0}}},
    {"Amplitude Unit", 4, 4, kList, {{"% normalize", 2}, {"dBFS", 1}, {"Linear", 0}}},
    {"Amplitude", 7, 8, kReal, {}},
    {"Min Frequency [Hz]", 7, 8, kReal, {}},
    {"Seed", 4, 4, kInteger, {}},
    {"Variance", 7, 8, kReal, {}},
    {"Mean", 7, 8, kReal, {}},
    {"Order", 4, 4, kInteger, {}},
    {"Period", 4, 4, kInteger, {}},
    {"Initial Delay", 4, 4, kInteger, {}},
    {"Distance", 4, 4, kInteger, {}},
    {"Loop", 9, 1, kSwitch, {}},
    {"Repetitions", 4, 4, kInteger, {}},
    {"Frequency (f0) [Hz]", 7, 8, kReal, {}},
    {"Initial Phase [deg]", 7, 8, kReal, {}},
    {"Harmonics Index (f/f0)", 14, 40, kArray, {}},
    {"Sweep", 4, 4, kList, {{"Logarithmic", 1}, {"Linear", 0}}},
    {"Domain Generation", 4, 4, kList, {{"Frequency", 1}, {"Time", 0}}},
    {"Length [sample]", 4, 4, kInteger, {}},
    {"Length [sec]", 7, 8, kReal, {}},
    {"Max Frequency [Hz]", 7, 8, kReal, {}},
    {"Noise Type", 4, 4, kList,
     {{"Interp Numb. Gen.", 5}, {"Hold Numb. Gen.", 4}, {"MLS", 3}, {"Gaussian", 2}, {"Pink", 1}, {"White", 0}}},
    {"Harmonics Amplitude (% ampl/ampl0)", 14, 40, kArray, {}},
    {"Mute All Harmonics", 9, 4, kSwitch, {}},
};

// The record is 32 bytes: two words, a flag byte with seven zeros that bring the doubles to offset
// 16, then the maximum ahead of the minimum.
void expectRange(const uint8_t* r, double maximum, double minimum)
{
    EXPECT_EQ(word(r), 1);
    EXPECT_EQ(word(r + 4), 32);
    EXPECT_EQ(r[8], 1);
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(r[i], 0);
    EXPECT_EQ(real(r + 16), maximum);
    EXPECT_EQ(real(r + 24), minimum);
}

// The size 572 is 8 bytes of header, two texts of 280 and a final word, which puts the texts at 8
// and 288 and the word at 568.
void expectSwitch(const uint8_t* s)
{
    EXPECT_EQ(word(s), 4);
    EXPECT_EQ(word(s + 4), 572);
    expectText(s + 8, 280, "ON");
    expectText(s + 288, 280, "OFF");
    EXPECT_EQ(word(s + 568), 0);
}

class Descriptors : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a host
        // that did not load.
        ASSERT_TRUE(host.load());
        // Every output kind and noise type in turn, so that every id is announced once.
        host.announceProperties();
        // The noise types go first, while the output is still noise; leaving noise withdraws
        // "Noise Type".
        for (int32_t type = 1; type <= 5; ++type)
            host.setInt(kPropNoiseType, type);
        for (int32_t output : {2, 3, 4, 5})
            host.setInt(kPropSignalOutput, output);
        // The tests read through at() without a null check of their own, so every descriptor is
        // required here.
        for (int32_t id = 0; id < 26; ++id)
            ASSERT_NE(host.descriptor(id), nullptr) << "property " << id << " never announced";
    }
    void TearDown() override
    {
        for (const std::string& v : host.violations())
            ADD_FAILURE() << v;
    }
    const uint8_t* at(int32_t id) const { return reinterpret_cast<const uint8_t*>(host.descriptor(id)); }
    Host host;
};

TEST_F(Descriptors, EveryDescriptorReadsAsTheTable)
{
    // One property of each kind lends its format address; the others of that kind must point to
    // the same record, not to an equal copy.
    const uint8_t* sharedMute = pointer(at(kPropMute) + 296);
    const uint8_t* sharedArray = pointer(at(kPropHarmonicsIndex) + 296);
    const uint8_t* sharedReal = pointer(at(kPropAmplitude) + 296);
    const uint8_t* sharedInteger = pointer(at(kPropSeed) + 296);
    for (int32_t id = 0; id < 26; ++id) {
        SCOPED_TRACE(id);
        const uint8_t* d = at(id);
        const Expected& e = kTable[id];
        // Descriptors lie back to back, 300 bytes each: a 280-byte label, four single bytes and
        // four words. Id 22, for instance, starts 6600 bytes after id 0.
        EXPECT_EQ(d, at(kPropMute) + 300 * id);
        expectText(d, 280, e.label);
        EXPECT_EQ(d[280], 1);
        // The OR is zero only if all three bytes are.
        EXPECT_EQ(d[281] | d[282] | d[283], 0);
        EXPECT_EQ(word(d + 284), e.type);
        EXPECT_EQ(word(d + 288), e.size);
        EXPECT_EQ(word(d + 292), id);
        const uint8_t* format = pointer(d + 296);
        switch (e.format) {
        case kNone: EXPECT_EQ(format, nullptr); break;
        case kReal:
            EXPECT_EQ(format, sharedReal);
            expectRange(format, 1e30, -1e30);
            break;
        case kInteger:
            EXPECT_EQ(format, sharedInteger);
            // The lower limit is the negated maximum, one above the smallest 32-bit integer.
            expectRange(format, 2147483647.0, -2147483647.0);
            break;
        case kSwitch:
            expectSwitch(format);
            if (id == 13)
                EXPECT_NE(format, sharedMute);  // "Loop" has a record of its own
            else
                EXPECT_EQ(format, sharedMute);
            break;
        case kArray: {
            EXPECT_EQ(format, sharedArray);
            const uint8_t expected[40] = {6, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0};
            // The record holds no address that varies between runs, so it can be compared whole.
            EXPECT_EQ(memcmp(format, expected, 40), 0);
            break;
        }
        case kList: {
            EXPECT_EQ(word(format), 2);
            EXPECT_EQ(word(format + 4), 16);
            // Fatal on a mismatch, because the loop below reads as many items as the table
            // expects.
            ASSERT_EQ(word(format + 8), static_cast<int32_t>(e.choices.size()));
            const uint8_t* items = pointer(format + 12);
            for (size_t i = 0; i < e.choices.size(); ++i) {
                SCOPED_TRACE(e.choices[i].first);
                // An item is 288 bytes: the 280-byte text, the address of its value and a zero
                // word.
                const uint8_t* item = items + 288 * i;
                expectText(item, 280, e.choices[i].first);
                // The value is not stored in the item but behind an address, so null is ruled out
                // before it is read.
                const uint8_t* value = pointer(item + 280);
                ASSERT_NE(value, nullptr);
                EXPECT_EQ(word(value), e.choices[i].second);
                EXPECT_EQ(word(item + 284), 0);
            }
            break;
        }
        }
    }
    EXPECT_NE(sharedReal, sharedInteger);
}

TEST_F(Descriptors, ChoosingAnItemSetsTheIntegerItPointsTo)
{
    // "Amplitude Unit": item 1 is "dBFS".
    const uint8_t* list = pointer(at(kPropAmplitudeUnit) + 296);
    // Items start at the address in offset 12 of the list; one step of 288 bytes leads to the
    // second.
    const uint8_t* item1 = pointer(list + 12) + 288;
    // The value is taken from the record rather than from a constant, so the test covers the path
    // from item to setting.
    int32_t v = word(pointer(item1 + 280));
    host.setProperty(kPropAmplitudeUnit, &v);
    EXPECT_EQ(host.getInt(kPropAmplitudeUnit), 1);
}

TEST_F(Descriptors, AddressesStayAfterWithdrawal)
{
    const PropertyDescriptor* before = host.descriptor(kPropMaxFrequency);
    // A copy of all 300 bytes, because address and content must both survive: a reader that kept
    // the address would see any change made in place.
    std::vector<uint8_t> bytes(at(kPropMaxFrequency), at(kPropMaxFrequency) + 300);
    host.setInt(kPropSignalOutput, kOutputSilence);  // "Silence": 22 is withdrawn
    host.setInt(kPropSignalOutput, kOutputSweep);
    EXPECT_EQ(host.descriptor(kPropMaxFrequency), before);
    EXPECT_EQ(std::vector<uint8_t>(at(kPropMaxFrequency), at(kPropMaxFrequency) + 300), bytes);
}

}  // namespace
