#include "noise/pink_noise.h"

#include <math.h>
#include <stdint.h>

#include "noise/random_generators.h"

namespace {

// Rows from 32 on would only repeat the periods of rows 0, 1, ... (row 31 never changes
// and adds 0), so the bank stops there. 32 rows need a ratio of sample rate to minimum
// frequency of 2^32, beyond anything the settings produce.
constexpr int32_t kMaxPinkRows = 32;

int32_t pinkRowCount(int32_t sampleRate, double minFrequency)
{
    if (!(static_cast<double>(sampleRate) > 0.0))
        return 0;
    const double rows = log10(static_cast<double>(sampleRate) / minFrequency) / log10(2.0);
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
    // Never past either array, whatever pinkOctaveCount says.
    int32_t rows = p.pinkOctaveCount;
    if (rows > p.pinkOctaveValues.size())
        rows = p.pinkOctaveValues.size();
    if (rows > p.pinkOctaveCountdowns.size())
        rows = p.pinkOctaveCountdowns.size();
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
