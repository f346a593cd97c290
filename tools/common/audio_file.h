// Audio files through libsndfile, the one wrapper of both tools.
//
// Writing (render::SignalFile): a file written into an OutputTarget, a temporary put in
// place only when it is complete, or a stream written in place. An abandoned temporary
// is dropped, so a failed write leaves nothing behind.
//
// Reading and whole-file writing (measure::readAudio, measure::writeAudio): samples are
// doubles with 1.0 at the file's full scale, one vector per channel; writeAudio goes
// through SignalFile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sndfile.h>

#include "output_target.h"

namespace render {

enum class Container { Wav, Rf64, W64, Flac, Raw };

// What sf_write_* receives, and so which of them is called.
enum class WriteKind { Int16, Int32, Float32, Float64 };

// "wav", "rf64", "w64", "flac", "raw"; false for anything else.
bool parseContainer(const std::string& name, Container* out);
// From the file name's extension; false if it names none of the above.
bool containerFromPath(const std::string& path, Container* out);
const char* containerName(Container c);

struct FileLayout {
    Container container = Container::Wav;
    int subtype = SF_FORMAT_FLOAT;  // SF_FORMAT_PCM_16 / PCM_24 / PCM_32 / FLOAT / DOUBLE
    // PCM goes to the library as left-aligned 32-bit integers, floats as they are.
    WriteKind writeKind = WriteKind::Float32;
};

// Bits of a PCM subtype (16, 24, 32), 0 for floats.
int pcmBits(int subtype);

// Text such as "WAV, 32-bit float".
std::string layoutText(const FileLayout& layout);

// Which containers carry the settings text in the file itself (WAV, RF64 and FLAC, as
// the comment string); the others get a sidecar file.
bool containerHoldsComment(Container c);

class SignalFile {
public:
    SignalFile() = default;
    ~SignalFile();  // abandons an unfinished file
    SignalFile(const SignalFile&) = delete;
    SignalFile& operator=(const SignalFile&) = delete;

    // Opens output (see OutputTarget) for frames of channels interleaved samples. A WAV
    // whose size would pass 4 GiB is written as RF64. comment goes into the file where
    // the container holds one. A stream that cannot seek gets a WAV header written
    // ahead for expectedFrames; RF64, W64 and FLAC (whose headers are completed at the
    // end) need a regular file.
    bool open(const std::string& output, FileLayout layout, int32_t sampleRate, int32_t channels,
              int64_t expectedFrames, const std::string& comment, std::string* error);
    // One call to the library per chunk; data holds frames x channels values of the
    // layout's WriteKind.
    bool write(const void* data, int64_t frames, std::string* error);
    // Writes libsndfile's PEAK chunk into float WAV files, as whole-file writes always did;
    // a render computes its own levels and leaves it out. Before open().
    void addPeakChunk() { peakChunk_ = true; }
    // Closes and puts the file in place.
    bool finish(std::string* error);
    // Closes and drops the temporary file.
    void abandon();

    const FileLayout& layout() const { return layout_; }

    // A stream's bytes, with the header that goes ahead of the first samples: header and
    // samples leave in one write, so that a reader that peeks at the start of a pipe
    // finds the whole header there.
    struct Stream {
        int fd = -1;
        std::string header;
        int64_t written = 0;
        int error = 0;  // errno of the write that failed
    };

private:
    SNDFILE* file_ = nullptr;
    bool peakChunk_ = false;
    Stream stream_;
    std::string name_;
    FileLayout layout_;
    OutputTarget target_;
};

}  // namespace render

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

// Writes channels (equal lengths) in the container of the path's extension (see
// containerFromPath; WAV otherwise, RF64 beyond 4 GiB) with an optional comment.
bool writeAudio(const std::string& path, const std::vector<std::vector<double>>& channels, int32_t sampleRate,
                SampleWidth width, const std::string& comment, std::string* error);

}  // namespace measure
