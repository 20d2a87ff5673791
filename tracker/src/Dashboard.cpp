// The dashboard: plain HTML, charts drawn here as SVG, no script. Every text that came from a
// client or an operator goes through HtmlEscape.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "tracker/Stats.h"

namespace Tracker {

// Works byte by byte in one pass, so an ampersand added by one replacement is not escaped again,
// and the bytes of UTF-8 sequences go through untouched. Both kinds of quotes are replaced, so the
// result fits inside attribute values as well as between tags. Escape a text once only: a second
// call turns "&lt;" into "&amp;lt;", and the reader sees the entity.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The class names here are matched by strings built further down: Table makes heat0 to heat10,
// notyet, hardest, sig and nosig, the charts use bar, wins, losses and marked, and Cards uses up
// and down. A name changed on one side only loses its colour without any error.
const char* kStyle = R"CSS(
body{font-family:sans-serif;margin:1.5em 2em;color:#222;max-width:96em}
table{border-collapse:collapse;margin:.5em 0 1.5em}
td,th{border:1px solid #ccc;padding:.25em .5em;text-align:right;white-space:nowrap}
.panel table{font-size:.9em}
td.vs{white-space:normal;min-width:10em;text-align:left;font-size:.9em}
th{background:#f3f3f3}
td:first-child,th:first-child{text-align:left}
svg{display:block;margin:.5em 0}
.chart svg{width:100%;height:auto;max-width:640px}
.wins{fill:#3a7}.losses{fill:#d54}.bar{fill:#47a}.marked{fill:#d54}
.filters{display:flex;flex-wrap:wrap;gap:.8em;align-items:end;margin:.5em 0 1em}
.filters label{display:flex;flex-direction:column;font-size:.85em;color:#555}
.cards{display:flex;flex-wrap:wrap;gap:.8em;margin:0 0 1.5em}
.card{border:1px solid #ddd;border-radius:6px;padding:.6em 1em;flex:1 1 0;min-width:11em;background:#fafafa}
.card .name{font-size:.85em;color:#555}.card .value{font-size:1.7em;margin:.1em 0}
.card .change{font-size:.85em;color:#777}.up{color:#287a3e!important}.down{color:#b3261e!important}
.panel{display:grid;grid-template-columns:minmax(0,36em) minmax(0,1fr);gap:1.5em;align-items:start}
.panel.stacked{grid-template-columns:minmax(0,1fr)}
@media (max-width:1000px){.panel{grid-template-columns:minmax(0,1fr)}}
.scroll{overflow-x:auto;max-height:36em;overflow-y:auto}
.downloads{font-size:.85em;margin:-.4em 0 .4em}.downloads a{margin-right:.8em}
.note{color:#666;font-size:.9em}
tr.hardest td{background:#fde2e0}tr.hardest td:first-child{font-weight:bold}
.sig{color:#287a3e;font-weight:bold}.sig.lower{color:#b3261e}.nosig{color:#666;font-style:italic}
.notyet{color:#aaa}
.heat0{background:#f7fbff}.heat1{background:#e3eef9}.heat2{background:#cfe1f2}.heat3{background:#b5d4e9}
.heat4{background:#93c3df}.heat5{background:#6daed5}.heat6{background:#4b97c9;color:#fff}.heat7{background:#2f7ebc;color:#fff}
.heat8{background:#1864aa;color:#fff}.heat9{background:#0a4a90;color:#fff}.heat10{background:#08306b;color:#fff}
)CSS";

// Takes the title as raw text and escapes it, but puts the body in as it is, so whoever builds the
// body must have escaped the texts in it.
std::string Page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\"><title>" +
           HtmlEscape(title) + "</title><style>" + kStyle + "</style></head><body>" + body + "</body></html>";
}

// Floats get one decimal (12.34 gives "12.3"); other values are dumped, so an integer keeps its
// digits and a null reads "null". Callers write the result without HtmlEscape, so pass numbers: a
// string would come out in quotes and unescaped.
std::string Num(const Json& v) {
    if (v.is_number_float()) {
        std::ostringstream o;
        o.precision(1);
        o << std::fixed << v.get<double>();
        return o.str();
    }
    return v.dump();
}

// One set of bars. The values run parallel to the chart's labels, one for each, because BarChart
// reads them by the label's index. The class is written into the SVG unescaped, so it must be a
// name from kStyle.
struct Series {
    std::string cssClass, name;
    std::vector<double> values;
};

// A chart has at most this many bars, whatever the data: more labels than that are shown as
// runs of neighbours, each bar their sum (or mean, for rates), named by its first label under the
// bar and by the whole run ("L001 - L020") in its title.
constexpr size_t kMaxBars = 60;
// Mean gives each label in a run the same weight, however many players stand behind it.
enum class Fold { Sum, Mean };

// The axis labels; `labels` become the bars' titles, `marked` whether a bar holds a marked one.
std::vector<std::string> FoldToBars(std::vector<std::string>& labels, std::vector<Series>& series, Fold fold, std::vector<bool>& marked) {
    // Charts without marks pass an empty list; filling it up with false lets marked[i] be read for
    // each bar later.
    marked.resize(labels.size(), false);
    if (labels.size() <= kMaxBars) return labels;
    // Rounded up, so that the bars never exceed the limit: 61 labels give (61 + 59) / 60 = 2 a run
    // and 31 bars, 150 labels give 3 a run and 50 bars.
    const size_t per = (labels.size() + kMaxBars - 1) / kMaxBars;
    std::vector<std::string> runs, axis;
    std::vector<bool> runMarked;
    for (size_t i = 0; i < labels.size(); i += per) {
        // The last run may be shorter than the others. With 61 labels in pairs it starts at 60 and
        // also ends there, so it keeps its plain label instead of becoming a range.
        const size_t last = std::min(labels.size(), i + per) - 1;
        runs.push_back(last == i ? labels[i] : labels[i] + " - " + labels[last]);
        axis.push_back(labels[i]);
        runMarked.push_back(std::any_of(marked.begin() + static_cast<std::ptrdiff_t>(i), marked.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                        [](bool b) { return b; }));
    }
    // i / per finds the run of a value. This relies on a series having no more values than there
    // were labels, or the index would pass the end of the sums.
    for (Series& s : series) {
        std::vector<double> sums(runs.size(), 0.0), counts(runs.size(), 0.0);
        for (size_t i = 0; i < s.values.size(); ++i) {
            sums[i / per] += s.values[i];
            // Counted for each run, so a short last run is averaged over the values it really has
            // and not over a full run's length.
            counts[i / per] += 1;
        }
        if (fold == Fold::Mean)
            for (size_t i = 0; i < sums.size(); ++i) sums[i] = counts[i] > 0 ? sums[i] / counts[i] : 0;
        s.values = std::move(sums);
    }
    // Replaced only now, because the runs and the axis were built from the original labels. From
    // here on labels, values and marks all have one entry a bar, as has the returned axis.
    labels = std::move(runs);
    marked = std::move(runMarked);
    return axis;
}

// A label kept whole up to `max` characters (the whole text is in the element's title).
std::string Shortened(const std::string& text, size_t max) {
    // The length is counted in bytes, so a text with many non-ASCII letters is cut after fewer
    // visible characters.
    if (text.size() <= max) return text;
    // Leaves one place for the ellipsis: with a max of 18, a label of 20 ASCII letters becomes its
    // first 17 and the ellipsis. The max must be at least 1, as 0 - 1 would wrap round to a huge
    // size.
    size_t cut = max - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut; // not inside a UTF-8 sequence
    return text.substr(0, cut) + "\u2026";
}

// Also the width of the viewBox, so all positions in the charts are counted in these units,
// whatever size the style sheet gives the picture on the page.
constexpr int kChartWidth = 640;

// A chart's number: counts whole, the rest as their column shows them.
std::string ChartNumber(double v, CellKind kind) {
    // Values reach the charts as doubles, so a count is rounded back to a whole number to read
    // "12" and not "12.0".
    if (kind == CellKind::Count) return std::to_string(std::llround(v));
    return CellText(Json(v), kind);
}

// A chart's SVG element, kChartWidth wide and `height` high, with its title on top; numbers after
// it are written with one decimal.
void OpenChart(std::ostringstream& o, const std::string& title, int height) {
    o.precision(1);
    o << std::fixed;
    // The viewBox has the same size as the element, which lets the style sheet shrink the chart
    // with its panel without changing any coordinate. The element is left open here: the caller
    // adds its shapes and then writes the closing tag.
    o << "<svg role=\"img\" aria-label=\"" << HtmlEscape(title) << "\" width=\"" << kChartWidth << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << kChartWidth << " " << height << "\" xmlns=\"http://www.w3.org/2000/svg\">";
    o << "<text x=\"0\" y=\"14\" font-size=\"13\">" << HtmlEscape(title) << "</text>";
}

// Vertical bars, stacked when there is more than one series, in a chart 640 wide whatever the
// data: the bars share the width, and the axis names every bar that has room for its label,
// turned so that no label runs into another or off the chart.
std::string BarChart(const std::string& title, std::vector<std::string> labels, std::vector<Series> series, Fold fold = Fold::Sum,
                     CellKind kind = CellKind::Count, std::vector<bool> marked = {}) {
    // Must come before anything is measured, as it may shorten the labels, series and marks in
    // place. These are the function's own copies, so the caller's lists stay whole for the tables.
    const std::vector<std::string> axis = FoldToBars(labels, series, fold, marked);
    // At least 1, so that a chart without data does not divide by zero when the width is shared
    // out.
    const size_t n = std::max<size_t>(labels.size(), 1);
    const int top = 24, height = 150;
    // Capped at 18 because the axis text is cut to 18 by Shortened below; the two numbers have to
    // change together.
    size_t longest = 0;
    for (const std::string& a : axis) longest = std::max(longest, std::min<size_t>(a.size(), 18));
    // The text is turned by 45 degrees, so its length counts times 0.7071 both sideways and
    // downwards. A date of 10 characters reaches 10 * 5.8 * 0.7071 + 8, about 49.
    const double extent = static_cast<double>(longest) * 5.8 * 0.7071 + 8; // a turned label's reach, each way
    int left = 52;
    double slot = static_cast<double>(kChartWidth - left - 8) / static_cast<double>(n);
    // The first label ends under the middle of the first bar and runs to the left from there, so
    // it would leave the chart if its reach were longer than that distance. With 30 bars and 18
    // characters the reach is 81.8 but only 52 + 9.7 is there, so left becomes 74 and the slot
    // shrinks from 19.3 to 18.6.
    if (left + slot / 2 < extent) {
        left = static_cast<int>(extent - slot / 2) + 2;
        slot = static_cast<double>(kChartWidth - left - 8) / static_cast<double>(n);
    }
    // Keeps named bars at least 14 units apart. With 60 bars and short labels the slot is 580 / 60
    // = 9.7, so 14 / 9.7 rounds up to 2 and every second bar is named.
    const size_t step = std::max<size_t>(1, static_cast<size_t>(std::ceil(14.0 / slot)));
    // The label's reach downwards is the same as sideways, so long labels make the chart taller
    // instead of being cut off.
    const int bottom = static_cast<int>(extent) + 16;
    const int total = top + height + bottom;
    // The scale follows the highest whole stack and not the highest single value, or stacked
    // series would grow out of the top.
    double maxTotal = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        double t = 0;
        for (const auto& s : series) t += s.values[i];
        maxTotal = std::max(maxTotal, t);
    }
    std::ostringstream o;
    OpenChart(o, title, total);
    o << "<line x1=\"" << left - 4 << "\" y1=\"" << top + height << "\" x2=\"" << kChartWidth - 4 << "\" y2=\"" << top + height
      << "\" stroke=\"#999\"/>";
    o << "<text x=\"" << left - 6 << "\" y=\"" << top + 10 << "\" font-size=\"10\" text-anchor=\"end\">"
      << HtmlEscape(ChartNumber(maxTotal, kind)) << "</text>";
    o << "<text x=\"" << left - 6 << "\" y=\"" << top + height << "\" font-size=\"10\" text-anchor=\"end\">0</text>";
    for (size_t i = 0; i < labels.size(); ++i) {
        // A tenth of the slot stays free on each side of the bar, which then takes the other 80%.
        const double x = left + static_cast<double>(i) * slot + slot * 0.1;
        const double w = std::max(1.0, slot * 0.8);
        // SVG counts y downwards, so the stack starts at the base line and each series moves y up
        // by its own height before drawing. With 30 wins, 10 losses and a maximum of 40, the wins
        // are 112.5 high at y 61.5 and the losses 37.5 high at y 24, the top of the plot.
        double y = top + height;
        for (const auto& s : series) {
            // When all values are zero the bars get no height, instead of a division by zero.
            const double h = maxTotal > 0 ? s.values[i] / maxTotal * height : 0;
            y -= h;
            // A mark replaces the series' own class, so in a marked bar the colour no longer tells
            // the series; the title still names it.
            o << "<rect class=\"" << (marked[i] ? "marked" : s.cssClass) << "\" x=\"" << x << "\" y=\"" << y << "\" width=\"" << w
              << "\" height=\"" << h << "\"><title>"
              << HtmlEscape(labels[i] + " " + s.name + ": " + ChartNumber(s.values[i], kind))
              << "</title></rect>";
        }
        // Skips only the axis label; the bar itself is already drawn and keeps its title.
        if (i % step != 0) continue;
        // The text ends at the middle of the bar and is turned round that same point, so its end
        // stays under the bar.
        const double cx = left + (static_cast<double>(i) + 0.5) * slot;
        o << "<text x=\"" << cx << "\" y=\"" << top + height + 12 << "\" font-size=\"10\" text-anchor=\"end\" transform=\"rotate(-45 " << cx
          << " " << top + height + 12 << ")\">" << HtmlEscape(Shortened(axis[i], 18)) << "</text>";
    }
    o << "</svg>";
    return o.str();
}

// Horizontal bars, one a row with its label on the left and its value after it; at most 50 rows.
std::string RowChart(const std::string& title, const std::vector<std::string>& labels, const std::vector<double>& values, CellKind kind) {
    // Rows past the limit are left out, not folded together, so the order of the incoming rows
    // decides which are seen. There must be a value for each label shown.
    const size_t n = std::min<size_t>(labels.size(), 50);
    const int top = 24, row = 18, labelWidth = 200, valueWidth = 70;
    const int total = top + static_cast<int>(n) * row + 6;
    double max = 0;
    // Looks only at the rows that are drawn, so a bigger value further down does not shrink the
    // visible bars.
    for (size_t i = 0; i < n; ++i) max = std::max(max, values[i]);
    std::ostringstream o;
    OpenChart(o, title, total);
    for (size_t i = 0; i < n; ++i) {
        const int y = top + static_cast<int>(i) * row;
        // The longest bar gets 640 - 200 - 70 = 370 units, and a value half as big gets 185. The
        // 70 on the right are kept for the number written after the bar.
        const double w = max > 0 ? values[i] / max * (kChartWidth - labelWidth - valueWidth) : 0;
        // An empty label would leave its bar without a name, so "(none)" stands in for it.
        o << "<text x=\"" << labelWidth - 6 << "\" y=\"" << y + 13 << "\" font-size=\"11\" text-anchor=\"end\"><title>" << HtmlEscape(labels[i])
          << "</title>" << HtmlEscape(Shortened(labels[i].empty() ? "(none)" : labels[i], 30)) << "</text>";
        o << "<rect class=\"bar\" x=\"" << labelWidth << "\" y=\"" << y + 3 << "\" width=\"" << w << "\" height=\"" << row - 5 << "\"/>";
        o << "<text x=\"" << labelWidth + w + 4 << "\" y=\"" << y + 13 << "\" font-size=\"11\">" << HtmlEscape(ChartNumber(values[i], kind))
          << "</text>";
    }
    o << "</svg>";
    return o.str();
}

// The links carry the filter of the page, so a download covers the same days and client version as
// the figures shown. The path is escaped for HTML as well, because its parameters are joined by
// ampersands.
std::string Downloads(const Json& s, const std::string& table) {
    return "<p class=\"downloads\">Download: <a href=\"" + HtmlEscape(ExportPath(s, table, "csv")) + "\" download>CSV</a><a href=\"" +
           HtmlEscape(ExportPath(s, table, "json")) + "\" download>JSON</a></p>";
}

// A table of the stats with its columns' labels; each cell names its column (data-col). Shares
// in a `heat` table get a colour by their size; rows whose `flag` column is true are marked.
std::string Table(const Json& s, const std::string& name, bool heat = false, const char* flag = nullptr, size_t columns = SIZE_MAX) {
    // A copy, since the columns may be cut below and the shared definition must keep them all. The
    // name has to be a known table: the pointer is used without a check.
    StatsTable shown = *FindStatsTable(name);
    if (shown.columns.size() > columns) shown.columns.resize(columns); // the download has them all
    const StatsTable* t = &shown;
    std::ostringstream o;
    o << "<table id=\"" << name << "\"><tr>";
    for (const StatsColumn& c : t->columns) o << "<th>" << HtmlEscape(c.label) << "</th>";
    o << "</tr>";
    for (const Json& row : s.value(name, Json::array())) {
        // Without a flag name no row is marked, and a row that lacks the flag counts as not
        // marked.
        const bool marked = flag && row.value(flag, false);
        o << "<tr" << (marked ? " class=\"hardest\"" : "") << ">";
        for (const StatsColumn& c : t->columns) {
            // A column missing from the row is treated like a null in it.
            const Json v = row.value(c.key, Json(nullptr));
            std::string cls;
            // Ten steps of a tenth, rounded to the nearest: a share of 0.37 gives heat4, 1.0 gives
            // heat10. The clamp keeps values outside 0 to 1 within the classes that exist. A null
            // share gets the grey "not yet" instead of a colour.
            if (heat && c.kind == CellKind::Share)
                cls = v.is_number() ? "heat" + std::to_string(std::clamp(static_cast<int>(std::lround(v.get<double>() * 10)), 0, 10)) : "notyet";
            // The colour is read from the wording of the verdict: it must begin with "significant"
            // to count as one, and "lower" anywhere in it turns it red. Whoever rewords the
            // verdicts has to change this test and the same one in AbTable.
            if (c.kind == CellKind::Text && std::string(c.key).ends_with("verdict") && v.is_string())
                cls = v.get<std::string>().starts_with("significant") ? (v.get<std::string>().find("lower") != std::string::npos ? "sig lower" : "sig")
                                                                      : "nosig";
            o << "<td data-col=\"" << c.key << "\"" << (cls.empty() ? "" : " class=\"" + cls + "\"") << ">"
              << HtmlEscape(v.is_null() && heat && c.kind == CellKind::Share ? "not yet" : CellText(v, c.kind)) << "</td>";
        }
        o << "</tr>";
    }
    o << "</table>";
    return o.str();
}

// A section: its title, its downloads, its chart beside its table.
std::string Section(const Json& s, const std::string& name, const std::string& note, const std::string& chart, const std::string& table,
                    bool stacked = false) {
    // The name serves three times: for the table's definition, for the download and as the key of
    // the rows in the stats. It must be a known table.
    const StatsTable* t = FindStatsTable(name);
    std::string o = "<section><h2>" + HtmlEscape(t->title) + "</h2>" + Downloads(s, name);
    // The note goes in unescaped, like the chart and the table, so it must be fixed text or
    // finished HTML.
    if (!note.empty()) o += "<p class=\"note\">" + note + "</p>";
    // The chart and the table are arguments, so they have been built even when there are no rows
    // and are then dropped; their functions must therefore cope with empty lists.
    if (s.value(name, Json::array()).empty()) return o + "<p class=\"note\">No data for these days.</p></section>";
    return o + "<div class=\"panel" + (stacked ? " stacked" : "") + "\"><div class=\"chart\">" + chart + "</div><div class=\"scroll\">" + table + "</div></div></section>";
}

// One column of a table as chart values.
std::vector<double> Column(const Json& rows, const char* key) {
    // Gives one value a row, with 0 for a null, a missing or a non-numeric one. Leaving such rows
    // out would shift the later values to the wrong labels.
    std::vector<double> v;
    for (const Json& r : rows) v.push_back(r.value(key, Json(nullptr)).is_number() ? r[key].get<double>() : 0.0);
    return v;
}
// Strings are taken without their JSON quotes and other values as JSON writes them, so a 7 becomes
// "7". One label a row, in the same order as Column.
std::vector<std::string> Labels(const Json& rows, const char* key) {
    std::vector<std::string> v;
    for (const Json& r : rows) {
        const Json x = r.value(key, Json(nullptr));
        v.push_back(x.is_string() ? x.get<std::string>() : x.dump());
    }
    return v;
}

// The A/B outcomes as a person reads them: each measure of a group beside its difference to the
// control, the interval and the verdict in words (the download has every figure in a column).
std::string AbTable(const Json& s) {
    // The value is the key of the measure itself, and the prefix starts the keys of its
    // comparison. They differ for sessions: sessions_per_player, but sessions_diff, sessions_low,
    // sessions_high and sessions_verdict.
    struct Measure {
        const char* value;
        const char* prefix;
        const char* name;
        CellKind kind;
    };
    const Measure measures[] = {{"d1", "d1", "D1", CellKind::Share}, {"d7", "d7", "D7", CellKind::Share},
                                {"sessions_per_player", "sessions", "Sessions a player", CellKind::Number}};
    std::ostringstream o;
    o << "<table id=\"ab_outcomes\"><tr><th>Test</th><th>Group</th><th>Players</th>";
    for (const Measure& m : measures) o << "<th>" << m.name << "</th><th>" << m.name << " against the control</th>";
    o << "</tr>";
    // Adds only the plus sign, so that a gain is told from a plain figure; zero, negative and
    // missing values are left to CellText.
    auto signedText = [](const Json& v, CellKind kind) {
        return v.is_number() && v.get<double>() > 0 ? "+" + CellText(v, kind) : CellText(v, kind);
    };
    for (const Json& row : s["ab_outcomes"]) {
        o << "<tr><td data-col=\"test\">" << HtmlEscape(row["test"].get<std::string>()) << "</td><td data-col=\"group\">" << Num(row["group"])
          << "</td><td data-col=\"players\">" << Num(row["players"]) << "</td>";
        for (const Measure& m : measures) {
            o << "<td data-col=\"" << m.value << "\">" << HtmlEscape(CellText(row.value(m.value, Json(nullptr)), m.kind)) << "</td>";
            const std::string p = m.prefix;
            // The control has nothing to be compared with. It still gets its second cell before
            // the loop goes on, because the heading has two columns a measure.
            if (row.value("control", false)) {
                o << "<td class=\"vs\">control</td>";
                continue;
            }
            const std::string verdict = row.value(p + "_verdict", std::string());
            const std::string cls = verdict.starts_with("significant") ? (verdict.find("lower") != std::string::npos ? "sig lower" : "sig") : "nosig";
            o << "<td class=\"vs\" data-col=\"" << p << "_diff\">";
            // A row with a difference must also have the low and high ends, which are read without
            // a check. Without a difference only the verdict is shown.
            if (row.value(p + "_diff", Json(nullptr)).is_number())
                o << HtmlEscape(signedText(row[p + "_diff"], m.kind)) << " (95%: " << HtmlEscape(signedText(row[p + "_low"], m.kind)) << " to "
                  << HtmlEscape(signedText(row[p + "_high"], m.kind)) << ")<br>";
            o << "<span class=\"" << cls << "\">" << HtmlEscape(verdict) << "</span></td>";
        }
        o << "</tr>";
    }
    o << "</table>";
    return o.str();
}

std::string Cards(const Json& s) {
    struct Card {
        const char* key;
        const char* name;
        CellKind kind;
    };
    const Card cards[] = {{"daily_players", "Daily players", CellKind::Number},
                          {"new_players", "New players", CellKind::Count},
                          {"d1_retention", "D1 retention", CellKind::Share},
                          {"sessions_per_player", "Sessions per player a day", CellKind::Number},
                          {"revenue", "Revenue", CellKind::Money}};
    // Both ends count, so the same day in from and to gives 1. The results of ParseDay are used
    // unchecked, so the filter must hold valid days.
    const int64_t days = *ParseDay(s["filter"]["to"].get<std::string>()) - *ParseDay(s["filter"]["from"].get<std::string>()) + 1;
    std::ostringstream o;
    o << "<div class=\"cards\" id=\"key-figures\">";
    for (const Card& c : cards) {
        // Found by name, so the order of the figures in the stats does not matter. Each card's key
        // has to be among them: otherwise this stays null, and value() throws on a Json that is
        // not an object.
        Json figure;
        for (const Json& f : s["key_figures"])
            if (f["figure"] == c.key) figure = f;
        const Json value = figure.value("value", Json(nullptr)), change = figure.value("change", Json(nullptr));
        std::string changeText = "nothing to compare in the " + std::to_string(days) + " days before", cls;
        if (change.is_number()) {
            const double d = change.get<double>();
            changeText = std::string(d > 0 ? "+" : "") + CellText(change, CellKind::Share) + " against the " + std::to_string(days) + " days before";
            // A change of exactly zero gets neither colour nor plus sign.
            cls = d > 0 ? " up" : d < 0 ? " down" : "";
        }
        o << "<div class=\"card\"><div class=\"name\">" << c.name << "</div><div class=\"value\" data-figure=\"" << c.key << "\">"
          << HtmlEscape(value.is_null() ? "-" : CellText(value, c.kind)) << "</div><div class=\"change" << cls << "\">" << HtmlEscape(changeText)
          << "</div></div>";
    }
    o << "</div>";
    return o.str();
}

// Sends the filter back to the same page as a query. The field names from, to and version are
// those ExportPath writes, so page and downloads take the same parameters. An empty client version
// means all of them, as the placeholder says.
std::string FilterForm(const Json& s) {
    const Json& f = s["filter"];
    std::ostringstream o;
    o << "<form class=\"filters\" method=\"get\" action=\"/dashboard/game/" << s["game"]["id"].get<int64_t>() << "\">"
      << "<label>From<input type=\"date\" name=\"from\" value=\"" << HtmlEscape(f["from"].get<std::string>()) << "\"></label>"
      << "<label>To<input type=\"date\" name=\"to\" value=\"" << HtmlEscape(f["to"].get<std::string>()) << "\"></label>"
      << "<label>Client version<input type=\"text\" name=\"version\" maxlength=\"32\" placeholder=\"all\" value=\""
      << HtmlEscape(f["client_version"].get<std::string>()) << "\"></label><button type=\"submit\">Show</button></form>";
    return o.str();
}

} // namespace

std::string DashboardIndexPage(const std::vector<Game>& games) {
    std::ostringstream o;
    o << "<h1>Tracker</h1><table><tr><th>Game</th><th>Id</th></tr>";
    for (const Game& g : games)
        o << "<tr><td><a href=\"/dashboard/game/" << g.id << "\">" << HtmlEscape(g.name) << "</a></td><td>" << g.id << "</td></tr>";
    o << "</table>";
    return Page("Tracker", o.str());
}

// Keeps letters, digits and the four marks that are plain in a URL, and writes other bytes as %
// and two hex digits: "1.2 beta" gives "1.2%20beta". The bytes are read as unsigned, since
// std::isalnum must not get a negative value and the shift has to stay within the 16 digits.
std::string UrlQueryEscape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else out += std::string("%") + hex[c >> 4] + hex[c & 15];
    }
    return out;
}

// Gives a path such as /dashboard/game/5/export/levels.csv?from=...&to=... with the table and
// extension put in as they are. It is a plain URL, so it still needs HtmlEscape inside a page, as
// Downloads does.
std::string ExportPath(const Json& s, const std::string& table, const std::string& extension) {
    const Json& f = s["filter"];
    std::string path = "/dashboard/game/" + std::to_string(s["game"]["id"].get<int64_t>()) + "/export/" + table + "." + extension +
                       "?from=" + UrlQueryEscape(f["from"].get<std::string>()) + "&to=" + UrlQueryEscape(f["to"].get<std::string>());
    // Left out when no version is chosen, so the URL has no empty parameter.
    if (!f["client_version"].get<std::string>().empty()) path += "&version=" + UrlQueryEscape(f["client_version"].get<std::string>());
    return path;
}

// Puts the page together from top to bottom out of one stats object: filter and key figures, the
// sections with chart and table, then the all-time figures and the older tables. Most parts are
// read with [] on a const Json, which does not allow for a missing key, so the stats must hold all
// of them, with empty lists where there is no data.
std::string DashboardGamePage(const Json& s) {
    std::ostringstream o;
    // Kept unescaped: the heading escapes it here, and Page escapes it again from the raw text for
    // the title.
    const std::string name = s["game"]["name"].get<std::string>();
    o << "<p><a href=\"/dashboard\">All games</a></p><h1>" << HtmlEscape(name) << "</h1>";
    o << FilterForm(s) << Cards(s);

    const Json& retention = s["retention"];
    o << Section(s, "retention",
                 "Of the players who first started on a day, the share who started again 1, 7 and 30 days later; a day whose "
                 "return day has not come yet says so.",
                 BarChart("New players by first day", Labels(retention, "cohort"), {Series{"bar", "new players", Column(retention, "new_players")}}),
                 Table(s, "retention", true));
    const Json& perDay = s["sessions_per_day"];
    o << Section(s, "sessions_per_day", "The legacy ad counts (rewarded, interstitial, banner) are in the download.",
                 BarChart("Sessions a player by day", Labels(perDay, "day"),
                          {Series{"bar", "sessions a player", Column(perDay, "sessions_per_player")}}, Fold::Mean, CellKind::Number),
                 Table(s, "sessions_per_day", false, nullptr, 8));
    const Json& levels = s["levels"];
    // Parallel to the levels. When many levels are folded into runs, a bar turns red if any level
    // in its run is among the hardest.
    std::vector<bool> hardest;
    for (const Json& l : levels) hardest.push_back(l.value("hardest", false));
    o << Section(s, "levels",
                 "Reached: players with any record of the level; drop-off: the share of them who never reached the next level; "
                 "attempts count the winning one. The hardest levels (lowest completion) are marked red.",
                 BarChart("Completion by level", Labels(levels, "level"), {Series{"bar", "completion", Column(levels, "completion_rate")}},
                          Fold::Mean, CellKind::Share, hardest),
                 Table(s, "levels", false, "hardest"));
    // The chart stands above the table here, not beside it, because AbTable has nine columns and
    // some of them hold whole sentences.
    const Json& ab = s["ab_outcomes"];
    std::vector<std::string> groupNames;
    for (const Json& g : ab) groupNames.push_back(g["test"].get<std::string>() + " group " + g["group"].dump());
    o << Section(s, "ab_outcomes",
                 "Each group against the control (its test's first group): the difference with its 95% interval, and about how "
                 "many players a group needs before a difference of that size can be told apart (95% confidence, 80% power).",
                 RowChart("D1 retention by group", groupNames, Column(ab, "d1"), CellKind::Share), AbTable(s), true);
    // Has a row for each level of each group, so the chart may stop at its 50 rows while the table
    // beside it lists them all.
    const Json& abFunnel = s["ab_funnel"];
    std::vector<std::string> abLevels;
    for (const Json& g : abFunnel)
        abLevels.push_back(g["test"].get<std::string>() + " " + g["group"].dump() + " " + g["level"].get<std::string>());
    o << Section(s, "ab_funnel", "", RowChart("Completion by group and level", abLevels, Column(abFunnel, "completion_rate"), CellKind::Share),
                 Table(s, "ab_funnel"));
    const Json& ads = s["ads_by_network"];
    std::vector<std::string> adNames;
    for (const Json& a : ads) adNames.push_back(a["network"].get<std::string>() + " / " + a["format"].get<std::string>());
    o << Section(s, "ads_by_network", "Revenue by day is in the sessions table above.",
                 RowChart("Revenue by network and format", adNames, Column(ads, "revenue"), CellKind::Money), Table(s, "ads_by_network"));
    // These names are table names and stats keys at once, so a new breakdown must exist under the
    // same name in both.
    for (const char* b : {"breakdown_platform", "breakdown_os", "breakdown_client_version", "breakdown_device_model"}) {
        const Json& rows = s[b];
        o << Section(s, b, "", RowChart(FindStatsTable(b)->title, Labels(rows, "value"), Column(rows, "players"), CellKind::Count), Table(s, b));
    }
    o << "<h2>All time</h2><table id=\"summary\"><tr><th>Figure</th><th>Value</th></tr>";
    // The label is fixed text and goes in unescaped; the key names the cell in data-stat.
    auto row = [&](const char* key, const char* label, const Json& v) {
        o << "<tr><td>" << label << "</td><td data-stat=\"" << key << "\">" << Num(v) << "</td></tr>";
    };
    row("players", "Players", s["players"]);
    row("sessions", "Sessions", s["sessions"]);
    row("session_seconds_total", "Session time, total (s)", s["session_seconds"]["total"]);
    row("session_seconds_average", "Session time, average (s)", s["session_seconds"]["average"]);
    row("session_seconds_longest", "Longest session (s)", s["session_seconds"]["longest"]);
    row("performance_reports", "Performance reports", s["performance_reports"]);
    row("step_names", "Step names", s["step_names"]);
    row("refused_progress_uploads", "Progress uploads refused (step names)", s["refused_progress_uploads"]);
    row("push_tokens", "Push tokens", s["push_tokens"]);
    row("advertiser_ids", "Advertiser ids", s["advertiser_ids"]);
    o << "</table>";

    std::vector<std::string> labels;
    Series values{"bar", "players", {}};
    o << "<h2>Daily active players (the chosen days)</h2>" << Downloads(s, "daily_active_players");
    // Labels and values are filled in the same loop to stay parallel. BarChart works on copies, so
    // the table below still lists each day even if the chart folds them.
    for (const Json& d : s["daily_active_players"]) {
        labels.push_back(d["day"].get<std::string>());
        values.values.push_back(d["players"].get<double>());
    }
    o << BarChart("Daily active players", labels, {values}) << "<table id=\"dau\"><tr><th>Day</th><th>Players</th></tr>";
    for (const Json& d : s["daily_active_players"])
        o << "<tr><td>" << HtmlEscape(d["day"].get<std::string>()) << "</td><td>" << Num(d["players"]) << "</td></tr>";
    o << "</table>";

    // The two lists are used again for the next chart and must both be emptied, or the days would
    // appear among the session lengths.
    labels.clear();
    values = {"bar", "sessions", {}};
    o << "<h2>Session lengths</h2>" << Downloads(s, "session_lengths");
    for (const Json& b : s["session_lengths"]) {
        labels.push_back(b["length"].get<std::string>());
        values.values.push_back(b["sessions"].get<double>());
    }
    o << BarChart("Sessions by length", labels, {values}) << "<table id=\"session-lengths\"><tr><th>Length</th><th>Sessions</th></tr>";
    for (const Json& b : s["session_lengths"])
        o << "<tr><td>" << HtmlEscape(b["length"].get<std::string>()) << "</td><td>" << Num(b["sessions"]) << "</td></tr>";
    o << "</table>";

    labels.clear();
    // The wins are passed first and so form the lower part of each stack, with the losses on top.
    // The charts' default folding fits, as counts may be added up.
    Series wins{"wins", "wins", {}}, losses{"losses", "losses", {}};
    o << "<h2>Wins and losses by level</h2>" << Downloads(s, "funnel");
    for (const Json& f : s["funnel"]) {
        labels.push_back(f["step"].get<std::string>());
        wins.values.push_back(f["wins"].get<double>());
        losses.values.push_back(f["losses"].get<double>());
    }
    o << BarChart("Wins and losses by level", labels, {wins, losses})
      << "<table id=\"funnel\"><tr><th>Level</th><th>Players</th><th>Wins</th><th>Losses</th><th>Seconds</th></tr>";
    for (const Json& f : s["funnel"])
        o << "<tr data-step=\"" << HtmlEscape(f["step"].get<std::string>()) << "\"><td>" << HtmlEscape(f["step"].get<std::string>())
          << "</td><td data-stat=\"players\">" << Num(f["players"]) << "</td><td data-stat=\"wins\">" << Num(f["wins"])
          << "</td><td data-stat=\"losses\">" << Num(f["losses"]) << "</td><td>" << Num(f["seconds"]) << "</td></tr>";
    o << "</table><h3>All steps</h3><table id=\"progress\"><tr><th>Step</th><th>Status</th><th>Count</th></tr>";
    // Two levels of objects: step name to statuses, status to count. Both keys are texts from the
    // data and are escaped like values.
    for (auto it = s["progress"].begin(); it != s["progress"].end(); ++it)
        for (auto st = it->begin(); st != it->end(); ++st)
            o << "<tr><td>" << HtmlEscape(it.key()) << "</td><td>" << HtmlEscape(st.key()) << "</td><td>" << Num(*st) << "</td></tr>";
    o << "</table>";

    o << "<h2>A/B tests</h2><table id=\"abtests\"><tr><th>Test</th><th>Group</th><th>Weight</th><th>Players</th></tr>";
    // One row a group, with the test's name repeated; a test without groups does not show up.
    // Stopped tests stay in the list with a remark.
    for (const Json& t : s["ab_tests"])
        for (const Json& g : t["groups"])
            o << "<tr><td>" << HtmlEscape(t["name"].get<std::string>()) << (t["active"].get<bool>() ? "" : " (stopped)") << "</td><td>"
              << Num(g["group"]) << "</td><td>" << Num(g["weight"]) << "</td><td>" << Num(g["players"]) << "</td></tr>";
    o << "</table>";

    o << "<h2>Quality settings by device model</h2>" << Downloads(s, "quality_settings") << "<table id=\"quality\"><tr><th>Device model</th><th>Setting served</th>"
         "<th>Votes</th><th>Reports</th><th>Average final FPS</th></tr>";
    for (const Json& q : s["quality_settings"])
        o << "<tr><td>" << HtmlEscape(q["device_model"].get<std::string>()) << "</td><td>" << Num(q["quality_setting"]) << "</td><td>"
          << Num(q["votes"]) << "</td><td>" << Num(q["reports"]) << "</td><td>" << Num(q["average_final_fps"]) << "</td></tr>";
    o << "</table>";
    // The name is passed on raw, because Page does the escaping; an escaped one would show its
    // entities in the title.
    return Page(name + " - Tracker", o.str());
}

} // namespace Tracker
