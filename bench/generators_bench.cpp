// Samples per second of each output kind at 512-sample blocks, in every pin
// representation, and the cost relative to a reference loop measured in the same run:
// one std::sin per sample for the tone and the sweep, a plain store loop for the rest.
// Each ratio is generator time per sample / reference time per sample.
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;

// Block length for the host, the pin, the output buffers and both reference loops. The per-sample
// divisions use it too, so generator and reference figures stay comparable.
const int32_t kBlock = 512;

// One generator set-up. `sineReference` selects the divisor of its ratio: the sine loop when true,
// the store loop when false.
struct Kind {
    const char* name;
    bool sineReference;
    std::function<void(Host&)> configure;
};

void amplitude(Host& h)
{
    h.setInt(kPropAmplitudeUnit, kUnitLinear);
    h.setReal(kPropAmplitude, 1000.0);
}

void noise(Host& h, int32_t type)
{
    h.setInt(kPropSignalOutput, kOutputNoise);
    h.setInt(kPropNoiseType, type);
    amplitude(h);
}

// The length of 65536 samples is only 128 blocks of 512, far less than a long run asks for, hence
// the loop property.
void sweep(Host& h, int32_t law, int32_t domain)
{
    h.setInt(kPropSignalOutput, kOutputSweep);
    amplitude(h);
    h.setInt(kPropSweepLaw, law);
    h.setInt(kPropDomain, domain);
    h.setInt(kPropLengthSamples, 65536);
    h.setByte(kPropLoop, 1);
}

// The frequency-domain sweep is set against the store loop while the two time-domain sweeps are
// set against the sine loop, so their ratios do not share a scale. Compare their Msamples/s
// instead.
const Kind kKinds[] = {
    {"white", false, [](Host& h) { noise(h, kNoiseWhite); }},
    {"pink", false, [](Host& h) { noise(h, kNoisePink); }},
    {"gaussian", false, [](Host& h) { noise(h, kNoiseGaussian); }},
    {"mls18", false, [](Host& h) { noise(h, kNoiseMls); h.setInt(kPropOrder, 18); }},
    {"hold", false, [](Host& h) { noise(h, kNoiseHold); }},
    {"interp", false, [](Host& h) { noise(h, kNoiseInterp); }},
    {"silence", false, [](Host& h) { h.setInt(kPropSignalOutput, kOutputSilence); }},
    {"constant", false, [](Host& h) { h.setInt(kPropSignalOutput, kOutputConstant); amplitude(h); }},
    {"pulse", false, [](Host& h) { h.setInt(kPropSignalOutput, kOutputPulse); amplitude(h); h.setInt(kPropDistance, 64); }},
    {"tone", true, [](Host& h) { h.setInt(kPropSignalOutput, kOutputPureTone); amplitude(h); h.setReal(kPropFrequency, 997.0); }},
    {"tone+5harmonics", true,
     [](Host& h) {
         h.setInt(kPropSignalOutput, kOutputPureTone);
         amplitude(h);
         h.setReal(kPropFrequency, 997.0);
         const double levels[5] = {10.0, 10.0, 10.0, 10.0, 10.0};
         h.setArray(kPropHarmonicsAmplitude, levels);
     }},
    {"sweep_linear", true, [](Host& h) { sweep(h, kSweepLinear, kDomainTime); }},
    {"sweep_log", true, [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime); }},
    {"sweep_frequency", false, [](Host& h) { sweep(h, kSweepLogarithmic, kDomainFrequency); }},
};

// `flags` goes both to the host's pin configuration and to the buffer record handed to the block
// call, so the two agree on the sample format.
struct Representation {
    const char* name;
    uint32_t flags;
};

const Representation kRepresentations[] = {
    {"DoubleBlock", kDoubleBlock},       {"Int16", kSampleBlock | kInt16},     {"Int32", kSampleBlock | kInt32},
    {"Float32", kSampleBlock | kFloat32}, {"Float64", kSampleBlock | kFloat64},
};

// ---- the reference loops ----

volatile double g_sink;

// Takes a callable that produces one block of `kBlock` samples and returns the lowest time per
// sample over the runs.
double secondsPerSample(const std::function<void()>& block)
{
    // Best of several runs of many blocks: the least disturbed measurement.
    double best = 1e9;
    for (int run = 0; run < 7; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 400; ++i)
            block();
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        // The 400.0 must match the inner loop's count. One run covers 400 * 512 = 204800 samples,
        // so 0.0002048 s gives 1 ns per sample.
        best = std::min(best, d.count() / (400.0 * kBlock));
    }
    return best;
}

