// The runner of one sequence, as the operations' run functions (operations.cpp) see it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "sequence_runner.h"
#include "testhost.h"

namespace fuzz {

constexpr uint8_t kSentinel = 0xA5;
constexpr uint8_t kValuePattern = 0xCD;
constexpr size_t kValueRoom = 256;
// The host never hands out more than this many elements, whatever the block length says.
constexpr int32_t kMaxRoomElements = 1 << 20;
constexpr size_t kMaxFindingsKept = 20;

// Host answers to the pass-through codes, distinct so a wrong forward shows.
constexpr int32_t kAnswer2 = 2002;
constexpr int32_t kAnswer3 = 3003;
constexpr int32_t kAnswer129 = 1290;
constexpr int32_t kAnswer130 = 1300;

struct Instance {
    std::unique_ptr<testhost::Host> host;
    size_t violationsSeen = 0;
    int32_t sampleRate = 0;
    int32_t blockLength = 0;
};

// Runs one sequence; the operations' run functions (operations.h) work through it.
class Runner {
public:
    Runner(const Sequence& s, const RunOptions& o) : seq_(s), opt_(o) {}
    SequenceReport run();

    Instance& instanceOf(const Call& c) { return inst_[c.target]; }
    testhost::Host& hostOf(const Call& c) { return *inst_[c.target].host; }
    bool loadInstance(int index);
    void unloadInstance(int index, size_t at);
    void finding(size_t at, const std::string& what, uint64_t* counter, uint64_t amount = 1);
    void violation(size_t at, const std::string& what) { finding(at, what, &rep_.counts.violations); }
    // Folds bytes read back from the plug-in into the sequence's digest.
    void digest(const void* bytes, size_t size);
    void processBlock(Instance& in, const Call& c, size_t at);
    // A setting or hidden write that may make non-finite samples legitimate.
    void markNonFinite() { finite_ = false; }

private:
    testhost::HostConfig config() const;
    void collectViolations(int index, size_t at);
    void execute(const Call& c, size_t at);
    void judgeBlock(Instance& in, uint32_t flags, int32_t count, size_t at);

    const Sequence& seq_;
    const RunOptions& opt_;
    SequenceReport rep_;
    Instance inst_[2];
    testhost::GuardedBuffer buffer_;
    bool finite_ = true;
};

}  // namespace fuzz
