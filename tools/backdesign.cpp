// zorpa-backdesign: draws the background picture graphics/back.png.
//
//   zorpa-backdesign OUTPUT.png
//   zorpa-backdesign --check PICTURE.png
//
// The picture is 320x240 and follows the screen's layout:
//   rows   0..83   the title band: the name "zorpa" in large geometric
//                  letters and a clock signal whose period shortens, on a
//                  dark blue gradient, closed by an orange rule;
//   rows  84..119  a plain light band for the help lines (black text);
//   row  120       a grey rule;
//   rows 121..239  a light panel for the three gauges (rows 121..157,
//                  162..198, 203..239), with slightly darker bands in the
//                  gaps between them.
// On the grey-scale model each component is lifted half-way to white and
// only its top three bits then count. The light areas keep those bits at 7
// (the gap bands at 6), so that they become the lightest grey levels and
// black text stays readable; the title band's gradient keeps them at one
// grey level, so that it shows no step there.
//
// With --check nothing is written: the tool fails unless PICTURE holds the
// same pixels that it draws.
#include "common/png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

const int WIDTH = 320;
const int HEIGHT = 240;
const int SUBSAMPLES = 4; // per axis, for the edges of letters and lines

struct Colour {
    double r, g, b;
};

const Colour TITLE_TOP = {14, 36, 68};
const Colour TITLE_BOTTOM = {30, 62, 126};
const Colour LETTER = {255, 255, 255};
const Colour LETTER_SHADOW = {6, 18, 38};
const Colour SIGNAL = {96, 214, 226};
const Colour RULE_ACCENT = {240, 148, 44};
const Colour HELP_BAND = {246, 243, 235};
const Colour RULE_GREY = {150, 164, 182};
const Colour PANEL = {232, 238, 244};
const Colour PANEL_GAP = {214, 222, 232};

// A shape: whether a point (in pixels, y down) lies inside.
using Shape = std::function<bool(double x, double y)>;

Shape rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A ring of outer radius `outer` and stroke `stroke` around (cx, cy).
Shape ring(double cx, double cy, double outer, double stroke) {
    return [=](double x, double y) {
        double d = std::hypot(x - cx, y - cy);
        return d <= outer && d >= outer - stroke;
    };
}

// A stroke of width `w` from (x0, y0) to (x1, y1) with flat ends.
Shape bar(double x0, double y0, double x1, double y1, double w) {
    return [=](double x, double y) {
        double dx = x1 - x0, dy = y1 - y0;
        double len2 = dx * dx + dy * dy;
        double t = ((x - x0) * dx + (y - y0) * dy) / len2;
        if (t < 0 || t > 1) {
            return false;
        }
        double px = x0 + t * dx - x, py = y0 + t * dy - y;
        return px * px + py * py <= (w / 2) * (w / 2);
    };
}

Shape both(Shape a, Shape b) {
    return [=](double x, double y) { return a(x, y) || b(x, y); };
}
Shape clip(Shape a, Shape window) {
    return [=](double x, double y) { return a(x, y) && window(x, y); };
}

// Lower-case geometric letters on the x-height band top..top + H.
const double TOP = 17;
const double H = 34;       // x-height
const double STROKE = 7;   // stem width
const double DESCENT = 15; // the p's stem below the baseline
const double RADIUS = H / 2;

Shape letterZ(double left) {
    double w = 27;
    Shape top = rect(left, TOP, left + w, TOP + STROKE - 1);
    Shape bottom = rect(left, TOP + H - STROKE + 1, left + w, TOP + H);
    Shape diagonal = clip(bar(left + w - 3, TOP + STROKE - 2, left + 3, TOP + H - STROKE + 2, 8.5),
                          rect(left, TOP, left + w, TOP + H));
    return both(both(top, bottom), diagonal);
}

Shape letterO(double left) {
    return ring(left + RADIUS, TOP + RADIUS, RADIUS, STROKE);
}

Shape letterR(double left) {
    Shape stem = rect(left, TOP, left + STROKE, TOP + H);
    // The shoulder: the top of a ring that leaves the stem and ends before
    // the ring's right side.
    double r = 14;
    double cx = left + STROKE + r - 5;
    Shape arc = clip(ring(cx, TOP + r, r, STROKE - 0.5),
                     rect(left + STROKE - 1, TOP, cx + 0.55 * r, TOP + 0.55 * r));
    return both(stem, arc);
}

Shape letterP(double left) {
    return both(rect(left, TOP, left + STROKE, TOP + H + DESCENT), letterO(left));
}

Shape letterA(double left) {
    return both(letterO(left), rect(left + 2 * RADIUS - STROKE, TOP, left + 2 * RADIUS, TOP + H));
}

