// A single-producer, single-consumer ring of floats: the audio thread pushes what it
// captured, the writer thread pops it. Wait-free on both sides (two 32-bit atomic counters, lock-free on i386, no
// lock, no allocation after construction), so the audio thread never blocks on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace record {

class RingBuffer {
public:
    // At least capacity values, rounded up to a power of two so that the 32-bit
    // counters may wrap.
    explicit RingBuffer(size_t capacity) : data_(roundUp(capacity)), mask_(data_.size() - 1) {}

    size_t capacity() const { return data_.size(); }

    // Producer: all of count values, or none when they do not fit (an overflow).
    bool push(const float* values, size_t count)
    {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        const uint32_t r = read_.load(std::memory_order_acquire);
        if (data_.size() - static_cast<size_t>(w - r) < count)
            return false;
        for (size_t i = 0; i < count; ++i)
            data_[static_cast<size_t>((w + i) & mask_)] = values[i];
        write_.store(w + count, std::memory_order_release);
        return true;
    }

    // Producer, for writes spread over several calls: room for count more values.
    bool hasRoom(size_t count) const
    {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        const uint32_t r = read_.load(std::memory_order_acquire);
        return data_.size() - static_cast<size_t>(w - r) >= count;
    }

    // Consumer: up to count values; how many it took.
    size_t pop(float* values, size_t count)
    {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        const uint32_t w = write_.load(std::memory_order_acquire);
        size_t n = static_cast<size_t>(w - r);
        if (n > count)
            n = count;
        for (size_t i = 0; i < n; ++i)
            values[i] = data_[static_cast<size_t>((r + i) & mask_)];
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    static size_t roundUp(size_t n)
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    std::vector<float> data_;
    size_t mask_;
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
};

}  // namespace record
