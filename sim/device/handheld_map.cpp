#include "sim/device/handheld_map.h"

#include <cstdio>

namespace sim {
namespace hw {

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace hw
} // namespace sim
