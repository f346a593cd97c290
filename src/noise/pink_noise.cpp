#include "noise/pink_noise.h"

#include <stdint.h>

#include <emmintrin.h>

#include "noise/random_generators.h"
#include "synth/sample_math.h"

namespace {

// Rows from 32 on would only repeat the periods of rows 0, 1, ... (row 31 never changes
// and adds 0), so the bank stops there. 32 rows need a ratio of sample rate to minimum
// frequency of 2^32, beyond anything the settings produce.
constexpr int32_t kMaxPinkRows = 32;

// Samples of one pass of the block form. A pass lays out on the stack its new row values
// (at most 2 per sample plus one per row), where each sample's new values begin, and the
// values of the fastest rows sample by sample.
constexpr int32_t kPinkChunk = 256;

// Samples summed together, in four register pairs.
constexpr int32_t kTile = 8;

// Rows 0..3 change at least once in every tile (their periods are 1..8 samples): their
// values are written out per sample. The slower rows are added as one held value for
// most tiles.
constexpr int32_t kSpeltRows = 4;
static_assert(kPinkChunk % kTile == 0 && (1 << (kSpeltRows - 1)) == kTile,
              "a pass is whole tiles, and the written-out rows' pattern repeats every tile");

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

// row[from..to-1] = v.
void fillRange(double* row, int32_t from, int32_t to, double v)
{
    int32_t t = from;
    const __m128d pair = _mm_set1_pd(v);
    for (; t + 2 <= to; t += 2)
        _mm_storeu_pd(row + t, pair);
    for (; t < to; ++t)
        row[t] = v;
}

// By the change's place j in a tile: all ones in the lanes after it (two 32-bit words
// per double lane).
alignas(16) const uint32_t kLanesAfter[kTile][2 * kTile] = {
    {0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0u, ~0u, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, ~0u, ~0u},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// The bits of after where mask is set, of before elsewhere.
inline __m128d pick(const uint32_t* mask, __m128d before, __m128d after)
{
    const __m128d m = _mm_castsi128_pd(_mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
    return _mm_or_pd(_mm_and_pd(m, after), _mm_andnot_pd(m, before));
}

// row[0..2^r - 1] = v for the rows written out per sample (r = 1..3).
inline void fillPeriod(double* row, int32_t r, double v)
{
    const __m128d pair = _mm_set1_pd(v);
    _mm_storeu_pd(row, pair);
    if (r >= 2)
        _mm_storeu_pd(row + 2, pair);
    if (r >= 3) {
        _mm_storeu_pd(row + 4, pair);
        _mm_storeu_pd(row + 6, pair);
    }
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

namespace {

// The chunk's n sums, a tile of samples at a time in registers: rows 0..spelt-1 from
// their spelt-out values, the rows from spelt on from what each holds, taking its next
// value from fresh at slot when it changes within the tile.
void sumTiles(double* out, int32_t n, int32_t rows, int32_t spelt, int32_t live,
              const double (*rowValues)[kPinkChunk + kTile], double* held, int32_t* change, const double* fresh,
              int32_t* slot)
{
    // A tile of samples at a time, its sums in registers: each sample still takes
    // its rows in row order, one addition after the other, from 0.0 as pinkDraw does.
    for (int32_t t0 = 0; t0 < n; t0 += kTile) {
        const int32_t end = t0 + kTile < n ? t0 + kTile : n;
        const __m128d zero = _mm_setzero_pd();
        __m128d s0 = _mm_add_pd(zero, _mm_loadu_pd(rowValues[0] + t0));
        __m128d s1 = _mm_add_pd(zero, _mm_loadu_pd(rowValues[0] + t0 + 2));
        __m128d s2 = _mm_add_pd(zero, _mm_loadu_pd(rowValues[0] + t0 + 4));
        __m128d s3 = _mm_add_pd(zero, _mm_loadu_pd(rowValues[0] + t0 + 6));
        for (int32_t r = 1; r < spelt; ++r) {
            const double* row = rowValues[r] + t0;
            s0 = _mm_add_pd(s0, _mm_loadu_pd(row));
            s1 = _mm_add_pd(s1, _mm_loadu_pd(row + 2));
            s2 = _mm_add_pd(s2, _mm_loadu_pd(row + 4));
            s3 = _mm_add_pd(s3, _mm_loadu_pd(row + 6));
        }
        for (int32_t r = spelt; r < live; ++r) {
            if (change[r] >= end) {  // held through the whole tile
                const __m128d h = _mm_set1_pd(held[r]);
                s0 = _mm_add_pd(s0, h);
                s1 = _mm_add_pd(s1, h);
                s2 = _mm_add_pd(s2, h);
                s3 = _mm_add_pd(s3, h);
                continue;
            }
            // A period of 16 or more changes once in a tile: the lanes after the
            // change take the new value, by mask, not through memory.
            const int32_t j = change[r] - t0;
            const __m128d before = _mm_set1_pd(held[r]);
            held[r] = fresh[slot[change[r]]++];
            change[r] += 1 << r;
            const __m128d after = _mm_set1_pd(held[r]);
            const uint32_t* lanes = kLanesAfter[j];
            s0 = _mm_add_pd(s0, pick(lanes, before, after));
            s1 = _mm_add_pd(s1, pick(lanes + 4, before, after));
            s2 = _mm_add_pd(s2, pick(lanes + 8, before, after));
            s3 = _mm_add_pd(s3, pick(lanes + 12, before, after));
        }
        if (rows == 32) {
            s0 = _mm_add_pd(s0, zero);
            s1 = _mm_add_pd(s1, zero);
            s2 = _mm_add_pd(s2, zero);
            s3 = _mm_add_pd(s3, zero);
        }
        const __m128d d = _mm_set1_pd(static_cast<double>(rows));
        double* sums = out + t0;
        if (end - t0 == kTile) {
            _mm_storeu_pd(sums, _mm_div_pd(s0, d));
            _mm_storeu_pd(sums + 2, _mm_div_pd(s1, d));
            _mm_storeu_pd(sums + 4, _mm_div_pd(s2, d));
            _mm_storeu_pd(sums + 6, _mm_div_pd(s3, d));
        } else {
            double tile[kTile];
            _mm_storeu_pd(tile, _mm_div_pd(s0, d));
            _mm_storeu_pd(tile + 2, _mm_div_pd(s1, d));
            _mm_storeu_pd(tile + 4, _mm_div_pd(s2, d));
            _mm_storeu_pd(tile + 6, _mm_div_pd(s3, d));
            for (int32_t t = t0; t < end; ++t)
                sums[t - t0] = tile[t - t0];
        }
    }
}

}  // namespace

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
    const int32_t spelt = live < kSpeltRows ? live : kSpeltRows;
    double* values = p.pinkOctaveValues.data();
    int32_t* countdowns = p.pinkOctaveCountdowns.data();

    int32_t first[kPinkChunk];  // per sample: where its new values begin in fresh,
    int32_t slot[kPinkChunk];   // and where the next one for a row from spelt on lies
    double fresh[2 * kPinkChunk + 32];
    // Rows 0..spelt-1, sample by sample; a row's last period may run a tile past the chunk.
    double rowValues[kSpeltRows][kPinkChunk + kTile];
    double held[kMaxPinkRows];     // rows from spelt on: the value now held,
    int32_t change[kMaxPinkRows];  // and the sample after which it changes
    int32_t i = 0;
    while (i < count) {
        if (!settled(countdowns, live)) {
            out[i++] = pinkDraw(p);  // the general rule until every countdown is in range
            continue;
        }
        const int32_t n = count - i < kPinkChunk ? count - i : kPinkChunk;
        const int32_t padded = (n + kTile - 1) & ~(kTile - 1);

        // Rows 1..spelt-1 change on a pattern that repeats every tile (periods 2, 4, 8):
        // how many of rows 0..spelt-1 change after a sample, by its place in the tile, and
        // where among them each row's new value comes. Row r changes after sample t when
        // t = countdown - 1 modulo 2^r.
        int32_t fast[kTile];
        int32_t place[kSpeltRows][kTile];
        for (int32_t j = 0; j < kTile; ++j) {
            fast[j] = 1;
            place[0][j] = 0;
        }
        for (int32_t r = 1; r < spelt; ++r) {
            const uint32_t mask = (1u << r) - 1u;
            const uint32_t phase = (static_cast<uint32_t>(countdowns[r]) - 1u) & mask;
            for (int32_t j = 0; j < kTile; ++j) {
                place[r][j] = fast[j];
                if (((static_cast<uint32_t>(j) - phase) & mask) == 0)
                    ++fast[j];
            }
        }
        {
            const __m128i fast03 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast));
            const __m128i fast47 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fast + 4));
            for (int32_t t = 0; t < n; t += kTile) {  // slot has room for a whole last tile
                _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + t), fast03);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + t + 4), fast47);
            }
        }
        for (int32_t r = spelt; r < live; ++r) {
            const uint32_t period = 1u << r;
            const uint32_t c = static_cast<uint32_t>(countdowns[r]);
            for (uint32_t t = (c - 1u) & (period - 1u); t < static_cast<uint32_t>(n); t += period)
                ++slot[t];
        }
        // Every change takes one new value: n for row 0, and for each other row the
        // samples of the chunk at its phase.
        int32_t draws = n;
        for (int32_t r = 1; r < live; ++r) {
            const uint32_t period = 1u << r;
            const uint32_t phase = (static_cast<uint32_t>(countdowns[r]) - 1u) & (period - 1u);
            if (phase < static_cast<uint32_t>(n))
                draws += static_cast<int32_t>((static_cast<uint32_t>(n) - phase + period - 1u) >> r);
        }
        centredDrawBlock(p.gaussianRngState, fresh, draws);

        // The new values come in the order the rows take them, by sample, then by row:
        // sample t's begin at first[t], and its rows from spelt on take theirs from slot[t]
        // on. As long as each sample's rows take theirs in row order, the rows may be
        // visited in any order across samples. Row 0 takes the first new value of every
        // sample; it and the other rows that change within every tile are written out
        // sample by sample.
        int32_t taken = 0;
        rowValues[0][0] = values[0];
        for (int32_t t = 0; t < n; ++t) {
            const int32_t k = slot[t];
            first[t] = taken;
            slot[t] = taken + fast[t & (kTile - 1)];
            rowValues[0][t + 1] = fresh[taken];  // past n: room behind, overwritten below
            taken += k;
        }
        values[0] = rowValues[0][n];
        for (int32_t r = 1; r < spelt; ++r) {
            const uint32_t period = 1u << r;
            const uint32_t c = static_cast<uint32_t>(countdowns[r]);
            const int32_t phase = static_cast<int32_t>((c - 1u) & (period - 1u));
            double* row = rowValues[r];
            double v = values[r];
            fillRange(row, 0, phase + 1 < n ? phase + 1 : n, v);  // v is held through sample phase
            for (int32_t t = phase; t < n; t += static_cast<int32_t>(period)) {
                v = fresh[first[t] + place[r][t & (kTile - 1)]];
                fillPeriod(row + t + 1, r, v);  // may run past n, into the room behind
            }
            values[r] = v;
            countdowns[r] = static_cast<int32_t>((c - static_cast<uint32_t>(n)) & (period - 1u));
        }
        for (int32_t r = 0; r < spelt; ++r)
            fillRange(rowValues[r], n, padded, 0.0);  // lanes past the chunk: computed, never stored
        for (int32_t r = spelt; r < live; ++r) {
            held[r] = values[r];
            change[r] = static_cast<int32_t>((static_cast<uint32_t>(countdowns[r]) - 1u) & ((1u << r) - 1u));
        }

        sumTiles(out + i, n, rows, spelt, live, rowValues, held, change, fresh, slot);
        for (int32_t r = spelt; r < live; ++r) {
            const uint32_t period = 1u << r;
            values[r] = held[r];
            countdowns[r] = static_cast<int32_t>((static_cast<uint32_t>(countdowns[r]) - static_cast<uint32_t>(n)) & (period - 1u));
        }
        i += n;
    }
}
