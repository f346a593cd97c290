#include "call_sequence.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <limits>

#include "operations.h"
#include "settings/property_ids.h"
#include "settings/property_records.h"

namespace fuzz {

// ---- entropy ------------------------------------------------------------------------

uint32_t Entropy::u32()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
}

uint64_t Entropy::u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }

uint32_t Entropy::below(uint32_t n)
{
    if (n <= 1)
        return 0;
    // Only as many bytes as n needs, so a fuzzer's mutations map to few choices each.
    uint32_t v = byte();
    if (n > 0x100)
        v |= static_cast<uint32_t>(byte()) << 8;
    if (n > 0x10000)
        v |= static_cast<uint32_t>(byte()) << 16;
    if (n > 0x1000000)
        v |= static_cast<uint32_t>(byte()) << 24;
    return v % n;
}

double Entropy::unit() { return static_cast<double>(u32() >> 8) / 16777216.0; }

uint8_t SeedEntropy::byte()
{
    if (left_ == 0) {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        word_ = z ^ (z >> 31);
        left_ = 8;
    }
    const uint8_t b = static_cast<uint8_t>(word_);
    word_ >>= 8;
    --left_;
    return b;
}

// ---- value pools --------------------------------------------------------------------

namespace {

constexpr uint32_t kTypeBits[4] = {0x0004, 0x0008, 0x0020, 0x0040};

struct IntLimits {
    int32_t low;
    int32_t high;
};

// What the setters limit each integer id to (a plain range for the rest).
IntLimits intLimits(int32_t id)
{
    switch (id) {
    case kPropSignalOutput: return {kOutputNoise, kOutputSweep};
    case kPropAmplitudeUnit: return {kUnitLinear, kUnitPercent};
    case kPropSeed: return {0, 1000000};
    case kPropOrder: return {3, 20};
    case kPropPeriod: return {1, 64};
    case kPropInitialDelay: return {0, 4096};
    case kPropDistance: return {1, 4096};
    case kPropRepetitions: return {1, 8};
    case kPropSweepLaw: return {kSweepLinear, kSweepLogarithmic};
    case kPropDomain: return {kDomainTime, kDomainFrequency};
    case kPropLengthSamples: return {0, 65536};
    case kPropNoiseType: return {kNoiseWhite, kNoiseInterp};
    case kPropMuteAllHarmonics: return {0, 1};
    default: return {0, 100};
    }
}

struct RealLimits {
    double low;
    double high;
};

RealLimits realLimits(int32_t id)
{
    switch (id) {
    case kPropAmplitude: return {0.0, 32768.0};
    case kPropMinFrequency: return {0.1, 24000.0};
    case kPropVariance: return {0.0, 1e8};
    case kPropMean: return {-1e6, 1e6};
    case kPropFrequency: return {0.0, 24000.0};
    case kPropInitialPhase: return {-180.0, 180.0};
    case kPropLengthSeconds: return {0.0, 0.5};
    case kPropMaxFrequency: return {20.0, 24000.0};
    default: return {0.0, 1.0};
    }
}

int32_t pickInt(Entropy& e, int32_t id)
{
    const IntLimits l = intLimits(id);
    switch (e.below(16)) {
    case 0: return l.low;
    case 1: return l.low - 1;
    case 2: return l.high;
    case 3: return l.high == INT_MAX ? INT_MAX : l.high + 1;
    case 4: return 0;
    case 5: return -1;
    case 6: return e.chance(50) ? INT_MIN : INT_MAX;
    case 7: return static_cast<int32_t>(e.u32());
    case 8: return 1;
    default: {
        // Mostly inside the range (a little beyond it on both sides).
        const int64_t span = static_cast<int64_t>(l.high) - l.low + 5;
        return static_cast<int32_t>(l.low - 2 + static_cast<int64_t>(e.below(static_cast<uint32_t>(span))));
    }
    }
}

// Lengths in samples: powers of two, one either side of them, the 2^30 border.
int32_t pickLength(Entropy& e, const Flavour& f)
{
    if (!f.bigLengths) {
        switch (e.below(12)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return 1;
        case 3: return 1025;
        case 4: return 1000;
        case 5: return 15;
        case 6: return INT_MIN;
        case 7: return 1 << (e.below(16) + 1);
        case 8: return (1 << (e.below(15) + 1)) + 1;
        default: return static_cast<int32_t>(e.below(40000));
        }
    }
    switch (e.below(14)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return 1;
    case 3: return 1025;
    case 4: return 1000;
    case 5: return 15;
    case 6: return 1 << 30;
    case 7: return (1 << 30) + 1;
    case 8: return e.chance(50) ? INT_MAX : INT_MIN;
    case 9: return 1 << (e.below(17) + 1);
    case 10: return (1 << (e.below(16) + 1)) + 1;
    default: return static_cast<int32_t>(e.below(40000));
    }
}

double pickReal(Entropy& e, int32_t id, const Flavour& f)
{
    const RealLimits l = realLimits(id);
    const uint32_t choices = f.nonFinite ? 22 : 16;
    switch (e.below(choices)) {
    case 0: return l.low;
    case 1: return nextafter(l.low, -INFINITY);
    case 2: return l.low - 1.0;
    case 3: return l.high;
    case 4: return nextafter(l.high, INFINITY);
    case 5: return l.high + 1.0;
    case 6: return 0.0;
    case 7: return -0.0;
    case 8: return e.chance(50) ? 4.9406564584124654e-324 : 2.2250738585072009e-308;  // subnormals
    case 9: return e.chance(50) ? 1e30 : -1e30;
    case 10: {
        // Magnitudes over many decades, either sign.
        const double m = pow(10.0, -6.0 + 12.0 * e.unit());
        return e.chance(50) ? m : -m;
    }
    case 16: return std::numeric_limits<double>::quiet_NaN();
    case 17: return INFINITY;
    case 18: return -INFINITY;
    case 19: return DBL_MAX;
    case 20: return -1e300;
    case 21: {
        uint64_t bits = e.u64();
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    default: return l.low + (l.high - l.low) * (1.2 * e.unit() - 0.1);
    }
}

// Amplitudes: the unit decides the meaning, so the pool spans all three units.
double pickAmplitude(Entropy& e, const Flavour& f)
{
    static const double kPool[] = {0.0, -1.0, -200.0, -90.30899869919436, -6.0, 3.0, 50.0, 100.0, 150.0,
                                   1.9, -1.9, 40000.5, 16384.0, 32768.0, 1073741696.0, 2147483520.0, 1e12};
    if (e.chance(50))
        return kPool[e.below(sizeof kPool / sizeof kPool[0])];
    return pickReal(e, 4, f);
}

uint32_t pickFlags(Entropy& e)
{
    const uint32_t t = kTypeBits[e.below(4)];
    switch (e.below(24)) {
    case 0: case 1: case 2: case 3: return 0x0002;
    case 4: case 5: case 6: case 7: return 0x0001 | t;
    case 8: case 9: case 10: return 0x0100 | t;
    case 11: return 0;
    case 12: return 0x0001;
    case 13: return 0x0100;
    case 14: return 0x2000 | t;
    case 15: return 0x0002 | t;
    case 16: return 0x0001 | 0x0004 | 0x0008;
    case 17: return 0x0101 | t;
    case 18: return 0x0003 | 0x0040;
    case 19: return 0x0103 | 0x007C;
    case 20: return 0x2002;
    case 21: return 0x0100 | 0x0004 | 0x0008 | 0x0020 | 0x0040;
    case 22: return e.u32() & 0x21FF;
    default: return e.u32();
    }
}

int32_t pickCount(Entropy& e, int32_t blockLength)
{
    switch (e.below(16)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 17;
    case 5: return 64;
    case 6: return 512;
    case 7: return 1024;
    case 8: return e.chance(20) ? 16384 : 8192;
    case 9: case 10: return blockLength >= 0 && blockLength <= 16384 ? blockLength : 512;
    default: return static_cast<int32_t>(e.below(8193));
    }
}

int32_t pickPinCount(Entropy& e, int32_t blockLength)
{
    switch (e.below(12)) {
    case 0: return 0;
    case 1: return -1;
    case 2: return e.chance(50) ? INT_MAX : INT_MIN;
    case 3: return 1;
    default: return pickCount(e, blockLength);
    }
}

int32_t pickRate(Entropy& e, const Flavour& f)
{
    static const int32_t kRates[] = {0, -1, -48000, 1, 30, 39, 40, 1234, 8000, 22050, 44100, 48000, 96000, 192000, 768000};
    switch (e.below(12)) {
    case 0: return static_cast<int32_t>(8000 + e.below(184001));
    case 1:
        if (f.bigLengths)
            return e.chance(50) ? INT_MAX : INT_MIN;
        return e.chance(50) ? 1000000 : INT_MIN;
    default: return kRates[e.below(sizeof kRates / sizeof kRates[0])];
    }
}

int32_t pickBlockLength(Entropy& e)
{
    static const int32_t kLengths[] = {0, -1, 1, 2, 3, 10, 17, 30, 39, 40, 64, 256, 512, 1024, 1536, 2027, 4096, 8192, 16384};
    switch (e.below(10)) {
    case 0: return static_cast<int32_t>(1 + e.below(8192));
    case 1: return e.chance(50) ? INT_MAX : INT_MIN;
    default: return kLengths[e.below(sizeof kLengths / sizeof kLengths[0])];
    }
}

int32_t pickSelector(Entropy& e)
{
    switch (e.below(10)) {
    case 0: return 0;
    case 1: return 2;
    default: return 1;
    }
}

void putBytes(Call& c, const void* v, uint32_t size)
{
    memcpy(c.value, v, size);
    c.size = size;
}

void fillPinRecord(Call& c, uint32_t flags, int32_t count)
{
    // A PinBuffer record: data null, flags, word 2, count, word 4 = count.
    uint32_t words[15] = {};
    words[1] = flags;
    words[3] = static_cast<uint32_t>(count);
    words[4] = static_cast<uint32_t>(count);
    putBytes(c, words, sizeof words);
}

Call setPropertyCall(Entropy& e, int32_t id, const Flavour& f, int32_t blockLength)
{
    Call c;
    c.op = Op::SetProperty;
    c.id = id;
    switch (id) {
    case kPropMute: {
        const uint8_t choices[] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 255};
        putBytes(c, &choices[e.below(sizeof choices)], 1);
        break;
    }
    case kPropLoop: {
        const uint8_t choices[] = {0, 1, 1, 2, 255};
        putBytes(c, &choices[e.below(sizeof choices)], 1);
        break;
    }
    case kPropPinType:
        fillPinRecord(c, pickFlags(e), pickPinCount(e, blockLength));
        break;
    case kPropAmplitude: {
        const double v = pickAmplitude(e, f);
        putBytes(c, &v, 8);
        break;
    }
    case kPropMinFrequency: case kPropVariance: case kPropMean: case kPropFrequency: case kPropInitialPhase: case kPropLengthSeconds: case kPropMaxFrequency: {
        double v = pickReal(e, id, f);
        if (id == kPropLengthSeconds) {
            if (e.chance(5))
                v = f.bigLengths ? 10.0 : 1.00001;
            else if (!f.bigLengths && isfinite(v) && fabs(v) > 0.6 && fabs(v) < 1e30)
                v = fmod(v, 0.6);
        }
        putBytes(c, &v, 8);
        break;
    }
    case kPropHarmonicsIndex: case kPropHarmonicsAmplitude: {
        double v[5];
        for (double& x : v) {
            if (e.chance(60))
                x = id == kPropHarmonicsIndex ? static_cast<double>(e.below(12)) * 0.5 : 100.0 * e.unit();
            else
                x = pickReal(e, id == kPropHarmonicsIndex ? 16 : 4, f) / (id == kPropHarmonicsIndex ? 30.0 : 1.0);
        }
        putBytes(c, v, sizeof v);
        break;
    }
    case kPropLengthSamples: {
        const int32_t v = pickLength(e, f);
        putBytes(c, &v, 4);
        break;
    }
    default: {
        const int32_t v = (id >= 0 && id < kPropertyCount) ? pickInt(e, id) : static_cast<int32_t>(e.u32());
        putBytes(c, &v, 4);
        break;
    }
    }
    return c;
}

int32_t pickId(Entropy& e)
{
    // The kind-changing ids come up more often, so many kinds see many settings.
    static const int32_t kFavoured[] = {kPropSignalOutput, kPropSignalOutput, kPropSignalOutput, kPropNoiseType,
                                        kPropNoiseType,    kPropDomain,       kPropDomain,       kPropAmplitudeUnit,
                                        kPropAmplitude,    kPropPinType};
    switch (e.below(8)) {
    case 0: case 1: return kFavoured[e.below(sizeof kFavoured / sizeof kFavoured[0])];
    case 2: return e.chance(90) ? static_cast<int32_t>(e.below(kPropertyCount)) : (e.chance(50) ? -1 : kPropertyCount + static_cast<int32_t>(e.below(1000)));
    default: return static_cast<int32_t>(e.below(kPropertyCount));
    }
}

}  // namespace

