/*
 * Lists the folder's files under their disc names, sorts them, and hashes each one block by block
 * into a body. A head holding the format constants and a hash of that body goes in front. The
 * result is written to a temporary file and renamed over the old digests. Each failure returns
 * false after storing a reason through error, which therefore must not be null.
 */
#include "tools/lib/disc_digest_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/dvd/disc_digest.h"
#include "tools/lib/be_writer.h"

namespace {
namespace fs = std::filesystem;

// The generic form separates folders with forward slashes on every platform. Only ASCII capitals
// are folded; other bytes pass unchanged.
std::string DiscName(const fs::path& rel) {
    std::string name = rel.generic_string();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return name;
}

// High word first, so the value is big-endian as a whole.
void U64(BeWriter& w, uint64_t v) {
    w.U32(uint32_t(v >> 32));
    w.U32(uint32_t(v));
}
} // namespace

bool DiscDigests_Write(const std::string& discDir, std::string* error) {
    using namespace disc_digest;
    std::error_code ec;
    const fs::path root(discDir);
    std::vector<std::pair<std::string, fs::path>> files;
    // as the disc lays them out: files and links to files, never a linked folder
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const std::string name = DiscName(fs::relative(it->path(), root, ec));
        // The name is relative to the root, so only a digests file directly in the root is
        // skipped, not one of that name in a subfolder.
        if (name != kFileName) files.emplace_back(name, it->path());
    }
    if (ec) return *error = "cannot list " + discDir + ": " + ec.message(), false;
    // Directory order is unspecified; sorting makes the output repeatable and puts equal names
    // side by side, as the removal below needs. Ties are ordered by path, so which of two case
    // variants stays is also fixed.
    std::sort(files.begin(), files.end());
    // names that differ only in case: the disc keeps one of them
    files.erase(std::unique(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                files.end());

    BeWriter body;
    std::vector<char> block(kDigestBlock);
    for (const auto& [name, path] : files) {
        std::ifstream in(path, std::ios::binary);
        const uint64_t length = fs::file_size(path, ec);
        if (!in || ec) return *error = "cannot read " + path.string(), false;
        if (length > 0xFFFFFFFFull) continue; // left off the disc
        body.U16(uint16_t(name.size()));
        body.Bytes(name.data(), name.size());
        body.U32(uint32_t(length));
        // The last block may be short and is hashed at its real length: a file of one and a half
        // blocks gets two hashes, an empty file none.
        for (uint64_t at = 0; at < length; at += kDigestBlock) {
            const size_t size = size_t(std::min<uint64_t>(kDigestBlock, length - at));
            // Also fails when the file has shrunk since its length was taken.
            if (!in.read(block.data(), std::streamsize(size))) return *error = "cannot read " + path.string(), false;
            U64(body, Hash(block.data(), size));
        }
    }
    // Built after the body because it contains the body's hash.
    BeWriter head;
    head.Bytes(kMagic, 4);
    head.U32(kVersion);
    head.U32(kDigestBlock);
    head.U32(uint32_t(files.size()));
    U64(head, Hash(body.Data(), body.Size()));

    // The temporary file sits in the same folder so that the rename stays within one file system.
    const fs::path to = root / kFileName, temp = root / (std::string(kFileName) + ".new");
    {
        // The enclosing scope closes the stream before the rename, which some platforms refuse for
        // an open file.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(head.Data()), std::streamsize(head.Size()));
        out.write(reinterpret_cast<const char*>(body.Data()), std::streamsize(body.Size()));
        if (!out) return *error = "cannot write " + temp.string(), false;
    }
    fs::rename(temp, to, ec);
    if (ec) return *error = "cannot write " + to.string() + ": " + ec.message(), false;
    return true;
}
