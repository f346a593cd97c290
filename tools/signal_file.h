// An audio file written through libsndfile under a temporary name in the target folder,
// renamed into place only when it is complete. An abandoned file is removed, so a failed
// render leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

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
    WriteKind writeKind = WriteKind::Float32;
};

// Text such as "WAV, 32-bit float".
std::string layoutText(const FileLayout& layout);

class SignalFile {
public:
    SignalFile() = default;
    ~SignalFile();  // abandons an unfinished file
    SignalFile(const SignalFile&) = delete;
    SignalFile& operator=(const SignalFile&) = delete;

    // Creates the temporary file beside path. A WAV whose size would pass 4 GiB
    // (expectedFrames, one channel) is written as RF64.
    bool open(const std::string& path, FileLayout layout, int32_t sampleRate, int64_t expectedFrames,
              std::string* error);
    // One call to the library per chunk; data holds frames values of the layout's WriteKind.
    bool write(const void* data, int64_t frames, std::string* error);
    // Closes and renames into place.
    bool finish(std::string* error);
    // Closes and removes the temporary file.
    void abandon();

    const FileLayout& layout() const { return layout_; }

private:
    SNDFILE* file_ = nullptr;
    std::string path_;
    std::string tempPath_;
    FileLayout layout_;
};

}  // namespace render
