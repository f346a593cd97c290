#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "testhost.h"

namespace testhost {

// ---- GuardedBuffer -----------------------------------------------------------------

// The content sits between two runs of pattern bytes. Moving to inaccessible guard
// pages only changes resize() and release(); guardsIntact() then has nothing to find.

GuardedBuffer::GuardedBuffer() { resize(0); }

GuardedBuffer::~GuardedBuffer() { release(); }

void GuardedBuffer::release()
{
    free(block_);
    block_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

void GuardedBuffer::resize(size_t bytes)
{
    if (block_ && bytes == size_)
        return;
    release();
    // A size that wraps with the guards added is as impossible as a failed allocation.
    block_ = bytes > SIZE_MAX - 2 * kGuardBytes ? nullptr : static_cast<uint8_t*>(malloc(bytes + 2 * kGuardBytes));
    if (!block_) {
        fprintf(stderr, "testhost: cannot allocate a buffer of %u bytes\n", static_cast<unsigned>(bytes));
        abort();
    }
    data_ = block_ + kGuardBytes;
    size_ = bytes;
    fill(0);
}

void GuardedBuffer::fill(uint8_t value)
{
    memset(block_, kGuardPattern, kGuardBytes);
    memset(data_, value, size_);
    memset(data_ + size_, kGuardPattern, kGuardBytes);
}

bool GuardedBuffer::guardsIntact() const { return damage().empty(); }

std::string GuardedBuffer::damage() const
{
    std::string what;
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (block_[i] != kGuardPattern) {
            what += format("byte %d before the buffer changed to 0x%02X; ", static_cast<int>(i) - static_cast<int>(kGuardBytes),
                           block_[i]);
            break;
        }
    }
    const uint8_t* after = data_ + size_;
    for (size_t i = kGuardBytes; i-- > 0;) {
        if (after[i] != kGuardPattern) {
            what += format("byte %u past the end of the %u-byte buffer changed to 0x%02X", static_cast<unsigned>(i),
                           static_cast<unsigned>(size_), after[i]);
            break;
        }
    }
    return what;
}

}  // namespace testhost
