#include "noise/complex_fft.h"

#include <emmintrin.h>
#include <stdlib.h>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "synth/pi.h"
#include "synth/sample_math.h"

namespace {

// Sub-transforms up to this many points are done breadth first: 2^11 complex values
// are 32 KiB, which stay in the first or second level cache for all their passes.
constexpr int32_t kLeafLog2 = 11;

// The data may be only 8-byte aligned (the 32-bit Windows heap); the twiddles are 16.
inline __m128d load(const double* p) { return _mm_loadu_pd(p); }
inline void store(double* p, __m128d v) { _mm_storeu_pd(p, v); }
inline __m128d loadTwiddle(const double* p) { return _mm_load_pd(p); }

// (ar + i ai)(wr + i wi) with w loaded as (wr, wi).
inline __m128d multiply(__m128d a, __m128d w)
{
    const __m128d signs = _mm_set_pd(0.0, -0.0);  // low lane negated
    const __m128d wr = _mm_unpacklo_pd(w, w);
    const __m128d wi = _mm_unpackhi_pd(w, w);
    const __m128d swapped = _mm_shuffle_pd(a, a, 1);  // (ai, ar)
    return _mm_add_pd(_mm_mul_pd(a, wr), _mm_xor_pd(_mm_mul_pd(swapped, wi), signs));
}

// i (re + i im) = -im + i re.
inline __m128d timesI(__m128d a)
{
    const __m128d signs = _mm_set_pd(0.0, -0.0);
    return _mm_xor_pd(_mm_shuffle_pd(a, a, 1), signs);
}

// The four quarters of x (n points, q = n/4 each) hold the transforms of the inputs
// congruent to 0, 2, 1 and 3 modulo 4 (the bit-reversed order puts them there); this
// joins their values at k, the last three turned by W^k, W^2k and W^3k.
inline void butterfly(double* x, int32_t q, int32_t k, __m128d w1, __m128d w2, __m128d w3)
{
    double* a = x + 2 * k;
    double* c = a + 2 * q;
    double* b = a + 4 * q;
    double* d = a + 6 * q;
    const __m128d va = load(a);
    const __m128d vb = multiply(load(b), w1);
    const __m128d vc = multiply(load(c), w2);
    const __m128d vd = multiply(load(d), w3);
    const __m128d t0 = _mm_add_pd(va, vc);
    const __m128d t1 = _mm_sub_pd(va, vc);
    const __m128d t2 = _mm_add_pd(vb, vd);
    const __m128d t3 = timesI(_mm_sub_pd(vb, vd));
    store(a, _mm_add_pd(t0, t2));
    store(c, _mm_add_pd(t1, t3));
    store(b, _mm_sub_pd(t0, t2));
    store(d, _mm_sub_pd(t1, t3));
}

// Joins the quarters with the size's own triples.
void combine(double* x, int32_t n, const double* tw)
{
    const int32_t q = n / 4;
    for (int32_t k = 0; k < q; ++k)
        butterfly(x, q, k, loadTwiddle(tw + 6 * k), loadTwiddle(tw + 6 * k + 2), loadTwiddle(tw + 6 * k + 4));
}

// W^t of the largest size from its quarter-turn roots (t below 3/4 of the size): the
// root of t mod size/4, turned by t div size/4 quarters, each turn an exact swap or sign
// change, as complexFftInit derives the triples of the smaller sizes.
template <int quarters>
inline __m128d turned(const double* root)
{
    const __m128d v = _mm_loadu_pd(root);
    if (quarters == 0)
        return v;
    if (quarters == 1)
        return _mm_xor_pd(_mm_shuffle_pd(v, v, 1), _mm_set_pd(0.0, -0.0));  // (-s, c)
    return _mm_xor_pd(v, _mm_set1_pd(-0.0));  // (-c, -s)
}

// combine() for k in from..to - 1 of the largest size, where 2k lies in quarter q2 and
// 3k in quarter q3 of the turn.
template <int q2, int q3>
void combineFromRoots(double* x, int32_t n, const double* roots, int32_t stride, int32_t from, int32_t to)
{
    const int32_t q = n / 4;
    for (int32_t k = from; k < to; ++k)
        butterfly(x, q, k, turned<0>(roots + k * stride), turned<q2>(roots + (2 * k - q2 * q) * stride),
                  turned<q3>(roots + (3 * k - q3 * q) * stride));
}

// The largest combining size, its twiddles read from the plan's known roots: the k
// range in the four stretches where the quarters of 2k and 3k stay the same.
void combineTop(const ComplexFftPlan& plan, double* x, int32_t n)
{
    const int32_t q = n / 4;
    const int32_t third = (q + 2) / 3;           // 3k reaches q
    const int32_t half = q / 2;                  // 2k reaches q
    const int32_t twoThirds = (2 * q + 2) / 3;  // 3k reaches 2q
    const double* roots = plan.topRoots;
    const int32_t stride = plan.topStride;
    combineFromRoots<0, 0>(x, n, roots, stride, 0, third);
    combineFromRoots<0, 1>(x, n, roots, stride, third, half);
    combineFromRoots<1, 1>(x, n, roots, stride, half, twoThirds);
    combineFromRoots<1, 2>(x, n, roots, stride, twoThirds, q);
}

// Length-2 transforms on every pair.
void pass2(double* x, int32_t n)
{
    for (int32_t j = 0; j < n; j += 2) {
        const __m128d u = load(x + 2 * j);
        const __m128d v = load(x + 2 * j + 2);
        store(x + 2 * j, _mm_add_pd(u, v));
        store(x + 2 * j + 2, _mm_sub_pd(u, v));
    }
}

// Length-4 transforms on every quad (bit-reversed inside: x0, x2, x1, x3).
void pass4(double* x, int32_t n)
{
    for (int32_t j = 0; j < n; j += 4) {
        double* p = x + 2 * j;
        const __m128d va = load(p);
        const __m128d vc = load(p + 2);
        const __m128d vb = load(p + 4);
        const __m128d vd = load(p + 6);
        const __m128d t0 = _mm_add_pd(va, vc);
        const __m128d t1 = _mm_sub_pd(va, vc);
        const __m128d t2 = _mm_add_pd(vb, vd);
        const __m128d t3 = timesI(_mm_sub_pd(vb, vd));
        store(p, _mm_add_pd(t0, t2));
        store(p + 2, _mm_add_pd(t1, t3));
        store(p + 4, _mm_sub_pd(t0, t2));
        store(p + 6, _mm_sub_pd(t1, t3));
    }
}

int32_t baseLog2(int32_t log2Size) { return (log2Size % 2 == 1) ? 1 : 2; }

// Breadth first over n points (n <= the leaf size): base transforms, then every
// combining size of the chain up to n.
void leaf(const ComplexFftPlan& plan, double* x, int32_t log2n)
{
    const int32_t n = 1 << log2n;
    int32_t s = baseLog2(plan.log2Size);
    if (s == 1)
        pass2(x, n);
    else
        pass4(x, n);
    for (s += 2; s <= log2n; s += 2) {
        const int32_t size = 1 << s;
        const double* tw = plan.twiddles + plan.levelOffset[s];
        for (int32_t start = 0; start < n; start += size)
            combine(x + 2 * start, size, tw);
    }
}

void transform(const ComplexFftPlan& plan, double* x, int32_t log2n)
{
    if (log2n <= kLeafLog2) {
        leaf(plan, x, log2n);
        return;
    }
    const int32_t q = 1 << (log2n - 2);
    for (int32_t part = 0; part < 4; ++part)
        transform(plan, x + 2 * part * q, log2n - 2);
    if (log2n == plan.log2Size && plan.topRoots)
        combineTop(plan, x, 4 * q);
    else
        combine(x, 4 * q, plan.twiddles + plan.levelOffset[log2n]);
}

}  // namespace

