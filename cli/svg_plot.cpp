/*
 * Draws the diagnostic plot as one SVG document, built up in a string. make_scales first fixes the
 * axis ranges from the distances, the cut-off and the FDR figures; the drawing functions then map
 * ranks and values to page coordinates through those Scales and return their elements as text.
 * render_plot_svg joins the pieces, and their order matters because SVG paints later elements over
 * earlier ones: the null curves lie under the observed one, and the FDR over both. Only the curves
 * and the FDR limit are clipped to the plot area.
 */
#include "svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "options.hpp"

namespace varnolith::cli {

namespace {

// Coordinates are SVG units with y growing downwards, so kTop is less than kBottom. The plot area
// is 780 by 386 units; the margins hold the titles, tick labels and legend.
constexpr double kWidth = 960, kHeight = 590;
constexpr double kLeft = 90, kRight = 870, kTop = 84, kBottom = 470;

constexpr const char *kObservedColour = "#1f4e99";
constexpr const char *kNullColour = "#8c8c8c";
constexpr const char *kFdrColour = "#c0392b";
constexpr const char *kCutOffColour = "#2e7d32";

std::string fmt(const char *format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string px(double v) { return fmt("%.2f", v); }

// Works byte by byte: the bytes of a multi-byte UTF-8 character are all 0x80 or more and pass
// through unchanged, which is why the comparison below casts to unsigned char. Line breaks count
// as control characters here and become '?'.
std::string escape(const std::string &text) {
    std::string s;
    for (const char c : text) {
        switch (c) {
        case '&': s += "&amp;"; break;
        case '<': s += "&lt;"; break;
        case '>': s += "&gt;"; break;
        case '"': s += "&quot;"; break;
        default:
            // Control characters are not allowed in XML 1.0 text.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') s += '?';
            else s += c;
        }
    }
    return s;
}

// A step of 1, 2 or 5 times a power of ten near range / parts.
double nice_step(double range, int parts) {
    // The range must be positive for the logarithm. A range of 3.7 in 6 parts gives raw 0.617 and
    // p 0.1; 0.1, 0.2 and 0.5 are too small, so the step is 1.
    const double raw = range / parts;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) return m * p;
    return 10.0 * p;
}

std::string tick_label(double v, double step) {
    // The step decides the decimals: 0.05 has a log10 of about -1.3, whose floor of -2 gives two,
    // while 20 gives -1, raised to 0. The 1e-9 guards against a log10 that comes out a hair below
    // a whole number, which would add a decimal.
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    char b[64];
    // Adding up steps can leave the tick at zero at a tiny value of either sign, which could print
    // as "-0.0"; it is taken as exactly 0.
    std::snprintf(b, sizeof b, "%.*f", decimals, std::abs(v) < step * 1e-6 ? 0.0 : v);
    return b;
}

struct Scales {
    double logMax;          // log10 of the largest rank
    double yLow, yHigh, yStep;
    double fdrTop, fdrStep;

