// A window on an X display without a window manager. SDL switches full screen by asking the window
// manager to cover the screen with the window (and to give it back its place after), and meanwhile
// holds the window at the screen's size; with no manager to answer, the X window would keep its size
// and show a corner of the picture drawn for the whole screen. Then the program places the window
// itself. libX11 is opened at run time (the program runs without it on other displays).
// (the project's headers first: Xlib's macros, None among them, would break their names)
#include "host/app/surface.h"
#include "host/os/os.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <dlfcn.h>

namespace {
struct X11Calls {
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XGetWindowProperty) getProperty = nullptr;
    decltype(&XFree) free = nullptr;
    decltype(&XMoveResizeWindow) moveResize = nullptr;
    decltype(&XFlush) flush = nullptr;
    bool ok = false;
};

const X11Calls& Calls() {
    static const X11Calls calls = [] {
        X11Calls c;
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return c;
        c.internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(lib, "XInternAtom"));
        c.getProperty = reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(lib, "XGetWindowProperty"));
        c.free = reinterpret_cast<decltype(&XFree)>(dlsym(lib, "XFree"));
        c.moveResize = reinterpret_cast<decltype(&XMoveResizeWindow)>(dlsym(lib, "XMoveResizeWindow"));
        c.flush = reinterpret_cast<decltype(&XFlush)>(dlsym(lib, "XFlush"));
        c.ok = c.internAtom && c.getProperty && c.free && c.moveResize && c.flush;
        return c;
    }();
    return calls;
}

// A window manager that follows the desktop conventions names its check window on the root window.
bool HasWindowManager(const X11Calls& x, Display* display) {
    const Atom check = x.internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int got = x.getProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                  &format, &count, &after, &data);
    if (data) x.free(data);
    return got == Success && type == XA_WINDOW && count == 1;
}
} // namespace

bool SurfaceX11_PlaceWithoutManager(SDL_Window* window, int x, int y, int w, int h) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || w <= 0 || h <= 0 || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    const X11Calls& calls = Calls();
    if (!calls.ok || HasWindowManager(calls, info.info.x11.display)) return false;
    calls.moveResize(info.info.x11.display, info.info.x11.window, x, y, unsigned(w), unsigned(h));
    calls.flush(info.info.x11.display);
    OSHost_Trace("zorix: video: no window manager: the window placed at %d,%d, %dx%d\n", x, y, w, h);
    return true;
}
