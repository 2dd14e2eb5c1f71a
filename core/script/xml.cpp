// The XML pull reader: cutting rows from the text and parsing them into tag, attributes and content.
#include "core/script/xml.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
inline bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// The character i places after p, or a zero past the end.
inline char At(const char* p, const char* end, int i) {
    return p + i < end ? p[i] : 0;
}

const char* SkipSpace(XML* xml, const char* p, const char* end) {
    for (; p < end && IsSpace(*p); ++p)
        if (*p == '\n') ++xml->line;
    return p;
}

bool IsStop(const char* p, const char* end, int mode) {
    switch (mode) {
    case XML_COPY_TO_BLANK:
        return *p == ' ' || *p == '\t';
    case XML_COPY_TO_EOL:
        return *p == '\r' || *p == '\n';
    default:
        return *p == '>' || (*p == '<' && At(p, end, 1) == '/') || (*p == '/' && At(p, end, 1) == '>');
    }
}

// Appends to a buffer, dropping what does not fit before the closing zero.
struct Writer {
    char* at;
    char* last; // the place of the closing zero at the latest
    void Put(char c) {
        if (at < last) *at++ = c;
    }
    void Close() { *at = 0; }
};

void LookUp(XML* xml, const XMLKeyword* keywords) {
    if (!keywords) return;
    for (const XMLKeyword* k = keywords; k->id != XML_KEYWORD_END; ++k) {
        if (k->id == XML_KEYWORD_ANY || strcasecmp(k->name, xml->tag) == 0) {
            xml->id = k->id;
            return;
        }
    }
}

void ClearRow(XML* xml) {
    xml->row[0] = xml->tag[0] = xml->attributes[0] = xml->content[0] = 0;
    xml->opened = xml->closed = xml->declaration = 0;
    xml->id = XML_KEYWORD_NONE;
}

// Cuts the next row from the text into xml->row and moves the read position past it.
void CutRow(XML* xml) {
    const char* end = xml->text + xml->size;
    Writer w{xml->row, xml->row + XML_ROW_SIZE - 1};
    bool hasTag = false;
    const char* p = SkipSpace(xml, xml->pos, end);
    while (p < end) {
        if (p[0] == '<' && At(p, end, 1) == '!' && At(p, end, 2) == '-' && At(p, end, 3) == '-') {
            p = SkipSpace(xml, XML_SkipComment(xml, p + 4), end);
            continue;
        }
        if (p[0] == '<' && At(p, end, 1) != '/') {
            if (hasTag) break;
            hasTag = true;
            XML_CopyToIdentifier(xml, &p, end, &w.at, xml->row + XML_ROW_SIZE, XML_COPY_TO_TAGEND, 1);
            for (; p < end && (*p == '/' || *p == '>' || *p == '?'); ++p)
                w.Put(*p);
            p = SkipSpace(xml, p, end);
            for (; p < end && *p != '<'; ++p) {
                if (*p == '\n') ++xml->line;
                w.Put(*p);
            }
            p = SkipSpace(xml, p, end);
            break;
        }
        if (p[0] == '<') { // "</"
            if (hasTag) break;
            w.Put('<');
            w.Put('/');
            p += 2;
            XML_CopyToIdentifier(xml, &p, end, &w.at, xml->row + XML_ROW_SIZE, XML_COPY_TO_TAGEND, 1);
            if (p < end && *p == '>') w.Put(*p++);
            p = SkipSpace(xml, p, end);
            break;
        }
        if ((p[0] == '/' || p[0] == '?') && At(p, end, 1) == '>') {
            w.Put(p[0]);
            w.Put(p[1]);
            p += 2;
            break;
        }
        // Text outside any element: skipped up to the next tag, else the reader would never move on.
        for (; p < end && *p != '<'; ++p)
            if (*p == '\n') ++xml->line;
    }
    w.Close();
    xml->pos = SkipSpace(xml, p, end);
    if (xml->flags & XML_FLAG_LOWER)
        for (char* c = xml->row; *c; ++c)
            *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (xml->pos >= end) xml->atEnd = 1;
}

