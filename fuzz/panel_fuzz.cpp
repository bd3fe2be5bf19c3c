// Fuzz target (b): the frequency panel on any clock word and the text
// drawers on any string, into an off-screen buffer of exactly the frame's
// size in either format (4-bit grey, 16-bit colour), so that AddressSanitizer
// sees every byte written outside it. A fault of the device model (for
// instance a print into too small a buffer) aborts as well.
//
// Input: byte 0 bit 0 colour, bits 1-2 the drawer; then that drawer's
// arguments, little-endian, and the text to the end (byte 1 splits it into
// several lines for displnBuf).
//   0 dispcpuconfig: word, start word, last word (the panel's markers), m
//   1 drwBufStrRGB: x, y (32-bit), wrap, red, green, blue (16-bit), text
//   2 displnBuf: wrap, transparent, text
//   3 displnBuf from a cursor set anywhere: row, column (32-bit), wrap,
//     transparent, text
#include "clock/clock.h"
#include "display/console.h"
#include "display/panel.h"
#include "graphics/screen.h"
#include "platform/host/host.h"
#include "sim/device/device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern int32_t _hwtype;
extern int32_t __is_touchpad;

namespace {

// Reads little-endian values from the input; zeros past its end.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint32_t bytes(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t b = at < size ? data[at] : 0;
            ++at;
            v |= b << (8 * i);
        }
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(bytes(4)); }
    int32_t i16() { return static_cast<int16_t>(bytes(2)); }
    int32_t i8() { return static_cast<int8_t>(bytes(1)); }
    std::string rest() {
        std::string s;
        for (; at < size; ++at) {
            s += data[at] == 0 ? ' ' : static_cast<char>(data[at]);
        }
        return s;
    }
};

std::unique_ptr<sim::Device> devices[2];

sim::Device& deviceFor(bool colour) {
    auto& d = devices[colour ? 1 : 0];
    if (!d) {
        char pattern[] = "/tmp/zorpa-fuzz-panel-XXXXXX";
        sim::DeviceConfig c;
        c.model = colour ? sim::Model::Colour : sim::Model::Grey;
        c.storeDir = mkdtemp(pattern);
        d = std::make_unique<sim::Device>(c);
        d->addObserver([](const sim::Event& e) {
            if (e.kind == sim::Event::Kind::Fault) {
                std::fprintf(stderr, "panel_fuzz: device fault: %s\n", e.text.c_str());
            }
        });
    }
    return *d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool colour = data[0] & 1;
    const int drawer = (data[0] >> 1) & 3;
    Reader in{data, size, 1};

    sim::Device& dev = deviceFor(colour);
    dev.beginBoot(false);
    hostAttach(&dev);
    _hwtype = -1;
    __is_touchpad = -1;
    mode_bits = 4;
    initScr();
    resetConsole();
    const size_t bytes = colour ? BUFFER_BYTES_COLOUR : BUFFER_BYTES_GREY;
    std::vector<uint8_t> buffer(bytes, 0x5A);

    switch (drawer) {
    case 0: {
        int32_t word = in.i32(), start = in.i32(), last = in.i32();
        m = in.i8();
        base_orig = getBaseconfig(start);
        cpu_orig = getCPUconfig(start);
        ahb_orig = getAHBconfig(start);
        base_last = getBaseconfig(last);
        cpu_last = getCPUconfig(last);
        ahb_last = getAHBconfig(last);
        dispcpuconfig(buffer.data(), word);
        break;
    }
    case 1: {
        int32_t x = in.i32(), y = in.i32(), wrap = in.i8();
        int32_t red = in.i16(), green = in.i16(), blue = in.i16();
        std::string text = in.rest();
        drwBufStrRGB(buffer.data(), x, y, text.c_str(), wrap, red, green, blue);
        break;
    }
    default: {
        if (drawer == 3) {
            setConsoleRow(in.i32());
            setConsoleCol(in.i32());
        }
        int32_t wrap = in.i8(), transparent = in.i8();
        std::string text = in.rest();
        // Byte 1 splits the text into lines, each drawn in turn.
        size_t from = 0;
        for (;;) {
            size_t end = text.find('\x01', from);
            std::string one = text.substr(from, end == std::string::npos ? end : end - from);
            displnBuf(buffer.data(), one.c_str(), wrap, transparent);
            if (end == std::string::npos) {
                break;
            }
            from = end + 1;
        }
        break;
    }
    }
    hostAttach(nullptr);
    return 0;
}
