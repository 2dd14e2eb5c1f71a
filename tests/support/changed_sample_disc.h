// The sample disc built from a copy of its content with a few of the copy's files changed first.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/lib/sample_disc.h"

// Replaces the first `from` after `after` (from the file's start when empty) in the file by `to`; false
// when either is missing.
inline bool PatchFile(const std::string& file, const std::string& after, const std::string& from,
                      const std::string& to) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t start = text.find(after);
    const size_t at = start == std::string::npos ? start : text.find(from, start);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    std::ofstream(file, std::ios::trunc) << text;
    return true;
}

// Builds the disc into discDir (emptied first) from a copy of the content that change(contentDir,
// error) edits; the copy is removed after. False, with the reason in *error, when the copy, the change
// or the build fails.
template <class Change>
bool SampleDisc_BuildChanged(const std::string& discDir, Change change, std::string* error) {
    namespace fs = std::filesystem;
    const std::string content = discDir + "_content";
    std::error_code ec;
    fs::remove_all(content, ec);
    fs::remove_all(discDir, ec);
    fs::copy(ZORIX_CONTENT_DIR, content, fs::copy_options::recursive, ec);
    if (ec) return *error = "copy of the content: " + ec.message(), false;
    const bool ok = change(content, error) && SampleDisc_Build(content, discDir, error);
    fs::remove_all(content, ec);
    return ok;
}
