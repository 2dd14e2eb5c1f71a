/*
 * Maps the console's threads, mutexes, conditions and interrupt switch onto pthreads.
 * OSCreateThread only fills the record; OSResumeThread starts the thread, which runs through
 * ThreadStart. Disabling interrupts means holding one global mutex, with a per-thread flag telling
 * whether this thread has it. Thread queues sleep on a single condition variable tied to that
 * mutex, so queue changes and interrupt-level code exclude each other.
 */
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/os/os.h"

namespace {
thread_local OSThread* tSelf = nullptr;
thread_local bool tInterruptsDisabled = false;

pthread_mutex_t sInterruptLock = PTHREAD_MUTEX_INITIALIZER;
// Thread queues share one condition variable under the interrupt lock.
pthread_cond_t sQueueCond = PTHREAD_COND_INITIALIZER;

void* ThreadStart(void* arg) {
    OSThread* t = static_cast<OSThread*>(arg);
    tSelf = t;
    t->state = 1;
    void* r = t->entry(t->param);
    t->result = r;
    t->state = 2;
    return r;
}
} // namespace

bool OSHost_IsMainThread() {
    static thread_local int isMain = -1;
    // On Linux only the initial thread has a thread id equal to the process id. The answer is
    // cached per thread, which saves the system call later.
    if (isMain < 0) isMain = syscall(SYS_gettid) == getpid() ? 1 : 0;
    return isMain == 1;
}

// The record must outlive the thread, because ThreadStart reads and writes it. Do not call this on
// a running thread: it clears started, and the thread could no longer be joined.
BOOL OSCreateThread(OSThread* thread, void* (*entry)(void*), void* param, void* stackTop, u32 stackSize,
                    OSPriority priority, u16 attr) {
    thread->entry = entry;
    thread->param = param;
    thread->priority = priority;
    thread->stackSize = stackSize;
    thread->attr = attr;
    thread->state = 0;
    thread->started = false;
    thread->detached = (attr & OS_THREAD_ATTR_DETACH) != 0;
    thread->result = nullptr;
    return TRUE;
}

s32 OSResumeThread(OSThread* thread) {
    // Join and cancel clear started, so a later resume runs the entry function again.
    if (thread->started) return 0;
    thread->started = true;
    // The console stacks are a few KB; host code (the C library, printf) needs more.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    int rc = pthread_create(&thread->handle, &attr, ThreadStart, thread);
    pthread_attr_destroy(&attr);
    if (rc != 0) OSPanic("os_thread.cpp", __LINE__, "OSResumeThread: cannot start a thread");
    if (thread->detached) pthread_detach(thread->handle);
    return 1;
}

BOOL OSJoinThread(OSThread* thread, void** result) {
    if (!thread->started || thread->detached) return FALSE;
    void* r = nullptr;
    pthread_join(thread->handle, &r);
    // A second join then answers FALSE instead of joining a handle that is no longer valid.
    thread->started = false;
    if (result) *result = r;
    return TRUE;
}

// Before the start only the flag is set, and OSResumeThread does the detaching.
void OSDetachThread(OSThread* thread) {
    if (thread->started && !thread->detached) pthread_detach(thread->handle);
    thread->detached = true;
}

void OSCancelThread(OSThread* thread) {
    // The thread stops at its next wait or sleep (a cancellation point).
    if (!thread->started) return;
    pthread_cancel(thread->handle);
    if (!thread->detached) pthread_join(thread->handle, nullptr);
    thread->started = false;
    // Set here because a cancelled thread does not reach the end of ThreadStart.
    thread->state = 2;
}

void OSYieldThread() { sched_yield(); }

void OSInitMutex(OSMutex* mutex) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->m, &a);
    pthread_mutexattr_destroy(&a);
}
void OSLockMutex(OSMutex* mutex) { pthread_mutex_lock(&mutex->m); }
void OSUnlockMutex(OSMutex* mutex) { pthread_mutex_unlock(&mutex->m); }
BOOL OSTryLockMutex(OSMutex* mutex) { return pthread_mutex_trylock(&mutex->m) == 0; }

void OSInitCond(OSCond* cond) { pthread_cond_init(&cond->c, nullptr); }
// The wait releases one level of the recursive mutex; held twice, it would stay locked against the
// thread meant to signal. Wake-ups can be spurious, so callers must test their condition again.
void OSWaitCond(OSCond* cond, OSMutex* mutex) { pthread_cond_wait(&cond->c, &mutex->m); }
void OSSignalCond(OSCond* cond) { pthread_cond_broadcast(&cond->c); }

BOOL OSDisableInterrupts() {
    // The mutex is not recursive, so locking it twice would deadlock. In nested use the outer call
    // answers TRUE and the inner FALSE; restoring FALSE keeps the lock, and restoring TRUE
    // releases it.
    if (tInterruptsDisabled) return FALSE;
    pthread_mutex_lock(&sInterruptLock);
    tInterruptsDisabled = true;
    return TRUE;
}

// Releases the lock however deeply the disabling calls were nested.
BOOL OSEnableInterrupts() {
    BOOL wasEnabled = !tInterruptsDisabled;
    if (tInterruptsDisabled) {
        tInterruptsDisabled = false;
        pthread_mutex_unlock(&sInterruptLock);
    }
    return wasEnabled;
}

BOOL OSRestoreInterrupts(BOOL level) {
    BOOL wasEnabled = !tInterruptsDisabled;
    if (level && tInterruptsDisabled) {
        tInterruptsDisabled = false;
        pthread_mutex_unlock(&sInterruptLock);
    } else if (!level && !tInterruptsDisabled) {
        pthread_mutex_lock(&sInterruptLock);
        tInterruptsDisabled = true;
    }
    return wasEnabled;
}

void OSInitThreadQueue(OSThreadQueue* queue) { queue->generation = 0; }

void OSSleepThread(OSThreadQueue* queue) {
    // Interrupts are disabled by the caller: the interrupt lock is held and is released while asleep.
    bool locked = tInterruptsDisabled;
    if (!locked) pthread_mutex_lock(&sInterruptLock);
    // Wake-ups reach the sleepers of all queues, so each waits for its own generation to change.
    // Holding the lock from the caller's check up to this wait keeps a wake-up in between from
    // being lost.
    u32 gen = queue->generation;
    while (queue->generation == gen) pthread_cond_wait(&sQueueCond, &sInterruptLock);
    if (!locked) pthread_mutex_unlock(&sInterruptLock);
}

void OSWakeupThread(OSThreadQueue* queue) {
    bool locked = tInterruptsDisabled;
    if (!locked) pthread_mutex_lock(&sInterruptLock);
    queue->generation++;
    pthread_cond_broadcast(&sQueueCond);
    if (!locked) pthread_mutex_unlock(&sInterruptLock);
}
