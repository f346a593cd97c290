/*
 * Plays a mono signal to every output while interleaving the inputs into a ring buffer for a
 * consumer to drain. A take goes through prepare, then arm, and then repeated calls to cycle,
 * which move it from armed to running and finally to done or stopped. Other threads influence a
 * running take only through atomics: a stop or a dropout raises a flag that the next cycle answers
 * with a fade-out.
 */
#include "transport.h"

#include <algorithm>

namespace record {

void Transport::prepare(const float* play, int64_t playFrames, int64_t captureFrames, int channels, RingBuffer* ring,
                        int fadeFrames)
{
    play_ = play;
    playFrames_ = playFrames;
    // Capture lasts at least as long as playback, so a take cannot finish with part of the signal
    // unplayed.
    captureFrames_ = std::max(captureFrames, playFrames);
    channels_ = std::min(channels, kMaxChannels);
    ring_ = ring;
    fadeFrames_ = std::max(fadeFrames, 1);
    played_ = 0;
    fadeLeft_ = -1;
    stop_.store(false, std::memory_order_relaxed);
    captured_.store(0, std::memory_order_relaxed);
    dropoutAt_.store(-1, std::memory_order_relaxed);
    cause_.store(0, std::memory_order_relaxed);
    // Stored last with release, so a cycle that reads this state also sees the fields set above.
    state_.store(kIdle, std::memory_order_release);
}

void Transport::arm() { state_.store(kArmed, std::memory_order_release); }

void Transport::requestStop() { stop_.store(true, std::memory_order_release); }

void Transport::markDropout(Cause cause)
{
    int64_t none = -1;
    int s = state_.load(std::memory_order_acquire);
    if (s != kRunning && s != kArmed)
        return;
    // The exchange succeeds only from -1, so the first dropout keeps its position and cause; later
    // ones merely repeat the stop.
    if (dropoutAt_.compare_exchange_strong(none, captured_.load(std::memory_order_acquire),
                                           std::memory_order_acq_rel))
        cause_.store(cause, std::memory_order_release);
    stop_.store(true, std::memory_order_release);
}

const char* Transport::dropoutCause() const
{
    switch (cause_.load(std::memory_order_acquire)) {
    case kXrun:
        return "the server or the device reported an xrun";
    case kMissedCycles:
        return "the process missed cycles";
    case kRingFull:
        return "the writer fell behind and the ring buffer overflowed";
    case kStreamGone:
        return "the stream stopped";
    default:
        return "";
    }
}

// Counters, stop flag and dropout stay as they were, so a new take needs prepare before arm.
void Transport::reset() { state_.store(kIdle, std::memory_order_release); }

bool Transport::ended() const
{
    int s = state_.load(std::memory_order_acquire);
    return s == kStopped || (s == kDone && dropoutAt_.load(std::memory_order_acquire) >= 0);
}

void Transport::cycle(float* const* out, int nOut, const float* const* in, int nIn, int frames)
{
    int s = state_.load(std::memory_order_acquire);
    if (s == kArmed) {
        s = kRunning;
        state_.store(kRunning, std::memory_order_release);
    }
    if (s != kRunning) {
        for (int c = 0; c < nOut; ++c)
            std::fill(out[c], out[c] + frames, 0.0f);
        return;
    }

    const bool stopping = stop_.load(std::memory_order_acquire);
    // Set once, so a fade longer than one block carries on in the next cycle. With fadeFrames_ 4
    // the gains are 1, 0.75, 0.5, 0.25, then 0.
    if (stopping && fadeLeft_ < 0)
        fadeLeft_ = fadeFrames_;
    for (int i = 0; i < frames; ++i) {
        const int64_t n = played_ + i;
        float v = n < playFrames_ ? play_[n] : 0.0f;
        if (fadeLeft_ >= 0) {
            // A raised line from the level at the stop to 0: never a step at full level.
            v *= static_cast<float>(fadeLeft_) / static_cast<float>(fadeFrames_);
            if (fadeLeft_ > 0)
                --fadeLeft_;
        }
        for (int c = 0; c < nOut; ++c)
            out[c][i] = v;
    }
    played_ += frames;

    if (stopping) {
        if (fadeLeft_ == 0)
            state_.store(kStopped, std::memory_order_release);
        return;
    }

    const int64_t have = captured_.load(std::memory_order_relaxed);
    // The last block may be cut: with 1000 frames wanted, 960 held and 64 arriving, 40 are taken.
    const int want = static_cast<int>(std::min<int64_t>(frames, captureFrames_ - have));
    const int channels = std::min(channels_, nIn);
    if (want > 0) {
        if (!ring_->hasRoom(static_cast<size_t>(want) * channels_)) {
            // The writer fell behind: the recording would have a hole.
            markDropout(kRingFull);
            return;
        }
        // Channels without an input stay zero, keeping every frame channels_ wide. Room for the
        // whole block was checked above and the consumer can only add to it, so these pushes fit.
        float frame[kMaxChannels] = {};
        for (int i = 0; i < want; ++i) {
            for (int c = 0; c < channels; ++c)
                frame[c] = in[c][i];
            ring_->push(frame, static_cast<size_t>(channels_));
        }
    }
    captured_.store(have + want, std::memory_order_release);
    if (have + want >= captureFrames_)
        state_.store(kDone, std::memory_order_release);
}

}  // namespace record
