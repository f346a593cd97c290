/*
 * Takes a property id with a raw value from the host, limits the value, stores it in the PlugIn
 * object and reports the change back. setProperty picks the step by id; the steps with dependent
 * state then rebuild it from the fields just stored, so the store has to come first. Many steps
 * compare the request with the stored value before limiting it, so an out-of-range request is
 * stored and reported again even if the limited result is the old value. Amplitude is held both in
 * the chosen unit and in sample units, and length both in samples and in seconds, and the handlers
 * update the two together.
 */
#include "settings/setters.h"

#include <string.h>

#include "host/host_services.h"
#include "noise/frequency_sweep.h"
#include "noise/noise_buffers.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"
#include "settings/visibility.h"
#include "synth/mls.h"
#include "synth/sample_math.h"
#include "synth/sample_store.h"

// The doubling loop in setLengthSamples stops at the first power of two that is not below this
// limit. With a limit of 3000 it would end at 4096, past the limit.
static_assert(kMaxFrequencySweepLength > 0 && (kMaxFrequencySweepLength & (kMaxFrequencySweepLength - 1)) == 0,
              "the frequency-domain length limit is a power of two");

namespace {

// The host's value memory carries no alignment promise: read and write it bytewise.
template <typename T>
T readValue(const void* value)
{
    T v;
    memcpy(&v, value, sizeof v);
    return v;
}

int32_t limitInt(int32_t v, int32_t low, int32_t high)
{
    return v < low ? low : (v > high ? high : v);
}

// Any domain but "Time" counts as "Frequency", also one the host wrote out of range.
bool frequencyDomain(const PlugIn& p) { return p.domain != kDomainTime; }

// An integer setting with a lower bound: compared before the bound is applied.
void storeWithLowerBound(PlugIn& p, int32_t& field, int32_t bound, int32_t v, int32_t id)
{
    // With bound 1 and a stored 1, a request of 0 passes this test, is stored as 1 and is
    // reported, so the host learns that its 0 was not taken.
    if (v == field)
        return;
    field = v < bound ? bound : v;
    notifyPropertyChanged(p, id);
}

// value must point to kHarmonicCount doubles in writable memory, because negative entries are
// replaced by 0 in the caller's array as well. There is no unchanged-value test: each call stores
// and notifies.
void setHarmonics(PlugIn& p, double (&field)[kHarmonicCount], void* value, int32_t id)
{
    uint8_t* bytes = static_cast<uint8_t*>(value);
    for (int32_t k = 0; k < kHarmonicCount; ++k) {
        double v = readValue<double>(bytes + k * sizeof(double));
        if (v < 0.0) {
            v = 0.0;
            memcpy(bytes + k * sizeof(double), &v, sizeof v);  // the caller sees the limit too
        }
        field[k] = v;
    }
    notifyPropertyChanged(p, id);
}

void setSignalOutput(PlugIn& p, int32_t v)
{
    if (v == p.signalOutput)
        return;
    v = limitInt(v, kOutputNoise, kOutputSweep);
    // Withdrawal works from the recorded ids and announcement from the current signalOutput. The
    // new value therefore goes between the two, and withdrawing later would remove the properties
    // just announced.
    withdrawProperties(p);
    p.signalOutput = v;
    announceProperties(p);
    restartOutput(p);
    notifyPropertyChanged(p, kPropSignalOutput);
}

void setNoiseType(PlugIn& p, int32_t v)
{
    if (v == p.noiseType)
        return;
    v = limitInt(v, kNoiseWhite, kNoiseInterp);
    withdrawProperties(p);
    p.noiseType = v;
    announceProperties(p);
    notifyPropertyChanged(p, kPropNoiseType);
    // Reached only when the type changes; choosing the current type again returns above and leaves
    // the generator state alone.
    if (v == kNoiseMls)
        setUpMls(p);
    if (v == kNoisePink)
        setUpPinkNoise(p);
}

// Choosing the current domain again skips the block below but still restarts the output and, in
// the frequency domain, synthesizes the sweep again.
void setDomain(PlugIn& p, int32_t v)
{
    if (v != p.domain) {
        v = limitInt(v, kDomainTime, kDomainFrequency);
        withdrawProperties(p);
        p.domain = v;
        announceProperties(p);
        notifyPropertyChanged(p, kPropDomain);
        if (v == kDomainFrequency) {
            // One less than the length, so that a length that is already a power of two
            // still passes the unchanged-value test and is re-rounded. INT32_MIN (only
            // reachable through the hidden-settings addresses) has no predecessor; any
            // negative request gives the same result.
            const int32_t n = p.lengthSamples > INT32_MIN ? p.lengthSamples - 1 : -1;
            // Needs p.domain already stored, since setLengthSamples rounds only in the frequency
            // domain. A length of 1000 is passed as 999 and becomes 1024 if the limit allows; 1024
            // is passed as 1023 and stays 1024.
            setLengthSamples(p, n);
        }
    }
    restartOutput(p);
    if (frequencyDomain(p))
        synthesizeFrequencySweep(p);
}

void setAmplitudeUnit(PlugIn& p, int32_t v)
{
    if (v == p.amplitudeUnit)
        return;
    v = limitInt(v, kUnitLinear, kUnitPercent);
    // The amplitude keeps its size in sample units; only its number changes.
    p.amplitudeLinear = linearFromAmplitude(p);
    // linearFromAmplitude above must still see the old unit and amplitudeFromLinear below the new
    // one. With fullScale 32768, 50 percent becomes 16384 in sample units and then about -6.02
    // dBFS.
    p.amplitudeUnit = v;
    p.amplitude = amplitudeFromLinear(p);
    notifyPropertyChanged(p, kPropAmplitude);
    notifyPropertyChanged(p, kPropAmplitudeUnit);
}

void setAmplitude(PlugIn& p, double v)
{
    if (v != p.amplitude) {
        p.amplitude = clampAmplitude(p, p.amplitudeUnit, v);
        notifyPropertyChanged(p, kPropAmplitude);
        p.amplitudeLinear = linearFromAmplitude(p);
    }
    // Runs for an unchanged amplitude too, and after amplitudeLinear has been brought up to date.
    if (p.signalOutput == kOutputSweep && frequencyDomain(p))
        synthesizeFrequencySweep(p);
}

// One property id serves two fields: the pink noise minimum and the sweep minimum. The current
// signal and noise type select the field, and under any other signal or noise type the request is
// dropped without a notification.
void setMinFrequency(PlugIn& p, double v)
{
    const bool pink = p.signalOutput == kOutputNoise && p.noiseType == kNoisePink;
    const bool sweep = p.signalOutput == kOutputSweep;
    if (!pink && !sweep)
        return;
    double& target = pink ? p.pinkMinFrequency : p.sweepMinFrequency;
    if (v == target)
        return;
    if (v < 0.1)
        v = 0.1;
    // Applied after the 0.1 floor, so the maximum wins: with maxFrequency 0.05, a request of 0.01
    // is raised to 0.1 and then lowered to 0.05.
    if (sweep && v > p.maxFrequency)
        v = p.maxFrequency;
    target = v;
    if (pink)
        setUpPinkNoise(p);
    notifyPropertyChanged(p, kPropMinFrequency);
}

void setOrder(PlugIn& p, int32_t v)
{
    if (v == p.mlsOrder)
        return;
    // A request of 25 is stored as 20. Sending 25 again differs from the stored 20, so the set-up
    // runs once more.
    p.mlsOrder = limitInt(v, 3, 20);
    setUpMls(p);
    notifyPropertyChanged(p, kPropOrder);
}

}  // namespace

