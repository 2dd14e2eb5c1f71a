// The list of large texture shapes met: the size and level count of each texture of a megabyte or
// more whose GL storage a run made. The software renderer makes and clears new storage at the
// upload (a 1024x512 texture: 3-5 ms); the next run makes one of each listed shape as the graphics
// start and keeps it as a spare, which the first texture of that shape then fills in place. A file
// of this machine, in the program cache's form (gx_program_cache.h), three words a shape.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"
#include "host/gx/gx_program_cache.h"
#include "host/gx/gx_texture.h"
#include "host/os/os.h"

namespace {
constexpr u32 kShapeWords = 3; // width, height, levels
std::string* sShapesPath;
HostVector<u32>* sShapes;
bool sShapesRead = false;

bool ShapeListed() {
    return sShapesPath && !sShapesPath->empty();
}

void WriteShapes() {
    std::string error;
    if (!GXProgramCache_Write(*sShapesPath, kShapeWords, std::vector<u32>(sShapes->begin(), sShapes->end()),
                              &error, "texture list")) {
        OSReport("GX: %s; it is not kept this run\n", error.c_str());
        sShapesPath->clear(); // said once
    }
}

void ReadShapes() {
    sShapesRead = true;
    bool damaged = false, unusable = false;
    const std::vector<u32> words =
        GXProgramCache_ReadOrReport(*sShapesPath, kShapeWords, "texture list", &damaged, &unusable);
    if (unusable) sShapesPath->clear();
    sShapes->assign(words.begin(), words.end() - (long)(words.size() % kShapeWords));
    if (damaged) WriteShapes();
}

bool Listed(u32 w, u32 h, u32 levels) {
    for (size_t at = 0; at + kShapeWords <= sShapes->size(); at += kShapeWords)
        if ((*sShapes)[at] == w && (*sShapes)[at + 1] == h && (*sShapes)[at + 2] == levels) return true;
    return false;
}

// A shape a texture of this build can have: sides up to 1024, levels no more than its chain, and
// large enough to be listed.
bool ShapeOfATexture(u32 w, u32 h, u32 levels) {
    if (w == 0 || h == 0 || w > 1024 || h > 1024 || levels == 0) return false;
    u32 chain = 1;
    for (u32 x = w, y = h; x > 1 || y > 1; ++chain)
        x = x > 1 ? x / 2 : 1, y = y > 1 ? y / 2 : 1;
    return levels <= chain && GXTexture_StorageBytes(w, h, levels) >= kGXListedTextureBytes;
}
} // namespace

void GXHost_SetTextureList(const char* path) {
    if (!sShapesPath) {
        sShapesPath = new (std::malloc(sizeof(std::string))) std::string();
        sShapes = new (std::malloc(sizeof(HostVector<u32>))) HostVector<u32>();
    }
    *sShapesPath = path ? path : "";
    sShapes->clear();
    sShapesRead = false;
}

void GXTexShapes_Met(u32 w, u32 h, u32 levels) {
    if (!ShapeListed() || GXTexture_StorageBytes(w, h, levels) < kGXListedTextureBytes) return;
    if (!sShapesRead) ReadShapes();
    if (!ShapeListed() || Listed(w, h, levels)) return;
    sShapes->insert(sShapes->end(), {w, h, levels});
    WriteShapes();
}

void GXTexShapes_MakeSpares() {
    if (!ShapeListed()) return;
    if (!sShapesRead) ReadShapes();
    bool refused = false;
    for (size_t at = 0; at + kShapeWords <= sShapes->size();) {
        const u32 w = (*sShapes)[at], h = (*sShapes)[at + 1], levels = (*sShapes)[at + 2];
        if (!ShapeOfATexture(w, h, levels)) {
            OSReport("GX: texture list '%s': %ux%u with %u level%s is not a texture of this build; dropped\n",
                     sShapesPath->c_str(), w, h, levels, levels == 1 ? "" : "s");
            sShapes->erase(sShapes->begin() + (long)at, sShapes->begin() + (long)(at + kShapeWords));
            refused = true;
            continue;
        }
        at += kShapeWords;
        // the spares' room is full: the rest are made at their first upload
        if (!GXTexture_MakeSpare(w, h, levels)) break;
    }
    if (refused) WriteShapes();
}
