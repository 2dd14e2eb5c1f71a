/*
 * Reads the boot and video lines of a SYSTEM.CNF text into a settings record. Initialisation fills
 * in a complete set of defaults, and parsing then overwrites just the fields it finds, so it has
 * to run second. Searches are bounded by length, since the text may have no terminator.
 */
#include "core/files/system_cnf.h"

#include <cstdio>
#include <cstring>

#include "host/os/os.h"

namespace {
const char kBootKey[] = "cdrom0:\\";
const char kVideoKey[] = "vmode";
constexpr u32 kBootFieldLength = 11; // "slus_123.45": country, separator, 3 digits, separator, 2 digits

struct Country {
    const char* code;
    const char* format;
};
const Country kCountries[] = {
    {"slps", "BISLPS-%05d"},
    {"slus", "BASLUS-%05d"},
    {"sles", "BESLES-%05d"},
    {"slpm", "BISLPM-%05d"},
};

// Gives the first match, or null when the text is shorter than the key.
const char* Find(const char* text, u32 size, const char* key) {
    u32 n = static_cast<u32>(std::strlen(key));
    for (u32 i = 0; i + n <= size; ++i)
        if (!std::memcmp(text + i, key, n)) return text + i;
    return nullptr;
}

void ParseBootLine(SystemCnf* cnf, const char* field, u32 avail) {
    // Checked before anything is written, so a short line leaves the earlier values whole.
    if (avail < kBootFieldLength) {
        OSReport("*** SYSTEM.CNF BOOT LINE IS CUT SHORT ***\n");
        return;
    }
    std::memcpy(cnf->country, field, 4);
    cnf->country[4] = 0;
    // Skips the separators at 4 and 8, whatever they are: "slus_123.45" gives 12345 and the
    // product code "BASLUS-12345".
    const char digits[5] = {field[5], field[6], field[7], field[9], field[10]};
    std::memcpy(cnf->numberText, digits, 5);
    cnf->numberText[5] = 0;
    u32 number = 0;
    for (char c : digits) {
        // The number stops at the first non-digit, while numberText keeps all five characters:
        // "12x45" gives 12.
        if (c < '0' || c > '9') break;
        number = number * 10 + static_cast<u32>(c - '0');
    }
    cnf->number = number;
    for (const Country& c : kCountries) {
        if (!std::strcmp(cnf->country, c.code)) {
            std::snprintf(cnf->productCode, sizeof cnf->productCode, c.format, static_cast<int>(number));
            return;
        }
    }
    // By now the country and number are already replaced; only productCode keeps its earlier
    // value.
    OSReport("*** SYSTEM.CNF CONTAINS UNKNOWN COUNTRY CODE ***\n");
}
} // namespace

void SystemCnf_Init(SystemCnf* cnf) {
    std::memset(cnf, 0, sizeof *cnf);
    cnf->number = 99999;
    std::snprintf(cnf->numberText, sizeof cnf->numberText, "%05d", static_cast<int>(cnf->number));
    std::strcpy(cnf->country, "slps");
    std::snprintf(cnf->productCode, sizeof cnf->productCode, "BISLPS-%s", cnf->numberText);
    std::strcpy(cnf->videoMode, "ntsc");
}

void SystemCnf_Parse(SystemCnf* cnf, char* text, unsigned int size) {
    if (!cnf || !text) return;
    // The text ends at its size or at a zero byte; it is never terminated in place, since the
    // buffer may end right there.
    u32 length = static_cast<u32>(strnlen(text, size));
    // Lower-cases the caller's buffer in place, because the keys and country codes here are
    // matched in lower case.
    for (u32 i = 0; i < length; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
    const char* end = text + length;

    if (const char* boot = Find(text, length, kBootKey)) {
        const char* field = boot + sizeof kBootKey - 1;
        ParseBootLine(cnf, field, static_cast<u32>(end - field));
    }

    if (const char* key = Find(text, length, kVideoKey)) {
        const char* p = key + sizeof kVideoKey - 1;
        while (p < end && (*p == ' ' || *p == '\t' || *p == '='))
            ++p;
        // The length test keeps the comparison inside the text. Once the key is found, a value not
        // starting with "pal" selects "ntsc"; without the key the mode is left as it was.
        bool pal = end - p >= 3 && !std::memcmp(p, "pal", 3);
        std::strcpy(cnf->videoMode, pal ? "pal" : "ntsc");
    }
}
