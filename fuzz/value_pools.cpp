/*
 * Draws the settings, sizes, rates and flags that fill a call sequence, mixing range edges, values
 * just past them and a spread of ordinary ones. A picker typically draws a small case number first
 * and then, for some cases, further draws for the value itself. setPropertyCall brings the pickers
 * together: the property id selects one, and putBytes stores the result in the Call as raw bytes
 * with their size. No state is kept between calls, so a result depends only on the arguments and
 * on what Entropy returns. Adding, removing or reordering a draw therefore changes the values that
 * later draws of the same sequence produce.
 */
#include "value_pools.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <limits>

#include "settings/property_ids.h"
#include "settings/property_records.h"

namespace fuzz {

namespace {

// Both ends are inclusive. pickInt computes with them in 64 bits where the width of a range
// matters.
struct IntLimits {
    int32_t low;
    int32_t high;
};

// The range each integer id is drawn around: pickInt takes its ends and one past them on
// purpose. Where the setters clamp to both ends (Signal Output, Amplitude Unit, Order,
// Sweep, Domain, Noise Type, Mute All) the range is theirs. Seed, Period, Initial Delay,
// Distance and Repetitions have only a lower bound in the setters (0, 1, 0, 1, 1); their
// upper ends here are sizes that keep a sequence short, not limits. The length's lower
// end is the setter's, its upper one a size too; other ids get a plain range.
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

// The ends pickReal starts from; it also steps just outside them. The 0.5 s for the length keeps a
// sweep short: at 48000 Hz it is 24000 samples.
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

}  // namespace

// Nine of the sixteen cases give edges and special values, the other seven a spread around the
// range.
int32_t pickInt(Entropy& e, int32_t id)
{
    const IntLimits l = intLimits(id);
    switch (e.below(16)) {
    case 0: return l.low;
    case 1: return l.low - 1;
    case 2: return l.high;
    // The test keeps the + 1 from overflowing if a range ends at INT_MAX.
    case 3: return l.high == INT_MAX ? INT_MAX : l.high + 1;
    case 4: return 0;
    case 5: return -1;
    case 6: return e.chance(50) ? INT_MIN : INT_MAX;
    case 7: return static_cast<int32_t>(e.u32());
    case 8: return 1;
    default: {
        // Mostly inside the range (a little beyond it on both sides).
        const int64_t span = static_cast<int64_t>(l.high) - l.low + 5;
        // For the order, 3 to 20, span is 20 - 3 + 5 = 22, so the result runs from 3 - 2 = 1 to
        // 22, two beyond each end. The 64-bit sums cannot overflow for any pair of 32-bit ends.
        return static_cast<int32_t>(l.low - 2 + static_cast<int64_t>(e.below(static_cast<uint32_t>(span))));
    }
    }
}

// Lengths in samples: powers of two, one either side of them, the 2^30 border.
int32_t pickLength(Entropy& e, const Flavour& f)
{
    // Without big lengths no result exceeds 65536, which bounds the work one sweep can ask for.
    // INT_MIN and -1 stay in the pool because a negative length costs no samples.
    if (!f.bigLengths) {
        switch (e.below(12)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return 1;
        case 3: return 1025;
        case 4: return 1000;
        case 5: return 15;
        case 6: return INT_MIN;
        // The shift is 1 to 16, so this gives 2 to 65536; the next case gives 3 to 32769, each one
        // past a power of two.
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
    // 2^30 is the largest power of two an int32_t holds. One more cannot be rounded up to a power
    // of two in that type, which makes the pair the border worth drawing.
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
    // Cases 16 to 21 can come up only when the flavour allows non-finite values. They include
    // DBL_MAX and -1e300, which are finite but likely to overflow in later arithmetic.
    const uint32_t choices = f.nonFinite ? 22 : 16;
    switch (e.below(choices)) {
    case 0: return l.low;
    // The nearest double below the end, for a comparison that is off by the smallest step. With an
    // end of 0.0 this is the negative subnormal closest to zero.
    case 1: return nextafter(l.low, -INFINITY);
    case 2: return l.low - 1.0;
    case 3: return l.high;
    case 4: return nextafter(l.high, INFINITY);
    case 5: return l.high + 1.0;
    case 6: return 0.0;
    // Compares equal to 0.0 but carries the sign bit, so it passes a "less than 0" test unchanged.
    case 7: return -0.0;
    // The first is the smallest positive double, the second the largest one below DBL_MIN.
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
        // Any 64-bit pattern read as a double, which may be finite, infinite or NaN. memcpy does
        // this without breaking the aliasing rules.
        uint64_t bits = e.u64();
        double d;
        memcpy(&d, &bits, sizeof d);
        return d;
    }
    // The factor runs from -0.1 to 1.1, so a value may lie a tenth of the range outside either
    // end: for a phase of -180 to 180 that is -216 to 216.
    default: return l.low + (l.high - l.low) * (1.2 * e.unit() - 0.1);
    }
}

// Amplitudes: the unit decides the meaning, so the pool spans all three units.
double pickAmplitude(Entropy& e, const Flavour& f)
{
    static const double kPool[] = {0.0, -1.0, -200.0, -90.30899869919436, -6.0, 3.0, 50.0, 100.0, 150.0,
                                   1.9, -1.9, 40000.5, 16384.0, 32768.0, 1073741696.0, 2147483520.0, 1e12};
    // Half the draws come from the fixed pool; the rest go to pickReal, where the flavour may add
    // non-finite values.
    if (e.chance(50))
        return kPool[e.below(sizeof kPool / sizeof kPool[0])];
    return pickReal(e, 4, f);
}

uint32_t pickFlags(Entropy& e)
{
    // Drawn before the case is known, so this draw is spent even where the chosen case ignores t.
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
    // 0x007C is the four kTypeBits together with 0x0010, a bit that no other fixed combination
    // here sets.
    case 20: return 0x2002;
    case 21: return 0x0100 | 0x0004 | 0x0008 | 0x0020 | 0x0040;
    case 22: return e.u32() & 0x21FF;
    // The first of the two random cases keeps only the bits in 0x21FF; the default lets all 32
    // vary.
    default: return e.u32();
    }
}

// The result lies between 0 and 16384, whatever the block length is. Negative and extreme counts
// are left to pickPinCount.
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
    // A block length may itself be -1 or INT_MAX, as pickBlockLength draws them; outside 0 to
    // 16384 it is replaced by 512.
    case 9: case 10: return blockLength >= 0 && blockLength <= 16384 ? blockLength : 512;
    default: return static_cast<int32_t>(e.below(8193));
    }
}

