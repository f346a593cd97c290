// The own elementary functions against the C library's on the same argument streams:
// the generators' own kinds of argument, from a few radians to the phases of long sweeps,
// the frequency-domain synthesis' bins and the amplitude settings' levels. Counters: ns
// per call (per argument for the pairs) of each, and speedup = C library time / our
// time, both measured in the same run.
#include <benchmark/benchmark.h>

#include <math.h>

#include <chrono>
#include <random>
#include <vector>

#include "synth/sample_math.h"

namespace {

const int kArguments = 4096;

enum Stream { kSmall, kTonePhase, kSweepPhase, kHugeSweepPhase, kExpSweep, kBinPhase, kBinFrequency, kLevel, kDecibels };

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
        case kBinPhase:  // the frequency-domain sweep's accumulated phases, up to about 1e9
            x[i] = std::uniform_real_distribution<double>(1.0, 1e9)(rng);
            break;
        case kBinFrequency:  // its bin frequencies k / N, N up to 2^23
            x[i] = static_cast<double>(std::uniform_int_distribution<int32_t>(1, 1 << 22)(rng)) / 0x1p23;
            break;
        case kLevel:  // linear amplitudes the settings turn into dBFS
            x[i] = std::uniform_real_distribution<double>(1e-6, 1.0)(rng);
            break;
        case kDecibels:  // dBFS / 20
            x[i] = std::uniform_real_distribution<double>(-8.0, 0.0)(rng);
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

// The same for a packed function, two arguments a call.
template <typename Ours, typename Library>
void comparePairs(benchmark::State& state, Stream stream, Ours ours, Library library)
{
    const std::vector<double> x = arguments(stream);
    const double reference = nsPerCall(x, library, 200);
    __m128d sum = _mm_setzero_pd();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < kArguments; i += 2)
            sum = _mm_add_pd(sum, ours(_mm_loadu_pd(&x[i])));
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

double libraryCos(double x) { return cos(x); }
double librarySinCos(double x) { return sin(x) + cos(x); }
double libraryLog(double x) { return log(x); }
double libraryLog10(double x) { return log10(x); }
double libraryExp10(double x) { return pow(10.0, x); }
const auto ownCos = [](double x) { return cosineOf(x); };
const auto ownSinCos = [](double x) {
    double s;
    double c;
    sineCosineOf(x, s, c);
    return s + c;
};
const auto ownLog = [](double x) { return logOf(x); };
const auto ownLog10 = [](double x) { return log10Of(x); };
const auto ownExp10 = [](double x) { return exp10Of(x); };
const auto ownSinCosPair = [](__m128d x) {
    __m128d s;
    __m128d c;
    sineCosineOfPair(x, s, c);
    return _mm_add_pd(s, c);
};

void BM_CosineSweepPhase(benchmark::State& s) { compare(s, kSweepPhase, ownCos, libraryCos); }
void BM_SineCosineBinPhase(benchmark::State& s) { compare(s, kBinPhase, ownSinCos, librarySinCos); }
void BM_SineCosinePairBinPhase(benchmark::State& s) { comparePairs(s, kBinPhase, ownSinCosPair, librarySinCos); }
void BM_CosinePairBinPhase(benchmark::State& s)
{
    comparePairs(s, kBinPhase, [](__m128d x) { return cosineOfPair(x); }, libraryCos);
}
void BM_LogBinFrequency(benchmark::State& s) { compare(s, kBinFrequency, ownLog, libraryLog); }
void BM_LogPairBinFrequency(benchmark::State& s)
{
    comparePairs(s, kBinFrequency, [](__m128d x) { return logOfPair(x); }, libraryLog);
}
void BM_Log10Level(benchmark::State& s) { compare(s, kLevel, ownLog10, libraryLog10); }
void BM_Exp10Decibels(benchmark::State& s) { compare(s, kDecibels, ownExp10, libraryExp10); }

BENCHMARK(BM_SineSmall);
BENCHMARK(BM_SineTonePhase);
BENCHMARK(BM_SineSweepPhase);
BENCHMARK(BM_SineHugeSweepPhase);
BENCHMARK(BM_ExpSweep);
BENCHMARK(BM_CosineSweepPhase);
BENCHMARK(BM_SineCosineBinPhase);
BENCHMARK(BM_SineCosinePairBinPhase);
BENCHMARK(BM_CosinePairBinPhase);
BENCHMARK(BM_LogBinFrequency);
BENCHMARK(BM_LogPairBinFrequency);
BENCHMARK(BM_Log10Level);
BENCHMARK(BM_Exp10Decibels);

}  // namespace
