#include "noise/pink_noise.h"

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "noise/random_generators.h"
#include "synth/sample_math.h"

namespace {

// Rows from 32 on would only repeat the periods of rows 0, 1, ... (row 31 never changes
// and adds 0), so the bank stops there. 32 rows need a ratio of sample rate to minimum
// frequency of 2^32, beyond anything the settings produce.
constexpr int32_t kMaxPinkRows = 32;

// Samples of one pass of the block form. A pass lays out on the stack its new row values
// (at most 2 per sample plus one per row) and where each sample's new values begin.
constexpr int32_t kPinkChunk = 256;

// The rows the bank is read with: never past either array, whatever pinkOctaveCount says.
int32_t readableRows(const PlugIn& p)
{
    int32_t rows = p.pinkOctaveCount;
    if (rows > p.pinkOctaveValues.size())
        rows = p.pinkOctaveValues.size();
    if (rows > p.pinkOctaveCountdowns.size())
        rows = p.pinkOctaveCountdowns.size();
    return rows;
}

// Every countdown of rows 0..live-1 within 0..2^i - 1, where the general rule reduces to
// "c = c - 1, or 2^i - 1 from 0", so row i changes after every 2^i-th sample.
bool settled(const int32_t* countdowns, int32_t live)
{
    for (int32_t i = 0; i < live; ++i)
        if (static_cast<uint32_t>(countdowns[i]) >= (1u << i))
            return false;
    return true;
}

// sums[from..to-1] += v, each element by its own addition.
void addToRange(double* sums, int32_t from, int32_t to, double v)
{
    int32_t t = from;
#if defined(__SSE2__)
    const __m128d pair = _mm_set1_pd(v);
    for (; t + 2 <= to; t += 2)
        _mm_storeu_pd(sums + t, _mm_add_pd(_mm_loadu_pd(sums + t), pair));
#endif
    for (; t < to; ++t)
        sums[t] += v;
}

// v[0..n-1] /= divisor, each a correctly rounded division as a scalar one would be.
void divideAll(double* v, int32_t n, double divisor)
{
    int32_t t = 0;
#if defined(__SSE2__)
    const __m128d d = _mm_set1_pd(divisor);
    for (; t + 2 <= n; t += 2)
        _mm_storeu_pd(v + t, _mm_div_pd(_mm_loadu_pd(v + t), d));
#endif
    for (; t < n; ++t)
        v[t] = v[t] / divisor;
}

int32_t pinkRowCount(int32_t sampleRate, double minFrequency)
{
    if (!(static_cast<double>(sampleRate) > 0.0))
        return 0;
    const double rows = log10Of(static_cast<double>(sampleRate) / minFrequency) / log10Of(2.0);
    // Negative (a minimum frequency of twice the rate or more) and NaN give an empty
    // bank; +inf or absurd counts stop at the bank's upper bound.
    if (!(rows >= 1.0))
        return 0;
    if (rows >= static_cast<double>(kMaxPinkRows))
        return kMaxPinkRows;
    return static_cast<int32_t>(rows);
}

}  // namespace

void setUpPinkNoise(PlugIn& p)
{
    const int32_t rows = pinkRowCount(p.sampleRate, p.pinkMinFrequency);
    releasePinkNoise(p);
    p.pinkOctaveCount = 0;
    if (rows < 1)
        return;
    if (!p.pinkOctaveValues.allocate(rows) || !p.pinkOctaveCountdowns.allocate(rows)) {
        releasePinkNoise(p);  // no bank: pink noise is silent
        return;
    }
    p.pinkOctaveCount = rows;
    for (int32_t i = 0; i < rows; ++i) {
        p.pinkOctaveValues[i] = uniformDraw(p.gaussianRngState) - 0.5;
        // The countdown starts anywhere in 0..2^i - 1, which staggers the rows.
        const int32_t period = static_cast<int32_t>(1u << (i % 32));
        const double start = static_cast<double>(period) * uniformDraw(p.gaussianRngState);
        p.pinkOctaveCountdowns[i] = static_cast<int32_t>(start);
    }
}

void releasePinkNoise(PlugIn& p)
{
    p.pinkOctaveValues.release();
    p.pinkOctaveCountdowns.release();
}

