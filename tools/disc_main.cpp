// zorix-disc: builds the sample disc folder from the content sources.
//   zorix-disc CONTENT_DIR DISC_DIR
#include <cstdio>
#include <string>

#include "tools/lib/sample_disc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zorix-disc CONTENT_DIR DISC_DIR\n");
        return 2;
    }
    std::string error;
    if (!SampleDisc_Build(argv[1], argv[2], &error)) {
        std::fprintf(stderr, "zorix-disc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
