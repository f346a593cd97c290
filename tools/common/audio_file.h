// Audio files in and out of the measurement tool, through libsndfile. Samples are doubles
// with 1.0 at the file's full scale, one vector per channel.
#pragma once

#include <cstdint>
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

// Any file libsndfile reads. False with the reason.
bool readAudio(const std::string& path, Audio* out, std::string* error);

// The stored settings text of a rendered file: its comment string when that begins with the
// settings header, else the sidecar path + ".sonivane.txt"; empty when there is none.
std::string storedSettingsText(const std::string& path, const std::string& comment);

enum class SampleWidth { Float32, Float64, Int16, Int24 };

// Writes channels (equal lengths) in the container of the path's extension (see
// containerFromPath; WAV otherwise, RF64 beyond 4 GiB) with an optional comment.
bool writeAudio(const std::string& path, const std::vector<std::vector<double>>& channels, int32_t sampleRate,
                SampleWidth width, const std::string& comment, std::string* error);

}  // namespace measure
