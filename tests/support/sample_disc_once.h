// The sample disc built once per test process: a test gets its own copy (its files may be changed,
// removed or added) without assembling the disc again.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/lib/sample_disc.h"

namespace sample_disc_once {
struct Master {
    pid_t owner = getpid(); // a forked child that leaves leaves the folder to its parent
    std::string dir, error;
    bool built = false;
    Master()
        : dir((std::filesystem::temp_directory_path() / ("zorix_sample_disc_" + std::to_string(owner)))
                  .string()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        built = SampleDisc_Build(ZORIX_CONTENT_DIR, dir, &error);
    }
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;
    ~Master() {
        std::error_code ec;
        if (getpid() == owner) std::filesystem::remove_all(dir, ec);
    }
};

inline const Master& TheMaster() {
    static const Master master;
    return master;
}
} // namespace sample_disc_once

// Writes the sample disc into discDir (made when missing): a copy of the one this process built first.
// False, with the reason in *error, as SampleDisc_Build.
inline bool SampleDisc_Copy(const std::string& discDir, std::string* error = nullptr) {
    const sample_disc_once::Master& m = sample_disc_once::TheMaster();
    if (!m.built) {
        if (error) *error = m.error;
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(discDir, ec);
    std::filesystem::copy(
        m.dir, discDir,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        if (error) *error = "cannot copy the sample disc to '" + discDir + "': " + ec.message();
        return false;
    }
    return true;
}
