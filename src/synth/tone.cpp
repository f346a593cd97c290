#include "synth/tone.h"

#include <math.h>

#include "synth/element_store.h"
#include "synth/sample_math.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

// What one block needs, taken from the settings once: nothing changes them while a
// block is filled, and each product below is the one the per-sample formula forms first,
// so hoisting it changes no bit of the result.
struct ToneSetup {
    double angular;        // f0 * 2pi
    double phase;          // (phi / 180) * pi
    double sampleRate;     // fs
    double amplitude;      // A
    int32_t harmonicCount; // harmonics that take part, in order
    double harmonicAngular[kHarmonicCount];  // (f0 * 2pi) * ratio
    double harmonicGain[kHarmonicCount];     // (ak * A) / 100
};

ToneSetup makeSetup(const PlugIn& p)
{
    ToneSetup s;
    const double f0 = p.frequency;
    s.sampleRate = static_cast<double>(p.sampleRate);
    s.angular = f0 * kTwoPi;
    s.phase = (p.initialPhase / 180.0) * kPi;
    s.amplitude = p.amplitudeLinear;
    s.harmonicCount = 0;
    if (p.muteAllHarmonics != 0)
        return s;
    for (int32_t k = 0; k < kHarmonicCount; ++k) {
        const double ratio = p.harmonicIndex[k];
        const double level = p.harmonicAmplitude[k];
        // At or above half the sample rate a harmonic is left out, not folded back.
        if (level > 0.0 && ratio > 0.0 && ratio * f0 < s.sampleRate * 0.5) {
            s.harmonicAngular[s.harmonicCount] = s.angular * ratio;
            s.harmonicGain[s.harmonicCount] = (level * s.amplitude) / 100.0;
            ++s.harmonicCount;
        }
    }
    return s;
}

// The fundamental's sine times A and each harmonic's term, for index n.
struct ToneTerms {
    double fundamental;
    double harmonic[kHarmonicCount];
};

inline void computeTerms(const ToneSetup& s, int32_t index, ToneTerms& t)
{
    const double n = static_cast<double>(index);
    t.fundamental = sineOf((s.angular * n) / s.sampleRate + s.phase) * s.amplitude;
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        t.harmonic[k] = sineOf((s.harmonicAngular[k] * n) / s.sampleRate + s.phase) * s.harmonicGain[k];
}

// Each representation adds in its own arithmetic: the integers truncate every term on
// its own and wrap, the floats round after every addition.
inline double sumFloat64(const ToneSetup& s, const ToneTerms& t)
{
    double x = t.fundamental;
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = x + t.harmonic[k];
    return x;
}

inline float sumFloat32(const ToneSetup& s, const ToneTerms& t)
{
    float x = storeFloat32(t.fundamental);
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = storeFloat32(t.harmonic[k]) + x;
    return x;
}

inline int32_t sumInt32(const ToneSetup& s, const ToneTerms& t)
{
    uint32_t x = static_cast<uint32_t>(storeInt32(t.fundamental));
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x += static_cast<uint32_t>(storeInt32(t.harmonic[k]));
    return static_cast<int32_t>(x);
}

inline int16_t sumInt16(const ToneSetup& s, const ToneTerms& t)
{
    uint16_t x = static_cast<uint16_t>(storeInt16(t.fundamental));
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = static_cast<uint16_t>(x + static_cast<uint16_t>(storeInt16(t.harmonic[k])));
    return static_cast<int16_t>(x);
}

struct Float64Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putFloat64(d, i, sumFloat64(s, t)); }
};
struct Float32Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putFloat32(d, i, sumFloat32(s, t)); }
};
struct Int32Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putInt32(d, i, sumInt32(s, t)); }
};
struct Int16Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putInt16(d, i, sumInt16(s, t)); }
};

// One full pass of count samples, advancing the index by count.
template <typename Out>
void pass(PlugIn& p, const ToneSetup& s, void* data, int32_t count)
{
    int32_t index = p.sampleIndex;
    ToneTerms t;
    for (int32_t i = 0; i < count; ++i) {
        computeTerms(s, index, t);
        Out::put(data, i, s, t);
        index = nextSampleIndex(index);
    }
    p.sampleIndex = index;
}

}  // namespace

void writeTone(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    const ToneSetup s = makeSetup(p);

    if (flags & kDoubleBlock)
        pass<Float64Out>(p, s, data, count);
    if (flags & kSampleBlock) {
        if (flags & kInt32)
            pass<Int32Out>(p, s, data, count);
        if (flags & kInt16)
            pass<Int16Out>(p, s, data, count);
        if (flags & kFloat32)
            pass<Float32Out>(p, s, data, count);
        if (flags & kFloat64)
            pass<Float64Out>(p, s, data, count);
    }
    if (flags & kSingleValue) {
        // Every type bit takes the sample at the same index; the index moves once.
        ToneTerms t;
        computeTerms(s, p.sampleIndex, t);
        if (flags & kInt32)
            Int32Out::put(data, 0, s, t);
        if (flags & kInt16)
            Int16Out::put(data, 0, s, t);
        if (flags & kFloat32)
            Float32Out::put(data, 0, s, t);
        if (flags & kFloat64)
            Float64Out::put(data, 0, s, t);
        p.sampleIndex = nextSampleIndex(p.sampleIndex);
    }
}
