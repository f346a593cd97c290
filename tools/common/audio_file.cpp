#include "audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sndfile.h>

namespace measure {

namespace {

const char kSettingsHeader[] = "sonivane-render settings";

std::string subtypeText(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return "8-bit integer";
    case SF_FORMAT_PCM_16: return "16-bit integer";
    case SF_FORMAT_PCM_24: return "24-bit integer";
    case SF_FORMAT_PCM_32: return "32-bit integer";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    default: return "compressed";
    }
}

bool isFloatSubtype(int format)
{
    int s = format & SF_FORMAT_SUBMASK;
    return s == SF_FORMAT_FLOAT || s == SF_FORMAT_DOUBLE;
}

int bitsOf(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 16;
    }
}

// Integer files reach at most (2^(b-1) - 1) / 2^(b-1) after normalisation.
double clipLevelOf(int format)
{
    if (isFloatSubtype(format))
        return 1.0;
    int bits = bitsOf(format);
    return (std::ldexp(1.0, bits - 1) - 1) / std::ldexp(1.0, bits - 1);
}

std::string layoutOf(int format)
{
    SF_FORMAT_INFO fi;
    std::memset(&fi, 0, sizeof fi);
    fi.format = format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi);
    return std::string(fi.name ? fi.name : "audio") + ", " + subtypeText(format);
}

const sf_count_t kChunkFrames = 65536;

// What a header states beyond the rate and channel limits; empty when within them.
std::string headerLimit(const SF_INFO& info)
{
    if (info.samplerate > kMaxSampleRate)
        return "a sample rate of " + std::to_string(info.samplerate) + " Hz, above the limit of " +
               std::to_string(kMaxSampleRate) + " Hz";
    if (info.channels > kMaxChannels)
        return std::to_string(info.channels) + " channels, more than the limit of " + std::to_string(kMaxChannels);
    return std::string();
}

// libsndfile's words for a header whose rate, channel count or format it rejects.
std::string openError(const std::string& path)
{
    std::string why = sf_strerror(nullptr);
    if (why.find("SF_INFO") != std::string::npos)
        why = "its header states a sample rate, channel count or format out of range";
    return "cannot read " + path + ": " + why;
}

}  // namespace

ChannelReader::~ChannelReader()
{
    if (file_)
        sf_close(static_cast<SNDFILE*>(file_));
}

bool ChannelReader::open(const std::string& path, int channel, std::string* error)
{
    SF_INFO sf;
    std::memset(&sf, 0, sizeof sf);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sf);
    if (!f) {
        *error = openError(path);
        return false;
    }
    if (sf.channels < 1 || sf.samplerate < 1 || sf.frames < 1 || !sf.seekable || !headerLimit(sf).empty()) {
        sf_close(f);
        *error = sf.frames < 1 || sf.channels < 1 || sf.samplerate < 1 ? path + " holds no samples"
                 : !sf.seekable ? path + " cannot be read by position (not seekable)"
                                : path + " states " + headerLimit(sf);
        return false;
    }
    if (channel < 0 || channel >= sf.channels) {
        sf_close(f);
        *error = path + " has " + std::to_string(sf.channels) + " channel(s)";
        return false;
    }
    file_ = f;
    path_ = path;
    channel_ = channel;
    info_.sampleRate = sf.samplerate;
    info_.channels = sf.channels;
    info_.frames = sf.frames;
    const char* c = sf_get_string(f, SF_STR_COMMENT);
    info_.comment = c ? c : "";
    info_.layout = layoutOf(sf.format);
    floating_ = isFloatSubtype(sf.format);
    clipLevel_ = clipLevelOf(sf.format);
    position_ = 0;
    chunk_.assign(static_cast<size_t>(kChunkFrames) * sf.channels, 0.0);
    return true;
}

