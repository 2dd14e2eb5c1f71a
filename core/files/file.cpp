/*
 * Gives the program one shared file system that passes its work on to the content manager. An open
 * file is a heap record with its own read position, so a read carries on where the last one ended
 * unless a seek moves it. Loading a whole file is built from the same open, length, read and close
 * steps. The error callback and the return-on-error flag are held once and apply to reads of every
 * file.
 */
#include "core/files/file.h"

#include "core/files/file_dev.h"
#include "core/heap.h"
#include "host/os/os.h"

CFile* CFile::mpInstance = nullptr;

void CFile::Create() {
    if (!mpInstance) mpInstance = new FileWII();
}

void CFile::Destroy() {
    FileDev_Close();
    delete mpInstance;
    mpInstance = nullptr;
}

WiiFile* FileWII::NewFile(const char* name) {
    if (!name || !*name) return nullptr;
    return new WiiFile{};
}

WiiFile* FileWII::OpenFile(const char* name, unsigned int) {
    if (!name || !*name) return nullptr;
    char path[kFileDevMaxName + 1];
    FileDev_Remap(name, path);
    WiiFile* file = new WiiFile{};
    if (!ContentMgr::GetInstance()->OpenFile(path, &file->info, nullptr)) {
        delete file;
        return nullptr;
    }
    file->position = 0;
    return file;
}

void FileWII::CloseFile(WiiFile* file) {
    if (!file) return;
    ContentMgr::GetInstance()->CloseFile(&file->info);
    delete file;
}

u32 FileWII::Read(WiiFile* file, char* dest, unsigned int size) {
    if (size == 0) return 0;
    u32 length = Length(file);
    // A position past the end (Seek allows it) leaves nothing to read.
    if (file->position >= length) return 0;
    // The count is cut to what is left: 32 bytes asked for at position 90 of a 100-byte file
    // become 10. The test above keeps this subtraction from wrapping.
    u32 count = size < length - file->position ? size : length - file->position;
    u32 got = ContentMgr::GetInstance()->ReadFile(&file->info, dest, count, static_cast<int>(file->position),
                                                  mReturnOnError, mErrorCB, mErrorUser);
    // A read that brings nothing leaves the position alone, so the same read can be tried again.
    file->position += got;
    return got;
}

// The offset counts from the start of the file whatever the last argument says, and it is not
// checked against the length.
u32 FileWII::Seek(WiiFile* file, unsigned int offset, int) {
    file->position = offset;
    return offset;
}

u32 FileWII::Length(WiiFile* file) {
    return ContentMgr::GetInstance()->GetFileLength(&file->info);
}

u32 FileWII::DiskOffset(WiiFile* file) {
    return static_cast<u32>(ContentMgr::GetInstance()->GetStartAddr(&file->info) / 16);
}

void* FileWII::Load(const char* name, unsigned int* size) {
    WiiFile* file = OpenFile(name, 0);
    if (!file) return nullptr;
    u32 length = Length(file);
    // Rounding adds 31: a length of 0xFFFFFFE0 still rounds to itself, but 0xFFFFFFE1 would wrap
    // to 0 and get a 32-byte buffer.
    if (length > 0xFFFFFFE0u) {
        OSReport("FileWII::Load: '%s' is too large\n", name);
        CloseFile(file);
        return nullptr;
    }
    u32 rounded = (length + 31) & ~31u;
    void* buffer = _Mem_AllocAlign(rounded ? rounded : 32, ALIGN_32);
    if (!buffer) {
        OSReport("FileWII::Load: no memory for '%s' (%u bytes)\n", name, rounded);
        CloseFile(file);
        return nullptr;
    }
    // Read cuts the rounded size back to the length, so a full read returns exactly length. An
    // empty file reads 0, which matches, and yields a 32-byte block.
    u32 got = Read(file, static_cast<char*>(buffer), rounded);
    CloseFile(file);
    if (got != length) {
        OSReport("FileWII::Load: cannot read '%s'\n", name);
        Mem_Free(buffer);
        return nullptr;
    }
    if (size) *size = length;
    return buffer;
}

void FileWII::SetErrorCB(void (*cb)(int status, void* user), void* user) {
    mErrorCB = cb;
    mErrorUser = user;
}

void FileWII::SetReturnOnError(int flag) {
    mReturnOnError = flag;
}

ContentFileInfo* File_GetFileInfo(WiiFile* file) {
    return &file->info;
}