void unitRoot(int64_t k, int64_t n, double& c, double& s)
{
    if (n < 4) {  // scale up to a quarter-turn grid
        k *= 4 / n;
        n = 4;
    }
    k %= n;
    if (k < 0)
        k += n;
    const int64_t quarter = n / 4;
    const int64_t q = k / quarter;
    const int64_t j = k % quarter;
    double c0;
    double s0;
    if (2 * j <= quarter) {
        const double angle = kTwoPi * static_cast<double>(j) / static_cast<double>(n);
        sineCosineOf(angle, s0, c0);
    } else {
        const double angle = kTwoPi * static_cast<double>(quarter - j) / static_cast<double>(n);
        sineCosineOf(angle, c0, s0);
    }
    switch (q) {
    case 0:
        c = c0;
        s = s0;
        break;
    case 1:
        c = -s0;
        s = c0;
        break;
    case 2:
        c = -c0;
        s = -s0;
        break;
    default:
        c = s0;
        s = -c0;
        break;
    }
}

void quarterTurnRoots(int32_t n, int32_t count, double* roots, int32_t stride)
{
    const int32_t quarter = n / 4;
    if (quarter < 2 || count > quarter) {
        // Tiny turns, and the root at the quarter itself, whose cosine unitRoot gives
        // as -0.
        for (int32_t k = (quarter < 2 ? 0 : quarter); k < count; ++k)
            unitRoot(k, n, roots[k * stride], roots[k * stride + 1]);
        if (quarter < 2)
            return;
        count = quarter;
    }
    // The first eighth (2k <= quarter), with unitRoot's angle 2 pi k / n.
    const int32_t direct = quarter / 2 + 1 < count ? quarter / 2 + 1 : count;
    const __m128d scale = _mm_set1_pd(static_cast<double>(n));
    __m128d index = _mm_setr_pd(0.0, 1.0);
    int32_t k = 0;
    for (; k + 1 < direct; k += 2) {
        __m128d s;
        __m128d c;
        sineCosineOfPair(_mm_div_pd(_mm_mul_pd(_mm_set1_pd(kTwoPi), index), scale), s, c);
        double* a = roots + k * stride;
        double* b = a + stride;
        _mm_storel_pd(a, c);
        _mm_storel_pd(a + 1, s);
        _mm_storeh_pd(b, c);
        _mm_storeh_pd(b + 1, s);
        index = _mm_add_pd(index, _mm_set1_pd(2.0));
    }
    if (k < direct)
        unitRoot(k, n, roots[k * stride], roots[k * stride + 1]);
    // The second eighth: cos and sin trade places with the angle's complement.
    for (k = direct; k < count; ++k) {
        const double* mirror = roots + (quarter - k) * stride;
        roots[k * stride] = mirror[1];
        roots[k * stride + 1] = mirror[0];
    }
}

