// Setting and reading properties, visibility, the hidden settings and the host notices,
// on a constructed object whose host records every call.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <limits>
#include <vector>

#include "host/construction.h"
#include "host/lifecycle.h"
#include "noise/frequency_sweep.h"
#include "noise/random_generators.h"
#include "settings/getters.h"
#include "settings/hidden_settings.h"
#include "settings/host_notices.h"
#include "settings/property_table.h"
#include "settings/setters.h"
#include "settings/visibility.h"

namespace {

// One recorded call, without the effect pointer. The equality operator lets whole logs be compared
// as vectors, so a wrong order, an extra call and a missing one all fail.
struct Msg {
    int32_t code;
    int32_t a;
    int32_t b;
    bool operator==(const Msg& o) const { return code == o.code && a == o.a && b == o.b; }
};

// gtest uses this operator to print a message in a failed comparison; without it the output would
// be raw bytes.
std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{" << m.code << ", " << m.a << ", " << m.b << "}";
}

// Holds the answers the callback gives and the calls it received. A test changes the answers
// before create() when the constructed object has to start from other values, as the first-rate
// test does with a sampleRate of 0.
struct RecordingHost {
    int32_t blockLength = 512;
    int32_t sampleRate = 48000;
    int32_t representation = 1;
    PinBuffer pinType{};
    std::vector<Msg> log;
};

// The callback is a plain function and cannot capture the fixture, so it reaches the current host
// through this pointer. It must be set before createPlugIn, since the construction already calls
// the host.
RecordingHost* gHost = nullptr;

int32_t SV_STDCALL recordingCallback(VoEffect*, int32_t code, int32_t a, int32_t b)
{
    // Logged before the switch, so queries show up in the log too, not just notices. A test that
    // expects an exact log has to count or filter them.
    gHost->log.push_back({code, a, b});
    switch (code) {
    // For the timing query the first argument chooses the answer: 0 asks for the block length,
    // anything else for the sample rate.
    case kHostQueryTiming: return a == 0 ? gHost->blockLength : gHost->sampleRate;
    case kHostQueryRepresentation: return gHost->representation;
    case kHostSetPinType:
        // The record's address travels in a 32-bit integer, so these tests need a build whose
        // pointers fit in 32 bits. The copy is kept in the host, and a later kHostGetPinType
        // returns the pin type adopted last.
        memcpy(&gHost->pinType, reinterpret_cast<void*>(static_cast<uintptr_t>(b)), sizeof(PinBuffer));
        return 0;
    case kHostGetPinType:
        memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(b)), &gHost->pinType, sizeof(PinBuffer));
        return 0;
    default: return 0;
    }
}

Msg changed(int32_t id) { return {kHostPropertyChanged, id, 0}; }
Msg withdrawn(int32_t id) { return {kHostWithdrawProperty, id, 0}; }
const Msg kBegin = {kHostBeginChange, 0, 0};
const Msg kEnd = {kHostEndChange, 0, 0};

// Builds a new plug-in and host record for each test, so no setting leaks from one test to the
// next. create() and destroy() stand apart from SetUp and TearDown so that a test can rebuild the
// object in its middle.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { create(); }
    void TearDown() override { destroy(); }

    void create()
    {
        gHost = &host;
        p = createPlugIn(&recordingCallback, 0, 0);
        ASSERT_NE(p, nullptr);
        // Drops the calls made during construction, so a test's first take() starts with its own
        // actions.
        host.log.clear();
    }
    void destroy()
    {
        // The null check covers a failed create(), and clearing the pointer keeps a second
        // destroy() from freeing the object twice. tearDownPlugIn needs the living object and
        // therefore comes before destroyPlugIn.
        if (p) {
            tearDownPlugIn(*p);
            destroyPlugIn(p);
            p = nullptr;
        }
    }

    // An announcement carries the address of the property's descriptor, which belongs to the
    // current object. The expected message must therefore be built while that same object lives,
    // not kept across destroy() and create().
    Msg announced(int32_t id) const
    {
        return {kHostAnnounceProperty, id, static_cast<int32_t>(reinterpret_cast<uintptr_t>(propertyDescriptor(*p, id)))};
    }
    // setProperty receives a bare pointer and learns nothing of the value's type. The helper must
    // match the property's size: setInt for 4 bytes, setReal for 8, setByte for the loop and mute
    // flags.
    void setInt(int32_t id, int32_t v) { setProperty(*p, id, &v); }
    void setReal(int32_t id, double v) { setProperty(*p, id, &v); }
    void setByte(int32_t id, uint8_t v) { setProperty(*p, id, &v); }
    // Swapping with an empty vector returns the calls since the last take() and clears the log at
    // once, so consecutive expectations never see the same call twice.
    std::vector<Msg> take()
    {
        std::vector<Msg> out;
        out.swap(host.log);
        return out;
    }
    // Negative entries are free slots and are skipped; the remaining ids keep the order of the
    // table.
    std::vector<int32_t> shown() const
    {
        std::vector<int32_t> ids;
        for (int32_t id : p->shownPropertyIds)
            if (id >= 0)
                ids.push_back(id);
        return ids;
    }

    RecordingHost host;
    PlugIn* p = nullptr;
};

// ---- shared steps ---------------------------------------------------------------

struct ClampCase {
    double current, low, high, v;
    double stored;
    bool notified;
};

TEST_F(SettingsTest, SetClampedRealLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Limits of 20 and 10 show what a crossed pair does: 15 is raised to 20, yet 25 passes
    // although it lies above the upper limit. NaN is stored as it is and still sends a notice.
    const ClampCase cases[] = {
        {1.0, 0.0, 10.0, 5.0, 5.0, true},
        {1.0, 0.0, 10.0, -5.0, 0.0, true},
        {1.0, 0.0, 10.0, 50.0, 10.0, true},
        {1.0, 0.0, 10.0, 1.0, 1.0, false},     // equal: nothing
        {0.0, 0.0, 10.0, -5.0, 0.0, true},     // compared before the limit: still notified
        {1.0, 0.0, 0.0, -1e9, -1e9, true},     // equal limits: no limit
        {1.0, 0.0, -1.0, -1.0, 0.0, true},     // low above high: lower limit only
        {1.0, 0.0, -1.0, 1e300, 1e300, true},
        {1.0, 20.0, 10.0, 15.0, 20.0, true},
        {1.0, 20.0, 10.0, 25.0, 25.0, true},
        {1.0, 0.0, 10.0, nan, nan, true},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.v);
        double field = c.current;
        // The id 7 serves just to recognise the notice; the field under test is a local variable,
        // not a member of the plug-in.
        setClampedReal(*p, field, c.low, c.high, c.v, 7);
        // NaN is unequal to itself, so the stored value has to be tested with isnan rather than
        // compared.
        if (isnan(c.stored))
            EXPECT_TRUE(isnan(field));
        else
            EXPECT_EQ(field, c.stored);
        EXPECT_EQ(take(), c.notified ? std::vector<Msg>{changed(7)} : std::vector<Msg>{});
    }
}

