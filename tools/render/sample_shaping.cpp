/*
 * Reads single samples of any pin kind, counts those an integer pin can't hold, and turns gathered
 * levels into decibels.
 */
#include "sample_shaping.h"

namespace render {
namespace {

// Silence gives minus infinity; 0.5 gives about -6.02.
double decibels(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

}  // namespace

double sampleAt(PinKind pin, const uint8_t* p, int64_t i)
{
    switch (pin) {
    case PinKind::Int16: return rawValue<int16_t>(p, i);
    case PinKind::Int32: return rawValue<int32_t>(p, i);
    case PinKind::Float32: return rawValue<float>(p, i);
    default: return rawValue<double>(p, i);
    }
}

int64_t countWrapped(const RawChunk& doubles, PinKind pin)
{
    const double top = pin == PinKind::Int16 ? 32767.0 : 2147483647.0;
    const double bottom = -top - 1;
    int64_t wrapped = 0;
    for (size_t k = 0; k < doubles.channel.size(); ++k) {
        for (int64_t i = 0; i < doubles.frames; ++i) {
            const double d = std::trunc(rawValue<double>(doubles.channel[k].data(), i));
            // The fraction is dropped first, so for Int16 32767.9 still fits and 32768.0 does not.
            // The negated test also counts NaN, which fails both comparisons.
            if (!(d >= bottom && d <= top))
                ++wrapped;
        }
    }
    return wrapped;
}

double ChannelLevels::peakDb() const { return decibels(peak); }
double ChannelLevels::rmsDb() const
{
    return count > 0 ? decibels(std::sqrt(energy / static_cast<double>(count))) : -INFINITY;
}

}  // namespace render
