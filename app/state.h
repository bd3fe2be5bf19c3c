// The state file, which outlives a run and a reset, and the startup copy
// that carries a search across resets.
#ifndef ZORPA_APP_STATE_H
#define ZORPA_APP_STATE_H

#include <stdint.h>

// The 20 bytes of the state file, as they lie in memory (little-endian).
struct StateRecord {
    int32_t config;      // saved clock word; the working word during a run
    int32_t phase;       // search phase, PHASE_*
    int32_t testConfig;  // the word the search put, or was about to put, in force
    int32_t baseCeiling; // Base (MHz) the search must stay below; 0 = none yet
    int32_t freezeBase;  // Base (MHz) of a freeze not yet confirmed; 0 = none
};

const int32_t PHASE_IDLE = 0;
const int32_t PHASE_BEGIN = 1;
const int32_t PHASE_SEARCHING = 3;
const int32_t PHASE_STEPPED_BACK = 4;
// The search stopped without a result, on its own (not on top of 3): its
// self-check failed under a word known to be good, so the program or the
// handheld is damaged. No search is under way; `config` holds the word the
// handheld powers on with, put back in force, and `testConfig` the word
// under test when it stopped. A start treats it as PHASE_IDLE.
const int32_t PHASE_STOPPED = 8;

// 1 when `phase` is that of a search under way (neither idle nor stopped).
inline int32_t searchUnderWay(int32_t phase) {
    return phase != PHASE_IDLE && phase != PHASE_STOPPED ? 1 : 0;
}

extern const char STATE_FILE_PATH[];   // "/documents/ndless/zorpa.cfg.tns"
extern const char STARTUP_DIR_PATH[];  // "/documents/ndless/startup/"
extern const char STARTUP_COPY_DIR[];  // "/documents/ndless/startup/z/"
extern const char STARTUP_COPY_PATH[]; // "/documents/ndless/startup/z/z.tns"

int32_t getState(StateRecord* record);
int32_t setState(const StateRecord* record);
int32_t copy(const char* source, const char* destination);
void installStartupCopy(const char* ownPath);
int32_t isStartupCopy(const char* ownPath);
void removeTFiles();

#endif
