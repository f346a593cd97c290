// The property table as the host reads it: every descriptor, format record and choice,
// byte for byte, with the values construction gives the choices.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "host/construction.h"
#include "host/lifecycle.h"
#include "settings/property_table.h"

namespace {

// Each test gets its own plug-in, built through the fake host's callback. The plug-in is torn down
// and destroyed in TearDown, which runs before the fixture's members go, so the host outlives it.
class PropertyTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p = createPlugIn(host.callback(), 0, 0);
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so p can still be null
        // here.
        if (p) {
            tearDownPlugIn(*p);
            destroyPlugIn(p);
        }
    }
    const PropertyTable& table() const { return p->propertyTable; }
    FakeHost host;
    PlugIn* p = nullptr;
};

// Every byte of field from the end of text on is zero.
void expectZeroFilledText(const char* field, size_t size, const std::string& text)
{
    // Leaves room for at least one terminating zero. As an ASSERT inside a helper, it ends only
    // this function; the calling test goes on.
    ASSERT_LT(text.size(), size);
    EXPECT_EQ(std::string(field), text);
    // Starts at the terminator itself: for "Mute", bytes 4 to the end of the field must be zero,
    // so leftovers behind a short label are caught.
    for (size_t i = text.size(); i < size; ++i)
        ASSERT_EQ(field[i], 0) << "byte " << i << " behind \"" << text << "\"";
}

struct ExpectedDescriptor {
    const char* label;  // as stored: one percent sign
    int32_t type;
    int32_t size;
    const char* format;  // name of the record the descriptor points to
};

// The row number is the property id, so the order matters: "Loop" is row 13. Rows 0 and 25 share
// one switch record although their value sizes are 1 and 4.
const ExpectedDescriptor kExpected[kPropertyCount] = {
    {"Mute", 9, 1, "mute"},
    {"Pin Type", 10, 60, "none"},
    {"Signal Output", 4, 4, "signalOutputList"},
    {"Amplitude Unit", 4, 4, "amplitudeUnitList"},
    {"Amplitude", 7, 8, "real"},
    {"Min Frequency [Hz]", 7, 8, "real"},
    {"Seed", 4, 4, "integer"},
    {"Variance", 7, 8, "real"},
    {"Mean", 7, 8, "real"},
    {"Order", 4, 4, "integer"},
    {"Period", 4, 4, "integer"},
    {"Initial Delay", 4, 4, "integer"},
    {"Distance", 4, 4, "integer"},
    {"Loop", 9, 1, "loop"},
    {"Repetitions", 4, 4, "integer"},
    {"Frequency (f0) [Hz]", 7, 8, "real"},
    {"Initial Phase [deg]", 7, 8, "real"},
    {"Harmonics Index (f/f0)", 14, 40, "harmonics"},
    {"Sweep", 4, 4, "sweepLawList"},
    {"Domain Generation", 4, 4, "domainList"},
    {"Length [sample]", 4, 4, "integer"},
    {"Length [sec]", 7, 8, "real"},
    {"Max Frequency [Hz]", 7, 8, "real"},
    {"Noise Type", 4, 4, "noiseTypeList"},
    {"Harmonics Amplitude (% ampl/ampl0)", 14, 40, "harmonics"},
    {"Mute All Harmonics", 9, 4, "mute"},
};

TEST_F(PropertyTableTest, DescriptorsMatchTheTableByteForByte)
{
    const PropertyTable& t = table();
    // Turns a format name into the address of that record inside this plug-in's own table. A name
    // not listed gives nullptr, which is how "none" states that "Pin Type" has no format record.
    const auto formatAddress = [&t](const std::string& name) -> const void* {
        if (name == "mute") return &t.muteSwitch;
        if (name == "loop") return &t.loopSwitch;
        if (name == "real") return &t.realRange;
        if (name == "integer") return &t.integerRange;
        if (name == "harmonics") return &t.harmonicsFormat;
        if (name == "signalOutputList") return &t.signalOutputList;
        if (name == "amplitudeUnitList") return &t.amplitudeUnitList;
        if (name == "sweepLawList") return &t.sweepLawList;
        if (name == "domainList") return &t.domainList;
        if (name == "noiseTypeList") return &t.noiseTypeList;
        return nullptr;
    };
    for (int32_t id = 0; id < kPropertyCount; ++id) {
        SCOPED_TRACE(id);
        const PropertyDescriptor& d = t.descriptors[id];
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&d);
        // Fixes both the stride and the start: descriptors lie 300 bytes apart from the first byte
        // of the table, so id 2 is at offset 600.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(propertyDescriptor(*p, id)),
                  reinterpret_cast<const uint8_t*>(&t) + 300 * id);
        expectZeroFilledText(d.label, sizeof d.label, kExpected[id].label);
        EXPECT_EQ(bytes[280], 1);
        // The OR is zero only if all three bytes are zero.
        EXPECT_EQ(bytes[281] | bytes[282] | bytes[283], 0);
        EXPECT_EQ(d.valueType, kExpected[id].type);
        EXPECT_EQ(d.valueSize, kExpected[id].size);
        EXPECT_EQ(d.id, id);
        EXPECT_EQ(d.format, formatAddress(kExpected[id].format));
    }
    // The ids run from 0 to 25; the nearest one on either side must give null rather than an
    // address outside the descriptors.
    EXPECT_EQ(propertyDescriptor(*p, -1), nullptr);
    EXPECT_EQ(propertyDescriptor(*p, 26), nullptr);
}

