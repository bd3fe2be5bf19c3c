// The host build's placement of the early part of the program: none. The
// program module is loaded whole by the native engine; only zorpa.tns has a
// first chunk that must hold the start-up (platform/handheld/early.h).
#ifndef ZORPA_PLATFORM_HOST_EARLY_H
#define ZORPA_PLATFORM_HOST_EARLY_H

#define EARLY_CODE
#define EARLY_DATA

#endif