uint32_t propertyValueSize(int32_t id)
{
    switch (id) {
    case kPropMute: case kPropLoop: return 1;
    case kPropPinType: return 60;
    case kPropAmplitude: case kPropMinFrequency: case kPropVariance: case kPropMean: case kPropFrequency: case kPropInitialPhase: case kPropLengthSeconds: case kPropMaxFrequency: return 8;
    case kPropHarmonicsIndex: case kPropHarmonicsAmplitude: return 40;
    default: return id >= 0 && id < kPropertyCount ? 4 : 0;
    }
}

// ---- the operations' arguments ---------------------------------------------------------

Call generateSetProperty(Entropy& e, DecodeState& d)
{
    const int32_t id = pickId(e);
    return setPropertyCall(e, id, d.flavour, d.current().blockLength);
}

Call generateGetProperty(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::GetProperty;
    c.id = e.chance(95) ? static_cast<int32_t>(e.below(kPropertyCount)) : static_cast<int32_t>(e.u32());
    return c;
}

Call generateWriteHidden(Entropy& e, DecodeState& d)
{
    Call c;
    if (!d.flavour.hidden) {
        c.op = Op::GetProperty;
        c.id = static_cast<int32_t>(e.below(kPropertyCount));
        return c;
    }
    c.op = Op::WriteHidden;
    c.a = static_cast<int32_t>(e.below(32));
    // Random bytes, or a value the setters would never let through.
    const uint32_t kind = e.below(4);
    c.size = 8;
    if (kind == 0) {
        for (uint32_t i = 0; i < 8; ++i)
            c.value[i] = e.byte();
        // Mostly small as an integer: a random length in the millions makes every later
        // rebuild of the frequency-domain sweep slow.
        if (!d.flavour.bigLengths && e.chance(80))
            c.value[2] = c.value[3] = 0;
    } else if (kind == 1) {
        static const int32_t kInts[] = {-1, INT_MIN, INT_MAX, 2, 21, 1 << 30, 1000, 0, 1 << 24};
        const int32_t v = kInts[e.below(sizeof kInts / sizeof kInts[0])];
        memcpy(c.value, &v, 4);
        memcpy(c.value + 4, &v, 4);
    } else {
        static const double kReals[] = {NAN, INFINITY, -INFINITY, -1.0, 0.0, 1e300, 5e-324, 1e-9, 123456.0};
        const double v = kReals[e.below(sizeof kReals / sizeof kReals[0])];
        memcpy(c.value, &v, 8);
    }
    return c;
}