TEST_F(PropertyTableTest, RangesSwitchesAndArrayFormat)
{
    const PropertyTable& t = table();
    struct RangeCase { const PropertyRange* range; double maximum; double minimum; };
    // The integer range is symmetric: its minimum is -2147483647, one above the smallest int32_t.
    // Both limits are exact as doubles, so plain equality holds.
    for (const RangeCase& c : {RangeCase{&t.realRange, 1e30, -1e30}, RangeCase{&t.integerRange, 2147483647.0, -2147483647.0}}) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.range);
        EXPECT_EQ(c.range->formatKind, 1);
        EXPECT_EQ(c.range->formatSize, 32);
        EXPECT_EQ(bytes[8], 1);
        for (int i = 9; i < 16; ++i)
            EXPECT_EQ(bytes[i], 0);
        EXPECT_EQ(c.range->maximum, c.maximum);
        EXPECT_EQ(c.range->minimum, c.minimum);
    }
    for (const SwitchChoices* s : {&t.loopSwitch, &t.muteSwitch}) {
        EXPECT_EQ(s->formatKind, 4);
        EXPECT_EQ(s->formatSize, 572);
        expectZeroFilledText(s->onLabel, sizeof s->onLabel, "ON");
        expectZeroFilledText(s->offLabel, sizeof s->offLabel, "OFF");
        EXPECT_EQ(s->last, 0);
    }
    // The two switches have equal contents, so only their addresses tell them apart; the
    // descriptor test relies on that.
    EXPECT_NE(static_cast<const void*>(&t.loopSwitch), static_cast<const void*>(&t.muteSwitch));

    // Read as little-endian 32-bit words, this is 6, 40, seven zeros and 30, the last at byte 36.
    const uint8_t expectedArray[40] = {6, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0};
    EXPECT_EQ(memcmp(&t.harmonicsFormat, expectedArray, sizeof expectedArray), 0);
}

struct ExpectedList {
    int32_t id;
    std::vector<std::pair<std::string, int32_t>> items;
};

TEST_F(PropertyTableTest, ChoiceListsInMemoryOrderPointAtConstructionValues)
{
    const ExpectedList lists[] = {
        {2, {{"Constant", 3}, {"Pulse", 2}, {"Sweep", 5}, {"Pure Tone", 4}, {"Silence", 1}, {"Noise", 0}}},
        {3, {{"% normalize", 2}, {"dBFS", 1}, {"Linear", 0}}},
        {18, {{"Logarithmic", 1}, {"Linear", 0}}},
        {19, {{"Frequency", 1}, {"Time", 0}}},
        {23, {{"Interp Numb. Gen.", 5}, {"Hold Numb. Gen.", 4}, {"MLS", 3}, {"Gaussian", 2}, {"Pink", 1}, {"White", 0}}},
    };
    const PropertyTable& t = table();
    // Moves on by each list's length, so the runs must start at items 0, 6, 9, 11 and 13.
    const ComboItem* expectedFirst = &t.items[0];
    int32_t valueIndex = 0;
    for (const ExpectedList& list : lists) {
        SCOPED_TRACE(list.id);
        const ComboList* combo = static_cast<const ComboList*>(t.descriptors[list.id].format);
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->formatKind, 2);
        EXPECT_EQ(combo->formatSize, 16);
        // Fatal, because the loop below indexes the items by the expected count.
        ASSERT_EQ(combo->itemCount, static_cast<int32_t>(list.items.size()));
        EXPECT_EQ(combo->items, expectedFirst);  // the runs follow each other in one array
        for (size_t i = 0; i < list.items.size(); ++i) {
            const ComboItem& item = combo->items[i];
            expectZeroFilledText(item.label, sizeof item.label, list.items[i].first);
            // Compares the address, not just the number: the item must point into this plug-in's
            // choiceValues. The index runs on across the lists, so "dBFS" in the second list is
            // value 7.
            EXPECT_EQ(item.choiceValue, &p->choiceValues[valueIndex]);
            EXPECT_EQ(*item.choiceValue, list.items[i].second);
            EXPECT_EQ(item.reserved, 0u);
            ++valueIndex;
        }
        expectedFirst += list.items.size();
    }
    // The lists hold 6 + 3 + 2 + 2 + 6 = 19 items; a value without an item would show up here.
    EXPECT_EQ(valueIndex, kChoiceCount);

    // The values construction stores agree with the table the items are built from.
    int32_t fromTable[kChoiceCount];
    fillChoiceValues(fromTable);
    EXPECT_EQ(memcmp(fromTable, p->choiceValues, sizeof fromTable), 0);
}

TEST_F(PropertyTableTest, RebuildingGivesTheSameBytes)
{
    PropertyTable before;
    memcpy(&before, &p->propertyTable, sizeof before);
    memset(&p->propertyTable, 0x5A, sizeof p->propertyTable);  // garbage everywhere, padding too
    // Rebuilds in the same object because the table holds pointers into its own plug-in; another
    // instance would differ in those bytes. Any byte the builder left unwritten would still be
    // 0x5A.
    buildPropertyTable(*p);
    EXPECT_EQ(memcmp(&before, &p->propertyTable, sizeof before), 0);
}

}  // namespace
