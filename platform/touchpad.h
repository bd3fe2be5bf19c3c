// The touchpad read as a three-by-three grid of zones.
#ifndef ZORPA_PLATFORM_TOUCHPAD_H
#define ZORPA_PLATFORM_TOUCHPAD_H

#include <stdint.h>

// Dimensions of the pad, in the units of the report's x and y.
struct touchpad_info_t {
    uint16_t width;
    uint16_t height;
};

// Bytes 0..10 are registers 0x00..0x0A of page 0x04; `arrow` is computed.
struct touchpad_report_t {
    uint8_t contact;
    uint8_t proximity;
    uint16_t x;
    uint16_t y;
    uint8_t motion[4];
    uint8_t pressed;
    uint8_t arrow;
};

// Arrow codes, clockwise from up; 9 is the centre.
const int32_t ARROW_NONE = 0;
const int32_t ARROW_UP = 1;
const int32_t ARROW_RIGHT = 3;
const int32_t ARROW_DOWN = 5;
const int32_t ARROW_LEFT = 7;
const int32_t ARROW_CENTRE = 9;

extern touchpad_info_t touchpad_info;
extern uint8_t touchpad_info_cached;

touchpad_info_t* touchpad_getinfo();
int32_t touchpad_scan(touchpad_report_t* report);
int32_t touchpad_arrow_pressed(int32_t arrow);

#endif
