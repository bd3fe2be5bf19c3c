// zorpa-fontgen: writes graphics/font.cpp, the program's 8x12 font in code
// page 437 order, from bitmap console fonts of 8x13 pixels.
//
//   zorpa-fontgen OUTPUT FONT [FONT...]
//   zorpa-fontgen --check SOURCE FONT [FONT...]
//
// Each FONT is a PSF1 or PSF2 console font (gzip-compressed or not) with a
// Unicode table, such as /usr/share/consolefonts/FullGreek-Fixed13.psf.gz.
// Every code of code page 437 is turned into its Unicode character and
// looked up in the fonts in the order given (the first font that has the
// character wins; for a few characters a close stand-in is tried after the
// character itself in every font). The 13-row glyph is then fitted to the
// 8x12 cell:
//   - one row goes: the top row, or the bottom row when only the top one
//     holds ink, so capitals and digits land in rows 1..9 and descenders in
//     rows 10..11;
//   - an ordinary glyph that touches column 7 is moved left a column, or,
//     when column 0 is used too, loses a column in its middle (columns 3 and
//     4 are merged), so that neighbouring characters never touch; shades,
//     box drawing, blocks and the two inverse symbols keep reaching the edges;
//   - the underscore is stretched over the full width so that it joins;
//   - codes 0, 32 and 255 are blank.
// The result is checked against those layout rules before it is written,
// and the output is the same for the same fonts, whatever their folder.
// With --check nothing is written: the tool fails unless SOURCE holds
// exactly what it would write.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const int CELL_ROWS = 12;
const int SOURCE_ROWS = 13;

// Code page 437: the Unicode character shown for each code, with the
// pictographs at 1..31 and 127 that the IBM PC's character set draws there.
const std::array<uint16_t, 256> CP437 = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, //
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 0x50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 0x70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

// Stand-ins tried when no font has the character itself: the pointers of
// 0x10 and 0x11 are often only present as the geometric-shape triangles.
const std::map<uint16_t, std::vector<uint16_t>> STAND_INS = {
    {0x25BA, {0x25B6, 0x25B8}}, // black right-pointing pointer
    {0x25C4, {0x25C0, 0x25C2}}, // black left-pointing pointer
    {0x00B5, {0x03BC}},         // micro sign, Greek mu
    {0x2219, {0x00B7}},         // bullet operator, middle dot
};

bool isBlankCode(int code) {
    return code == 0 || code == 32 || code == 255;
}

// Glyphs that are meant to reach the cell's edges and join their neighbours:
// the inverse bullet and circle, and the shades, box drawing and blocks.
bool reachesEdges(int code) {
    return code == 0x08 || code == 0x0A || (code >= 0xB0 && code <= 0xDF);
}

bool isDigitOrCapital(int code) {
    return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z');
}

using Glyph = std::array<uint8_t, CELL_ROWS>;

struct ConsoleFont {
    std::string name; // file name without folder and extensions
    int rows = 0;
    std::vector<std::vector<uint8_t>> glyphs; // one byte a row (8 columns)
    std::map<uint32_t, int> byChar;           // Unicode character -> glyph
};

std::vector<uint8_t> readFile(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    int n;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    bool failed = n < 0;
    gzclose(f);
    if (failed) {
        throw std::runtime_error("cannot read " + path);
    }
    return data;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    if (at + 4 > d.size()) {
        throw std::runtime_error("truncated font header");
    }
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

std::string baseName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    for (const char* ext : {".gz", ".psfu", ".psf"}) {
        std::string e = ext;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.erase(name.size() - e.size());
        }
    }
    return name;
}

// Decodes one UTF-8 character of the PSF2 Unicode table at `at`.
uint32_t utf8At(const std::vector<uint8_t>& d, size_t& at, size_t end) {
    uint8_t b = d[at++];
    int more = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = more == 0 ? b : b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (at >= end) {
            throw std::runtime_error("truncated Unicode table");
        }
        c = (c << 6) | (d[at++] & 0x3F);
    }
    return c;
}