TEST_F(SettingsTest, RestartOutputResetsCountersAndPulsePositionOnlyForPulse)
{
    p->initialDelay = 100;
    // 7 marks counters that were not touched. After the pure tone restart pulsePosition must still
    // show it, while the pulse restart replaces it with the initial delay of 100.
    p->sampleIndex = p->repetitionCount = p->pulsePhase = p->pulsePosition = 7;
    p->signalOutput = kOutputPureTone;
    restartOutput(*p);
    EXPECT_EQ(p->sampleIndex, 0);
    EXPECT_EQ(p->repetitionCount, 0);
    EXPECT_EQ(p->pulsePhase, 0);
    EXPECT_EQ(p->pulsePosition, 7);
    p->signalOutput = kOutputPulse;
    restartOutput(*p);
    EXPECT_EQ(p->pulsePosition, 100);
    EXPECT_TRUE(take().empty());
}

// ---- the amplitude and its unit ---------------------------------------------------

struct AmplitudeCase {
    int32_t unit;
    double v;
    double stored;
    double linear;
};

TEST_F(SettingsTest, AmplitudeIsLimitedPerUnitAndConvertedToSampleUnits)
{
    // The expected numbers below rest on a full scale of 32768, so another value ends the test
    // here instead of failing row by row.
    ASSERT_EQ(p->fullScale, 32768.0);
    // The lowest dBFS value is 20 * log10(1 / 32768) = -90.309, which is one sample unit, so -200
    // ends there with a linear value of 1. Percent is v / 100 * 32768, so 25 gives 8192. The
    // linear unit has a lower limit of 0 and lets 1e12 through.
    const AmplitudeCase cases[] = {
        {kUnitDbfs, -200.0, -90.30899869919436, 1.0},
        {kUnitDbfs, 3.0, 0.0, 32768.0},
        {kUnitDbfs, -6.0, -6.0, pow(10.0, -6.0 / 20.0) * 32768.0},
        {kUnitPercent, 150.0, 100.0, 32768.0},
        {kUnitPercent, -1.0, 0.0, 0.0},
        {kUnitPercent, 25.0, 25.0, 8192.0},
        {kUnitLinear, 1e12, 1e12, 1e12},
        {kUnitLinear, -3.0, 0.0, 0.0},
    };
    for (const AmplitudeCase& c : cases) {
        SCOPED_TRACE(c.v);
        p->amplitudeUnit = c.unit;
        // A current value that differs from every input makes each row a real change; an equal one
        // would send nothing.
        p->amplitude = 12345.0;
        setReal(kPropAmplitude, c.v);
        EXPECT_EQ(p->amplitude, c.stored);
        // The tolerance scales with the expected value, so a row expecting 0 has to match exactly.
        EXPECT_NEAR(p->amplitudeLinear, c.linear, 1e-9 * c.linear);
        EXPECT_EQ(take(), std::vector<Msg>{changed(kPropAmplitude)});
    }
    setReal(kPropAmplitude, p->amplitude);  // unchanged: nothing
    EXPECT_TRUE(take().empty());
}

struct UnitCase {
    double linear;
    int32_t unit;
    double amplitude;
};

TEST_F(SettingsTest, UnitChangeKeepsTheSampleSizeAndSendsAmplitudeThenUnit)
{
    // 16384 is half of full scale, giving -6.02 dBFS or 50 percent. Zero has no logarithm and
    // takes the lowest dBFS value. 65536 becomes 200 percent: a unit change does not apply the
    // limits that a direct amplitude set would.
    const UnitCase cases[] = {
        {16384.0, kUnitDbfs, -6.020599913279624},
        {16384.0, kUnitPercent, 50.0},
        {0.0, kUnitDbfs, -90.30899869919436},
        {0.5, kUnitDbfs, 20.0 * log10(0.5 / 32768.0)},  // below fullScaleDb, not limited
        {65536.0, kUnitPercent, 200.0},
    };
    for (const UnitCase& c : cases) {
        SCOPED_TRACE(c.linear);
        // The unit and amplitude are written straight into the fields, leaving amplitudeLinear
        // stale on purpose. The check further down then proves that the setter derived it again
        // from the amplitude in the old unit.
        p->amplitudeUnit = kUnitLinear;
        p->amplitude = c.linear;
        setInt(kPropAmplitudeUnit, c.unit);
        EXPECT_EQ(p->amplitudeUnit, c.unit);
        EXPECT_NEAR(p->amplitude, c.amplitude, 1e-12);
        EXPECT_EQ(p->amplitudeLinear, c.linear);
        EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropAmplitude), changed(kPropAmplitudeUnit)}));
    }
    // The last row leaves 200 percent behind, and the steps from here on build on it: 200 percent
    // is 65536 sample units, or 20 * log10(2) = 6.02 dBFS, which stays above 0 unlimited.
    EXPECT_NEAR(p->amplitude, 200.0, 1e-12);
    setInt(kPropAmplitudeUnit, kUnitPercent);  // unchanged
    EXPECT_TRUE(take().empty());
    setInt(kPropAmplitudeUnit, 7);  // limited to the percent unit
    EXPECT_EQ(p->amplitudeUnit, kUnitPercent);
    // Back to dBFS: the linear value is recomputed from the percent first.
    setInt(kPropAmplitudeUnit, kUnitDbfs);
    EXPECT_NEAR(p->amplitudeLinear, 65536.0, 1e-9);
    EXPECT_NEAR(p->amplitude, 20.0 * log10(2.0), 1e-12);
}

// fnstcw copies the control word to memory without changing it, so the caller can put the same
// word back later.
uint16_t x87ControlWord()
{
    uint16_t w;
    __asm__ volatile("fnstcw %0" : "=m"(w));
    return w;
}

void setX87ControlWord(uint16_t w) { __asm__ volatile("fldcw %0" : : "m"(w)); }

// The conversions use no x87 code: a host that leaves the x87 unit at 24 or 53 bits of
// precision gets today's values, and 1000 comes back from its dBFS exactly.
TEST_F(SettingsTest, AmplitudeConversionsDoNotDependOnTheX87Precision)
{
    // The control word belongs to the running thread, so it has to be restored or later tests
    // would run with the changed precision.
    const uint16_t saved = x87ControlWord();
    // Bits 8 and 9 select the precision: 0x0300 is 64 bits, 0x0200 is 53 and 0x0000 is 24. The
    // mask below replaces these two bits and keeps the rounding and exception bits as they were.
    for (uint16_t precision : {uint16_t(0x0300), uint16_t(0x0200), uint16_t(0x0000)}) {
        SCOPED_TRACE(precision);
        setX87ControlWord(static_cast<uint16_t>((saved & ~0x0300) | precision));
        p->amplitudeUnit = kUnitLinear;
        p->amplitude = 1000.0;
        setInt(kPropAmplitudeUnit, kUnitDbfs);
        // Results go into locals while the changed precision is active. The comparisons wait until
        // the saved word is back, so that the test framework's own arithmetic is not affected.
        const double db = p->amplitude;
        setInt(kPropAmplitudeUnit, kUnitLinear);
        const double back = p->amplitude;
        p->amplitudeUnit = kUnitDbfs;
        setReal(kPropAmplitude, -6.0);
        const double linear = p->amplitudeLinear;
        setReal(kPropAmplitude, -200.0);
        const double floor = p->amplitude;
        setX87ControlWord(saved);
        // 20 * log10(1000 / 32768) is 60 - 90.309 = -30.309. The comparisons are exact, since a
        // tolerance would hide the small differences a changed precision causes.
        EXPECT_EQ(db, -30.308998699194358);
        EXPECT_EQ(back, 1000.0);
        EXPECT_EQ(linear, 16422.903271498457);  // 10^(-6/20) correctly rounded, times 32768
        EXPECT_EQ(floor, -90.30899869919436);
    }
    take();
}

