// Text from files and the command line, made safe to show on a terminal.
#pragma once
#include <string>
#include <string_view>

// Control bytes, backslashes and bytes that are not UTF-8 become \xNN (\\); past limit bytes of
// output the rest is cut and "..." added.
std::string Host_Printable(std::string_view text, size_t limit = 200);
