// The XML reader over arbitrary bytes: every row with the typed readers and section skips, then the
// copy modes and the pair reader over the raw text. Every call must move the reader on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/script/xml.h"

namespace {

const XMLKeyword kKeywords[] = {
    {64, "descriptors"}, {65, "/descriptors"},       {1, "world"}, {2, "settings"},
    {3, "char"},         {XML_KEYWORD_ANY, nullptr}, {4, "never"}, {XML_KEYWORD_END, nullptr},
};

XML gXml;

void ReadValues(XML* xml) {
    int b, i[4];
    float f[4];
    short s[3];
    char small[8];
    char value[XML_VALUE_SIZE];
    XML_Tag1b(xml, "on", &b);
    XML_Tag1i(xml, "id", &i[0]);
    XML_Tag4i(xml, "color", &i[0], &i[1], &i[2], &i[3]);
    XML_Tag1f(xml, "fov", &f[0]);
    XML_Tag3f(xml, "pos", &f[0], &f[1], &f[2]);
    XML_Tag4f(xml, "st", &f[0], &f[1], &f[2], &f[3]);
    XML_Tag3s(xml, "s", &s[0], &s[1], &s[2]);
    XML_Tag1z(xml, "name", small, true);
    xml_TagData(xml, xml->tag, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer hands a buffer of exactly `size` bytes: any read past the text is caught.
    const char* text = reinterpret_cast<const char*>(data);
    const char* end = text + size;
    XML* xml = &gXml;
    XML_Init(xml, 1.0f, text, static_cast<int>(size));
    xml->flags = size > 0 ? data[size - 1] & XML_FLAG_LOWER : 0;
    size_t rows = 0;
    while (!xml->atEnd) {
        if (++rows > size + 1) __builtin_trap();
        const char* before = xml->pos;
        XML_GetRow(xml, kKeywords);
        if (!xml->atEnd && xml->pos <= before) __builtin_trap();
        ReadValues(xml);
        if (xml->id == 1) XML_SkipSection(xml);
    }
    XML_GetRow(xml, kKeywords); // past the end

    for (int mode = XML_COPY_TO_BLANK; mode <= XML_COPY_TO_TAGEND; ++mode) {
        for (const char* p = text; p < end;) {
            char out[16];
            char* to = out;
            const char* before = p;
            XML_CopyToIdentifier(xml, &p, end, &to, out + sizeof out, mode, mode & 1);
            if (p == before) ++p; // a stop token or a zero
        }
    }

    std::string copy(text, size); // the pair reader works on zero-terminated texts
    char name[16], value[16];
    for (const char* p = copy.c_str(); (p = xml_GetValue(p, name, sizeof name, value, sizeof value));)
        if (p > copy.c_str() + copy.size()) __builtin_trap();
    return 0;
}