Call generatePassHidden(Entropy& e, DecodeState&)
{
    Call c;
    c.op = e.chance(50) ? Op::PassHidden13 : Op::PassHidden14;
    return c;
}

Call generateSetPinType(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetPinType;
    c.a = pickSelector(e);
    c.flags = pickFlags(e);
    c.count = pickPinCount(e, d.current().blockLength);
    return c;
}

Call generateSetSampleRate(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetSampleRate;
    c.a = pickRate(e, d.flavour);
    c.b = pickSelector(e);
    return c;
}

Call generateSetBlockLength(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::SetBlockLength;
    c.a = pickBlockLength(e);
    c.b = pickSelector(e);
    if (c.b == 1)
        d.current().blockLength = c.a;
    return c;
}

Call generateProcessBlock(Entropy& e, DecodeState& d)
{
    Call c;
    c.op = Op::ProcessBlock;
    c.a = e.chance(3) ? 1 : 0;
    c.b = e.chance(60) ? 1 : 0;
    c.flags = pickFlags(e);
    c.count = pickCount(e, d.current().blockLength);
    return c;
}

Call generateGetPinName(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::GetPinName;
    c.a = static_cast<int32_t>(e.below(3));
    c.b = static_cast<int32_t>(e.below(3));
    return c;
}

