// zorix-disc: builds the sample disc folder from the content sources.
//   zorix-disc CONTENT_DIR DISC_DIR
//   zorix-disc --digests DISC_DIR    (writes the digests of a disc folder made or changed by hand)
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/sample_disc.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zorix-disc CONTENT_DIR DISC_DIR\n       zorix-disc --digests DISC_DIR\n");
        return 2;
    }
    std::string error;
    const bool ok = !std::strcmp(argv[1], "--digests") ? DiscDigests_Write(argv[2], &error)
                                                       : SampleDisc_Build(argv[1], argv[2], &error);
    if (!ok) {
        std::fprintf(stderr, "zorix-disc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
