// A planted include from the web page's front end into the command line's,
// for the test of scripts/check-layers.
#include "sim/session/session.h"
#include "sim/cli/options.h"
