// The headless surface: an EGL context without any window system (Mesa's surfaceless platform),
// on the software renderer unless the user asks otherwise.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/app/surface.h"
#include "host/os/foreign_call.h"

namespace {
// Kept from SurfaceEgl_Open for SurfaceEgl_Close, which takes EGL_NO_DISPLAY to mean that there is
// nothing to end.
EGLDisplay sEglDisplay = EGL_NO_DISPLAY;
EGLContext sEglContext = EGL_NO_CONTEXT;

// Matches whole names in a space-separated list: a search for EGL_KHR_image must not succeed on
// EGL_KHR_image_base, where the next character is '_'. A null list, which EGL gives when the query
// fails, holds nothing.
bool HasExtension(const char* list, const char* name) {
    if (!list) return false;
    size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
    return false;
}
} // namespace

bool SurfaceEgl_Open(std::string* error) {
    const OSHost_ForeignCall call; // the driver's screen and its code generator are made here
    // The final 0 keeps a value the user has already set. Both variables must be in place before
    // the EGL calls below, as Mesa reads them while it sets up.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    // Client extensions are queried without a display, because they decide how the display is
    // obtained.
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (HasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            sEglDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Reached with no display if the extension or its function is missing or the call failed;
    // EGL's default display is then tried.
    if (sEglDisplay == EGL_NO_DISPLAY) sEglDisplay = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    EGLint major = 0, minor = 0;
    if (sEglDisplay == EGL_NO_DISPLAY || !eglInitialize(sEglDisplay, &major, &minor)) {
        if (error) *error = "EGL: no display (is Mesa's libEGL installed?)";
        return false;
    }
    // EGL starts out bound to OpenGL ES, so without this the context would not be a desktop GL
    // one.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        if (error) *error = "EGL: desktop OpenGL is not available";
        return false;
    }
    const EGLint ctxAttr[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    const EGLint cfgAttr[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    const char* ext = eglQueryString(sEglDisplay, EGL_EXTENSIONS);
    bool noConfig =
        HasExtension(ext, "EGL_KHR_no_config_context") || HasExtension(ext, "EGL_MESA_configless_context");
    // A config is looked for only when the driver cannot make a context without one.
    // eglChooseConfig can succeed with no match, hence the test of count.
    if (!noConfig && (!eglChooseConfig(sEglDisplay, cfgAttr, &config, 1, &count) || count == 0)) {
        if (error) *error = "EGL: no OpenGL configuration";
        return false;
    }
    sEglContext = eglCreateContext(sEglDisplay, noConfig ? EGL_NO_CONFIG_KHR : config, EGL_NO_CONTEXT, ctxAttr);
    if (sEglContext == EGL_NO_CONTEXT) {
        if (error) *error = "EGL: cannot create an OpenGL 3.3 core context";
        return false;
    }
    // With no surface bound there is no default framebuffer, so drawing has to go to framebuffer
    // objects.
    if (!eglMakeCurrent(sEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, sEglContext)) {
        if (error) *error = "EGL: cannot make the context current without a surface";
        return false;
    }
    return true;
}

// Undoes the opening in reverse. The context is released first, because EGL puts off destroying
// one that is still current. A display left without a context is ended too.
void SurfaceEgl_Close() {
    if (sEglDisplay == EGL_NO_DISPLAY) return;
    const OSHost_ForeignCall call;
    eglMakeCurrent(sEglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (sEglContext != EGL_NO_CONTEXT) eglDestroyContext(sEglDisplay, sEglContext);
    // the renderer's screen goes with the display: its shader cache writes what it still holds
    eglTerminate(sEglDisplay);
    // Clearing both makes a second close return at once and lets a later open look for a display
    // afresh.
    sEglContext = EGL_NO_CONTEXT;
    sEglDisplay = EGL_NO_DISPLAY;
}
