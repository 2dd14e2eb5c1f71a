// A log of platform calls that tests switch on to check call sequences ("VISetBlack(1)", ...).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

void HostCallLog_Enable(bool on);
bool HostCallLog_Enabled();
void HostCallLog_Add(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns the calls logged since the last take and empties the log.
std::vector<std::string> HostCallLog_Take();
// How many calls are logged and not yet taken.
size_t HostCallLog_Count();
