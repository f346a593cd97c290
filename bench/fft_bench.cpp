// The plug-in's real inverse transform against FFTW's c2r transform of the same size,
// timed in the same run; and one whole frequency-domain sweep synthesis.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>

#include <chrono>
#include <random>
#include <vector>

#include "noise/fft_adapter.h"
#include "noise/frequency_sweep.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Per iteration: one inverse of ours (the timed figure), then one of FFTW's on the
// same spectrum already unpacked into its layout (its plan made once, FFTW_MEASURE).
void BM_InverseRealFft(benchmark::State& state)
{
    const int32_t order = static_cast<int32_t>(state.range(0));
    const int32_t n = 1 << order;
    const int32_t h = n / 2;
    std::mt19937 random(1);
    std::normal_distribution<double> value;
    std::vector<double> packed(n);
    for (double& v : packed)
        v = value(random);
    std::vector<double> out(n);
    FftSpec* spec = fftCreate(order, kDivideInverseByN);
    std::vector<uint8_t> work(fftWorkSize(spec) + 1);

    fftw_complex* in = fftw_alloc_complex(h + 1);
    double* fftwOut = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, in, fftwOut, FFTW_MEASURE);
    auto unpack = [&] {
        in[0][0] = packed[0];
        in[0][1] = 0.0;
        for (int32_t k = 1; k < h; ++k) {
            in[k][0] = packed[2 * k - 1];
            in[k][1] = packed[2 * k];
        }
        in[h][0] = packed[n - 1];
        in[h][1] = 0.0;
    };

    double ours = 0.0;
    double theirs = 0.0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        fftInversePacked(packed.data(), out.data(), spec, work.data());
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        unpack();  // c2r overwrites its input; not timed
        const Clock::time_point t2 = Clock::now();
        fftw_execute(plan);
        const Clock::time_point t3 = Clock::now();
        benchmark::DoNotOptimize(fftwOut);
        ours += seconds(t0, t1);
        theirs += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["ours_us"] = 1e6 * ours / iterations;
    state.counters["fftw_us"] = 1e6 * theirs / iterations;
    state.counters["ratio_to_fftw"] = ours / theirs;

    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(fftwOut);
    fftRelease(spec);
}
BENCHMARK(BM_InverseRealFft)->DenseRange(10, 20, 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int32_t SV_STDCALL silentHost(VoEffect*, int32_t, int32_t, int32_t) { return 0; }

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The default sweep: 48000 Hz, 10 s rounded up to 2^19 samples. The arrays of a
// synthesis stay until the next one, so the heap growth across it is its peak.
void BM_SweepSynthesis(benchmark::State& state)
{
    PlugIn p;
    p.effect.hostCallback = silentHost;
    p.sampleRate = 48000;
    p.lengthSamples = 1 << 19;
    p.amplitudeLinear = 16384.0;
    p.sweepLaw = static_cast<int32_t>(state.range(0));
    size_t peak = 0;
    for (auto _ : state) {
        releaseSweepTransform(p);
        const size_t before = heapInUse();
        synthesizeFrequencySweep(p);
        const size_t after = heapInUse();
        peak = after > before ? after - before : 0;
        benchmark::DoNotOptimize(p.frequencySweep.buffer.data());
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["bytes_per_point"] = static_cast<double>(peak) / static_cast<double>(p.lengthSamples);
    state.SetLabel(p.sweepLaw == kSweepLinear ? "linear" : "logarithmic");
    releaseSweepTransform(p);
}
BENCHMARK(BM_SweepSynthesis)->Arg(kSweepLinear)->Arg(kSweepLogarithmic)->Unit(benchmark::kMillisecond);

}  // namespace
