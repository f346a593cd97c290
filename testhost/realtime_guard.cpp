/*
 * Counts the allocations, releases, locks and waits that a thread makes while a BlockScope is open
 * on it. With the shim, this code defines malloc(), free(), pthread_mutex_lock() and the like
 * itself; such a call is counted in the thread-local t_state if a block is open and then forwarded
 * to the next definition, which resolve() finds with dlsym(). Until those pointers are known,
 * allocation requests are served from a static arena. Without the shim the scopes still work, but
 * the counts stay zero and active() returns false.
 */
#include "realtime_guard.h"

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, GCC through the macro tested above. The
// sanitizer replaces the allocator itself, so the shim stays out. The checks are nested because a
// compiler without __has_feature could not parse its use.
#define TESTHOST_NO_SHIM 1
#endif
#endif
#ifndef TESTHOST_NO_SHIM
#define TESTHOST_SHIM 1
#endif
#endif

#if TESTHOST_SHIM
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <new>
#endif

namespace {

// The counts outlive the block: they can be read until the next outermost scope on the thread
// clears them.
struct ThreadState {
    bool inBlock;
    testhost::RealtimeCounts counts;
};

// Initial-exec: the allocator reads it, so reaching it must not allocate.
#if TESTHOST_SHIM
thread_local ThreadState t_state __attribute__((tls_model("initial-exec"))) = {};
#else
thread_local ThreadState t_state = {};
#endif

}  // namespace

namespace testhost {
namespace realtime {

#if TESTHOST_SHIM
bool active() { return true; }
#else
bool active() { return false; }
#endif

// Only the outermost scope clears the counts and ends the block; a nested one changes nothing.
// Inside a Suspend inBlock is false, so a scope opened there acts as outermost and clears what was
// counted before.
BlockScope::BlockScope() : outer_(!t_state.inBlock)
{
    if (outer_) {
        t_state.counts = RealtimeCounts{};
        t_state.inBlock = true;
    }
}

BlockScope::~BlockScope()
{
    if (outer_)
        t_state.inBlock = false;
}

// Reads the calling thread's state, so it must be called on the thread that opened the scope.
RealtimeCounts BlockScope::counted() const { return t_state.counts; }

// Stops counting without touching the counts. The saved state makes nesting work and leaves
// counting off if no block was open.
Suspend::Suspend() : was_(t_state.inBlock) { t_state.inBlock = false; }

Suspend::~Suspend() { t_state.inBlock = was_; }

}  // namespace realtime

bool realtimeGuardActive() { return realtime::active(); }

}  // namespace testhost

#if TESTHOST_SHIM

// ---- the interposing functions ---------------------------------------------------

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);
using PosixMemalignFn = int (*)(void**, size_t, size_t);
using AlignedAllocFn = void* (*)(size_t, size_t);
using MutexFn = int (*)(pthread_mutex_t*);
using NanosleepFn = int (*)(const struct timespec*, struct timespec*);
using UsleepFn = int (*)(useconds_t);
using YieldFn = int (*)();

struct RealFunctions {
    MallocFn malloc;
    CallocFn calloc;
    ReallocFn realloc;
    FreeFn free;
    PosixMemalignFn posixMemalign;
    AlignedAllocFn alignedAlloc;
    AlignedAllocFn memalign;
    MutexFn mutexLock;
    MutexFn mutexTrylock;
    NanosleepFn nanosleep;
    UsleepFn usleep;
    YieldFn schedYield;
};

RealFunctions g_real;
int g_resolved;   // 0: not yet, 1: in progress, 2: done
int g_resolving;  // threads inside dlsym right now

// dlsym itself may allocate (its error buffer) before malloc is known: such requests
// are served from this arena and never given back.
alignas(16) unsigned char g_arena[64 * 1024];
// Advances even when a request does not fit; arenaAllocate() checks the offset it was given, not
// this total.
size_t g_arenaUsed;

// Stands directly before each arena block, so that realloc() can tell how many bytes to copy.
struct ArenaHeader {
    size_t size;
    size_t pad[3];  // keeps the payload 16-byte aligned
};

