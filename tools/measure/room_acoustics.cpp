#include "room_acoustics.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

struct Line {
    double intercept = NAN, slope = NAN, r2 = NAN;
    bool ok = false;
};

// Least squares y = intercept + slope x over i in [first, last).
template <typename X, typename Y>
Line fitLine(X x, Y y, int64_t first, int64_t last)
{
    Line l;
    const int64_t n = last - first;
    if (n < 2)
        return l;
    double mx = 0, my = 0;
    for (int64_t i = first; i < last; ++i)
        mx += x(i), my += y(i);
    mx /= n, my /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (int64_t i = first; i < last; ++i) {
        double dx = x(i) - mx, dy = y(i) - my;
        sxx += dx * dx, sxy += dx * dy, syy += dy * dy;
    }
    if (!(sxx > 0))
        return l;
    l.slope = sxy / sxx;
    l.intercept = my - l.slope * mx;
    l.r2 = syy > 0 ? sxy * sxy / (sxx * syy) : 1.0;
    l.ok = true;
    return l;
}

double dB(double power) { return 10 * std::log10(std::max(power, 1e-300)); }

// The mean square of e in consecutive intervals of w samples, in dB, at their centres (s).
void intervalLevels(const std::vector<double>& e, int64_t w, double fs, std::vector<double>* t, std::vector<double>* L)
{
    t->clear(), L->clear();
    const int64_t m = static_cast<int64_t>(e.size());
    for (int64_t s = 0; s + w <= m; s += w) {
        double sum = 0;
        for (int64_t i = s; i < s + w; ++i)
            sum += e[i];
        t->push_back((s + 0.5 * w) / fs);
        L->push_back(dB(sum / w));
    }
}

double meanFrom(const std::vector<double>& e, int64_t from)
{
    const int64_t m = static_cast<int64_t>(e.size());
    from = std::max<int64_t>(0, std::min(from, m - 1));
    double sum = 0;
    for (int64_t i = from; i < m; ++i)
        sum += e[i];
    return sum / static_cast<double>(m - from);
}

// The regression through the interval levels after the largest one that lie between
// floorDb and topDb, up to where the levels fall below floorDb for good (three intervals
// in a row): a deep fade of a narrow band neither ends the range nor enters it.
Line decayLine(const std::vector<double>& t, const std::vector<double>& L, double topDb, double floorDb)
{
    const int64_t n = static_cast<int64_t>(L.size());
    if (n < 2)
        return Line();
    const int64_t peak = std::max_element(L.begin(), L.end()) - L.begin();
    int64_t end = peak + 1;
    while (end < n &&
           !(L[end] < floorDb && (end + 1 >= n || L[end + 1] < floorDb) && (end + 2 >= n || L[end + 2] < floorDb)))
        ++end;
    std::vector<double> x, y;
    for (int64_t i = peak; i < end; ++i)
        if (L[i] >= floorDb && L[i] <= topDb)
            x.push_back(t[i]), y.push_back(L[i]);
    if (x.size() < 3) {
        // Too little below topDb: the whole decay down to floorDb.
        x.clear(), y.clear();
        for (int64_t i = peak; i < end; ++i)
            if (L[i] >= floorDb)
                x.push_back(t[i]), y.push_back(L[i]);
    }
    if (x.size() < 3)
        return Line();
    return fitLine([&](int64_t i) { return x[i]; }, [&](int64_t i) { return y[i]; }, 0, static_cast<int64_t>(x.size()));
}

DecayFit fitDecay(const std::vector<double>& edcDb, double fs, double fromDb, double toDb)
{
    DecayFit f;
    f.fromDb = fromDb, f.toDb = toDb;
    const int64_t n = static_cast<int64_t>(edcDb.size());
    int64_t a = 0;
    while (a < n && edcDb[a] > fromDb)
        ++a;
    int64_t b = a;
    while (b < n && edcDb[b] > toDb)
        ++b;
    if (b >= n)
        return f;  // the curve stops above the range's end: no figure
    Line l = fitLine([fs](int64_t i) { return i / fs; }, [&](int64_t i) { return edcDb[i]; }, a, b + 1);
    if (!l.ok || !(l.slope < 0))
        return f;
    f.seconds = -60.0 / l.slope;
    f.xiPermille = 1000.0 * (1.0 - l.r2);
    f.interceptDb = l.intercept, f.slopeDbPerS = l.slope;
    f.startS = a / fs, f.endS = b / fs;
    return f;
}

}  // namespace