void setProperty(PlugIn& p, int32_t id, void* value)
{
    if (id < 0 || id >= kPropertyCount || value == nullptr)
        return;

    switch (id) {
    case kPropMute:
        // The byte is stored as it comes, and processBlock mutes only when it equals 1.
        p.mute = readValue<uint8_t>(value);
        notifyPropertyChanged(p, kPropMute);
        break;
    case kPropPinType:
        // Passes the caller's own record instead of a copy, because the handler writes into it.
        applyPinType(p, static_cast<PinBuffer*>(value));
        break;
    case kPropSignalOutput:
        setSignalOutput(p, readValue<int32_t>(value));
        break;
    case kPropAmplitudeUnit:
        setAmplitudeUnit(p, readValue<int32_t>(value));
        break;
    case kPropAmplitude:
        setAmplitude(p, readValue<double>(value));
        break;
    case kPropMinFrequency:
        setMinFrequency(p, readValue<double>(value));
        break;
    case kPropSeed:
        storeWithLowerBound(p, p.seed, 0, readValue<int32_t>(value), kPropSeed);
        seedNumberGenerator(p);  // also when the seed is unchanged
        break;
    case kPropVariance:
        // The high limit lies below the low one, which setClampedReal takes as a lower limit only:
        // -2 becomes 0, while 1e6 stays.
        setClampedReal(p, p.variance, 0.0, -1.0, readValue<double>(value), kPropVariance);
        break;
    case kPropMean:
        // Equal limits switch the limiting off, so a negative mean is kept.
        setClampedReal(p, p.mean, 0.0, 0.0, readValue<double>(value), kPropMean);
        break;
    case kPropOrder:
        setOrder(p, readValue<int32_t>(value));
        break;
    case kPropPeriod:
        // The two noise types keep separate periods; with any other type the value is ignored.
        if (p.noiseType == kNoiseHold)
            storeWithLowerBound(p, p.holdPeriod, 1, readValue<int32_t>(value), kPropPeriod);
        else if (p.noiseType == kNoiseInterp)
            storeWithLowerBound(p, p.interpPeriod, 1, readValue<int32_t>(value), kPropPeriod);
        break;
    case kPropInitialDelay:
        storeWithLowerBound(p, p.initialDelay, 0, readValue<int32_t>(value), kPropInitialDelay);
        break;
    case kPropDistance:
        storeWithLowerBound(p, p.pulseDistance, 1, readValue<int32_t>(value), kPropDistance);
        // The pulse restarts from position 0 even when the distance is unchanged; unlike
        // restartOutput, this does not apply the initial delay.
        p.pulsePosition = 0;
        p.pulsePhase = 0;
        break;
    case kPropLoop:
        if (p.signalOutput == kOutputPulse)
            p.pulseLoop = readValue<uint8_t>(value);
        else if (p.signalOutput == kOutputSweep)
            p.sweepLoop = readValue<uint8_t>(value);
        // The notification and the restart happen for every signal, although only pulse and sweep
        // store the flag.
        notifyPropertyChanged(p, kPropLoop);
        restartOutput(p);
        break;
    case kPropRepetitions:
        if (p.signalOutput == kOutputPulse)
            storeWithLowerBound(p, p.pulseRepetitions, 1, readValue<int32_t>(value), kPropRepetitions);
        else if (p.signalOutput == kOutputSweep)
            storeWithLowerBound(p, p.sweepRepetitions, 1, readValue<int32_t>(value), kPropRepetitions);
        p.repetitionCount = 0;
        break;
    case kPropFrequency:
        // The upper limit is half the sample rate, 24000 at 48000. With a sample rate of 0 both
        // limits are 0, which means no limit.
        setClampedReal(p, p.frequency, 0.0, p.sampleRate * 0.5, readValue<double>(value), kPropFrequency);
        break;
    case kPropInitialPhase:
        setClampedReal(p, p.initialPhase, -180.0, 180.0, readValue<double>(value), kPropInitialPhase);
        break;
    case kPropHarmonicsIndex:
        setHarmonics(p, p.harmonicIndex, value, kPropHarmonicsIndex);
        break;
    case kPropSweepLaw: {
        const int32_t v = readValue<int32_t>(value);
        if (v != p.sweepLaw) {
            p.sweepLaw = limitInt(v, kSweepLinear, kSweepLogarithmic);
            notifyPropertyChanged(p, kPropSweepLaw);
        }
        restartOutput(p);
        if (frequencyDomain(p))
            synthesizeFrequencySweep(p);
        break;
    }
    case kPropDomain:
        setDomain(p, readValue<int32_t>(value));
        break;
    case kPropLengthSamples:
        setLengthSamples(p, readValue<int32_t>(value));
        if (frequencyDomain(p))
            synthesizeFrequencySweep(p);
        break;
    case kPropLengthSeconds:
        setLengthSeconds(p, readValue<double>(value));
        if (frequencyDomain(p))
            synthesizeFrequencySweep(p);
        break;
    case kPropMaxFrequency:
        // If the sweep minimum lies above half the sample rate, only the lower limit holds: with a
        // minimum of 30000 at a rate of 48000, a request of 10000 becomes 30000.
        setClampedReal(p, p.maxFrequency, p.sweepMinFrequency, p.sampleRate * 0.5, readValue<double>(value),
                       kPropMaxFrequency);
        break;
    case kPropNoiseType:
        setNoiseType(p, readValue<int32_t>(value));
        break;
    case kPropHarmonicsAmplitude:
        setHarmonics(p, p.harmonicAmplitude, value, kPropHarmonicsAmplitude);
        break;
    case kPropMuteAllHarmonics:
        // This switch is four bytes wide, as its descriptor states; the mute and loop switches are
        // one byte.
        p.muteAllHarmonics = readValue<int32_t>(value);
        notifyPropertyChanged(p, kPropMuteAllHarmonics);
        break;
    }
}