namespace {

// The largest size gets no triples of its own where known roots serve it, and only
// above the leaf size: below that the breadth-first passes read the tables.
bool topFromRoots(int32_t log2Size, bool known) { return known && log2Size > kLeafLog2; }

}  // namespace

int64_t complexFftTwiddleBytes(int32_t log2Size, bool withTop)
{
    if (log2Size < 0 || log2Size > kComplexFftMaxLog2)
        return 0;
    const int32_t highest = topFromRoots(log2Size, !withTop) ? log2Size - 2 : log2Size;
    int64_t doubles = 0;
    for (int32_t s = baseLog2(log2Size) + 2; s <= highest; s += 2)
        doubles += 6 * (int64_t{1} << (s - 2));
    return doubles * 8;
}

bool complexFftInit(ComplexFftPlan& plan, int32_t log2Size, const double* knownRoots, int32_t knownStride)
{
    complexFftFree(plan);
    if (log2Size < 0 || log2Size > kComplexFftMaxLog2)
        return false;
    const bool rootsServeTop = topFromRoots(log2Size, knownRoots != nullptr);
    const int64_t bytes = complexFftTwiddleBytes(log2Size, !rootsServeTop);
    double* twiddles = nullptr;
    if (bytes > 0) {
        if (bytes > static_cast<int64_t>(SIZE_MAX / 2))
            return false;
        // 16-byte alignment for the packed loads (malloc gives at least that on the
        // x86 targets, but say so rather than rely on it).
        void* memory = nullptr;
#if defined(_WIN32)
        memory = _aligned_malloc(static_cast<size_t>(bytes), 16);
#else
        if (posix_memalign(&memory, 16, static_cast<size_t>(bytes)) != 0)
            memory = nullptr;
#endif
        if (!memory)
            return false;
        twiddles = static_cast<double*>(memory);
    }
    plan.log2Size = log2Size;
    plan.size = 1 << log2Size;
    plan.twiddles = twiddles;
    if (rootsServeTop) {
        plan.topRoots = knownRoots;
        plan.topStride = knownStride;
    }
    const int32_t highest = rootsServeTop ? log2Size - 2 : log2Size;  // the largest size with triples
    int64_t offset = 0;
    for (int32_t s = baseLog2(log2Size) + 2; s <= highest; s += 2) {
        plan.levelOffset[s] = static_cast<int32_t>(offset);
        offset += 6 * ((int64_t{1} << s) / 4);
    }
    if (bytes == 0)
        return true;

    // Every twiddle is a root of the largest size S turned by a multiple of a quarter:
    // W_s^t = e^(2 pi i t (S/s) / S). The first quarter of S's roots is read from the
    // known ones, or first computed into the W^k slots of the largest level; all the
    // others are taken from there.
    const int32_t quarterLog2 = log2Size - 2;
    const uint32_t quarterMask = (uint32_t{1} << quarterLog2) - 1;
    const double* roots = knownRoots;
    int32_t rootStride = knownStride;
    if (!knownRoots) {
        double* top = twiddles + plan.levelOffset[log2Size];
        quarterTurnRoots(plan.size, plan.size / 4, top, 6);
        roots = top;
        rootStride = 6;
    } else if (!rootsServeTop) {
        double* top = twiddles + plan.levelOffset[log2Size];
        for (int32_t k = 0; k < plan.size / 4; ++k) {
            top[6 * k] = knownRoots[k * knownStride];
            top[6 * k + 1] = knownRoots[k * knownStride + 1];
        }
    }
    for (int32_t s = baseLog2(log2Size) + 2; s <= highest; s += 2) {
        double* tw = twiddles + plan.levelOffset[s];
        const int32_t spread = log2Size - s;
        const uint32_t count = uint32_t{1} << (s - 2);
        const bool topWithRoots = s == log2Size;  // its W^k slots hold the roots already
        for (uint32_t k = 0; k < count; ++k) {
            for (uint32_t r = (topWithRoots ? 2 : 1); r <= 3; ++r) {
                const uint32_t t = (r * k) << spread;  // below 3S/4
                const double* root = roots + static_cast<int64_t>(t & quarterMask) * rootStride;
                const double c0 = root[0];
                const double s0 = root[1];
                double* out = tw + 6 * k + 2 * (r - 1);
                switch (t >> quarterLog2) {  // as in unitRoot
                case 0:
                    out[0] = c0;
                    out[1] = s0;
                    break;
                case 1:
                    out[0] = -s0;
                    out[1] = c0;
                    break;
                default:
                    out[0] = -c0;
                    out[1] = -s0;
                    break;
                }
            }
        }
    }
    return true;
}

void complexFftFree(ComplexFftPlan& plan)
{
#if defined(_WIN32)
    _aligned_free(plan.twiddles);
#else
    free(plan.twiddles);
#endif
    plan = ComplexFftPlan();
}

void complexFftFromBitReversed(const ComplexFftPlan& plan, double* data)
{
    if (plan.log2Size < 1 || !data)
        return;  // one point is its own transform
    transform(plan, data, plan.log2Size);
}
