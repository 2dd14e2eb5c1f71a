// A small pull reader over XML text already in memory. Each XML_GetRow yields the next row (one tag with
// its attributes and its text); callers match the row's tag against a keyword table and pull typed
// values out of the row by name. It builds no tree and allocates nothing.
#pragma once
#include "host/os/types.h"

constexpr int XML_ROW_SIZE = 4096;   // row, tag, attribute and content buffers
constexpr int XML_VALUE_SIZE = 1024; // a found value: at most 1023 characters

// Keyword ids with a meaning of their own.
constexpr u32 XML_KEYWORD_END = 0x8000DEAD;  // ends a table
constexpr u32 XML_KEYWORD_NONE = 0x8001DEAD; // no match; also the id before the first row
constexpr u32 XML_KEYWORD_ANY = 0x8002DEAD;  // matches any tag

constexpr u32 XML_FLAG_LOWER = 1; // lower-case each row before it is parsed

// Copy modes of XML_CopyToIdentifier: what stops the copy outside quotes.
enum {
    XML_COPY_TO_BLANK = 0, // " " or tab
    XML_COPY_TO_EOL = 1,   // carriage return or line feed
    XML_COPY_TO_TAGEND = 2 // "</", "/>" or ">"
};

struct XMLKeyword {
    u32 id;
    const char* name;
};

struct XML {
    u32 flags;
    f32 version; // kept for the caller
    const char* text;
    const char* pos; // where the next row starts
    u32 size;        // characters of text: up to the size given or the first zero
    u32 id;          // keyword id of the current row
    u32 line;        // line feeds passed so far
    char row[XML_ROW_SIZE];
    s32 opened;      // opening tags in the row
    s32 closed;      // closing tags ("</" or "/>") in the row
    s32 depth;       // running nesting depth
    s32 declaration; // the row holds "<?" or "<!"
    s32 atEnd;
    char tag[XML_ROW_SIZE];        // a closing row's tag begins with "/"
    char attributes[XML_ROW_SIZE]; // of the row's opening tag
    char content[XML_ROW_SIZE];    // text after the opening tag
};

int XML_Init(XML* xml, float version, const char* text, int size);

// Reads the next row; keywords may be null (the id stays XML_KEYWORD_NONE). At the end of the text the
// row comes back empty with at end set.
void XML_GetRow(XML* xml, const XMLKeyword* keywords);

// Reads rows until the element opened by the current row has been closed or the text ends.
void XML_SkipSection(XML* xml);

// The position just after the next "-->" from `from`, counting line feeds; the end of the text if none.
const char* XML_SkipComment(XML* xml, const char* from);

// Skips whitespace, then copies from *from until a zero, fromEnd or a stop token of the mode outside
// quotes. Line breaks are dropped; quote characters are copied only when keepQuotes is non-zero. The copy
// is cut to fit before toEnd and always ends with a zero; both pointers advance (*to to the zero).
// Line feeds passed are counted in xml when it is not null.
void XML_CopyToIdentifier(XML* xml, const char** from, const char* fromEnd, char** to, char* toEnd, int mode,
                          int keepQuotes);

// Reads one name=value pair from a zero-terminated text, each cut to its buffer. Returns the position
// after the pair, or null when the text ends before a name or a value.
const char* xml_GetValue(const char* text, char* name, int nameSize, char* value, int valueSize);

// Finds the named value of the current row: an attribute, else the content when the tag has the name
// and the row has content, else a name=value pair in the content. Names match ignoring case. The value
// is cut to min(outSize, XML_VALUE_SIZE) - 1 characters. Returns 1 if found.
int xml_TagData(XML* xml, const char* name, char* out, int outSize);
template <int N> int xml_TagData(XML* xml, const char* name, char (&out)[N]) {
    return xml_TagData(xml, name, out, N);
}

// Typed readers: the outputs are set to their defaults (0 or empty) first; each returns 1 when the name
// was found (and converted as sscanf would; missing numbers keep their defaults), else 0.
int XML_Tag1b(XML* xml, const char* name, int* out); // "yes", "on", "true", "1" (any case) -> 1
int XML_Tag1z(XML* xml, const char* name, char* out, bool lower, int outSize);
template <int N> int XML_Tag1z(XML* xml, const char* name, char (&out)[N], bool lower) {
    return XML_Tag1z(xml, name, out, lower, N);
}
int XML_Tag1i(XML* xml, const char* name, int* out);
int XML_Tag4i(XML* xml, const char* name, int* a, int* b, int* c, int* d);
int XML_Tag1f(XML* xml, const char* name, float* out);
int XML_Tag3f(XML* xml, const char* name, float* a, float* b, float* c);
int XML_Tag4f(XML* xml, const char* name, float* a, float* b, float* c, float* d);
int XML_Tag3s(XML* xml, const char* name, short* a, short* b, short* c);
