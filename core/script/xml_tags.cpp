// Named values of the current XML row: name=value pairs, the lookup by name and the typed readers.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/script/xml.h"

namespace {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// Copies a zero-terminated text, cut to the buffer.
void CopyCut(char* out, int outSize, const char* text) {
    if (outSize <= 0) return;
    size_t n = strnlen(text, static_cast<size_t>(outSize - 1));
    std::memcpy(out, text, n);
    out[n] = 0;
}

// Walks a text as name=value pairs; the value of the first pair named `name` goes to out.
bool FindPair(const char* text, const char* name, char* out, int outSize) {
    char n[XML_VALUE_SIZE];
    char v[XML_VALUE_SIZE];
    while ((text = xml_GetValue(text, n, sizeof n, v, sizeof v))) {
        if (strcasecmp(n, name) == 0) {
            CopyCut(out, outSize, v);
            return true;
        }
    }
    return false;
}

} // namespace

const char* xml_GetValue(const char* text, char* name, int nameSize, char* value, int valueSize) {
    char* nameAt = name;
    char* nameLast = name + nameSize - 1;
    char* valueAt = value;
    char* valueLast = value + valueSize - 1;
    *name = *value = 0;
    if (!text) return nullptr;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    if (!*p) return nullptr;
    for (; *p && *p != '=' && !IsSpace(*p); ++p)
        if (nameAt < nameLast) *nameAt++ = *p;
    *nameAt = 0;
    if (!*p) return nullptr;
    // Every "=" and blank is skipped, and the first quote among them.
    char quote = 0;
    for (; *p == '=' || IsSpace(*p) || (!quote && IsQuote(*p)); ++p)
        if (IsQuote(*p)) quote = *p;
    if (!*p) return nullptr;
    for (; *p && (quote ? *p != quote : !IsSpace(*p)); ++p)
        if (valueAt < valueLast) *valueAt++ = *p;
    *valueAt = 0;
    return quote && *p == quote ? p + 1 : p;
}

int xml_TagData(XML* xml, const char* name, char* out, int outSize) {
    if (outSize > XML_VALUE_SIZE) outSize = XML_VALUE_SIZE;
    if (outSize > 0) *out = 0;
    if (FindPair(xml->attributes, name, out, outSize)) return 1;
    // A row named as the value holds it in its content; one with no content (<strength/>) holds none.
    if (strcasecmp(xml->tag, name) == 0 && xml->content[0]) {
        CopyCut(out, outSize, xml->content);
        return 1;
    }
    return FindPair(xml->content, name, out, outSize) ? 1 : 0;
}

int XML_Tag1b(XML* xml, const char* name, int* out) {
    char v[XML_VALUE_SIZE];
    *out = 0;
    if (!xml_TagData(xml, name, v)) return 0;
    *out = strcasecmp(v, "yes") == 0 || strcasecmp(v, "on") == 0 || strcasecmp(v, "true") == 0 ||
           strcmp(v, "1") == 0;
    return 1;
}

int XML_Tag1z(XML* xml, const char* name, char* out, bool lower, int outSize) {
    if (outSize <= 0) return 0;
    if (!xml_TagData(xml, name, out, outSize)) return 0;
    if (lower)
        for (char* c = out; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return 1;
}

namespace {
// Zeroes the outputs; when the tag is there, reads them from its value with the format.
template <class... T> int ScanTag(XML* xml, const char* name, const char* format, T*... outs) {
    char v[XML_VALUE_SIZE];
    ((*outs = T{}), ...);
    if (!xml_TagData(xml, name, v)) return 0;
    std::sscanf(v, format, outs...);
    return 1;
}
} // namespace

int XML_Tag1i(XML* xml, const char* name, int* out) {
    return ScanTag(xml, name, "%d", out);
}

int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d) {
    return ScanTag(xml, name, "%d %d %d %d", a, b, c, d);
}

int XML_Tag1f(XML* xml, const char* name, float* out) {
    return ScanTag(xml, name, "%f", out);
}

int XML_Tag3f(XML* xml, const char* name, float* a, float* b, float* c) {
    return ScanTag(xml, name, "%f %f %f", a, b, c);
}

int XML_Tag4f(XML* xml, const char* name, float* a, float* b, float* c, float* d) {
    return ScanTag(xml, name, "%f %f %f %f", a, b, c, d);
}

int XML_Tag3s(XML* xml, const char* name, short* a, short* b, short* c) {
    return ScanTag(xml, name, "%hd %hd %hd", a, b, c);
}
