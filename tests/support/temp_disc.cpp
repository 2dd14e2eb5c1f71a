#include "tests/support/temp_disc.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/dvd/dvd.h"
#include "tools/lib/disc_digest_writer.h"

namespace fs = std::filesystem;

namespace {
std::string MakeTempDir() {
    std::string tmpl = (fs::temp_directory_path() / "zorix-disc-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder");
    return tmpl;
}

// The disc folders mounted, the last on top: a disc that goes puts back the one it replaced, so that
// no later test reads from a folder that is gone (its reads would wait for it for ever).
std::vector<std::string>& Mounted() {
    static std::vector<std::string> roots;
    return roots;
}

// Under the first: an empty disc of its own, removed when the tests end.
std::string& EmptyDisc() {
    static std::string dir;
    return dir;
}
void RemoveEmptyDisc() {
    std::error_code ec;
    if (!EmptyDisc().empty()) fs::remove_all(EmptyDisc(), ec);
}
} // namespace

TempDisc::TempDisc() : mRoot(MakeTempDir()), mOutside(MakeTempDir()) {}

TempDisc::~TempDisc() {
    std::vector<std::string>& m = Mounted();
    if (!m.empty() && m.back() == mRoot) {
        m.pop_back();
        if (m.empty() && EmptyDisc().empty()) {
            EmptyDisc() = MakeTempDir();
            std::atexit(RemoveEmptyDisc);
        }
        DVDHost_SetRoot(m.empty() ? EmptyDisc().c_str() : m.back().c_str());
    }
    std::error_code ec;
    fs::remove_all(mRoot, ec);
    fs::remove_all(mOutside, ec);
}

void TempDisc::Write(const std::string& rel, const std::vector<u8>& bytes) {
    fs::path p = fs::path(mRoot) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<u8> TempDisc::WritePattern(const std::string& rel, u32 n, u32 seed) {
    std::vector<u8> bytes = Pattern(n, seed);
    Write(rel, bytes);
    return bytes;
}

void TempDisc::Link(const std::string& rel, const std::string& target) {
    fs::path p = fs::path(mRoot) / rel;
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
}

void TempDisc::Mount() const {
    // sealed as the toolkit seals a disc: the files as they are now are the disc's
    std::string error;
    if (!DiscDigests_Write(mRoot, &error)) throw std::runtime_error(error);
    MountAsIs();
}

void TempDisc::MountAsIs() const {
    std::vector<std::string>& m = Mounted();
    if (m.empty() || m.back() != mRoot) m.push_back(mRoot);
    DVDHost_SetRoot(mRoot.c_str());
}

std::vector<u8> TempDisc::Pattern(u32 n, u32 seed) {
    std::vector<u8> v(n);
    for (u32 i = 0; i < n; ++i)
        v[i] = static_cast<u8>((i * 7 + (i >> 8) * 13 + seed) & 0xFF);
    return v;
}
