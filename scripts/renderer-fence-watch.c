// A diagnostic for the software renderer's fences, preloaded into the program (not built by the
// project): each mutex unlock of one of llvmpipe's drawing threads is, one in 8, delayed by 200 us,
// which widens the window in which a thread has signalled a fence but still holds its mutex; any
// free() of memory that holds a mutex such a thread has yet to unlock aborts the program with a
// message and a backtrace. A fence freed under its signalling thread then shows in almost every run
// instead of a few in a hundred.
//
//   gcc -O2 -shared -fPIC -o /tmp/renderer-fence-watch.so scripts/renderer-fence-watch.c -ldl
//   LD_PRELOAD=/tmp/renderer-fence-watch.so scripts/playthrough-stress -n 100 -j 8
//
// RENDERER_FENCE_WATCH_VERBOSE=1 prints the number of delayed unlocks when the program leaves.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

extern void __libc_free(void*);
static int (*real_unlock)(pthread_mutex_t*);
#define SLOTS 32
static _Atomic(uintptr_t) pending[SLOTS];
static atomic_int nextSlot;
static atomic_long hits, delays;
static __thread int slot = -2; // -2 unknown, -1 not a llvmpipe thread
static __thread unsigned rng = 12345;

static void report(void) {
    char b[128];
    int n = snprintf(b, sizeof b, "renderer-fence-watch: %ld delayed unlocks, %ld frees under unlock\n", atomic_load(&delays),
                     atomic_load(&hits));
    if (getenv("RENDERER_FENCE_WATCH_VERBOSE")) write(2, b, n);
}

__attribute__((constructor)) static void init(void) {
    real_unlock = (int (*)(pthread_mutex_t*))dlsym(RTLD_NEXT, "pthread_mutex_unlock");
    atexit(report);
}

int pthread_mutex_unlock(pthread_mutex_t* m) {
    if (!real_unlock) real_unlock = (int (*)(pthread_mutex_t*))dlsym(RTLD_NEXT, "pthread_mutex_unlock");
    if (slot == -2) {
        char n[17] = {0};
        prctl(PR_GET_NAME, n);
        slot = strncmp(n, "llvmpipe-", 9) == 0 ? atomic_fetch_add(&nextSlot, 1) % SLOTS : -1;
        rng = (unsigned)(uintptr_t)&n ^ (unsigned)time(NULL);
    }
    if (slot >= 0) {
        rng = rng * 1103515245u + 12345u;
        if (((rng >> 16) & 7) == 0) { // one unlock in 8
            atomic_store(&pending[slot], (uintptr_t)m);
            atomic_fetch_add(&delays, 1);
            usleep(200);
            int r = real_unlock(m);
            atomic_store(&pending[slot], 0);
            return r;
        }
    }
    return real_unlock(m);
}

void free(void* p) {
    if (p) {
        const uintptr_t a = (uintptr_t)p, b = a + malloc_usable_size(p);
        for (int i = 0; i < SLOTS; ++i) {
            const uintptr_t m = atomic_load(&pending[i]);
            if (m && m >= a && m < b) {
                atomic_fetch_add(&hits, 1);
                static const char msg[] = "renderer-fence-watch: memory freed while a llvmpipe thread still holds its mutex\n";
                write(2, msg, sizeof msg - 1);
                void* bt[32];
                backtrace_symbols_fd(bt, backtrace(bt, 32), 2);
                abort();
            }
        }
    }
    __libc_free(p);
}
