// What the tool does to the plug-in's samples on their way into the file: the scale to
// full scale 1.0, the fades, TPDF dither and the reduction to the file's samples, with
// the counts of what does not fit and the levels of what is written.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_source.h"
#include "render_job.h"
#include "synth/pi.h"

namespace render {

template <typename In>
inline double rawValue(const uint8_t* p, int64_t i)
{
    In v;
    std::memcpy(&v, p + i * static_cast<int64_t>(sizeof(In)), sizeof(In));
    return static_cast<double>(v);
}

// Sample i of a block buffer of the pin's kind, as a double.
double sampleAt(PinKind pin, const uint8_t* p, int64_t i);

// The raised-cosine fades over the whole render.
class Fades {
public:
    Fades(const PostProcessing& post, int32_t rate, int64_t total)
        : in_(std::llround(post.fadeIn * rate)), out_(std::llround(post.fadeOut * rate)), total_(total)
    {}
    bool any() const { return in_ > 0 || out_ > 0; }
    // 1 outside the fades.
    double gain(int64_t i) const
    {
        double g = 1;
        if (i < in_)
            g *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(in_));
        const int64_t fromEnd = total_ - 1 - i;
        if (fromEnd < out_)
            g *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(fromEnd) / static_cast<double>(out_));
        return g;
    }
    bool inside(int64_t first, int64_t frames) const { return first < in_ || first + frames > total_ - out_; }

private:
    int64_t in_, out_, total_;
};

// TPDF dither: the sum of two independent uniform draws, -1 to +1 LSB.
class Dither {
public:
    explicit Dither(uint32_t seed) : state_(0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(seed) << 1 | 1)) {}
    double next()
    {
        // xorshift64*: plenty for dither, and the same sequence on every build.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
        const double a = static_cast<double>(r >> 40) * (1.0 / 16777216.0);
        const double b = static_cast<double>((r >> 16) & 0xFFFFFF) * (1.0 / 16777216.0);
        return a - b;
    }

private:
    uint64_t state_;
};

// Turns the plug-in's samples into the file's: scale to full scale 1.0, fades, then the
// reduction to PCM (dithered where it drops precision, clipped and counted) or the float
// type; counts what does not fit and measures what is written.
class Shaper {
public:
    Shaper(const HostSettings& host, int32_t channels, const FileLayout* layout, const PostProcessing& post,
           int64_t total)
        : pin_(host.pin), channels_(channels), scale_(1.0 / pinFullScale(host)), fades_(post, host.sampleRate, total),
          dither_(post.ditherSeed), levels_(static_cast<size_t>(channels))
    {
        if (layout != nullptr) {
            kind_ = layout->writeKind;
            bits_ = pcmBits(layout->subtype);
        }
        // Integer samples that the file holds exactly are written unchanged; anything
        // else reduced to 16 or 24 bits is dithered.
        const int pinBits = pin_ == PinKind::Int16 ? 16 : host.representationBits;
        exactInput_ = isIntegerPin(pin_) && bits_ >= pinBits;
        ditherOn_ = post.dither && (bits_ == 16 || bits_ == 24);
    }

    bool dithered() const { return ditherOn_ && (!exactInput_ || fades_.any()); }
    const std::vector<ChannelLevels>& levels() const { return levels_; }
    int64_t clipped = 0, nonFinite = 0, overFullScale = 0;

    // Shapes frames frames starting at frame first; the result is in data().
    void shape(const RawChunk& chunk, int64_t first)
    {
        const int64_t frames = chunk.frames;
        const size_t values = static_cast<size_t>(frames * channels_);
        const size_t width = kind_ == WriteKind::Float64 ? 8 : 4;
        if (out_.size() < values * width)
            out_.resize(values * width);
        const bool fading = fades_.any() && fades_.inside(first, frames);
        for (int32_t k = 0; k < channels_; ++k) {
            const uint8_t* raw = chunk.channel[k].data();
            ChannelLevels& lv = levels_[k];
            switch (kind_) {
            case WriteKind::Float32: toFloat<float>(raw, frames, first, fading, k, &lv); break;
            case WriteKind::Float64: toFloat<double>(raw, frames, first, fading, k, &lv); break;
            default: toPcm(raw, frames, first, fading, k, &lv); break;
            }
            lv.count += frames;
        }
    }
    const void* data() const { return out_.data(); }