    // Ranks start at 1, which lands on kLeft because its logarithm is 0. With logMax 4, rank 100
    // lies halfway, at 480.
    double x(double rank) const { return kLeft + std::log10(rank) / logMax * (kRight - kLeft); }
    // Subtracting from kBottom turns the axis upright: yLow lands on kBottom and yHigh on kTop.
    // The two must differ, which make_scales ensures by padding equal values.
    double y(double d) const { return kBottom - (d - yLow) / (yHigh - yLow) * (kBottom - kTop); }
    double yFdr(double f) const { return kBottom - f / fdrTop * (kBottom - kTop); }
};

Scales make_scales(const PlotData &d, std::span<const double> fdr) {
    Scales s{};
    // Counting at least two ranks keeps logMax above zero, so that x() does not divide by zero for
    // a plot of one gene or none.
    s.logMax = std::log10(std::max<double>(2.0, static_cast<double>(d.observed.size())));
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    // Widens the range to take in v. Infinite and NaN values are passed over, since one of them
    // would leave the axis without usable ends.
    const auto take = [&](double v) {
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    };
    for (const double v : d.observed) take(v);
    for (const auto &n : *d.nulls)
        for (const double v : n) take(v);
    take(d.cutOff);
    if (!std::isfinite(lo)) lo = 0, hi = 1;
    // Equal values get room on both sides: 0.3 alone gives -0.2 to 0.8, and 20 alone gives 18 to
    // 22.
    if (hi - lo < 1e-12) {
        const double pad = std::max(std::abs(lo) * 0.1, 0.5);
        lo -= pad, hi += pad;
    }
    // Both ends are rounded outwards to whole steps, so the outermost ticks sit on the frame:
    // values from 0.13 to 0.88 give a step of 0.2 and an axis from 0 to 1.
    s.yStep = nice_step(hi - lo, 6);
    s.yLow = std::floor(lo / s.yStep) * s.yStep;
    s.yHigh = std::ceil(hi / s.yStep) * s.yStep;
    // The FDR matters near its limit: the axis ends at the first of these
    // tops that shows four times the limit.
    double want = std::max(4.0 * d.fdrLimit, 10.0);
    // ... and that shows the estimate where the scan stopped.
    if (const std::size_t stop = static_cast<std::size_t>(std::max(d.nConserved, 0)); stop < fdr.size() && std::isfinite(fdr[stop]))
        want = std::max(want, fdr[stop]);
    // These values stay when no listed top is high enough. A limit of 5 % wants 20 and gets that
    // top with ticks every 5; a limit of 10 % wants 40 and gets 50.
    s.fdrTop = 100, s.fdrStep = 20;
    for (const auto &[top, step] : {std::pair{10.0, 2.0}, {20.0, 5.0}, {25.0, 5.0}, {50.0, 10.0}, {100.0, 20.0}})
        if (want <= top) {
            s.fdrTop = top, s.fdrStep = step;
            break;
        }
    return s;
}

// One curve as polylines, broken where a value is not finite. Points closer
// than half a pixel to the last one kept are dropped; the curves are sorted,
// so their shape survives.
std::string curve(std::span<const double> values, const Scales &s, bool fdrAxis,
                  const std::string &style) {
    std::string out, points;
    // Starting values far off the page make sure that the first point of a stretch is kept; flush
    // restores them for the next stretch.
    double lastX = -1e9, lastY = -1e9;
    const auto flush = [&] {
        if (!points.empty()) out += "<polyline " + style + " points=\"" + points + "\"/>\n";
        points.clear();
        lastX = lastY = -1e9;
    };
    for (std::size_t g = 0; g < values.size(); ++g) {
        const double v = values[g];
        if (!std::isfinite(v)) {
            flush();
            continue;
        }
        const double x = s.x(static_cast<double>(g + 1));
        const double y = fdrAxis ? s.yFdr(v) : s.y(v);
        // The end of a stretch is kept however close it lies to the point before, so that the line
        // reaches its last value.
        const bool last = g + 1 == values.size() || !std::isfinite(values[g + 1]);
        if (!last && std::abs(x - lastX) < 0.5 && std::abs(y - lastY) < 0.5) continue;
        if (!points.empty()) points += ' ';
        points += px(x) + "," + px(y);
        lastX = x, lastY = y;
    }
    flush();
    return out;
}

// Beyond this many simulations the curves would merge into a grey mass: the
// plot shows their median and 5 to 95 % band instead.
constexpr std::size_t kMostNullCurves = 10;

struct NullBand {
    std::vector<double> low, median, high;  // per rank; NaN where no simulation has a value
};

// The quantile p of sorted values, interpolated between order statistics
// (R's default, type 7).
double quantile(const std::vector<double> &sorted, double p) {
    // The values must not be empty, as size() - 1 would wrap around. For 11 values and p = 0.05, h
    // is 0.5, halfway between the first and the second.
    const double h = p * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<std::size_t>(h);
    // At p = 1 lo is already the last index, so hi is held there instead of reading past the end.
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// Each rank is summarised across the simulations on its own, so the resulting curves need not
// follow any single simulation. A simulation with fewer than n values simply adds nothing beyond
// its end.
NullBand null_band(const std::vector<std::vector<double>> &nulls, std::size_t n) {
    NullBand b;
    std::vector<double> at;
    for (std::size_t g = 0; g < n; ++g) {
        at.clear();
        for (const auto &null : nulls)
            if (g < null.size() && std::isfinite(null[g])) at.push_back(null[g]);
        std::sort(at.begin(), at.end());
        // curve and band both break at NaN, so a rank without values leaves a gap instead of a
        // false point.
        const double none = std::numeric_limits<double>::quiet_NaN();
        b.low.push_back(at.empty() ? none : quantile(at, 0.05));
        b.median.push_back(at.empty() ? none : quantile(at, 0.5));
        b.high.push_back(at.empty() ? none : quantile(at, 0.95));
    }
    return b;
}

// The band between two curves as one polygon per stretch of finite values,
// thinned as the curves are.
std::string band(const NullBand &b, const Scales &s, const std::string &style) {
    std::string out;
    // Holds the rank indices of the current stretch. flush walks them forwards along the upper
    // edge and backwards along the lower one, so that the polygon closes without crossing itself.
    std::vector<std::size_t> kept;
    const auto flush = [&] {
        // A single rank has no width to fill and draws nothing.
        if (kept.size() > 1) {
            std::string points;
            for (const std::size_t g : kept) points += px(s.x(static_cast<double>(g + 1))) + "," + px(s.y(b.high[g])) + " ";
            for (auto it = kept.rbegin(); it != kept.rend(); ++it)
                points += px(s.x(static_cast<double>(*it + 1))) + "," + px(s.y(b.low[*it])) + " ";
            points.pop_back();
            out += "<polygon " + style + " points=\"" + points + "\"/>\n";
        }
        kept.clear();
    };
    for (std::size_t g = 0; g < b.low.size(); ++g) {
        if (!std::isfinite(b.low[g]) || !std::isfinite(b.high[g])) {
            flush();
            continue;
        }
        const bool last = g + 1 == b.low.size() || !std::isfinite(b.low[g + 1]) || !std::isfinite(b.high[g + 1]);
        // Only the horizontal distance counts here, because both edges share the kept ranks. On
        // the log scale high ranks crowd together: with logMax 4, ranks 9000 and 9001 are about
        // 0.01 units apart.
        if (!kept.empty() && !last && s.x(static_cast<double>(g + 1)) - s.x(static_cast<double>(kept.back() + 1)) < 0.5)
            continue;
        kept.push_back(g);
    }
    flush();
    return out;
}

// The content is escaped here but attrs goes in as it stands, so callers must pass finished
// attribute markup.
std::string text(double x, double y, const std::string &content, const std::string &attrs = {}) {
    return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + (attrs.empty() ? "" : " " + attrs) +
           ">" + escape(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string &style) {
    return "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" +
           px(y2) + "\" " + style + "/>\n";
}

std::string axes(const PlotData &d, const Scales &s) {
    std::string o;
    o += "<rect x=\"" + px(kLeft) + "\" y=\"" + px(kTop) + "\" width=\"" + px(kRight - kLeft) +
         "\" height=\"" + px(kBottom - kTop) + "\" fill=\"none\" stroke=\"#333\"/>\n";
    // Left axis: distances.
    for (double v = s.yLow; v <= s.yHigh + s.yStep * 1e-6; v += s.yStep) {
        // The loop's margin of a millionth of a step lets the top tick through when the repeated
        // additions end slightly above yHigh.
        const double y = s.y(v);
        o += line(kLeft, y, kRight, y, "stroke=\"#e6e6e6\"");
        o += line(kLeft - 5, y, kLeft, y, "stroke=\"#333\"");
        o += text(kLeft - 8, y + 4, tick_label(v, s.yStep), "text-anchor=\"end\"");
    }
    // Right axis: the FDR in percent.
    for (double f = 0; f <= s.fdrTop + 1e-9; f += s.fdrStep) {
        const double y = s.yFdr(f);
        o += line(kRight, y, kRight + 5, y, "stroke=\"" + std::string(kFdrColour) + "\"");
        o += text(kRight + 8, y + 4, tick_label(f, s.fdrStep), "fill=\"" + std::string(kFdrColour) + "\"");
    }
    // Bottom axis: ranks on a log scale, decades labelled.
    const double n = std::max<double>(1.0, static_cast<double>(d.observed.size()));
    // Below 100 ranks the decades alone would give at most two labels, 1 and 10, so the 2s and 5s
    // are labelled too.
    const bool fewDecades = s.logMax < 2.0;
    for (double decade = 1; decade <= n; decade *= 10)
        for (int m = 1; m <= 9; ++m) {
            const double r = decade * m;
            if (r > n) break;
            const double x = s.x(r);
            const bool labelled = m == 1 || (fewDecades && (m == 2 || m == 5));
            o += line(x, kBottom, x, kBottom + (m == 1 ? 6 : 3), "stroke=\"#333\"");
            if (m == 1) o += line(x, kTop, x, kBottom, "stroke=\"#e6e6e6\"");
            if (labelled) o += text(x, kBottom + 20, fmt("%.0f", r), "text-anchor=\"middle\"");
        }
    // Axis titles.
    o += text((kLeft + kRight) / 2, kBottom + 46,
              "Rank of the gene by its k-th neighbour distance (log scale)",
              "text-anchor=\"middle\" font-size=\"14\"");
    const double mid = (kTop + kBottom) / 2;
    o += "<text transform=\"translate(28," + px(mid) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"14\">k-th neighbour distance</text>\n";
    o += "<text transform=\"translate(" + px(kWidth - 24) + "," + px(mid) +
         ") rotate(90)\" text-anchor=\"middle\" font-size=\"14\" fill=\"" + kFdrColour +
         "\">Estimated FDR (%)</text>\n";
    return o;
}

std::string cut_off_marks(const PlotData &d, const Scales &s) {
    std::string o;
    const std::string style = "stroke=\"" + std::string(kCutOffColour) +
                              "\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"";
    // An infinite cut-off has no height on the axis, and without observed genes there is no curve
    // to mark.
    if (!std::isfinite(d.cutOff) || d.observed.empty()) return o;
    const double y = s.y(d.cutOff);
    o += line(kLeft, y, kRight, y, style);
    std::string label;
    double x = kLeft + 8;
    if (d.nSelected > 0) {
        // nConserved counts from 0 while ranks count from 1. make_scales reads the FDR at the same
        // position, so the mark and the axis range agree.
        const double rank = static_cast<double>(d.nConserved) + 1;
        x = s.x(rank);
        o += line(x, kTop, x, kBottom, style);
        label = "cut-off " + fmt("%.4g", d.cutOff) + " at rank " + fmt("%.0f", rank) + ": " +
                std::to_string(d.nSelected) + (d.nSelected == 1 ? " gene" : " genes") + " selected";
    } else {
        label = "cut-off " + fmt("%.4g", d.cutOff) + ": no gene selected";
    }
    // The label goes above the plot area, where it hides no curve, centred on
    // the cut-off's rank as far as the width allows.
    const double width = 6.8 * static_cast<double>(label.size());
    // std::clamp needs an upper bound no lower than its lower one, hence the max; a label wider
    // than the plot area starts at kLeft.
    const double tx = std::clamp(x - width / 2, kLeft, std::max(kLeft, kRight - width));
    if (d.nSelected > 0) o += line(x, kTop - 4, x, kTop, style);
    o += text(tx, kTop - 8, label, "fill=\"" + std::string(kCutOffColour) + "\" font-weight=\"bold\"");
    return o;
}

std::string legend(const PlotData &d) {
    struct Item {
        std::string style;
        std::string label;
    };
    const std::size_t sims = d.nulls->size();
    const std::vector<Item> items = {
        {"stroke=\"" + std::string(kObservedColour) + "\" stroke-width=\"2.5\"", "observed"},
        sims > kMostNullCurves
            ? Item{"stroke=\"" + std::string(kNullColour) + "\" stroke-width=\"8\" stroke-opacity=\"0.35\"",
                   "null median, 5-95 % band"}  // the count is in the title
            : Item{"stroke=\"" + std::string(kNullColour) + "\" stroke-width=\"1.2\"",
                   "null simulations (" + std::to_string(sims) + ")"},
        {"stroke=\"" + std::string(kFdrColour) + "\" stroke-width=\"1.8\"", "estimated FDR (right axis)"},
        {"stroke=\"" + std::string(kFdrColour) + "\" stroke-dasharray=\"2,3\"",
         "FDR limit " + number_text(d.fdrLimit) + " %"},
        {"stroke=\"" + std::string(kCutOffColour) + "\" stroke-width=\"1.5\" stroke-dasharray=\"6,4\"", "cut-off"},
    };
    std::string o;
    double x = kLeft;
    const double y = kBottom + 86;
    for (const auto &it : items) {
        o += line(x, y - 4, x + 28, y - 4, it.style);
        o += text(x + 34, y, it.label);
        // The next item starts after the sample line, an estimated 7 units per character and a
        // gap: "observed" moves x on by 34 + 56 + 26 = 116.
        x += 34 + 7.0 * static_cast<double>(it.label.size()) + 26;
    }
    return o;
}

}  // namespace

std::string render_plot_svg(const PlotData &d) {
    // Being static, the empty list outlives the call, and once data.nulls points to it the
    // functions below can dereference it without a check.
    static const std::vector<std::vector<double>> none;
    // The copy still refers to the caller's observed and null arrays, which must stay alive until
    // the document is returned.
    PlotData data = d;
    if (!data.nulls) data.nulls = &none;
    const std::vector<double> &fdr = data.fdr;
    const Scales s = make_scales(data, fdr);

    std::string o;
    o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(kWidth) + "\" height=\"" +
         px(kHeight) + "\" viewBox=\"0 0 " + px(kWidth) + " " + px(kHeight) +
         "\" font-family=\"DejaVu Sans, Liberation Sans, Arial, sans-serif\" font-size=\"12\">\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o += "<defs><clipPath id=\"plot-area\"><rect x=\"" + px(kLeft) + "\" y=\"" + px(kTop) +
         "\" width=\"" + px(kRight - kLeft) + "\" height=\"" + px(kBottom - kTop) +
         "\"/></clipPath></defs>\n";
    o += text(kWidth / 2, 28, data.title, "text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\"");
    o += text(kWidth / 2, 52, data.subtitle, "text-anchor=\"middle\" font-size=\"13\" fill=\"#444\"");
    o += axes(data, s);

    o += "<g clip-path=\"url(#plot-area)\" fill=\"none\" stroke-linejoin=\"round\">\n";
    const std::string nullStyle = "stroke=\"" + std::string(kNullColour) + "\" stroke-width=\"1.2\" stroke-opacity=\"0.8\"";
    // The band is added before its median, so the line stays visible on top of the fill.
    if (data.nulls->size() > kMostNullCurves) {
        const NullBand b = null_band(*data.nulls, data.observed.size());
        o += band(b, s, "fill=\"" + std::string(kNullColour) + "\" fill-opacity=\"0.35\" stroke=\"none\"");
        o += curve(b.median, s, false, nullStyle);
    } else {
        for (const auto &n : *data.nulls) o += curve(n, s, false, nullStyle);
    }
    o += curve(data.observed, s, false,
               "stroke=\"" + std::string(kObservedColour) + "\" stroke-width=\"2.5\"");
    o += line(kLeft, s.yFdr(data.fdrLimit), kRight, s.yFdr(data.fdrLimit),
              "stroke=\"" + std::string(kFdrColour) + "\" stroke-dasharray=\"2,3\"");
    // An estimate above the top of the FDR axis maps to a place above the frame; the clip path
    // cuts it there instead of letting it run through the titles.
    o += curve(fdr, s, true, "stroke=\"" + std::string(kFdrColour) + "\" stroke-width=\"1.8\"");
    o += "</g>\n";

    // Drawn after the clipped group has closed, because the cut-off label and its tick lie above
    // the plot area.
    o += cut_off_marks(data, s);
    o += legend(data);
    o += "</svg>\n";
    return o;
}

}  // namespace varnolith::cli
