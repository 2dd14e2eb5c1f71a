// The title's banner file "banner.bin": its pictures from two texture-palette files, its texts from
// the descriptor, written through "/tmp" and moved into the home folder.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/files/database.h"
#include "core/files/db_strings.h"
#include "core/heap.h"
#include "host/os/os.h"
#include "host/tpl/tpl.h"
#include "platform/mc_mgr_wii.h"

namespace {
constexpr s32 kBannerGroup = 83;
const char* const kBannerTpl = "global/icons/wii_banner.tpl";
const char* const kIconTpl = "global/icons/wii_icons.tpl";
const char* const kBannerName = "banner.bin";

// The 2-bit animation speed of the icons: 1 fast, 2 normal, 3 slow.
u32 IconSpeedCode(u32 key) {
    if (key == Cinder::Crc32("fast")) return 1;
    if (key == Cinder::Crc32("slow")) return 3;
    return 2;
}

// Binds a loaded picture file; a file that is no texture palette is reported and dropped.
void* TakePicture(void* data, unsigned size, int status, const char* name, TPLBound* bound) {
    *bound = TPLBound{};
    if (status != DB_LOADED || !data) {
        OSReport("McMgr_Wii: %s could not be loaded (code %d); the banner goes without it\n", name, status);
        return nullptr;
    }
    if (!TPLBind(bound, static_cast<const TPLPalette*>(data), size)) {
        OSReport("McMgr_Wii: %s is not a texture palette or is damaged; the banner goes without it\n", name);
        Mem_Free(data);
        return nullptr;
    }
    return data;
}

// A text as the game writes it: UTF-16 characters that are not control characters up to a 0, which
// ends it at or before the last place, and zeros after it.
bool WrittenText(const u16* text) {
    size_t i = 0;
    for (; i < 32; ++i) {
        const u16 c = ReadBE16(&text[i]);
        if (c == 0) break;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    }
    if (i == 32) return false;
    for (; i < 32; ++i)
        if (text[i]) return false;
    return true;
}

// The banner the game would write now but for its texts, which are texts the game can write: one
// written under another language.
bool OnlyTextsDiffer(const NANDBanner& found, const NANDBanner& want) {
    const size_t texts = offsetof(NANDBanner, comment), after = texts + sizeof found.comment;
    const u8* f = reinterpret_cast<const u8*>(&found);
    const u8* w = reinterpret_cast<const u8*>(&want);
    return std::memcmp(f, w, texts) == 0 && std::memcmp(f + after, w + after, sizeof found - after) == 0 &&
           WrittenText(found.comment[0]) && WrittenText(found.comment[1]);
}
} // namespace

void McMgr_Wii::BannerTPLReady(Database*, void* data, unsigned size, void* user, int status) {
    auto* m = static_cast<McMgr_Wii*>(user);
    m->mpBannerFile = TakePicture(data, size, status, kBannerTpl, &m->mBannerTpl);
    m->mBannerArrived = 1;
    ++m->mFilesDone;
}

void McMgr_Wii::IconTPLReady(Database*, void* data, unsigned size, void* user, int status) {
    auto* m = static_cast<McMgr_Wii*>(user);
    m->mpIconFile = TakePicture(data, size, status, kIconTpl, &m->mIconTpl);
    m->mIconArrived = 1;
    ++m->mFilesDone;
}

void McMgr_Wii::SetupBannerData(NANDBanner* banner, const McMgrWiiDesc* desc, const TPLBound* bannerTpl,
                                const TPLBound* iconTpl) {
    u16 title[32] = {}, comment[32] = {};
    if (desc) {
        DB_GetStringUnicode(desc->titleKey, title, 32);
        DB_GetStringUnicode(desc->commentsKey, comment, 32);
        title[31] = comment[31] = 0;
    }
    NANDInitBanner(banner, 0, title, comment);
    u32 bytes = 0;
    if (const u8* img = TPLGetImageData(bannerTpl, 0, &bytes))
        std::memcpy(banner->bannerTexture, img, bytes < kNandBannerTextureSize ? bytes : kNandBannerTextureSize);
    int count = desc ? desc->iconCount : 1;
    count = count < 1 ? 1 : count > 8 ? 8 : count;
    const u32 speed = IconSpeedCode(desc ? desc->iconSpeed : 0);
    u16 speeds = ReadBE16(&banner->iconSpeed);
    for (int i = 0; i < count; ++i) {
        if (const u8* img = TPLGetImageData(iconTpl, u32(i), &bytes))
            std::memcpy(banner->iconTexture[i], img, bytes < kNandIconTextureSize ? bytes : kNandIconTextureSize);
        speeds = u16((speeds & ~(3u << (2 * i))) | (speed << (2 * i)));
    }
    if (count < 8) speeds = u16(speeds & ~(3u << (2 * count)));
    WriteBE16(&banner->iconSpeed, speeds);
}

void McMgr_Wii::QueuePictures() {
    mBannerArrived = mIconArrived = 0;
    if (!DB_pDB || !DB_pDB->db) {
        mBannerArrived = mIconArrived = 1;
        return;
    }
    DB_QFile(kBannerGroup, kBannerTpl, BannerTPLReady, this);
    DB_QFile(kBannerGroup, kIconTpl, IconTPLReady, this);
}

void McMgr_Wii::DropPictures() {
    if (mpBannerFile) Mem_Free(mpBannerFile);
    if (mpIconFile) Mem_Free(mpIconFile);
    mpBannerFile = mpIconFile = nullptr;
    mBannerTpl = mIconTpl = TPLBound{};
    mBannerLoaded = 0;
}

