#include "settings/property_table.h"

#include <string.h>

namespace {

// Which format record a descriptor points to.
enum FormatRef : int32_t {
    kNoFormat,
    kRealRange,
    kIntegerRange,
    kSignalOutputList,
    kAmplitudeUnitList,
    kSweepLawList,
    kDomainList,
    kNoiseTypeList,
    kLoopSwitch,
    kMuteSwitch,
    kHarmonicsFormat,
};

struct DescriptorSpec {
    const char* label;  // a formatter literal: "%%" is stored as one percent sign
    int32_t valueType;
    int32_t valueSize;
    FormatRef format;
};

// Descriptor k describes property id k.
const DescriptorSpec kDescriptorSpecs[kPropertyCount] = {
    {"Mute", kSwitchValue, 1, kMuteSwitch},
    {"Pin Type", kPinTypeValue, 60, kNoFormat},
    {"Signal Output", kIntegerValue, 4, kSignalOutputList},
    {"Amplitude Unit", kIntegerValue, 4, kAmplitudeUnitList},
    {"Amplitude", kRealValue, 8, kRealRange},
    {"Min Frequency [Hz]", kRealValue, 8, kRealRange},
    {"Seed", kIntegerValue, 4, kIntegerRange},
    {"Variance", kRealValue, 8, kRealRange},
    {"Mean", kRealValue, 8, kRealRange},
    {"Order", kIntegerValue, 4, kIntegerRange},
    {"Period", kIntegerValue, 4, kIntegerRange},
    {"Initial Delay", kIntegerValue, 4, kIntegerRange},
    {"Distance", kIntegerValue, 4, kIntegerRange},
    {"Loop", kSwitchValue, 1, kLoopSwitch},
    {"Repetitions", kIntegerValue, 4, kIntegerRange},
    {"Frequency (f0) [Hz]", kRealValue, 8, kRealRange},
    {"Initial Phase [deg]", kRealValue, 8, kRealRange},
    {"Harmonics Index (f/f0)", kRealArrayValue, 40, kHarmonicsFormat},
    {"Sweep", kIntegerValue, 4, kSweepLawList},
    {"Domain Generation", kIntegerValue, 4, kDomainList},
    {"Length [sample]", kIntegerValue, 4, kIntegerRange},
    {"Length [sec]", kRealValue, 8, kRealRange},
    {"Max Frequency [Hz]", kRealValue, 8, kRealRange},
    {"Noise Type", kIntegerValue, 4, kNoiseTypeList},
    {"Harmonics Amplitude (%% ampl/ampl0)", kRealArrayValue, 40, kHarmonicsFormat},
    {"Mute All Harmonics", kSwitchValue, 4, kMuteSwitch},
};

// Texts are formatter literals without arguments: "%%" stands for one percent sign and
// nothing else is a directive. The copy is done here, truncated to the field with its
// terminator as the formatter would, because MinGW's formatter would bring a whole
// printf with its float conversion into the DLL for this one rule.
void writeText(char* field, size_t size, const char* literal)
{
    if (size == 0)
        return;
    size_t n = 0;
    for (const char* s = literal; *s != '\0' && n + 1 < size; ++s) {
        if (s[0] == '%' && s[1] == '%')
            ++s;
        field[n++] = *s;
    }
    field[n] = '\0';
}

const void* formatRecord(const PropertyTable& t, FormatRef ref)
{
    switch (ref) {
    case kRealRange: return &t.realRange;
    case kIntegerRange: return &t.integerRange;
    case kSignalOutputList: return &t.signalOutputList;
    case kAmplitudeUnitList: return &t.amplitudeUnitList;
    case kSweepLawList: return &t.sweepLawList;
    case kDomainList: return &t.domainList;
    case kNoiseTypeList: return &t.noiseTypeList;
    case kLoopSwitch: return &t.loopSwitch;
    case kMuteSwitch: return &t.muteSwitch;
    case kHarmonicsFormat: return &t.harmonicsFormat;
    case kNoFormat: break;
    }
    return nullptr;
}

// The list record a list format names; null for any other format.
ComboList* comboList(PropertyTable& t, FormatRef ref)
{
    switch (ref) {
    case kSignalOutputList: return &t.signalOutputList;
    case kAmplitudeUnitList: return &t.amplitudeUnitList;
    case kSweepLawList: return &t.sweepLawList;
    case kDomainList: return &t.domainList;
    case kNoiseTypeList: return &t.noiseTypeList;
    default: return nullptr;
    }
}

void buildRange(PropertyRange& r, double maximum, double minimum)
{
    r.formatKind = kRangeKind;
    r.formatSize = sizeof(PropertyRange);
    r.rangeFlag = 1;
    r.maximum = maximum;
    r.minimum = minimum;
}

void buildSwitch(SwitchChoices& s)
{
    s.formatKind = kSwitchKind;
    s.formatSize = sizeof(SwitchChoices);
    writeText(s.onLabel, sizeof s.onLabel, "ON");
    writeText(s.offLabel, sizeof s.offLabel, "OFF");
    s.last = 0;
}

}  // namespace

