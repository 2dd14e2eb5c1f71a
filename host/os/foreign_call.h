// A call into a system library that keeps memory of its own between calls (the GL driver: its shader
// compiler and the code generator behind it are C++). What such a library allocates with the
// program's operator new on the main thread would come from whatever engine heap is current, which
// can be deleted before the library frees the block (at exit at the latest). For the life of a
// ForeignCall the allocator serves the main thread from the C library instead.
#pragma once

inline thread_local int gOSHostForeignCalls = 0;

struct OSHost_ForeignCall {
    OSHost_ForeignCall() { ++gOSHostForeignCalls; }
    ~OSHost_ForeignCall() { --gOSHostForeignCalls; }
    OSHost_ForeignCall(const OSHost_ForeignCall&) = delete;
    OSHost_ForeignCall& operator=(const OSHost_ForeignCall&) = delete;
};
