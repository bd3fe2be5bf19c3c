/*
 * Expands a printf-style format in one pass, copying plain text and taking arguments from `args`
 * in the order the conversions appear. Numbers and characters go through the host's snprintf;
 * strings are padded by hand. On failure `out` keeps the text produced so far.
 */
#include "sim/device/format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim {

bool formatText(const char* format, PrintArgs& args, std::string& out, std::string& error) {
    out.clear();
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* start = p++;
        std::string flags;
        // The test for 0 is needed because strchr also finds the terminator, which would carry `p`
        // past the end.
        while (*p != 0 && std::strchr("-0+ ", *p) != nullptr) {
            flags += *p++;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p++ - '0');
            // Checked after each digit, so `width` cannot overflow and a padded number fits
            // `piece`.
            if (width > 512) {
                error = "print width too large";
                return false;
            }
        }
        // For "%05d" the flags loop takes the 0, leaving width 5, and this rebuilds "%05".
        std::string conversion = "%" + flags + (width > 0 ? std::to_string(width) : "");
        char piece[600];
        switch (*p) {
        case '%':
            out += '%';
            continue;
        case 'd':
        case 'i':
            std::snprintf(piece, sizeof piece, (conversion + "d").c_str(), args.nextInt());
            break;
        case 'u':
        case 'x':
        case 'X':
            std::snprintf(piece, sizeof piece, (conversion + *p).c_str(),
                          static_cast<unsigned>(args.nextInt()));
            break;
        case 'c':
            std::snprintf(piece, sizeof piece, (conversion + "c").c_str(), args.nextInt() & 0xFF);
            break;
        // Bypasses `piece`, so a string may be longer than that buffer.
        case 's': {
            const char* s = args.nextString();
            if (s == nullptr) {
                error = "print of a string at a bad address";
                return false;
            }
            out += std::string(std::max(0, width - static_cast<int>(std::strlen(s))), ' ') + s;
            if (flags.find('-') != std::string::npos) {
                // Left-justified: move the padding behind the text.
                size_t len = std::strlen(s);
                size_t pad = width > static_cast<int>(len) ? width - len : 0;
                // With "%-5s" and "ab", `out` ends in three spaces and "ab"; the spaces are erased
                // and appended again.
                out.erase(out.size() - len - pad, pad);
                out += std::string(pad, ' ');
            }
            continue;
        }
        default:
            error = "print conversion \"" + std::string(start, p + (*p != 0 ? 1 : 0)) +
                    "\" is not modelled";
            return false;
        }
        out += piece;
    }
    return true;
}

} // namespace sim
