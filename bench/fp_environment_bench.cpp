// What the entry point's floating-point guard costs a block: the block call through
// slot 3 (trampoline, stack realignment, FpEnvironmentScope) against the same block
// through the library's processBlock called directly on the same object (the
// benchmark's own copy of the code), both timed in one loop, alternately; and the
// guard's own enter-and-leave time against a plain call and against each block's cost.
// Printed as ratios at the end of the run.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/fp_environment.h"
#include "host/plugin.h"
#include "settings/property_ids.h"
#include "synth/block_process.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;

// One signal set-up to measure. `configure` runs on a loaded host after its properties are
// announced and before `start()`, and `name` becomes the first half of a row name such as
// "tone/64".
struct Kind {
    const char* name;
    std::function<void(Host&)> configure;
};

void amplitude(Host& h)
{
    h.setInt(kPropAmplitudeUnit, kUnitLinear);
    h.setReal(kPropAmplitude, 1000.0);
}

// Registration hands out pointers to these elements, and the benchmarks follow them during the
// run, so the array needs static storage.
const Kind kKinds[] = {
    {"silence", [](Host& h) { h.setInt(kPropSignalOutput, kOutputSilence); }},
    {"constant", [](Host& h) { h.setInt(kPropSignalOutput, kOutputConstant); amplitude(h); }},
    {"tone", [](Host& h) { h.setInt(kPropSignalOutput, kOutputPureTone); amplitude(h); }},
    {"sweep_log",
     [](Host& h) {
         h.setInt(kPropSignalOutput, kOutputSweep);
         amplitude(h);
         h.setInt(kPropSweepLaw, kSweepLogarithmic);
         h.setInt(kPropLengthSamples, 65536);
     }},
};

const int32_t kBlockSizes[] = {1, 64, 512};

// Times one batch of `calls` calls and returns the batch's total seconds. The callers take the
// minimum over batches and divide by `calls`.
template <typename F>
double bestSeconds(F&& f, int calls)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    return d.count();
}

struct Row {
    std::string name;
    double guardedNs;
    double bareNs;
};

struct Report {
    std::vector<Row> rows;
    double scopeNs = 0.0, plainNs = 0.0;
    // Runs at static destruction, after `main` has returned. Nothing is printed when no block
    // benchmark left a row, as when a filter selects the guard benchmark alone.
    ~Report()
    {
        if (rows.empty())
            return;
        printf("\nEntry-point guard (FpEnvironmentScope, realignment, trampoline) per block call\n");
        printf("  guard alone: %.1f ns per enter and leave (plain call %.1f ns)\n", scopeNs, plainNs);
        printf("  the block: through slot 3 / direct, and the guard alone / the direct block\n");
        // With a direct block of 100 ns, a guarded one of 120 ns and a guard of 10 ns, a row shows
        // ratio 1.200 and guard 0.100.
        for (const Row& r : rows)
            printf("  %-22s guarded %9.1f ns, direct %9.1f ns: ratio %.3f; guard alone %.3f of the block\n",
                   r.name.c_str(), r.guardedNs, r.bareNs, r.guardedNs / r.bareNs, scopeNs / r.bareNs);
    }
};
Report g_report;

// Measures one kind at one block size. Both call paths drive the same object and write to the same
// pin, so they differ in the route taken to the block code and not in the set-up.
void blockCall(benchmark::State& state, const Kind* kind, int32_t blockSize)
{
    HostConfig config;
    config.blockLength = blockSize;
    config.pinCount = blockSize;
    Host host(config);
    if (!host.load()) {
        state.SkipWithError("LoadEffect returned null");
        return;
    }
    host.announceProperties();
    kind->configure(host);
    host.start();
    std::vector<double> memory(static_cast<size_t>(blockSize));
    PinBuffer pin = testhost::blockRecord(memory.data(), kDoubleBlock, blockSize);
    PinBuffer* outputs[1] = {&pin};
    VoEffect* effect = host.effect();
    // The slot is read once here, which leaves the timed loop with the indirect call but not the
    // table lookup.
    auto slot = effect->slots->processBlock;
    PlugIn& object = plugInOf(effect);

    // Keeps a batch near 65536 samples: 65536 calls at size 1, 1024 at 64 and 128 at 512. The
    // floor of 64 would apply only to blocks longer than 1024.
    const int calls = std::max(64, 65536 / blockSize);
    // Start values in seconds, far above a real batch, so the first batch replaces them.
    double guarded = 1e9, bare = 1e9;
    for (auto _ : state) {
        guarded = std::min(guarded, bestSeconds([&] { slot(effect, 0, outputs, 0); }, calls));
        bare = std::min(bare, bestSeconds([&] { processBlock(object, outputs); }, calls));
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    host.stop();
    state.counters["ratio"] = guarded / bare;
    const Row row{std::string(kind->name) + "/" + std::to_string(blockSize), guarded / calls * 1e9, bare / calls * 1e9};
    // The library may call this function several times with growing iteration counts. Replacing
    // the row of the same name keeps one line per benchmark, with the figures of the last call.
    for (Row& r : g_report.rows)
        if (r.name == row.name) {
            r = row;
            return;
        }
    g_report.rows.push_back(row);
}

// `noinline` keeps a real call in the loop, and the clobber forces the increment out to memory
// each time.
__attribute__((noinline)) void plain(int* n)
{
    ++*n;
    benchmark::ClobberMemory();
}

// The same body as `plain` plus the scope object, whose destructor runs on return, so one call
// covers one enter and one leave.
__attribute__((noinline)) void guardedPlain(int* n)
{
    FpEnvironmentScope fp;
    ++*n;
    benchmark::ClobberMemory();
}

void guardAlone(benchmark::State& state)
{
    const int calls = 1 << 16;
    int n = 0;
    double scope = 1e9, base = 1e9;
    for (auto _ : state) {
        scope = std::min(scope, bestSeconds([&] { guardedPlain(&n); }, calls));
        base = std::min(base, bestSeconds([&] { plain(&n); }, calls));
    }
    benchmark::DoNotOptimize(n);
    // Seconds per batch become nanoseconds per call: 0.00065536 s over 65536 calls is 10 ns. The
    // plain call's time is reported beside it, not subtracted.
    g_report.scopeNs = scope / calls * 1e9;
    g_report.plainNs = base / calls * 1e9;
    state.counters["scope_ns"] = g_report.scopeNs;
}

int registerAll()
{
    benchmark::RegisterBenchmark("fp_guard/alone", guardAlone);
    for (const Kind& kind : kKinds)
        for (int32_t size : kBlockSizes)
            benchmark::RegisterBenchmark((std::string("fp_guard/") + kind.name + "/" + std::to_string(size)).c_str(),
                                         blockCall, &kind, size);
    return 0;
}
// Its initialiser registers the benchmarks before `main`. It must stay below `kKinds` and
// `g_report`, since objects in one source file are initialised in order of definition.
const int g_registered = registerAll();

}  // namespace
