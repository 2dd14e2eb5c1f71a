/*
 * Stores lists of fixed-width keys in a small checked file and reads them back. Writing lays the
 * whole image out in memory, ends it with a check over all the bytes before it, and renames a
 * temporary file into place. Reading loads the file and tests mark, version, key width, length and
 * check in that order before a key is copied out. The reporting reader wraps the plain one and
 * turns a failure into a log line and two flags. No state is kept between calls.
 */
#include "host/gx/gx_program_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/os/os.h"
#include "host/os/printable.h"

namespace {
constexpr char kMagic[4] = {'Z', 'X', 'G', 'P'};
constexpr u32 kVersion = 1;
// A write with more keys than this is refused, and a read with a larger count fails before the
// count sizes the result.
constexpr u32 kMaxKeys = 4096;
constexpr size_t kHeaderBytes = 16;

u64 Check(const u8* p, size_t n) {
    u64 h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Entries(u32 n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

u32 Word(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

bool GXProgramCache_Read(const std::string& path, u32 keyWords, std::vector<u32>* words, std::string* error,
                         const char* kind) {
    words->clear();
    const std::string shown = std::string(kind) + " '" + Host_Printable(path) + "'";
    if (IsFolder(path)) return *error = shown + " is a folder, not a file", false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (errno == ENOENT) return true;
        return *error = shown + ": " + std::strerror(errno), false;
    }
    std::vector<u8> b;
    u8 chunk[4096];
    size_t n;
    // Reading stops once the buffer is longer than the largest valid file, which is enough for the
    // length test below to fail. With 100 words per key that limit is 16 + 8 + 4096 * 400 =
    // 1638424 bytes.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && b.size() <= kHeaderBytes + 8 + size_t(kMaxKeys) * keyWords * 4)
        b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    if (b.size() < kHeaderBytes + 8 || std::memcmp(b.data(), kMagic, 4) != 0)
        return *error = shown + ": not a " + kind, false;
    if (Word(b, 4) != kVersion || Word(b, 8) != keyWords)
        return *error = shown + ": written by another version (its keys are not this build's)", false;
    const u32 count = Word(b, 12);
    // The length must match exactly: two keys of 100 words need 16 + 800 + 8 = 824 bytes.
    if (count > kMaxKeys || b.size() != kHeaderBytes + size_t(count) * keyWords * 4 + 8)
        return *error = shown + ": holds " + Entries(count) + " but " + std::to_string(b.size()) + " bytes", false;
    u64 stored;
    std::memcpy(&stored, b.data() + b.size() - 8, 8);
    if (stored != Check(b.data(), b.size() - 8)) return *error = shown + ": damaged (check fails)", false;
    words->resize(size_t(count) * keyWords);
    if (count) std::memcpy(words->data(), b.data() + kHeaderBytes, words->size() * 4);
    return true;
}

bool GXProgramCache_Write(const std::string& path, u32 keyWords, const std::vector<u32>& words,
                          std::string* error, const char* kind) {
    const std::string shown = std::string(kind) + " '" + Host_Printable(path) + "'";
    // A key width of zero gives no keys instead of a division by zero, and words that do not fill
    // a last key are left out.
    const u32 count = keyWords ? u32(words.size() / keyWords) : 0;
    if (count > kMaxKeys) return *error = shown + ": more than " + Entries(kMaxKeys), false;
    std::vector<u8> b(kHeaderBytes + size_t(count) * keyWords * 4 + 8);
    std::memcpy(b.data(), kMagic, 4);
    std::memcpy(b.data() + 4, &kVersion, 4);
    std::memcpy(b.data() + 8, &keyWords, 4);
    std::memcpy(b.data() + 12, &count, 4);
    if (count) std::memcpy(b.data() + kHeaderBytes, words.data(), size_t(count) * keyWords * 4);
    const u64 check = Check(b.data(), b.size() - 8);
    std::memcpy(b.data() + b.size() - 8, &check, 8);
    // The temporary file lies in the same folder so that the rename stays within one file system;
    // the process id keeps two runs apart.
    const std::string temp = path + "." + std::to_string(getpid()) + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return *error = shown + ": " + std::strerror(errno), false;
    const bool written = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // The close comes before the rename because buffered bytes may fail to reach the file only
    // then.
    if (std::fclose(f) != 0 || !written || std::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, since the removal may change errno.
        const int e = errno;
        std::remove(temp.c_str());
        return *error = shown + ": cannot be written: " + std::strerror(e), false;
    }
    return true;
}

std::vector<u32> GXProgramCache_ReadOrReport(const std::string& path, u32 keyWords, const char* kind,
                                             bool* failed, bool* unusable) {
    std::vector<u32> words;
    if (failed) *failed = false;
    if (unusable) *unusable = false;
    // Tested ahead of the reader, which would call a folder an ordinary failure; here `failed`
    // stays false, so the caller has no cause to rewrite it.
    if (IsFolder(path)) {
        OSReport("GX: %s '%s' is a folder, not a file: the %s is not kept\n", kind, Host_Printable(path).c_str(),
                 kind);
        if (unusable) *unusable = true;
        return words;
    }
    std::string error;
    const bool ok = GXProgramCache_Read(path, keyWords, &words, &error, kind);
    if (!ok) OSReport("GX: %s; it is written again\n", error.c_str());
    if (failed) *failed = !ok;
    return words;
}