// Adds the counts that pickCount does not give, -1 and the two int extremes, and passes on to it
// in eight of twelve cases.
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
        // INT_MAX is kept for big lengths because a length in seconds is multiplied by the rate:
        // half a second would be more than a billion samples. Otherwise the highest rate is
        // 1000000.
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

// 1 comes up in eight of ten draws, 0 and 2 in one each.
int32_t pickSelector(Entropy& e)
{
    switch (e.below(10)) {
    case 0: return 0;
    case 1: return 2;
    default: return 1;
    }
}

// c.value must have room for size bytes; the largest value put here is the pin record with 60.
// Bytes beyond size keep what they held.
void putBytes(Call& c, const void* v, uint32_t size)
{
    memcpy(c.value, v, size);
    c.size = size;
}

void fillPinRecord(Call& c, uint32_t flags, int32_t count)
{
    // A PinBuffer record: data null, flags, word 2, count, word 4 = count.
    uint32_t words[15] = {};
    // Fifteen words make the 60 bytes that propertyValueSize gives for the pin type. The words not
    // set here stay 0, and a negative count keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
    words[1] = flags;
    words[3] = static_cast<uint32_t>(count);
    words[4] = static_cast<uint32_t>(count);
    putBytes(c, words, sizeof words);
}

// The number of bytes stored for each id has to agree with propertyValueSize, so a property that
// changes its type must change in both.
Call setPropertyCall(Entropy& e, int32_t id, const Flavour& f, int32_t blockLength)
{
    Call c;
    c.op = Op::SetProperty;
    c.id = id;
    switch (id) {
    case kPropMute: {
        // Repetition sets the weights: six of ten draws leave the output audible. 2 and 255 test a
        // switch byte that is neither 0 nor 1.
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
        // Without big lengths a finite value above 0.6 in magnitude is folded back with its sign
        // kept: 7.5 becomes about 0.3, and -7.5 about -0.3. Magnitudes from 1e30 up, infinities
        // and NaN pass unchanged, so the setter still meets them. One draw in twenty skips this
        // for a fixed length.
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
            // Six in ten entries are plausible: an index from 0 to 5.5 in halves, or a level from
            // 0 to 100 percent. The others take pickReal's edges, which for an index are divided
            // by 30 to bring them nearer to a multiple of the fundamental.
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
        // An id outside the table still gets four random bytes, so the call carries a value
        // although propertyValueSize gives 0 for that id.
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
    // One in ten of these ids lies outside the table, half of them -1 and half up to 999 past the
    // last valid id. Over all draws that is about one id in eighty.
    case 2: return e.chance(90) ? static_cast<int32_t>(e.below(kPropertyCount)) : (e.chance(50) ? -1 : kPropertyCount + static_cast<int32_t>(e.below(1000)));
    default: return static_cast<int32_t>(e.below(kPropertyCount));
    }
}


uint32_t propertyValueSize(int32_t id)
{
    switch (id) {
    case kPropMute: case kPropLoop: return 1;
    case kPropPinType: return 60;
    case kPropAmplitude: case kPropMinFrequency: case kPropVariance: case kPropMean: case kPropFrequency: case kPropInitialPhase: case kPropLengthSeconds: case kPropMaxFrequency: return 8;
    case kPropHarmonicsIndex: case kPropHarmonicsAmplitude: return 40;
    // 0 stands for an id outside the table, which has no value size.
    default: return id >= 0 && id < kPropertyCount ? 4 : 0;
    }
}

}  // namespace fuzz
