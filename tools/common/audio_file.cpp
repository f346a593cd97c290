/*
 * Writes audio through libsndfile and reads it back for measurement. SignalFile takes open, then
 * write calls, then finish; abandon, which the destructor also runs, drops an output that never
 * got that far. open decides how samples leave: by descriptor for files and raw streams, or
 * through virtual I/O behind a hand-built header for WAV on a stream. The reading half offers a
 * whole file in memory, one channel by position, or a chunked pass with a callback, and marks
 * clipped frames by the same rule in each. writeAudio joins the halves by sending measured
 * channels through SignalFile.
 */
#include "audio_file.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sndfile.h>

namespace render {
namespace {

// Pairs a format name or file extension with its container; parseContainer searches the table from
// the top and takes the first match.
struct ContainerName {
    const char* name;
    Container container;
};
const ContainerName kContainerNames[] = {
    {"wav", Container::Wav},   {"rf64", Container::Rf64}, {"w64", Container::W64},
    {"flac", Container::Flac}, {"raw", Container::Raw},   {"pcm", Container::Raw},
};

// Gives the major format bits alone; open combines them with the subtype to form the complete
// libsndfile format.
int majorFormat(Container c)
{
    switch (c) {
    case Container::Wav: return SF_FORMAT_WAV;
    case Container::Rf64: return SF_FORMAT_RF64;
    case Container::W64: return SF_FORMAT_W64;
    case Container::Flac: return SF_FORMAT_FLAC;
    case Container::Raw: return SF_FORMAT_RAW;
    }
    // Reached just for a value that no case names; it is then treated as WAV.
    return SF_FORMAT_WAV;
}

// The default of 4 covers both 32-bit PCM and 32-bit float. The result feeds the stream header and
// the size estimate in open, so a new subtype of another width needs its own case here.
int bytesPerSample(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 4;
    }
}

// Low byte first, as RIFF requires on any host: 0x1234 is appended as 34 12. Bits above the lowest
// 16 are dropped.
void put16(std::string* s, uint32_t v)
{
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x12345678 becomes 78 56 34 12.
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
    // frames leads the product so that it is taken in 64 bits. 48000 frames of 2 channels at 3
    // bytes give 288000.
    const int64_t data = frames * channels * width;
    const uint32_t dataSize = data > 0xFFFFFFF0ll ? 0xFFFFFFFFu : static_cast<uint32_t>(data);
    // Float data: the fmt chunk has its extension size and a fact chunk follows.
    const uint32_t fmtSize = isFloat ? 18 : 16;
    // Bytes that follow the RIFF size field, apart from the samples: "WAVE", the fmt chunk, the
    // fact chunk for floats, and the data chunk's own 8-byte head. That is 4 + 24 + 8 = 36 for
    // integers and 4 + 26 + 12 + 8 = 50 for floats.
    const uint32_t headerRest = 4 + (8 + fmtSize) + (isFloat ? 12 : 0) + 8;
    std::string h = "RIFF";
    put32(&h, dataSize == 0xFFFFFFFFu ? 0xFFFFFFFFu : dataSize + headerRest);
    h += "WAVEfmt ";
    put32(&h, fmtSize);
    // Format tag 3 is IEEE float, 1 is integer PCM.
    put16(&h, isFloat ? 3 : 1);
    put16(&h, static_cast<uint32_t>(channels));
    put32(&h, static_cast<uint32_t>(rate));
    // Byte rate, then bytes per frame, then bits per sample: 48000 Hz, 2 channels and 3 bytes give
    // 288000, 6 and 24.
    put32(&h, static_cast<uint32_t>(rate) * channels * width);
    put16(&h, static_cast<uint32_t>(channels) * width);
    put16(&h, width * 8);
    if (isFloat) {
        // The extension size that makes the fmt chunk 18 bytes long: no extension follows.
        put16(&h, 0);
        h += "fact";
        put32(&h, 4);
        put32(&h, frames > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
    }
    h += "data";
    put32(&h, dataSize);
    return h;
}

// Repeats write until every byte is out, because a pipe may take just part of a request. A signal
// that interrupts the call is no failure. Empty input succeeds without a call.
bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; otherwise the loop could spin without progress.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// libsndfile's virtual I/O onto a stream; it only ever writes forward.
sf_count_t streamLength(void* user) { return static_cast<SignalFile::Stream*>(user)->written; }
sf_count_t streamTell(void* user) { return static_cast<SignalFile::Stream*>(user)->written; }
// Nothing sent to a stream can be taken back, so the one seek that succeeds is to the current
// position. With written at 600, SEEK_SET 600 and SEEK_CUR 0 return 600; other targets, and
// SEEK_END altogether, return -1.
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
    // The swap empties s->header, so the header goes out once, ahead of the first samples. If no
    // samples ever come it stays pending, and finish sends it.
    bytes.swap(s->header);
    bytes.append(static_cast<const char*>(data), static_cast<size_t>(count));
    if (!writeAll(s->fd, bytes)) {
        // EIO stands in when errno is 0, so that a failed write leaves a nonzero cause for
        // SignalFile::write and finish to report.
        s->error = errno != 0 ? errno : EIO;
        return 0;
    }
    // Counts sample bytes without the header, since libsndfile has the stream open as raw data
    // that starts at offset 0.
    s->written += count;
    return count;
}

}  // namespace

