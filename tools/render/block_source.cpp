/*
 * Fills a chunk by passing each channel's block through one shared buffer, copying it out before
 * the next channel overwrites it.
 */
#include "block_source.h"

#include <algorithm>
#include <cstring>

namespace render {

void runBlocks(ChannelSet& set, testhost::GuardedBuffer& buffer, int64_t frames, RawChunk* out)
{
    const int32_t block = set.settings().blockLength;
    const uint32_t flags = pinKindFlags(set.settings().pin);
    const int width = pinKindWidth(set.settings().pin);
    int64_t done = 0;
    out->guardsBroken = false;
    while (done < frames && !stopRequested()) {
        // The last block is still processed whole and only n frames are kept: 1000 frames at block
        // 512 copy 512, then 488.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, frames - done));
        for (int32_t k = 0; k < set.channels(); ++k) {
            PinBuffer p = testhost::blockRecord(buffer.data(), flags, block);
            set.host(k).processBlock(&p);
            if (!buffer.guardsIntact())
                out->guardsBroken = true;
            std::memcpy(out->channel[k].data() + static_cast<size_t>(done) * width, buffer.data(),
                        static_cast<size_t>(n) * width);
        }
        done += n;
    }
    out->frames = done;
}

int64_t chunkFramesFor(const HostSettings& s, int32_t channels)
{
    // The channels share the 65536: two at block 512 get 64 blocks, 32768 frames each.
    const int32_t blocks = std::max<int32_t>(1, 65536 / std::max(1, channels) / s.blockLength);
    return static_cast<int64_t>(blocks) * s.blockLength;
}

}  // namespace render
