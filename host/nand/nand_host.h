// Inside the host NAND layer: the folder, faults, the call log and the one call in flight.
#pragma once
#include <cstdlib>
#include <new>
#include <string>

#include "host/nand/nand.h"
#include "host/os/host_alloc.h"

namespace nandhost {

// Host memory for what outlives a call: never from the engine's heaps.
using HString = HostString;

// The host path of a NAND path: false for a path that leaves the memory, names a hidden entry or
// is too long.
bool MapPath(const char* nandPath, std::string* host);
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Faults: a result that replaces the call's work (true, with *result), and the issuing call's own
// result (0 to go on).
bool TakeResultFault(NANDHostOp op, s32* result);
s32 TakeIssueFault(NANDHostOp op);
// An injected system failure of a write-like call (0 when none).
int TakeErrno(NANDHostOp op);
// The errno a read-only open of the file is refused with (0: none).
int TakeReadErrno(const std::string& hostPath);
// Reports a failed call of the host folder and gives its NAND result.
s32 Failed(const char* what, const std::string& hostPath, int err);
// The system's failure as a NAND result.
s32 ResultOfErrno(int err);
// Closes every open file (a new start after a power cut).
void CloseAll();
// A short transfer: the byte count to move instead of `length`.
u32 TakeShort(NANDHostOp op, u32 length);
// The power cut's byte, or -1 when none is armed; CutPower runs the handler and marks the loss.
long long PowerCutByte();
void CutPower();
// A memory-changing call is being issued: true when the power goes as it is (CutPower has run).
bool CutAtStep();

// A call's work, kept in host memory until it has run (on the worker thread or the calling one).
struct Work {
    virtual ~Work() = default;
    virtual s32 Run() = 0;
};
template <class F> struct WorkOf final : Work {
    explicit WorkOf(F f) : f(static_cast<F&&>(f)) {}
    s32 Run() override { return f(); }
    F f;
};
template <class F> Work* MakeWork(F f) {
    return HostNew<WorkOf<F>>(static_cast<F&&>(f));
}
// Issues the call: refused (busy, no power, an injected fault) or in flight until its callback.
// `changes`: it changes the memory (a step a power cut may be armed at).
s32 Issue(NANDHostOp op, NANDCallback cb, NANDCommandBlock* block, Work* work, bool changes);
// Before each write, sync and rename in the save folder: the time a slow memory adds
// (NANDHost_SetSlowCalls).
void SlowStep();

// Space used by the home folder: blocks (16 KB each, per file rounded up) and entries.
void HomeUsage(u32* blocks, u32* inodes);
void Budget(u32* homeBlocks, u32* homeInodes, u32* systemBlocks, u32* systemInodes);

} // namespace nandhost