// Ignores case and leaves *out untouched when no name matches, so a caller can supply its own
// fallback.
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

// A dot before the last slash belongs to a directory: "a.b/tone" has no extension, while
// "a.b/tone.FLAC" gives Flac. A name that ends in a dot yields an empty extension, which matches
// nothing.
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

// Returns 0 for anything that isn't one of these integer subtypes; open relies on that to tell
// whether a conversion from floats can clip.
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

// Any earlier unfinished output is dropped first, so one object can serve several files in turn.
// The parameter layout keeps the container asked for, while layout_ records the one really
// written. Each failure after the target is open abandons the target before returning.
bool SignalFile::open(const std::string& output, FileLayout layout, int32_t sampleRate, int32_t channels,
                      int64_t expectedFrames, const std::string& comment, std::string* error)
{
    abandon();
    layout_ = layout;
    name_ = output == "-" ? "standard output" : output;
    stream_ = Stream();
    if (!target_.open(output, error))
        return false;

    // A RIFF size field is 32 bits; past that the file must be RF64. Ending up smaller
    // (an interrupted render) gives a plain WAV again.
    const int64_t kRiffLimit = 0xFFFFFFFFll - (1 << 16);
    // Judged from the expected length, before any sample exists. Stereo 24-bit at 48000 Hz takes
    // 288000 bytes a second and passes the limit after about 14913 seconds, a little over four
    // hours.
    bool large = expectedFrames * channels * bytesPerSample(layout.subtype) > kRiffLimit;
    Container written = layout.container;
    // RF64 needs its header completed at the end, so a stream stays WAV and gets its sizes stated
    // ahead instead.
    if (written == Container::Wav && large && target_.seekable())
        written = Container::Rf64;
    layout_.container = written;

    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = majorFormat(written) | layout.subtype;
    // Rejects pairs the library has no encoder for, such as FLAC with a float subtype. The message
    // uses layout_, so it names the container actually tried.
    if (!sf_format_check(&info)) {
        *error = "libsndfile cannot write " + layoutText(layout_) + " files";
        target_.abandon();
        return false;
    }
    // A raw stream passes through this block unchanged and is opened by descriptor below.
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
            // The header is made here, so the library must emit bare samples. Their byte order is
            // fixed to little-endian because WAV data has that order whatever the host's is.
            info.format = SF_FORMAT_RAW | layout.subtype | SF_ENDIAN_LITTLE;
            // The callbacks receive the address of stream_, so this object must stay where it is
            // until sf_close has run.
            static SF_VIRTUAL_IO io = {streamLength, streamSeek, streamRead, streamWrite, streamTell};
            file_ = sf_open_virtual(&io, SFM_WRITE, &info, &stream_);
        }
    }
    // stream_.fd was set if the virtual open was tried, so a failure there is reported below
    // instead of being retried on the descriptor. SF_FALSE leaves closing the descriptor to
    // target_.
    if (file_ == nullptr && stream_.fd < 0)
        file_ = sf_open_fd(target_.fd(), SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) {
        *error = "cannot write " + output + ": " + sf_strerror(nullptr);
        target_.abandon();
        return false;
    }
    // Integers converted by the library clip rather than wrap.
    if ((layout.writeKind == WriteKind::Float32 || layout.writeKind == WriteKind::Float64) && pcmBits(layout.subtype) > 0)
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // A render computes its own levels; there a PEAK chunk would only cost a pass per write.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, peakChunk_ ? SF_TRUE : SF_FALSE);
    // Applies to a file switched from WAV by its expected size; one requested as RF64 keeps that
    // format however short it turns out.
    if (written == Container::Rf64 && layout.container == Container::Wav) {
        sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    // Set before the first write so that the text can go into the header ahead of the samples.
    if (!comment.empty() && containerHoldsComment(written) && target_.seekable())
        sf_set_string(file_, SF_STR_COMMENT, comment.c_str());
    return true;
}

