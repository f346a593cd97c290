// The property table's wire records. The host reads these in place, through the
// addresses announced with host code 27, for the object's whole life.
#pragma once

#include "host/abi.h"

// Stored in a descriptor's valueType. The host reads these numbers from the record, so they are
// fixed and the gaps between them must stay.
enum PropertyType : int32_t {
    kIntegerValue = 4,
    kRealValue = 7,
    kSwitchValue = 9,
    kPinTypeValue = 10,
    kRealArrayValue = 14,
};

// Each format record starts with one of these and then its own size, so the first 8 bytes tell
// which record an untyped format pointer leads to.
enum FormatKind : int32_t {
    kRangeKind = 1,
    kListKind = 2,
    kSwitchKind = 4,
    kArrayKind = 6,
};

// 26 matches the property ids 0 to 25. 19 is the sum of the list choices: 6 outputs, 6 noise
// types, 3 units, 2 sweep laws and 2 domains. A new choice must raise it, which also shifts the
// members behind the items in PropertyTable.
enum { kPropertyCount = 26, kChoiceCount = 19 };

// The label is stored inline, so kLabelSize is part of the layout: it must be 280 for the flag to
// land at its offset.
struct PropertyDescriptor {
    char label[kLabelSize];   // 0
    uint8_t descriptorFlag;   // 280: 1
    uint8_t pad281[3];        // 281: zero
    int32_t valueType;        // 284: PropertyType
    int32_t valueSize;        // 288: bytes getProperty writes and setProperty reads
    int32_t id;               // 292: the descriptor's position in the table
    const void* format;       // 296: format record, or null
};
// 296 plus a 4-byte pointer gives 300. With 8-byte pointers the record would grow to 304, so such
// a build stops here.
static_assert(sizeof(PropertyDescriptor) == 300, "PropertyDescriptor");
static_assert(offsetof(PropertyDescriptor, label) == 0, "label");
static_assert(offsetof(PropertyDescriptor, descriptorFlag) == 280, "descriptorFlag");
static_assert(offsetof(PropertyDescriptor, pad281) == 281, "padding");
static_assert(offsetof(PropertyDescriptor, valueType) == 284, "valueType");
static_assert(offsetof(PropertyDescriptor, valueSize) == 288, "valueSize");
static_assert(offsetof(PropertyDescriptor, id) == 292, "id");
static_assert(offsetof(PropertyDescriptor, format) == 296, "format");

// The same record serves real and integer properties; integer bounds are held as doubles, which
// represent every 32-bit integer exactly.
struct PropertyRange {
    int32_t formatKind;   // 0: kRangeKind
    int32_t formatSize;   // 4: 32
    uint8_t rangeFlag;    // 8: 1
    // Fills 9 to 15 explicitly, so the doubles start at 16 whatever alignment the compiler gives
    // them.
    uint8_t pad9[7];      // 9: zero
    // The maximum comes before the minimum; keep that order in a positional initialiser.
    double maximum;       // 16
    double minimum;       // 24
};
static_assert(sizeof(PropertyRange) == 32, "PropertyRange");
static_assert(offsetof(PropertyRange, formatKind) == 0, "formatKind");
static_assert(offsetof(PropertyRange, formatSize) == 4, "formatSize");
static_assert(offsetof(PropertyRange, rangeFlag) == 8, "rangeFlag");
static_assert(offsetof(PropertyRange, pad9) == 9, "padding");
static_assert(offsetof(PropertyRange, maximum) == 16, "maximum");
static_assert(offsetof(PropertyRange, minimum) == 24, "minimum");

struct ComboItem {
    char label[kLabelSize];      // 0
    // An address, not the number itself: the integer it points to must stay in place for as long
    // as the host reads the table.
    const int32_t* choiceValue;  // 280: the integer choosing this item sets
    uint32_t reserved;           // 284: zero
};
static_assert(sizeof(ComboItem) == 288, "ComboItem");
static_assert(offsetof(ComboItem, label) == 0, "label");
static_assert(offsetof(ComboItem, choiceValue) == 280, "choiceValue");
static_assert(offsetof(ComboItem, reserved) == 284, "reserved");

