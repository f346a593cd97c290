// An audio file written through libsndfile into an OutputTarget: a temporary put in
// place only when it is complete, or a stream written in place. An abandoned temporary
// is dropped, so a failed render leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>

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
    // Closes and puts the file in place.
    bool finish(std::string* error);
    // Closes and drops the temporary file.
    void abandon();

    const FileLayout& layout() const { return layout_; }
    const OutputTarget& target() const { return target_; }

    // A stream's bytes, with the header that goes ahead of the first samples: header and
    // samples leave in one write, so that a reader that peeks at the start of a pipe
    // finds the whole header there.
    struct Stream {
        int fd = -1;
        std::string header;
        int64_t written = 0;
    };

private:
    SNDFILE* file_ = nullptr;
    Stream stream_;
    std::string name_;
    FileLayout layout_;
    OutputTarget target_;
};

}  // namespace render
