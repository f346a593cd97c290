// Every output kind, the edge settings that once divided by zero, and every pin
// representation, rendered through testhost on a fresh thread (the white-noise
// sequence belongs to the thread) with a chosen call environment. Shared by the host
// environment test and the digest test.
#pragma once

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace catalogue {

using testhost::Host;
using testhost::HostConfig;

// Renders named settings in named pin representations and returns the raw bytes with the host's
// complaints. A Signal carries a function that sets up a loaded host, mostly through the small
// helpers below. render wraps that function in one fixed life cycle: load, announce, configure,
// start, blocks, stop, unload; withHost gives the cycle a thread and a host of its own. Both
// tables are function-local statics handed out by reference, so a caller may hold on to an entry
// while it renders. digest then turns the collected bytes into one number.
struct Signal {
    const char* name;
    std::function<void(Host&)> configure;  // the settings after load, before start
};

inline void linearAmplitude(Host& h, double amplitude)
{
    // The unit goes in before the value, because the value is read in the unit in force: with dBFS
    // set, 1000 would be limited to 0 dBFS.
    h.setInt(kPropAmplitudeUnit, kUnitLinear);
    h.setReal(kPropAmplitude, amplitude);
}

inline void noise(Host& h, int32_t type)
{
    // The output kind comes first: a property that the current kind does not show can be dropped,
    // as "Min Frequency [Hz]" is while "Pure Tone" is chosen.
    h.setInt(kPropSignalOutput, kOutputNoise);
    h.setInt(kPropNoiseType, type);
    linearAmplitude(h, 1000.0);
}

inline void sweep(Host& h, int32_t law, int32_t domain, int32_t length, double f1 = 50.0, double f2 = 5000.0)
{
    h.setInt(kPropSignalOutput, kOutputSweep);
    linearAmplitude(h, 1000.0);
    h.setInt(kPropSweepLaw, law);
    // Min goes in before Max, since Max is limited from below by the Min in force: with Min at
    // 100, a Max of 50 is stored as 100.
    h.setReal(kPropMinFrequency, f1);
    h.setReal(kPropMaxFrequency, f2);
    // "Loop" is a one-byte property, so it needs setByte where its neighbours take setInt.
    h.setByte(kPropLoop, 1);
    // The length before the domain: in the frequency domain every setting synthesises
    // the sweep again, and the default length is half a million samples.
    h.setInt(kPropLengthSamples, length);
    // Entering the frequency domain rounds the length up to a power of two. The catalogue's
    // lengths there, 1024, 2 and 8, pass through unchanged.
    h.setInt(kPropDomain, domain);
}

inline void tone(Host& h)
{
    h.setInt(kPropSignalOutput, kOutputPureTone);
    linearAmplitude(h, 1000.0);
    h.setReal(kPropFrequency, 997.3);
    h.setReal(kPropInitialPhase, 30.0);
    // Five doubles fill the 40 bytes of the property. The zero in the middle puts a harmonic
    // without amplitude between two that have one.
    const double amplitudes[5] = {10.0, 20.0, 0.0, 5.0, 1.0};
    h.setArray(kPropHarmonicsAmplitude, amplitudes);
}

// The ordinary settings of every kind, then the edge settings.
inline const std::vector<Signal>& signals()
{
    // Built once, on first use. The digest test looks its records up by these names, so a renamed
    // entry no longer finds its digest, while a moved one still does.
    static const std::vector<Signal> kSignals = {
        {"white", [](Host& h) { noise(h, kNoiseWhite); }},
        {"pink", [](Host& h) { noise(h, kNoisePink); h.setReal(kPropMinFrequency, 30.0); }},
        {"gaussian", [](Host& h) { noise(h, kNoiseGaussian); }},
        {"mls", [](Host& h) { noise(h, kNoiseMls); h.setInt(kPropOrder, 10); }},
        {"hold", [](Host& h) { noise(h, kNoiseHold); h.setInt(kPropPeriod, 5); }},
        {"interp", [](Host& h) { noise(h, kNoiseInterp); h.setInt(kPropPeriod, 6); }},
        {"silence", [](Host& h) { h.setInt(kPropSignalOutput, kOutputSilence); }},
        {"constant", [](Host& h) { h.setInt(kPropSignalOutput, kOutputConstant); linearAmplitude(h, 123.4); }},
        {"constant at -30.308998699194358 dBFS",
         [](Host& h) {
             // The level equals 20 * log10(1000 / 32768), so this is the amplitude 1000 on the
             // 16-bit scale, reached through the logarithmic unit.
             h.setInt(kPropSignalOutput, kOutputConstant);
             h.setInt(kPropAmplitudeUnit, kUnitDbfs);
             h.setReal(kPropAmplitude, -30.308998699194358);
         }},
        {"pulse",
         [](Host& h) {
             // Fifteen pulses 100 samples apart span about 1500 samples, so with "Loop" off a
             // 6000-sample render also covers what follows the last pulse.
             h.setInt(kPropSignalOutput, kOutputPulse);
             linearAmplitude(h, 1000.0);
             h.setInt(kPropDistance, 100);
             h.setByte(kPropLoop, 0);
             h.setInt(kPropRepetitions, 15);
         }},
        {"tone with harmonics", tone},
        {"tone at 12.5 percent",
         [](Host& h) {
             // tone leaves 1000 in linear units. Switching the unit converts that value, and the
             // 12.5 then replaces it.
             tone(h);
             h.setInt(kPropAmplitudeUnit, kUnitPercent);
             h.setReal(kPropAmplitude, 12.5);
         }},
        {"time-domain sweep, linear", [](Host& h) { sweep(h, kSweepLinear, kDomainTime, 1500); }},
        {"time-domain sweep, logarithmic", [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime, 1500); }},
        {"frequency-domain sweep, linear", [](Host& h) { sweep(h, kSweepLinear, kDomainFrequency, 1024); }},
        {"frequency-domain sweep, logarithmic", [](Host& h) { sweep(h, kSweepLogarithmic, kDomainFrequency, 1024); }},
        // The edge settings.
        {"logarithmic sweep, Min Frequency == Max Frequency",
         [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime, 1500, 1000.0, 1000.0); }},
        {"linear sweep of length 0", [](Host& h) { sweep(h, kSweepLinear, kDomainTime, 0); }},
        {"logarithmic sweep of length 0", [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime, 0); }},
        {"linear sweep, Length [sec] 1e30",
         [](Host& h) { sweep(h, kSweepLinear, kDomainTime, 1500); h.setReal(kPropLengthSeconds, 1e30); }},
        {"logarithmic sweep, Length [sec] 1e30",
         [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime, 1500); h.setReal(kPropLengthSeconds, 1e30); }},
        {"frequency-domain logarithmic sweep of 2 samples",
         [](Host& h) { sweep(h, kSweepLogarithmic, kDomainFrequency, 2); }},
        {"frequency-domain logarithmic sweep of 8 samples",
         [](Host& h) { sweep(h, kSweepLogarithmic, kDomainFrequency, 8); }},
    };
    return kSignals;
}

