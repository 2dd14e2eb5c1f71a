// zorix-asm: script assembly text to a compiled script (".ds"), or back with --disasm.
//   zorix-asm IN.dsa -o OUT.ds
//   zorix-asm --disasm IN.ds [-o OUT.dsa]
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/script_asm.h"

namespace {
// Returns 2 so that main can hand it straight back as the exit status, apart from the 1 used when
// reading, converting or writing fails.
int Usage() {
    std::fprintf(stderr, "usage: zorix-asm IN.dsa -o OUT.ds\n       zorix-asm --disasm IN.ds [-o OUT.dsa]\n");
    return 2;
}

// False means only that the file could not be opened; an empty file succeeds and leaves data
// empty.
bool ReadFile(const char* path, std::vector<uint8_t>& data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A failed open needs no check of its own: writing to a failed stream does nothing and the stream
// still tests false at the end.
bool WriteFile(const char* path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(out);
}
} // namespace

int main(int argc, char** argv) {
    bool disasm = false;
    const char* in = nullptr;
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--disasm"))
            disasm = true;
        else if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            out = argv[++i];
        else if (argv[i][0] == '-' && argv[i][1])
            return Usage();
        else if (!in)
            in = argv[i];
        else
            return Usage();
    }
    // Only disassembly can do without an output path, since its text then goes to stdout.
    if (!in || (!disasm && !out)) return Usage();
    std::vector<uint8_t> data;
    if (!ReadFile(in, data)) {
        std::fprintf(stderr, "zorix-asm: cannot read %s\n", in);
        return 1;
    }
    std::string error;
    if (disasm) {
        std::string text;
        if (!ScriptAsm_Disassemble(data.data(), data.size(), text, error)) {
            std::fprintf(stderr, "zorix-asm: %s: %s\n", in, error.c_str());
            return 1;
        }
        if (!out) {
            std::fwrite(text.data(), 1, text.size(), stdout);
            return 0;
        }
        if (!WriteFile(out, text.data(), text.size())) {
            std::fprintf(stderr, "zorix-asm: cannot write %s\n", out);
            return 1;
        }
        return 0;
    }
    std::vector<uint8_t> image;
    if (!ScriptAsm_Assemble(std::string(data.begin(), data.end()), image, error)) {
        std::fprintf(stderr, "zorix-asm: %s: %s\n", in, error.c_str());
        return 1;
    }
    // The output is opened only once assembly has succeeded, so a source with errors leaves an
    // existing file untouched.
    if (!WriteFile(out, image.data(), image.size())) {
        std::fprintf(stderr, "zorix-asm: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