ConsoleFont loadFont(const std::string& path) {
    std::vector<uint8_t> d = readFile(path);
    ConsoleFont font;
    font.name = baseName(path);
    size_t headerSize, glyphCount, glyphBytes, width;
    bool hasTable, psf2;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        psf2 = false;
        headerSize = 4;
        glyphCount = (d[2] & 0x01) ? 512 : 256;
        hasTable = (d[2] & 0x06) != 0;
        glyphBytes = d[3];
        font.rows = d[3];
        width = 8;
    } else if (le32(d, 0) == 0x864AB572u) {
        psf2 = true;
        headerSize = le32(d, 8);
        hasTable = (le32(d, 12) & 1) != 0;
        glyphCount = le32(d, 16);
        glyphBytes = le32(d, 20);
        font.rows = static_cast<int>(le32(d, 24));
        width = le32(d, 28);
    } else {
        throw std::runtime_error(path + " is not a PSF console font");
    }
    if (width != 8 || font.rows != SOURCE_ROWS || glyphBytes != static_cast<size_t>(font.rows)) {
        throw std::runtime_error(path + " is " + std::to_string(width) + "x" +
                                 std::to_string(font.rows) + "; an 8x13 font is needed");
    }
    if (!hasTable) {
        throw std::runtime_error(path + " has no Unicode table");
    }
    size_t at = headerSize;
    if (at + glyphCount * glyphBytes > d.size()) {
        throw std::runtime_error(path + " is truncated");
    }
    for (size_t g = 0; g < glyphCount; ++g, at += glyphBytes) {
        font.glyphs.emplace_back(d.begin() + at, d.begin() + at + glyphBytes);
    }
    // The table lists, for each glyph in turn, the characters it shows, then
    // optional character sequences (ignored here), then a terminator.
    for (size_t g = 0; g < glyphCount; ++g) {
        bool inSequence = false;
        while (true) {
            if (at >= d.size()) {
                throw std::runtime_error(path + ": truncated Unicode table");
            }
            uint32_t c;
            if (psf2) {
                if (d[at] == 0xFF) {
                    ++at;
                    break;
                }
                if (d[at] == 0xFE) {
                    ++at;
                    inSequence = true;
                    continue;
                }
                c = utf8At(d, at, d.size());
            } else {
                if (at + 2 > d.size()) {
                    throw std::runtime_error(path + ": truncated Unicode table");
                }
                c = d[at] | (d[at + 1] << 8);
                at += 2;
                if (c == 0xFFFF) {
                    break;
                }
                if (c == 0xFFFE) {
                    inSequence = true;
                    continue;
                }
            }
            if (!inSequence) {
                font.byChar.emplace(c, static_cast<int>(g)); // the first glyph listed wins
            }
        }
    }
    return font;
}

bool columnUsed(const Glyph& g, int column) {
    for (uint8_t row : g) {
        if (row & (0x80 >> column)) {
            return true;
        }
    }
    return false;
}

// Fits a 13-row source glyph to the 12-row cell (see the file comment).
Glyph fitGlyph(int code, const std::vector<uint8_t>& source) {
    int drop = (source[0] != 0 && source[SOURCE_ROWS - 1] == 0) ? SOURCE_ROWS - 1 : 0;
    Glyph g{};
    for (int r = 0, out = 0; r < SOURCE_ROWS; ++r) {
        if (r != drop) {
            g[out++] = source[r];
        }
    }
    if (code == '_') {
        for (uint8_t& row : g) {
            row = row ? 0xFF : 0x00;
        }
    } else if (!reachesEdges(code) && columnUsed(g, 7)) {
        bool leftFree = !columnUsed(g, 0);
        for (uint8_t& row : g) {
            if (leftFree) {
                row = static_cast<uint8_t>(row << 1);
            } else {
                // Columns 0..3 stay, column 3 also takes column 4's ink, 5..7 move left.
                uint8_t merged = static_cast<uint8_t>((row & 0xF0) | ((row & 0x08) << 1));
                row = static_cast<uint8_t>(merged | ((row & 0x07) << 1));
            }
        }
    }
    return g;
}

struct Chosen {
    Glyph glyph{};
    uint32_t character = 0; // what was drawn: the character or its stand-in
    std::string font;       // where it came from, empty for a blank code
};

