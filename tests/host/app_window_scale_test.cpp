// The program in a window under an X server of the test's own: the picture is drawn again at the
// whole multiple of the console's size that fits the window as the player resizes it or switches full
// screen (a scale given stays), and the full screen the player switched to is where the next start opens.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_exec.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb.h"

namespace app_window_scale_test {

// Resizes the program's window on an X display, as a window manager does when the player drags
// its border (libX11 opened at run time).
class XResizer {
  public:
    explicit XResizer(const std::string& display) {
        mX11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!mX11) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(mX11, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(mX11, "XCloseDisplay"));
        root_ = reinterpret_cast<unsigned long (*)(void*, int)>(dlsym(mX11, "XRootWindow"));
        tree_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**,
                                         unsigned*)>(dlsym(mX11, "XQueryTree"));
        name_ = reinterpret_cast<int (*)(void*, unsigned long, char**)>(dlsym(mX11, "XFetchName"));
        resize_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned, unsigned)>(dlsym(mX11, "XResizeWindow"));
        free_ = reinterpret_cast<int (*)(void*)>(dlsym(mX11, "XFree"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(mX11, "XSync"));
        geometry_ = reinterpret_cast<int (*)(void*, unsigned long, unsigned long*, int*, int*, unsigned*,
                                             unsigned*, unsigned*, unsigned*)>(dlsym(mX11, "XGetGeometry"));
        if (!open_ || !close_ || !root_ || !tree_ || !name_ || !resize_ || !free_ || !sync_ || !geometry_)
            return;
        mDisplay = open_((":" + display).c_str());
    }
    ~XResizer() {
        if (mDisplay) close_(mDisplay);
        if (mX11) dlclose(mX11);
    }
    bool Ok() const { return mDisplay != nullptr; }
    // The window of that title made w x h; false when there is none.
    bool Resize(const char* title, unsigned w, unsigned h) {
        const unsigned long window = Find(title);
        if (!window) return false;
        resize_(mDisplay, window, w, h);
        sync_(mDisplay, 0);
        return true;
    }
    // Where the window of that title stands on the screen (no window manager: its parent is the root
    // window) and its size, as "x,y wxh"; empty when there is none.
    std::string Place(const char* title) {
        const unsigned long window = Find(title);
        unsigned long root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (!window || !geometry_(mDisplay, window, &root, &x, &y, &w, &h, &border, &depth)) return "";
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
               std::to_string(h);
    }

  private:
    // The top-level window of that title, or 0.
    unsigned long Find(const char* title) {
        sync_(mDisplay, 0);
        unsigned long rootBack = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!tree_(mDisplay, root_(mDisplay, 0), &rootBack, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (name_(mDisplay, children[i], &name) && name && !std::strcmp(name, title)) found = children[i];
            if (name) free_(name);
        }
        if (children) free_(children);
        return found;
    }

    void* mX11 = nullptr;
    void* mDisplay = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    unsigned long (*root_)(void*, int) = nullptr;
    int (*tree_)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*) = nullptr;
    int (*name_)(void*, unsigned long, char**) = nullptr;
    int (*resize_)(void*, unsigned long, unsigned, unsigned) = nullptr;
    int (*free_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    int (*geometry_)(void*, unsigned long, unsigned long*, int*, int*, unsigned*, unsigned*, unsigned*,
                     unsigned*) = nullptr;
};

// One thing the player does once the log shows what the step waits for.
struct Step {
    const char* waitFor;
    std::function<void()> act;
};

struct WindowRun {
    std::string log;
    size_t stepsDone = 0;
    int exitCode = -1;
};

// The desktop is 2000x1500: a window opens at twice the console's picture (1280x960) and full screen
// has room for three times it (1920x1440).
class ProgramWindowScale : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!Xvfb_Start(&mServer, &why, "2000x1500x24")) GTEST_SKIP() << why;
        mHands = std::make_unique<XHands>(mServer.display);
        if (!mHands->Ok()) GTEST_SKIP() << "the X server's XTest extension cannot be reached (libXtst)";
        mResizer = std::make_unique<XResizer>(mServer.display);
        if (!mResizer->Ok()) GTEST_SKIP() << "libX11 cannot be opened";
        std::ofstream(mConfig) << "# mine\nlanguage = english\n";
    }
    void TearDown() override {
        mHands.reset();
        mResizer.reset();
        Xvfb_Stop(&mServer);
        std::filesystem::remove_all(mNand);
        std::filesystem::remove(mConfig);
        std::filesystem::remove(mShot);
    }
    // Runs the program in the server's window through the steps, each once the log shows what it
    // waits for, then (after the last, once the log shows `last`) presses the power button.
    WindowRun Run(std::vector<std::string> args, const std::vector<Step>& steps, const char* last,
                  int seconds = 120) {
        WindowRun r;
        const std::string errPath = ProgramTempPath("window_scale_stderr.txt");
        args.insert(args.end(), {"--verbose", "--frames", "100000", "--nand", mNand, "--config", mConfig,
                                 "--screenshot", mShot});
        const pid_t pid = ProgramStartInWindow(mServer.display, args, errPath);
        size_t from = 0; // the log before it was there before the step's action
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            const std::string log = ReadText(errPath);
            if (r.stepsDone < steps.size()) {
                const size_t at = log.find(steps[r.stepsDone].waitFor, from);
                if (at == std::string::npos) continue;
                from = at + std::strlen(steps[r.stepsDone].waitFor);
                steps[r.stepsDone++].act();
            } else if (log.find(last, from) != std::string::npos) {
                ++r.stepsDone;
                break;
            }
        }
        kill(pid, SIGINT);
        const ProgramRun run = ProgramWait(pid, errPath);
        r.exitCode = run.exitCode;
        r.log = run.err;
        return r;
    }
    static std::string Tail(const std::string& log) {
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }
    // The picture the program wrote as it left.
    void ExpectShot(u32 w, u32 h) {
        std::string why;
        const Picture p = ReadPicture(mShot, &why);
        EXPECT_EQ(p.w, w) << why;
        EXPECT_EQ(p.h, h) << why;
    }

    XvfbServer mServer;
    std::unique_ptr<XHands> mHands;
    std::unique_ptr<XResizer> mResizer;
    std::string mNand = ProgramTempPath("window_scale_nand");
    std::string mConfig = ProgramTempPath("window_scale_settings.cfg");
    std::string mShot = ProgramTempPath("window_scale_shot.png");
};