void applyPinType(PlugIn& p, PinBuffer* record)
{
    if (record == nullptr)
        return;
    const uint32_t flags = record->flags;
    const bool kindWithType = (flags & (kSampleBlock | kSingleValue)) != 0 &&
                              (flags & (kFloat64 | kFloat32 | kInt32 | kInt16)) != 0;
    // A double block is accepted by itself, while a sample block or single value also needs one of
    // the four sample type bits. A rejected record changes nothing, and this return precedes the
    // begin notice, so each begin is matched by an end.
    if ((flags & kDoubleBlock) == 0 && !kindWithType)
        return;

    callHost(p, kHostBeginChange, 0, 0);
    // Marks the record before the host receives it; only the first byte of word2 changes.
    reinterpret_cast<uint8_t*>(&record->word2)[0] = 1;
    callHost(p, kHostSetPinType, 0, static_cast<int32_t>(reinterpret_cast<uintptr_t>(record)));
    notifyPropertyChanged(p, kPropPinType);
    if (p.signalOutput == kOutputNoise) {
        releaseNoiseBuffers(p);
        allocateNoiseBuffers(p);
    }
    // The pulse distance follows the block length for every signal: a count of 512 gives 512, a
    // count of 0 gives 1.
    p.pulseDistance = record->count < 1 ? 1 : record->count;
    p.pulsePosition = 0;
    p.pulsePhase = 0;
    notifyPropertyChanged(p, kPropDistance);
    callHost(p, kHostEndChange, 0, 0);
}