TEST_F(SettingsTest, AmplitudeRebuildsTheFrequencySweepEvenWhenUnchanged)
{
    p->signalOutput = kOutputSweep;
    p->domain = kDomainFrequency;
    p->lengthSamples = 1024;
    // Setting the present value sends no change notice, but the rebuild still runs and shows up as
    // a begin and end pair. With a new value the notice comes first and the rebuild follows.
    setReal(kPropAmplitude, p->amplitude);
    EXPECT_EQ(take(), (std::vector<Msg>{kBegin, kEnd}));
    setReal(kPropAmplitude, 100.0);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropAmplitude), kBegin, kEnd}));
}

// ---- the length pair ----------------------------------------------------------------

struct LengthCase {
    int32_t domain;
    int32_t rate;
    int32_t current;
    int32_t n;
    int32_t stored;
};

TEST_F(SettingsTest, LengthSamplesRoundsToPowersOfTwoInTheFrequencyDomain)
{
    const int32_t maxLength = kMaxFrequencySweepLength;
    // In the frequency domain a count goes up to the next power of two, so 1025 becomes 2048,
    // bounded by 1 below and kMaxFrequencySweepLength above. A sample rate of zero or less gives
    // length 0. The time domain stops negatives at 0 and rounds nothing.
    const LengthCase cases[] = {
        {kDomainTime, 48000, 0, 24000, 24000},
        {kDomainTime, 44100, 0, 15, 15},
        {kDomainTime, 48000, 5, -7, 0},
        {kDomainTime, 48000, 5, INT32_MAX, INT32_MAX},
        {kDomainFrequency, 48000, 0, 1000, 1024},
        {kDomainFrequency, 48000, 0, 1024, 1024},
        {kDomainFrequency, 48000, 0, 1025, 2048},
        {kDomainFrequency, 48000, 5, 0, 1},
        {kDomainFrequency, 48000, 5, -1, 1},
        {kDomainFrequency, 48000, 5, INT32_MIN, 1},
        {kDomainFrequency, 48000, 0, maxLength, maxLength},
        {kDomainFrequency, 48000, 0, maxLength + 1, maxLength},
        {kDomainFrequency, 48000, 0, (1 << 30) + 1, maxLength},
        {kDomainFrequency, 48000, 0, INT32_MAX, maxLength},
        {kDomainFrequency, 0, 5, 1000, 0},
        {kDomainFrequency, -8000, 5, 1000, 0},
        {7, 48000, 0, 1000, 1024},  // a domain written out of range counts as "Frequency"
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.n);
        p->domain = c.domain;
        p->sampleRate = c.rate;
        // The current count is written directly and differs from the expected one in each row. An
        // equal count would return early and leave the counters at 9.
        p->lengthSamples = c.current;
        p->sampleIndex = p->repetitionCount = 9;
        setLengthSamples(*p, c.n);
        EXPECT_EQ(p->lengthSamples, c.stored);
        // Seconds follow from the stored count, not the requested one, and are 0 without a
        // positive rate, which also avoids a division by zero.
        EXPECT_EQ(p->lengthSeconds, c.rate > 0 ? c.stored / static_cast<double>(c.rate) : 0.0);
        EXPECT_EQ(p->sampleIndex, 0);
        EXPECT_EQ(p->repetitionCount, 0);
        EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropLengthSeconds), changed(kPropLengthSamples)}));
    }
    p->sampleIndex = 9;
    // The last row left 1024 in a domain treated as frequency. Rounding gives 1024 again, so
    // neither the counter nor the host is touched.
    setLengthSamples(*p, p->lengthSamples);  // unchanged: nothing at all
    EXPECT_EQ(p->sampleIndex, 9);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsTest, LengthSecondsKeepsItsValueWhenTheCountStands)
{
    // 48000 Hz, "Time": 24000 samples is half a second.
    setInt(kPropLengthSamples, 24000);
    EXPECT_EQ(p->lengthSeconds, 0.5);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropLengthSeconds), changed(kPropLengthSamples)}));
    // Setting seconds sends its own notice even for an equal value. The count is unchanged, so the
    // pair sent by the sample setter is absent.
    setReal(kPropLengthSeconds, 0.5);
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropLengthSeconds)});
    setReal(kPropLengthSeconds, 0.50001);  // 24000.48 samples: the count stands
    EXPECT_EQ(p->lengthSamples, 24000);
    EXPECT_EQ(p->lengthSeconds, 0.50001);
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropLengthSeconds)});
    // The new count of 48000 goes through the sample setter, which announces seconds and samples.
    // The seconds setter then adds its own notice, which makes three.
    setReal(kPropLengthSeconds, 1.0);
    EXPECT_EQ(p->lengthSamples, 48000);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropLengthSeconds), changed(kPropLengthSamples),
                                        changed(kPropLengthSeconds)}));
}

struct SecondsCase {
    int32_t domain;
    double x;
    int32_t samples;
    double seconds;
};

TEST_F(SettingsTest, LengthSecondsOutOfRangeBecomesTheShortestLength)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e12 s * 48000 is 4.8e16, far beyond 32 bits, and ends as the shortest length: 0 in the time
    // domain, 1 in the frequency domain. 0.021 s is 1008 samples, rounded up to 1024, and the
    // seconds are then recomputed from that count.
    const SecondsCase cases[] = {
        {kDomainTime, -2.0, 0, 0.0},
        {kDomainFrequency, -2.0, 1, 1.0 / 48000},
        {kDomainTime, 1e12, 0, 0.0},  // the product leaves the 32-bit range
        {kDomainTime, inf, 0, 0.0},
        {kDomainTime, nan, 0, 0.0},
        {kDomainFrequency, nan, 1, 1.0 / 48000},
        {kDomainFrequency, 0.021, 1024, 1024.0 / 48000},
    };
    for (const SecondsCase& c : cases) {
        SCOPED_TRACE(c.x);
        p->domain = c.domain;
        p->lengthSamples = 777;
        setLengthSeconds(*p, c.x);
        EXPECT_EQ(p->lengthSamples, c.samples);
        EXPECT_EQ(p->lengthSeconds, c.seconds);
    }
}

