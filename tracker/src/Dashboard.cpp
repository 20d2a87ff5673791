// The dashboard: plain HTML, charts drawn here as SVG, no script. Every text that came from a
// client or an operator goes through HtmlEscape.
#include <algorithm>
#include <sstream>

#include "tracker/Stats.h"

namespace Tracker {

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

const char* kStyle = R"CSS(
body{font-family:sans-serif;margin:2em;color:#222;max-width:70em}
table{border-collapse:collapse;margin:.5em 0 1.5em}
td,th{border:1px solid #ccc;padding:.25em .6em;text-align:right}
th{background:#f3f3f3}
td:first-child,th:first-child{text-align:left}
svg{display:block;margin:.5em 0}
.wins{fill:#3a7}.losses{fill:#d54}.bar{fill:#47a}
)CSS";

std::string Page(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) + "</title><style>" + kStyle +
           "</style></head><body>" + body + "</body></html>";
}

std::string Num(const Json& v) {
    if (v.is_number_float()) {
        std::ostringstream o;
        o.precision(1);
        o << std::fixed << v.get<double>();
        return o.str();
    }
    return v.dump();
}

struct Series {
    std::string cssClass, name;
    std::vector<double> values;
};

// A chart has at most this many bars, whatever the data: more labels than that are shown as
// runs of neighbours, each bar their sum, named by its first label under the bar and by the whole
// run ("L001 - L020") in its title.
constexpr size_t kMaxBars = 60;

// The axis labels; `labels` become the bars' titles.
std::vector<std::string> FoldToBars(std::vector<std::string>& labels, std::vector<Series>& series) {
    if (labels.size() <= kMaxBars) return labels;
    const size_t per = (labels.size() + kMaxBars - 1) / kMaxBars;
    std::vector<std::string> runs, axis;
    for (size_t i = 0; i < labels.size(); i += per) {
        const size_t last = std::min(labels.size(), i + per) - 1;
        runs.push_back(last == i ? labels[i] : labels[i] + " - " + labels[last]);
        axis.push_back(labels[i]);
    }
    for (Series& s : series) {
        std::vector<double> sums(runs.size(), 0.0);
        for (size_t i = 0; i < s.values.size(); ++i) sums[i / per] += s.values[i];
        s.values = std::move(sums);
    }
    labels = std::move(runs);
    return axis;
}

// Vertical bars, stacked when there is more than one series.
std::string BarChart(const std::string& title, std::vector<std::string> labels, std::vector<Series> series) {
    const std::vector<std::string> axis = FoldToBars(labels, series);
    const int barWidth = 28, gap = 8, height = 160, top = 20, bottom = 40;
    const int width = std::max(200, static_cast<int>(labels.size()) * (barWidth + gap) + 50);
    double maxTotal = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        double t = 0;
        for (const auto& s : series) t += s.values[i];
        maxTotal = std::max(maxTotal, t);
    }
    std::ostringstream o;
    o << "<svg role=\"img\" aria-label=\"" << HtmlEscape(title) << "\" width=\"" << width << "\" height=\""
      << height + top + bottom << "\" xmlns=\"http://www.w3.org/2000/svg\">";
    o << "<text x=\"0\" y=\"14\" font-size=\"13\">" << HtmlEscape(title) << "</text>";
    o << "<line x1=\"40\" y1=\"" << top + height << "\" x2=\"" << width << "\" y2=\"" << top + height << "\" stroke=\"#999\"/>";
    o << "<text x=\"0\" y=\"" << top + 10 << "\" font-size=\"10\">" << Num(Json(static_cast<int64_t>(maxTotal))) << "</text>";
    for (size_t i = 0; i < labels.size(); ++i) {
        const int x = 45 + static_cast<int>(i) * (barWidth + gap);
        double y = top + height;
        for (const auto& s : series) {
            const double h = maxTotal > 0 ? s.values[i] / maxTotal * height : 0;
            y -= h;
            o << "<rect class=\"" << s.cssClass << "\" x=\"" << x << "\" y=\"" << y << "\" width=\"" << barWidth << "\" height=\"" << h
              << "\"><title>" << HtmlEscape(labels[i] + " " + s.name + ": " + Num(Json(s.values[i]))) << "</title></rect>";
        }
        o << "<text x=\"" << x << "\" y=\"" << top + height + 14 << "\" font-size=\"9\" transform=\"rotate(30 " << x << " "
          << top + height + 14 << ")\">" << HtmlEscape(axis[i]) << "</text>";
    }
    o << "</svg>";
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

std::string DashboardGamePage(const Json& s, const std::string& /*query*/) {
    std::ostringstream o;
    const std::string name = s["game"]["name"].get<std::string>();
    o << "<p><a href=\"/dashboard\">All games</a></p><h1>" << HtmlEscape(name) << "</h1>";
    o << "<table id=\"summary\"><tr><th>Figure</th><th>Value</th></tr>";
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
    o << "<h2>Daily active players</h2>";
    for (const Json& d : s["daily_active_players"]) {
        labels.push_back(d["day"].get<std::string>());
        values.values.push_back(d["players"].get<double>());
    }
    o << BarChart("Daily active players", labels, {values}) << "<table id=\"dau\"><tr><th>Day</th><th>Players</th></tr>";
    for (const Json& d : s["daily_active_players"])
        o << "<tr><td>" << HtmlEscape(d["day"].get<std::string>()) << "</td><td>" << Num(d["players"]) << "</td></tr>";
    o << "</table>";

    labels.clear();
    values = {"bar", "sessions", {}};
    o << "<h2>Session lengths</h2>";
    for (const Json& b : s["session_lengths"]) {
        labels.push_back(b["length"].get<std::string>());
        values.values.push_back(b["sessions"].get<double>());
    }
    o << BarChart("Sessions by length", labels, {values}) << "<table id=\"session-lengths\"><tr><th>Length</th><th>Sessions</th></tr>";
    for (const Json& b : s["session_lengths"])
        o << "<tr><td>" << HtmlEscape(b["length"].get<std::string>()) << "</td><td>" << Num(b["sessions"]) << "</td></tr>";
    o << "</table>";

    labels.clear();
    Series wins{"wins", "wins", {}}, losses{"losses", "losses", {}};
    o << "<h2>Progress funnel</h2>";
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
    for (auto it = s["progress"].begin(); it != s["progress"].end(); ++it)
        for (auto st = it->begin(); st != it->end(); ++st)
            o << "<tr><td>" << HtmlEscape(it.key()) << "</td><td>" << HtmlEscape(st.key()) << "</td><td>" << Num(*st) << "</td></tr>";
    o << "</table>";

    o << "<h2>A/B tests</h2><table id=\"abtests\"><tr><th>Test</th><th>Group</th><th>Weight</th><th>Players</th></tr>";
    for (const Json& t : s["ab_tests"])
        for (const Json& g : t["groups"])
            o << "<tr><td>" << HtmlEscape(t["name"].get<std::string>()) << (t["active"].get<bool>() ? "" : " (stopped)") << "</td><td>"
              << Num(g["group"]) << "</td><td>" << Num(g["weight"]) << "</td><td>" << Num(g["players"]) << "</td></tr>";
    o << "</table>";

    o << "<h2>Quality settings by device model</h2><table id=\"quality\"><tr><th>Device model</th><th>Setting served</th>"
         "<th>Votes</th><th>Reports</th><th>Average final FPS</th></tr>";
    for (const Json& q : s["quality_settings"])
        o << "<tr><td>" << HtmlEscape(q["device_model"].get<std::string>()) << "</td><td>" << Num(q["quality_setting"]) << "</td><td>"
          << Num(q["votes"]) << "</td><td>" << Num(q["reports"]) << "</td><td>" << Num(q["average_final_fps"]) << "</td></tr>";
    o << "</table>";
    return Page(name + " - Tracker", o.str());
}

} // namespace Tracker