bool ChannelReader::read(int64_t start, int64_t count, double* out)
{
    SNDFILE* f = static_cast<SNDFILE*>(file_);
    const int64_t frames = info_.frames;
    const int n = info_.channels;
    for (int64_t i = 0; i < count; ++i) {
        int64_t at = start + i;
        if (at < 0 || at >= frames) {
            out[i] = 0;
            continue;
        }
        if (position_ != at) {
            if (sf_seek(f, at, SEEK_SET) != at)
                return false;
            position_ = at;
        }
        sf_count_t want = static_cast<sf_count_t>(std::min<int64_t>({kChunkFrames, count - i, frames - at}));
        sf_count_t got = sf_readf_double(f, chunk_.data(), want);
        if (got <= 0) {
            position_ = -1;
            return false;
        }
        for (sf_count_t j = 0; j < got; ++j) {
            double v = chunk_[static_cast<size_t>(j) * n + channel_];
            int64_t p = at + j;
            out[i + j] = v;
            if (p == scanned_) {
                // A float file holds values beyond full scale faithfully; it shows clipping
                // as a flat top at or beyond full scale.
                bool clip =
                    floating_ ? std::fabs(v) >= clipLevel_ && p > 0 && lastValue_ == v : std::fabs(v) >= clipLevel_;
                if (clip)
                    clipped_.push_back(p);
                lastValue_ = v;
                ++scanned_;
            }
        }
        position_ = at + got;
        i += got - 1;
    }
    return true;
}

bool readAudio(const std::string& path, Audio* out, std::string* error)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        *error = openError(path);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
        sf_close(f);
        *error = path + " holds no samples";
        return false;
    }
    // The header's sizes are checked before anything is allocated for them.
    std::string limit = headerLimit(info);
    if (limit.empty() && static_cast<double>(info.frames) * info.channels > static_cast<double>(kMaxSamples))
        limit = std::to_string(static_cast<long long>(info.frames)) + " frames of " + std::to_string(info.channels) +
                " channel(s), more than the " + std::to_string(kMaxSamples) + " samples this tool holds in memory";
    if (!limit.empty()) {
        sf_close(f);
        *error = path + " states " + limit;
        return false;
    }
    out->layout = layoutOf(info.format);
    out->sampleRate = info.samplerate;
    const char* c = sf_get_string(f, SF_STR_COMMENT);
    out->comment = c ? c : "";
    out->channels.assign(info.channels, std::vector<double>());
    out->clipped.assign(info.channels, std::vector<int64_t>());
    for (auto& ch : out->channels)
        ch.reserve(static_cast<size_t>(info.frames));
    const bool floating = isFloatSubtype(info.format);
    const double clipLevel = clipLevelOf(info.format);
    std::vector<double> chunk(static_cast<size_t>(65536) * info.channels);
    int64_t position = 0;
    for (;;) {
        sf_count_t got = sf_readf_double(f, chunk.data(), 65536);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i) {
            for (int ch = 0; ch < info.channels; ++ch) {
                double v = chunk[static_cast<size_t>(i) * info.channels + ch];
                std::vector<double>& c = out->channels[ch];
                // A float file holds values beyond full scale faithfully; it shows clipping
                // as a flat top at or beyond full scale.
                bool clip =
                    floating ? std::fabs(v) >= clipLevel && !c.empty() && c.back() == v : std::fabs(v) >= clipLevel;
                c.push_back(v);
                if (clip)
                    out->clipped[ch].push_back(position + i);
            }
        }
        position += got;
    }
    sf_close(f);
    if (position == 0) {
        *error = path + " holds no samples";
        return false;
    }
    return true;
}

