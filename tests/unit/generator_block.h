// A host-style block for the generator tests: room for count 8-byte elements, prefilled
// with a sentinel, and guard bytes behind it that no generator may touch.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "host/abi.h"

class GeneratorBlock {
public:
    enum { kGuardBytes = 64 };
    static constexpr uint8_t kSentinel = 0xA5;

    GeneratorBlock(uint32_t flags, int32_t count)
        : bytes_(static_cast<size_t>(count > 0 ? count : 0) * 8 + kGuardBytes, kSentinel), room_(bytes_.size() - kGuardBytes)
    {
        pin_ = PinBuffer{};
        pin_.data = bytes_.data();
        pin_.flags = flags;
        pin_.count = count;
    }

    PinBuffer& pin() { return pin_; }
    void refill() { memset(bytes_.data(), kSentinel, bytes_.size()); }

    template <typename T>
    T at(int32_t i) const
    {
        T x;
        memcpy(&x, bytes_.data() + static_cast<size_t>(i) * sizeof(T), sizeof(T));
        return x;
    }

    // True when the byte at offset still holds the sentinel.
    bool untouched(size_t offset) const { return bytes_[offset] == kSentinel; }

    bool guardsIntact() const
    {
        for (size_t i = room_; i < bytes_.size(); ++i)
            if (bytes_[i] != kSentinel)
                return false;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t room_;
    PinBuffer pin_;
};