TEST_F(SettingsTest, FrequencyDomainLengthSetterSynthesises)
{
    p->domain = kDomainFrequency;
    // 1000 becomes 1024, and 1024 / 48000 gives the seconds below. The property handler adds the
    // begin and end pair; setLengthSamples called directly sends just the two notices.
    setInt(kPropLengthSamples, 1000);
    EXPECT_EQ(p->lengthSamples, 1024);
    EXPECT_EQ(p->lengthSeconds, 0.021333333333333333);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropLengthSeconds), changed(kPropLengthSamples), kBegin, kEnd}));
    setInt(kPropLengthSamples, 1024);  // unchanged: the synthesis still runs
    EXPECT_EQ(take(), (std::vector<Msg>{kBegin, kEnd}));
}

// ---- the domain ------------------------------------------------------------------

struct DomainCase {
    int32_t length;
    int32_t rounded;
};

TEST_F(SettingsTest, SwitchingToFrequencyRoundsTheLength)
{
    // The switch rounds differently from the length setter: 1025 goes to 1024 here, whereas
    // setLengthSamples makes it 2048. Zero and negative lengths become 1, and INT32_MAX ends at
    // the largest sweep length.
    const DomainCase cases[] = {
        {1025, 1024}, {1024, 1024}, {1000, 1024}, {0, 1}, {1, 1}, {-5, 1}, {INT32_MIN, 1}, {INT32_MAX, kMaxFrequencySweepLength},
    };
    for (const DomainCase& c : cases) {
        SCOPED_TRACE(c.length);
        p->domain = kDomainTime;
        p->signalOutput = kOutputSweep;
        p->lengthSamples = c.length;
        p->sampleIndex = p->repetitionCount = 5;
        setInt(kPropDomain, kDomainFrequency);
        EXPECT_EQ(p->domain, kDomainFrequency);
        EXPECT_EQ(p->lengthSamples, c.rounded);
        EXPECT_EQ(p->sampleIndex, 0);
        const std::vector<Msg> log = take();
        // The last five calls are fixed: the domain, the two lengths, then the rebuild. Both
        // length notices are expected even when the count was already 1024. The size check has to
        // come first, because end() - 5 on a shorter log would point before its start.
        ASSERT_GE(log.size(), 5u);
        const std::vector<Msg> tail(log.end() - 5, log.end());
        EXPECT_EQ(tail, (std::vector<Msg>{changed(kPropDomain), changed(kPropLengthSeconds), changed(kPropLengthSamples),
                                          kBegin, kEnd}));
    }
}

TEST_F(SettingsTest, DomainUnchangedStillRestartsAndRebuilds)
{
    p->signalOutput = kOutputSweep;
    p->sampleIndex = 5;
    // Setting the domain it already has still restarts the output. In the time domain nothing
    // reaches the host, while in the frequency domain the sweep is synthesised again inside its
    // bracket.
    setInt(kPropDomain, kDomainTime);
    EXPECT_EQ(p->sampleIndex, 0);
    EXPECT_TRUE(take().empty());
    p->domain = kDomainFrequency;
    p->lengthSamples = 1024;
    p->sampleIndex = 5;
    setInt(kPropDomain, kDomainFrequency);
    EXPECT_EQ(p->sampleIndex, 0);
    EXPECT_EQ(take(), (std::vector<Msg>{kBegin, kEnd}));
}

// ---- limits of the plain handlers ----------------------------------------------------

struct IntCase {
    int32_t id;
    int32_t v;
    int32_t PlugIn::*field;
    int32_t stored;
};

TEST_F(SettingsTest, IntegerHandlersLimitTheirValues)
{
    // Values outside a range move to its nearer end: an order of 2 becomes 3 and 25 becomes 20.
    // The distance starts at 1, the delay and the seed at 0, and muteAllHarmonics is stored as
    // given. Rows share one object, so each runs on the state its predecessors left.
    const IntCase cases[] = {
        {kPropSignalOutput, 9, &PlugIn::signalOutput, kOutputSweep},
        {kPropSignalOutput, -1, &PlugIn::signalOutput, kOutputNoise},
        {kPropNoiseType, -3, &PlugIn::noiseType, kNoiseWhite},
        {kPropNoiseType, 21, &PlugIn::noiseType, kNoiseInterp},
        {kPropAmplitudeUnit, 7, &PlugIn::amplitudeUnit, kUnitPercent},
        {kPropDomain, 4, &PlugIn::domain, kDomainFrequency},
        {kPropSweepLaw, 3, &PlugIn::sweepLaw, kSweepLogarithmic},
        {kPropSweepLaw, INT32_MIN, &PlugIn::sweepLaw, kSweepLinear},
        {kPropOrder, 2, &PlugIn::mlsOrder, 3},
        {kPropOrder, 25, &PlugIn::mlsOrder, 20},
        {kPropOrder, INT32_MIN, &PlugIn::mlsOrder, 3},
        {kPropDistance, 0, &PlugIn::pulseDistance, 1},
        {kPropInitialDelay, -4, &PlugIn::initialDelay, 0},
        {kPropSeed, -5, &PlugIn::seed, 0},
        {kPropSeed, INT32_MAX, &PlugIn::seed, INT32_MAX},
        {kPropMuteAllHarmonics, -17, &PlugIn::muteAllHarmonics, -17},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.id);
        setInt(c.id, c.v);
        EXPECT_EQ(p->*(c.field), c.stored);
    }
}

TEST_F(SettingsTest, RepetitionsAndLoopFollowTheOutputKind)
{
    // Pulse and sweep keep separate repetition and loop fields, and signalOutput decides which
    // pair the shared property writes. After the sweep's loop is cleared, the pulse's must still
    // hold 1.
    p->signalOutput = kOutputPulse;
    p->repetitionCount = 3;
    setInt(kPropRepetitions, 0);
    EXPECT_EQ(p->pulseRepetitions, 1);
    EXPECT_EQ(p->repetitionCount, 0);
    p->signalOutput = kOutputSweep;
    setInt(kPropRepetitions, 4);
    setByte(kPropLoop, 0);
    EXPECT_EQ(p->sweepRepetitions, 4);
    EXPECT_EQ(p->sweepLoop, 0);
    EXPECT_EQ(p->pulseLoop, 1);
    take();
    // Other kinds store nothing, yet "Loop" notifies and restarts and "Repetitions" resets.
    p->signalOutput = kOutputPureTone;
    p->sampleIndex = p->repetitionCount = 8;
    setInt(kPropRepetitions, 9);
    EXPECT_EQ(p->repetitionCount, 0);
    EXPECT_TRUE(take().empty());
    p->sampleIndex = 8;
    setByte(kPropLoop, 0);
    EXPECT_EQ(p->sampleIndex, 0);
    EXPECT_EQ(p->pulseLoop, 1);
    EXPECT_EQ(p->sweepLoop, 0);
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropLoop)});
}

