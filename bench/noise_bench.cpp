// Samples per second of each buffered noise type in 512-sample blocks, against a plain
// loop that stores a double per sample into the same buffer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "noise/noise_buffers.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kBlock = 512;

// The reference: one double stored per sample, as cheap as producing a block can be.
void plainStoreBlock(double* out, double v)
{
    for (int32_t i = 0; i < kBlock; ++i)
        out[i] = v * static_cast<double>(i);
}

double plainSecondsPerBlock(double* out)
{
    constexpr int kBlocks = 20000;
    const Clock::time_point t0 = Clock::now();
    for (int b = 0; b < kBlocks; ++b) {
        plainStoreBlock(out, 0.5 + b);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count() / kBlocks;
}

// range(0): NoiseType; range(1): NoiseSampleCode.
void BM_NoiseBlock(benchmark::State& state)
{
    const int32_t type = static_cast<int32_t>(state.range(0));
    const int32_t code = static_cast<int32_t>(state.range(1));
    PlugIn p;
    initNumberGenerators(p);
    p.sampleRate = 48000;
    p.amplitudeLinear = 16384.0;
    setUpPinkNoise(p);
    p.noiseBufferFloat64.allocate(kBlock);
    p.noiseBufferFloat32.allocate(kBlock);
    p.noiseBufferInt32.allocate(kBlock);
    p.noiseBufferInt16.allocate(kBlock);

    const double plain = plainSecondsPerBlock(p.noiseBufferFloat64.data());
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        fillNoiseBuffer(p, code, type, kBlock);
        benchmark::ClobberMemory();
    }
    const double perBlock =
        std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ratio_to_store_loop"] = perBlock / plain;
    static const char* const names[] = {"white", "pink", "gaussian", "mls", "hold", "interp"};
    static const char* const codes[] = {"f64", "f32", "i32", "i16"};
    const int codeIndex = code == kNoiseCodeFloat64 ? 0 : code == kNoiseCodeFloat32 ? 1 : code == kNoiseCodeInt32 ? 2 : 3;
    state.SetLabel(std::string(names[type]) + " " + codes[codeIndex]);
}
BENCHMARK(BM_NoiseBlock)
    ->ArgsProduct({{kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp},
                   {kNoiseCodeFloat64, kNoiseCodeFloat32, kNoiseCodeInt32, kNoiseCodeInt16}});

}  // namespace