void setClampedReal(PlugIn& p, double& field, double low, double high, double v, int32_t id)
{
    if (v == field)
        return;
    // Equal limits mean no limit; a low limit above the high one is a lower limit only.
    if (low != high) {
        if (v < low)
            v = low;
        if (low < high && v > high)
            v = high;
    }
    field = v;
    notifyPropertyChanged(p, id);
}

void setLengthSamples(PlugIn& p, int32_t n)
{
    // Compares with the rounded length: at 1024 in the frequency domain, a request of 1000 goes
    // through and gives 1024 again, whereas 1024 returns without resetting the position.
    if (n == p.lengthSamples)
        return;
    if (n < 0)
        n = 0;
    if (frequencyDomain(p)) {
        if (p.sampleRate <= 0) {
            p.lengthSamples = 0;
        } else {
            // The smallest power of two not below n, up to the largest length the
            // synthesis holds; the bound also keeps the doubling from overflowing.
            int32_t power = 1;
            // A request of 0 ends at 1, and one above the limit ends at the limit.
            while (power < n && power < kMaxFrequencySweepLength)
                power *= 2;
            p.lengthSamples = power;
        }
    } else {
        p.lengthSamples = n;
    }
    // Uses the stored length, so a request rounded from 1000 to 1024 at 48000 reports about
    // 0.02133 seconds. The test avoids a division by zero.
    p.lengthSeconds = p.sampleRate > 0 ? p.lengthSamples / static_cast<double>(p.sampleRate) : 0.0;
    notifyPropertyChanged(p, kPropLengthSeconds);
    p.sampleIndex = 0;
    p.repetitionCount = 0;
    notifyPropertyChanged(p, kPropLengthSamples);
}