// Tells bootstrap blocks from heap blocks: free() must ignore them, and realloc() must not hand
// them to the real allocator.
bool inArena(const void* p)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return b >= g_arena && b < g_arena + sizeof g_arena;
}

void* arenaAllocate(size_t size)
{
    // Header plus size, rounded up to 16: with a 32-byte header, 10 bytes take 48. The atomic add
    // below gives each caller its own range without a lock.
    const size_t need = (sizeof(ArenaHeader) + size + 15) & ~static_cast<size_t>(15);
    const size_t at = __atomic_fetch_add(&g_arenaUsed, need, __ATOMIC_RELAXED);
    if (at + need > sizeof g_arena)
        return nullptr;
    ArenaHeader* h = reinterpret_cast<ArenaHeader*>(g_arena + at);
    h->size = size;
    return h + 1;
}

template <typename F>
void lookUp(F& slot, const char* name)
{
    // RTLD_NEXT skips the definitions in this module; a normal lookup could find the interposing
    // function itself and recurse without end.
    slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void resolve()
{
    // Checked again here, since another thread may have finished between the two tests in ready().
    if (__atomic_load_n(&g_resolved, __ATOMIC_ACQUIRE) == 2)
        return;
    // Raised before the first dlsym(): an allocation made inside it then finds ready() false and
    // goes to the arena instead of entering resolve() again.
    __atomic_fetch_add(&g_resolving, 1, __ATOMIC_ACQ_REL);
    RealFunctions r{};
    lookUp(r.malloc, "malloc");
    lookUp(r.calloc, "calloc");
    lookUp(r.realloc, "realloc");
    lookUp(r.free, "free");
    lookUp(r.posixMemalign, "posix_memalign");
    lookUp(r.alignedAlloc, "aligned_alloc");
    lookUp(r.memalign, "memalign");
    lookUp(r.mutexLock, "pthread_mutex_lock");
    lookUp(r.mutexTrylock, "pthread_mutex_trylock");
    lookUp(r.nanosleep, "nanosleep");
    lookUp(r.usleep, "usleep");
    lookUp(r.schedYield, "sched_yield");
    // The table is filled before the 2 is stored with release order, so a thread that reads 2 with
    // acquire order sees complete pointers. The counter drops last, so no one finds both "not
    // resolved" and "nobody resolving" in between.
    g_real = r;
    __atomic_store_n(&g_resolved, 2, __ATOMIC_RELEASE);
    __atomic_fetch_sub(&g_resolving, 1, __ATOMIC_ACQ_REL);
}

// True when the real functions are usable; false while dlsym is still running.
bool ready()
{
    if (__atomic_load_n(&g_resolved, __ATOMIC_ACQUIRE) == 2)
        return true;
    if (__atomic_load_n(&g_resolving, __ATOMIC_ACQUIRE) > 0)
        return false;
    resolve();
    return true;
}

// The four counters touch only thread-local state, so they can run inside the allocator without
// allocating or locking.
void countAllocation()
{
    if (t_state.inBlock)
        ++t_state.counts.allocations;
}

void countRelease()
{
    if (t_state.inBlock)
        ++t_state.counts.releases;
}

void countLock()
{
    if (t_state.inBlock)
        ++t_state.counts.locks;
}

void countWait()
{
    if (t_state.inBlock)
        ++t_state.counts.waits;
}

// Calls the real function directly and counts nothing; callers count first. posix_memalign()
// refuses an alignment below the pointer size, so 4 becomes 8 on a 64-bit system, and a size of 0
// becomes 1 to yield a distinct pointer.
void* allocateAligned(size_t alignment, size_t size)
{
    if (!ready())
        return nullptr;
    void* p = nullptr;
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    return g_real.posixMemalign(&p, alignment, size ? size : 1) == 0 ? p : nullptr;
}

// Follows the contract of operator new: on failure the new-handler runs and the request is tried
// again, until it succeeds or no handler is set. Each try goes through the counting malloc() and
// counts as one allocation.
void* newOrFail(size_t size)
{
    for (;;) {
        if (void* p = malloc(size ? size : 1))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
#if defined(__cpp_exceptions)
            throw std::bad_alloc();
#else
            abort();
#endif
        }
        handler();
    }
}

