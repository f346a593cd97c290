/*
 * Writes sample frames through libsndfile to the place that OutputTarget opens. open() gets the
 * descriptor first and then picks the route: libsndfile works on the descriptor itself or, for a
 * WAV that cannot seek, on the stream callbacks, which put a ready-made header in front of raw
 * samples. write() hands over frames, and finish() closes libsndfile before target_ puts the file
 * in place. The descriptor stays in the charge of target_ throughout.
 */
#include "signal_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <cstdint>

namespace render {
namespace {

struct ContainerName {
    const char* name;
    Container container;
};
const ContainerName kContainerNames[] = {
    {"wav", Container::Wav},   {"rf64", Container::Rf64}, {"w64", Container::W64},
    {"flac", Container::Flac}, {"raw", Container::Raw},   {"pcm", Container::Raw},
};

int majorFormat(Container c)
{
    // With no default label, a compiler can warn when a container lacks its case.
    switch (c) {
    case Container::Wav: return SF_FORMAT_WAV;
    case Container::Rf64: return SF_FORMAT_RF64;
    case Container::W64: return SF_FORMAT_W64;
    case Container::Flac: return SF_FORMAT_FLAC;
    case Container::Raw: return SF_FORMAT_RAW;
    }
    return SF_FORMAT_WAV;
}

int bytesPerSample(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_DOUBLE: return 8;
    // Covers the two 4-byte layouts, 32-bit PCM and 32-bit float.
    default: return 4;
    }
}

// Low byte first, as RIFF wants it, whatever the machine's own order: 48000 is 0xBB80 and goes out
// as 80 BB.
void put16(std::string* s, uint32_t v)
{
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string* s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The header of a WAV that goes to a stream: the sizes are those of the whole render, so
// that a reader knows the length ahead; a stream cut short reads to its end.
std::string streamWavHeader(const FileLayout& layout, int32_t rate, int32_t channels, int64_t frames)
{
    const uint32_t width = static_cast<uint32_t>(bytesPerSample(layout.subtype));
    const bool isFloat = layout.subtype == SF_FORMAT_FLOAT || layout.subtype == SF_FORMAT_DOUBLE;
    // frames is 64 bits wide, so the product is too. 48000 stereo frames of 24 bits make 48000 * 2
    // * 3 = 288000 bytes.
    const int64_t data = frames * channels * width;
    const uint32_t dataSize = data > 0xFFFFFFF0ll ? 0xFFFFFFFFu : static_cast<uint32_t>(data);
    // Float data: the fmt chunk has its extension size and a fact chunk follows.
    const uint32_t fmtSize = isFloat ? 18 : 16;
    // What the RIFF size counts besides the samples: "WAVE", the fmt chunk with its 8-byte head,
    // the fact chunk for float, and the head of the data chunk. That is 4 + 24 + 8 = 36 for PCM
    // and 4 + 26 + 12 + 8 = 50 for float, so 288000 bytes of PCM give 288036.
    const uint32_t headerRest = 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8;
    std::string h = "RIFF";
    put32(&h, dataSize == 0xFFFFFFFFu ? 0xFFFFFFFFu : dataSize + headerRest);
    h += "WAVEfmt ";
    put32(&h, fmtSize);
    put16(&h, isFloat ? 3 : 1);
    put16(&h, static_cast<uint32_t>(channels));
    put32(&h, static_cast<uint32_t>(rate));
    put32(&h, static_cast<uint32_t>(rate) * channels * width);
    put16(&h, static_cast<uint32_t>(channels) * width);
    put16(&h, width * 8);
    if (isFloat) {
        // The size of an empty extension; these two bytes make the chunk 18 long instead of 16.
        put16(&h, 0);
        h += "fact";
        put32(&h, 4);
        put32(&h, frames > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
    }
    h += "data";
    put32(&h, dataSize);
    return h;
}

// A pipe may take only part of the bytes, so the loop goes on where the last write ended, and
// repeats a call that a signal broke off. Other errors, such as EPIPE from a closed reader, give
// false.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// libsndfile's virtual I/O onto a stream; it only ever writes forward.
sf_count_t streamLength(void* user) { return static_cast<SignalFile::Stream*>(user)->written; }
sf_count_t streamTell(void* user) { return static_cast<SignalFile::Stream*>(user)->written; }
// Only a seek that stays where it is succeeds: after 600 bytes, SEEK_SET to 600 or SEEK_CUR by 0
// gives 600. Anything else, SEEK_END included, gives -1.
sf_count_t streamSeek(sf_count_t offset, int whence, void* user)
{
    auto* s = static_cast<SignalFile::Stream*>(user);
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? s->written + offset : -1;
    return to == s->written ? to : -1;
}
sf_count_t streamRead(void*, sf_count_t, void*) { return 0; }
sf_count_t streamWrite(const void* data, sf_count_t count, void* user)
{
    auto* s = static_cast<SignalFile::Stream*>(user);
    std::string bytes;
    // The swap empties the header, so it goes out once, joined to the first samples; finish()
    // takes a header still present to mean that nothing was written. Its bytes are not added to
    // written, because libsndfile sees a raw file that begins at the first sample.
    bytes.swap(s->header);
    bytes.append(static_cast<const char*>(data), static_cast<size_t>(count));
    if (!writeAll(s->fd, bytes))
        return 0;
    s->written += count;
    return count;
}

}  // namespace

bool parseContainer(const std::string& name, Container* out)
{
    for (const ContainerName& c : kContainerNames) {
        if (strcasecmp(name.c_str(), c.name) == 0) {
            *out = c.container;
            return true;
        }
    }
    return false;
}

// Only a dot after the last slash starts an extension: "takes.v2/noise" has none,
// "takes.v2/noise.WAV" gives WAV.
bool containerFromPath(const std::string& path, Container* out)
{
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return parseContainer(path.substr(dot + 1), out);
}

const char* containerName(Container c)
{
    switch (c) {
    case Container::Wav: return "WAV";
    case Container::Rf64: return "RF64";
    case Container::W64: return "W64";
    case Container::Flac: return "FLAC";
    case Container::Raw: return "raw";
    }
    return "?";
}

std::string layoutText(const FileLayout& layout)
{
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

// Float layouts have no PCM width and give 0.
int pcmBits(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

bool containerHoldsComment(Container c) { return c == Container::Wav || c == Container::Rf64 || c == Container::Flac; }

SignalFile::~SignalFile() { abandon(); }

// expectedFrames decides between WAV and RF64 and fills the sizes of a stream's header; write()
// does not hold the caller to it. Failures after target_.open() abandon the target, so no
// temporary stays behind.
bool SignalFile::open(const std::string& output, FileLayout layout, int32_t sampleRate, int32_t channels,
                      int64_t expectedFrames, const std::string& comment, std::string* error)
{
    abandon();
    layout_ = layout;
    name_ = output;
    stream_ = Stream();
    if (!target_.open(output, error))
        return false;

    // A RIFF size field is 32 bits; past that the file must be RF64. Ending up smaller
    // (an interrupted render) gives a plain WAV again.
    const int64_t kRiffLimit = 0xFFFFFFFFll - (1 << 16);
    // The 65536 bytes held back in the limit leave room for headers and the comment. Stereo 24-bit
    // takes 6 bytes a frame, so it becomes large above 715816959 frames, a little over four hours
    // at 48000 Hz.
    bool large = expectedFrames * channels * bytesPerSample(layout.subtype) > kRiffLimit;
    Container written = layout.container;
    if (written == Container::Wav && large && target_.seekable())
        written = Container::Rf64;
    layout_.container = written;

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = majorFormat(written) | layout.subtype;
    if (!sf_format_check(&info)) {
        *error = "libsndfile cannot write " + layoutText(layout_) + " files";
        target_.abandon();
        return false;
    }
    if (!target_.seekable()) {
        if (written == Container::Rf64 || written == Container::W64 || written == Container::Flac) {
            *error = "cannot stream " + std::string(containerName(written)) + " to " + output +
                     ": it needs a regular file; use wav, flac or raw";
            target_.abandon();
            return false;
        }
        if (written == Container::Wav) {
            stream_.fd = target_.fd();
            stream_.header = streamWavHeader(layout, sampleRate, channels, expectedFrames);
            stream_.written = 0;
            // libsndfile is told to write bare samples, little-endian as WAV needs them, because
            // it could not go back in a stream to complete a header of its own.
            info.format = SF_FORMAT_RAW | layout.subtype | SF_ENDIAN_LITTLE;
            static SF_VIRTUAL_IO io = {streamLength, streamSeek, streamRead, streamWrite, streamTell};
            // stream_ is handed over by address, so it must stay where it is until file_ is
            // closed.
            file_ = sf_open_virtual(&io, SFM_WRITE, &info, &stream_);
        }
    }
    // stream_.fd is set above for a WAV stream, so a failed virtual open is not followed by a
    // second try without the header. SF_FALSE keeps sf_close from closing the descriptor, which
    // target_ still needs to put the file in place.
    if (file_ == nullptr && stream_.fd < 0)
        file_ = sf_open_fd(target_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        *error = "cannot write " + output + ": " + sf_strerror(nullptr);
        target_.abandon();
        return false;
    }
    // The summary computes its own peak; a PEAK chunk would only cost a pass per write.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Only a WAV that was switched above may turn back; a file asked for as RF64 stays RF64 at any
    // size.
    if (written == Container::Rf64 && layout.container == Container::Wav) {
        sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // The header built for a stream has no place for a comment.
    if (!comment.empty() && containerHoldsComment(written) && target_.seekable())
        sf_set_string(file_, SF_STR_COMMENT, comment.c_str());
    return true;
}

// data must hold frames times the channel count values of the type that writeKind names;
// libsndfile converts them to the file's subtype. After a failure the file stays open until
// finish() or abandon().
bool SignalFile::write(const void* data, int64_t frames, std::string* error)
{
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    sf_count_t written = 0;
    switch (layout_.writeKind) {
    case WriteKind::Int16: written = sf_writef_short(file_, static_cast<const short*>(data), frames); break;
    case WriteKind::Int32: written = sf_writef_int(file_, static_cast<const int*>(data), frames); break;
    case WriteKind::Float32: written = sf_writef_float(file_, static_cast<const float*>(data), frames); break;
    case WriteKind::Float64: written = sf_writef_double(file_, static_cast<const double*>(data), frames); break;
    }
    if (written != frames) {
        *error = "writing " + name_ + " failed: " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool SignalFile::finish(std::string* error)
{
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    // sf_close completes the header and flushes, so it has to come before target_.finish() gives
    // the file its name. If it fails, the target is abandoned and an existing file stays as it
    // was.
    int closed = sf_close(file_);
    file_ = nullptr;
    // An empty render still gives a whole (empty) WAV stream.
    if (closed == 0 && !stream_.header.empty() && !writeAll(stream_.fd, stream_.header))
        closed = SF_ERR_SYSTEM;
    stream_ = Stream();
    if (closed != 0) {
        *error = "closing " + name_ + " failed: " + sf_error_number(closed);
        target_.abandon();
        return false;
    }
    return target_.finish(error);
}

void SignalFile::abandon()
{
    // sf_close may still write through the descriptor or stream_, so both are let go only after
    // it.
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    stream_ = Stream();
    target_.abandon();
}

}  // namespace render