Chosen chooseGlyph(int code, const std::vector<ConsoleFont>& fonts) {
    Chosen c;
    c.character = CP437[code];
    if (isBlankCode(code)) {
        return c;
    }
    std::vector<uint32_t> wanted = {CP437[code]};
    auto alt = STAND_INS.find(CP437[code]);
    if (alt != STAND_INS.end()) {
        wanted.insert(wanted.end(), alt->second.begin(), alt->second.end());
    }
    for (uint32_t ch : wanted) {
        for (const ConsoleFont& f : fonts) {
            auto it = f.byChar.find(ch);
            if (it != f.byChar.end()) {
                c.glyph = fitGlyph(code, f.glyphs[it->second]);
                c.character = ch;
                c.font = f.name;
                return c;
            }
        }
    }
    char text[80];
    std::snprintf(text, sizeof text, "no font has code 0x%02X (U+%04X)", code, CP437[code]);
    throw std::runtime_error(text);
}

// The layout rules the rest of the program and its tests rely on.
void checkLayout(int code, const Glyph& g) {
    auto fail = [code](const char* what) {
        char text[80];
        std::snprintf(text, sizeof text, "code 0x%02X: %s", code, what);
        throw std::runtime_error(text);
    };
    bool blank = true;
    for (uint8_t row : g) {
        blank = blank && row == 0;
    }
    if (blank != isBlankCode(code)) {
        fail(blank ? "the glyph is empty" : "the glyph must be blank");
    }
    if (!reachesEdges(code) && code != '_' && columnUsed(g, 7)) {
        fail("an ordinary glyph uses column 7");
    }
    // Capitals and digits stand on rows 1..9; only the tail of the Q hangs
    // below, into the descender rows.
    if (isDigitOrCapital(code)) {
        bool tail = g[10] != 0 || g[11] != 0;
        if (g[0] != 0 || g[1] == 0 || g[9] == 0 || (tail && code != 'Q')) {
            fail("capitals and digits must fill rows 1..9 and no other");
        }
    }
}

std::string makeSource(const std::vector<ConsoleFont>& fonts, const std::vector<Chosen>& glyphs) {
    std::string names;
    for (size_t i = 0; i < fonts.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == fonts.size() ? " and " : ", ") + fonts[i].name;
    }
    std::string out;
    out += "// The 8x12 font of the graphics library: code page 437, 12 row bytes a\n"
           "// glyph (see graphics/font.h).\n"
           "//\n"
           "// Generated by tools/fontgen.cpp from the console fonts\n"
           "// " +
           names +
           "\n"
           "// (Debian package console-setup-linux, public domain; see\n"
           "// graphics/FONT-LICENSE). Do not edit: change the generator and run the\n"
           "// build target update-font; the test graphics_font_source checks that this\n"
           "// file is what the generator makes.\n"
           "#include \"graphics/font.h\"\n"
           "\n"
           "// clang-format off\n"
           "const uint8_t charMap_ascii[FONT_GLYPHS * FONT_ROWS] = {\n";
    for (int code = 0; code < 256; ++code) {
        const Chosen& c = glyphs[code];
        out += "    ";
        for (int r = 0; r < CELL_ROWS; ++r) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X,", c.glyph[r]);
            out += byte;
        }
        char comment[64];
        if (c.font.empty()) {
            std::snprintf(comment, sizeof comment, " // 0x%02X blank", code);
        } else {
            std::snprintf(comment, sizeof comment, " // 0x%02X U+%04X ", code, c.character);
        }
        out += comment + c.font + "\n";
    }
    out += "};\n"
           "// clang-format on\n";
    return out;
}

void writeText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace

int main(int argc, char** argv) {
    bool check = argc > 1 && std::string(argv[1]) == "--check";
    int first = check ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: %s [--check] SOURCE FONT [FONT...]\n", argv[0]);
        return 2;
    }
    std::string target = argv[first];
    try {
        std::vector<ConsoleFont> fonts;
        for (int i = first + 1; i < argc; ++i) {
            fonts.push_back(loadFont(argv[i]));
        }
        std::vector<Chosen> glyphs;
        for (int code = 0; code < 256; ++code) {
            glyphs.push_back(chooseGlyph(code, fonts));
            checkLayout(code, glyphs.back().glyph);
        }
        std::string source = makeSource(fonts, glyphs);
        if (!check) {
            writeText(target, source);
        } else if (readFile(target) != std::vector<uint8_t>(source.begin(), source.end())) {
            std::fprintf(stderr,
                         "zorpa-fontgen: %s is not what the generator makes from these fonts; "
                         "build the target update-font to renew it\n",
                         target.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorpa-fontgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
