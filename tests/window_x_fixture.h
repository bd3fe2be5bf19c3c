// The window on an X server of the test's own (Xvfb), driven with real key
// and mouse events through xdotool: the child processes, the server and
// the fixture that opens zorpa-sim's window on it, for the window's tests
// on X beside tests/window_x_test.cpp (which keeps a copy of its own).
#ifndef ZORPA_TESTS_WINDOW_X_FIXTURE_H
#define ZORPA_TESTS_WINDOW_X_FIXTURE_H

#include "common/png.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace xt {

// ---- The window on an X server ----

inline std::string findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// A child process of this test; killed (by its own id) if still running
// when the object goes.
class Child {
  public:
    // Starts `argv` in `dir` (empty: here) with DISPLAY set when given;
    // the child's standard output goes to `out` when it is not -1, its
    // standard error nowhere when `quiet`.
    Child(const std::vector<std::string>& argv, const std::string& dir, const std::string& display,
          int out = -1, bool quiet = false,
          const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!dir.empty() && chdir(dir.c_str()) != 0) {
                _exit(127);
            }
            if (!display.empty()) {
                setenv("DISPLAY", display.c_str(), 1);
            }
            for (const auto& e : env) {
                setenv(e.first.c_str(), e.second.c_str(), 1);
            }
            if (out != -1) {
                dup2(out, 1);
            }
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            if (quiet) {
                dup2(null, 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The exit status, or nothing if the child has not ended in time.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (!exited_) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                exited_ = true;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// Runs a program to its end; its standard output, or nothing if it failed.
inline std::optional<std::string> runFor(const std::vector<std::string>& argv,
                                         const std::string& display, bool quiet = false) {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    std::string out;
    {
        Child child(argv, "", display, fds[1], quiet);
        close(fds[1]);
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
            out.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        auto status = child.wait(std::chrono::seconds(60));
        if (!status || *status != 0) {
            return std::nullopt;
        }
    }
    return out;
}

inline bool waitFor(const std::function<bool()>& ready, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// An X server of the test's own, kept from resetting when its last client
// goes (a client connecting during a reset is refused). Its display number comes from the test's
// process id and the servers it has started, so that no number is met again
// soon, by this process or one beside it; a number in use is skipped.
class XServer {
  public:
    explicit XServer(const std::string& xdotool) {
        static int started = 0;
        std::string xvfb = findProgram("Xvfb");
        for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
            std::string display = ":" + std::to_string(200 + (getpid() * 7 + started++) % 5000);
            auto server = std::make_unique<Child>(
                std::vector<std::string>{xvfb, display, "-screen", "0", "1280x1024x24", "-noreset",
                                         "-nolisten", "tcp"},
                "", "", -1, true);
            bool up = waitFor(
                [&] {
                    return server->wait(std::chrono::milliseconds(0)).has_value() ||
                           runFor({xdotool, "getdisplaygeometry"}, display, true).has_value();
                },
                std::chrono::seconds(20));
            // Ours only if it is still running once a client got through.
            if (up && !server->wait(std::chrono::milliseconds(0)).has_value()) {
                display_ = display;
                server_ = std::move(server);
            }
        }
    }
    const std::string& display() const { return display_; }
    // Ends the server, as a display that goes away.
    void end() { server_.reset(); }

  private:
    std::unique_ptr<Child> server_;
    std::string display_;
};

class WindowOnX : public ::testing::Test {
  protected:
    void SetUp() override {
        xdotool_ = findProgram("xdotool");
        if (findProgram("Xvfb").empty() || xdotool_.empty()) {
            GTEST_SKIP() << "the window test needs Xvfb and xdotool (Debian packages xvfb, "
                            "xdotool); skipped";
        }
        x_ = std::make_unique<XServer>(xdotool_);
        ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    }

    // xdotool with these arguments; its output.
    std::string xdo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{xdotool_};
        argv.insert(argv.end(), args.begin(), args.end());
        auto out = runFor(argv, x_->display());
        EXPECT_TRUE(out.has_value()) << "xdotool " << args[0] << " failed";
        return out.value_or("");
    }

    // Starts zorpa-sim's window in `dir` and waits until it is on screen and
    // has the keyboard. Returns the window's id.
    // `env` is set for it; with `shotsHere` false no --shots is given.
    std::string openWindow(const std::vector<std::string>& options, const std::string& dir,
                           std::vector<std::pair<std::string, std::string>> env = {},
                           bool shotsHere = true) {
        std::vector<std::string> argv{ZORPA_SIM_PATH};
        if (shotsHere) {
            argv.insert(argv.end(), {"--shots", dir});
        }
        argv.insert(argv.end(), options.begin(), options.end());
        env.emplace_back("LSAN_OPTIONS", "detect_leaks=0");
        // SDL's system libraries (D-Bus, and modules it loads and unloads
        // again) keep some memory to the end, which the sanitizer build would
        // count as the window's leaks; the driver and the picture are
        // leak-checked in this process by the tests above.
        env.emplace_back("ASAN_OPTIONS", "allocator_may_return_null=1");
        // A window made far larger than it asked (32767x32767) has SDL ask
        // for a surface whose size overflows: the C library's allocator
        // answers null, which SDL takes as no surface, where the sanitizer's
        // would end the process; in the sanitizer build it answers as the
        // C library's does.
        sim_ = std::make_unique<Child>(argv, dir, x_->display(), -1, false, env);
        // A window found while it is still being set up may be gone again
        // when it is given the keyboard (BadWindow on a loaded machine): it
        // counts as open once it has taken the focus.
        std::string id;
        bool shown = waitFor(
            [&] {
                id.clear();
                auto out = runFor({xdotool_, "search", "--onlyvisible", "--name", "^zorpa-sim"},
                                  x_->display(), true);
                if (out && !out->empty()) {
                    std::string found = out->substr(0, out->find('\n'));
                    if (runFor({xdotool_, "windowfocus", "--sync", found}, x_->display(), true)) {
                        id = found;
                    }
                }
                return !id.empty() || sim_->wait(std::chrono::milliseconds(0)).has_value();
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(shown && !id.empty()) << "the window did not open";
        return id;
    }

    // Waits for the window's screenshot file and reads it.
    sim::RgbImage screenshot(const std::string& file) {
        EXPECT_TRUE(
            waitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(60)))
            << file << " did not appear";
        std::string error;
        auto image = sim::readPng(file, &error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(sim::RgbImage{});
    }

    // Quits the window with its key and expects a clean end.
    void quit() {
        xdo({"key", "ctrl+q"});
        auto status = sim_->wait(std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "zorpa-sim did not end";
        EXPECT_EQ(*status, 0);
    }

    // zorpa-sim without a window, on a script; returns its final screen.
    sim::RgbImage headless(const std::string& script, const std::vector<std::string>& options,
                           const std::string& dir) {
        std::string scriptFile = dir + "/headless.txt", shot = dir + "/headless.png";
        std::ofstream(scriptFile) << script;
        std::vector<std::string> argv{ZORPA_SIM_PATH, "--headless", "--screenshot", shot};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(scriptFile);
        EXPECT_TRUE(runFor(argv, "").has_value()) << "headless run failed:\n" << script;
        std::string error;
        auto image = sim::readPng(shot, &error);
        EXPECT_TRUE(image.has_value()) << error;
        return image.value_or(sim::RgbImage{});
    }

    std::string xdotool_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<Child> sim_;
};

} // namespace xt

#endif