// F11 to full screen: drawn at three times the picture there (the screenshot as large), and the
// settings file keeps full screen. The next start opens full screen, at three times; F11 goes back to
// the window and the settings file keeps that; the window made smaller draws at the console's size,
// made larger again at twice.
TEST_F(ProgramWindowScale, TheDrawingFollowsTheWindowAndTheNextStartOpensAsTheWindowWasLeft) {
    WindowRun r = Run({}, {{"the screenshot's picture is 1280x960\n", [&] { mHands->Tap("F11"); }},
                           {"video: drawn at 1920x1440\n", [] {}}},
                      "the screenshot's picture is 1920x1440\n");
    EXPECT_EQ(r.stepsDone, 3u) << Tail(r.log);
    EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
    ExpectShot(1920, 1440);
    EXPECT_EQ(ReadText(mConfig), "# mine\nlanguage = english\nfullscreen = on\n");

    bool resized[2] = {false, false};
    r = Run({},
            {{", 1920x1440, full screen\n", [&] { mHands->Tap("F11"); }},
             {"settings: fullscreen = off kept", [&] { resized[0] = mResizer->Resize("Zorix", 1000, 700); }},
             {"video: drawn at 640x480\n", [&] { resized[1] = mResizer->Resize("Zorix", 1400, 1000); }},
             {"video: drawn at 1280x960\n", [] {}}},
            "the screenshot's picture is 1280x960\n");
    EXPECT_TRUE(resized[0] && resized[1]) << "no window named Zorix on the display";
    std::ofstream("/tmp/g/wmlog.txt") << r.log;
    EXPECT_EQ(r.stepsDone, 5u) << Tail(r.log);
    EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
    ExpectShot(1280, 960);
    EXPECT_EQ(ReadText(mConfig), "# mine\nlanguage = english\nfullscreen = off\n");
}

// A scale given is the player's own: full screen and back keep it, and F11's choice is still kept.
TEST_F(ProgramWindowScale, AGivenScaleStaysInFullScreen) {
    WindowRun r = Run({"--scale", "1"},
                      {{", 640x480\n", [&] { mHands->Tap("F11"); }},
                       {"video: full screen\n", [&] { mHands->Tap("F11"); }},
                       {"video: in a window\n", [&] { mHands->Tap("F11"); }}},
                      "video: full screen\n");
    EXPECT_EQ(r.stepsDone, 4u) << Tail(r.log);
    EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
    EXPECT_EQ(r.log.find("video: drawn at"), std::string::npos) << Tail(r.log);
    ExpectShot(640, 480);
    EXPECT_EQ(ReadText(mConfig), "# mine\nlanguage = english\nfullscreen = on\n");
}

// No window manager runs on the test's X server: full screen, the program itself makes its window cover the
// screen (the whole picture shows, not a corner of it drawn for the screen), and back in the window it
// stands where it stood, at twice the picture.
TEST_F(ProgramWindowScale, WithoutAWindowManagerFullScreenCoversTheScreenAndTheWindowComesBack) {
    std::vector<std::string> places;
    const auto place = [&] { places.push_back(mResizer->Place("Zorix")); };
    WindowRun r = Run({"--fullscreen"},
                      {{", 1920x1440, full screen\n",
                        [&] {
                            place();
                            mHands->Tap("F11");
                        }},
                       {"the screenshot's picture is 1280x960\n",
                        [&] {
                            place();
                            mHands->Tap("F11");
                        }},
                       {"video: drawn at 1920x1440\n", place}},
                      "the screenshot's picture is 1920x1440\n");
    EXPECT_EQ(r.stepsDone, 4u) << Tail(r.log);
    EXPECT_EQ(r.exitCode, 0) << Tail(r.log);
    const std::vector<std::string> expected = {"0,0 2000x1500", "360,270 1280x960", "0,0 2000x1500"};
    EXPECT_EQ(places, expected) << Tail(r.log);
}
} // namespace app_window_scale_test
