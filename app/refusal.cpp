// What the program does on a handheld whose clock controller it does not
// know (a CX II, an unknown model id): nothing to the clocks and nothing to
// the files. Launched from the file browser it says so on a screen of its
// own style and waits for Esc; started at power-on it ends at once.
#include "app/keys.h"
#include "app/program.h"
#include "app/state.h"
#include "display/console.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "zorpa_version.h"

// `ownPath` is the program's own file as the launcher gave it. At power-on
// nothing is drawn and 0 comes back at once; a startup copy (left by a search
// begun on another handheld, or copied over with its files) removes itself
// and its folder, so that it does not run at every power-on, and leaves the
// state file as it is: the word in it may belong to another handheld.
// Launched, it draws the background and the message, waits for Esc and
// returns 0 (the screen names the program's version, so that an owner can
// tell which release refused the handheld); 1 when the frame buffer cannot be allocated (nothing
// drawn).
int32_t refuseHandheld(const char* ownPath) {
    if ((askStartup() & 0xFF) != 0) {
        if (isStartupCopy(ownPath)) {
            removeTFiles();
        }
        return 0;
    }
    initScr();
    uint32_t bytes = hwtype() == 1 ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY;
    uint8_t* buffer = static_cast<uint8_t*>(allocMem(bytes));
    if (buffer == nullptr) {
        return 1;
    }
    showNotice(buffer, bytes,
               "The clock controller of this handheld\n"
               "is not supported: nothing was changed.\n"
               "\n"
               "zorpa " ZORPA_VERSION "\n"
               "\n");
    releaseMem(buffer);
    return 0;
}