// data holds interleaved frames in the type that layout_.writeKind names; the casts below trust
// the caller on that. frames counts sample groups, not single values: 100 stereo frames are 200
// values.
bool SignalFile::write(const void* data, int64_t frames, std::string* error)
{
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    sf_count_t written = 0;
    // Cleared so that a leftover errno from some earlier call isn't reported as the cause of this
    // failure.
    errno = 0;
    switch (layout_.writeKind) {
    case WriteKind::Int16: written = sf_writef_short(file_, static_cast<const short*>(data), frames); break;
    case WriteKind::Int32: written = sf_writef_int(file_, static_cast<const int*>(data), frames); break;
    case WriteKind::Float32: written = sf_writef_float(file_, static_cast<const float*>(data), frames); break;
    case WriteKind::Float64: written = sf_writef_double(file_, static_cast<const double*>(data), frames); break;
    }
    // A short count is an error even if part of the block was written; nothing is resumed.
    if (written != frames) {
        // The system's cause where there is one (a broken pipe, no space left); the
        // library's own text says "No Error." for a failed write of a stream.
        const int cause = stream_.error != 0 ? stream_.error : errno;
        *error = "writing " + name_ + " failed: " +
                 (cause != 0 ? std::string(std::strerror(cause)) : std::string(sf_strerror(file_)));
        return false;
    }
    return true;
}

// The order matters: sf_close may still write samples or complete the header, so the target is
// finished last, and only if closing succeeded. file_ is null afterwards either way, so the
// destructor can't close it again.
bool SignalFile::finish(std::string* error)
{
    if (file_ == nullptr) {
        *error = "no open file";
        return false;
    }
    errno = 0;
    int closed = sf_close(file_);
    file_ = nullptr;
    // An empty render still gives a whole (empty) WAV stream.
    if (closed == 0 && !stream_.header.empty() && !writeAll(stream_.fd, stream_.header)) {
        // Marks the failure as a system error, which makes the message below use the saved cause.
        closed = SF_ERR_SYSTEM;
        stream_.error = errno != 0 ? errno : EIO;
    }
    // Read before stream_ is reset, which would discard the recorded error.
    const int cause = stream_.error != 0 ? stream_.error : errno;
    stream_ = Stream();
    if (closed != 0) {
        *error = "closing " + name_ + " failed: " +
                 (closed == SF_ERR_SYSTEM && cause != 0 ? std::string(std::strerror(cause)) : sf_error_number(closed));
        target_.abandon();
        return false;
    }
    return target_.finish(error);
}

// sf_close comes first because it may still call back into stream_ or write to the target's
// descriptor. Resetting stream_ also drops a header that was never sent. With no file open, the
// close is skipped.
void SignalFile::abandon()
{
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
    stream_ = Stream();
    target_.abandon();
}

}  // namespace render

