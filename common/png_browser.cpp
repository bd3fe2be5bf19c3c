// PNG encoding where libpng is not at hand (the browser's page): none here.
// The page encodes its screenshots with the browser's own PNG encoder, from
// the frame it draws (sim/web/); a script's `screenshot` command says it
// cannot encode.
#include "common/png.h"

namespace sim {

std::vector<uint8_t> encodePng(const RgbImage&) {
    return {};
}

} // namespace sim
