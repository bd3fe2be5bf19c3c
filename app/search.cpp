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

// Lowers the Base of `word` by one step (decreaseBaseconfig), but not to a
// word that would stop the clock: on the colour model the step below 6 MHz
// is 0 MHz. Returns 1 when it lowered, 0 when it left the word as it was.
int32_t lowerBase(int32_t* word) {
    int32_t lower = *word;
    if (!decreaseBaseconfig(&lower) || !isRunnableConfig(lower)) {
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
        if (!lowerBase(&record->testConfig)) {
            break;
        }
        record->phase |= PHASE_STEPPED_BACK;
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
    setState(record);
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
        if (!lowerBase(&record->testConfig)) {
            break;
        }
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
        // back in force at once, and the error is believed at once.
        setConfig(context->confirmed);
        displn("Error detected - recovering...", 0, 1);
        countFailure(record, 1);
    } else if (record->phase & PHASE_STEPPED_BACK) {
        // The word below the ceiling survived: settle one step lower still.
        lowerBase(&record->testConfig);
        record->phase = PHASE_IDLE;
    } else if (!increaseBaseconfig(&record->testConfig)) {
        // Base at its top without a freeze: that is the result.
        record->phase = PHASE_IDLE;
    }
    return finishPass(record, context);
}
