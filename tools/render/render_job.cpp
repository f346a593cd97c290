#include "render_job.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "synth/pi.h"

namespace render {
namespace {

struct PinKindName {
    const char* name;
    PinKind kind;
};
const PinKindName kPinKindNames[] = {
    {"int16", PinKind::Int16},     {"int32", PinKind::Int32},   {"float32", PinKind::Float32},
    {"float64", PinKind::Float64}, {"double", PinKind::Double},
};

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double decibels(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

bool isIntegerPin(PinKind k) { return k == PinKind::Int16 || k == PinKind::Int32; }

// Full scale of the pin's samples: an int16 pin holds 16 bits whatever the representation.
double pinFullScale(const HostSettings& s)
{
    return s.pin == PinKind::Int16 ? 32768.0 : representationFullScale(s.representationBits);
}

// One chunk of raw blocks per channel, as the pin delivered them.
struct RawChunk {
    std::vector<std::vector<uint8_t>> channel;
    int64_t frames = 0;
    bool guardsBroken = false;
};

// Runs whole blocks of every channel in turn until frames are done or a stop is asked.
void runBlocks(ChannelSet& set, testhost::GuardedBuffer& buffer, int64_t frames, RawChunk* out)
{
    const int32_t block = set.settings().blockLength;
    const uint32_t flags = pinKindFlags(set.settings().pin);
    const int width = pinKindWidth(set.settings().pin);
    int64_t done = 0;
    out->guardsBroken = false;
    while (done < frames && !stopRequested()) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
        for (int32_t k = 0; k < set.channels(); ++k) {
            PinBuffer p = testhost::blockRecord(buffer.data(), flags, block);
            set.host(k).processBlock(&p);
            if (!buffer.guardsIntact())
                out->guardsBroken = true;
            std::memcpy(out->channel[k].data() + static_cast<size_t>(done) * width, buffer.data(),
                        static_cast<size_t>(n) * width);
        }
        done += n;
    }
    out->frames = done;
}

// A render's block loop on a thread of its own, which lives as long as the render so
// that the plug-in's per-thread state (the white-noise sequence) belongs to this render
// alone. It runs ahead of the reader by up to kRing chunks.
class BlockSource {
public:
    BlockSource(ChannelSet& set, int64_t chunkFrames, int64_t total)
        : set_(set), chunkFrames_(chunkFrames), total_(total)
    {
        buffer_.resize(static_cast<size_t>(set.settings().blockLength) * pinKindWidth(set.settings().pin));
        buffer_.fill(0);
        for (RawChunk& c : ring_) {
            c.channel.resize(static_cast<size_t>(set.channels()));
            for (auto& v : c.channel)
                v.resize(static_cast<size_t>(chunkFrames) * pinKindWidth(set.settings().pin));
        }
        thread_ = std::thread([this] { produce(); });
    }
    ~BlockSource()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // The next chunk, once it is there; null after the last. Hand it back with release().
    const RawChunk* next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return consumed_ < produced_ || done_; });
        return consumed_ < produced_ ? &ring_[consumed_ % kRing] : nullptr;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++consumed_;
        }
        changed_.notify_all();
    }

private:
    static constexpr int64_t kRing = 4;

    void produce()
    {
        for (int32_t k = 0; k < set_.channels(); ++k)
            set_.host(k).start();
        int64_t started = 0;
        while (started < total_) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return produced_ - consumed_ < kRing || quit_; });
                if (quit_)
                    break;
            }
            RawChunk& c = ring_[produced_ % kRing];
            const int64_t want = std::min(chunkFrames_, total_ - started);
            runBlocks(set_, buffer_, want, &c);
            started += c.frames;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (c.frames > 0 || c.guardsBroken)
                    ++produced_;
            }
            changed_.notify_all();
            if (c.frames < want || c.guardsBroken)
                break;
        }
        for (int32_t k = 0; k < set_.channels(); ++k)
            set_.host(k).stop();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    ChannelSet& set_;
    const int64_t chunkFrames_;
    const int64_t total_;
    testhost::GuardedBuffer buffer_;
    RawChunk ring_[kRing];
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t produced_ = 0;  // chunks filled
    int64_t consumed_ = 0;  // chunks handed back
    bool done_ = false;
    bool quit_ = false;
    std::thread thread_;
};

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