// The clock signal: a square wave from x0 whose half periods (in pixels)
// shrink from left to right, drawn as a line of width `w` between the
// levels `high` and `low`.
Shape clockSignal(double x0, double high, double low, double w) {
    const double halves[] = {12, 12, 10, 10, 8, 8, 6, 6, 5, 5, 4, 4};
    std::vector<Shape> parts;
    double x = x0;
    double level = low;
    for (double half : halves) {
        parts.push_back(rect(x - w / 2, level - w / 2, x + half + w / 2, level + w / 2));
        x += half;
        double to = level == low ? high : low;
        parts.push_back(
            rect(x - w / 2, std::min(level, to) - w / 2, x + w / 2, std::max(level, to) + w / 2));
        level = to;
    }
    parts.push_back(rect(x - w / 2, level - w / 2, x + 8 + w / 2, level + w / 2));
    return [parts](double px, double py) {
        for (const Shape& s : parts) {
            if (s(px, py)) {
                return true;
            }
        }
        return false;
    };
}

// Share of pixel (x, y) that the shape covers.
double coverage(const Shape& s, int x, int y) {
    int inside = 0;
    for (int j = 0; j < SUBSAMPLES; ++j) {
        for (int i = 0; i < SUBSAMPLES; ++i) {
            if (s(x + (i + 0.5) / SUBSAMPLES, y + (j + 0.5) / SUBSAMPLES)) {
                ++inside;
            }
        }
    }
    return static_cast<double>(inside) / (SUBSAMPLES * SUBSAMPLES);
}

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void put(sim::RgbImage& image, int x, int y, Colour c) {
    uint8_t* p = image.at(x, y);
    p[0] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 255.0)));
    p[1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 255.0)));
    p[2] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 255.0)));
}

Colour get(const sim::RgbImage& image, int x, int y) {
    const uint8_t* p = image.at(x, y);
    return {double(p[0]), double(p[1]), double(p[2])};
}

// Paints the shape over rows y0..y1 - 1 in colour c, blending its edges.
void paint(sim::RgbImage& image, const Shape& s, Colour c, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            double a = coverage(s, x, y);
            if (a > 0) {
                put(image, x, y, mix(get(image, x, y), c, a));
            }
        }
    }
}

sim::RgbImage draw() {
    sim::RgbImage image = sim::makeImage(WIDTH, HEIGHT);
    const int titleEnd = 80; // the orange rule takes rows 80..83
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            Colour c;
            if (y < titleEnd) {
                // Darker at the top left, lighter towards the bottom right.
                double t = (y + 0.25 * x) / (titleEnd + 0.25 * WIDTH);
                c = mix(TITLE_TOP, TITLE_BOTTOM, t);
            } else if (y < 84) {
                c = RULE_ACCENT;
            } else if (y < 120) {
                c = HELP_BAND;
            } else if (y == 120) {
                c = RULE_GREY;
            } else if ((y >= 158 && y <= 161) || (y >= 199 && y <= 202)) {
                c = PANEL_GAP;
            } else {
                c = PANEL;
            }
            put(image, x, y, c);
        }
    }
    const double left = 18, gap = 6;
    double x = left;
    Shape name = letterZ(x);
    x += 27 + gap;
    name = both(name, letterO(x));
    x += 2 * RADIUS + gap;
    name = both(name, letterR(x));
    x += 21 + gap;
    name = both(name, letterP(x));
    x += 2 * RADIUS + gap;
    name = both(name, letterA(x));
    Shape shadow = [name](double px, double py) { return name(px - 2, py - 2); };
    paint(image, shadow, LETTER_SHADOW, 0, titleEnd);
    paint(image, name, LETTER, 0, titleEnd);
    paint(image, clockSignal(208, 24, 50, 2.5), SIGNAL, 0, titleEnd);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n       %s --check PICTURE.png\n", argv[0],
                     argv[0]);
        return 2;
    }
    sim::RgbImage image = draw();
    std::string error;
    if (!check) {
        if (!sim::writePng(argv[1], image, &error)) {
            std::fprintf(stderr, "zorpa-backdesign: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    std::optional<sim::RgbImage> committed = sim::readPng(argv[2], &error);
    if (!committed) {
        std::fprintf(stderr, "zorpa-backdesign: %s\n", error.c_str());
        return 1;
    }
    if (committed->width != image.width || committed->height != image.height ||
        committed->pixels != image.pixels) {
        std::fprintf(stderr,
                     "zorpa-backdesign: %s is not the picture this tool draws; build the "
                     "target update-back to renew it\n",
                     argv[2]);
        return 1;
    }
    return 0;
}
