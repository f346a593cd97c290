// The block loop of a render: every channel's blocks in turn, on a thread of its own,
// handed over in chunks.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "render_job.h"

namespace render {

// One chunk of raw blocks per channel, as the pin delivered them.
struct RawChunk {
    std::vector<std::vector<uint8_t>> channel;
    int64_t frames = 0;
    bool guardsBroken = false;
};

// Runs whole blocks of every channel in turn until frames are done or a stop is asked.
void runBlocks(ChannelSet& set, testhost::GuardedBuffer& buffer, int64_t frames, RawChunk* out);

// Chunks of about 64 k frames per channel: one library call each.
int64_t chunkFramesFor(const HostSettings& s, int32_t channels);

// A render's block loop on a thread of its own, which lives as long as the render so
// that the plug-in's per-thread state (the white-noise sequence) belongs to this render
// alone. It runs ahead of the reader by up to kRing chunks.
class BlockSource {
public:
    BlockSource(ChannelSet& set, int64_t chunkFrames, int64_t total)
        : set_(set), chunkFrames_(chunkFrames), total_(total)
    {
        buffer_.resize(static_cast<size_t>(set.settings().blockLength) * pinKindWidth(set.settings().pin));
        buffer_.fill(0);
        for (RawChunk& c : ring_) {
            c.channel.resize(static_cast<size_t>(set.channels()));
            for (auto& v : c.channel)
                v.resize(static_cast<size_t>(chunkFrames) * pinKindWidth(set.settings().pin));
        }
        thread_ = std::thread([this] { produce(); });
    }
    ~BlockSource()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    // The next chunk, once it is there; null after the last. Hand it back with release().
    const RawChunk* next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return consumed_ < produced_ || done_; });
        return consumed_ < produced_ ? &ring_[consumed_ % kRing] : nullptr;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++consumed_;
        }
        changed_.notify_all();
    }

private:
    static constexpr int64_t kRing = 4;

    void produce()
    {
        for (int32_t k = 0; k < set_.channels(); ++k)
            set_.host(k).start();
        int64_t started = 0;
        while (started < total_) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return produced_ - consumed_ < kRing || quit_; });
                if (quit_)
                    break;
            }
            RawChunk& c = ring_[produced_ % kRing];
            const int64_t want = std::min(chunkFrames_, total_ - started);
            runBlocks(set_, buffer_, want, &c);
            started += c.frames;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (c.frames > 0 || c.guardsBroken)
                    ++produced_;
            }
            changed_.notify_all();
            if (c.frames < want || c.guardsBroken)
                break;
        }
        for (int32_t k = 0; k < set_.channels(); ++k)
            set_.host(k).stop();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }

    ChannelSet& set_;
    const int64_t chunkFrames_;
    const int64_t total_;
    testhost::GuardedBuffer buffer_;
    RawChunk ring_[kRing];
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t produced_ = 0;  // chunks filled
    int64_t consumed_ = 0;  // chunks handed back
    bool done_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace render
