/*
 * Turns the handheld's files and the log into fixed-pitch text rows and paints them with the
 * panel's buttons and drop zone. Drawing and hit testing build the file rows with the same
 * function from the view and layout, so a click finds the file painted under it as long as both
 * are given the same ones. Nothing is kept between calls: selection and scroll position come in
 * with the extras.
 */
#include "sim/window/window_panel.h"

namespace sim {

namespace {

const int LINE = 13;             // line pitch, as in the strip
const int WHAT_ROWS = 5;         // rows at most for what a file is
const uint32_t PANEL = 0x1a1d20; // the panel's background
const uint32_t DROP = 0x26302a;  // the startup folder's drop zone

// One row of the files list: its text, colour and the file it belongs to.
struct FileRow {
    std::string text;
    uint32_t colour;
    // Repeated on each row of a file, so a click on its description selects it too; empty on the
    // row that stands for no files.
    std::string path;
};

// The files list's rows: each file's path and size, then what it is over a
// few rows; one row saying so for an empty store.
std::vector<FileRow> fileRows(const WindowView& view, const WindowLayout& l) {
    const size_t across = static_cast<size_t>(l.files.w / (FONT_COLUMNS * l.unit));
    std::vector<FileRow> rows;
    for (const auto& f : view.files) {
        rows.push_back({f.path + "  " + std::to_string(f.size) + " B", TEXT, f.path});
        // Two columns are left for the indent below. At two columns or fewer nothing is taken off,
        // since the unsigned subtraction could wrap round to a huge width.
        auto what = wrapText(f.what, across > 2 ? across - 2 : across);
        for (size_t i = 0; i < what.size() && i < WHAT_ROWS; ++i) {
            rows.push_back({"  " + what[i], DIM, f.path});
        }
    }
    if (rows.empty()) {
        rows.push_back({"(no files: a fresh handheld)", DIM, ""});
    }
    return rows;
}

// The log's rows, wrapped, newest last.
std::vector<Told> logLines(const WindowView& view, const WindowLayout& l, size_t wanted) {
    const size_t across = static_cast<size_t>(l.log.w / (FONT_COLUMNS * l.unit));
    std::vector<Told> rows;
    // Walks from the newest entry back and stops once enough rows are gathered, so a long log is
    // not wrapped whole. Entries go in complete, so the result can exceed `wanted` by part of the
    // oldest one.
    for (size_t i = view.log.size(); i-- > 0 && rows.size() < wanted;) {
        const Told& t = view.log[i];
        auto parts = wrapText(toldLine(t), across > 2 ? across - 2 : across);
        // Parts go in last first, because the reverse at the end turns the whole list round.
        for (size_t j = parts.size(); j-- > 0;) {
            rows.push_back({t.boot, j == 0 ? parts[j] : "  " + parts[j], t.announcement});
        }
    }
    std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace

int logRows(const WindowLayout& l) {
    // At least one row, even when the log's area is lower than a line.
    return std::max(l.log.h / (LINE * l.unit), 1);
}

std::string fileAt(const WindowView& view, const WindowLayout& l, int px, int py) {
    if (!l.files.contains(px, py)) {
        return "";
    }
    auto rows = fileRows(view, l);
    // With a unit of 2 a row is 26 pixels high, so a click 60 pixels below the top gives 60 / 26 =
    // 2, the third row.
    size_t row = static_cast<size_t>((py - l.files.y) / (LINE * l.unit));
    return row < rows.size() ? rows[row].path : "";
}

void drawSidePanel(Canvas& c, const WindowView& view, const WindowLayout& l,
                   const WindowExtras& e) {
    const int u = l.unit;
    c.fill(l.side, PANEL);
    c.text(l.files.x, l.files.y - LINE * u, "The handheld's files (click one, then Delete)", TEXT,
           u, l.side);
    auto rows = fileRows(view, l);
    const int shown = l.files.h / (LINE * u);
    for (int i = 0; i < shown && i < static_cast<int>(rows.size()); ++i) {
        Rect row{l.files.x, l.files.y + i * LINE * u, l.files.w, LINE * u};
        // With nothing selected both paths would be empty on the no-files row, which must not
        // light up.
        if (!rows[i].path.empty() && rows[i].path == e.selectedFile) {
            c.fill(row, SELECTED);
        }
        c.text(row.x, row.y, rows[i].text, rows[i].colour, u, row);
    }
    if (static_cast<int>(rows.size()) > shown) {
        c.text(l.files.x, l.files.y + l.files.h - LINE * u, "  ... more files", DIM, u, l.files);
    }
    drawButton(c, l.freshButton, "Fresh ^N", u);
    drawButton(c, l.deleteButton, "Delete", u);
    c.fill(l.startupDrop, DROP);
    c.outline(l.startupDrop, u, BORDER);
    c.text(l.startupDrop.x + 3 * u, l.startupDrop.y + u, "drop .tns here: startup/", DIM, u,
           l.startupDrop);
    c.text(l.startupDrop.x + 3 * u, l.startupDrop.y + u + LINE * u, "elsewhere: ndless/", DIM, u,
           l.startupDrop);

    std::string heading = "What happened";
    if (e.logScroll > 0) {
        heading += " (scrolled back " + std::to_string(e.logScroll) + " rows)";
    }
    c.text(l.log.x, l.log.y - LINE * u, heading, TEXT, u, l.side);
    const int visible = logRows(l);
    // The rows scrolled past are asked for too, then cut off the end: with 10 visible and 3
    // scrolled back, 14 rows returned give last = 11 and first = 1.
    auto lines = logLines(view, l, static_cast<size_t>(visible + e.logScroll));
    int last = static_cast<int>(lines.size()) - e.logScroll; // one past the newest shown
    int first = std::max(last - visible, 0);
    for (int i = first; i < last; ++i) {
        Rect row{l.log.x, l.log.y + (i - first) * LINE * u, l.log.w, LINE * u};
        const Told& t = lines[static_cast<size_t>(i)];
        c.text(row.x, row.y, t.text, t.announcement ? HEADLINE : DIM, u, row);
    }
}

} // namespace sim