bool scanAudio(const std::string& path, AudioInfo* info, std::vector<std::vector<int64_t>>* clipped,
               const FrameBlock& block, std::string* error)
{
    ChannelReader probe;
    if (!probe.open(path, 0, error))
        return false;
    *info = probe.info();
    SF_INFO sf;
    std::memset(&sf, 0, sizeof sf);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sf);
    if (!f) {
        *error = openError(path);
        return false;
    }
    const int n = sf.channels;
    const bool floating = isFloatSubtype(sf.format);
    const double clipLevel = clipLevelOf(sf.format);
    clipped->assign(static_cast<size_t>(n), std::vector<int64_t>());
    std::vector<double> chunk(static_cast<size_t>(kChunkFrames) * n), last(static_cast<size_t>(n), 0.0);
    int64_t position = 0;
    bool ok = true;
    for (;;) {
        sf_count_t got = sf_readf_double(f, chunk.data(), kChunkFrames);
        if (got <= 0)
            break;
        for (sf_count_t i = 0; i < got; ++i)
            for (int ch = 0; ch < n; ++ch) {
                double v = chunk[static_cast<size_t>(i) * n + ch];
                // A float file holds values beyond full scale faithfully; it shows clipping
                // as a flat top at or beyond full scale.
                bool clip = floating ? std::fabs(v) >= clipLevel && position + i > 0 && last[ch] == v
                                     : std::fabs(v) >= clipLevel;
                if (clip)
                    (*clipped)[ch].push_back(position + i);
                last[ch] = v;
            }
        if (!block(chunk.data(), got, position, error)) {
            ok = false;
            break;
        }
        position += got;
    }
    sf_close(f);
    if (ok && position < info->frames) {
        *error = "cannot read " + path + ": it ends after " + std::to_string(static_cast<long long>(position)) +
                 " of the " + std::to_string(static_cast<long long>(info->frames)) + " frames its header states";
        return false;
    }
    return ok;
}

std::string storedSettingsText(const std::string& path, const std::string& comment)
{
    if (comment.compare(0, sizeof kSettingsHeader - 1, kSettingsHeader) == 0)
        return comment;
    std::ifstream side(path + ".sonivane.txt");
    if (!side)
        return std::string();
    std::stringstream s;
    s << side.rdbuf();
    std::string text = s.str();
    if (text.compare(0, sizeof kSettingsHeader - 1, kSettingsHeader) != 0)
        return std::string();
    return text;
}

bool writeAudio(const std::string& path, const std::vector<std::vector<double>>& channels, int32_t sampleRate,
                SampleWidth width, const std::string& comment, std::string* error)
{
    if (channels.empty()) {
        *error = "nothing to write to " + path;
        return false;
    }
    const int64_t frames = static_cast<int64_t>(channels[0].size());
    const int n = static_cast<int>(channels.size());
    int subtype = SF_FORMAT_FLOAT;
    int bytes = 4;
    switch (width) {
    case SampleWidth::Float32:
        subtype = SF_FORMAT_FLOAT;
        bytes = 4;
        break;
    case SampleWidth::Float64:
        subtype = SF_FORMAT_DOUBLE;
        bytes = 8;
        break;
    case SampleWidth::Int16:
        subtype = SF_FORMAT_PCM_16;
        bytes = 2;
        break;
    case SampleWidth::Int24:
        subtype = SF_FORMAT_PCM_24;
        bytes = 3;
        break;
    case SampleWidth::Int32:
        subtype = SF_FORMAT_PCM_32;
        bytes = 4;
        break;
    }
    const bool big = static_cast<double>(frames) * n * bytes > 4.0e9;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = n;
    info.format = (big ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        *error = "cannot create " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Integer files clip rather than wrap.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (!comment.empty())
        sf_set_string(f, SF_STR_COMMENT, comment.c_str());
    std::vector<double> chunk(static_cast<size_t>(65536) * n);
    for (int64_t start = 0; start < frames; start += 65536) {
        int64_t count = std::min<int64_t>(65536, frames - start);
        for (int64_t i = 0; i < count; ++i)
            for (int ch = 0; ch < n; ++ch)
                chunk[static_cast<size_t>(i) * n + ch] = channels[ch][start + i];
        if (sf_writef_double(f, chunk.data(), count) != count) {
            *error = "cannot write " + path + ": " + sf_strerror(f);
            sf_close(f);
            std::remove(path.c_str());
            return false;
        }
    }
    if (sf_close(f) != 0) {
        *error = "cannot finish " + path;
        return false;
    }
    return true;
}

}  // namespace measure
