// Counts what a block does that a real-time block must not: allocate, free, lock or
// wait. The test executable defines the allocation, lock and sleep functions itself,
// so the plug-in's calls land here first; each counts while the calling thread is
// inside a block and forwards to the C library.
//
// Linux only, and not under AddressSanitizer (which owns the allocator); there the
// functions below still exist but count nothing.
#pragma once

#include "testhost.h"

namespace testhost {
namespace realtime {

// True when the interposing functions are compiled in.
bool active();

// Marks the calling thread as inside a block from construction to destruction and
// collects what it counted meanwhile. Nests: only the outermost scope counts.
class BlockScope {
public:
    BlockScope();
    ~BlockScope();
    BlockScope(const BlockScope&) = delete;
    BlockScope& operator=(const BlockScope&) = delete;
    // What the thread did since the scope began (so far, if still open).
    RealtimeCounts counted() const;

private:
    bool outer_;
};

// Suspends the mark for the lifetime of the object: the host's own work inside a
// callback that arrives during a block is not blamed on the block.
class Suspend {
public:
    Suspend();
    ~Suspend();
    Suspend(const Suspend&) = delete;
    Suspend& operator=(const Suspend&) = delete;

private:
    bool was_;
};

}  // namespace realtime
}  // namespace testhost
