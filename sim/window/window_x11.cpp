// The X display's errors, taken from Xlib before SDL opens the display.
// Xlib's own handlers end the process with status 1, the status of a
// program fault: a display that goes away is no fault of the program, and
// an error about a window already gone (as the window closes) is none at all.
#include "sim/window/window_x11.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

// An error about one request (a window already destroyed as the window
// closes): the window does not depend on it, and goes on.
int ignoreRequestError(Display*, XErrorEvent*) {
    return 0;
}

// The connection is gone: the window cannot go on. Says so in one line and
// ends with the status of a setup that fails; Xlib would end with 1.
int connectionLost(Display*) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "zorpa-sim: window: the connection to the display %s was lost\n",
                 name != nullptr ? name : "");
    std::fflush(stderr);
    std::_Exit(2);
}

} // namespace

void takeDisplayErrors() {
    XSetErrorHandler(ignoreRequestError);
    XSetIOErrorHandler(connectionLost);
}

} // namespace sim