// Measures each reference loop on its first request and caches it, so the ratios of one kind of
// reference share one divisor. Zero in a slot means not measured yet.
double referenceSecondsPerSample(bool sine)
{
    static double cached[2] = {0.0, 0.0};
    double& slot = cached[sine ? 1 : 0];
    if (slot > 0.0)
        return slot;
    // Static storage lets the captureless lambdas below use the buffer and the phase.
    static std::vector<double> out(kBlock);
    static double phase = 0.0;
    if (sine) {
        slot = secondsPerSample([] {
            for (int32_t i = 0; i < kBlock; ++i)
                out[i] = sin(phase + i * 0.0130899693899575) * 1000.0;
            // Shifting the phase gives every block new arguments, so the sines cannot be computed
            // once and reused.
            phase += 1e-3;
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        });
    } else {
        slot = secondsPerSample([] {
            // Reading the phase once up front leaves the inner loop with nothing but stores.
            const double v = phase;
            for (int32_t i = 0; i < kBlock; ++i)
                out[i] = v;
            phase += 1.0;
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        });
    }
    return slot;
}

// One line of the final table. `ratio` is generator time over reference time, so lower is faster.
struct Ratio {
    std::string name;
    double ratio;
    double samplesPerSecond;
};

// Printed once the run is over, after the counters table.
struct RatioReport {
    std::vector<Ratio> rows;
    ~RatioReport()
    {
        if (rows.empty())
            return;
        printf("\nCost per sample relative to the reference loop (1.0 = as fast as the reference)\n");
        printf("reference: store loop %.3f ns/sample, std::sin loop %.3f ns/sample\n",
               referenceSecondsPerSample(false) * 1e9, referenceSecondsPerSample(true) * 1e9);
        for (const Ratio& r : rows)
            printf("  %-34s %8.2f x   %8.1f Msamples/s\n", r.name.c_str(), r.ratio, r.samplesPerSecond / 1e6);
    }
};
RatioReport g_report;

// Drives one kind in one representation through the effect's block slot, one block per iteration.
// A failed load skips the benchmark and adds no row.
void runGenerator(benchmark::State& state, const Kind* kind, const Representation* rep)
{
    HostConfig config;
    config.blockLength = kBlock;
    config.pinFlags = rep->flags;
    config.pinCount = kBlock;
    Host host(config);
    if (!host.load()) {
        state.SkipWithError("LoadEffect returned null");
        return;
    }
    host.announceProperties();
    kind->configure(host);
    host.start();

    // Sized in doubles for every representation: 512 of them make 4096 bytes, enough for the
    // 64-bit formats and more than the 16-bit and 32-bit ones need.
    std::vector<double> memory(kBlock);
    PinBuffer pin = testhost::blockRecord(memory.data(), rep->flags, kBlock);
    PinBuffer* outputs[1] = {&pin};
    VoEffect* effect = host.effect();
    auto processBlock = effect->slots->processBlock;

    // Fetched before the clock starts, because the first request runs the whole reference
    // measurement, which would otherwise count as generator time.
    const double reference = referenceSecondsPerSample(kind->sineReference);
    int64_t blocks = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        processBlock(effect, 0, outputs, 0);
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
        ++blocks;
    }
    // Read before `stop()`, so shutting the host down is not charged to the generator.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
    host.stop();

    const double samples = static_cast<double>(blocks) * kBlock;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    // A mean over the whole run, whereas the reference is a best of seven. For example, 1000
    // blocks are 512000 samples; in 0.001024 s that is 2 ns each, and against a reference of 0.5
    // ns the ratio is 4.0 at 500 Msamples/s.
    const double perSample = elapsed.count() / samples;
    state.counters["vs_reference"] = perSample / reference;
    // The library runs each benchmark several times while it settles the iteration
    // count; the last, longest run is the one kept.
    const Ratio row{std::string(kind->name) + "/" + rep->name, perSample / reference, 1.0 / perSample};
    for (Ratio& r : g_report.rows) {
        if (r.name == row.name) {
            r = row;
            return;
        }
    }
    g_report.rows.push_back(row);
}

// Shows the two reference loops as ordinary rows in the library's own table. The ratios do not use
// these timings; they come from `referenceSecondsPerSample`.
void referenceBenchmark(benchmark::State& state, bool sine)
{
    std::vector<double> out(kBlock);
    double phase = 0.0;
    for (auto _ : state) {
        if (sine) {
            for (int32_t i = 0; i < kBlock; ++i)
                out[i] = sin(phase + i * 0.0130899693899575) * 1000.0;
        } else {
            for (int32_t i = 0; i < kBlock; ++i)
                out[i] = phase;
        }
        phase += 1e-3;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

// Registers the two references, then each kind in each representation: 14 * 5 = 70 benchmarks with
// names like "pink/Int16". The pointers passed along refer to the static tables.
int registerAll()
{
    benchmark::RegisterBenchmark("reference/store_loop", referenceBenchmark, false);
    benchmark::RegisterBenchmark("reference/sin_loop", referenceBenchmark, true);
    for (const Kind& kind : kKinds)
        for (const Representation& rep : kRepresentations)
            benchmark::RegisterBenchmark((std::string(kind.name) + "/" + rep.name).c_str(), runGenerator, &kind, &rep);
    return 0;
}
// Must come after both tables: `kKinds` holds `std::function` objects built at start-up, and
// registering reads their names.
const int g_registered = registerAll();

}  // namespace