template <typename In>
double rawValue(const uint8_t* p, int64_t i)
{
    In v;
    std::memcpy(&v, p + i * static_cast<int64_t>(sizeof(In)), sizeof(In));
    return static_cast<double>(v);
}

double sampleAt(PinKind pin, const uint8_t* p, int64_t i)
{
    switch (pin) {
    case PinKind::Int16: return rawValue<int16_t>(p, i);
    case PinKind::Int32: return rawValue<int32_t>(p, i);
    case PinKind::Float32: return rawValue<float>(p, i);
    default: return rawValue<double>(p, i);
    }
}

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
int64_t countWrapped(const RawChunk& doubles, PinKind pin)
{
    const double top = pin == PinKind::Int16 ? 32767.0 : 2147483647.0;
    const double bottom = -top - 1;
    int64_t wrapped = 0;
    for (size_t k = 0; k < doubles.channel.size(); ++k) {
        for (int64_t i = 0; i < doubles.frames; ++i) {
            const double d = std::trunc(rawValue<double>(doubles.channel[k].data(), i));
            if (!(d >= bottom && d <= top))
                ++wrapped;
        }
    }
    return wrapped;
}

class ProgressBar {
public:
    ProgressBar(const std::string& label, int64_t total, int32_t rate)
        : label_(label), total_(total), rate_(rate), start_(now())
    {}
    void update(int64_t done, bool force)
    {
        if (label_.empty())
            return;
        double t = now();
        if (!force && t - last_ < 0.1)
            return;
        last_ = t;
        double fraction = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
        const int width = 30;
        int filled = static_cast<int>(fraction * width);
        char bar[width + 1];
        for (int i = 0; i < width; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        double elapsed = t - start_;
        double perSecond = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        std::fprintf(stderr, "\r%-22.22s [%s] %3d%%  %7.2f Msample/s  %6.0fx real time ", label_.c_str(), bar,
                     static_cast<int>(fraction * 100), perSecond * 1e-6, rate_ > 0 ? perSecond / rate_ : 0.0);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~ProgressBar()
    {
        if (drawn_)
            std::fprintf(stderr, "\r%*s\r", 100, "");
    }

private:
    std::string label_;
    int64_t total_;
    int32_t rate_;
    double start_;
    double last_ = 0;
    bool drawn_ = false;
};

const char* hostCodeName(int32_t code)
{
    switch (code) {
    case kHostCommand2: return "command 2";
    case kHostCommand3: return "command 3";
    case kHostSetPinType: return "set pin type";
    case kHostGetPinType: return "get pin type";
    case kHostQueryTiming: return "query timing";
    case kHostHiddenSettings13: return "hidden setting (13)";
    case kHostHiddenSettings14: return "hidden setting (14)";
    case kHostQueryRepresentation: return "query representation";
    case kHostAnnounceProperty: return "announce";
    case kHostWithdrawProperty: return "withdraw";
    case kHostPropertyChanged: return "changed";
    case kHostCommand129: return "command 129";
    case kHostCommand130: return "command 130";
    case kHostBeginChange: return "begin change";
    case kHostEndChange: return "end change";
    default: return "unknown code";
    }
}

// Chunks of about 64 k frames per channel: one library call each.
int64_t chunkFramesFor(const HostSettings& s, int32_t channels)
{
    const int32_t blocks = std::max<int32_t>(1, 65536 / std::max(1, channels) / s.blockLength);
    return static_cast<int64_t>(blocks) * s.blockLength;
}

}  // namespace

double ChannelLevels::peakDb() const { return decibels(peak); }
double ChannelLevels::rmsDb() const
{
    return count > 0 ? decibels(std::sqrt(energy / static_cast<double>(count))) : -INFINITY;
}

bool parsePinKind(const std::string& name, PinKind* out)
{
    for (const PinKindName& p : kPinKindNames) {
        if (strcasecmp(name.c_str(), p.name) == 0) {
            *out = p.kind;
            return true;
        }
    }
    return false;
}

const char* pinKindName(PinKind kind)
{
    for (const PinKindName& p : kPinKindNames) {
        if (p.kind == kind)
            return p.name;
    }
    return "?";
}

uint32_t pinKindFlags(PinKind kind)
{
    switch (kind) {
    case PinKind::Int16: return kSampleBlock | kInt16;
    case PinKind::Int32: return kSampleBlock | kInt32;
    case PinKind::Float32: return kSampleBlock | kFloat32;
    case PinKind::Float64: return kSampleBlock | kFloat64;
    case PinKind::Double: return kDoubleBlock;
    }
    return kDoubleBlock;
}

int pinKindWidth(PinKind kind)
{
    switch (kind) {
    case PinKind::Int16: return 2;
    case PinKind::Int32:
    case PinKind::Float32: return 4;
    default: return 8;
    }
}

double representationFullScale(int32_t representationBits) { return representationBits == 32 ? 2147483648.0 : 32768.0; }

bool chooseLayout(const HostSettings& host, Container container, FileBits bits, FileLayout* layout, std::string* error)
{
    layout->container = container;
    const bool integerPin = isIntegerPin(host.pin);
    if (integerPin && (bits == FileBits::Float || bits == FileBits::Double)) {
        *error = std::string("the ") + pinKindName(host.pin) +
                 " pin gives integer samples: choose PCM with --bits 16|24|32, or a float pin for float files";
        return false;
    }
    if (bits == FileBits::Auto) {
        if (host.pin == PinKind::Int16 || (host.pin == PinKind::Int32 && host.representationBits == 16)) {
            bits = FileBits::Pcm16;
        } else if (host.pin == PinKind::Int32) {
            bits = container == Container::Flac ? FileBits::Pcm24 : FileBits::Pcm32;
        } else if (container == Container::Flac) {
            bits = FileBits::Pcm24;
        } else {
            bits = host.pin == PinKind::Float32 ? FileBits::Float : FileBits::Double;
        }
    }
    if (container == Container::Flac && bits != FileBits::Pcm16 && bits != FileBits::Pcm24) {
        *error = "FLAC holds 16- or 24-bit PCM only; use --bits 16 or 24, or another format";
        return false;
    }
    switch (bits) {
    case FileBits::Pcm16:
        layout->subtype = SF_FORMAT_PCM_16;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Pcm24:
        layout->subtype = SF_FORMAT_PCM_24;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Pcm32:
        layout->subtype = SF_FORMAT_PCM_32;
        layout->writeKind = WriteKind::Int32;
        break;
    case FileBits::Float:
        layout->subtype = SF_FORMAT_FLOAT;
        layout->writeKind = WriteKind::Float32;
        break;
    default:
        layout->subtype = SF_FORMAT_DOUBLE;
        layout->writeKind = WriteKind::Float64;
        break;
    }
    return true;
}

std::string fileBitsText(const FileLayout& layout)
{
    if (layout.subtype == SF_FORMAT_FLOAT)
        return "float";
    if (layout.subtype == SF_FORMAT_DOUBLE)
        return "double";
    return std::to_string(pcmBits(layout.subtype));
}

ChannelSet::ChannelSet(const HostSettings& settings, int32_t channels, testhost::Library& library)
    : settings_(settings), library_(library)
{
    for (int32_t k = 0; k < channels; ++k) {
        testhost::HostConfig config;
        config.blockLength = settings.blockLength;
        config.sampleRate = settings.sampleRate;
        config.representation = settings.representationBits == 32 ? 2 : 1;
        config.pinFlags = pinKindFlags(settings.pin);
        config.pinCount = settings.blockLength;
        hosts_.emplace_back(new testhost::Host(config, &library_));
        panels_.emplace_back(new PropertyPanel(*hosts_.back()));
    }
    applied_.resize(static_cast<size_t>(channels));
    seedLines_.resize(static_cast<size_t>(channels));
}

ChannelSet::~ChannelSet()
{
    for (auto& h : hosts_) {
        if (h->effect() != nullptr)
            h->unload();
    }
}

bool ChannelSet::apply(int32_t k, const std::string& assignment, std::string* notice, std::string* error)
{
    PropertyPanel& p = *panels_[k];
    // A seed reaches the Gaussian source, which pink noise draws from, only while the
    // type is "Gaussian"; the panel of pink noise does not show it, so the route is kept.
    const int32_t noiseType = p.find("Noise Type");
    const bool gaussian = noiseType >= 0 && p.valueText(noiseType) == "Gaussian";
    const size_t eq = assignment.find('=');
    const int32_t id = eq == std::string::npos ? -1 : p.find(assignment.substr(0, eq));
    if (!p.apply(assignment, error, notice))
        return false;
    applied_[k].push_back(assignment);
    if (gaussian && id >= 0 && id == p.find("Seed"))
        seedLines_[k] = {"Signal Output=Noise", "Noise Type=Gaussian", "Seed=" + p.valueText(id)};
    return true;
}

bool ChannelSet::prepare(const std::vector<std::vector<std::string>>& settings, const std::vector<bool>& decorrelate,
                         std::vector<std::string>* notices, std::string* error)
{
    for (int32_t k = 0; k < channels(); ++k) {
        testhost::Host& h = *hosts_[k];
        if (!h.load()) {
            *error = "the plug-in did not create an instance (LoadEffect returned null)";
            return false;
        }
        h.announceProperties();
        h.setPinFlags(pinKindFlags(settings_.pin), settings_.blockLength);
        const std::string who = channels() > 1 ? "channel " + std::to_string(k + 1) + ": " : "";
        for (const std::string& a : settings[k]) {
            std::string notice;
            if (!apply(k, a, &notice, error)) {
                *error = who + *error;
                return false;
            }
            if (!notice.empty() && notices != nullptr)
                notices->push_back(who + notice);
        }
    }
    // Instances with the same settings give the same noise. Each further channel
    // without settings of its own gets the first channel's seed moved on by a prime; pink
    // noise draws from the Gaussian source, which a seed reaches only while that type is
    // chosen, so it is seeded through it.
    int32_t seed = 123456;
    for (int32_t k = 1; k < channels(); ++k) {
        PropertyPanel& p = *panels_[k];
        if (static_cast<size_t>(k) >= decorrelate.size() || !decorrelate[k] || p.find("Noise Type") < 0)
            continue;
        const std::string type = p.valueText(p.find("Noise Type"));
        int32_t first = seed;
        panels_[0]->readInt("Seed", &first);
        const std::string seedLine = "Seed=" + std::to_string((first + 7919 * k) & 0x7FFFFFFF);
        std::vector<std::string> lines;
        if (type == "Pink") {
            lines = {"Noise Type=Gaussian", seedLine, "Noise Type=Pink"};
        } else if (p.find("Seed") >= 0) {
            lines = {seedLine};
        }
        for (const std::string& a : lines) {
            std::string notice;
            if (!apply(k, a, &notice, error))
                return false;
        }
    }
    return true;
}

std::vector<std::string> ChannelSet::settingsLines()
{
    std::vector<std::string> lines;
    for (int32_t k = 0; k < channels(); ++k) {
        PropertyPanel& p = *panels_[k];
        const std::string prefix = k == 0 ? std::string() : std::to_string(k + 1) + ":";
        const int32_t noiseType = p.find("Noise Type");
        if (noiseType >= 0 && p.valueText(noiseType) == "Pink")
            for (const std::string& a : seedLines_[k])
                lines.push_back(prefix + a);
        for (const std::string& a : p.assignments())
            lines.push_back(prefix + a);
    }
    return lines;
}

void ChannelSet::printTrace(std::FILE* out) const
{
    for (size_t k = 0; k < hosts_.size(); ++k) {
        if (hosts_.size() > 1)
            std::fprintf(out, "-- channel %zu\n", k + 1);
        for (const testhost::HostMessage& m : hosts_[k]->log()) {
            std::fprintf(out, "host code %3d %-20s a=%-6d b=%d", m.code, hostCodeName(m.code), m.a, m.b);
            if (m.code == kHostAnnounceProperty || m.code == kHostWithdrawProperty || m.code == kHostPropertyChanged) {
                const PropertyDescriptor* d = hosts_[k]->descriptor(m.a);
                if (d != nullptr)
                    std::fprintf(out, "  \"%.*s\"", static_cast<int>(strnlen(d->label, kLabelSize)), d->label);
            }
            std::fputc('\n', out);
        }
    }
}

bool ChannelSet::printViolations(std::FILE* out) const
{
    bool any = false;
    for (const auto& h : hosts_) {
        for (const std::string& v : h->violations())
            std::fprintf(out, "warning: host contract: %s\n", v.c_str());
        any = any || !h->violations().empty();
    }
    return any;
}

bool measureLevels(ChannelSet& set, int64_t samples, const PostProcessing& post, std::vector<ChannelLevels>* levels,
                   std::string* error)
{
    Shaper shaper(set.settings(), set.channels(), nullptr, post, samples);
    BlockSource source(set, chunkFramesFor(set.settings(), set.channels()), samples);
    int64_t done = 0;
    while (const RawChunk* c = source.next()) {
        if (c->guardsBroken) {
            *error = "the plug-in wrote outside the block buffer";
            return false;
        }
        shaper.measureOnly(*c, done);
        done += c->frames;
        source.release();
    }
    *levels = shaper.levels();
    return true;
}

bool renderToFile(ChannelSet& set, int64_t samples, const std::string& output, const FileLayout& layout,
                  const PostProcessing& post, const std::string& comment, const std::string& progressLabel,
                  RenderSummary* summary, std::string* error)
{
    const HostSettings& host = set.settings();
    const int32_t channels = set.channels();
    const int64_t chunkFrames = chunkFramesFor(host, channels);

    SignalFile file;
    if (!file.open(output, layout, host.sampleRate, channels, samples, comment, error))
        return false;

    // Integer pins: the same instances with a double pin, run alongside, show which
    // samples the plug-in wrapped.
    std::unique_ptr<ChannelSet> monitorSet;
    if (isIntegerPin(host.pin)) {
        HostSettings doubles = host;
        doubles.pin = PinKind::Double;
        monitorSet.reset(new ChannelSet(doubles, channels, set.library()));
        if (!monitorSet->prepare(set.applied(), {}, nullptr, error))
            return false;
    }

    Shaper shaper(host, channels, &file.layout(), post, samples);
    int64_t wrapped = 0;
    bool ok = true;
    {
        std::unique_ptr<BlockSource> monitor;
        if (monitorSet)
            monitor.reset(new BlockSource(*monitorSet, chunkFrames, samples));
        BlockSource source(set, chunkFrames, samples);
        ProgressBar progress(progressLabel, samples, host.sampleRate);
        int64_t done = 0;
        while (const RawChunk* c = source.next()) {
            if (c->guardsBroken) {
                *error = "the plug-in wrote outside the block buffer";
                ok = false;
                break;
            }
            if (monitor) {
                const RawChunk* d = monitor->next();
                if (d != nullptr) {
                    wrapped += countWrapped(*d, host.pin);
                    monitor->release();
                }
            }
            shaper.shape(*c, done);
            if (!file.write(shaper.data(), c->frames, error)) {
                ok = false;
                break;
            }
            done += c->frames;
            source.release();
            progress.update(done, false);
        }
        if (ok)
            progress.update(done, true);
        summary->samples = done;
    }
    if (!ok) {
        file.abandon();
        return false;
    }
    if (!file.finish(error))
        return false;

    summary->sampleRate = host.sampleRate;
    summary->channels = channels;
    summary->levels = shaper.levels();
    summary->wrapped = wrapped;
    summary->clipped = shaper.clipped;
    summary->nonFinite = shaper.nonFinite;
    summary->overFullScale = shaper.overFullScale;
    summary->dithered = shaper.dithered();
    summary->interrupted = summary->samples < samples;
    summary->layout = layoutText(file.layout());
    if (channels > 1)
        summary->layout += ", " + std::to_string(channels) + " channels";
    return true;
}

}  // namespace render