void McMgr_Wii::State_SaveBanner() {
    switch (mSubState) {
    case 21:
        mSubState = 22;
        QueuePictures();
        break;
    case 22:
        if (!mBannerArrived || !mIconArrived) break;
        // the pictures are in: the banner is written in the same operation
        mBannerLoaded = 1;
        mSubState = 23;
        break;
    case 23: {
        char path[kNandMaxPath];
        std::snprintf(path, sizeof path, "/tmp/%s", kBannerName);
        MakePath("%s", path);
        Prepare(24, 30, 20);
        IssueResult(NANDCreateAsync(maPath, NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE, 0, CreateCB, &mBlock));
        break;
    }
    case 24:
        Prepare(25, 30, 20);
        IssueResult(NANDOpenAsync(maPath, &mFile, NAND_ACCESS_WRITE, OpenCB, &mBlock));
        break;
    case 25: {
        if (!mpWork) mpWork = _Mem2_AllocAlign(CalcBannerFileSize(), ALIGN_32);
        if (!mpWork) {
            mResult = MC_FAILED;
            mSubState = 26;
            break;
        }
        std::memset(mpWork, 0, CalcBannerFileSize());
        // the descriptor of the game now running: the one of an earlier game may be gone
        mpDesc = FindDesc();
        SetupBannerData(static_cast<NANDBanner*>(mpWork), mpDesc, mpBannerFile ? &mBannerTpl : nullptr,
                        mpIconFile ? &mIconTpl : nullptr);
        // the pictures are loaded again for the next banner
        DropPictures();
        mRequested = CalcBannerFileSize();
        mpData = mpWork;
        Prepare(26, 26, 20);
        TransferIssued(NANDWriteAsync(&mFile, mpWork, mRequested, TransferCB, &mBlock));
        break;
    }
    case 26: {
        const u32 after = mResult ? 30 : 27;
        Prepare(after, 30, 20);
        IssueResult(NANDCloseAsync(&mFile, CloseCB, &mBlock));
        break;
    }
    case 27:
        if (mpWork) Mem_Free(mpWork);
        mpWork = nullptr;
        mSubState = 28;
        break;
    case 28: {
        char home[kNandMaxPath] = {};
        NANDGetHomeDir(home);
        ++mFilesDone;
        Prepare(29, 30, 20);
        IssueResult(NANDMoveAsync(maPath, home, PlainCB, &mBlock));
        break;
    }
    case 29:
        Finish(MC_OK);
        break;
    case 20:
        break;
    case 30:
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}

// Checking the banner in place -------------------------------------------------------------------------

int McMgr_Wii::CheckHeaderFile(DoneCB cb, void* user) {
    if (!Start(ST_CHECK_BANNER, 321, cb, user, true)) return 0;
    char home[kNandMaxPath] = {};
    if (NANDGetHomeDir(home) != NAND_RESULT_OK || !MakePath("%s/%s", home, kBannerName)) Finish(MC_FAILED);
    return 1;
}

void McMgr_Wii::State_CheckBanner() {
    const u32 size = CalcBannerFileSize();
    switch (mSubState) {
    case 321:
        // pictures already loaded for a banner to come are used and kept
        mSubState = mBannerLoaded ? 323 : 322;
        if (!mBannerLoaded) QueuePictures();
        break;
    case 322:
        if (!mBannerArrived || !mIconArrived) break;
        mSubState = 323;
        break;
    case 323:
        Prepare(324, 327, 320);
        IssueResult(NANDOpenAsync(maPath, &mFile, NAND_ACCESS_READ, OpenCB, &mBlock));
        break;
    case 324:
        // the file as read, then the banner as it would be written now
        if (!mpWork) mpWork = _Mem2_AllocAlign(2 * size, ALIGN_32);
        if (!mpWork) {
            mResult = MC_FAILED;
            mSubState = 325;
            break;
        }
        mpData = mpWork;
        mRequested = size;
        Prepare(325, 325, 320);
        TransferIssued(NANDReadAsync(&mFile, mpWork, size, TransferCB, &mBlock));
        break;
    case 325: {
        const u32 after = mResult ? 327 : 326;
        Prepare(after, after, 320);
        IssueResult(NANDCloseAsync(&mFile, CloseCB, &mBlock));
        break;
    }
    case 326: {
        const auto* found = static_cast<const NANDBanner*>(mpWork);
        auto* want = reinterpret_cast<NANDBanner*>(static_cast<u8*>(mpWork) + size);
        std::memset(want, 0, size);
        const bool banner = mpBannerFile != nullptr, icons = mpIconFile != nullptr;
        SetupBannerData(want, FindDesc(), banner ? &mBannerTpl : nullptr, icons ? &mIconTpl : nullptr);
        // a picture the disc could not give is taken as it stands
        if (!banner) std::memcpy(want->bannerTexture, found->bannerTexture, sizeof want->bannerTexture);
        if (!icons) std::memcpy(want->iconTexture, found->iconTexture, sizeof want->iconTexture);
        const bool same = std::memcmp(found, want, size) == 0;
        if (!mBannerLoaded) DropPictures();
        Finish(same ? MC_OK : OnlyTextsDiffer(*found, *want) ? MC_OTHER_TEXTS : MC_CORRUPT);
        break;
    }
    case 320:
        break;
    case 327:
        if (!mBannerLoaded) DropPictures();
        Finish(mResult);
        break;
    default:
        Finish(MC_FAILED);
        break;
    }
}
