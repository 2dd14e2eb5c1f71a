// An X server of the test's own (Xvfb) for runs in a window, and a player's hands on it: the X calls
// that move its mouse and press its keys (libX11 and libXtst, opened at run time, so the tests need
// neither to build).
#pragma once
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

struct XvfbServer {
    pid_t pid = -1;
    std::string display; // its number, without the colon
};

inline std::string Xvfb_Find() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = dir + "/Xvfb";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Starts Xvfb with one screen of the size given; false (with the reason) when it cannot.
inline bool Xvfb_Start(XvfbServer* x, std::string* why, const char* screen = "1280x1024x24") {
    const std::string xvfb = Xvfb_Find();
    if (xvfb.empty()) return *why = "Xvfb is not installed", false;
    int fds[2];
    if (pipe(fds) != 0) return *why = "no pipe", false;
    const pid_t server = fork();
    if (server == 0) {
        close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
              (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string display;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        display += ch;
    close(fds[0]);
    if (display.empty()) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
        return *why = "Xvfb did not start", false;
    }
    x->pid = server;
    x->display = display;
    return true;
}

inline void Xvfb_Stop(XvfbServer* x) {
    if (x->pid <= 0) return;
    kill(x->pid, SIGTERM);
    waitpid(x->pid, nullptr, 0);
    x->pid = -1;
}

// The mouse and keyboard of an X display, through the XTest extension.
class XHands {
  public:
    explicit XHands(const std::string& display) {
        mX11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        mXtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!mX11 || !mXtst) return;
        open_ = reinterpret_cast<void* (*)(const char*)>(dlsym(mX11, "XOpenDisplay"));
        close_ = reinterpret_cast<int (*)(void*)>(dlsym(mX11, "XCloseDisplay"));
        sync_ = reinterpret_cast<int (*)(void*, int)>(dlsym(mX11, "XSync"));
        keysym_ = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(mX11, "XStringToKeysym"));
        keycode_ = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(mX11, "XKeysymToKeycode"));
        key_ = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(mXtst, "XTestFakeKeyEvent"));
        motion_ = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(mXtst, "XTestFakeMotionEvent"));
        if (!open_ || !close_ || !sync_ || !keysym_ || !keycode_ || !key_ || !motion_) return;
        mDisplay = open_((":" + display).c_str());
    }
    ~XHands() {
        if (mDisplay) close_(mDisplay);
        if (mXtst) dlclose(mXtst);
        if (mX11) dlclose(mX11);
    }
    bool Ok() const { return mDisplay != nullptr; }
    void MoveMouse(int x, int y) {
        motion_(mDisplay, 0, x, y, 0);
        sync_(mDisplay, 0);
    }
    // A key by its X name ("Return", "F11", "Alt_L"), down or up.
    void Key(const char* name, bool down) {
        key_(mDisplay, keycode_(mDisplay, keysym_(name)), down ? 1 : 0, 0);
        sync_(mDisplay, 0);
    }
    void Tap(const char* name) {
        Key(name, true);
        usleep(60 * 1000);
        Key(name, false);
    }

  private:
    void* mX11 = nullptr;
    void* mXtst = nullptr;
    void* mDisplay = nullptr;
    void* (*open_)(const char*) = nullptr;
    int (*close_)(void*) = nullptr;
    int (*sync_)(void*, int) = nullptr;
    unsigned long (*keysym_)(const char*) = nullptr;
    unsigned char (*keycode_)(void*, unsigned long) = nullptr;
    int (*key_)(void*, unsigned, int, unsigned long) = nullptr;
    int (*motion_)(void*, int, int, int, unsigned long) = nullptr;
};