// The five choice lists, each with its items in memory order and the value each stands for.
const ChoiceListSpec kChoiceListSpecs[kChoiceListCount] = {
    {kPropSignalOutput, 6,
     {{"Constant", kOutputConstant},
      {"Pulse", kOutputPulse},
      {"Sweep", kOutputSweep},
      {"Pure Tone", kOutputPureTone},
      {"Silence", kOutputSilence},
      {"Noise", kOutputNoise}}},
    {kPropAmplitudeUnit, 3, {{"%% normalize", kUnitPercent}, {"dBFS", kUnitDbfs}, {"Linear", kUnitLinear}}},
    {kPropSweepLaw, 2, {{"Logarithmic", kSweepLogarithmic}, {"Linear", kSweepLinear}}},
    {kPropDomain, 2, {{"Frequency", kDomainFrequency}, {"Time", kDomainTime}}},
    {kPropNoiseType, 6,
     {{"Interp Numb. Gen.", kNoiseInterp},
      {"Hold Numb. Gen.", kNoiseHold},
      {"MLS", kNoiseMls},
      {"Gaussian", kNoiseGaussian},
      {"Pink", kNoisePink},
      {"White", kNoiseWhite}}},
};

void fillChoiceValues(int32_t (&values)[kChoiceCount])
{
    int32_t next = 0;
    for (const ChoiceListSpec& list : kChoiceListSpecs)
        for (int32_t i = 0; i < list.itemCount && next < kChoiceCount; ++i)
            values[next++] = list.choices[i].value;
}

void buildPropertyTable(PlugIn& p)
{
    PropertyTable& t = p.propertyTable;
    // Every byte the host may read is determined: padding and the bytes behind each
    // label's terminator are zero.
    memset(&t, 0, sizeof t);

    buildRange(t.realRange, 1e30, -1e30);
    buildRange(t.integerRange, 2147483647.0, -2147483647.0);
    buildSwitch(t.loopSwitch);
    buildSwitch(t.muteSwitch);

    t.harmonicsFormat.formatKind = kArrayKind;
    t.harmonicsFormat.formatSize = sizeof(ArrayFormat);
    writeText(t.harmonicsFormat.text, sizeof t.harmonicsFormat.text, "");
    t.harmonicsFormat.word36 = 30;

    // The items of all lists lie in one run; choiceValues holds their values in the same order.
    int32_t next = 0;
    for (const ChoiceListSpec& spec : kChoiceListSpecs) {
        ComboList* list = comboList(t, kDescriptorSpecs[spec.propertyId].format);
        if (list == nullptr)
            continue;
        list->formatKind = kListKind;
        list->formatSize = sizeof(ComboList);
        list->itemCount = spec.itemCount;
        list->items = &t.items[next];
        for (int32_t i = 0; i < spec.itemCount && next < kChoiceCount; ++i, ++next) {
            ComboItem& item = t.items[next];
            writeText(item.label, sizeof item.label, spec.choices[i].label);
            item.choiceValue = &p.choiceValues[next];
            item.reserved = 0;
        }
    }

    for (int32_t id = 0; id < kPropertyCount; ++id) {
        const DescriptorSpec& spec = kDescriptorSpecs[id];
        PropertyDescriptor& d = t.descriptors[id];
        writeText(d.label, sizeof d.label, spec.label);
        d.descriptorFlag = 1;
        d.valueType = spec.valueType;
        d.valueSize = spec.valueSize;
        d.id = id;
        d.format = formatRecord(t, spec.format);
    }
}

const PropertyDescriptor* propertyDescriptor(const PlugIn& p, int32_t id)
{
    if (id < 0 || id >= kPropertyCount)
        return nullptr;
    return &p.propertyTable.descriptors[id];
}