    // Levels before any reduction, for the level targets.
    void measureOnly(const RawChunk& chunk, int64_t first)
    {
        const bool fading = fades_.any() && fades_.inside(first, chunk.frames);
        for (int32_t k = 0; k < channels_; ++k) {
            ChannelLevels& lv = levels_[k];
            for (int64_t i = 0; i < chunk.frames; ++i) {
                double x = sampleAt(pin_, chunk.channel[k].data(), i) * scale_;
                if (fading)
                    x *= fades_.gain(first + i);
                measureFloat(x, &lv);
            }
            lv.count += chunk.frames;
        }
    }

private:
    template <typename Out>
    void toFloat(const uint8_t* raw, int64_t frames, int64_t first, bool fading, int32_t k, ChannelLevels* lv)
    {
        switch (pin_) {
        case PinKind::Int16: floatLoop<int16_t, Out>(raw, frames, first, fading, k, lv); break;
        case PinKind::Int32: floatLoop<int32_t, Out>(raw, frames, first, fading, k, lv); break;
        case PinKind::Float32: floatLoop<float, Out>(raw, frames, first, fading, k, lv); break;
        default: floatLoop<double, Out>(raw, frames, first, fading, k, lv); break;
        }
    }

    // The common case, kept tight: a float file. The conversion runs on its own, then the
    // levels with four independent sums; only a chunk that holds something beyond full
    // scale or not finite is gone through again, one sample at a time, to count it.
    template <typename In, typename Out>
    void floatLoop(const uint8_t* raw, int64_t frames, int64_t first, bool fading, int32_t k, ChannelLevels* lv)
    {
        const In* from = reinterpret_cast<const In*>(raw);
        Out* to = reinterpret_cast<Out*>(out_.data()) + k;
        const int64_t step = channels_;
        if (fading) {
            for (int64_t i = 0; i < frames; ++i)
                to[i * step] = static_cast<Out>(static_cast<double>(from[i]) * scale_ * fades_.gain(first + i));
        } else {
            for (int64_t i = 0; i < frames; ++i)
                to[i * step] = static_cast<Out>(static_cast<double>(from[i]) * scale_);
        }
        double p[4] = {0, 0, 0, 0}, e[4] = {0, 0, 0, 0};
        int64_t i = 0;
        for (; i + 4 <= frames; i += 4) {
            for (int j = 0; j < 4; ++j) {
                const double a = std::fabs(static_cast<double>(to[(i + j) * step]));
                p[j] = a > p[j] ? a : p[j];
                e[j] += a * a;
            }
        }
        for (; i < frames; ++i) {
            const double a = std::fabs(static_cast<double>(to[i * step]));
            p[0] = a > p[0] ? a : p[0];
            e[0] += a * a;
        }
        const double peak = std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
        const double energy = (e[0] + e[1]) + (e[2] + e[3]);
        if (peak <= 1.0 && energy <= DBL_MAX) {
            lv->peak = std::max(lv->peak, peak);
            lv->energy += energy;
            return;
        }
        for (int64_t n = 0; n < frames; ++n)
            measureFloat(static_cast<double>(to[n * step]), lv);
    }

    void toPcm(const uint8_t* raw, int64_t frames, int64_t first, bool fading, int32_t k, ChannelLevels* lv)
    {
        int32_t* to = reinterpret_cast<int32_t*>(out_.data()) + k;
        const double steps = std::ldexp(1.0, bits_ - 1);
        const double top = steps - 1, bottom = -steps;
        const int shift = 32 - bits_;
        for (int64_t i = 0; i < frames; ++i) {
            double x = sampleAt(pin_, raw, i) * scale_;
            const double g = fading ? fades_.gain(first + i) : 1.0;
            x *= g;
            double q;
            if (!std::isfinite(x)) {
                ++nonFinite;
                q = 0;
            } else {
                double y = x * steps;
                if (ditherOn_ && (!exactInput_ || g != 1.0))
                    y += dither_.next();
                q = std::floor(y + 0.5);
                if (q > top || q < bottom) {
                    ++clipped;
                    q = q > top ? top : bottom;
                }
            }
            to[i * channels_] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int32_t>(q)) << shift);
            const double w = q / steps;
            const double a = std::fabs(w);
            if (a > lv->peak)
                lv->peak = a;
            lv->energy += w * w;
        }
    }

    void measureFloat(double x, ChannelLevels* lv)
    {
        if (!std::isfinite(x)) {
            ++nonFinite;
            return;
        }
        const double a = std::fabs(x);
        if (a > 1.0)
            ++overFullScale;
        if (a > lv->peak)
            lv->peak = a;
        lv->energy += x * x;
    }

    const PinKind pin_;
    const int32_t channels_;
    const double scale_;
    Fades fades_;
    Dither dither_;
    WriteKind kind_ = WriteKind::Float64;
    int bits_ = 0;
    bool exactInput_ = false;
    bool ditherOn_ = false;
    std::vector<ChannelLevels> levels_;
    std::vector<uint8_t> out_;
};

// The same instance's double-pin values that an integer pin cannot hold: the plug-in
// stored them wrapped.
int64_t countWrapped(const RawChunk& doubles, PinKind pin);

}  // namespace render
