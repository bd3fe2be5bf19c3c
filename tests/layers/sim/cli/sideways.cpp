// A planted include from one front end into the other, for the test of
// scripts/check-layers.
#include "sim/session/session.h"
#include "sim/window/window.h"