// Splits the cut row into tag, attributes and content and counts its opening and closing tags.
void ParseRow(XML* xml, const XMLKeyword* keywords) {
    const char* rowEnd = xml->row + XML_ROW_SIZE;
    const char* p = xml->row;
    while (*p) {
        if (p[0] == '<' && (p[1] == '?' || p[1] == '!')) {
            xml->declaration = 1;
            p += 2;
        } else if (p[0] == '<' && p[1] != '/' && p[1] != 0) {
            ++xml->opened;
            ++p;
            Writer tag{xml->tag, xml->tag + XML_ROW_SIZE - 1};
            for (; *p && !IsSpace(*p) && *p != '>' && *p != '/'; ++p)
                tag.Put(*p);
            tag.Close();
            char* a = xml->attributes;
            XML_CopyToIdentifier(nullptr, &p, rowEnd, &a, xml->attributes + XML_ROW_SIZE, XML_COPY_TO_TAGEND,
                                 1);
            while (*p == '>' || IsSpace(*p))
                ++p;
            char* c = xml->content;
            XML_CopyToIdentifier(nullptr, &p, rowEnd, &c, xml->content + XML_ROW_SIZE, XML_COPY_TO_TAGEND, 0);
            LookUp(xml, keywords);
        } else if ((p[0] == '<' && p[1] == '/') || (p[0] == '/' && p[1] == '>')) {
            ++xml->closed;
            if (xml->opened == 0 && p[0] == '<') {
                Writer tag{xml->tag, xml->tag + XML_ROW_SIZE - 1};
                for (++p; *p && *p != '>'; ++p)
                    tag.Put(*p);
                tag.Close();
                LookUp(xml, keywords);
            } else {
                p += 2;
            }
        } else {
            ++p;
        }
    }
    xml->depth += xml->opened - xml->closed;
}

} // namespace

int XML_Init(XML* xml, float version, const char* text, int size) {
    std::memset(xml, 0, sizeof *xml);
    xml->version = version;
    xml->text = text;
    xml->pos = text;
    // The text ends at its size or at a zero, whichever comes first.
    xml->size = text && size > 0 ? static_cast<u32>(strnlen(text, static_cast<size_t>(size))) : 0;
    xml->id = XML_KEYWORD_NONE;
    return 1;
}

void XML_GetRow(XML* xml, const XMLKeyword* keywords) {
    ClearRow(xml);
    if (xml->pos >= xml->text + xml->size) {
        xml->atEnd = 1;
        return;
    }
    CutRow(xml);
    ParseRow(xml, keywords);
}

void XML_SkipSection(XML* xml) {
    int n = xml->opened - xml->closed;
    while (n > 0 && !xml->atEnd) {
        XML_GetRow(xml, nullptr);
        n += xml->opened - xml->closed;
    }
}

const char* XML_SkipComment(XML* xml, const char* from) {
    const char* end = xml->text + xml->size;
    for (const char* p = from; p < end; ++p) {
        if (p[0] == '-' && At(p, end, 1) == '-' && At(p, end, 2) == '>') return p + 3;
        if (*p == '\n') ++xml->line;
    }
    return end;
}

void XML_CopyToIdentifier(XML* xml, const char** from, const char* fromEnd, char** to, char* toEnd, int mode,
                          int keepQuotes) {
    const char* p = *from;
    Writer w{*to, toEnd - 1};
    auto more = [&] { return p < fromEnd && *p != 0; };
    auto pass = [&](char c) { // a character of the copy; line breaks are dropped
        if (c == '\n' && xml) ++xml->line;
        if (c != '\n' && c != '\r') w.Put(c);
    };
    for (; more() && IsSpace(*p); ++p)
        if (*p == '\n' && xml) ++xml->line;
    while (more() && !IsStop(p, fromEnd, mode)) {
        char c = *p++;
        if (!IsQuote(c)) {
            pass(c);
            continue;
        }
        if (keepQuotes) w.Put(c);
        for (; more() && *p != c; ++p)
            pass(*p);
        if (more()) {
            if (keepQuotes) w.Put(c);
            ++p;
        }
    }
    w.Close();
    *from = p;
    *to = w.at;
}
