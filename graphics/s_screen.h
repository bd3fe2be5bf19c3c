// The background picture: 320x240 pixels, 3 bytes a pixel (blue, green, red),
// rows stored from the bottom up. Generated at build time from
// graphics/back.png.
#ifndef ZORPA_GRAPHICS_S_SCREEN_H
#define ZORPA_GRAPHICS_S_SCREEN_H

#include <stdint.h>

const int32_t BACK_WIDTH = 320;
const int32_t BACK_HEIGHT = 240;
extern const uint8_t back[230400];

#endif
