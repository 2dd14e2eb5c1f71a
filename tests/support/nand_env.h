// A fresh save-memory folder for a test, removed afterwards; faults and holds are reset.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/nand/nand.h"

// Points the save-memory host at a new temporary folder while the object lives, with faults, hold
// and log cleared first. Read, Write and Exists reach the files directly through Home, not through
// NAND calls.
struct NandFolder {
    NandFolder() {
        char tmpl[] = "/tmp/zorix_nand_XXXXXX";
        // mkdtemp fills in the X's in place, so tmpl must be a writable array.
        root = mkdtemp(tmpl) ? tmpl : "/tmp/zorix_nand_fallback";
        NANDHost_ResetFaults();
        NANDHost_SetHold(false);
        NANDHost_SetRoot(root.c_str());
        NANDHost_ClearLog();
    }
    ~NandFolder() {
        NANDHost_ResetFaults();
        NANDHost_SetHold(false);
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // The host path of a file of the title's home folder ("prof1/game1.dat").
    std::string Home(const std::string& name) const { return root + NANDHost_HomeDir() + "/" + name; }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Home(name)); }
    // A missing file reads as empty too; Exists tells them apart.
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(Home(name), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(Home(name)).parent_path());
        std::ofstream out(Home(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::string root;
};
