/*
 * Renders audio through the plug-in into one reused guarded buffer and returns the bytes as a
 * copy. A render sizes the buffer, fills it with a sentinel, has processBlock write into it, then
 * looks for damage outside the buffer and for changes to the record. The sentinel stays in
 * lastSentinel_, so unwrittenSamples can tell afterwards which samples kept it; it describes the
 * latest render and needs the same flags.
 */
#include <string.h>

#include <algorithm>

#include "testhost.h"

namespace testhost {

PinBuffer blockRecord(void* data, uint32_t flags, int32_t count)
{
    PinBuffer pin{};
    pin.data = data;
    pin.flags = flags;
    pin.word2 = 1;
    pin.count = count;
    pin.word4 = static_cast<uint32_t>(count);
    return pin;
}


// ---- rendering ---------------------------------------------------------------------

std::vector<uint8_t> Host::renderBlock(uint32_t flags, int32_t count)
{
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    // At least 8 bytes, so a count of zero or below still hands over a real buffer: three 4-byte
    // samples take 12 bytes, one 2-byte sample takes 8.
    const size_t bytes = std::max(elements * sampleWidth(flags), static_cast<size_t>(8));
    const int64_t block = blocksRun_ + 1;
    guarded_.prepare(bytes, block % 2 == 1);
    // Odd blocks get phase 0 and even ones phase 1, so output that happens to equal one pattern
    // differs from the other in the next block.
    lastSentinel_ = typedSentinel(flags, block % 2 == 1 ? 0 : 1);
    guarded_.fill(lastSentinel_.bytes, lastSentinel_.width);
    return finishRender(flags, count, bytes);
}

std::vector<uint8_t> Host::renderBlock(uint32_t flags, int32_t count, uint8_t sentinel)
{
    const size_t elements = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t bytes = std::max(elements * sampleWidth(flags), static_cast<size_t>(8));
    guarded_.prepare(bytes, (blocksRun_ + 1) % 2 == 1);
    lastSentinel_ = byteSentinel(sentinel);
    guarded_.fill(lastSentinel_.bytes, lastSentinel_.width);
    return finishRender(flags, count, bytes);
}

std::vector<uint8_t> Host::finishRender(uint32_t flags, int32_t count, size_t bytes)
{
    PinBuffer pin = blockRecord(guarded_.data(), flags, count);
    const PinBuffer handed = pin;
    const int64_t before = blocksRun_;
    processBlock(&pin);
    const std::string damage = guarded_.damage();
    if (!damage.empty() && (checks() & kCheckGuardPages)) {
        const bool wrote = damage.find("changed") != std::string::npos;
        const std::string what =
            format("block %lld (flags 0x%04X, count %d) %s outside its buffer: %s", static_cast<long long>(before + 1), flags,
                   count, wrote ? "wrote" : "read", damage.c_str());
        violation(what);
        if (config_.abortOnOverrun) {
            fprintf(stderr, "testhost: %s\n", what.c_str());
            fflush(stderr);
            abort();
        }
    }
    if (memcmp(&pin, &handed, sizeof pin) != 0)
        violation(format("block %lld changed the PinBuffer record", static_cast<long long>(before + 1)));
    return std::vector<uint8_t>(guarded_.data(), guarded_.data() + bytes);
}

int32_t Host::unwrittenSamples(uint32_t flags, int32_t count) const
{
    const size_t width = sampleWidth(flags);
    if (!guarded_.data() || count <= 0)
        return 0;
    const size_t room = guarded_.size() / width;
    // A count larger than the buffer holds is cut to what fits: 20 bytes of 2-byte samples allow
    // 10.
    const int32_t n = static_cast<size_t>(count) > room ? static_cast<int32_t>(room) : count;
    return countSentinelElements(guarded_.data(), width, n, lastSentinel_);
}

std::vector<double> Host::renderDoubles(int64_t total, int32_t blockSize, uint32_t flags)
{
    std::vector<double> out;
    if (total <= 0)
        return out;
    if (blockSize < 1) {
        violation(format("renderDoubles with block size %d", blockSize));
        return out;
    }
    out.reserve(static_cast<size_t>(total));
    for (int64_t done = 0; done < total;) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blockSize, total - done));
        const std::vector<uint8_t> bytes = renderBlock(flags, n);
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(n));
        // Copies 8 bytes a sample, so flags must name an 8-byte type. A total of 1000 in blocks of
        // 400 arrives as 400, 400 and 200.
        memcpy(out.data() + at, bytes.data(), static_cast<size_t>(n) * sizeof(double));
        done += n;
    }
    return out;
}

}  // namespace testhost
