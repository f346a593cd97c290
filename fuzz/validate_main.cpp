// validate_sequences: runs seeded call sequences against the plug-in and reports every
// finding with the command that replays it.
//
//   validate_sequences --seeds A..B [--hostile] [--jobs J] [--verbose]
//   validate_sequences --count N [--first S] [--hostile] [--jobs J] [--verbose]
//
// With --jobs the sequences run J at a time; the totals are the same as one at a time.
//
// Exit status 0 only when no sequence found anything.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_sequence.h"
#include "sequence_runner.h"

namespace {

// Goes to stderr so that stdout keeps to findings and totals. The callers return 2 straight after
// it, which sets a wrong command line apart from status 1, a run with findings.
void usage()
{
    fprintf(stderr,
            "usage: validate_sequences (--seeds A..B | --count N [--first S]) [--hostile] [--big-lengths] [--jobs J]\n"
            "                          [--verbose]\n"
            "  --seeds A..B   run the sequences of seeds A to B inclusive\n"
            "  --count N      run N sequences from seed S (default 1)\n"
            "  --hostile      also break the host's call ordering (output is then not judged)\n"
            "  --big-lengths  let some sequences use sweep lengths of millions of samples (slow)\n"
            "  --jobs J       run J sequences side by side (default 1; not with --verbose)\n"
            "  --verbose      print every call and finding\n");
}

// Reads a whole string as one number and leaves *out untouched on failure. Base 0 lets strtoull
// take the prefix into account: "0x10" is 16, and "010" is octal and gives 8.
bool parseU64(const char* s, uint64_t* out)
{
    char* end = nullptr;
    const unsigned long long v = strtoull(s, &end, 0);
    // end == s means that no digit was read, as for an empty string; a character left at *end
    // rejects input such as "12x".
    if (!end || end == s || *end)
        return false;
    *out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    uint64_t first = 1, last = 0;
    bool haveRange = false;
    bool hostile = false, verbose = false, bigLengths = false;
    uint64_t count = 0;
    bool haveCount = false;
    uint64_t jobs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--seeds" && i + 1 < argc) {
            const std::string r = argv[++i];
            const size_t dots = r.find("..");
            // For "5..9" dots is 1, so "5" goes to first and "9" to last. The order of the tests
            // matters: last < first may be compared only after both halves have been parsed.
            if (dots == std::string::npos || !parseU64(r.substr(0, dots).c_str(), &first) ||
                !parseU64(r.substr(dots + 2).c_str(), &last) || last < first) {
                usage();
                return 2;
            }
            haveRange = true;
        } else if (a == "--count" && i + 1 < argc) {
            if (!parseU64(argv[++i], &count)) {
                usage();
                return 2;
            }
            haveCount = true;
        } else if (a == "--first" && i + 1 < argc) {
            if (!parseU64(argv[++i], &first)) {
                usage();
                return 2;
            }
        } else if (a == "--jobs" && i + 1 < argc) {
            if (!parseU64(argv[++i], &jobs) || jobs == 0 || jobs > 256) {
                usage();
                return 2;
            }
        } else if (a == "--big-lengths") {
            bigLengths = true;
        } else if (a == "--hostile") {
            hostile = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            usage();
            return 2;
        }
    }
    // The two flags are equal when both or neither of --seeds and --count were given, and exactly
    // one must choose the seeds. Verbose output is refused with several jobs because the seed
    // header is printed outside the lock and would mix with other sequences' lines.
    if (haveRange == haveCount || (verbose && jobs > 1)) {
        usage();
        return 2;
    }
    if (haveCount) {
        if (count == 0) {
            usage();
            return 2;
        }
        // The range is inclusive: first 10 and count 5 give last 14. A count of 0 has to be turned
        // away before this, since it would put last below first.
        last = first + count - 1;
    }

    // The decoder and the runner both get the hostile flag: the first shapes the calls with it,
    // the second runs them under the same assumption.
    fuzz::DecodeOptions decode;
    decode.hostile = hostile;
    decode.bigLengths = bigLengths;
    fuzz::RunOptions run;
    run.hostile = hostile;
    run.trace = verbose ? stdout : nullptr;

    const auto began = std::chrono::steady_clock::now();
    fuzz::Counts totals;
    uint64_t passed = 0, failed = 0;
    double slowest = 0;
    uint64_t slowestSeed = 0;
    std::mutex lock;  // the totals and the output
    // The workers' shared queue: each fetch_add hands out a different seed, so no seed is run
    // twice however many workers draw from it.
    std::atomic<uint64_t> next{first};
    auto work = [&] {
        for (;;) {
            const uint64_t seed = next.fetch_add(1);
            // The second test covers a range that ends at 2^64 - 1. No seed is greater than that,
            // and the counter wraps to 0, which is below any first of 1 or more.
            if (seed > last || seed < first)
                return;
            const fuzz::Sequence s = fuzz::decodeSeed(seed, decode);
            if (verbose)
                printf("== seed %" PRIu64 ": %u calls, host block length %d, sample rate %d, representation %d, pin 0x%04X\n",
                       seed, static_cast<unsigned>(s.calls.size()), s.setup.blockLength, s.setup.sampleRate,
                       s.setup.representation, s.setup.pinFlags);
            // Each sequence on its own thread: the white-noise sequence is per thread.
            const fuzz::SequenceReport r = fuzz::runSequenceOnFreshThread(s, run);
            // Taken only after the sequence has run, so sequences overlap while the totals and the
            // lines of one failure stay together. With several jobs, failures appear in the order
            // they finish, not in seed order.
            std::lock_guard<std::mutex> hold(lock);
            totals.add(r.counts);
            if (r.seconds > slowest) {
                slowest = r.seconds;
                slowestSeed = seed;
            }
            // findings() alone decides between pass and fail; a slow sequence, for one, is
            // reported through the totals.
            if (r.counts.findings()) {
                ++failed;
                printf("FAIL seed %" PRIu64 ": %" PRIu64 " violations, %" PRIu64 " unwritten samples, %" PRIu64
                       " NaN/inf samples\n",
                       seed, r.counts.violations, r.counts.unwrittenSamples, r.counts.nonFiniteSamples);
                for (const std::string& f : r.findings)
                    printf("    %s\n", f.c_str());
                // The replay has to repeat the options that went into decoding, because the same
                // seed can decode to other calls without them.
                printf("    replay: validate_sequences --seeds %" PRIu64 "..%" PRIu64 "%s%s --verbose\n", seed, seed,
                       hostile ? " --hostile" : "", bigLengths ? " --big-lengths" : "");
                // Pushes the finding out at once, so it is not lost in the buffer if a later
                // sequence brings the process down.
                fflush(stdout);
            } else {
                ++passed;
            }
        }
    };
    if (jobs == 1) {
        work();
    } else {
        // There may be more workers than seeds; a surplus worker draws a seed past last and
        // returns.
        std::vector<std::thread> workers;
        for (uint64_t j = 0; j < jobs; ++j)
            workers.emplace_back(work);
        // The joins must come before the summary: the totals are read below without the lock, and
        // destroying a thread that is still joinable ends the program.
        for (std::thread& t : workers)
            t.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // "crashes 0" is fixed text, not a counter: a crash that ends the process never gets this far.
    printf("summary: %" PRIu64 " sequences, %" PRIu64 " calls, %" PRIu64 " blocks rendered, crashes 0, %" PRIu64
           " violations, %" PRIu64 " unwritten samples, %" PRIu64 " NaN/inf samples from finite settings (%" PRIu64
           " more after non-finite settings or hidden writes), %" PRIu64 " subnormal samples, %" PRIu64
           " slow sequences (slowest: seed %" PRIu64 ", %.2f s), %.1f s%s\n",
           totals.sequences, totals.calls, totals.blocks, totals.violations, totals.unwrittenSamples,
           totals.nonFiniteSamples, totals.nonFiniteFromNonFinite, totals.subnormalSamples, totals.slowSequences,
           slowestSeed, slowest, seconds, hostile ? " (hostile ordering)" : "");
    // The same numbers for scripts that merge several runs.
    printf("totals: sequences=%" PRIu64 " calls=%" PRIu64 " blocks=%" PRIu64 " violations=%" PRIu64
           " unwritten=%" PRIu64 " nonfinite=%" PRIu64 " nonfinite_after_nonfinite=%" PRIu64 " subnormal=%" PRIu64
           " passed=%" PRIu64 " failed=%" PRIu64 "\n",
           totals.sequences, totals.calls, totals.blocks, totals.violations, totals.unwrittenSamples,
           totals.nonFiniteSamples, totals.nonFiniteFromNonFinite, totals.subnormalSamples, passed, failed);
    // Each sequence that ran is counted in exactly one of the two, under the lock.
    printf("%" PRIu64 " passed, %" PRIu64 " failed\n", passed, failed);
    return failed ? 1 : 0;
}
