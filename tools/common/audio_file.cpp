#include "audio_file.h"

#include "signal_file.h"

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

}  // namespace

bool readAudio(const std::string& path, Audio* out, std::string* error)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
        sf_close(f);
        *error = path + " holds no samples";
        return false;
    }
    SF_FORMAT_INFO fi;
    std::memset(&fi, 0, sizeof fi);
    fi.format = info.format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi);
    out->layout = std::string(fi.name ? fi.name : "audio") + ", " + subtypeText(info.format);
    out->sampleRate = info.samplerate;
    const char* c = sf_get_string(f, SF_STR_COMMENT);
    out->comment = c ? c : "";
    out->channels.assign(info.channels, std::vector<double>());
    out->clipped.assign(info.channels, std::vector<int64_t>());
    for (auto& ch : out->channels)
        ch.reserve(static_cast<size_t>(info.frames));
    // Integer files reach at most (2^(b-1) - 1) / 2^(b-1) after normalisation.
    const bool floating = isFloatSubtype(info.format);
    int bits = 16;
    switch (info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: bits = 8; break;
    case SF_FORMAT_PCM_24: bits = 24; break;
    case SF_FORMAT_PCM_32: bits = 32; break;
    default: break;
    }
    const double clipLevel = floating ? 1.0 : (std::ldexp(1.0, bits - 1) - 1) / std::ldexp(1.0, bits - 1);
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
    }
    // The container from the name's extension (WAV for any other name); FLAC holds no
    // floats, so they go into it as 24-bit integers.
    render::Container container = render::Container::Wav;
    render::containerFromPath(path, &container);
    int major = SF_FORMAT_WAV;
    switch (container) {
    case render::Container::Rf64: major = SF_FORMAT_RF64; break;
    case render::Container::W64: major = SF_FORMAT_W64; break;
    case render::Container::Raw: major = SF_FORMAT_RAW; break;
    case render::Container::Flac:
        major = SF_FORMAT_FLAC;
        if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE)
            subtype = SF_FORMAT_PCM_24, bytes = 3;
        break;
    default: break;
    }
    if (major == SF_FORMAT_WAV && static_cast<double>(frames) * n * bytes > 4.0e9)
        major = SF_FORMAT_RF64;
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = n;
    info.format = major | subtype;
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