Call generateDescribePin(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::DescribePin;
    c.a = static_cast<int32_t>(e.below(3));
    c.b = e.chance(70) ? 1 : static_cast<int32_t>(e.below(4)) - 1;
    return c;
}

Call generateSendCommand(Entropy& e, DecodeState&)
{
    static const int32_t kCodes[] = {2, 3, 129, 130};
    Call c;
    c.op = Op::SendCommand;
    c.a = kCodes[e.below(4)];
    c.b = static_cast<int32_t>(e.u32());
    return c;
}

Call generateUnnamedSlot(Entropy& e, DecodeState&)
{
    static const int32_t kSlots[] = {13, 14, 15, 16, 21, 23, 24};
    Call c;
    c.op = Op::UnnamedSlot;
    c.a = kSlots[e.below(7)];
    return c;
}

Call generateDefaultProps(Entropy& e, DecodeState&)
{
    Call c;
    c.op = Op::DefaultProps;
    c.a = e.chance(50) ? 1 : 0;
    return c;
}

Call generateSecondInstance(Entropy&, DecodeState& d)
{
    Call c;
    InstanceState& second = d.instances[1];
    if (!second.loaded) {
        c.op = Op::LoadSecond;
        second = InstanceState();
        second.loaded = true;
        second.blockLength = d.setup.blockLength;
    } else {
        c.op = Op::UnloadSecond;
        second.loaded = false;
    }
    return c;
}

