// Saved states in the window itself, on an X server of the test's own:
// F10 saves, Shift+F10 loads the newest, a state file dropped on the window
// loads whatever its name, each asking first over a store with files.
#include "fixture.h"
#include "window_pictures.h"
#include "window_x_fixture.h"

#include "sim/window/window_picture.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using zt::lcdPart;
using zt::samePicture;

// A file dropped on the window `id` as a file manager drops it: the XDND
// exchange (enter, position, drop), then the file's URI handed over when
// the window asks for the selection. True once the window said it is done.
bool dropFile(const std::string& display, const std::string& id, const std::string& file) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) {
        return false;
    }
    const Window target = std::stoul(id);
    const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    auto atom = [d](const char* name) { return XInternAtom(d, name, False); };
    const Atom selection = atom("XdndSelection"), uriList = atom("text/uri-list");
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](const char* message, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = atom(message);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    send("XdndEnter", 5L << 24, static_cast<long>(uriList), 0, 0);
    send("XdndPosition", 0, (100L << 16) | 100L, CurrentTime,
         static_cast<long>(atom("XdndActionCopy")));
    send("XdndDrop", 0, CurrentTime, 0, 0);
    const std::string uri = "file://" + file + "\r\n";
    bool finished = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < end) {
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uri.data()),
                                static_cast<int>(uri.size()));
                XEvent n{};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.property = r.property;
                n.xselection.time = r.time;
                XSendEvent(d, r.requestor, False, NoEventMask, &n);
                XFlush(d);
            } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
                finished = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(d, source);
    XCloseDisplay(d);
    return finished;
}

class StateOnX : public xt::WindowOnX {};

// Launched and moved, saved with F10; then a saved word (Var) writes a file
// the state does not hold. Shift+F10 and a dropped copy of the state each
// ask first (the file stays), then, asked again, load the state: the file
// is gone and the screen is the one saved.
TEST_F(StateOnX, ShiftF10AndADroppedStateAskFirstThenLoadTheSavedScreen) {
    zt::TempDir dir;
    const std::string store = dir.path() + "/store";
    const std::string word = store + "/documents/ndless/zorpa.cfg.tns";
    std::string id = openWindow({"--store", store}, dir.path());
    ASSERT_FALSE(id.empty());
    auto size = sim::windowSizeFor(2);
    sim::WindowLayout l = sim::layoutFor(size.first, size.second, true);

    xdo({"key", "--delay", "60", "F2", "Down", "Right", "F10", "F12"});
    sim::RgbImage saved = screenshot(dir.path() + "/zorpa-window-001.png");
    const std::string state = dir.path() + "/zorpa-state-1.txt";
    ASSERT_TRUE(
        xt::waitFor([&] { return std::filesystem::exists(state); }, std::chrono::seconds(30)));
    ASSERT_FALSE(std::filesystem::exists(word));
    std::filesystem::copy_file(state, dir.path() + "/mine.dat");

    auto saveWord = [&] {
        xdo({"key", "v"});
        return xt::waitFor([&] { return std::filesystem::exists(word); }, std::chrono::seconds(30));
    };
    auto loaded = [&](const std::string& shot) {
        EXPECT_TRUE(
            xt::waitFor([&] { return !std::filesystem::exists(word); }, std::chrono::seconds(60)))
            << "not loaded";
        xdo({"key", "F12"});
        return samePicture(lcdPart(screenshot(dir.path() + "/" + shot), l), lcdPart(saved, l));
    };

    ASSERT_TRUE(saveWord());
    xdo({"key", "shift+F10"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(std::filesystem::exists(word)) << "loaded without asking";
    xdo({"key", "shift+F10"});
    EXPECT_TRUE(loaded("zorpa-window-002.png"));

    ASSERT_TRUE(saveWord());
    ASSERT_TRUE(dropFile(x_->display(), id, dir.path() + "/mine.dat"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(std::filesystem::exists(word)) << "loaded without asking";
    ASSERT_TRUE(dropFile(x_->display(), id, dir.path() + "/mine.dat"));
    EXPECT_TRUE(loaded("zorpa-window-003.png"));
    quit();
}

// The Save and Load buttons beside the others, at every size the window's
// tests check: inside the strip, clear of every other control.
TEST(StateButtons, HaveRoomBesideTheOthersAtEverySize) {
    for (auto [w, h] : {std::pair{1366, 768}, std::pair{1280, 720}, std::pair{800, 600}}) {
        for (bool touchpad : {true, false}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            sim::WindowLayout l = sim::layoutFor(w, h, touchpad);
            const std::vector<sim::Rect> others{
                l.text,         l.launchButton,  l.installButton, l.resetButton,  l.escResetButton,
                l.shotButton,   l.lcdShotButton, l.pauseButton,   l.stepButton,   l.slowerButton,
                l.fasterButton, l.files,         l.freshButton,   l.deleteButton, l.startupDrop,
                l.log,          l.lcd,           l.keypad};
            for (const sim::Rect& b : {l.saveStateButton, l.loadStateButton}) {
                EXPECT_GT(b.w, 0);
                EXPECT_GE(b.x, l.strip.x);
                EXPECT_GE(b.y, l.strip.y);
                EXPECT_LE(b.x + b.w, l.strip.x + l.strip.w);
                EXPECT_LE(b.y + b.h, l.strip.y + l.strip.h);
                for (const sim::Rect& o : others) {
                    bool apart = b.x + b.w <= o.x || o.x + o.w <= b.x || b.y + b.h <= o.y ||
                                 o.y + o.h <= b.y;
                    EXPECT_TRUE(apart) << o.x << "," << o.y << " " << o.w << "x" << o.h;
                }
            }
            EXPECT_TRUE(l.saveStateButton.x + l.saveStateButton.w <= l.loadStateButton.x);
        }
    }
}

} // namespace
