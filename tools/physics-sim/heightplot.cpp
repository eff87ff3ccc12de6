/*
 * Turns a scenario's recorded heights into an SVG line plot. HeightPlotSvg finds the height range,
 * sets up two mappings from seconds and metres to pixels, and appends the title, grid, axes,
 * curves and legend to one string in drawing order, so later items cover earlier ones. PlotTicks
 * chooses round axis values and AppendTickLabel prints them with just enough decimals.
 * WriteHeightPlot saves the finished text.
 */
#include "tools/physics-sim/heightplot.h"
#include "tools/common/toolfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// The picture and the plot area inside it (pixels): room on the left for the
// height labels, below for the time labels, on the right for the legend.
constexpr double kWidth = 720, kHeight = 360;
// The plot area is 540 by 270 pixels; the 120 pixels to the right of kRight hold the legend.
constexpr double kLeft = 60, kRight = 600, kTop = 40, kBottom = 310;
constexpr int kWantedTicks = 6;
const char* const kColours[] = {"#c0392b", "#2471a3", "#229954", "#7d3c98", "#b7950b", "#555555"};
constexpr size_t kColourCount = sizeof kColours / sizeof kColours[0];

// Formats one piece of at most 255 characters and appends it; longer text is cut. The attribute
// lets the compiler check the arguments against the format.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...)
{
    char line[256];
    va_list values;
    va_start(values, format);
    const int n = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    // vsnprintf returns the full length even when it had to cut, so the count is capped at what
    // the buffer holds. A negative result means an error and appends nothing.
    if (n > 0)
        out.append(line, std::min(size_t(n), sizeof line - 1));
}

/// Shortest decimal text for a tick value on a grid of `step`.
void AppendTickLabel(std::string& out, double value, double step)
{
    // A step of 0.5 gives ceil(0.301) = 1 decimal and 0.05 gives ceil(1.301) = 2. The 1e-9 keeps
    // rounding noise in log10 from adding a decimal at exact powers of ten.
    const int decimals = step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    // A tick at zero can arrive as -0.0 or a tiny remainder, which would print as "-0.0".
    Append(out, "%.*f", decimals, std::abs(value) < step * 1e-6 ? 0.0 : value);
}

} // namespace

std::vector<double> PlotTicks(double low, double high, int wanted)
{
    std::vector<double> ticks;
    // Written as !(high > low) so that a NaN bound is caught too.
    if (!(high > low) || !std::isfinite(low) || !std::isfinite(high) || wanted < 1)
        return ticks;
    // For 0 to 7 with 6 wanted, rough is 1.17 and power is 1; 2 is the first factor that reaches
    // it, so the ticks are 0, 2, 4 and 6. Rounding the step up keeps the count near or below the
    // wanted one.
    const double rough = (high - low) / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power >= rough) {
            step = factor * power;
            break;
        }
    // Each tick is a whole multiple of step, so errors do not add up as they would by repeated
    // addition. The small tolerances keep a tick that falls on either end of the range.
    for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; k += 1.0)
        ticks.push_back(k * step);
    return ticks;
}