TEST_F(SettingsTest, RealHandlersLimitTheirValues)
{
    // Variance has a lower limit of 0, the mean has none, and the phase stays within -180 to 180.
    // The frequency ends at half the sample rate, so 30000 becomes 24000 at 48000 Hz.
    setReal(kPropVariance, -1.0);
    EXPECT_EQ(p->variance, 0.0);
    setReal(kPropMean, -1e9);
    EXPECT_EQ(p->mean, -1e9);
    setReal(kPropInitialPhase, 270.0);
    EXPECT_EQ(p->initialPhase, 180.0);
    setReal(kPropInitialPhase, -181.0);
    EXPECT_EQ(p->initialPhase, -180.0);
    setReal(kPropFrequency, 30000.0);
    EXPECT_EQ(p->frequency, 24000.0);
    // A rate of 0 makes both frequency limits 0, which setClampedReal takes as no limit, so even
    // -5 is stored.
    p->sampleRate = 0;  // equal limits: anything goes
    setReal(kPropFrequency, -5.0);
    EXPECT_EQ(p->frequency, -5.0);
}

TEST_F(SettingsTest, FrequencyLimitsOfTheSweep)
{
    // The two sweep limits depend on each other: the minimum runs from 0.1 to the current maximum,
    // the maximum from the current minimum to half the rate. The order of the calls matters; 50
    // becomes 100 because the minimum was set to 100 just before.
    p->signalOutput = kOutputSweep;
    setReal(kPropMinFrequency, 0.01);
    EXPECT_EQ(p->sweepMinFrequency, 0.1);
    setReal(kPropMinFrequency, 1e6);
    EXPECT_EQ(p->sweepMinFrequency, p->maxFrequency);
    setReal(kPropMinFrequency, 100.0);
    setReal(kPropMaxFrequency, 50.0);
    EXPECT_EQ(p->maxFrequency, 100.0);
    setReal(kPropMaxFrequency, 1e6);
    EXPECT_EQ(p->maxFrequency, 24000.0);
    // A minimum above half the rate makes the maximum a lower limit only.
    p->sweepMinFrequency = 30000.0;
    setReal(kPropMaxFrequency, 10.0);
    EXPECT_EQ(p->maxFrequency, 30000.0);
    setReal(kPropMaxFrequency, 1e6);
    EXPECT_EQ(p->maxFrequency, 1e6);
    take();
    // "Pure Tone": the minimum is dropped without notice.
    p->signalOutput = kOutputPureTone;
    setReal(kPropMinFrequency, 55.0);
    EXPECT_EQ(p->sweepMinFrequency, 30000.0);
    EXPECT_EQ(p->pinkMinFrequency, 20.0);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsTest, PinkMinimumHasNoUpperLimit)
{
    p->noiseType = kNoisePink;
    // The sweep's minimum would stop at the current maximum; the pink noise minimum accepts 1e7,
    // far above half the rate.
    setReal(kPropMinFrequency, 1e7);
    EXPECT_EQ(p->pinkMinFrequency, 1e7);
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropMinFrequency)});
}

TEST_F(SettingsTest, PeriodFollowsTheNoiseType)
{
    p->noiseType = kNoisePink;
    // Pink noise has no period, so the value is dropped without a notice and both period fields
    // keep 4. Hold and interpolated noise each write their own field, with 1 as the least value.
    setInt(kPropPeriod, 9);
    EXPECT_EQ(p->holdPeriod, 4);
    EXPECT_EQ(p->interpPeriod, 4);
    EXPECT_TRUE(take().empty());
    p->noiseType = kNoiseHold;
    setInt(kPropPeriod, 0);
    EXPECT_EQ(p->holdPeriod, 1);
    p->noiseType = kNoiseInterp;
    setInt(kPropPeriod, 6);
    EXPECT_EQ(p->interpPeriod, 6);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropPeriod), changed(kPropPeriod)}));
}

TEST_F(SettingsTest, SeedIsCopiedIntoTheCurrentGeneratorEveryTime)
{
    p->noiseType = kNoiseGaussian;
    setInt(kPropSeed, -5);
    EXPECT_EQ(p->seed, 0);
    EXPECT_EQ(p->gaussianRngState, stateFromSeed(0));
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropSeed)});
    // A foreign state shows that the next call really copies. Setting the same seed again
    // therefore serves to restart the random sequence, although the host hears nothing.
    p->gaussianRngState = 42;
    setInt(kPropSeed, 0);  // unchanged: nothing sent, still copied
    EXPECT_EQ(p->gaussianRngState, stateFromSeed(0));
    EXPECT_TRUE(take().empty());
    p->noiseType = kNoiseHold;
    // Just the generator of the current noise type takes the new seed; the Gaussian one keeps the
    // state from seed 0.
    setInt(kPropSeed, 99);
    EXPECT_EQ(p->holdRngState, stateFromSeed(99));
    EXPECT_EQ(p->gaussianRngState, stateFromSeed(0));
}

TEST_F(SettingsTest, HarmonicsAreLimitedInTheCallersArrayToo)
{
    double v[5] = {-1.0, 2.0, 3.0, 4.0, 5.0};
    // The handler writes its limits back into the array it is given, so callers must pass writable
    // memory holding five doubles. Here -1 becomes 0 both in the array and in the plug-in.
    setProperty(*p, kPropHarmonicsIndex, v);
    EXPECT_EQ(v[0], 0.0);
    const double expected[5] = {0.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(memcmp(p->harmonicIndex, expected, sizeof expected), 0);
    setProperty(*p, kPropHarmonicsIndex, v);  // unchanged: notified again
    // Negative amplitudes become 0, while 2.0 shows that there is no upper limit at 1.
    double a[5] = {0.5, -0.25, 0.0, 1.0, 2.0};
    setProperty(*p, kPropHarmonicsAmplitude, a);
    EXPECT_EQ(a[1], 0.0);
    EXPECT_EQ(p->harmonicAmplitude[1], 0.0);
    EXPECT_EQ(p->harmonicAmplitude[4], 2.0);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropHarmonicsIndex), changed(kPropHarmonicsIndex),
                                        changed(kPropHarmonicsAmplitude)}));
}

TEST_F(SettingsTest, MuteAndMuteAllHarmonicsAlwaysNotify)
{
    // The byte is stored as given, not reduced to 0 or 1, and repeating it sends the notice again.
    setByte(kPropMute, 7);
    EXPECT_EQ(p->mute, 7);
    setByte(kPropMute, 7);
    setInt(kPropMuteAllHarmonics, 0);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropMute), changed(kPropMute), changed(kPropMuteAllHarmonics)}));
}