namespace measure {

namespace {

// Text counts as stored settings when it begins with this line; comparisons use sizeof minus 1 to
// leave out the terminating zero.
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
    // The mask strips the container and byte-order bits, which would otherwise defeat the
    // comparison.
    int s = format & SF_FORMAT_SUBMASK;
    return s == SF_FORMAT_FLOAT || s == SF_FORMAT_DOUBLE;
}

// The default of 16 also covers compressed subtypes, which have no integer width of their own;
// they are judged for clipping like 16-bit files.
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
    // For 16 bits this gives 32767 / 32768, about 0.99997. Callers compare magnitudes, so the
    // negative extreme, -1.0, reaches the level as well.
    int bits = bitsOf(format);
    return (std::ldexp(1.0, bits - 1) - 1) / std::ldexp(1.0, bits - 1);
}

std::string layoutOf(int format)
{
    SF_FORMAT_INFO fi;
    std::memset(&fi, 0, sizeof fi);
    // The library looks the container up by this field and fills in the name. The memset keeps
    // name null if the lookup fails, which then reads "audio".
    fi.format = format & SF_FORMAT_TYPEMASK;
    sf_command(nullptr, SFC_GET_FORMAT_INFO, &fi, sizeof fi);
    return std::string(fi.name ? fi.name : "audio") + ", " + subtypeText(format);
}

// Bounds the memory of a pass whatever the file's length: a stereo chunk of doubles takes 65536 *
// 2 * 8 bytes, 1 MiB.
const sf_count_t kChunkFrames = 65536;

// What a header states beyond the rate and channel limits; empty when within them.
std::string headerLimit(const SF_INFO& info)
{
    // The rate is tested first, so a header beyond both limits is described by its rate alone.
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
    // With a null handle the library reports its latest failed open, so this has to be called
    // right after that failure.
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

// The members are assigned after all checks have passed. The channel number counts from 0.
bool ChannelReader::open(const std::string& path, int channel, std::string* error)
{
    SF_INFO sf;
    std::memset(&sf, 0, sizeof sf);
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &sf);
    if (!f) {
        *error = openError(path);
        return false;
    }
    // Seeking is demanded because read jumps to arbitrary positions; readAudio, which runs
    // straight through, does without it. An empty file is reported ahead of the other causes.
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
    // Room for every channel, since the library delivers whole frames; read then picks out its one
    // channel.
    chunk_.assign(static_cast<size_t>(kChunkFrames) * sf.channels, 0.0);
    return true;
}

// Fills out[0] to out[count - 1] for any start, even a negative one: positions outside the file
// read as 0, so a window may overhang either end. One pass of the loop handles a single outside
// position or a whole chunk.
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
        // Consecutive reads continue where the last one ended and need no seek.
        if (position_ != at) {
            if (sf_seek(f, at, SEEK_SET) != at)
                return false;
            position_ = at;
        }
        // Bounded by the chunk, the request and the file's end. Reading 100 frames from 9990 of a
        // 10000-frame file asks for 10 here, and the other 90 become zeros.
        sf_count_t want = static_cast<sf_count_t>(std::min<int64_t>({kChunkFrames, count - i, frames - at}));
        sf_count_t got = sf_readf_double(f, chunk_.data(), want);
        if (got <= 0) {
            // No valid position equals -1, so the next read is forced to seek.
            position_ = -1;
            return false;
        }
        for (sf_count_t j = 0; j < got; ++j) {
            double v = chunk_[static_cast<size_t>(j) * n + channel_];
            int64_t p = at + j;
            out[i + j] = v;
            // scanned_ is the next frame to judge, and lastValue_ belongs to the frame before it.
            // This keeps clipped_ in order and free of duplicates when ranges overlap: with
            // scanned_ at 100, a read of 50 to 149 judges 100 to 149 only. Frames past a gap
            // aren't judged until reads have filled the gap.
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
        // The loop's own ++i adds the last one: got 10 moves i from 0 to 9, then to 10. A short
        // read just leads to another pass.
        i += got - 1;
    }
    return true;
}

// Loads every channel into its own vector. Reading stops when the library delivers no more, so a
// file shorter than its header states is accepted with the frames it had, as long as there was at
// least one.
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
    // Multiplied as doubles because a header can state a frame count whose product with the
    // channels would overflow 64 bits.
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
                // Appended after the clip test, which needs c.back() to be the previous sample. A
                // float run of 1.2, 1.2, 1.2 marks the second and third frames; in an integer file
                // each sample at the clip level is marked.
                c.push_back(v);
                if (clip)
                    out->clipped[ch].push_back(position + i);
            }
        }
        position += got;
    }
    sf_close(f);
    // The header promised frames, but none could be decoded.
    if (position == 0) {
        *error = path + " holds no samples";
        return false;
    }
    return true;
}

