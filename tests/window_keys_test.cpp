// The window's key table: every host key found by SDL's name and meaning
// its row's act, the strip's key map, and README.md's table of the window's
// keys, which must say what the rows say.
#include "sim/window/window_keys.h"
#include "sim/window/window_sdl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using sim::Key;
using sim::WindowAction;

// README.md's table under "| Host key | Handheld |", one string a line.
std::vector<std::string> readmeKeyTable() {
    const char* dir = std::getenv("ZORPA_SOURCE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/README.md");
    std::vector<std::string> table;
    std::string line;
    while (std::getline(in, line)) {
        if (table.empty() && line != "| Host key | Handheld |") {
            continue;
        }
        if (line.rfind("|", 0) != 0) {
            break;
        }
        table.push_back(line);
    }
    return table;
}

TEST(WindowKeys, ReadmeTableIsTheRows) {
    const auto readme = readmeKeyTable();
    const auto rows = sim::keyTableLines();
    ASSERT_FALSE(readme.empty()) << "README.md has no \"| Host key | Handheld |\" table";
    std::string expected;
    for (const auto& line : rows) {
        expected += line + "\n";
    }
    for (size_t i = 0; i < std::max(readme.size(), rows.size()); ++i) {
        EXPECT_EQ(i < readme.size() ? readme[i] : "(none)", i < rows.size() ? rows[i] : "(none)")
            << "README.md's table of the window's keys, line " << i + 1;
    }
    if (readme != rows) {
        ADD_FAILURE() << "README.md's table should read, from sim/window/window_keys.cpp:\n"
                      << expected;
    }
}

// Every host key of the rows is a key SDL knows, and going down with its
// modifier it means its own row's act: no row hides another's key.
TEST(WindowKeys, EveryHostKeyMeansItsRowsAct) {
    for (const auto& row : sim::windowKeyRows()) {
        for (const auto& k : row.keys) {
            if (k.sdlName == nullptr) {
                continue;
            }
            SCOPED_TRACE(k.sdlName);
            SDL_Keycode code = SDL_GetKeyFromName(k.sdlName);
            ASSERT_NE(code, SDLK_UNKNOWN);
            const bool ctrl = k.modifier == sim::KeyModifier::Ctrl;
            const bool shift = k.modifier == sim::KeyModifier::Shift;
            EXPECT_EQ(sim::hostKeyOf(code, ctrl, shift), &k);
        }
    }
}

// The host keys as the window has always read them, modifiers included.
TEST(WindowKeys, HostKeysMeanTheirActs) {
    struct Case {
        SDL_Keycode code;
        bool ctrl, shift;
        WindowAction action;
        Key key; // for Press
    };
    const Case cases[] = {
        {SDLK_UP, false, false, WindowAction::Press, Key::Up},
        {SDLK_RIGHT, false, true, WindowAction::Press, Key::Right},
        {SDLK_KP_ENTER, false, false, WindowAction::Press, Key::Enter},
        {SDLK_EQUALS, false, false, WindowAction::Press, Key::Plus},
        {SDLK_KP_PLUS, false, false, WindowAction::Press, Key::Plus},
        {SDLK_KP_MINUS, false, false, WindowAction::Press, Key::Minus},
        {SDLK_KP_8, false, false, WindowAction::Press, Key::Eight},
        {SDLK_5, false, true, WindowAction::Press, Key::Five},
        {SDLK_s, false, false, WindowAction::Press, Key::Shift},
        {SDLK_RSHIFT, false, true, WindowAction::Press, Key::Shift},
        {SDLK_SPACE, false, false, WindowAction::Press, Key::Click},
        {SDLK_F7, false, false, WindowAction::Step, Key::Esc},
        {SDLK_F7, false, true, WindowAction::Step, Key::Esc},
        {SDLK_F7, true, false, WindowAction::StepToWait, Key::Esc},
        {SDLK_F10, false, false, WindowAction::SaveState, Key::Esc},
        {SDLK_F10, true, false, WindowAction::SaveState, Key::Esc},
        {SDLK_F10, true, true, WindowAction::LoadState, Key::Esc},
        {SDLK_F4, false, false, WindowAction::EscReset, Key::Esc},
        {SDLK_F11, false, false, WindowAction::LcdShot, Key::Esc},
        {SDLK_DELETE, true, false, WindowAction::Delete, Key::Esc},
        {SDLK_n, true, false, WindowAction::Fresh, Key::Esc},
        {SDLK_k, true, true, WindowAction::Cat, Key::Esc},
        {SDLK_q, true, false, WindowAction::Quit, Key::Esc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.code) + std::string(c.ctrl ? " ctrl" : "") +
                     (c.shift ? " shift" : ""));
        const sim::HostKey* k = sim::hostKeyOf(c.code, c.ctrl, c.shift);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->action, c.action);
        if (c.action == WindowAction::Press) {
            EXPECT_EQ(k->key, c.key);
        }
    }
    // Keys the window leaves alone, and Ctrl's keys without Ctrl.
    for (SDL_Keycode code : {SDLK_a, SDLK_1, SDLK_3, SDLK_KP_7, SDLK_TAB, SDLK_F1, SDLK_LCTRL,
                             SDLK_n, SDLK_k, SDLK_q}) {
        EXPECT_EQ(sim::hostKeyOf(code, false, true), nullptr) << SDL_GetKeyName(code);
    }
}

// The strip's key map, on both keypads: the mouse touches only a touchpad.
TEST(WindowKeys, StripShowsTheKeyMap) {
    const std::vector<std::string> clickpad{
        "arrows: up down left right    Esc: esc",
        "Enter: enter   + or =: plus   -: minus",
        "2 4 5 6 8: digits  V: var  Shift or S: shift",
        "C or Space: click",
        "F2 launch F3 install F5 reset F4 reset+Esc F12 shot F11 LCD shot",
        "F6 pause F7 step F8/F9 slower/faster ^Q quit",
        "F10 save state  Shift+F10 load the newest",
    };
    EXPECT_EQ(sim::keyMapLines(false), clickpad);
    auto touchpad = clickpad;
    touchpad[3] = "C or Space: click  mouse on the pad: touch";
    EXPECT_EQ(sim::keyMapLines(true), touchpad);
}

// The web page's map: each browser name with each modifier means one act,
// and every handheld key is typed by some name.
TEST(WindowKeys, WebMapNamesEachKeyOnce) {
    std::set<std::string> seen;
    std::set<std::string> pressed;
    const std::string map = sim::webKeyMap();
    size_t at = 0;
    while (at < map.size()) {
        size_t end = map.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = map.substr(at, end - at);
        at = end + 1;
        const size_t tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1);
        ASSERT_NE(tab2, std::string::npos) << line;
        EXPECT_TRUE(seen.insert(line.substr(0, tab2)).second) << "twice: " << line;
        const std::string what = line.substr(tab2 + 1);
        if (what.rfind("press ", 0) == 0) {
            pressed.insert(what.substr(6));
        }
    }
    for (const auto& name : sim::keyNames()) {
        EXPECT_TRUE(pressed.count(name) == 1) << name;
    }
    EXPECT_NE(map.find("ArrowUp\tany\tpress up\n"), std::string::npos);
    EXPECT_NE(map.find("F7\tctrl\tstep-to-wait\n"), std::string::npos);
    EXPECT_NE(map.find(" \tany\tpress click\n"), std::string::npos);
}

} // namespace
