// A host that writes whatever it likes through the addresses the hidden-settings slot
// hands over. None of those values passes a setter's limits, so every later step that
// indexes a list, sizes an array or divides by a count must stay inside its memory and
// keep producing numbers. Meant to run under ASan and UBSan as well.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;

struct Scenario {
    const char* name;
    int32_t integer;  // every 4-byte field but the domain
    int32_t domain;
    uint8_t byte;     // the 1-byte loop switches
    double real;      // every double, when the doubles are attacked too
};

const Scenario kScenarios[] = {
    {"INT32_MIN", INT32_MIN, INT32_MIN, 0x80, -1e300},
    {"INT32_MIN, frequency domain", INT32_MIN, 1, 0x80, -1e300},
    {"INT32_MAX", INT32_MAX, INT32_MAX, 0xFF, 1e300},
    {"INT32_MAX, frequency domain", INT32_MAX, 1, 0xFF, 1e300},
    {"-1", -1, -1, 0xFF, -1.0},
    {"-1, frequency domain", -1, 1, 0xFF, -1.0},
    {"21", 21, 21, 21, 21.0},
    {"21, frequency domain", 21, 1, 21, 21.0},
    {"2^30, frequency domain", 1 << 30, 1, 2, 1073741824.0},
    {"0", 0, 0, 0, 0.0},
    {"0, frequency domain", 0, 1, 0, 0.0},
};

// Output kinds to render, with the noise type where it matters.
struct Kind {
    int32_t output;
    int32_t noiseType;
};
const Kind kKinds[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};

class HostileHiddenSettings : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.load());
        host.announceProperties();
        host.setInt(kPropSignalOutput, kOutputSilence);  // "Silence" hands over every group
        host.passHiddenSettings13();
        fields = host.hiddenFields();
        ASSERT_EQ(fields.size(), 23u);
    }
    void TearDown() override
    {
        for (const std::string& v : host.violations())
            ADD_FAILURE() << v;
    }

    bool attackDoubles() const { return GetParam(); }

    // Writes the scenario's values through every address, as the host may at any time.
    void poison(const Scenario& s)
    {
        for (size_t i = 0; i < fields.size(); ++i) {
            const Host::HiddenField& f = fields[i];
            uint8_t* at = static_cast<uint8_t*>(f.address);
            switch (f.size) {
            case 1: *at = s.byte; break;
            case 4: {
                // The sweep group's first field is the domain.
                const int32_t v = i == kDomainField ? s.domain : s.integer;
                memcpy(at, &v, 4);
                break;
            }
            case 8:
                if (attackDoubles())
                    memcpy(at, &s.real, 8);
                break;
            case 40:
                if (attackDoubles())
                    for (int k = 0; k < 5; ++k)
                        memcpy(at + 8 * k, &s.real, 8);
                break;
            default: ADD_FAILURE() << "field " << i << " has width " << f.size;
            }
        }
    }

    // Every slot with a role, and every property read back and set to what it reads.
    void tourSlots()
    {
        char name[kPluginNameSize];
        host.getName(name);
        char pinName[8];
        host.getPinName(0, 1, pinName);
        PinBuffer pin{};
        host.describePin(0, 1, &pin);
        host.sendCommand2(1, 2);
        host.sendCommand3(1, 2);
        host.sendCommand129();
        host.sendCommand130();
        for (int slot : {13, 14, 15, 16, 21, 23, 24})
            host.callUnnamedSlot(slot);
        host.announceProperties();
        host.passHiddenSettings13();
        host.passHiddenSettings14();
        for (int32_t id = 0; id < 26; ++id) {
            uint8_t value[64] = {};
            EXPECT_EQ(host.getProperty(id, value), 0);
            host.setProperty(id, value);
        }
        host.setSampleRate(44100);
        host.setSampleRate(48000);
        host.setBlockLength(256);
        host.setBlockLength(512);
        PinBuffer type{};
        type.flags = kDoubleBlock;
        type.count = 512;
        host.setPinType(1, &type);
    }

    void renderKind(const Scenario& s, const Kind& k)
    {
        SCOPED_TRACE(::testing::Message() << "output " << k.output << ", noise type " << k.noiseType);
        host.setInt(kPropSignalOutput, k.output);
        host.setInt(kPropNoiseType, k.noiseType);
        poison(s);
        host.start();
        const std::vector<double> samples = host.renderDoubles(kBlocks * 512, 512);
        if (!attackDoubles()) {
            size_t nans = 0;
            for (double v : samples)
                nans += isnan(v) ? 1 : 0;
            EXPECT_EQ(nans, 0u) << "NaN samples from out-of-range integers";
        }
        // A few blocks in other representations of the pin.
        host.renderBlock(kSampleBlock | kInt16, 512);
        host.renderBlock(kSingleValue | kFloat32, 1);
        host.stop();
    }

    static constexpr size_t kDomainField = 12;  // after 7 noise and 5 tone fields
    static constexpr int64_t kBlocks = 200;
    Host host;
    std::vector<Host::HiddenField> fields;
};

TEST_P(HostileHiddenSettings, EverySlotAndOutputStaysInsideItsMemory)
{
    ASSERT_EQ(fields[kDomainField].size, 4);
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        poison(s);
        tourSlots();
        poison(s);
        host.announceProperties();
        for (const Kind& k : kKinds)
            renderKind(s, k);
        // The shown set is still a set of real ids after all of this.
        for (int32_t id : host.shownIds())
            EXPECT_TRUE(id >= 0 && id < 26);
    }
}

INSTANTIATE_TEST_SUITE_P(IntegersOnlyOrDoublesToo, HostileHiddenSettings, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("DoublesToo") : std::string("IntegersOnly");
                         });

}  // namespace