// Passes the file through block in order, one interleaved chunk at a time, with the chunk's frame
// count and first position. The clip marks of a chunk are in place before block sees it. A block
// that returns false ends the pass and is expected to have set the error.
bool scanAudio(const std::string& path, AudioInfo* info, std::vector<std::vector<int64_t>>* clipped,
               const FrameBlock& block, std::string* error)
{
    // Opening a ChannelReader applies its checks and fills in the info; channel 0 exists in any
    // file that passes them. The samples come from a second handle.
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
    // last carries each channel's previous sample across chunk borders, so a flat top split
    // between two chunks is still found.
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
    // Stricter than readAudio: ending early is an error. If block stopped the pass, its own
    // message is kept.
    if (ok && position < info->frames) {
        *error = "cannot read " + path + ": it ends after " + std::to_string(static_cast<long long>(position)) +
                 " of the " + std::to_string(static_cast<long long>(info->frames)) + " frames its header states";
        return false;
    }
    return ok;
}

// The comment inside the audio file wins over the text file beside it, which serves containers
// that hold no comment. Either must start with the settings header; otherwise the result is empty.
// A text shorter than the header simply fails the comparison.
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

// The frame count is taken from the first channel, so every other channel must be at least that
// long. A path without a known extension is written as WAV.
bool writeAudio(const std::string& path, const std::vector<std::vector<double>>& channels, int32_t sampleRate,
                SampleWidth width, const std::string& comment, std::string* error)
{
    if (channels.empty()) {
        *error = "nothing to write to " + path;
        return false;
    }
    const int64_t frames = static_cast<int64_t>(channels[0].size());
    const int n = static_cast<int>(channels.size());
    render::FileLayout layout;
    if (!render::containerFromPath(path, &layout.container))
        layout.container = render::Container::Wav;
    switch (width) {
    case SampleWidth::Float32: layout.subtype = SF_FORMAT_FLOAT; break;
    case SampleWidth::Float64: layout.subtype = SF_FORMAT_DOUBLE; break;
    case SampleWidth::Int16: layout.subtype = SF_FORMAT_PCM_16; break;
    case SampleWidth::Int24: layout.subtype = SF_FORMAT_PCM_24; break;
    case SampleWidth::Int32: layout.subtype = SF_FORMAT_PCM_32; break;
    }
    // FLAC holds no floats: they go into it as 24-bit integers.
    if (layout.container == render::Container::Flac &&
        (layout.subtype == SF_FORMAT_FLOAT || layout.subtype == SF_FORMAT_DOUBLE))
        layout.subtype = SF_FORMAT_PCM_24;
    // The library converts the doubles to the file's samples (clipping integers).
    layout.writeKind = render::WriteKind::Float64;
    render::SignalFile file;
    // open reads the PEAK setting, so it has to be chosen beforehand.
    file.addPeakChunk();
    if (!file.open(path, layout, sampleRate, n, frames, comment, error))
        return false;
    std::vector<double> chunk(static_cast<size_t>(65536) * n);
    // Interleaves chunk by chunk: two channels become L0 R0 L1 R1 and so on. 100000 frames go out
    // as 65536 and then 34464; an empty first channel skips the loop and leaves a file without
    // samples.
    for (int64_t start = 0; start < frames; start += 65536) {
        int64_t count = std::min<int64_t>(65536, frames - start);
        for (int64_t i = 0; i < count; ++i)
            for (int ch = 0; ch < n; ++ch)
                chunk[static_cast<size_t>(i) * n + ch] = channels[ch][start + i];
        if (!file.write(chunk.data(), count, error)) {
            file.abandon();
            return false;
        }
    }
    // Needed for the output to be kept: without it the destructor would abandon the file.
    return file.finish(error);
}

}  // namespace measure
