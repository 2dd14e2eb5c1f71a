// Leak reports of the sanitizer preset: the GL drivers (Mesa) and SDL keep allocations until the
// process ends; they are not ours. Included by exactly one source of each executable.
#pragma once
#ifdef ZORIX_ASAN
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libEGL_mesa\n"
           "leak:libGLX_mesa\n"
           "leak:swrast_dri\n"
           "leak:libgallium\n"
           "leak:libLLVM\n"
           "leak:libglapi\n"
           "leak:libGLdispatch\n"
           "leak:libEGL.so\n"
           "leak:libSDL2\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           "leak:libdrm\n"
           "leak:libdbus\n";
}
#endif
