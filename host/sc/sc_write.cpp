// Writing one setting back into the settings file, the rest of the file kept byte for byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/os/printable.h"
#include "host/sc/sc.h"

namespace {
// Replaces or appends one key's value in the settings text, then swaps the result in as a whole
// file. SCHost_WriteSetting resolves the path, reads the old text (empty when there is no file
// yet), has WithSetting build the new text and writes that to a temporary file beside the target.
// The settings file keeps its old content until the final rename, so a failure before it leaves
// the file as it was.
constexpr size_t kMaxWritten = 1 << 20;

bool Refused(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The text with the key's value set: in the last line that names the key (its spaces, comment and
// line end kept), else in a line added at the end.
std::string WithSetting(const std::string& text, const std::string& key, const std::string& value) {
    // Line numbers count from 1, so 0 means that no line names the key. Of several such lines the
    // highest number wins and the others are left alone.
    int last = 0;
    for (const SCHostLine& l : SCHost_SplitLines(text))
        if (l.key == key) last = l.number;
    if (last == 0) {
        std::string out = text;
        // Without this a last line lacking its line end would run together with the added one.
        if (!out.empty() && out.back() != '\n') out += '\n';
        return out + key + " = " + value + "\n";
    }
    size_t begin = 0;
    for (int n = 1; n < last; ++n)
        begin = text.find('\n', begin) + 1;
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    size_t hash = text.find('#', begin);
    if (hash == std::string::npos || hash > end) hash = end;
    // Worked through for "volume = 5  # loud" and value 7: eq is 7, from 9, hash 12, and to steps
    // back from 12 to 10, so only the "5" is replaced.
    const size_t eq = text.find('=', begin); // before the comment: the line names the key
    size_t from = text.find_first_not_of(" \t\r", eq + 1);
    // npos comes up when the text ends in blanks after the '='; the value then goes in at the end.
    if (from == std::string::npos || from > hash) from = hash;
    size_t to = hash;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r'))
        --to;
    const std::string put = from == to && from == eq + 1 ? " " + value : value; // "key =" had none
    return text.substr(0, from) + put + text.substr(to);
}
} // namespace

bool SCHost_WriteSetting(const char* key, const char* value, std::string* error) {
    std::string path = SCHost_SettingsPath();
    if (path.empty()) return Refused(error, "there is no settings file (neither XDG_CONFIG_HOME nor HOME is set)");
    // a link to the file elsewhere stays a link: the file it names is written
    char real[PATH_MAX];
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), real)) path = real;
    const std::string shown = "'" + Host_Printable(path) + "'";
    std::string text;
    mode_t mode = 0644;
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return Refused(error, "the settings file " + shown + " is not a file");
        // The rename puts a new file in place of the old one, so the old permissions have to be
        // carried over.
        mode = st.st_mode & 07777;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return Refused(error, "cannot open the settings file " + shown + ": " + std::strerror(errno));
        char buf[4096];
        size_t n;
        // Stops soon after the limit is passed, so a huge file is not read whole; one of exactly
        // 1048576 bytes is still accepted.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxWritten)
            text.append(buf, n);
        const bool bad = std::ferror(f);
        std::fclose(f);
        if (bad) return Refused(error, "cannot read the settings file " + shown);
        if (text.size() > kMaxWritten) return Refused(error, "the settings file " + shown + " is too large");
    } else if (errno != ENOENT) {
        return Refused(error, "cannot open the settings file " + shown + ": " + std::strerror(errno));
    } else {
        const std::filesystem::path dir = std::filesystem::path(path).parent_path();
        std::error_code ec;
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        if (ec) return Refused(error, "cannot make the settings folder '" + Host_Printable(dir.string()) + "': " + ec.message());
    }
    const std::string out = WithSetting(text, key, value);
    // In the same folder because rename cannot cross file systems; the process id keeps two
    // processes off each other's temporary file.
    const std::string temp = path + "." + std::to_string(getpid()) + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return Refused(error, "cannot write the settings file " + shown + ": " + std::strerror(errno));
    // open applies the umask to mode, and a leftover temporary file would keep its own; this sets
    // the exact bits.
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < out.size();) {
        const ssize_t n = write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += (size_t)n;
    }
    int err = ok ? 0 : errno;
    // The data must be on the disk before the rename, or a crash could leave the name on an
    // incomplete file.
    if (ok && fsync(fd) != 0) ok = false, err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        std::remove(temp.c_str());
        // err was saved before remove could change errno; a write that returned 0 may set none,
        // hence EIO.
        return Refused(error, "cannot write the settings file " + shown + ": " + std::strerror(err ? err : EIO));
    }
    return true;
}
