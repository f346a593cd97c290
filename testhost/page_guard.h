// A block buffer that lies flush against an inaccessible page on one side, with a run
// of canary bytes on the other. Which side is flush is chosen per use, so alternating
// blocks catch an overrun at either end with the page.
//
// A touch of the page does not end the process: the fault handler opens the page,
// notes the access and lets the instruction complete; damage() then names what was
// touched and closes the page again. Where no handler can be installed (a sanitizer
// that keeps the signal for itself), both sides get canaries instead.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace testhost {

class PageGuardedBuffer {
public:
    PageGuardedBuffer() = default;
    ~PageGuardedBuffer();
    PageGuardedBuffer(const PageGuardedBuffer&) = delete;
    PageGuardedBuffer& operator=(const PageGuardedBuffer&) = delete;

    // Places bytes bytes of content flush against the page after it (flushAtEnd) or
    // before it. The mapping is kept and reused while it is large enough.
    void prepare(size_t bytes, bool flushAtEnd);
    // Fills the content with pattern (width bytes, repeated) and re-arms the canaries.
    void fill(const uint8_t* pattern, size_t width);
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool flushAtEnd() const { return flushAtEnd_; }
    // True when overruns fault on a page (the process has the fault handler).
    bool pageGuarded() const { return pageGuarded_; }
    // What touched the outside since the last fill: empty when nothing did. Closes any
    // page that a fault opened.
    std::string damage();

    static constexpr size_t kCanaryBytes = 64;
    static constexpr uint8_t kGuardPattern = 0xE7;

private:
    void release();
    std::string pageDamage(int side);

    uint8_t* mapping_ = nullptr;  // guard page, region, guard page
    size_t region_ = 0;           // bytes between the two guard pages
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool flushAtEnd_ = true;
    bool pageGuarded_ = false;
    int slot_[2] = {-1, -1};  // the two pages in the fault handler's table
};

// Bytes in one memory page.
size_t pageSize();

}  // namespace testhost