TEST_F(SettingsTest, IdsOutsideTheTableAndNullValuesDoNothing)
{
    int32_t v = 3;
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(&p->blockLength);
    // Takes a raw copy of the members from blockLength up to propertyTable. It relies on their
    // order in PlugIn: blockLength must stay in front, and a member moved outside this span is no
    // longer compared.
    std::vector<uint8_t> before(begin, begin + (reinterpret_cast<const uint8_t*>(&p->propertyTable) - begin));
    setProperty(*p, -1, &v);
    setProperty(*p, 26, &v);
    setProperty(*p, INT32_MIN, &v);
    // A null value must be refused for every id in the table, before any handler reads through it.
    for (int32_t id = 0; id < kPropertyCount; ++id)
        setProperty(*p, id, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(begin, begin + before.size()), before);
    EXPECT_TRUE(take().empty());
}

// ---- the pin type ----------------------------------------------------------------

TEST_F(SettingsTest, PinTypeIsAdoptedInsideAChangeBracket)
{
    struct PinCase { uint32_t flags; bool accepted; };
    // 0x0001 lacks a type bit and 0x0004 lacks a kind bit, so both are refused; 0x0005 has one of
    // each and passes. 0x0002 passes without a type bit.
    const PinCase cases[] = {
        {0x0001, false}, {0x0000, false}, {0x0004, false}, {0x0100, false}, {0x2004, false},
        {0x0002, true}, {0x0005, true}, {0x0009, true}, {0x0021, true}, {0x0041, true}, {0x0140, true}, {0x0104, true},
    };
    for (const PinCase& c : cases) {
        SCOPED_TRACE(c.flags);
        PinBuffer record{};
        record.flags = c.flags;
        // A pattern with a clear low bit shows that accepting sets just that bit, giving
        // 0xABCDEF01, and keeps the rest. The mark lands in the caller's record, so the record
        // must be writable.
        record.word2 = 0xABCDEF00u;
        // On acceptance the pulse distance is taken from the record's count. A count of 0 is
        // raised to the least distance of 1, which is why 77 turns into 1 below.
        record.count = 0;
        p->pulseDistance = 77;
        p->pulsePosition = p->pulsePhase = 5;
        setProperty(*p, kPropPinType, &record);
        // The host is handed the address of the caller's own record, not of a copy.
        const Msg adopt = {kHostSetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&record))};
        if (c.accepted) {
            EXPECT_EQ(record.word2, 0xABCDEF01u);
            EXPECT_EQ(p->pulseDistance, 1);
            EXPECT_EQ(p->pulsePosition, 0);
            EXPECT_EQ(p->pulsePhase, 0);
            // "Noise" also rebuilds the noise buffer, which asks the host about rate and pin.
            std::vector<Msg> log;
            for (const Msg& m : take())
                if (m.code != kHostQueryTiming && m.code != kHostGetPinType)
                    log.push_back(m);
            EXPECT_EQ(log, (std::vector<Msg>{kBegin, adopt, changed(kPropPinType), changed(kPropDistance), kEnd}));
        } else {
            EXPECT_EQ(record.word2, 0xABCDEF00u);
            EXPECT_EQ(p->pulseDistance, 77);
            EXPECT_TRUE(take().empty());
        }
    }
    // Outside "Noise" nothing but the bracket, the adoption and the two notices.
    p->signalOutput = kOutputConstant;
    PinBuffer record{};
    record.flags = kDoubleBlock;
    record.count = 256;
    // With a usable count the distance becomes 256 as given. Constant output has no noise buffer
    // to rebuild, so the log can be compared without filtering.
    applyPinType(*p, &record);
    EXPECT_EQ(p->pulseDistance, 256);
    EXPECT_EQ(take(), (std::vector<Msg>{kBegin,
                                        {kHostSetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(&record))},
                                        changed(kPropPinType), changed(kPropDistance), kEnd}));
}

// ---- reading ------------------------------------------------------------------

TEST_F(SettingsTest, GetPropertyWritesValueSizeBytes)
{
    for (int32_t id = 0; id < kPropertyCount; ++id) {
        SCOPED_TRACE(id);
        // Some properties have a field just for certain kinds. The output and noise type are
        // chosen so that the read has something to write.
        p->signalOutput = (id == kPropLoop || id == kPropRepetitions || id == kPropMinFrequency) ? kOutputSweep
                                                                                                 : kOutputNoise;
        p->noiseType = id == kPropPeriod ? kNoiseHold : kNoiseWhite;
        uint8_t buffer[80];
        // The buffer is larger than the 60-byte pin record, and its filler shows any byte written
        // past the property's valueSize.
        memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(getProperty(*p, id, buffer), 0);
        const int32_t size = p->propertyTable.descriptors[id].valueSize;
        for (int32_t i = size; i < static_cast<int32_t>(sizeof buffer); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
}

TEST_F(SettingsTest, GetPropertyPicksTheFieldOfTheCurrentKind)
{
    // When the current kind has no field for a property, the read leaves the caller's buffer
    // alone. The sentinels prove this, and callers must set their variable beforehand if they want
    // a defined value.
    const double sentinel = -12345.0;
    double real = sentinel;
    p->signalOutput = kOutputPureTone;
    getProperty(*p, kPropMinFrequency, &real);
    EXPECT_EQ(real, sentinel);
    p->sweepMinFrequency = 33.0;
    p->pinkMinFrequency = 44.0;
    p->signalOutput = kOutputSweep;
    getProperty(*p, kPropMinFrequency, &real);
    EXPECT_EQ(real, 33.0);
    p->signalOutput = kOutputNoise;
    p->noiseType = kNoisePink;
    getProperty(*p, kPropMinFrequency, &real);
    EXPECT_EQ(real, 44.0);

    uint8_t byte = 0xEE;
    p->sweepLoop = 0;
    p->signalOutput = kOutputSweep;
    getProperty(*p, kPropLoop, &byte);
    EXPECT_EQ(byte, 0);
    int32_t integer = -9;
    p->signalOutput = kOutputConstant;
    // Four reads in a row must leave -9 standing: constant output has no repetitions, pink noise
    // has no period, and 26 and -1 lie outside the table.
    getProperty(*p, kPropRepetitions, &integer);
    getProperty(*p, kPropPeriod, &integer);  // noise type "Pink"
    getProperty(*p, 26, &integer);
    getProperty(*p, -1, &integer);
    EXPECT_EQ(integer, -9);
    p->noiseType = kNoiseInterp;
    p->interpPeriod = 12;
    getProperty(*p, kPropPeriod, &integer);
    EXPECT_EQ(integer, 12);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsTest, GetPinTypeAsksTheHost)
{
    // The pin type is not kept by the plug-in but fetched from the host on each read. A value in
    // the last part of the record shows that the full 60 bytes arrive.
    host.pinType.flags = 0x0021;
    host.pinType.count = 333;
    host.pinType.unused[9] = 0x1234;
    uint8_t out[60];
    memset(out, 0xEE, sizeof out);
    getProperty(*p, kPropPinType, out);
    EXPECT_EQ(memcmp(out, &host.pinType, 60), 0);
    const std::vector<Msg> log = take();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, kHostGetPinType);
    // The third field is the address of the receiving buffer and is left out of the comparison.
    EXPECT_EQ(log[0].a, 0);
}

// ---- visibility -----------------------------------------------------------------

struct ShownCase {
    int32_t output;
    int32_t noiseType;
    int32_t domain;
    std::vector<int32_t> ids;
};

// In the time domain the sweep shows 22 and 5 ahead of the ids it shares with the frequency
// domain; any other domain value gets the shorter list. Unknown noise types fall back to 23, 2, 1,
// 0 and unknown outputs to 2, 1, 0.
const ShownCase kShownCases[] = {
    {kOutputNoise, kNoiseWhite, 0, {4, 3, 23, 2, 1, 0}},
    {kOutputNoise, kNoisePink, 0, {5, 4, 3, 23, 2, 1, 0}},
    {kOutputNoise, kNoiseGaussian, 0, {7, 8, 6, 23, 2, 1, 0}},
    {kOutputNoise, kNoiseMls, 0, {9, 4, 3, 23, 2, 1, 0}},
    {kOutputNoise, kNoiseHold, 0, {10, 6, 4, 3, 23, 2, 1, 0}},
    {kOutputNoise, kNoiseInterp, 0, {10, 6, 4, 3, 23, 2, 1, 0}},
    {kOutputSilence, 0, 0, {2, 1, 0}},
    {kOutputPulse, 0, 0, {13, 14, 12, 11, 4, 3, 2, 1, 0}},
    {kOutputConstant, 0, 0, {4, 3, 2, 1, 0}},
    {kOutputPureTone, 0, 0, {25, 24, 17, 16, 15, 4, 3, 2, 1, 0}},
    {kOutputSweep, 0, kDomainTime, {22, 5, 13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}},
    {kOutputSweep, 0, kDomainFrequency, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}},
    // Values written behind the setters' back stay inside the lists.
    {kOutputSweep, 0, -1, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}},
    {kOutputSweep, 0, INT32_MIN, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}},
    {kOutputSweep, 0, 2, {13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}},
    {kOutputNoise, 6, 0, {23, 2, 1, 0}},
    {kOutputNoise, -1, 0, {23, 2, 1, 0}},
    {kOutputNoise, INT32_MAX, 0, {23, 2, 1, 0}},
    {6, 0, 0, {2, 1, 0}},
    {INT32_MIN, 0, 0, {2, 1, 0}},
};

