// The strip's text: what the window says of the handheld beside its LCD
// (the run state, the store, the models, the clock, the speed, the last
// announcement and message, the key map), as whole rows that fit the
// strip's width: a long line wraps onto the next row, and a word too long
// for a row (a path) is shortened in its middle, never cut at its end.
#ifndef ZORPA_SIM_WINDOW_STRIP_H
#define ZORPA_SIM_WINDOW_STRIP_H

#include "sim/window/window_driver.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One row of the strip, in its colour (0xRRGGBB).
struct StripRow {
    std::string text;
    uint32_t colour;
};

// `text` in at most `columns` characters: whole when it fits, else its
// beginning and (twice as much of) its end around "...".
std::string shortenMiddle(const std::string& text, size_t columns);
// `text` in rows of at most `columns` characters, cut at spaces; a word
// longer than a row is shortened in its middle.
std::vector<std::string> wrapWords(const std::string& text, size_t columns);

// The state's rows, over the band: the state line for `view` (" (busy)"
// while `working`), `columns` characters wide, at most two rows.
std::vector<StripRow> stateRows(const WindowView& view, bool working, size_t columns);
// The rest of the strip's rows for `view`, under the state's, `columns`
// characters wide; the lines of `keyMap` come last, each whole, as many as
// fit in `maxRows` rows.
std::vector<StripRow> stripRows(const WindowView& view, const std::vector<std::string>& keyMap,
                                size_t columns, size_t maxRows);
// What F7 says when it cannot step: why there is nothing to run.
std::string stepRefusal(const WindowView& view, bool paused, bool idle);

} // namespace sim

#endif
