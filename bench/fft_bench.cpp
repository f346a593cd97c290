// The plug-in's real inverse transform against FFTW's c2r transform of the same size,
// timed in the same run; and the whole frequency-domain sweep synthesis against the
// plug-in's inverse transform.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <vector>

#include "noise/fft_adapter.h"
#include "noise/frequency_sweep.h"
#include "synth/pi.h"
#include "synth/sample_math.h"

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
BENCHMARK(BM_InverseRealFft)->DenseRange(10, 22, 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int32_t SV_STDCALL silentHost(VoEffect*, int32_t, int32_t, int32_t) { return 0; }

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// bytes of zero-filled memory from the system, one write per page, then freed; in
// pieces of at most 8 MiB, about the size of the synthesis's largest arrays.
void touchNewMemory(size_t bytes)
{
    constexpr size_t kPiece = size_t{8} << 20;
    for (size_t done = 0; done < bytes; done += kPiece) {
        const size_t size = bytes - done < kPiece ? bytes - done : kPiece;
        char* memory = static_cast<char*>(calloc(size, 1));
        if (!memory)
            return;
        for (size_t i = 0; i < size; i += 4096)
            memory[i] = 1;
        benchmark::DoNotOptimize(memory);
        free(memory);
    }
}

// The cosines and sines a synthesis must take at the least: one pair per bin, of the
// linear law's phases, into warm memory.
void binRotations(const std::vector<double>& phases, std::vector<double>& out)
{
    const int32_t h = static_cast<int32_t>(phases.size());
    for (int32_t k = 0; k + 1 < h; k += 2) {
        __m128d s;
        __m128d c;
        sineCosineOfPair(_mm_loadu_pd(&phases[k]), s, c);
        _mm_storeu_pd(&out[2 * k], c);
        _mm_storeu_pd(&out[2 * k + 2], s);
    }
    benchmark::DoNotOptimize(out.data());
}

// One whole frequency-domain sweep synthesis at 48000 Hz for N = 2^order, each law,
// against one inverse transform of the same N timed in the same iteration (its set-up
// made once, its arrays warm). "again": a synthesis after one of the same length, as a
// setter's rebuild; the arrays are kept. "fresh": release first (teardown, a new length),
// so every array is new memory from the system, whose first touch costs page faults.
// The heap growth across a fresh synthesis is its peak: it frees nothing it allocates.
// new_memory_ms times the first touch of as much new memory on its own, the part of
// "fresh" that no arithmetic can take off. floor_per_inverse is what no fresh synthesis
// can go below: its inverse transform, one cosine and sine per bin, and the first touch
// of the N values of the sweep it hands out, which must be new.
void BM_SweepSynthesis(benchmark::State& state)
{
    const int32_t order = static_cast<int32_t>(state.range(0));
    const int32_t n = 1 << order;
    PlugIn p;
    p.effect.hostCallback = silentHost;
    p.sampleRate = 48000;
    p.lengthSamples = n;
    p.amplitudeLinear = 16384.0;
    p.sweepLaw = static_cast<int32_t>(state.range(1));

    std::mt19937 random(1);
    std::normal_distribution<double> value;
    std::vector<double> packed(n);
    for (double& v : packed)
        v = value(random);
    std::vector<double> out(n);
    FftSpec* spec = fftCreate(order, kDivideInverseByN);
    std::vector<uint8_t> work(fftWorkSize(spec) + 1);
    std::vector<double> phases(n / 2);
    double phase = 0.0;
    for (int32_t k = 0; k < n / 2; ++k) {
        phase -= 48000.0 / n * kTwoPi * (static_cast<double>(n) / 48000.0) * (k / (n * 0.5));
        phases[k] = phase;
    }
    std::vector<double> rotations(n + 2);

    synthesizeFrequencySweep(p);
    double again = 0.0;
    double fresh = 0.0;
    double inverse = 0.0;
    double touch = 0.0;
    double trig = 0.0;
    double sweepMemory = 0.0;
    size_t peak = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        synthesizeFrequencySweep(p);
        const Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(p.frequencySweep.buffer.data());
        releaseSweepTransform(p);
        const size_t before = heapInUse();
        const Clock::time_point t2 = Clock::now();
        synthesizeFrequencySweep(p);
        const Clock::time_point t3 = Clock::now();
        peak = heapInUse() - before;
        benchmark::DoNotOptimize(p.frequencySweep.buffer.data());
        const Clock::time_point t4 = Clock::now();
        fftInversePacked(packed.data(), out.data(), spec, work.data());
        const Clock::time_point t5 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        // The floor under a fresh synthesis: as many bytes of new memory, each page
        // touched once and freed (at the release above the synthesis's went back too).
        const Clock::time_point t6 = Clock::now();
        touchNewMemory(peak);
        const Clock::time_point t7 = Clock::now();
        binRotations(phases, rotations);
        const Clock::time_point t8 = Clock::now();
        touchNewMemory(static_cast<size_t>(n) * sizeof(double));
        const Clock::time_point t9 = Clock::now();
        again += seconds(t0, t1);
        fresh += seconds(t2, t3);
        inverse += seconds(t4, t5);
        touch += seconds(t6, t7);
        trig += seconds(t7, t8);
        sweepMemory += seconds(t8, t9);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["again_ms"] = 1e3 * again / iterations;
    state.counters["fresh_ms"] = 1e3 * fresh / iterations;
    state.counters["inverse_ms"] = 1e3 * inverse / iterations;
    state.counters["again_per_inverse"] = again / inverse;
    state.counters["fresh_per_inverse"] = fresh / inverse;
    state.counters["bytes_per_point"] = static_cast<double>(peak) / static_cast<double>(n);
    // What is left of a fresh synthesis once its new memory's first touch is taken off,
    // against the rebuild: near 1 where the page faults are all the difference.
    state.counters["new_memory_ms"] = 1e3 * touch / iterations;
    state.counters["fresh_less_new_memory_per_again"] = (fresh - touch) / again;
    state.counters["floor_per_inverse"] = (inverse + trig + sweepMemory) / inverse;
    state.SetLabel(p.sweepLaw == kSweepLinear ? "linear" : "logarithmic");
    fftRelease(spec);
}
BENCHMARK(BM_SweepSynthesis)
    ->ArgsProduct({benchmark::CreateDenseRange(16, 23, 1), {kSweepLinear, kSweepLogarithmic}})
    ->ArgNames({"order", "law"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
