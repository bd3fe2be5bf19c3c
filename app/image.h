// The program's check of its own file, made before main when it starts as
// the startup copy at power-on: a copy cut short by a reset while it was
// being written must not run.
#ifndef ZORPA_APP_IMAGE_H
#define ZORPA_APP_IMAGE_H

#include <stdint.h>

int32_t ownFileWhole(const char* ownPath);

// Run by the program's entry zorpaStart (platform/platform.h) with the
// launcher's argc and argv, before main.
extern "C" int32_t startCheck(int32_t argc, char** argv);

// The program's main loop and its start-up (app/zorpa.cpp).
int main(int argc, char** argv);

#endif
