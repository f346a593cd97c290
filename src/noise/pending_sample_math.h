// TEMPORARY stand-ins for the elementary functions that synth/sample_math is gaining;
// removed when they arrive.
#pragma once

#include <emmintrin.h>
#include <math.h>

inline double cosineOf(double x) { return cos(x); }
// x is a copy, so s or c may be the variable it came from.
inline void sineCosineOf(double x, double& s, double& c)
{
    s = sin(x);
    c = cos(x);
}
inline double logOf(double x) { return log(x); }
inline double log10Of(double x) { return log10(x); }
inline double exp10Of(double x) { return pow(10.0, x); }
// Each lane passes through v to the scalar functions; _mm_setr_pd puts v[0] back in the low lane.
inline void sineCosineOfPair(__m128d x, __m128d& s, __m128d& c)
{
    double v[2];
    _mm_storeu_pd(v, x);
    s = _mm_setr_pd(sin(v[0]), sin(v[1]));
    c = _mm_setr_pd(cos(v[0]), cos(v[1]));
}
inline __m128d cosineOfPair(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(cos(v[0]), cos(v[1]));
}
// As with log, a lane of 0 gives minus infinity and a negative one NaN.
inline __m128d logOfPair(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(log(v[0]), log(v[1]));
}
