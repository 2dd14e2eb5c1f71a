// The script machine against the Lua 5.4 interpreter on the same programs. Each benchmark runs the
// program once in each per iteration and reports both times and their ratio (machine / Lua: below
// 1 the machine is faster).
//
// The machine's call stack holds 16 calls, so recursive fib(27) cannot run as one tree. Both sides
// run the same 635,621 calls instead: fib(27) = 377 fib(14) + 233 fib(13), the frontier of fib(27)'s
// own call tree where it reaches 14, each subtree computed by the same recursive fib.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "tools/lib/script_asm.h"

namespace {

// In "call r3, 5, 1, r1" the function is in r3, its one argument is in r5 and the result goes to
// r1. In fib the first call overwrites r1 with fib(n-1), which is why the 2 is loaded into r2
// afterwards. For fib(2), r1 becomes 1, r2 becomes 0 and the sum is 1. The deepest chain is fib27
// plus fib(14) down to fib(1), 15 calls, which fits the call stack.
const char* kMachine = R"(
.function fib 1
    num r1, 2
    lt r2, r0, r1
    jf r2, recurse
    retv r0
recurse:
    getg r3, fib
    num r1, 1
    sub r5, r0, r1
    call r3, 5, 1, r1
    num r2, 2
    sub r5, r0, r2
    call r3, 5, 1, r2
    add r0, r1, r2
    retv r0
.end

.function fib27
    num r0, 0           ; sum
    getg r2, fib
    num r6, 1
    num r1, 0
    num r3, 377
a:  lt r4, r1, r3
    jf r4, b0
    num r10, 14
    call r2, 10, 1, r5
    add r0, r0, r5
    add r1, r1, r6
    jmp a
b0: num r1, 0
    num r3, 233
b:  lt r4, r1, r3
    jf r4, done
    num r10, 13
    call r2, 10, 1, r5
    add r0, r0, r5
    add r1, r1, r6
    jmp b
done:
    retv r0
.end

.function loop
    num r0, 0
    num r1, 10000000
    num r2, 1
top:
    lt r3, r0, r1
    jf r3, done
    add r0, r0, r2
    jmp top
done:
    retv r0
.end

; 1,000,000 sets and gets: 62,500 rounds over the keys 0..15
.function tables
    newtable r5
    num r0, 0           ; sum
    num r1, 0           ; round
    num r2, 62500
    num r6, 1
    num r7, 16
outer:
    lt r3, r1, r2
    jf r3, done
    num r4, 0           ; key
inner:
    lt r3, r4, r7
    jf r3, next
    seti r5, r4, r4
    geti r8, r5, r4
    add r0, r0, r8
    add r4, r4, r6
    jmp inner
next:
    add r1, r1, r6
    jmp outer
done:
    retv r0
.end

; 1,000 concatenations in one frame
.function concat
    str r0, ""
    str r1, "ab"
    num r2, 0
    num r3, 1000
    num r4, 1
top:
    lt r5, r2, r3
    jf r5, done
    cat r0, r0, r1
    add r2, r2, r4
    jmp top
done:
    retv r0
.end
)";

// These functions mirror the machine's programs step by step: while loops with a counter rather
// than Lua's faster numeric for, and a global lookup of fib where the machine uses getg. A change
// to one text needs the same change in the other.
const char* kLua = R"(
function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
end

function fib27()
    local s = 0
    local i = 0
    while i < 377 do s = s + fib(14); i = i + 1 end
    i = 0
    while i < 233 do s = s + fib(13); i = i + 1 end
    return s
end

function loop()
    local i = 0
    while i < 10000000 do i = i + 1 end
    return i
end

function tables()
    local t = {}
    local s = 0
    local r = 0
    while r < 62500 do
        local k = 0
        while k < 16 do
            t[k] = k
            s = s + t[k]
            k = k + 1
        end
        r = r + 1
    end
    return s
end

function concat()
    local s = ""
    local i = 0
    while i < 1000 do s = s .. "ab"; i = i + 1 end
    return s
end
)";

