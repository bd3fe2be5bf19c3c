// The program's check of its own file, made before main when it starts as
// the startup copy at power-on: a copy cut short by a reset while it was
// being written must not run.
#ifndef ZORPA_APP_IMAGE_H
#define ZORPA_APP_IMAGE_H

#include <stdint.h>

int32_t ownFileWhole(const char* ownPath);

// Called by the platform's entry (platform/handheld/start.S after the
// relocation and the zeroing of .bss, platform/host/host.cpp on the device
// model) with the launcher's argc and argv, before main.
extern "C" int32_t startCheck(int32_t argc, char** argv);

#endif