// ---- sequences ----------------------------------------------------------------------

namespace {

// Most hosts restore a preset first, and again when a rate comes back: a short sweep
// keeps the rebuilds cheap.
Call shortSweepCall(Entropy& e, uint8_t target)
{
    Call c;
    c.op = Op::SetProperty;
    c.target = target;
    c.id = kPropLengthSeconds;
    const double seconds = 0.002 + 0.05 * e.unit();
    memcpy(c.value, &seconds, 8);
    c.size = 8;
    return c;
}

Call generate(const Operation& o, Entropy& e, DecodeState& d)
{
    if (o.generate)
        return o.generate(e, d);
    Call c;
    c.op = o.op;
    return c;
}

Call drawCall(Entropy& e, DecodeState& d)
{
    uint32_t roll = e.below(100);
    for (size_t i = 0; i < kOperationCount; ++i) {
        const Operation& o = kOperations[i];
        if (roll >= o.weight) {
            roll -= o.weight;
            continue;
        }
        return generate(o.variants > 1 ? kOperations[i + e.below(o.variants)] : o, e, d);
    }
    return generate(operationOf(kRemainingDraws), e, d);
}

}  // namespace

Sequence decodeSequence(Entropy& e, const DecodeOptions& options)
{
    Sequence s;
    // The host the instance is constructed under.
    {
        static const int32_t kRates[] = {48000, 48000, 48000, 44100, 44100, 8000, 96000, 192000, 22050, 1, 30, 39, 40, 0, -1};
        static const int32_t kBlocks[] = {512, 512, 512, 256, 64, 1024, 4096, 1, 17, 0, 2027, 8192};
        s.setup.sampleRate = kRates[e.below(sizeof kRates / sizeof kRates[0])];
        s.setup.blockLength = kBlocks[e.below(sizeof kBlocks / sizeof kBlocks[0])];
        const int32_t reps[] = {1, 1, 2, 2, 0, 7};
        s.setup.representation = reps[e.below(6)];
        if (e.chance(30)) {
            s.setup.pinFlags = (e.chance(70) ? 0x0001u : 0x0100u) | kTypeBits[e.below(4)];
        }
        s.setup.pinCount = -1;
    }
    DecodeState d;
    d.setup = s.setup;
    Flavour& f = d.flavour;
    f.nonFinite = e.chance(50);
    f.hidden = e.chance(50);
    f.hostile = options.hostile;
    f.bigLengths = options.bigLengths && e.chance(10);

    const size_t maxCalls = options.maxCalls < kMaxCalls ? options.maxCalls : kMaxCalls;
    const size_t length = 1 + e.below(static_cast<uint32_t>(maxCalls));
    d.instances[0].loaded = true;
    d.instances[0].blockLength = s.setup.blockLength;
    if (!f.bigLengths)
        s.calls.push_back(shortSweepCall(e, 0));

    while (s.calls.size() < length && !e.exhausted()) {
        const uint8_t target = d.instances[1].loaded && e.chance(30) ? 1 : 0;
        d.target = target;
        InstanceState& st = d.current();
        Call c = drawCall(e, d);
        c.target = operationOf(c.op).target == Operation::Target::Second ? 1 : target;

        // Keep to the host's ordering unless told to break it.
        if (!options.hostile) {
            if (c.op == Op::ProcessBlock && !st.started)
                c = Call{Op::Start, target};
        }
        // A rate that comes back from 0 resets the length to ten seconds; keep it short
        // unless the sequence is one for big lengths.
        if (c.op == Op::SetSampleRate && !f.bigLengths && e.chance(95)) {
            s.calls.push_back(c);
            c = shortSweepCall(e, target);
        }
        if (c.op == Op::Start)
            st.started = true;
        if (c.op == Op::Stop)
            st.started = false;
        s.calls.push_back(c);
    }
    return s;
}

