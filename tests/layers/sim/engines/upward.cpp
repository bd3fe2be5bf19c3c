// A planted include against the layers, for the test of scripts/check-layers.
#include "sim/cli/options.h"
