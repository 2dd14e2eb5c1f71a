#include "core/files/file_dev.h"

#include "host/os/os.h"

int FileDev_Remap(const char* name, char* out) {
    if (!name) {
        out[0] = 0;
        return -1;
    }
    int n = 0;
    for (; name[n]; ++n) {
        if (n == kFileDevMaxName) {
            // Cutting the name short could name another file: it names none.
            OSReport("FileDev_Remap: name longer than %d characters: %.64s...\n", kFileDevMaxName, name);
            out[0] = 0;
            return -1;
        }
        char c = name[n];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
        out[n] = c;
    }
    out[n] = 0;
    return n;
}

// The mapper keeps no tables: nothing to release.
void FileDev_Close() {}