struct ComboList {
    int32_t formatKind;       // 0: kListKind
    int32_t formatSize;       // 4: 16
    int32_t itemCount;        // 8
    // Item k is found 288 k bytes further on, so a list's items must be neighbours in one array.
    // Being a plain address, it still points at the old items if the record is copied elsewhere.
    const ComboItem* items;   // 12: first item; the others follow it
};
static_assert(sizeof(ComboList) == 16, "ComboList");
static_assert(offsetof(ComboList, formatKind) == 0, "formatKind");
static_assert(offsetof(ComboList, formatSize) == 4, "formatSize");
static_assert(offsetof(ComboList, itemCount) == 8, "itemCount");
static_assert(offsetof(ComboList, items) == 12, "items");

// Both labels take their full 280 bytes: 8 + 280 = 288 for the second, and 288 + 280 = 568 for the
// last word.
struct SwitchChoices {
    int32_t formatKind;          // 0: kSwitchKind
    int32_t formatSize;          // 4: 572
    char onLabel[kLabelSize];    // 8: "ON"
    char offLabel[kLabelSize];   // 288: "OFF"
    int32_t last;                // 568: 0
};
static_assert(sizeof(SwitchChoices) == 572, "SwitchChoices");
static_assert(offsetof(SwitchChoices, formatKind) == 0, "formatKind");
static_assert(offsetof(SwitchChoices, formatSize) == 4, "formatSize");
static_assert(offsetof(SwitchChoices, onLabel) == 8, "onLabel");
static_assert(offsetof(SwitchChoices, offLabel) == 288, "offLabel");
static_assert(offsetof(SwitchChoices, last) == 568, "last word");

// The explicit padding after each single byte brings the next member to a multiple of four: 12 + 1
// + 3 = 16 and 32 + 1 + 3 = 36.
struct ArrayFormat {
    int32_t formatKind;   // 0: kArrayKind
    int32_t formatSize;   // 4: 40
    int32_t word8;        // 8: 0
    uint8_t byte12;       // 12: 0
    uint8_t pad13[3];
    char text[16];        // 16: empty text
    uint8_t byte32;       // 32: 0
    uint8_t pad33[3];
    int32_t word36;       // 36: 30
};
static_assert(sizeof(ArrayFormat) == 40, "ArrayFormat");
static_assert(offsetof(ArrayFormat, formatKind) == 0, "formatKind");
static_assert(offsetof(ArrayFormat, formatSize) == 4, "formatSize");
static_assert(offsetof(ArrayFormat, word8) == 8, "word 8");
static_assert(offsetof(ArrayFormat, byte12) == 12, "byte 12");
static_assert(offsetof(ArrayFormat, text) == 16, "text");
static_assert(offsetof(ArrayFormat, byte32) == 32, "byte 32");
static_assert(offsetof(ArrayFormat, word36) == 36, "word 36");

// Everything the host reads of the settings, inside the PlugIn object.
struct PropertyTable {
    // Indexed by property id: the seed, id 6, sits at 1800. The array ends at 7800, where the
    // shared format records begin.
    PropertyDescriptor descriptors[kPropertyCount];  // descriptor k at +300 k
    PropertyRange realRange;
    PropertyRange integerRange;
    ComboList signalOutputList;
    ComboList amplitudeUnitList;
    ComboList sweepLawList;
    ComboList domainList;
    ComboList noiseTypeList;
    ComboItem items[kChoiceCount];  // the five lists' items, each list's run contiguous
    SwitchChoices loopSwitch;
    SwitchChoices muteSwitch;
    ArrayFormat harmonicsFormat;
};
// Keeps the table's own address equal to that of descriptor 0; new members belong after the array.
static_assert(offsetof(PropertyTable, descriptors) == 0, "descriptors first");
