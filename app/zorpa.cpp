// The program's main. Started by the launcher, from the file browser or at
// power-on from the startup folder, it either applies the saved clock word
// at once (power-on with no search under way) or runs the main loop: each
// pass rebuilds a whole frame off-screen and then either polls the keys
// (interactive) or takes one step of the safe-overclock search.
#include "app/keys.h"
#include "app/program.h"
#include "app/search.h"
#include "app/state.h"
#include "clock/clock.h"
#include "display/console.h"
#include "display/panel.h"
#include "graphics/s_screen.h"
#include "graphics/screen.h"
#include "platform/platform.h"

namespace {

// A start at power-on with the record as read (`stateRead` 0 when there was
// no state file). Returns 1 when the program ends here: the saved word put
// in force, or a saved word that would stop the clock, which is not applied.
// Returns 0 when the main loop is to run: a search begun (in memory only) or
// going on with the record as read. As the startup copy with no search under
// way, it puts the saved word in force and removes the copy, or, when the
// record holds no word that runs, begins the search again.
int32_t powerOnStart(StateRecord* record, int32_t stateRead, int32_t startWord,
                     const char* ownPath) {
    if (stateRead && !searchUnderWay(record->phase)) {
        // A damaged or empty state file reads as all zero; such a word
        // (zero base or divisor) would stop the clock at every power-on.
        if (isRunnableConfig(record->config)) {
            setConfig(record->config);
            // The startup copy with no search under way: a reset came
            // between the search's last record and the copy's removal.
            if (isStartupCopy(ownPath)) {
                removeTFiles();
            }
            return 1;
        }
        if (!isStartupCopy(ownPath)) {
            return 1;
        }
        // The startup copy exists only while a search is under way, so a
        // record with no word that runs is that search's record, emptied
        // by a reset while it was being written: the search begins again.
        stateRead = 0;
    }
    if (!stateRead) {
        // No record: a new search starts from the word in force.
        record->phase = PHASE_BEGIN;
        record->testConfig = startWord;
        record->baseCeiling = 0;
        record->freezeBase = 0;
    }
    return 0;
}

} // namespace

// argv[0] is the path of the program's own file, the source of the startup
// copy. Returns 0 once the main loop has ended, and 0 after a power-on apply
// (or a power-on with a saved word that would stop the clock, which is not
// applied); 1 when the frame buffer cannot be allocated (nothing is drawn).
// On a handheld whose clock controller the program does not know, it
// touches no clock register and writes no file (refuseHandheld).
int main(int argc, char** argv) {
    (void)argc;
    // Before any clock register is touched.
    if (!knownHandheld()) {
        return refuseHandheld(argv[0]);
    }
    StateRecord record;
    fillMem(&record, 0, sizeof record);
    int32_t startWord = getMem(CLOCK_CONTROL_ADDR);
    int32_t stateRead = getState(&record);
    if ((askStartup() & 0xFF) != 0 && powerOnStart(&record, stateRead, startWord, argv[0])) {
        return 0;
    }
    // A search that stopped is over: the program starts as with no search.
    if (record.phase == PHASE_STOPPED) {
        record.phase = PHASE_IDLE;
    }

    int32_t colour = hwtype() == 1;
    SearchContext run;
    run.ahbLimit = colour ? AHB_LIMIT_COLOUR : AHB_LIMIT_GREY;
    // The saved word is not shown at start; only the load key brings it back.
    record.config = startWord;
    initScr();
    run.bytes = colour ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY;
    run.buffer = static_cast<uint8_t*>(allocMem(run.bytes));
    if (run.buffer == nullptr) {
        return 1;
    }
    base_orig = getBaseconfig(startWord);
    cpu_orig = getCPUconfig(startWord);
    ahb_orig = getAHBconfig(startWord);
    cpu_last = cpu_orig;
    ahb_last = ahb_orig;
    base_last = base_orig;
    run.confirmed = startWord;
    run.floorCpu = cpu_orig;
    run.ownPath = argv[0];
    initSelfCheck(&run.check);

    int32_t loopFlag = 0;
    while (!actionPressed(ACTION_ESCAPE) && loopFlag >= 0) {
        resetConsole();
        dispBufImgRGB(run.buffer, 0, 0, back, BACK_WIDTH, BACK_HEIGHT);
        for (int32_t i = 0; i < 7; i++) {
            displnBuf(run.buffer, "", 0, 1);
        }
        if (!searchUnderWay(record.phase)) {
            displnBuf(run.buffer, "[Var]   : save config", 0, 1);
            displnBuf(run.buffer, "[Shift] : load config", 0, 1);
            displnBuf(run.buffer, "[Enter] : set  config", 0, 1);
            dispcpuconfig(run.buffer, record.config);
            showFrame(run.buffer, run.bytes);
            loopFlag = pollKeys(&record, &run.confirmed);
        } else {
            displnBuf(run.buffer, "Looking for best safe overclock...", 0, 1);
            displnBuf(run.buffer, "(press reset in case of freeze to go on)", 0, 1);
            // The check's buffer is asked for once, at the first search
            // pass, while the confirmed word is in force.
            if (!selfCheckOn(&run.check)) {
                displnBuf(run.buffer, "(self-check off: not enough memory)", 0, 1);
            }
            if (record.phase == PHASE_BEGIN) {
                loopFlag = searchBegin(&record, &run);
            } else {
                loopFlag = searchStep(&record, &run);
            }
        }
    }

    releaseSelfCheck(&run.check);
    releaseMem(run.buffer);
    return 0;
}