const char* validityText(DecayValidity v)
{
    switch (v) {
    case DecayValidity::Ok: return "ok";
    case DecayValidity::Curved: return "curved";
    case DecayValidity::FilterDecay: return "filter decay";
    case DecayValidity::DynamicRange: return "dynamic range";
    case DecayValidity::Clipped: return "clipped";
    case DecayValidity::Missing: return "missing";
    case DecayValidity::OutsideBand: return "outside the band";
    }
    return "?";
}

int64_t onsetIndex(const std::vector<double>& h)
{
    double peak = 0;
    for (double v : h)
        peak = std::max(peak, v * v);
    const double threshold = peak * 0.01;  // -20 dB
    for (size_t i = 0; i < h.size(); ++i)
        if (h[i] * h[i] >= threshold && peak > 0)
            return static_cast<int64_t>(i);
    return 0;
}

Truncation lundebyTruncation(const std::vector<double>& e, double fs)
{
    Truncation r;
    const int64_t m = static_cast<int64_t>(e.size());
    r.index = m;
    int64_t w = std::max<int64_t>(1, std::llround(0.010 * fs));  // 10 ms to begin with
    if (m < 4 * w)
        return r;
    std::vector<double> t, L;
    intervalLevels(e, w, fs, &t, &L);
    // The noise from the last tenth of the response, the decay down to 10 dB above it.
    double noiseDb = dB(meanFrom(e, m - m / 10));
    Line line = decayLine(t, L, INFINITY, noiseDb + 10);
    if (!line.ok || !(line.slope < 0))
        return r;
    const double length = m / fs;
    auto crossing = [&](const Line& l) { return std::max(0.0, std::min(length, (noiseDb - l.intercept) / l.slope)); };
    double tc = crossing(line);
    const double firstSlope = line.slope;
    for (int it = 0; it < 5; ++it) {
        r.iterations = it + 1;
        // Five intervals for every 10 dB of decay.
        w = std::max<int64_t>(1, std::llround(fs * (10.0 / -line.slope) / 5));
        intervalLevels(e, w, fs, &t, &L);
        if (L.size() < 2)
            break;
        // The noise after the point where the decay line lies 10 dB below it, and over
        // at least the last tenth.
        double from = std::min(tc + 10.0 / -line.slope, 0.9 * length);
        noiseDb = dB(meanFrom(e, std::llround(from * fs)));
        // The late decay: from 30 dB down to 10 dB above the noise.
        // A late decay ten times slower than the whole is a fade or a noise spike in a
        // narrow band, not the room: its compensation would swamp the decay.
        Line late = decayLine(t, L, noiseDb + 30, noiseDb + 10);
        if (!late.ok || !(late.slope < 0.1 * firstSlope))
            break;
        line = late;
        double next = crossing(line);
        bool settled = std::fabs(next - tc) < w / fs;
        tc = next;
        if (settled)
            break;
    }
    Line whole = decayLine(t, L, INFINITY, noiseDb + 10);
    r.found = true;
    r.index = std::max<int64_t>(1, std::min<int64_t>(m, std::llround(tc * fs)));
    r.noiseDb = noiseDb;
    r.lateInterceptDb = line.intercept, r.lateSlopeDbPerS = line.slope;
    r.startDb = whole.ok ? whole.intercept : *std::max_element(L.begin(), L.end());
    return r;
}