void* newAlignedOrFail(size_t size, std::align_val_t alignment)
{
    for (;;) {
        // Inside the loop, so that a retry counts here just as it does in newOrFail().
        countAllocation();
        if (void* p = allocateAligned(static_cast<size_t>(alignment), size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
#if defined(__cpp_exceptions)
            throw std::bad_alloc();
#else
            abort();
#endif
        }
        handler();
    }
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
    if (!ready())
        return arenaAllocate(size);
    countAllocation();
    return g_real.malloc(size);
}

void* calloc(size_t n, size_t size) noexcept
{
    if (!ready()) {
        // The arena path multiplies the two values itself, so it must refuse a product that does
        // not fit size_t.
        if (size && n > static_cast<size_t>(-1) / size)
            return nullptr;
        return arenaAllocate(n * size);  // the arena starts zeroed and is never reused
    }
    countAllocation();
    return g_real.calloc(n, size);
}

void* realloc(void* p, size_t size) noexcept
{
    if (p && inArena(p)) {
        // Moves a bootstrap block to the real heap (or to a fresh arena block).
        const size_t old = (reinterpret_cast<ArenaHeader*>(p) - 1)->size;
        // Goes through malloc(), which does the counting. The old block is left in the arena, and
        // if no new one is found it stays valid.
        void* q = malloc(size);
        if (q)
            memcpy(q, p, old < size ? old : size);
        return q;
    }
    // A heap block cannot be resized without the real function, so the call fails and the block
    // stays as it was; a null pointer makes this a plain allocation.
    if (!ready())
        return p ? nullptr : arenaAllocate(size);
    // A resize counts as one allocation and no release, even if the block moves or shrinks.
    countAllocation();
    return g_real.realloc(p, size);
}

void free(void* p) noexcept
{
    // Null and arena blocks return before the count, so a release means a block from the real
    // heap.
    if (!p || inArena(p))
        return;
    countRelease();
    if (ready())
        g_real.free(p);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    // The error is the return value, as this interface does not report through errno.
    if (!ready())
        return 12;  // ENOMEM
    countAllocation();
    return g_real.posixMemalign(out, alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    if (!ready())
        return nullptr;
    countAllocation();
    return g_real.alignedAlloc(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    if (!ready())
        return nullptr;
    countAllocation();
    return g_real.memalign(alignment, size);
}

int pthread_mutex_lock(pthread_mutex_t* m) noexcept
{
    countLock();
    return ready() ? g_real.mutexLock(m) : 0;
}

int pthread_mutex_trylock(pthread_mutex_t* m) noexcept
{
    // An attempt counts as a lock whether or not it gets the mutex.
    countLock();
    return ready() ? g_real.mutexTrylock(m) : 0;
}

int nanosleep(const struct timespec* want, struct timespec* left)
{
    // Counts the call, not the time: a sleep of zero is a wait as well.
    countWait();
    return ready() ? g_real.nanosleep(want, left) : 0;
}

int usleep(useconds_t us)
{
    countWait();
    return ready() ? g_real.usleep(us) : 0;
}

int sched_yield() noexcept
{
    countWait();
    return ready() ? g_real.schedYield() : 0;
}

}  // extern "C"

// The C++ allocation functions: each goes through the counting malloc and free above.
void* operator new(size_t size) { return newOrFail(size); }
void* operator new[](size_t size) { return newOrFail(size); }
// The nothrow forms skip the new-handler loop and return null on the first failure.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(size_t size, std::align_val_t a) { return newAlignedOrFail(size, a); }
void* operator new[](size_t size, std::align_val_t a) { return newAlignedOrFail(size, a); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    // Counted here because allocateAligned() reaches the real allocator without passing malloc().
    countAllocation();
    return allocateAligned(static_cast<size_t>(a), size);
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    countAllocation();
    return allocateAligned(static_cast<size_t>(a), size);
}

// Memory from posix_memalign() may be given to free(), so the aligned and sized forms can share
// one path and ignore their extra arguments.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

#endif  // TESTHOST_SHIM
