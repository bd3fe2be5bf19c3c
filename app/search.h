// The unattended search for the best safe overclock, one step per pass of
// the main loop, carried across freezes and resets by the state file and
// the startup copy.
#ifndef ZORPA_APP_SEARCH_H
#define ZORPA_APP_SEARCH_H

#include "app/selfcheck.h"
#include "app/state.h"

#include <stdint.h>

// Width, in MHz, within which a second failure confirms a first freeze: one
// Base step. An error the self-check finds needs no second.
const int32_t RECOVERY_WINDOW = 6;

// What both search steps need from the main program.
struct SearchContext {
    uint8_t* buffer;     // the off-screen buffer, already holding the pass's text
    uint32_t bytes;      // its size, copied whole to the screen
    int32_t ahbLimit;    // MHz the AHB frequency must not exceed
    int32_t confirmed;   // the word put in force while the record is written
    int32_t floorCpu;    // MHz: no word with a slower CPU goes in force
    const char* ownPath; // the program's own file, source of the startup copy
    SelfCheck check;     // the self-check's buffer, asked for at the first search pass
};

// First pass of a search (phase PHASE_BEGIN): installs the startup copy and
// trades CPU divisor for Base so that the CPU frequency does not rise.
// Returns the loop flag: 0 go on, -1 the search has finished.
int32_t searchBegin(StateRecord* record, SearchContext* context);

// Every later pass: notices a reset since the word under test went in force
// and applies the freeze rule; or, the word having run the whole pass, runs
// the self-check (app/selfcheck.h) and, when it finds an error, puts the
// confirmed word back in force at once and takes the error as proof that
// the word fails (no second try); or else takes one
// Base step. A record whose
// word under test would stop the clock begins the search again (searchBegin
// from the confirmed word). Returns the loop flag as searchBegin does.
int32_t searchStep(StateRecord* record, SearchContext* context);

#endif
