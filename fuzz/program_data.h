// The writable data of the program library (zorpa_fuzz_program): taken as it
// is at load, before the program has run, and put back before every start,
// so that each start finds every global at its initial value.
#ifndef ZORPA_FUZZ_PROGRAM_DATA_H
#define ZORPA_FUZZ_PROGRAM_DATA_H

// Takes the picture of the library's .data and .bss; aborts when the
// library is not loaded. Call once, before the program first runs.
void keepProgramData();
// Puts the picture back.
void restoreProgramData();

#endif
