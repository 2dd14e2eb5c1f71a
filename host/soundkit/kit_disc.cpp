// Sound kit: files read from the disc without blocking the game (the disc may be slow or out).
#include <atomic>

#include "host/soundkit/kit_internal.h"

namespace soundkit {

long long gRenderPasses = 0;

namespace {
bool sEjected = false;

void ReadDone(s32 result, DVDFileInfo* info) {
    auto* read = static_cast<DiscRead*>(info->cb.userData);
    read->state.store(result >= 0 ? 1 : -1, std::memory_order_release);
}
} // namespace

DiscRead* Disc_Start(const char* path, u32 maxLength) {
    DiscRead* read = New<DiscRead>();
    if (!read) return nullptr;
    if (!DVDOpen(path, &read->file)) {
        Delete(read);
        return nullptr;
    }
    read->opened = true;
    read->pass = gRenderPasses;
    const u32 length = read->file.length;
    // The length is checked before the file's memory is taken: a damaged length never costs it.
    // Reads take a signed length, so nothing at 2 GB or above can be read whole either.
    if (length > maxLength || length > 0x7FFFFFE0u) {
        Report("%s: %u bytes, more than a file of its kind can be (%u bytes): it is damaged and left out", path, length,
               maxLength);
        read->tooLarge = true;
        read->state = -1;
        return read;
    }
    // The disc reads whole 32-byte units; the kit keeps the file's own length.
    read->data.resize((size_t(length) + 31) & ~size_t(31));
    read->file.cb.userData = read;
    if (length == 0) {
        read->state = 1;
    } else if (!DVDReadAsyncPrio(&read->file, read->data.data(), s32(read->data.size()), 0, ReadDone, 2)) {
        read->state = -1;
    }
    return read;
}

bool Disc_Done(const DiscRead* read) {
    const int state = read->state.load(std::memory_order_acquire);
    if (state == 0 || sEjected) return false;
    // Taken in the same frame on a quick drive or busy machine as on a slow one or a quiet one.
    if (read->pass == gRenderPasses && RenderedEachPass()) return false;
    if (state == 1) const_cast<DiscRead*>(read)->data.resize(read->file.length);
    return true;
}

void Disc_Free(DiscRead* read) {
    if (!read) return;
    if (read->opened) DVDClose(&read->file); // cancels a read under way and waits for its callback
    Delete(read);
}

bool Disc_Ejected() {
    if (sEjected) return true;
    const int status = FMOD_Wii_GetDriveStatus();
    return status == DVD_STATE_NO_DISK || status == DVD_STATE_WRONG_DISK || status == DVD_STATE_RETRY ||
           status == DVD_STATE_FATAL_ERROR;
}

} // namespace soundkit

void SoundKitHost_SetDiscEjected(bool on) { soundkit::sEjected = on; }