TEST_F(SettingsTest, AnnouncementPerKindAndItsWithdrawal)
{
    for (const ShownCase& c : kShownCases) {
        SCOPED_TRACE(::testing::Message() << c.output << "/" << c.noiseType << "/" << c.domain);
        // Direct writes bypass the setters, which would limit the out-of-range rows and send
        // announcements of their own.
        p->signalOutput = c.output;
        p->noiseType = c.noiseType;
        p->domain = c.domain;
        announceProperties(*p);
        std::vector<Msg> expected;
        for (int32_t id : c.ids)
            expected.push_back(announced(id));
        EXPECT_EQ(take(), expected);
        EXPECT_EQ(shown(), c.ids);
        // Entries behind the announced ids must read -1, since the withdrawal goes by this table
        // and would otherwise withdraw ids the host was not shown.
        for (size_t i = c.ids.size(); i < kShownIdCapacity; ++i)
            EXPECT_EQ(p->shownPropertyIds[i], -1);

        withdrawProperties(*p);
        expected.clear();
        for (int32_t id : c.ids)
            expected.push_back(withdrawn(id));
        EXPECT_EQ(take(), expected);
        for (int32_t id : p->shownPropertyIds)
            EXPECT_EQ(id, -1);
    }
}

TEST_F(SettingsTest, AnnouncingTwiceRewritesTheSameEntries)
{
    p->signalOutput = kOutputSweep;
    announceProperties(*p);
    announceProperties(*p);
    // The host hears 13 announcements twice, 26 in all, but the table holds 13 entries, so one
    // withdrawal is enough.
    EXPECT_EQ(shown().size(), 13u);
    EXPECT_EQ(take().size(), 26u);
    withdrawProperties(*p);
    EXPECT_EQ(take().size(), 13u);
    withdrawProperties(*p);  // nothing left
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsTest, AShorterAnnouncementLeavesNoStaleIds)
{
    // The host rewrote the domain between two announcements: the second set is shorter.
    p->signalOutput = kOutputSweep;
    announceProperties(*p);
    // The time domain list has 13 ids and the frequency domain list 11. The two spare entries must
    // be cleared, or 1 and 0 would remain at the end and be withdrawn a second time.
    p->domain = kDomainFrequency;
    announceProperties(*p);
    EXPECT_EQ(shown(), (std::vector<int32_t>{13, 14, 20, 21, 4, 3, 18, 19, 2, 1, 0}));
    take();
    withdrawProperties(*p);
    EXPECT_EQ(take().size(), 11u);  // nothing withdrawn twice
}

TEST_F(SettingsTest, SwitchingOutputWithdrawsAnnouncesRestartsAndNotifies)
{
    // The setter withdraws what the table lists, so without this first announcement the expected
    // withdrawals would not be sent.
    announceProperties(*p);
    take();
    p->initialDelay = 40;
    p->sampleIndex = 100;
    setInt(kPropSignalOutput, kOutputPulse);
    std::vector<Msg> expected;
    for (int32_t id : {4, 3, 23, 2, 1, 0})
        expected.push_back(withdrawn(id));
    for (int32_t id : {13, 14, 12, 11, 4, 3, 2, 1, 0})
        expected.push_back(announced(id));
    // The change notice comes last, when the host already has the new set of properties. The
    // restart sends nothing; it is seen in pulsePosition, which starts at the delay of 40.
    expected.push_back(changed(kPropSignalOutput));
    EXPECT_EQ(take(), expected);
    EXPECT_EQ(p->pulsePosition, 40);
    EXPECT_EQ(p->sampleIndex, 0);
    p->sampleIndex = 100;
    setInt(kPropSignalOutput, kOutputPulse);  // unchanged: nothing, no restart
    EXPECT_EQ(p->sampleIndex, 100);
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsTest, NoiseTypeSwitchReannouncesAndNotifies)
{
    announceProperties(*p);
    take();
    // Changing the noise type also changes which properties apply, so the old set is withdrawn and
    // the Gaussian one announced before the notice. The three shared ids are withdrawn and
    // announced again as well.
    setInt(kPropNoiseType, kNoiseGaussian);
    std::vector<Msg> expected;
    for (int32_t id : {4, 3, 23, 2, 1, 0})
        expected.push_back(withdrawn(id));
    for (int32_t id : {7, 8, 6, 23, 2, 1, 0})
        expected.push_back(announced(id));
    expected.push_back(changed(kPropNoiseType));
    EXPECT_EQ(take(), expected);
}

// ---- hidden settings -----------------------------------------------------------

