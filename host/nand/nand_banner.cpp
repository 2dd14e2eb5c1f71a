// The save banner's header.
#include <cstring>

#include "host/nand/nand.h"

namespace {
void PutBE16(void* at, u16 v) {
    u8* p = static_cast<u8*>(at);
    p[0] = u8(v >> 8);
    p[1] = u8(v);
}
void PutBE32(void* at, u32 v) {
    u8* p = static_cast<u8*>(at);
    p[0] = u8(v >> 24);
    p[1] = u8(v >> 16);
    p[2] = u8(v >> 8);
    p[3] = u8(v);
}
} // namespace

void NANDInitBanner(NANDBanner* banner, u32 flag, const u16* title, const u16* comment) {
    if (!banner) return;
    // the header words are big-endian in the file; the pictures are left as they are
    std::memset(banner, 0, 160);
    PutBE32(&banner->signature, kNandBannerSignature);
    PutBE32(&banner->flag, flag);
    const u16* texts[2] = {title, comment};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 31 && texts[t] && texts[t][i]; ++i)
            PutBE16(&banner->comment[t][i], texts[t][i]);
}