double pinkDraw(PlugIn& p)
{
    const int32_t rows = readableRows(p);
    if (rows < 1)
        return 0.0;  // an empty bank is silent, not 0/0

    double* values = p.pinkOctaveValues.data();
    int32_t* countdowns = p.pinkOctaveCountdowns.data();
    double sum = 0.0;
    uint32_t pattern = 1;  // row i changes every 2^(i mod 32) samples
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t period = static_cast<int32_t>(pattern);
        if (period > 0) {
            const double v = values[i];
            // 64 bits: a countdown is in 0..period-1 after set-up, but is a plain field.
            int64_t c = static_cast<int64_t>(countdowns[i]) - 1;
            if (c > period - 1)
                c -= period;
            if (c < 0)
                c += period;
            countdowns[i] = static_cast<int32_t>(c);
            if (c == 0)
                values[i] = uniformDraw(p.gaussianRngState) - 0.5;
            sum += v;
        } else {
            sum += 0.0;  // row 31 (period 2^31 reads as negative) holds still
        }
        pattern = (pattern << 1) | (pattern >> 31);
    }
    return sum / static_cast<double>(rows);
}

void pinkDrawBlock(PlugIn& p, double* out, int32_t count)
{
    const int32_t rows = readableRows(p);
    if (rows < 1) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0.0;
        return;
    }
    if (rows > 32) {
        // Rows from 32 on repeat the periods of the first ones; no bank set up here has them.
        for (int32_t i = 0; i < count; ++i)
            out[i] = pinkDraw(p);
        return;
    }
    // Row 31 of a 32-row bank never changes and adds 0.0: only rows 0..30 live.
    const int32_t live = rows < 31 ? rows : 31;
    const double divisor = static_cast<double>(rows);
    double* values = p.pinkOctaveValues.data();
    int32_t* countdowns = p.pinkOctaveCountdowns.data();

    int32_t slot[kPinkChunk];  // per sample: where its first new value lies in fresh
    double fresh[2 * kPinkChunk + 32];
    int32_t i = 0;
    while (i < count) {
        if (!settled(countdowns, live)) {
            out[i++] = pinkDraw(p);  // the general rule until every countdown is in range
            continue;
        }
        const int32_t n = count - i < kPinkChunk ? count - i : kPinkChunk;
        double* sums = out + i;

        // How many rows change after each sample: row 0 after every one, row r after
        // sample t when t = countdown - 1 modulo 2^r.
        for (int32_t t = 0; t < n; ++t)
            slot[t] = 1;
        for (int32_t r = 1; r < live; ++r) {
            const uint32_t period = 1u << r;
            const uint32_t c = static_cast<uint32_t>(countdowns[r]);
            for (uint32_t t = (c - 1u) & (period - 1u); t < static_cast<uint32_t>(n); t += period)
                ++slot[t];
        }
        // The new values come in the order the rows take them, by sample, then by row.
        int32_t draws = 0;
        for (int32_t t = 0; t < n; ++t) {
            const int32_t k = slot[t];
            slot[t] = draws;
            draws += k;
        }
        centredDrawBlock(p.gaussianRngState, fresh, draws);

        // Row by row over the whole pass: each sample's sum still takes its rows in row
        // order, one addition after the other, but the samples no longer wait for each
        // other. Row 0 changes after every sample and is the first to take a new value.
        double v = values[0];
        for (int32_t t = 0; t < n; ++t) {
            sums[t] = 0.0 + v;
            v = fresh[slot[t]++];
        }
        values[0] = v;
        for (int32_t r = 1; r < live; ++r) {
            const uint32_t period = 1u << r;
            const uint32_t c = static_cast<uint32_t>(countdowns[r]);
            v = values[r];
            int32_t from = 0;
            for (uint32_t t = (c - 1u) & (period - 1u); t < static_cast<uint32_t>(n); t += period) {
                addToRange(sums, from, static_cast<int32_t>(t) + 1, v);  // v is held through sample t
                v = fresh[slot[t]++];
                from = static_cast<int32_t>(t) + 1;
            }
            addToRange(sums, from, n, v);
            values[r] = v;
            countdowns[r] = static_cast<int32_t>((c - static_cast<uint32_t>(n)) & (period - 1u));
        }
        if (rows == 32)
            addToRange(sums, 0, n, 0.0);
        divideAll(sums, n, divisor);
        i += n;
    }
}
