/*
 * Turns the analysis of one impulse response, or of several positions, into a table, plots and
 * summary lines. A single report runs analyseRoom, merges in the caller's mark for each band,
 * writes the CSV with its method notes, draws the plots if asked, and takes the summary from
 * octave bands. The averaged report starts from finished tables, combines them band by band and
 * shares the times chart and the summary code with the single one. Validity travels with each
 * figure and is merged by std::max, so the merging relies on DecayValidity being declared from
 * best to worst. File names are appended as each output succeeds, so after a failure the list may
 * already hold the earlier ones.
 */
#include "room_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "csv_output.h"
#include "plots.h"
#include "room_acoustics.h"

namespace measure {

namespace {

// A figure for a CSV field, blank when it is NAN or infinite, so that a band without the figure
// keeps its columns in place. fmt must hold exactly one conversion for a double.
std::string cell(const char* fmt, double v)
{
    if (!std::isfinite(v))
        return std::string();
    char b[64];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

// Unlike cell, this prints non-finite values as the C library spells them, so callers test for
// them first where they can occur. Text beyond 127 characters is cut off by snprintf.
std::string format(const char* fmt, double v)
{
    char b[128];
    std::snprintf(b, sizeof b, fmt, v);
    return b;
}

// %g drops trailing zeros: 63 gives "63 Hz", 1000 gives "1 kHz" and 3150 gives "3.15 kHz".
std::string bandName(double hz) { return hz >= 1000 ? format("%g kHz", hz / 1000) : format("%g Hz", hz); }

// The header lines that let the CSV be read without the program. They restate in prose what the
// analysis does, so a change of method there needs a matching change here. lengthS is the time
// from the onset to the response's end.
std::vector<std::string> methodNotes(const RoomResult& r, const RoomRequest& q, double lengthS)
{
    const double fs = r.sampleRate;
    std::vector<std::string> n;
    n.push_back(std::string("room acoustics: ") +
                (r.fraction == 1 ? "octave bands 63 Hz..8 kHz" : "third-octave bands 50 Hz..10 kHz") +
                ", band_hz nominal, exact_hz the base-10 mid-band frequency 1000 G^(x/b), G = 10^(3/10)");
    n.push_back("band filters: Butterworth band-passes of " + std::to_string(BandPass::kPolePairs) +
                " pole pairs (bilinear, prewarped edges), applied forward and backward over the whole response "
                "(zero phase: no delay; each pass -1.5 dB at the band edges, the two -3 dB), meeting the class-1 "
                "limits of IEC 61260-1");
    // Samples to milliseconds: an onset 48 samples before the peak at 48 kHz reads 1.000 ms. Both
    // indices count from the start of the same response.
    n.push_back("onset: " + format("%.3f ms", (q.peak - r.onset) * 1000.0 / fs) +
                " before the peak, the first sample where the broadband response rises to 20 dB below its "
                "largest |h| (ISO 3382-1); band energy the filters spread before the onset counts at the onset");
    n.push_back("response: from the onset to " + format("%.3f s", lengthS) + " after it (" + q.extent +
                "), each band to its truncation point");
    n.push_back("truncation and noise: Lundeby et al. (1995), the band's squared response in intervals (10 ms, "
                "then 5 for every 10 dB of decay), its noise from the tail beyond 10 dB below the crossing (at "
                "least the last tenth), the late decay line from 30 to 10 dB above the noise, iterated to the "
                "crossing point of that line and the noise; before the truncation point the noise's mean "
                "square is subtracted, after it the late decay line's energy is added (compensation)");
    n.push_back("decay figures: Schroeder's backward integral in dB, least-squares lines EDT 0..-10 dB, T20 -5..-25 "
                "dB, T30 -5..-35 dB, as times for 60 dB; xi_permille = 1000 (1 - r^2) of the T30 line (the "
                "other lines' in xi_edt_permille, xi_t20_permille), curvature_pct = 100 (T30/T20 - 1) (ISO 3382-2 "
                "annex B)");
    n.push_back("energy figures, from the onset: C50, C80 = 10 lg(early/late), D50 = early 50 ms over all, Ts the "
                "centre of gravity of the squared response, each with the compensation; inr_db: the decay line's "
                "level at the onset over the band's noise");
    // The margin and the least INR come from the constants, but "T20 35, T30 45" is literal text:
    // the range ends 25 and 35 dB plus a kMarginDb of 10. A new margin means editing these two
    // numbers as well. For EDT the sum would be 10 + 10 = 20, which kMinimumInrDb raises to 25.
    n.push_back("validity: dynamic range where the INR is below the evaluation range's end plus " +
                format("%g", kMarginDb) + " dB (EDT at least " + format("%g", kMinimumInrDb) +
                ", T20 35, T30 45 dB); filter decay where bandwidth x figure < " + format("%g", kFilterDecayProduct) +
                " (the filter's ringing lengthens it); curved where curvature_pct > " + format("%g", kCurvedPercent) +
                " (T20, T30); outside the band where the band is not inside the "
                "deconvolution's " +
                format("%.1f", q.measuredLo) + ".." + format("%.1f", q.measuredHi) +
                " Hz or 0.45 fs; clipped or missing where the response's points in the band are (see the fr.csv's "
                "validity); valid: the worst of edt_valid, t20_valid, t30_valid; energy_valid, of C50, C80, D50 and "
                "Ts: dynamic range below an INR of " +
                format("%g", kMinimumInrDb) + " dB");
    return n;
}

// One row per band, including bands without figures, whose cells stay blank while their validity
// columns give the reason.
bool writeCsv(const std::string& path, const std::vector<std::string>& notes, const RoomResult& r, std::string* error)
{
    // The column names, the conversions in the row format and the arguments after it are three
    // parallel lists of 21 entries. A new column has to go into the same place in all three, as
    // the compiler does not tie the names to the values.
    std::FILE* f = beginTable(path, notes, "# ",
                              "band_hz,edt_s,t20_s,t30_s,c50_db,c80_db,d50,ts_ms,inr_db,xi_permille,curvature_pct,"
                              "valid,exact_hz,edt_valid,t20_valid,t30_valid,xi_edt_permille,xi_t20_permille,"
                              "truncation_s,noise_dbfs,energy_valid");
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    for (const RoomBand& b : r.bands) {
        // The truncation time is printed only when a crossing with the noise was found; otherwise
        // the index does not mark one and the cell is blank. The strings made by cell live until
        // the whole fprintf call ends, which is what makes their c_str() pointers usable as
        // arguments.
        const Truncation& t = b.truncation;
        std::fprintf(f, "%g,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%.3f,%s,%s,%s,%s,%s,%s,%s,%s\n", b.spec.nominal,
                     cell("%.3f", b.edt.seconds).c_str(), cell("%.3f", b.t20.seconds).c_str(),
                     cell("%.3f", b.t30.seconds).c_str(), cell("%.2f", b.c50Db).c_str(), cell("%.2f", b.c80Db).c_str(),
                     cell("%.3f", b.d50).c_str(), cell("%.1f", b.tsMs).c_str(), cell("%.1f", b.inrDb).c_str(),
                     cell("%.2f", b.t30.xiPermille).c_str(), cell("%.1f", b.curvaturePct).c_str(),
                     validityText(b.validity), b.spec.exact, validityText(b.edt.validity), validityText(b.t20.validity),
                     validityText(b.t30.validity), cell("%.2f", b.edt.xiPermille).c_str(),
                     cell("%.2f", b.t20.xiPermille).c_str(),
                     t.found ? cell("%.3f", t.index / r.sampleRate).c_str() : "", cell("%.1f", t.noiseDb).c_str(),
                     validityText(b.energyValidity));
    }
    // The result of closing the table is the function's result, so a failure reported there also
    // fails the report.
    return endTable(f, path, error);
}

// Plots the stored decay curves with their regression lines, split over as many panels as the band
// count needs. Only bands with a stored curve are drawn.
bool drawDecayCurves(const std::string& base, const RoomResult& r, std::vector<std::string>* files, std::string* error)
{
    // At most a dozen bands a panel, so that the legend stays legible.
    std::vector<const RoomBand*> drawn;
    for (const RoomBand& b : r.bands)
        if (!b.edcDb.empty())
            drawn.push_back(&b);
    // Rounds up, so 13 curves need 2 panels and 24 also 2. With no curves at all one empty panel
    // is still drawn.
    const size_t perPanel = 12, panels = std::max<size_t>(1, (drawn.size() + perPanel - 1) / perPanel);
    std::vector<Plot> edcPanels;
    for (size_t p = 0; p < panels; ++p) {
        Plot edc;
        edc.title = p == 0 ? "Energy decay per band, with the T30 lines (T20 where T30 is missing)" : "";
        edc.xLabel = "time from the onset [s]";
        edc.yLabel = "decay curve [dB]";
        // Every panel gets the same fixed level range, which keeps decays comparable between them.
        edc.yMin = -70, edc.yMax = 3;
        // Spreads the curves evenly instead of filling the first panel: 13 curves over 2 panels
        // give 0..6 and 6..13, that is 6 and 7. Multiplying before dividing makes each panel's end
        // the next one's start, so no curve is lost or drawn twice.
        const size_t from = p * drawn.size() / panels, to = (p + 1) * drawn.size() / panels;
        // The legend's spacing shrinks once the entries would not fit: 8 curves keep 0.085, 12 get
        // 0.95 / 12 = 0.079. The inner max avoids a division by zero in an empty panel.
        edc.legendStep = std::min(0.085, 0.95 / std::max<size_t>(1, to - from));
        for (size_t i = from; i < to; ++i) {
            const RoomBand& b = *drawn[i];
            // Colours restart in each panel and are shared by a band's curve and its dashed line,
            // which carries no label of its own.
            const int colour = static_cast<int>(i - from);
            Curve c;
            c.label = bandName(b.spec.nominal);
            c.colour = colour;
            // The curve is stored without times; sample k lies at k * kEdcStepS after the onset,
            // so sample 250 is at 0.25 s.
            for (size_t k = 0; k < b.edcDb.size(); ++k)
                c.x.push_back(k * kEdcStepS), c.y.push_back(b.edcDb[k]);
            edc.curves.push_back(c);
            // The T20 line stands in when the decay does not reach the end of the T30 range. If
            // neither has a time, the band gets its curve alone.
            const DecayFit& fit = std::isfinite(b.t30.seconds) ? b.t30 : b.t20;
            if (std::isfinite(fit.seconds)) {
                Curve line;
                line.colour = colour, line.style = LineStyle::Dashed;
                // Two points are enough for a straight line, and they span only the part the fit
                // was made over. With an intercept of 0 dB and a slope of -100 dB/s, times 0.05 s
                // and 0.35 s give -5 and -35 dB.
                for (double t : {fit.startS, fit.endS})
                    line.x.push_back(t), line.y.push_back(fit.interceptDb + fit.slopeDbPerS * t);
                edc.curves.push_back(line);
            }
        }
        edcPanels.push_back(edc);
    }
    if (!drawPlots(base + ".room-edc", edcPanels, error))
        return false;
    // Listed only after drawing succeeded, so the caller is not told of a plot that failed.
    files->push_back(base + ".room-edc.png");
    return true;
}

// EDT, T20 and T30 of each band as steps over its width, the marked ones drawn apart.
bool drawTimesChart(const std::string& base, const RoomResult& r, const std::string& title,
                    std::vector<std::string>* files, std::string* error)
{
    Plot t;
    t.title = title;
    t.xLabel = "frequency [Hz]";
    t.yLabel = "time for 60 dB [s]";
    t.logX = true;
    // The time axis starts at zero so that the heights of the steps compare as the times do.
    t.yMin = 0;
    const char* names[] = {"EDT", "T20", "T30"};
    for (int k = 0; k < 3; ++k) {
        Curve c;
        c.label = names[k];
        for (const RoomBand& b : r.bands) {
            const DecayFit& fit = k == 0 ? b.edt : k == 1 ? b.t20 : b.t30;
            // A step over the band's width; a break between bands.
            for (double x : {b.spec.lower, b.spec.upper}) {
                // Both edges carry the same time, which makes the step flat. x, y and valid are
                // filled together and must stay equally long, one entry per point.
                c.x.push_back(x), c.y.push_back(fit.seconds);
                c.valid.push_back(fit.validity == DecayValidity::Ok);
            }
            // The NAN point sits at the upper edge, where the next band's step may begin. It is
            // marked valid because it only separates steps and says nothing of a figure.
            c.x.push_back(b.spec.upper), c.y.push_back(NAN), c.valid.push_back(true);
        }
        t.curves.push_back(c);
    }
    if (!drawPlots(base + ".room-t", {t}, error))
        return false;
    files->push_back(base + ".room-t.png");
    return true;
}

// "1.234 s" or "1.234 s (dynamic range)", or the reason alone.
std::string figure(double v, const char* fmt, DecayValidity validity)
{
    // Without a number the validity is the only information left, so the text becomes for example
    // "- (dynamic range)" in whatever words validityText has for it.
    if (!std::isfinite(v))
        return std::string("- (") + validityText(validity) + ")";
    std::string s = format(fmt, v);
    if (validity != DecayValidity::Ok)
        s += std::string(" (") + validityText(validity) + ")";
    return s;
}

// "room acoustics (octave bands)" and what follows it: how many bands, how many valid.
std::string headline(const RoomResult& r, const std::string& what)
{
    // A band counts only when its overall validity is Ok. That value is the worst of its EDT, T20
    // and T30, so one curved T30 is enough to leave the band out; energyValidity plays no part.
    int ok = 0;
    for (const RoomBand& b : r.bands)
        ok += b.validity == DecayValidity::Ok;
    return std::string("room acoustics (") + (r.fraction == 1 ? "octave" : "third-octave") + " bands)" + what + ": " +
           std::to_string(r.bands.size()) + " bands, " + std::to_string(ok) + " with every decay figure valid";
}

// T20, T30, C80 and D50 at 500 Hz and 1 kHz from the octaves (the table's bands r may be
// third-octaves), after the headline.
std::vector<std::string> summaryLines(const std::string& head, const RoomResult& octaves, const RoomResult& r)
{
    // These point into octaves.bands, which outlives them here. The exact comparison works on
    // nominal frequencies, not on the computed mid-band ones.
    const RoomBand *b500 = nullptr, *b1k = nullptr;
    for (const RoomBand& b : octaves.bands) {
        if (b.spec.nominal == 500)
            b500 = &b;
        if (b.spec.nominal == 1000)
            b1k = &b;
    }
    std::vector<std::string> s = {head};
    // Without both bands the headline is the whole summary, since each further line quotes the two
    // together.
    if (!b500 || !b1k)
        return s;
    // The mean of the two octaves with the worse of their validities: 0.80 s and 0.90 s give 0.850
    // s. If either time is NAN the sum is too, and figure then prints just the reason.
    auto tmid = [](const DecayFit& a, const DecayFit& b) {
        DecayValidity v = std::max(a.validity, b.validity);
        return figure(0.5 * (a.seconds + b.seconds), "%.3f s", v);
    };
    // Tells the reader that these values are not rows of a third-octave table.
    const std::string fromOctaves = r.fraction == 1 ? "" : " (octaves)";
    s.push_back("T20" + fromOctaves + " " + figure(b500->t20.seconds, "%.3f s", b500->t20.validity) + " at 500 Hz, " +
                figure(b1k->t20.seconds, "%.3f s", b1k->t20.validity) + " at 1 kHz, Tmid " + tmid(b500->t20, b1k->t20));
    s.push_back("T30" + fromOctaves + " " + figure(b500->t30.seconds, "%.3f s", b500->t30.validity) + " at 500 Hz, " +
                figure(b1k->t30.seconds, "%.3f s", b1k->t30.validity) + " at 1 kHz, Tmid " + tmid(b500->t30, b1k->t30));
    auto energy = [](const RoomBand* b, double v, const char* fmt) { return figure(v, fmt, b->energyValidity); };
    s.push_back("C80" + fromOctaves + " " + energy(b500, b500->c80Db, "%.2f dB") + " at 500 Hz, " +
                energy(b1k, b1k->c80Db, "%.2f dB") + " at 1 kHz; D50 " + energy(b500, b500->d50, "%.3f") +
                " at 500 Hz, " + energy(b1k, b1k->d50, "%.3f") + " at 1 kHz");
    return s;
}

// A band's figures over the positions: each the mean where every position has it (NAN
// where one lacks it), its validity the worst position's; sd the standard deviation
// between the positions (n - 1), NAN for fewer than two.
struct AveragedBand {
    // Only the spec, the averaged figures and the validities are filled. Its inrDb, regression
    // details and decay curve keep their defaults, and the lowest INR is kept beside it instead.
    RoomBand mean;
    double edtSd = NAN, t20Sd = NAN, t30Sd = NAN, c80Sd = NAN;
    double minInrDb = NAN;
};

// Mean and sample standard deviation of one figure over the positions; NAN stands for "not
// available" in either.
struct Spread {
    double mean = NAN, sd = NAN;
};

Spread spreadOf(const std::vector<double>& v)
{
    Spread s;
    double sum = 0;
    for (double x : v) {
        // One absent value voids the whole result. Averaging the rest would yield a mean over
        // fewer positions than the table states.
        if (!std::isfinite(x))
            return s;
        sum += x;
    }
    const double n = static_cast<double>(v.size());
    s.mean = sum / n;
    // A single value has a mean but no spread, and n - 1 would be zero.
    if (v.size() >= 2) {
        double squares = 0;
        for (double x : v)
            squares += (x - s.mean) * (x - s.mean);
        s.sd = std::sqrt(squares / (n - 1));
    }
    return s;
}

// The positions' tables band by band; false where their bands differ.
bool averageBands(const std::vector<const RoomResult*>& tables, RoomResult* mean, std::vector<AveragedBand>* out)
{
    // Needs at least one table, which the caller checks, and a mean whose bands are still empty,
    // because the averaged bands are appended to it. After a false return both outputs may be
    // partly filled and must not be used.
    const RoomResult& first = *tables[0];
    for (const RoomResult* t : tables)
        if (t->fraction != first.fraction || t->bands.size() != first.bands.size() ||
            t->sampleRate != first.sampleRate)
            return false;
    out->clear();
    for (size_t i = 0; i < first.bands.size(); ++i) {
        AveragedBand a;
        const RoomBand& front = first.bands[i];
        a.mean.spec = front.spec;
        // Starts from the first position's validities; the loop below can only make them worse.
        a.mean.edt.validity = front.edt.validity, a.mean.t20.validity = front.t20.validity;
        a.mean.t30.validity = front.t30.validity;
        a.mean.energyValidity = front.energyValidity, a.mean.validity = front.validity;
        std::vector<double> edt, t20, t30, c50, c80, d50, ts, inr;
        for (const RoomResult* t : tables) {
            const RoomBand& b = t->bands[i];
            // Equal band counts do not prove equal bands, so each is compared by its nominal
            // frequency before its figures are mixed.
            if (b.spec.nominal != front.spec.nominal)
                return false;
            edt.push_back(b.edt.seconds), t20.push_back(b.t20.seconds), t30.push_back(b.t30.seconds);
            c50.push_back(b.c50Db), c80.push_back(b.c80Db), d50.push_back(b.d50), ts.push_back(b.tsMs);
            inr.push_back(b.inrDb);
            // The validities are ordered, worst last.
            a.mean.edt.validity = std::max(a.mean.edt.validity, b.edt.validity);
            a.mean.t20.validity = std::max(a.mean.t20.validity, b.t20.validity);
            a.mean.t30.validity = std::max(a.mean.t30.validity, b.t30.validity);
            a.mean.energyValidity = std::max(a.mean.energyValidity, b.energyValidity);
            a.mean.validity = std::max(a.mean.validity, b.validity);
        }
        const Spread e = spreadOf(edt), s20 = spreadOf(t20), s30 = spreadOf(t30), s80 = spreadOf(c80);
        a.mean.edt.seconds = e.mean, a.edtSd = e.sd;
        a.mean.t20.seconds = s20.mean, a.t20Sd = s20.sd;
        a.mean.t30.seconds = s30.mean, a.t30Sd = s30.sd;
        a.mean.c80Db = s80.mean, a.c80Sd = s80.sd;
        a.mean.c50Db = spreadOf(c50).mean, a.mean.d50 = spreadOf(d50).mean, a.mean.tsMs = spreadOf(ts).mean;
        // The lowest INR rather than the mean, because the weakest position limits what the
        // average can show.
        a.minInrDb = *std::min_element(inr.begin(), inr.end());
        // NAN compares false with everything, so min_element's answer would depend on where the
        // NAN stands. Any absent INR therefore makes the minimum absent.
        for (double v : inr)
            if (!std::isfinite(v))
                a.minInrDb = NAN;
        out->push_back(a);
        // The same averaged band goes into both outputs: out keeps it with its deviations for the
        // CSV, mean serves the chart and the summary, which take a RoomResult.
        mean->bands.push_back(a.mean);
    }
    // The onset is left at 0: positions have their own onsets, and the averaged report quotes
    // none.
    mean->fraction = first.fraction;
    mean->sampleRate = first.sampleRate;
    return true;
}

// The averaged table has its own column set: deviations and the position count replace the
// regression and truncation details, which are not averaged.
bool writeAveragedCsv(const std::string& path, const std::vector<std::string>& notes, size_t positions,
                      const std::vector<AveragedBand>& bands, std::string* error)
{
    // As in writeCsv, names, conversions and arguments must keep the same order, here 20 of them.
    // The position count repeats in each row and is a size_t, hence %zu.
    std::FILE* f = beginTable(path, notes, "# ",
                              "band_hz,edt_s,t20_s,t30_s,c50_db,c80_db,d50,ts_ms,min_inr_db,valid,exact_hz,edt_valid,"
                              "t20_valid,t30_valid,energy_valid,positions,edt_sd_s,t20_sd_s,t30_sd_s,c80_sd_db");
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    for (const AveragedBand& a : bands) {
        const RoomBand& b = a.mean;
        std::fprintf(f, "%g,%s,%s,%s,%s,%s,%s,%s,%s,%s,%.3f,%s,%s,%s,%s,%zu,%s,%s,%s,%s\n", b.spec.nominal,
                     cell("%.3f", b.edt.seconds).c_str(), cell("%.3f", b.t20.seconds).c_str(),
                     cell("%.3f", b.t30.seconds).c_str(), cell("%.2f", b.c50Db).c_str(), cell("%.2f", b.c80Db).c_str(),
                     cell("%.3f", b.d50).c_str(), cell("%.1f", b.tsMs).c_str(), cell("%.1f", a.minInrDb).c_str(),
                     validityText(b.validity), b.spec.exact, validityText(b.edt.validity), validityText(b.t20.validity),
                     validityText(b.t30.validity), validityText(b.energyValidity), positions,
                     cell("%.3f", a.edtSd).c_str(), cell("%.3f", a.t20Sd).c_str(), cell("%.3f", a.t30Sd).c_str(),
                     cell("%.2f", a.c80Sd).c_str());
    }
    return endTable(f, path, error);
}

}  // namespace

// The CSV comes first and the plots after it, and *report is filled only once all of them have
// succeeded, so a false return leaves it untouched.
bool writeRoomReport(const std::string& base, const std::vector<std::string>& notes, const std::vector<double>& h,
                     double fs, const RoomRequest& q, RoomReport* report, std::vector<std::string>* files,
                     std::string* error)
{
    // Used for the table and, when that is in third-octaves, again for the summary's octaves, so
    // that both get the same measured range and the same marks.
    auto analyse = [&](int fraction) {
        RoomResult r = analyseRoom(h, fs, fraction, q.measuredLo, q.measuredHi);
        // The mark is merged into all five validities, as it concerns the recording in that band
        // and not one figure. It can only worsen them: Clipped replaces Curved but not
        // OutsideBand, and Ok changes nothing. The figures themselves stay as computed.
        if (q.bandMark)
            for (RoomBand& b : r.bands) {
                DecayValidity v = q.bandMark(b.spec);
                for (DecayValidity* w :
                     {&b.validity, &b.edt.validity, &b.t20.validity, &b.t30.validity, &b.energyValidity})
                    *w = std::max(*w, v);
            }
        return r;
    };
    RoomResult r = analyse(q.fraction);
    std::vector<std::string> all = notes;
    // The caller's notes lead the header and the method follows. The length counts from the onset:
    // 96000 samples with the onset at 480 and 48 kHz give 95520 / 48000 = 1.990 s.
    for (const std::string& n : methodNotes(r, q, (static_cast<double>(h.size()) - r.onset) / fs))
        all.push_back(n);
    if (!writeCsv(base + ".room.csv", all, r, error))
        return false;
    files->push_back(base + ".room.csv");
    // Short-circuit evaluation stops at the first plot that fails, with *error set by it.
    if (q.plots && (!drawDecayCurves(base, r, files, error) ||
                    !drawTimesChart(base, r, "Reverberation times per band", files, error)))
        return false;
    // The summary's figures are the octaves' whatever the bands of the table.
    report->octaves = q.fraction == 1 ? r : analyse(1);
    // The onset time is appended here and not in headline, because the averaged report shares that
    // function and has no single onset.
    report->summary = summaryLines(
        headline(r, "") + "; onset " + format("%.3f ms", (q.peak - r.onset) * 1000.0 / r.sampleRate) + " before the peak",
        report->octaves, r);
    // Moved last, since the headline and the summary lines above still read r.
    report->table = std::move(r);
    return true;
}

// Works purely on results already computed; no response is analysed again. The tables and the
// octaves behind the positions' pointers must be non-null and stay alive during the call.
bool writeAveragedRoomReport(const std::string& base, const std::vector<std::string>& notes,
                             const std::vector<RoomPosition>& positions, bool plots,
                             std::vector<std::string>* summary, std::vector<std::string>* files, std::string* error)
{
    // Tables and octaves are averaged separately: the first make the CSV and the chart, the second
    // the summary. For octave tables the two may hold the same figures.
    std::vector<const RoomResult*> tables, octaveTables;
    for (const RoomPosition& p : positions)
        tables.push_back(p.table), octaveTables.push_back(p.octaves);
    RoomResult mean, octaves;
    std::vector<AveragedBand> bands, octaveBands;
    // The empty test has to come first, because averageBands reads the first table without
    // looking.
    if (tables.empty() || !averageBands(tables, &mean, &bands) || !averageBands(octaveTables, &octaves, &octaveBands)) {
        *error = "--room: the recordings' room tables cannot be averaged: their rates or bands differ";
        return false;
    }
    const std::string n = std::to_string(positions.size());
    std::vector<std::string> all = notes;
    all.push_back(std::string("room acoustics: ") +
                  (mean.fraction == 1 ? "octave bands 63 Hz..8 kHz" : "third-octave bands 50 Hz..10 kHz") +
                  ", the average of " + n + " positions, each analysed as in its own room.csv (the method is stated "
                  "there): every figure the arithmetic mean over the positions (the spatial average of ISO 3382-2), "
                  "*_sd_* the standard deviation between them (n - 1)");
    all.push_back("validity: a figure is ok only where it is ok at every position, else the worst position's reason, "
                  "and blank where a position has none; min_inr_db the lowest position's impulse-to-noise ratio");
    // Numbered from 1 in the order given, so the header tells which recordings the mean covers.
    for (size_t k = 0; k < positions.size(); ++k)
        all.push_back("position " + std::to_string(k + 1) + ": " + positions[k].name);
    if (!writeAveragedCsv(base + ".room.csv", all, positions.size(), bands, error))
        return false;
    files->push_back(base + ".room.csv");
    // Only the times chart is drawn: the decay curves are not averaged, so there is none to plot.
    if (plots && !drawTimesChart(base, mean, "Reverberation times per band, mean of " + n + " positions", files, error))
        return false;
    *summary = summaryLines(headline(mean, ", mean of " + n + " positions"), octaves, mean);
    return true;
}

}  // namespace measure
