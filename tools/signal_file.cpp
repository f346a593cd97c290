#include "signal_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace render {
namespace {

struct ContainerName {
    const char* name;
    Container container;
};
const ContainerName kContainerNames[] = {
    {"wav", Container::Wav}, {"rf64", Container::Rf64}, {"w64", Container::W64},
    {"flac", Container::Flac}, {"raw", Container::Raw}, {"pcm", Container::Raw},
};

int majorFormat(Container c) {
    switch (c) {
        case Container::Wav: return SF_FORMAT_WAV;
        case Container::Rf64: return SF_FORMAT_RF64;
        case Container::W64: return SF_FORMAT_W64;
        case Container::Flac: return SF_FORMAT_FLAC;
        case Container::Raw: return SF_FORMAT_RAW;
    }
    return SF_FORMAT_WAV;
}

int bytesPerSample(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 4;
    }
}

// Beside the target, so the final rename never crosses a file system.
std::string temporaryPath(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".part" + std::to_string(static_cast<long>(getpid()));
}

}  // namespace

bool parseContainer(const std::string& name, Container* out) {
    for (const ContainerName& c : kContainerNames) {
        if (strcasecmp(name.c_str(), c.name) == 0) {
            *out = c.container;
            return true;
        }
    }
    return false;
}

bool containerFromPath(const std::string& path, Container* out) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return parseContainer(path.substr(dot + 1), out);
}

const char* containerName(Container c) {
    switch (c) {
        case Container::Wav: return "WAV";
        case Container::Rf64: return "RF64";
        case Container::W64: return "W64";
        case Container::Flac: return "FLAC";
        case Container::Raw: return "raw";
    }
    return "?";
}

std::string layoutText(const FileLayout& layout) {
    const char* sample = "?";
    switch (layout.subtype) {
        case SF_FORMAT_PCM_16: sample = "16-bit PCM"; break;
        case SF_FORMAT_PCM_24: sample = "24-bit PCM"; break;
        case SF_FORMAT_PCM_32: sample = "32-bit PCM"; break;
        case SF_FORMAT_FLOAT: sample = "32-bit float"; break;
        case SF_FORMAT_DOUBLE: sample = "64-bit float"; break;
        default: break;
    }
    return std::string(containerName(layout.container)) + ", " + sample;
}

SignalFile::~SignalFile() { abandon(); }

bool SignalFile::open(const std::string& path, FileLayout layout, int32_t sampleRate, int64_t expectedFrames,
                      std::string* error) {
    abandon();
    layout_ = layout;
    path_ = path;
    tempPath_ = temporaryPath(path);

    // A RIFF size field is 32 bits; past that the file must be RF64. Ending up smaller
    // (an interrupted render) gives a plain WAV again.
    const int64_t kRiffLimit = 0xFFFFFFFFll - (1 << 16);
    bool large = expectedFrames * bytesPerSample(layout.subtype) > kRiffLimit;
    Container written = layout.container;
    if (written == Container::Wav && large) written = Container::Rf64;
    layout_.container = written;

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = majorFormat(written) | layout.subtype;
    if (!sf_format_check(&info)) {
        *error = "libsndfile cannot write " + layoutText(layout_) + " files";
        return false;
    }
    file_ = sf_open(tempPath_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // The summary computes its own peak; a PEAK chunk would only cost a pass per write.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Float data into integer FLAC: clip at full scale instead of wrapping.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (written == Container::Rf64 && layout.container == Container::Wav) {
        sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    return true;
}

bool SignalFile::write(const void* data, int64_t frames, std::string* error) {
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    sf_count_t written = 0;
    switch (layout_.writeKind) {
        case WriteKind::Int16: written = sf_write_short(file_, static_cast<const short*>(data), frames); break;
        case WriteKind::Int32: written = sf_write_int(file_, static_cast<const int*>(data), frames); break;
        case WriteKind::Float32: written = sf_write_float(file_, static_cast<const float*>(data), frames); break;
        case WriteKind::Float64: written = sf_write_double(file_, static_cast<const double*>(data), frames); break;
    }
    if (written != frames) {
        *error = "writing " + path_ + " failed: " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool SignalFile::finish(std::string* error) {
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        *error = "closing " + path_ + " failed: " + sf_error_number(closed);
        std::remove(tempPath_.c_str());
        return false;
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        *error = "cannot write " + path_ + ": " + std::strerror(errno);
        std::remove(tempPath_.c_str());
        return false;
    }
    tempPath_.clear();
    return true;
}

void SignalFile::abandon() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace render
