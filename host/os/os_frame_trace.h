// Tracing that can come every frame (each hit an object takes): printed only when asked for besides
// --verbose, so that the verbose log stays readable.
#pragma once

void OSHost_SetFrameTracing(bool on);
void OSHost_FrameTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
