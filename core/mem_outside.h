// Memory of a driver that calls into the engine and keeps memory of its own between the calls (a
// fuzzer and its corpus): taken from the engine heaps, it would fill them over a long run. The driver
// marks the time outside its calls with Mem_SetOutsideEngine(true) and calls back in with false; in
// between, allocations of the main thread come from the C library, and such blocks go back to it
// wherever they are freed.
#pragma once

void Mem_SetOutsideEngine(bool outside);