struct Representation {
    const char* name;
    uint32_t flags;
    // Bytes per sample as renderBlock delivers them. It must agree with flags, because render cuts
    // each block at sample count times width.
    size_t width;
};

inline const std::vector<Representation>& representations()
{
    // DoubleBlock must stay first, as the digest test takes entry 0 for its double renders. The
    // order of the rest matters too: it is the order in which a case's bytes are joined before
    // hashing.
    static const std::vector<Representation> kRepresentations = {
        {"DoubleBlock", kDoubleBlock, 8},
        {"Int16", kSampleBlock | kInt16, 2},
        {"Int32", kSampleBlock | kInt32, 4},
        {"Float32", kSampleBlock | kFloat32, 4},
        {"Float64", kSampleBlock | kFloat64, 8},
        {"Int32 and Float32", kSampleBlock | kInt32 | kFloat32, 4},
        {"SingleValue Float64", kSingleValue | kFloat64, 8},
        {"SingleValue Int16", kSingleValue | kInt16, 2},
    };
    return kRepresentations;
}

struct Rendered {
    // Samples of all blocks end to end, total * width bytes after a full run and empty if the host
    // failed to load.
    std::vector<uint8_t> bytes;
    std::vector<std::string> violations;
};

// Runs body on a fresh host on a fresh thread and collects the host's violations.
inline std::vector<std::string> withHost(HostConfig config, const std::function<void(Host&)>& body)
{
    std::vector<std::string> violations;
    // Capturing by reference is sound because the thread is joined before this function returns.
    // The join also orders the worker's writes to violations before the read below, so no lock is
    // needed.
    std::thread worker([&] {
        Host host(config);
        // The return below leaves only the thread's function: body does not run, and the caller
        // gets this one entry.
        if (!host.load()) {
            violations.push_back("LoadEffect returned null");
            return;
        }
        body(host);
        // Unloading comes before the list is fetched, so that complaints raised by the unload are
        // in it.
        host.unload();
        violations = host.violations();
    });
    worker.join();
    return violations;
}

// total samples of signal in representation rep, in blocks of blockSize.
inline Rendered render(const Signal& signal, const Representation& rep, int32_t total, int32_t blockSize,
                       const testhost::abi::CallEnvironment& environment = {}, int32_t sampleRate = 48000)
{
    Rendered r;
    HostConfig config;
    config.blockLength = blockSize;
    config.sampleRate = sampleRate;
    config.pinFlags = rep.flags;
    config.pinCount = blockSize;
    config.environment = environment;
    r.violations = withHost(config, [&](Host& host) {
        host.announceProperties();
        signal.configure(host);
        host.start();
        // The last block may be short: 2500 samples in blocks of 1000 go as 1000, 1000 and 500.
        // blockSize must be positive, or done would not advance.
        for (int32_t done = 0; done < total;) {
            const int32_t n = std::min(blockSize, total - done);
            const std::vector<uint8_t> block = host.renderBlock(rep.flags, n);
            // Only the n samples asked for are kept, so renderBlock must return at least n * width
            // bytes.
            r.bytes.insert(r.bytes.end(), block.begin(), block.begin() + static_cast<size_t>(n) * rep.width);
            done += n;
        }
        host.stop();
    });
    return r;
}

// 64-bit FNV-1a: a digest of whole outputs that any changed bit changes.
inline uint64_t digest(const std::vector<uint8_t>& bytes, uint64_t h = 0xCBF29CE484222325ull)
{
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

}  // namespace catalogue
