/*
 * Maps a region between two guard pages, closes both, and reports what touched them or the
 * canaries. The buffers and the fault handler share the table g_pages: prepare() enters the page
 * addresses there, the handler finds a faulting address in it, opens that page and notes the hit,
 * and pageDamage() turns the note into text and closes the page again. For each block the order is
 * prepare(), fill(), the code under test, then damage(); prepare() alone does not write the
 * canaries.
 */
#include "page_guard.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace testhost {

namespace {

// Every guard page of every buffer, for the fault handler. Fixed, so the handler
// needs no lock and no allocation; a buffer that finds no free entry falls back to
// canaries on both sides.
struct GuardedPage {
    // Zero marks a free entry, otherwise the address of the guard page. The fields are atomic
    // because a fault can arrive on one thread while another claims or gives up entries.
    std::atomic<uintptr_t> begin{0};
    std::atomic<uint32_t> hits{0};
    std::atomic<uint32_t> writes{0};
    // Needed for reads, which leave no changed byte to locate them by.
    std::atomic<uintptr_t> firstAddress{0};
};
// A fully guarded buffer takes two entries, so 512 of them can exist at once.
constexpr int kMaxPages = 1024;
GuardedPage g_pages[kMaxPages];
// Zero until pageSize() first runs. The handler reads the variable directly, so pageSize() must
// run before a page is claimed; prepare() sees to that.
size_t g_pageSize = 0;

// The compare-exchange gives an entry to one thread only. Clearing the counters afterwards loses
// no hit, because prepare() closes the page after this returns. Gives -1 when the table is full.
int claimPage(uintptr_t begin)
{
    for (int i = 0; i < kMaxPages; ++i) {
        uintptr_t expected = 0;
        if (g_pages[i].begin.compare_exchange_strong(expected, begin)) {
            g_pages[i].hits.store(0);
            g_pages[i].writes.store(0);
            g_pages[i].firstAddress.store(0);
            return i;
        }
    }
    return -1;
}

// Runs inside the fault handler, so it does nothing but atomic loads. With 0x1000-byte pages, an
// entry at 0x7000 matches 0x7000 to 0x7FFF and not 0x8000.
GuardedPage* pageAt(uintptr_t address)
{
    for (GuardedPage& p : g_pages) {
        const uintptr_t b = p.begin.load(std::memory_order_relaxed);
        if (b && address >= b && address - b < g_pageSize)
            return &p;
    }
    return nullptr;
}

void noteHit(GuardedPage* p, uintptr_t address, bool write)
{
    // The previous count picks the first access. Once the page is open later touches no longer
    // fault, so a count above one comes from accesses that faulted before it opened.
    if (p->hits.fetch_add(1) == 0)
        p->firstAddress.store(address);
    if (write)
        p->writes.fetch_add(1);
}

bool openPage(uintptr_t begin);
bool closePage(uintptr_t begin);

#if defined(_WIN32)

// An access violation carries the kind of access in ExceptionInformation[0] (1 is a write) and the
// address in [1]. A fault outside the table, or a page that will not open, goes on to the next
// handler uncounted. Continuing execution runs the faulting instruction again, now on an open
// page.
LONG CALLBACK onFault(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const uintptr_t at = static_cast<uintptr_t>(r->ExceptionInformation[1]);
    GuardedPage* p = pageAt(at);
    if (!p || !openPage(p->begin.load()))
        return EXCEPTION_CONTINUE_SEARCH;
    noteHit(p, at, r->ExceptionInformation[0] == 1);
    return EXCEPTION_CONTINUE_EXECUTION;
}

bool installHandler()
{
    // The 1 puts this handler ahead of those already registered; the static keeps it to one
    // registration per process.
    static const bool installed = AddVectoredExceptionHandler(1, onFault) != nullptr;
    return installed;
}

uint8_t* mapPages(size_t bytes)
{
    return static_cast<uint8_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

// MEM_RELEASE requires a size of zero and frees the whole reservation, so the byte count is
// ignored here.
void unmapPages(uint8_t* p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

bool openPage(uintptr_t begin)
{
    DWORD old;
    return VirtualProtect(reinterpret_cast<void*>(begin), g_pageSize, PAGE_READWRITE, &old) != 0;
}

bool closePage(uintptr_t begin)
{
    DWORD old;
    return VirtualProtect(reinterpret_cast<void*>(begin), g_pageSize, PAGE_NOACCESS, &old) != 0;
}

size_t systemPageSize()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

#else

// The handler that had SIGSEGV before installHandler(); faults that belong to no guard page are
// passed to it.
struct sigaction g_previous;

void onFault(int sig, siginfo_t* info, void* context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    GuardedPage* p = pageAt(at);
    if (p && openPage(p->begin.load())) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(context);
        // On x86, bit 1 of the page-fault error code is set for a write.
        noteHit(p, at, (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0);
        return;
    }
    // Not ours: whoever had the signal before decides.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
        signal(sig, SIG_DFL);  // the faulting instruction runs again and ends the process
    } else {
        g_previous.sa_handler(sig);
    }
}

bool installHandler()
{
    static const bool installed = [] {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_sigaction = onFault;
        // SA_SIGINFO delivers the fault address and the context; SA_NODEFER leaves SIGSEGV
        // unblocked while the handler runs.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGSEGV, &action, &g_previous) != 0)
            return false;
        // A sanitizer may accept the call and keep the signal: ask who has it now.
        struct sigaction now;
        if (sigaction(SIGSEGV, nullptr, &now) != 0)
            return false;
        return (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == onFault;
    }();
    return installed;
}

uint8_t* mapPages(size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void unmapPages(uint8_t* p, size_t bytes) { munmap(p, bytes); }

bool openPage(uintptr_t begin) { return mprotect(reinterpret_cast<void*>(begin), g_pageSize, PROT_READ | PROT_WRITE) == 0; }

bool closePage(uintptr_t begin) { return mprotect(reinterpret_cast<void*>(begin), g_pageSize, PROT_NONE) == 0; }

size_t systemPageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

#endif

// The arguments are passed in a fixed order and type, so a format must use %ld first and then %lu
// or %lX; unused trailing arguments are ignored. Text beyond 199 characters is cut.
std::string format(const char* fmt, long a, unsigned long b = 0, unsigned long c = 0)
{
    char text[200];
    snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

}  // namespace

size_t pageSize()
{
    if (!g_pageSize)
        g_pageSize = systemPageSize();
    return g_pageSize;
}

PageGuardedBuffer::~PageGuardedBuffer() { release(); }

void PageGuardedBuffer::release()
{
    // Entries are freed before the memory is unmapped: otherwise the handler could match an
    // address that the system has since given to another mapping.
    for (int& s : slot_) {
        if (s >= 0)
            g_pages[s].begin.store(0);
        s = -1;
    }
    if (mapping_)
        unmapPages(mapping_, region_ + 2 * pageSize());
    mapping_ = nullptr;
    region_ = 0;
    data_ = nullptr;
    size_ = 0;
}

void PageGuardedBuffer::prepare(size_t bytes, bool flushAtEnd)
{
    const size_t page = pageSize();
    // Keeps the rounding below and the two added pages from overflowing size_t.
    if (bytes > SIZE_MAX / 2 - 2 * kCanaryBytes - 2 * page) {
        fprintf(stderr, "testhost: cannot map a guarded buffer of %lu bytes\n", static_cast<unsigned long>(bytes));
        abort();
    }
    // Leaves room for canaries on both sides, since whether the pages can be guarded is known only
    // after mapping. With 4096-byte pages, 1000 bytes need 4096 and 4000 bytes need 8192; zero
    // bytes still get one page.
    const size_t needed = (bytes + 2 * kCanaryBytes + page - 1) / page * page;
    if (!mapping_ || needed > region_) {
        release();
        mapping_ = mapPages(needed + 2 * page);
        if (!mapping_) {
            fprintf(stderr, "testhost: cannot map a guarded buffer of %lu bytes\n", static_cast<unsigned long>(bytes));
            abort();
        }
        region_ = needed;
        uint8_t* pages[2] = {mapping_, mapping_ + page + region_};
        // The loop stops at the first side that cannot be claimed or closed, and the buffer then
        // uses canaries on both sides. A first page that was already closed keeps its entry, so
        // damage() still reports touches of it.
        pageGuarded_ = installHandler();
        for (int side = 0; side < 2 && pageGuarded_; ++side) {
            // The order matters: the pattern must be written while the page is still open, and the
            // entry must exist before the page closes, or the handler would not recognize the
            // first fault.
            memset(pages[side], kGuardPattern, page);
            slot_[side] = claimPage(reinterpret_cast<uintptr_t>(pages[side]));
            pageGuarded_ = slot_[side] >= 0 && closePage(reinterpret_cast<uintptr_t>(pages[side]));
        }
    }
    uint8_t* const begin = mapping_ + page;
    size_ = bytes;
    flushAtEnd_ = flushAtEnd;
    if (!pageGuarded_)
        data_ = begin + kCanaryBytes;
    else
        data_ = flushAtEnd ? begin + region_ - bytes : begin;
}

// Needs a preceding prepare() and a width of at least 1, as the index is taken modulo width.
void PageGuardedBuffer::fill(const uint8_t* pattern, size_t width)
{
    if (width == 1) {
        memset(data_, pattern[0], size_);
    } else {
        for (size_t i = 0; i < size_; ++i)
            data_[i] = pattern[i % width];
    }
    // The side that lies against a closed page gets no canary, since writing one there would
    // itself fault. damage() must choose the sides in the same way.
    const bool before = !pageGuarded_ || flushAtEnd_;
    const bool after = !pageGuarded_ || !flushAtEnd_;
    if (before)
        memset(data_ - kCanaryBytes, kGuardPattern, kCanaryBytes);
    if (after)
        memset(data_ + size_, kGuardPattern, kCanaryBytes);
}

// Reports the outermost changed byte of one guard page (side 0 in front, 1 behind), or the first
// address touched when no byte differs from the pattern, and then re-arms the page.
std::string PageGuardedBuffer::pageDamage(int side)
{
    if (slot_[side] < 0)
        return std::string();
    GuardedPage& p = g_pages[slot_[side]];
    // Without a hit the page is still closed, and reading it below would raise a fault of its own.
    if (p.hits.load() == 0)
        return std::string();
    uint8_t* const page = reinterpret_cast<uint8_t*>(p.begin.load());
    const size_t n = pageSize();
    std::string what;
    long changed = -1;
    if (side == 0) {
        for (size_t i = 0; i < n && changed < 0; ++i)
            if (page[i] != kGuardPattern)
                changed = static_cast<long>(i);
        // Offsets count from the content: with the content flush at the start, the last byte of
        // the front page is byte -1.
        if (changed >= 0)
            what = format("byte %ld before the buffer changed to 0x%02lX (guard page)",
                          static_cast<long>(page + changed - data_), page[changed]);
        else
            what = format("read byte %ld before the buffer (guard page)",
                          static_cast<long>(reinterpret_cast<uint8_t*>(p.firstAddress.load()) - data_));
    } else {
        // Runs from the far end inward, so the first difference found is the one farthest past the
        // buffer.
        for (size_t i = n; i-- > 0 && changed < 0;)
            if (page[i] != kGuardPattern)
                changed = static_cast<long>(i);
        const uint8_t* end = data_ + size_;
        if (changed >= 0)
            what = format("byte %ld past the end of the %lu-byte buffer changed to 0x%02lX (guard page)",
                          static_cast<long>(page + changed - end), static_cast<unsigned long>(size_), page[changed]);
        else
            what = format("read byte %ld past the end of the %lu-byte buffer (guard page)",
                          static_cast<long>(reinterpret_cast<uint8_t*>(p.firstAddress.load()) - end),
                          static_cast<unsigned long>(size_));
    }
    // The pattern is restored while the page is open, and the record is cleared before closing, so
    // a fault right after starts a new record.
    memset(page, kGuardPattern, n);
    p.hits.store(0);
    p.writes.store(0);
    p.firstAddress.store(0);
    closePage(reinterpret_cast<uintptr_t>(page));
    return what;
}

// Joins the findings in address order: front page, front canary, rear canary, rear page. Guard
// pages are reset by the call, but a damaged canary is reported again until fill() rewrites it.
std::string PageGuardedBuffer::damage()
{
    std::string what;
    auto add = [&](const std::string& s) {
        if (s.empty())
            return;
        if (!what.empty())
            what += "; ";
        what += s;
    };
    const bool before = !pageGuarded_ || flushAtEnd_;
    const bool after = !pageGuarded_ || !flushAtEnd_;
    add(pageDamage(0));
    if (before) {
        const uint8_t* guard = data_ - kCanaryBytes;
        // Starts at the byte farthest from the content, so one report covers the full reach: a
        // first change at index 60 is byte -4.
        for (size_t i = 0; i < kCanaryBytes; ++i) {
            if (guard[i] != kGuardPattern) {
                add(format("byte %ld before the buffer changed to 0x%02lX (canary)",
                           static_cast<long>(i) - static_cast<long>(kCanaryBytes), guard[i]));
                break;
            }
        }
    }
    if (after) {
        const uint8_t* guard = data_ + size_;
        for (size_t i = kCanaryBytes; i-- > 0;) {
            if (guard[i] != kGuardPattern) {
                add(format("byte %ld past the end of the %lu-byte buffer changed to 0x%02lX (canary)", static_cast<long>(i),
                           static_cast<unsigned long>(size_), guard[i]));
                break;
            }
        }
    }
    add(pageDamage(1));
    return what;
}

}  // namespace testhost
