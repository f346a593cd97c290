// Audio files in and out of the measurement tool, through libsndfile. Samples are doubles
// with 1.0 at the file's full scale, one vector per channel.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace measure {

struct Audio {
    int32_t sampleRate = 0;
    std::vector<std::vector<double>> channels;
    // Per channel, the sample positions that reached full scale (integer files) or passed it
    // (float files): where the converter or the file clipped the recording.
    std::vector<std::vector<int64_t>> clipped;
    std::string comment;  // the file's comment string, or its sidecar OUTPUT.sonivane.txt
    std::string layout;   // "WAV, 24-bit integer"

    int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels[0].size()); }
};

// Limits on what a file may state, checked before its samples are read: a 32-bit tool
// holds every sample as a double (kMaxSamples of them over all channels: 512 MiB).
const int32_t kMaxSampleRate = 10000000;
const int kMaxChannels = 64;
const int64_t kMaxSamples = int64_t(1) << 26;

// Any file libsndfile reads, within the limits above. False with the reason.
bool readAudio(const std::string& path, Audio* out, std::string* error);

// A file's layout without its samples, and one channel of it read at any position: a
// recording far longer than memory holds is read in pieces as it is needed.
struct AudioInfo {
    int32_t sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;
    std::string comment;
    std::string layout;
};

class ChannelReader {
public:
    ChannelReader() = default;
    ~ChannelReader();
    ChannelReader(const ChannelReader&) = delete;
    ChannelReader& operator=(const ChannelReader&) = delete;

    // channel from 0. False with the reason (also for a file that holds no samples).
    bool open(const std::string& path, int channel, std::string* error);
    const AudioInfo& info() const { return info_; }
    // out[i] = sample start + i of the channel, 0 outside the file. False on a read error.
    bool read(int64_t start, int64_t count, double* out);
    // The clipped positions (as Audio::clipped) of the samples read so far, each once, in
    // order, when reads move forward (each starting at or before the furthest one read).
    const std::vector<int64_t>& clipped() const { return clipped_; }

private:
    void* file_ = nullptr;  // SNDFILE
    AudioInfo info_;
    std::string path_;
    int channel_ = 0;
    bool floating_ = false;
    double clipLevel_ = 1;
    int64_t position_ = -1;  // of the file's read pointer; -1: unknown
    int64_t scanned_ = 0;    // samples below this were checked for clipping
    double lastValue_ = 0;
    std::vector<double> chunk_;
    std::vector<int64_t> clipped_;
};

// Every frame of a file in order, without holding them: `block` sees each piece
// (interleaved, count frames of info->channels values, the first at frame position);
// clipped as in Audio. False with the reason when the file cannot be read, or when block
// returns false (block then sets *error).
using FrameBlock = std::function<bool(const double* frames, int64_t count, int64_t position, std::string* error)>;
bool scanAudio(const std::string& path, AudioInfo* info, std::vector<std::vector<int64_t>>* clipped,
               const FrameBlock& block, std::string* error);

// The stored settings text of a rendered file: its comment string when that begins with the
// settings header, else the sidecar path + ".sonivane.txt"; empty when there is none.
std::string storedSettingsText(const std::string& path, const std::string& comment);

enum class SampleWidth { Float32, Float64, Int16, Int24, Int32 };

// Writes channels (equal lengths) as a WAV (RF64 beyond 4 GiB) with an optional comment.
bool writeAudio(const std::string& path, const std::vector<std::vector<double>>& channels, int32_t sampleRate,
                SampleWidth width, const std::string& comment, std::string* error);

}  // namespace measure
