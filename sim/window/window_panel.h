// The window's side panel: the handheld's files, said for what they are,
// with the buttons that act on them, and the log of what happened.
#ifndef ZORPA_SIM_WINDOW_PANEL_H
#define ZORPA_SIM_WINDOW_PANEL_H

#include "sim/window/canvas.h"
#include "sim/window/window_picture.h"

namespace sim {

// Draws the side panel of `layout` for `view`.
void drawSidePanel(Canvas& c, const WindowView& view, const WindowLayout& layout,
                   const WindowExtras& extras);

// Draws the keypad picture of `layout`, for the view's model, the keys in
// `extras.held` lit.
void drawKeypad(Canvas& c, const WindowView& view, const WindowLayout& layout,
                const WindowExtras& extras);

} // namespace sim

#endif
