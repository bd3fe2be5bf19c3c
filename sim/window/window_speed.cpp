/*
 * Gives each speed its label, frame cap and rate of handheld time, and works out when a frame is
 * due on the steady clock. HandheldPace keeps one starting point in handheld seconds and one on
 * that clock; due() measures from the pair and restart() replaces both together. Each frame is
 * timed from that start, not from the frame before, so rounding does not pile up.
 */
#include "sim/window/window_speed.h"

#include <cstdio>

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

double handheldRate(Speed speed) {
    switch (speed) {
    case Speed::ThirtySecond:
        return 1.0 / 32;
    case Speed::Eighth:
        return 1.0 / 8;
    case Speed::Quarter:
        return 1.0 / 4;
    case Speed::Half:
        return 1.0 / 2;
    case Speed::One:
        return 1;
    case Speed::Fastest:
        return 0;
    }
    return 0;
}

void HandheldPace::restart(double handheld, TimePoint now) {
    handheld0_ = handheld;
    wall0_ = now;
    fresh_ = false;
}

HandheldPace::TimePoint HandheldPace::due(double handheld, TimePoint now, Speed speed) {
    double rate = handheldRate(speed);
    // The speed is recorded even at Fastest, so leaving Fastest counts as a change and starts
    // afresh. After a restart no handheld time has passed, and the frame is due now.
    if (fresh_ || speed != speed_) {
        speed_ = speed;
        restart(handheld, now);
    }
    // Fastest has rate 0 and must leave before the division.
    if (rate <= 0) {
        return now;
    }
    // With the start at 2.0 s, a frame at 2.5 s is due 0.5 / 0.5 = 1 s after wall0_ at 1/2x.
    auto due = wall0_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>((handheld - handheld0_) / rate));
    if (now - due > std::chrono::duration<double>(PACE_SLACK)) {
        restart(handheld, now);
        return now;
    }
    return due;
}

std::string handheldPaceText(Speed speed, int32_t cpuMHz, double handheldSeconds,
                             double wallSeconds) {
    char b[128];
    std::snprintf(b, sizeof b, "%s: handheld at CPU %d MHz, key to frame %.2f s (here %.2f s)",
                  speedName(speed).c_str(), cpuMHz, handheldSeconds, wallSeconds);
    return b;
}

Speed faster(Speed speed) {
    // Counts on the enum listing the speeds from slowest to fastest without gaps.
    return speed == Speed::Fastest ? speed : static_cast<Speed>(static_cast<int>(speed) + 1);
}

Speed slower(Speed speed) {
    return speed == Speed::ThirtySecond ? speed : static_cast<Speed>(static_cast<int>(speed) - 1);
}

} // namespace sim
