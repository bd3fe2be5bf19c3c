// The X display's errors, for the window.
#ifndef ZORPA_SIM_WINDOW_X11_H
#define ZORPA_SIM_WINDOW_X11_H

namespace sim {

// Before the display is opened: a lost connection to the X display ends
// zorpa-sim with one line and status 2 (setup), not Xlib's status 1; an
// error about one request (a window gone as it closes) is ignored.
void takeDisplayErrors();

} // namespace sim

#endif
