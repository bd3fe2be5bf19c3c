// The safe-overclock search. Each pass ends the same way: keep Base below
// the ceiling, clamp AHB, show the word under test, write the record while
// the confirmed word is in force, and only then put the word under test in
// force. The record on file therefore always names the word about to run,
// and a freeze of that word is noticed at the next start.
#include "app/search.h"

#include "app/program.h"
#include "app/selfcheck.h"
#include "clock/clock.h"
#include "display/console.h"
#include "display/panel.h"
#include "platform/platform.h"

namespace {

// Why a search stops without a result (stopSearch).
const int32_t STOP_DAMAGED = 0; // the check failed under a word known to be good
const int32_t STOP_NO_ROOM = 1; // the record could not be written

// What the screen says when the search stops, by STOP_*.
const char DAMAGED_TEXT[] = "Search stopped: the self-check failed\n"
                            "at a clock that is known to be safe.\n"
                            "The program or the handheld is damaged.\n"
                            "The power-on clock is back in force.\n"
                            "\n";
const char NO_ROOM_TEXT[] = "Search stopped:\n"
                            "not enough room to save the search.\n"
                            "The power-on clock is back in force.\n"
                            "\n";

// Stops the search safely, for the reason `why` (STOP_*): the confirmed
// word (the one the handheld started with) back in force, the record
// marked PHASE_STOPPED with that word as `config` (when the file can be
// written at all), then the startup copy removed, so that no later
// power-on carries the search on; the screen says why and the program ends
// once the escape key is down. A reset after the record and before the
// copy's removal leaves a copy that, finding no search under way, removes
// itself at the next power-on. Returns the loop flag -1.
int32_t stopSearch(StateRecord* record, SearchContext* context, int32_t why) {
    setConfig(context->confirmed);
    record->phase = PHASE_STOPPED;
    record->config = context->confirmed;
    setState(record);
    removeTFiles();
    showNotice(context->buffer, context->bytes, why == STOP_DAMAGED ? DAMAGED_TEXT : NO_ROOM_TEXT);
    return -1;
}

// Lowers the Base of `word` by one step (decreaseBaseconfig), but not to a
// word that would stop the clock (on the colour model the step below 6 MHz
// is 0 MHz), nor to one whose CPU frequency is below `floorCpu`, the word
// the handheld started with: that word is known to run, so no result need
// ever be slower. Returns 1 when it lowered, 0 when it left the word as it
// was.
int32_t lowerBase(int32_t* word, int32_t floorCpu) {
    int32_t lower = *word;
    if (!decreaseBaseconfig(&lower) || !isRunnableConfig(lower) || getCPUconfig(lower) < floorCpu) {
        return 0;
    }
    *word = lower;
    return 1;
}

// The rule for a failure of the word under test at the Base of
// `testConfig`: a freeze noticed after the reset (`conclusive` 0), or an
// error the self-check found (`conclusive` 1). A freeze may come from
// outside the word (a knock, a flat battery) and is believed only when a
// second one comes at or near the same Base; the check cannot fail on a
// sound handheld, so its first error is proof at once.
void countFailure(StateRecord* record, int32_t conclusive) {
    int32_t failedBase = getBaseconfig(record->testConfig);
    int32_t near = record->freezeBase != 0 && record->freezeBase + RECOVERY_WINDOW >= failedBase;
    if (!conclusive && !near) {
        // A first freeze here is not believed: the same word runs again.
        record->freezeBase = failedBase;
        return;
    }
    // Confirmed: by a second failure at or near the remembered Base, or by
    // the error itself.
    record->baseCeiling = near && record->freezeBase < failedBase ? record->freezeBase : failedBase;
    record->freezeBase = 0;
}

// The tail common to both steps, in its fixed order. Returns the loop flag.
int32_t finishPass(StateRecord* record, SearchContext* context) {
    // Stay below the ceiling; a successful step back marks the search as
    // ending after the next clean pass.
    while (record->baseCeiling != 0 && getBaseconfig(record->testConfig) >= record->baseCeiling) {
        if (!lowerBase(&record->testConfig, context->floorCpu)) {
            break;
        }
        record->phase |= PHASE_STEPPED_BACK;
    }
    if (record->baseCeiling != 0 && getBaseconfig(record->testConfig) >= record->baseCeiling) {
        // A word no faster than the one the handheld started with failed:
        // not the word but the program or the handheld is at fault.
        return stopSearch(record, context, STOP_DAMAGED);
    }
    // AHB at the highest step that does not exceed the limit, as far as the
    // steps allow: first up past the limit, then back down under it.
    while (getAHBconfig(record->testConfig) <= context->ahbLimit) {
        if (!increaseAHBconfig(&record->testConfig)) {
            break;
        }
    }
    while (getAHBconfig(record->testConfig) > context->ahbLimit) {
        if (!decreaseAHBconfig(&record->testConfig)) {
            break;
        }
    }

    dispcpuconfig(context->buffer, record->testConfig);
    showFrame(context->buffer, context->bytes);

    // The file is written with a known-good word in force.
    setConfig(context->confirmed);
    int32_t loopFlag = 0;
    if (record->phase == PHASE_IDLE) {
        record->config = record->testConfig;
        loopFlag = -1;
    }
    if (!setState(record)) {
        // Progress that cannot be recorded would be lost at the next reset,
        // and the search would climb again from the start at every power-on.
        return stopSearch(record, context, STOP_NO_ROOM);
    }
    if (loopFlag < 0) {
        // Only once the record says the search has ended does its copy go: a
        // reset in between leaves a copy that removes itself at the next
        // power-on (main), where the other order would leave a record of a
        // search under way with no copy to carry it on.
        removeTFiles();
    } else {
        // The check's fill is written while the confirmed word is in force:
        // what the next check finds wrong went wrong under the word tested.
        prepareSelfCheck(&context->check);
    }
    setConfig(record->testConfig);
    return loopFlag;
}

} // namespace

