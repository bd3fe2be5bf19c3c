/*
 * Turns a WindowView into coloured rows of text. stateRows and stripRows build each line as one
 * string and hand it to addWrapped, which has wrapWords break it and gives all the pieces the same
 * colour; wrapWords passes each word through shortenMiddle first, so no piece outgrows its row.
 * Widths are counted in bytes of the string. The code here keeps nothing between calls: it works
 * from its arguments, and homeShort also reads HOME. stepRefusal stands apart and picks one
 * unwrapped message.
 */
#include "sim/window/window_strip.h"
#include "sim/device/handheld_map.h"
#include "sim/window/canvas.h"
#include "sim/window/window_picture.h"
#include "sim/shared/text.h"

#include <cstdlib>

namespace sim {

namespace {

// A store folder as the user knows it: the home folder as "~".
std::string homeShort(const std::string& path) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == 0) {
        return path;
    }
    std::string h = home;
    // The match must end at a folder boundary: with HOME as /home/u, /home/u/store becomes
    // ~/store, but /home/u2/store stays whole.
    if (path.compare(0, h.size(), h) == 0 && (path.size() == h.size() || path[h.size()] == '/')) {
        return "~" + path.substr(h.size());
    }
    return path;
}

// The clock in force, or why it cannot be told.
std::string clockText(const WindowView& v) {
    // Checked first, so that no frequencies are shown for a clock word that is not known.
    if (!clockWordKnown(v.model)) {
        return "clock unknown: the CX II's clock controller is elsewhere";
    }
    return "clock " + hexWord(v.clock) + ": Base " + std::to_string(v.mhz.base) + " MHz, CPU " +
           std::to_string(v.mhz.cpu) + " MHz, AHB " + std::to_string(v.mhz.ahb) + " MHz";
}

void addWrapped(std::vector<StripRow>& rows, const std::string& text, uint32_t colour,
                size_t columns) {
    for (auto& row : wrapWords(text, columns)) {
        rows.push_back({row, colour});
    }
}

} // namespace

std::string shortenMiddle(const std::string& text, size_t columns) {
    if (text.size() <= columns) {
        return text;
    }
    if (columns <= 3) {
        return text.substr(0, columns);
    }
    // More of the end, where a path keeps its file's name.
    size_t keep = columns - 3;
    // With 20 columns, keep is 17: 5 characters of the beginning, the dots, and 12 of the end make
    // exactly 20.
    size_t head = keep / 3;
    return text.substr(0, head) + "..." + text.substr(text.size() - (keep - head));
}

std::vector<std::string> wrapWords(const std::string& text, size_t columns) {
    // Narrower widths are raised to 8, so rows can then be wider than the caller asked for.
    columns = std::max<size_t>(columns, 8);
    std::vector<std::string> rows;
    std::string row;
    size_t at = 0;
    // The test includes the end itself, so an empty text still gives one empty row.
    while (at <= text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = shortenMiddle(text.substr(at, end - at), columns);
        // The 1 is the space that would join the word to the row; an empty row takes its first
        // word without one.
        if (!row.empty() && row.size() + 1 + word.size() > columns) {
            rows.push_back(row);
            row.clear();
        }
        row += (row.empty() ? "" : " ") + word;
        at = end + 1;
    }
    rows.push_back(row);
    return rows;
}

std::vector<StripRow> stateRows(const WindowView& v, bool working, size_t columns) {
    std::vector<StripRow> rows;
    addWrapped(rows, stateText(v) + (working ? " (busy)" : ""), TEXT, columns);
    // Only ever shrinks the list; on a narrow strip the end of the line, " (busy)" included, can
    // be lost.
    rows.resize(std::min<size_t>(rows.size(), 2));
    return rows;
}

std::vector<StripRow> stripRows(const WindowView& v, const std::vector<std::string>& keyMap,
                                size_t columns, size_t maxRows) {
    std::vector<StripRow> rows;
    addWrapped(rows,
               modelName(v.model) + " model, " + keypadName(v.keypad) + " keypad; boots " +
                   std::to_string(v.boots) + ", freezes " + std::to_string(v.freezes),
               TEXT, columns);
    addWrapped(rows, "store: " + homeShort(v.store), DIM, columns);
    addWrapped(rows, v.models, v.models.rfind("no ", 0) == 0 ? HEADLINE : TEXT, columns);
    addWrapped(rows, clockText(v), TEXT, columns);
    if (v.paused) {
        addWrapped(rows, "PAUSED at " + speedName(v.speed) + ": F6 goes on, F7 steps one frame",
                   HEADLINE, columns);
    } else {
        std::string speed = "speed " + speedName(v.speed);
        if (v.keyToFrame) {
            speed = handheldPaceText(v.speed, v.mhz.cpu, v.keyToFrame->first, v.keyToFrame->second);
        }
        addWrapped(rows, speed + "   " + rateText(v.rates), TEXT, columns);
    }
    if (!v.announcement.empty()) {
        addWrapped(rows, v.announcement, HEADLINE, columns);
    }
    if (!v.note.empty()) {
        addWrapped(rows, v.note, DIM, columns);
    }
    for (const auto& k : keyMap) {
        auto parts = wrapWords(k, columns);
        // The rows above count towards maxRows but are not limited by it. Stopping at the first
        // line that does not fit keeps the map in order, with no later, shorter line slipping in.
        if (rows.size() + parts.size() > maxRows) {
            break; // a line of the key map is shown whole or not at all
        }
        for (auto& part : parts) {
            rows.push_back({part, DIM});
        }
    }
    return rows;
}

std::string stepRefusal(const WindowView& v, bool paused, bool idle) {
    if (!paused) {
        return "Step: pause first (F6)";
    }
    // An empty answer means no refusal: while a command is under way the step is allowed, whatever
    // v.state says.
    if (!idle) {
        return "";
    }
    switch (v.state) {
    case RunState::Frozen:
        return "Step: the handheld is frozen; nothing runs until reset (F5)";
    case RunState::Hung:
        return "Step: the handheld hangs; nothing runs until reset (F5)";
    case RunState::Fault:
        return "Step: the program faulted; nothing runs until reset (F5)";
    case RunState::Returned:
        return "Step: the program has returned; F2 launches it again";
    case RunState::Off:
        return "Step: no program runs; F2 launches it";
    case RunState::Running:
        return "Step: the program waits for a key; nothing to run";
    }
    return "";
}

} // namespace sim
