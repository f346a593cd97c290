// sineOf and expOf against the C library's sin and exp on the same argument streams:
// the generators' own kinds of argument, from a few radians to the phases of long sweeps.
// Counters: ns per call of each, and speedup = C library time / our time, both measured
// in the same run.
#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <random>
#include <vector>

#include "synth/sample_math.h"

namespace {

const int kArguments = 4096;

enum Stream { kSmall, kTonePhase, kSweepPhase, kHugeSweepPhase, kExpSweep };

std::vector<double> arguments(Stream stream)
{
    std::mt19937_64 rng(42);
    std::vector<double> x(kArguments);
    for (int i = 0; i < kArguments; ++i) {
        switch (stream) {
        case kSmall:  // [0, 2pi]
            x[i] = std::uniform_real_distribution<double>(0.0, 6.283185307179586)(rng);
            break;
        case kTonePhase:  // 1 kHz at 48 kHz, somewhere in the first 2^31 samples
            x[i] = (6283.185307179586 * static_cast<double>(std::uniform_int_distribution<int32_t>(0, INT32_MAX)(rng))) /
                   48000.0;
            break;
        case kSweepPhase:  // a 600 s logarithmic sweep 20 Hz - 24 kHz reaches about 1.3e7
            x[i] = std::uniform_real_distribution<double>(0.0, 1.3e7)(rng);
            break;
        case kHugeSweepPhase:  // long sweeps, up to 1e10
            x[i] = std::uniform_real_distribution<double>(0.0, 1e10)(rng);
            break;
        case kExpSweep:  // t / (T / K) for K = ln(24000 / 20)
            x[i] = std::uniform_real_distribution<double>(0.0, 7.09)(rng);
            break;
        }
    }
    return x;
}

template <typename F>
double nsPerCall(const std::vector<double>& x, F f, int rounds)
{
    double sum = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (double v : x)
            sum += f(v);
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(sum);
    return d.count() / (static_cast<double>(rounds) * static_cast<double>(x.size()));
}

template <typename Ours, typename Library>
void compare(benchmark::State& state, Stream stream, Ours ours, Library library)
{
    const std::vector<double> x = arguments(stream);
    const double reference = nsPerCall(x, library, 200);
    double sum = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (double v : x)
            sum += ours(v);
        benchmark::DoNotOptimize(sum);
    }
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - t0;
    const double own = d.count() / (static_cast<double>(state.iterations()) * kArguments);
    state.SetItemsProcessed(state.iterations() * kArguments);
    state.counters["ns_per_call"] = own;
    state.counters["library_ns_per_call"] = reference;
    state.counters["speedup"] = reference / own;
}

// Ours inline, as the generators use them; the library's through its usual call.
double librarySin(double x) { return sin(x); }
double libraryExp(double x) { return exp(x); }
const auto ownSin = [](double x) { return sineOf(x); };
const auto ownExp = [](double x) { return expOf(x); };

void BM_SineSmall(benchmark::State& s) { compare(s, kSmall, ownSin, librarySin); }
void BM_SineTonePhase(benchmark::State& s) { compare(s, kTonePhase, ownSin, librarySin); }
void BM_SineSweepPhase(benchmark::State& s) { compare(s, kSweepPhase, ownSin, librarySin); }
void BM_SineHugeSweepPhase(benchmark::State& s) { compare(s, kHugeSweepPhase, ownSin, librarySin); }
void BM_ExpSweep(benchmark::State& s) { compare(s, kExpSweep, ownExp, libraryExp); }

BENCHMARK(BM_SineSmall);
BENCHMARK(BM_SineTonePhase);
BENCHMARK(BM_SineSweepPhase);
BENCHMARK(BM_SineHugeSweepPhase);
BENCHMARK(BM_ExpSweep);

}  // namespace
