#include "sim/window/window_speed.h"

namespace sim {

std::string speedName(Speed speed) {
    switch (speed) {
    case Speed::ThirtySecond:
        return "1/32x";
    case Speed::Eighth:
        return "1/8x";
    case Speed::Quarter:
        return "1/4x";
    case Speed::Half:
        return "1/2x";
    case Speed::One:
        return "1x";
    case Speed::Fastest:
        return "fastest";
    }
    return "";
}

double frameCap(Speed speed) {
    // 1x: the pace of a handheld redrawing its panel, about 30 frames a
    // second; the slower speeds stretch it so that a search's passes and its
    // messages can be read as they go by.
    const double ONE_X = 30;
    switch (speed) {
    case Speed::ThirtySecond:
        return ONE_X / 32;
    case Speed::Eighth:
        return ONE_X / 8;
    case Speed::Quarter:
        return ONE_X / 4;
    case Speed::Half:
        return ONE_X / 2;
    case Speed::One:
        return ONE_X;
    case Speed::Fastest:
        return 0;
    }
    return 0;
}

Speed faster(Speed speed) {
    return speed == Speed::Fastest ? speed : static_cast<Speed>(static_cast<int>(speed) + 1);
}

Speed slower(Speed speed) {
    return speed == Speed::ThirtySecond ? speed : static_cast<Speed>(static_cast<int>(speed) - 1);
}

} // namespace sim