// Both interpreters are set up outside the timed code. Any failure aborts the process, since there
// would be nothing to compare.
struct Machines {
    lua_State* L = nullptr;
    Machines() {
        if (!DScriptMgr::Create(5120, 1536, 5120)) std::abort();
        std::vector<uint8_t> image = ScriptAsm_Build(kMachine);
        if (image.empty() || !DScriptMgr::LoadScript(reinterpret_cast<const char*>(image.data()),
                                                     int(image.size()), "bench.ds"))
            std::abort();
        L = luaL_newstate();
        luaL_openlibs(L);
        // Running the chunk only defines the global functions, which RunLua later fetches by name.
        // On failure Lua leaves its message on top of the stack.
        if (luaL_dostring(L, kLua) != LUA_OK) {
            std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
            std::abort();
        }
    }
    ~Machines() {
        lua_close(L);
        DScriptMgr::Destroy();
    }
};

using Clock = std::chrono::steady_clock;

// One frame of the machine: the call, then the frame's collection.
double RunMachine(const char* fn, int frames) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) {
        DScriptMgr::Call(Cinder::Crc32(fn), 0, 0);
        // The result is read before the collection, which may free it.
        benchmark::DoNotOptimize(VM::GetStack(0)->value);
        // The collection is part of the measured time. One frame of concat builds strings of 2, 4
        // and so on up to 2,000 characters, about a million characters in all, and nearly all of
        // them are garbage by now.
        VM::CollectGarbage();
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double RunLua(lua_State* L, const char* fn, int frames) {
    auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) {
        // lua_call takes the function off the stack and leaves one result, and the pop removes
        // that, so the stack does not grow with the frames. Lua's collector gets no explicit call;
        // it runs as allocation drives it, inside the same timing.
        lua_getglobal(L, fn);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_topointer(L, -1));
        lua_pop(L, 1);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A negative expect means there is no number to check. Otherwise the program runs once more after
// the timing and its result is compared, so the check costs the measurement nothing.
void Compare(benchmark::State& state, const char* fn, int frames, double expect) {
    Machines m; // each benchmark sets up and tears down its own machines
    double machine = 0, lua = 0;
    for (auto _ : state) {
        machine += RunMachine(fn, frames);
        lua += RunLua(m.L, fn, frames);
    }
    if (expect >= 0) {
        DScriptMgr::Call(Cinder::Crc32(fn), 0, 0);
        // The comparison is made in float. The expected values are below 2^24 = 16,777,216, up to
        // which a float holds whole numbers exactly, so equality is a fair test.
        if (VM::GetStack(0)->Number() != float(expect)) state.SkipWithError("wrong result from the machine");
        VM::CollectGarbage();
    }
    double n = double(state.iterations());
    // The time is for the whole set of frames in an iteration: 1 frame for most programs, 100 for
    // concat.
    state.counters["machine_ms"] = machine / n * 1e3;
    state.counters["lua_ms"] = lua / n * 1e3;
    state.counters["ratio"] = lua > 0 ? machine / lua : 0;
}

void BM_ScriptVsLua_Fib27(benchmark::State& s) {
    // 377 * 377 + 233 * 233 = 142,129 + 54,289 = 196,418, which is fib(27).
    Compare(s, "fib27", 1, 196418);
}
void BM_ScriptVsLua_Loop10M(benchmark::State& s) {
    Compare(s, "loop", 1, 10000000);
}
void BM_ScriptVsLua_Table1M(benchmark::State& s) {
    // The keys 0 to 15 add up to 120 in a round, so 62,500 rounds give 7,500,000.
    Compare(s, "tables", 1, 62500.0 * 120);
}
void BM_ScriptVsLua_Concat100k(benchmark::State& s) {
    // The program returns a string, so there is no number to expect; 100 frames of 1,000 joins
    // make the 100,000.
    Compare(s, "concat", 100, -1);
}

BENCHMARK(BM_ScriptVsLua_Fib27)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptVsLua_Loop10M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptVsLua_Table1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptVsLua_Concat100k)->Unit(benchmark::kMillisecond);

} // namespace