TEST_F(SettingsTest, HiddenSettingsPassTheInactiveGroups)
{
    struct Field { int32_t width; const void* address; };
    // The order of the fields is part of what is checked, as is the order of the groups below.
    // Each expected call carries the field's width in bytes and its address; the harmonic arrays
    // pass as one 40-byte block of five doubles.
    const Field noise[] = {{8, &p->pinkMinFrequency}, {8, &p->mean}, {8, &p->variance}, {4, &p->mlsOrder},
                           {4, &p->holdPeriod}, {4, &p->interpPeriod}, {4, &p->seed}};
    const Field tone[] = {{8, &p->frequency}, {8, &p->initialPhase}, {40, p->harmonicAmplitude},
                          {40, p->harmonicIndex}, {4, &p->muteAllHarmonics}};
    const Field sweep[] = {{4, &p->domain}, {4, &p->sweepLaw}, {8, &p->lengthSeconds}, {4, &p->lengthSamples},
                           {4, &p->sweepRepetitions}, {1, &p->sweepLoop}, {8, &p->sweepMinFrequency},
                           {8, &p->maxFrequency}};
    const Field pulse[] = {{4, &p->pulseDistance}, {4, &p->pulseRepetitions}, {1, &p->pulseLoop}};
    struct Group { int32_t output; const Field* fields; size_t count; };
    const Group groups[] = {{kOutputNoise, noise, 7}, {kOutputPureTone, tone, 5}, {kOutputSweep, sweep, 8},
                            {kOutputPulse, pulse, 3}};
    // The groups hold 7, 5, 8 and 3 fields, 23 together. The active output's own group is left
    // out, so noise gives 23 - 7 = 16 and the sweep 23 - 8 = 15. Silence and constant output have
    // no group and pass all 23.
    const struct { int32_t output; size_t calls; } counts[] = {
        {kOutputSilence, 23}, {kOutputConstant, 23}, {kOutputNoise, 16}, {kOutputPureTone, 18},
        {kOutputSweep, 15}, {kOutputPulse, 20}};
    for (const auto& k : counts) {
        // The code is handed through as the message code, so both values must yield the same
        // fields in the same order.
        for (int32_t code : {13, 14}) {
            SCOPED_TRACE(::testing::Message() << k.output << " code " << code);
            p->signalOutput = k.output;
            passHiddenSettings(*p, code);
            std::vector<Msg> expected;
            for (const Group& g : groups)
                if (g.output != k.output)
                    for (size_t i = 0; i < g.count; ++i)
                        expected.push_back({code, g.fields[i].width,
                                            static_cast<int32_t>(reinterpret_cast<uintptr_t>(g.fields[i].address))});
            EXPECT_EQ(expected.size(), k.calls);
            EXPECT_EQ(take(), expected);
        }
    }
}

// ---- host notices ----------------------------------------------------------------

TEST_F(SettingsTest, SampleRateFallingAndRising)
{
    // A higher rate leaves the maximum at 24000 although half the rate is now 48000; the sweep is
    // still rebuilt.
    setSampleRate(*p, 96000, 1);
    EXPECT_EQ(p->maxFrequency, 24000.0);
    EXPECT_EQ(take(), (std::vector<Msg>{kBegin, kEnd}));
    p->frequency = 15000.0;
    // Half of 22050 is 11025, so the maximum and the 15000 Hz tone both come down to it. The sweep
    // rebuild lies between their two notices.
    setSampleRate(*p, 22050, 1);
    EXPECT_EQ(p->maxFrequency, 11025.0);
    EXPECT_EQ(p->frequency, 11025.0);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropMaxFrequency), kBegin, kEnd, changed(kPropFrequency)}));
    // A last argument of 2 makes the call ineffective, so 44100 is not stored. The following 22050
    // then equals the current rate and is silent too.
    setSampleRate(*p, 44100, 2);
    setSampleRate(*p, 22050, 1);
    EXPECT_EQ(p->sampleRate, 22050);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(p->lengthSamples, 480000);  // the count stays; the seconds are not recomputed
    EXPECT_EQ(p->lengthSeconds, 10.0);
}

TEST_F(SettingsTest, SampleRateArrivingForTheFirstTime)
{
    // The rate is read during construction, so the object has to be built again to start without
    // one.
    destroy();
    host.sampleRate = 0;
    create();
    EXPECT_EQ(p->maxFrequency, 20.0);
    EXPECT_EQ(p->lengthSamples, 0);
    // The first usable rate turns the 10 seconds into 10 * 48000 = 480000 samples and lifts the
    // maximum to 24000. The three length notices are those of the seconds setter when the count
    // changes.
    setSampleRate(*p, 48000, 1);
    EXPECT_EQ(p->maxFrequency, 24000.0);
    EXPECT_EQ(p->lengthSeconds, 10.0);
    EXPECT_EQ(p->lengthSamples, 480000);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropMaxFrequency), changed(kPropLengthSeconds),
                                        changed(kPropLengthSamples), changed(kPropLengthSeconds), kBegin, kEnd}));
}

TEST_F(SettingsTest, SampleRateBelowTheSweepMinimumKeepsTheMaximumAtTheMinimum)
{
    // Half of 22050 is 11025, below this minimum. The lower limit wins, so the maximum stops at
    // 15000 and does not fall under the sweep's minimum.
    p->sweepMinFrequency = 15000.0;
    setSampleRate(*p, 22050, 1);
    EXPECT_EQ(p->maxFrequency, 15000.0);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropMaxFrequency), kBegin, kEnd}));
}

TEST_F(SettingsTest, BlockLengthMovesOnlyAFollowingDistance)
{
    // The distance equals the old block length of 512 and so moves along to 1024. Once it is set
    // to 300 it stays, while the pin type notice is still sent for the new length.
    setBlockLength(*p, 1024, 1);
    EXPECT_EQ(p->pulseDistance, 1024);
    EXPECT_EQ(p->blockLength, 1024);
    EXPECT_EQ(take(), (std::vector<Msg>{changed(kPropDistance), changed(kPropPinType)}));
    setInt(kPropDistance, 300);
    take();
    setBlockLength(*p, 512, 1);
    EXPECT_EQ(p->pulseDistance, 300);
    EXPECT_EQ(take(), std::vector<Msg>{changed(kPropPinType)});
    setBlockLength(*p, 512, 1);
    // With 0 as the last argument the new length is ignored, so the stored 512 remains for the
    // step below.
    setBlockLength(*p, 64, 0);
    EXPECT_TRUE(take().empty());
    // Made equal to the block length again so that it follows. A length of 0 is stored as it is,
    // but the distance stops at 1, and moving the distance also resets the pulse position and
    // phase.
    p->pulseDistance = 512;
    p->pulsePosition = p->pulsePhase = 3;
    setBlockLength(*p, 0, 1);
    EXPECT_EQ(p->pulseDistance, 1);
    EXPECT_EQ(p->blockLength, 0);
    EXPECT_EQ(p->pulsePosition, 0);
    EXPECT_EQ(p->pulsePhase, 0);
}

}  // namespace
