// The graphics library: the off-screen buffer in the screen's own pixel
// format (4-bit grey or 16-bit RGB565), the 8x12 font, lines, boxes and
// pictures. Every shape is drawn pixel by pixel through the two pixel
// writers, which clip to the 320x240 screen.
#ifndef ZORPA_GRAPHICS_SCREEN_H
#define ZORPA_GRAPHICS_SCREEN_H

#include <stdint.h>

const int32_t SCREEN_WIDTH = 320;
const int32_t SCREEN_HEIGHT = 240;
const uint32_t BUFFER_BYTES_GREY = 38400;    // 4 bits a pixel
const uint32_t BUFFER_BYTES_COLOUR = 153600; // 16 bits a pixel

extern int32_t mode_bits;         // bits per pixel of the buffers written: 4 or 16
extern uint8_t* SCREEN_BASE_ADDR; // the LCD memory, set by initScr
extern uint8_t* addr;             // the LCD memory, set by initScr
// 1 when the LCD's frame is the native 240x320 panel (set by initScr).
extern int32_t screen_transposed;

// ---- Buffer and pixels ----
void initScr();
void setBufPixel(uint8_t* buffer, int32_t x, int32_t y, int32_t level);
void setBufPixelRGB(uint8_t* buffer, int32_t x, int32_t y, int32_t red, int32_t green,
                    int32_t blue);
void clrBuf(uint8_t* buffer);
void clrScr();
void refreshScr(const uint8_t* buffer);
void copyTransposed(uint8_t* frame, const uint8_t* buffer);

// ---- Text in the 8x12 font ----
void putBufChar(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t transparent);
void putBufCharRGB(uint8_t* buffer, int32_t x, int32_t y, int32_t code, int32_t red, int32_t green,
                   int32_t blue);
void drwBufStr(uint8_t* buffer, int32_t x, int32_t y, const char* text, int32_t wrap,
               int32_t transparent);
void drwBufStrRGB(uint8_t* buffer, int32_t x, int32_t y, const char* text, int32_t wrap,
                  int32_t red, int32_t green, int32_t blue);
// Takes the same arguments as drwBufStr and disregards the first.
void drwStr(uint8_t* ignored, int32_t x, int32_t y, const char* text, int32_t wrap,
            int32_t transparent);
void drwStrRGB(int32_t x, int32_t y, const char* text, int32_t wrap, int32_t red, int32_t green,
               int32_t blue);

// ---- Lines, boxes and pictures ----
void drwBufHoriz(uint8_t* buffer, int32_t y, int32_t x1, int32_t x2, int32_t red, int32_t green,
                 int32_t blue);
void drwBufVert(uint8_t* buffer, int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green,
                int32_t blue);
void drwBufBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
               int32_t green, int32_t blue);
void drwBufFullBox(uint8_t* buffer, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red,
                   int32_t green, int32_t blue);
void clrBufBox(uint8_t* buffer, int32_t x, int32_t y, int32_t width, int32_t height);
void dispBufImgRGB(uint8_t* buffer, int32_t x, int32_t y, const uint8_t* picture, int32_t width,
                   int32_t height);
void dispBufIMG(uint8_t* buffer, int32_t x, int32_t y, const uint8_t* picture, int32_t width,
                int32_t height, float step);
void drwHoriz(int32_t y, int32_t x1, int32_t x2, int32_t red, int32_t green, int32_t blue);
void drwVert(int32_t x, int32_t y1, int32_t y2, int32_t red, int32_t green, int32_t blue);
void drwBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red, int32_t green,
            int32_t blue);
void drwFullBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t red, int32_t green,
                int32_t blue);
void clrBox(int32_t x, int32_t y, int32_t width, int32_t height);
void dispImgRGB(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height);
void dispIMG(int32_t x, int32_t y, const uint8_t* picture, int32_t width, int32_t height,
             float step);

#endif