std::string HeightPlotSvg(const ScenarioReport& report, const std::string& name)
{
    // Starting both at 0 keeps the ground inside the range even when all bodies stay above it.
    float top = 0.0f, bottom = 0.0f;
    for (const auto& row : report.heights)
        for (float y : row) {
            top = std::max(top, y);
            bottom = std::min(bottom, y);
        }
    // With all heights at 0 the range would be empty and py would divide by zero; it becomes 0 to
    // 1 instead.
    if (!(top > bottom))
        top = bottom + 1.0f;
    const size_t steps = report.heights.size();
    // An empty report counts as one step, so px never divides by zero. With 120 steps the axis
    // spans 2 s and px(1) is 60 + 540 / 2 = 330.
    const double seconds = std::max(double(steps), 1.0) / kPlotStepsPerSecond;
    // Step n (from 1) ends at n / 60 s.
    const auto px = [&](double t) { return kLeft + (kRight - kLeft) * t / seconds; };
    // SVG y grows downwards, so heights are subtracted from kBottom: over a range of 0 to 10,
    // height 5 lands at 310 - 135 = 175.
    const auto py = [&](double y) {
        return kBottom - (kBottom - kTop) * (y - bottom) / double(top - bottom);
    };

    std::string svg;
    Append(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\">\n", kWidth,
           kHeight);
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Append(svg, "<text x=\"%.0f\" y=\"20\" font-size=\"14\">", kLeft);
    // Added directly, as Append would cut a long name.
    svg += name;
    Append(svg, ": body heights over %zu steps at 60 Hz, gravity 10 m/s&#178; downwards</text>\n", steps);

    // Grid lines and labels of both axes.
    svg += "<g font-size=\"11\" fill=\"black\" stroke=\"none\">\n";
    const std::vector<double> times = PlotTicks(0.0, seconds, kWantedTicks);
    // With fewer than two ticks there is no spacing to measure, so labels fall back to whole
    // numbers.
    const double timeStep = times.size() > 1 ? times[1] - times[0] : 1.0;
    for (double t : times) {
        Append(svg, "<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#dddddd\"/>\n", px(t),
               kTop, px(t), kBottom + 5);
        Append(svg, "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">", px(t), kBottom + 18);
        AppendTickLabel(svg, t, timeStep);
        svg += "</text>\n";
    }
    const std::vector<double> heights = PlotTicks(bottom, top, kWantedTicks);
    const double heightStep = heights.size() > 1 ? heights[1] - heights[0] : 1.0;
    for (double y : heights) {
        Append(svg, "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#dddddd\"/>\n", kLeft - 5,
               py(y), kRight, py(y));
        Append(svg, "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">", kLeft - 8, py(y) + 4);
        AppendTickLabel(svg, y, heightStep);
        svg += "</text>\n";
    }
    Append(svg, "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">time (s)</text>\n", (kLeft + kRight) / 2,
           kBottom + 36);
    Append(svg,
           "<text x=\"16\" y=\"%.0f\" text-anchor=\"middle\" transform=\"rotate(-90 16 %.0f)\">"
           "height (m)</text>\n",
           (kTop + kBottom) / 2, (kTop + kBottom) / 2);
    svg += "</g>\n";
    // The axes, and the ground (height 0) when the plot reaches below it.
    Append(svg, "<polyline fill=\"none\" stroke=\"black\" points=\"%.0f,%.0f %.0f,%.0f %.0f,%.0f\"/>\n",
           kLeft, kTop, kLeft, kBottom, kRight, kBottom);
    if (bottom < 0.0f)
        Append(svg, "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"gray\"/>\n", kLeft,
               py(0.0), kRight, py(0.0));

    // Colours repeat after six bodies, so body 6 looks like body 0 and only its legend label
    // differs.
    for (size_t i = 0; i < report.bodies.size(); ++i) {
        const char* colour = kColours[i % kColourCount];
        Append(svg, "<polyline fill=\"none\" stroke=\"%s\" points=\"", colour);
        // Row n holds the state after step n + 1, so the curve starts at 1/60 s. A row too short
        // for this body adds no point, and the line joins the points on either side.
        for (size_t n = 0; n < steps; ++n)
            if (i < report.heights[n].size())
                Append(svg, "%.1f,%.1f ", px(double(n + 1) / kPlotStepsPerSecond), py(report.heights[n][i]));
        svg += "\"/>\n";
        const double y = kTop + 16.0 * double(i);
        Append(svg,
               "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"/>\n",
               kRight + 12, y, kRight + 32, y, colour);
        Append(svg, "<text x=\"%.0f\" y=\"%.0f\" font-size=\"11\">body %zu</text>\n", kRight + 38, y + 4, i);
    }
    svg += "</svg>\n";
    return svg;
}

bool WriteHeightPlot(const ScenarioReport& report, const std::string& name, const std::string& path,
                     std::string* error)
{
    const std::string svg = HeightPlotSvg(report, name);
    return ToolWriteFile(path, svg.data(), svg.size(), error);
}