Sequence decodeSeed(uint64_t seed, const DecodeOptions& options)
{
    SeedEntropy e(seed);
    return decodeSequence(e, options);
}

const char* opName(Op op) { return operationOf(op).name; }

// ---- traces ---------------------------------------------------------------------------

void describeSetProperty(const Call& c, char* text, size_t size)
{
    char value[128] = "";
    if (c.size == 1) {
        snprintf(value, sizeof value, "byte %u", c.value[0]);
    } else if (c.size == 4) {
        int32_t v;
        memcpy(&v, c.value, 4);
        snprintf(value, sizeof value, "int %d", v);
    } else if (c.size == 8) {
        double v;
        memcpy(&v, c.value, 8);
        snprintf(value, sizeof value, "real %.17g", v);
    } else if (c.size == 40) {
        double v[5];
        memcpy(v, c.value, 40);
        snprintf(value, sizeof value, "{%.6g, %.6g, %.6g, %.6g, %.6g}", v[0], v[1], v[2], v[3], v[4]);
    } else if (c.size == 60) {
        uint32_t w[15];
        memcpy(w, c.value, 60);
        snprintf(value, sizeof value, "pin flags 0x%04X count %d", w[1], static_cast<int32_t>(w[3]));
    }
    snprintf(text, size, "[%u] setProperty(%d, %s)", c.target, c.id, value);
}

void describeGetProperty(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] getProperty(%d)", c.target, c.id);
}

void describeWriteHidden(const Call& c, char* text, size_t size)
{
    uint64_t v;
    memcpy(&v, c.value, 8);
    snprintf(text, size, "[%u] host writes field %d of the hidden settings: bytes 0x%016llX", c.target, c.a,
             static_cast<unsigned long long>(v));
}

void describeSetPinType(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setPinType(selector %d, flags 0x%04X, count %d)", c.target, c.a, c.flags, c.count);
}

void describeSetSampleRate(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setSampleRate(%d, %d)", c.target, c.a, c.b);
}

void describeSetBlockLength(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] setBlockLength(%d, %d)", c.target, c.a, c.b);
}

void describeProcessBlock(const Call& c, char* text, size_t size)
{
    if (c.b)
        snprintf(text, size, "[%u] processBlock(pin type's flags and count%s)", c.target, c.a ? ", null data" : "");
    else
        snprintf(text, size, "[%u] processBlock(flags 0x%04X, count %d%s)", c.target, c.flags, c.count,
                 c.a ? ", null data" : "");
}

void describeSidePin(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] %s(side %d, pin %d)", c.target, opName(c.op), c.a, c.b);
}

void describeSendCommand(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "[%u] sendCommand%d", c.target, c.a);
}

void describeUnnamedSlot(const Call& c, char* text, size_t size) { snprintf(text, size, "[%u] slot %d", c.target, c.a); }

void describeDefaultProps(const Call& c, char* text, size_t size)
{
    snprintf(text, size, "VoZIRKDefProps(record %s)", c.a ? "null" : "present");
}

std::string describeCall(const Call& c)
{
    char text[256];
    const Operation& o = operationOf(c.op);
    if (o.describe)
        o.describe(c, text, sizeof text);
    else
        snprintf(text, sizeof text, "[%u] %s", c.target, o.name);
    return text;
}

}  // namespace fuzz