int32_t searchBegin(StateRecord* record, SearchContext* context) {
    record->phase = PHASE_SEARCHING;
    if (!isRunnableConfig(record->testConfig)) {
        // Only a damaged record begins with a word that would stop the
        // clock: begin from the word in force instead.
        record->testConfig = context->confirmed;
    }
    installStartupCopy(context->ownPath);

    // Smallest CPU divisor first, then lower Base until the CPU frequency is
    // back at or below where it started (or Base is at its bottom).
    int32_t startCpu = getCPUconfig(record->testConfig);
    while (increaseCPUconfig(&record->testConfig)) {
    }
    while (getCPUconfig(record->testConfig) > startCpu) {
        if (!lowerBase(&record->testConfig, 0)) {
            break;
        }
    }
    // Never below the word the handheld started with: one step back up
    // when the lowering went past its CPU frequency.
    if (getCPUconfig(record->testConfig) < context->floorCpu) {
        increaseBaseconfig(&record->testConfig);
    }
    return finishPass(record, context);
}

int32_t searchStep(StateRecord* record, SearchContext* context) {
    if (!isRunnableConfig(record->testConfig)) {
        // A damaged or partly written record (say, a state file cut short)
        // names a word under test that would stop the clock; putting it in
        // force would freeze the handheld at every start. The search begins
        // again from the word in force, as with no record at power-on.
        record->testConfig = context->confirmed;
        record->baseCeiling = 0;
        record->freezeBase = 0;
        return searchBegin(record, context);
    }
    if (getMem(CLOCK_CONTROL_ADDR) != record->testConfig) {
        // The clock word is not the one put in force last: the handheld was
        // reset, so the word under test froze. Straight to the screen; the
        // frame copied later in this pass covers it.
        displn("Reset detected - recovering...", 0, 1);
        countFailure(record, 0);
    } else if (!runSelfCheck(&context->check)) {
        // The word under test ran but went wrong: the confirmed word goes
        // back in force at once, and the same check runs again under it,
        // its fill written again. Failing there too, it shows the program
        // or the handheld damaged, not the word (a constant of that fill
        // gone wrong fails it under every word); otherwise the error is the
        // word's, and believed at once.
        setConfig(context->confirmed);
        refillSelfCheck(&context->check);
        if (!runSelfCheck(&context->check)) {
            return stopSearch(record, context, STOP_DAMAGED);
        }
        displn("Error detected - recovering...", 0, 1);
        countFailure(record, 1);
    } else if (record->phase & PHASE_STEPPED_BACK) {
        // The word below the ceiling survived: settle one step lower still
        // (or at the floor, where it is).
        lowerBase(&record->testConfig, context->floorCpu);
        record->phase = PHASE_IDLE;
    } else if (!increaseBaseconfig(&record->testConfig)) {
        // Base at its top without a freeze: that is the result.
        record->phase = PHASE_IDLE;
    }
    return finishPass(record, context);
}