void setLengthSeconds(PlugIn& p, double x)
{
    // Stays as requested if the sample count does not change: at 48000 with 1024 samples, 0.02134
    // seconds truncates to 1024 and the setter returns early. Otherwise the setter replaces it
    // with the exact duration of the stored length.
    p.lengthSeconds = x < 0.0 ? 0.0 : x;
    // A product outside the 32-bit range (or NaN) truncates to INT32_MIN, which the
    // sample setter turns into 0.
    setLengthSamples(p, truncateToInt32(p.lengthSeconds * p.sampleRate));
    // Covers that early return, where the sample setter notifies nothing; after a changed length
    // the host hears of the seconds twice.
    notifyPropertyChanged(p, kPropLengthSeconds);
}

void restartOutput(PlugIn& p)
{
    p.sampleIndex = 0;
    // Only a pulse starts from the initial delay; for other signals pulsePosition keeps its value.
    if (p.signalOutput == kOutputPulse)
        p.pulsePosition = p.initialDelay;
    p.pulsePhase = 0;
    p.repetitionCount = 0;
}

double clampAmplitude(const PlugIn& p, int32_t unit, double v)
{
    switch (unit) {
    case kUnitDbfs:
        if (v < p.fullScaleDb)
            v = p.fullScaleDb;
        if (v > 0.0)
            v = 0.0;
        return v;
    case kUnitPercent:
        if (v < 0.0)
            v = 0.0;
        if (v > 100.0)
            v = 100.0;
        return v;
    default:  // "Linear": no upper limit
        return v < 0.0 ? 0.0 : v;
    }
}

// With fullScale 32768, -20 dBFS gives 3276.8 and 50 percent gives 16384.
double linearFromAmplitude(const PlugIn& p)
{
    switch (p.amplitudeUnit) {
    case kUnitDbfs: return exp10Of(p.amplitude / 20.0) * p.fullScale;
    case kUnitPercent: return p.fullScale * p.amplitude / 100.0;
    default: return p.amplitude;
    }
}

double amplitudeFromLinear(const PlugIn& p)
{
    switch (p.amplitudeUnit) {
    case kUnitDbfs:
        // The threshold is compared with the linear value itself, not with its ratio to
        // full scale.
        if (p.amplitudeLinear > 1.0 / p.fullScale)
            return 20.0 * log10Of(p.amplitudeLinear / p.fullScale);
        // Zero and negative values end here too, so the logarithm never receives them as long as
        // fullScale is positive.
        return p.fullScaleDb;
    case kUnitPercent: return p.amplitudeLinear / p.fullScale * 100.0;
    default: return p.amplitudeLinear;
    }
}
