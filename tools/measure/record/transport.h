// One play-and-capture run as the audio thread sees it: the signal to play, how many
// frames to capture, where the captured frames go, and the run's state. The control
// thread prepares and arms it; the audio thread calls cycle() once per period. cycle()
// allocates nothing, takes no lock and makes no call: it only reads the signal, writes
// the output buffers and pushes to the ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "ring_buffer.h"

namespace record {

class Transport {
public:
    static constexpr int kMaxChannels = 64;

    // Before arm(), with the run idle. play (mono, full scale 1.0) stays valid for the
    // run; captureFrames >= playFrames; fadeFrames is the fade-out on a stop.
    void prepare(const float* play, int64_t playFrames, int64_t captureFrames, int channels, RingBuffer* ring,
                 int fadeFrames);
    // The run starts at the beginning of the audio thread's next cycle.
    void arm();
    // Stops playback with a fade-out of fadeFrames, then silence; capture ends too.
    void requestStop();
    enum Cause { kXrun = 1, kMissedCycles = 2, kRingFull = 3, kStreamGone = 4 };
    // A dropout at the current capture position: the run fails.
    void markDropout(Cause cause);
    // Back to idle after a run (the audio thread plays silence).
    void reset();

    // Audio thread: one period. out: nOut buffers to fill; in: nIn captured buffers
    // (nIn == the prepared channels while running).
    void cycle(float* const* out, int nOut, const float* const* in, int nIn, int frames);

    bool running() const { return state_.load(std::memory_order_acquire) == kRunning; }
    bool finished() const { return state_.load(std::memory_order_acquire) == kDone; }
    // Faded out after requestStop(), or ended by a dropout.
    bool ended() const;
    int64_t captured() const { return captured_.load(std::memory_order_acquire); }
    // Frame of the capture at which a dropout happened; -1 for none.
    int64_t dropoutAt() const { return dropoutAt_.load(std::memory_order_acquire); }
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    // What the dropout was, in words ("" for none).
    const char* dropoutCause() const;

private:
    enum { kIdle, kArmed, kRunning, kDone, kStopped };

    const float* play_ = nullptr;
    int64_t playFrames_ = 0;
    int64_t captureFrames_ = 0;
    int channels_ = 0;
    RingBuffer* ring_ = nullptr;
    int fadeFrames_ = 1;
    // Audio thread only.
    int64_t played_ = 0;
    int fadeLeft_ = -1;

    std::atomic<int> state_{kIdle};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> captured_{0};
    std::atomic<int64_t> dropoutAt_{-1};
    std::atomic<int> cause_{0};

    static_assert(std::atomic<int64_t>::is_always_lock_free, "the audio thread needs lock-free 64-bit atomics");
};

}  // namespace record
