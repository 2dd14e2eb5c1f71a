/*
 * Makes arbitrary bytes fit for printing: printable ASCII and valid UTF-8 pass, and other bytes
 * become \xNN escapes.
 */
#include "host/os/printable.h"

#include <cstdio>

namespace {
// Length of the UTF-8 sequence at s[i] (2-4), or 0 when it is not one.
size_t Utf8Length(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // A sequence cut off by the end of the text counts as invalid.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const unsigned char d = static_cast<unsigned char>(s[i + 1]);
    if ((c == 0xC2 && d < 0xA0) || (c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) ||
        (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
        return 0; // C1 control, overlong, surrogate or past U+10FFFF
    return n;
}
} // namespace

std::string Host_Printable(std::string_view text, size_t limit) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        // Tested before each character, so an escape or sequence stays whole and the result can
        // exceed the limit. With limit 4, "ab", a newline and "cd" give ab\x0A... in the output.
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
            ++i;
        } else if (size_t n = c >= 0x80 ? Utf8Length(text, i) : 0) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char buf[8];
            // The backslash is doubled so that one in the text cannot be mistaken for an escape.
            std::snprintf(buf, sizeof buf, c == '\\' ? "\\\\" : "\\x%02X", c);
            out += buf;
            ++i;
        }
    }
    return out;
}