RoomResult analyseRoom(const std::vector<double>& h, double fs, int fraction, double measuredLo, double measuredHi)
{
    RoomResult res;
    res.sampleRate = fs;
    res.fraction = fraction;
    res.onset = onsetIndex(h);
    const int64_t size = static_cast<int64_t>(h.size());
    const double top = std::min(measuredHi, 0.45 * fs);
    for (const BandSpec& spec : octaveBands(fraction, fraction == 1 ? 63 : 50, fraction == 1 ? 8000 : 10000)) {
        RoomBand band;
        band.spec = spec;
        if (spec.lower < measuredLo || spec.upper > top || size - res.onset < 16) {
            band.validity = band.energyValidity = band.edt.validity = band.t20.validity = band.t30.validity =
                DecayValidity::OutsideBand;
            res.bands.push_back(band);
            continue;
        }
        // The zero-phase filter spreads each arrival to both sides: what it moves before
        // the onset belongs to the direct sound and counts at the onset. Room is made in
        // front for a response that starts at its onset.
        const int64_t spread = std::llround(2.0 * fs / (spec.upper - spec.lower));
        const int64_t pad = std::max<int64_t>(0, spread - res.onset);
        std::vector<double> x(static_cast<size_t>(pad), 0.0);
        x.insert(x.end(), h.begin(), h.end());
        BandPass(spec, fs).filterZeroPhase(&x);
        const int64_t onset = res.onset + pad;
        std::vector<double> e(static_cast<size_t>(size - res.onset));
        for (int64_t i = onset; i < size + pad; ++i)
            e[i - onset] = x[i] * x[i];
        for (int64_t i = onset - spread; i < onset; ++i)
            e[0] += x[i] * x[i];

        Truncation& tr = band.truncation;
        tr = lundebyTruncation(e, fs);
        const int64_t n1 = tr.index;
        const double t1 = n1 / fs;
        double compensation = 0, compensationMoment = 0;
        if (tr.found) {
            // The late decay line's energy beyond the truncation point.
            double k = -tr.lateSlopeDbPerS * std::log(10.0) / 10;  // 1/s of the mean square
            double e1 = std::pow(10.0, (tr.lateInterceptDb + tr.lateSlopeDbPerS * t1) / 10);
            compensation = e1 * fs / k;
            compensationMoment = compensation * (t1 + 1 / k);
        }
        band.compensation = compensation;
        // Schroeder's backward integral to the truncation point, plus that energy.
        // The noise's mean square is taken from every sample before it.
        const double noise = tr.found ? std::pow(10.0, tr.noiseDb / 10) : 0.0;
        for (int64_t i = 0; i < n1; ++i)
            e[i] -= noise;
        std::vector<double> edc(static_cast<size_t>(n1));
        double sum = compensation, moment = compensationMoment;
        for (int64_t i = n1 - 1; i >= 0; --i) {
            sum += e[i];
            moment += e[i] * (i / fs);
            edc[i] = sum;
        }
        const double total = sum;
        if (!(total > 0)) {
            band.validity = band.energyValidity = band.edt.validity = band.t20.validity = band.t30.validity =
                DecayValidity::DynamicRange;
            res.bands.push_back(band);
            continue;
        }
        for (double& v : edc)
            v = dB(v / total);
        const int64_t step = std::max<int64_t>(1, std::llround(kEdcStepS * fs));
        for (int64_t i = 0; i < n1; i += step)
            band.edcDb.push_back(edc[i]);

        band.edt = fitDecay(edc, fs, 0, -10);
        band.t20 = fitDecay(edc, fs, -5, -25);
        band.t30 = fitDecay(edc, fs, -5, -35);
        band.inrDb = tr.found ? tr.startDb - tr.noiseDb : NAN;
        auto judge = [&](DecayFit* f) {
            bool range = std::isfinite(f->seconds) && band.inrDb >= std::max(-f->toDb + kMarginDb, kMinimumInrDb);
            f->validity = !range                                                         ? DecayValidity::DynamicRange
                          : (spec.upper - spec.lower) * f->seconds < kFilterDecayProduct ? DecayValidity::FilterDecay
                                                                                         : DecayValidity::Ok;
        };
        judge(&band.edt), judge(&band.t20), judge(&band.t30);
        if (std::isfinite(band.t20.seconds) && std::isfinite(band.t30.seconds)) {
            band.curvaturePct = 100 * (band.t30.seconds / band.t20.seconds - 1);
            if (band.curvaturePct > kCurvedPercent)
                for (DecayFit* f : {&band.t20, &band.t30})
                    if (f->validity == DecayValidity::Ok)
                        f->validity = DecayValidity::Curved;
        }
        band.validity = std::max({band.edt.validity, band.t20.validity, band.t30.validity});

        auto early = [&](double seconds) {
            int64_t n = std::min<int64_t>(n1, std::llround(seconds * fs));
            double s = 0;
            for (int64_t i = 0; i < n; ++i)
                s += e[i];
            return s;
        };
        double e50 = early(0.050), e80 = early(0.080);
        band.c50Db = dB(e50 / (total - e50));
        band.c80Db = dB(e80 / (total - e80));
        band.d50 = e50 / total;
        band.tsMs = 1000 * moment / total;
        band.energyValidity = band.inrDb >= kMinimumInrDb ? DecayValidity::Ok : DecayValidity::DynamicRange;
        res.bands.push_back(band);
    }
    return res;
}

}  // namespace measure
