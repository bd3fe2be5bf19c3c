#include "sim/device/handheld_map.h"
#include "sim/shared/text.h"

#include <cstdio>

namespace sim {
namespace hw {

std::string hex(uint32_t value) {
    return hexWord(value);
}

} // namespace hw
} // namespace sim
