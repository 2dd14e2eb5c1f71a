// Sanitizer builds: run-time options every program of the build starts with (an ASAN_OPTIONS
// setting still adds to them).
//
// intercept_tls_get_addr=0: the runtime's record of the dynamic thread-local blocks of the libraries
// opened at run time (the GL driver, the movie codec) guesses a block's bounds from the bytes before
// it whenever the block starts 16 bytes into a page; with this C library those bytes are the
// allocator's chunk header, and the leak checker then scans from a wild address and dies at exit
// ("Tracer caught signal 11"), now and then. Those blocks hold no pointers into our memory.
#if ZORIX_ASAN
extern "C" {
// linked in by name (CMakeLists.txt): nothing else refers to this file
int Zorix_LinkSanitizerOptions;

const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
}
#endif
