// A character's look (skins, tint, glow, palette swap, markers), its per-frame update and draw, and
// the capsule queries over its evaluated bones.
#include <cmath>
#include <cstring>

#include "anim/anim_tree.h"
#include "anim/skel_anim.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "core/geometry.h"
#include "core/matrix.h"

#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_texture.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "render/skin_mesh.h"
#include "render/mesh3d_str.h"
#include "render/tex_rom_str.h"

namespace {

// The first marker of the type wins when several share it. Callers that store the -1 of a missing
// marker as u32 get 0xFFFFFFFF, the value UpdateMarkerRotation takes for an empty slot.
int FirstMarker(const BoneArray* skel, unsigned type) {
    if (!skel) return -1;
    for (int i = 0; i < BoneArray_NumMarkers(skel); ++i)
        if (BoneArray_Marker(skel, i)->id == type) return i;
    return -1;
}

// Matrices here keep their axes in rows 0 to 2 and their origin in row 3, so Row(m, 3) is a bone's
// position and Row(m, 2) the direction its capsules run along.
V_t Row(const Mtx_t& m, int r) {
    V_t v;
    v.x = m.m[r][0];
    v.y = m.m[r][1];
    v.z = m.m[r][2];
    return v;
}

// Gives a + b * k. With a zero vector for a it serves as a plain scale, as the capsule code uses
// it.
V_t Add(V_t a, V_t b, float k) {
    a.x += b.x * k;
    a.y += b.y * k;
    a.z += b.z * k;
    return a;
}

// The first map of material m of the mesh's data (its colour is the material's), or null.
Mesh3dMap* TintMap(Mesh3d_Wii* mesh, int m) {
    // The sign is tested before the cast to u32, where a negative material number would turn into
    // a huge index.
    if (!mesh || !mesh->meshData || m < 0) return nullptr;
    Mesh3dMaterial* mtl = Mesh3dData_Material(mesh->meshData, u32(m));
    return mtl && mtl->mapCount ? Mesh3dMaterial_Map(mtl, 0) : nullptr;
}

TextureObject_t* TextureOf(u32 name) {
    return static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(name));
}

constexpr u32 kPaletteBytes = 512; // 256 entries of 16 bits

// Clamps to 0..1 first, then truncates: 0.5 gives int(127.5) = 127.
u8 Byte(float v) {
    return u8(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255.0f));
}

} // namespace

// --- look ---

int Character::ChangeTextureIndex(int skin) {
    // Skins are numbered from 1 outside and from 0 inside: skin 3 reads skinTex[2]. The second
    // upper bound keeps the index inside the arrays even when the descriptor's numSkins is larger.
    if (skin < 1 || skin > mpDesc->numSkins || skin > kCharacterMaxSkins) return 0;
    mFlags |= 1;
    mnSkin = s8(skin - 1);
    const int g = mpDesc->skinGroup[mnSkin];
    // The chosen skin is already recorded at this point; a group outside 0..5 only means that
    // there is no texture slot to change.
    if (g < 0 || g >= 6) return 0;
    // Each group keeps two textures, the chosen one and the one before it. Choosing A, B, then C
    // in one group deletes A, moves B to the old slot and makes C current. With no current texture
    // the old one stays where it is.
    if (mapSkinTex[g]) {
        if (mapOldSkinTex[g]) mapOldSkinTex[g]->Delete(0);
        mapOldSkinTex[g] = mapSkinTex[g];
    }
    mapSkinTex[g] = TexRomStr::Create(mpDesc->skinTex[mnSkin], 0, 0);
    // A texture found nowhere leaves the group showing what it has.
    if (!mapSkinTex[g] || mnLod >= 4 || !mapMesh[int(mnLod)]) return 0;
    // An old texture that is not resolved is passed as null. It is not deleted here;
    // ForceSavedTexResolved does that once the new one has been put on the mesh.
    TexRomStr* old = mapOldSkinTex[g] && mapOldSkinTex[g]->isResolved() ? mapOldSkinTex[g] : nullptr;
    return mapMesh[int(mnLod)]->ForceResolveTextures(mapSkinTex[g], old, g);
}

// Empty groups count as resolved, so a character without any chosen skin texture answers true.
bool Character::IsSavedTexResolved() const {
    for (const TexRomStr* t : mapSkinTex)
        if (t && !t->isResolved()) return false;
    return true;
}

// Render calls this before each skinned draw, so a texture that arrives late is picked up then. A
// group whose textures cannot be put on the mesh yet keeps its old one and is tried again at the
// next draw.
void Character::ForceSavedTexResolved(int set) {
    if (set < 0 || set >= 4 || !mapMesh[set]) return;
    for (int g = 0; g < 6; ++g) {
        if (!mapSkinTex[g]) continue;
        if (!mapMesh[set]->ForceResolveTextures(mapSkinTex[g], mapOldSkinTex[g], g)) continue;
        if (mapOldSkinTex[g]) mapOldSkinTex[g]->Delete(0);
        mapOldSkinTex[g] = nullptr;
    }
}

// Only stores the colour; ApplyLook writes it into the mesh for the length of a draw. The bytes
// run alpha, blue, green, red, the same order as a map's colour, so red is at index 3.
void Character::SetModulateColorByMaterial(unsigned material, float r, float g, float b) {
    mnModulateMaterial = s16(material);
    mModulateColor[0] = 255;
    mModulateColor[1] = Byte(b);
    mModulateColor[2] = Byte(g);
    mModulateColor[3] = Byte(r);
}

// Reads the colour now in the mesh of level 0. When that mesh, the material or its map is missing,
// out is left as the caller set it.
void Character::GetModulateColorForMaterialReset(RGBA_t& out) const {
    if (const Mesh3dMap* map = TintMap(GetMesh(0), mnModulateMaterial)) {
        out.r = map->color[3];
        out.g = map->color[2];
        out.b = map->color[1];
        out.a = map->color[0];
    }
}

// Writes into the mesh of level 0 at once, where the colour stays after the call, unlike the
// stored tint that ApplyLook and UndoLook put on and take off around a draw.
void Character::FlushModulateColorByMaterial(unsigned, float r, float g, float b) {
    Mesh3d_Wii* mesh = GetMesh(0);
    Mesh3dMap* map = TintMap(mesh, mnModulateMaterial);
    if (!map) return;
    map->SetModulateColor(r, g, b, 1.0f);
    mesh->flags |= MESH3D_CHANGED;
}

// An unsigned 0xFFFFFFFF becomes -1 here, which ApplyLook reads as every material with MTL_NO_FOG
// set. Values below -1 switch the glow off.
void Character::SetGlowIntensity(unsigned material, float intensity) {
    mnGlowMaterial = s16(int(material));
    mfGlowIntensity = intensity < 0 ? 0.0f : intensity > 1 ? 1.0f : intensity;
}

// Prepares the swap without showing it. The result is 1 once the section is found, even if a
// texture or its palette is absent; the null pointer left then makes UpdateTexturePalette do
// nothing.
int Character::BlendTexture(unsigned texA, unsigned texB, unsigned section) {
    int first = 0, num = 0;
    if (!GetPaletteSection(section, first, num)) return 0;
    // A section starting at 240 with 32 entries is cut to 16, that is 32 bytes from byte 480,
    // ending exactly at byte 512.
    if (num > 256 - first) num = 256 - first; // the section ends with the palette
    mnPaletteFirst = first;
    mnPaletteBytes = num * 2;
    mPaletteTexA = texA;
    mPaletteTexB = texB;
    const TextureObject_t* a = TextureOf(texA);
    const TextureObject_t* b = TextureOf(texB);
    mpPaletteA = a && a->palette ? static_cast<u8*>(a->palette) + first * 2 : nullptr;
    mpPaletteB = b && b->palette ? static_cast<u8*>(b->palette) + first * 2 : nullptr;
    return 1;
}

// Switches texture A between its own palette and a blended copy held in this character. The saved
// pointer doubles as the "shown" mark, so a repeated on or off changes nothing and the real
// palette is never overwritten by the blended one.
void Character::UpdateTexturePalette(int on) {
    if (!mpPaletteA || !mpPaletteB) return;
    TextureObject_t* a = TextureOf(mPaletteTexA);
    if (!a) return;
    if (on) {
        if (mpSavedPalette) return; // already shown
        // Texture A keeps its other entries: the section alone comes from texture B, in each of
        // its palettes.
        const u32 palettes = a->numPalettes > 1 ? 2 : 1;
        const u8* own = static_cast<const u8*>(a->palette);
        // Steps back from the section to the start of texture B's palette, so that the same
        // offsets work for both source and target in the loop.
        const u8* from = mpPaletteB - mnPaletteFirst * 2;
        const int first = mnPaletteFirst * 2;
        const int bytes = first + mnPaletteBytes > int(kPaletteBytes) ? int(kPaletteBytes) - first : mnPaletteBytes;
        for (u32 p = 0; p < palettes; ++p) {
            std::memcpy(maBlendedPalette + p * kPaletteBytes, own + p * kPaletteBytes, kPaletteBytes);
            std::memcpy(maBlendedPalette + p * kPaletteBytes + first, from + p * kPaletteBytes + first,
                        size_t(bytes));
        }
        mpSavedPalette = a->palette;
        a->palette = maBlendedPalette;
    } else {
        if (!mpSavedPalette) return;
        a->palette = mpSavedPalette;
        mpSavedPalette = nullptr;
    }
    // Set after the swap and again after the way back, because the palette pointer changed both
    // times.
    a->reload = 1;
}

// Writes tint, glow and palette straight into mesh and texture data, saving what it replaces. Each
// call needs an UndoLook on the same mesh before the next one, or the saved values would be taken
// from already altered data.
void Character::ApplyLook(Mesh3d_Wii* mesh) {
    if (Mesh3dMap* map = TintMap(mesh, mnModulateMaterial)) {
        std::memcpy(maSavedTint, map->color, 4);
        map->SetModulateColor(mModulateColor[3] / 255.0f, mModulateColor[2] / 255.0f,
                              mModulateColor[1] / 255.0f, 1.0f);
        mesh->flags |= MESH3D_CHANGED;
    }
    mnSavedGlow = 0;
    const Mesh3dData_Wii* d = mesh->meshData;
    // Materials have to be walked one after another with Mesh3dMaterial_Next. The walk ends once
    // 16 have been changed, as many as can be saved for UndoLook.
    if (mnGlowMaterial >= -1 && d) {
        const Mesh3dMaterial* m = d->materials;
        for (u32 k = 0; k < d->materialCount && mnSavedGlow < 16; m = Mesh3dMaterial_Next(m), ++k) {
            const bool chosen =
                mnGlowMaterial == -1 ? (m->flags & MTL_NO_FOG) != 0 : int(k) == mnGlowMaterial;
            if (!chosen || !m->mapCount) continue;
            RGBA_t& reset = maSavedGlow[mnSavedGlow];
            // The reset colour is fetched before the glow is written and kept for UndoLook. A
            // reset red of 204 at intensity 0.5 is written as 204 / 255 * 0.5 = 0.4.
            GetGlowColorForMaterialReset(mesh, k, reset);
            maSavedGlowMaterial[mnSavedGlow++] = s16(k);
            FlushGlowColor(mesh, k, reset.r / 255.0f * mfGlowIntensity, reset.g / 255.0f * mfGlowIntensity,
                           reset.b / 255.0f * mfGlowIntensity);
        }
    }
    UpdateTexturePalette(1);
}

void Character::UndoLook(Mesh3d_Wii* mesh) {
    UpdateTexturePalette(0);
    if (Mesh3dMap* map = TintMap(mesh, mnModulateMaterial)) {
        std::memcpy(map->color, maSavedTint, 4);
        // Alpha goes back to 255 whatever the saved byte was; only the three colour bytes are
        // restored from the save.
        map->color[0] = 255;
        mesh->flags |= MESH3D_CHANGED;
    }
    for (int i = 0; i < mnSavedGlow; ++i) {
        const RGBA_t& reset = maSavedGlow[i];
        FlushGlowColor(mesh, u32(maSavedGlowMaterial[i]), reset.r / 255.0f, reset.g / 255.0f,
                       reset.b / 255.0f);
    }
    mnSavedGlow = 0;
}

// Slots are handed out in order, and the fifth call gets -1. The marker is looked up in the
// skeleton of set 0. From the first slot on, Update passes a true flag to MakeMtx for the drawn
// set.
int Character::SetMarkerOffset(unsigned markerType, float x, float y, float z) {
    if (mnMarkerOffsets >= 4) return -1; // four slots
    const int slot = mnMarkerOffsets++;
    maMarkerOffsets[slot].marker = u32(FirstMarker(mapSkeleton[0], markerType));
    maMarkerOffsets[slot].a = x;
    maMarkerOffsets[slot].b = y;
    maMarkerOffsets[slot].c = z;
    return slot;
}

void Character::SetMarkerRotation(unsigned markerType, unsigned slot) {
    if (slot >= 4) return; // four slots; script input may name others
    const int marker = FirstMarker(mapSkeleton[0], markerType);
    if (marker < 0) return;
    // Setting the same marker again is not counted as a change. A count above 0 makes Update pass
    // the true flag to MakeMtx, just as marker offsets do.
    if (maMarkerRotations[slot].marker != u32(marker)) {
        maMarkerRotations[slot].marker = u32(marker);
        ++mnMarkerRotationChanges;
    }
}

// The array is indexed by slot, not packed: a rotation for slot 2 is read from rotations[2] even
// when slots 0 and 1 are empty.
void Character::UpdateMarkerRotation(const Q_t* rotations) {
    for (int i = 0; i < 4; ++i)
        if (maMarkerRotations[i].marker != u32(-1)) maMarkerRotations[i].rot = rotations[i];
}

// --- frame ---

void Character::Update(const Mtx_t* world, float dt, float moveSpeed, int culled) {
    if (mbAnimDataDeleted || mbMeshDataDeleted) return;
    // Taking a request or updating the tree can end in this character's deletion. The guard is
    // asked after both, and no member may be touched once it says the character is gone.
    LiveGuard guard(this);
    // The tree is pointed at the new level's set before anything is evaluated, so pose and
    // matrices of this frame belong to the level that is drawn.
    if (mnRequestedLod != mnLod) {
        PointTree(mnRequestedLod);
        mnLod = mnRequestedLod;
    }
    // The meshes of the ready sets are drawn skinned: they take no depth shadows.
    for (Mesh3dStr* s : mapMesh)
        if (s && s->isReady())
            if (Mesh3d_Wii* m = s->Mesh()) {
                m->flags = u16((m->flags | MESH3D_NO_DEPTH_SHADOW) & ~MESH3D_UNSKINNED);
                if (Mesh3dData_Wii* d = m->meshData.get()) d->flags |= MESHDATA_SKINNED;
            }
    if (mfScaleRate != 0.0f) {
        mfScale += mfScaleRate * dt;
        // Two tests are needed because a growing scale meets its target from below and a shrinking
        // one from above. A rate of 0 means that no change is running.
        if ((mfScaleRate > 0 && mfScale >= mfTargetScale) || (mfScaleRate < 0 && mfScale <= mfTargetScale))
            mfScaleRate = 0.0f;
    }
    if (!mapPositions[0]) AllocVertexBuffer();
    // A ragdoll takes the place of the animation: requests, tree and pose evaluation are all
    // skipped and only the skinning below still runs.
    if (mpRagDoll) {
        UpdateRagDoll(world, dt);
        goto skin;
    }
    // A locked pose keeps the bone matrices it has, yet is skinned again, so both vertex buffers
    // stay usable.
    if (mbPoseLocked) goto skin;
    // Head equal to tail means an empty ring; otherwise the next request lies one past the head,
    // wrapping at kRingSize. At most one is taken per update.
    if (mnQueueHead != mnQueueTail) {
        const int n = (mnQueueHead + 1) % kRingSize;
        const bool playing = mpMainAnim->mpAnim && !(mpMainAnim->mvFlags & ANIMTREE_ENDED);
        // A request with transition 1 waits until the main animation has ended; any other kind is
        // taken at once.
        if (!(playing && maRequests[n].mnTransition == 1)) {
            TakeRequest(n);
            if (!guard.Alive()) return;
        }
    }
    if (mnPlaying >= 0) {
        AnimTable::AnimData& r = maRequests[mnPlaying];
        r.mbFreeze = u8(mbFreezePose);
        // A mask override goes before the hold setting of the playing request. Holding pauses the
        // mask tree and places its time at mfMaskAimPos every frame, so changing that value moves
        // the pose directly.
        if (mbOverrideActive) {
            if (mbOverrideHold) {
                mpMaskAnim->mvFlags |= ANIMTREE_PAUSED;
                mpMaskAnim->mfTime = mfMaskAimPos;
            } else {
                mpMaskAnim->mvFlags &= ~u32(ANIMTREE_PAUSED);
                // An override that is neither held nor looping removes itself when its animation
                // ends.
                if ((mpMaskAnim->mvFlags & ANIMTREE_ENDED) && !mbOverrideLoop) StopMaskOverrideAnim();
            }
        } else if (r.mbHoldMask) {
            mpMaskAnim->mvFlags |= ANIMTREE_PAUSED;
            mpMaskAnim->mfTime = mfMaskAimPos;
        } else {
            mpMaskAnim->mvFlags &= ~u32(ANIMTREE_PAUSED);
        }
        // Both the pending and the current additive animation are given back, and the tree is
        // detached from them so that it does not go on using a released one.
        if (mbAddAnimActive && (mpAddAnim->mvFlags & ANIMTREE_ENDED)) {
            Release(mPendingAddAnim, AddArrivedCB);
            Release(mCurAddAnim, AddArrivedCB);
            mpAddAnim->SetAnim(nullptr);
            mbAddAnimActive = 0;
        }
        // Matches playback to movement: moving at 3 with an animation velocity of 2 plays at speed
        // 1.5. A velocity of 0 is left out because it would be divided by.
        if (r.mbSyncSpeed && r.mfVelocity != 0.0f) mpMainAnim->mfSpeed = moveSpeed / r.mfVelocity;
        if (r.mbFreeze && r.mfVelocity != 0.0f) {
            mpMainAnim->mvFlags |= ANIMTREE_PAUSED;
            // Wraps the freeze time by the velocity and scales it to a fraction: time 5 with
            // velocity 2 leaves 1, so the tree stands at 0.5.
            mpMainAnim->mfTime = std::fmod(mfFreezeTime, r.mfVelocity) / r.mfVelocity;
        } else {
            mpMainAnim->mvFlags &= ~u32(ANIMTREE_PAUSED);
        }
    }
    mpRoot->Update(dt); // note callbacks may delete the character
    if (!guard.Alive()) return;
    {
        // The tree has already advanced, so a culled character keeps its timing and notes and
        // saves only the pose work. disableCull keeps the bones evaluated even then.
        const bool culledOut = culled && !mpDesc->disableCull;
        const bool drawable = mnLod < 4 ? mapSkin[mnLod] || mapLimbs[mnLod] : mapLimbs[mnLod] != nullptr;
        if (culledOut || !drawable || !mapPose[mnLod]) {
            // Marks that no set was evaluated in this update, since the matrices still hold an
            // earlier pose.
            mnEvaluatedLod = -1;
            goto skin;
        }
        if (!CalcPose()) return;
        MakeMtx(mnLod, mnMarkerOffsets > 0 || mfYOffset > 0 || mnMarkerRotationChanges > 0);
        mnEvaluatedLod = mnLod;
        // The shadow set has its own skeleton, so the same tree is evaluated a second time into
        // it. The tree must then be pointed back, because the top of Update does so only when the
        // requested level changes.
        if (mapLimbs[kShadowSet] && mapPose[kShadowSet] && mnLod != kShadowSet) {
            PointTree(kShadowSet);
            if (!CalcPose()) return;
            MakeMtx(kShadowSet, false);
            PointTree(mnLod);
        }
    }
skin:
    // This tests culled alone: with disableCull an unseen character gets fresh bones but no fresh
    // vertices.
    if (culled || mnLod >= 4 || !mapSkin[mnLod] || !GetMesh(mnLod) || !mapPositions[0]) return;
    GrowVertexBuffers(VerticesOfSet(mnLod)); // a level of detail larger than those seen so far
    // Skinning goes to the other buffer, leaving the one drawn last untouched. Render reads the
    // same index, so it draws the newest result.
    mnVertexBuffer ^= 1;
    mpSkinMesh->SetBoneMatrix(unsigned(BoneArray_NumBones(mapSkeleton[mnLod])), mapBoneMtx[mnLod],
                              mapSkin[mnLod], nullptr, &mapPositions[mnVertexBuffer]->x,
                              &mapNormals[mnVertexBuffer]->x, mbMirror);
}

void Character::Render(const Mtx_t* world, int set) {
    // One of three ways is taken: without mesh data only the limbs are drawn, a mesh without a
    // skin is drawn as a billboard, and a mesh with one is drawn from the vertices that Update
    // skinned. Limbs follow in each.
    if (!mpSkinMesh || !mpSkinMesh->GetSkin() || set < 0 || set >= kNumSets) return;
    Mesh3d_Wii* mesh = set < 4 ? GetMesh(set) : nullptr;
    if (!mesh || !mesh->meshData) {
        RenderLimbs(world, set);
        return;
    }
    if (!mapSkin[set]) {
        // A billboard: turned about the character's up axis to face the camera.
        if (mpBillboardTex) mapMesh[set]->ForceResolveTextures(mpBillboardTex, nullptr, -1);
        Mtx_t m;
        // The loop below fills only three columns; the identity supplies 0, 0, 0, 1 for the
        // fourth.
        PSMTX44Identity(&m);
        const Mtx_t* cam = CameraManager::GetActiveCamera() ? CameraManager::GetCamToWorldMtx() : nullptr;
        const V_t side = cam ? Row(*cam, 0) : Row(*world, 0), up = Row(*world, 1);
        // The cross product of side and up: (1,0,0) and (0,1,0) give (0,0,1). Without an active
        // camera the character's own side axis is used.
        const V_t out{side.y * up.z - side.z * up.y, side.z * up.x - side.x * up.z,
                      side.x * up.y - side.y * up.x};
        const V_t rows[4] = {side, up, out, Row(*world, 3)};
        for (int r = 0; r < 4; ++r) {
            m.m[r][0] = rows[r].x;
            m.m[r][1] = rows[r].y;
            m.m[r][2] = rows[r].z;
        }
        mapMesh[set]->RenderNow(&m);
        RenderLimbs(world, set);
        return;
    }
    if (!mapPositions[mnVertexBuffer]) return;
    ForceSavedTexResolved(set);
    wiiglSetCurrentObjectMatrix(world);
    glPushMultMatrixf(&world->m[0][0]);
    ApplyLook(mesh);
    if (mfScale != 1.0f) glScalef(mfScale, mfScale, mfScale);
    if (mbMirror) glCullFace(GX_CULL_BACK); // mirrored positions turn the faces round
    mpSkinMesh->Render(mesh, mfAlpha, 0);
    // Set back whether or not the character is mirrored, so later draws do not inherit the turned
    // culling.
    glCullFace(GX_CULL_FRONT);
    // Must follow the draw directly, as the look sits in mesh and texture data that other draws
    // may read.
    UndoLook(mesh);
    glPopMatrix();
    wiiglSetCurrentObjectMatrix(nullptr);
    RenderLimbs(world, set);
}

int Character::AreLimbsLoaded(int set) {
    if (set < 0 || set >= kNumSets || !mapLimbs[set] || !mapLimbMesh[set]) return 0;
    // A complete set is remembered in mFlags from bit 25 up, set 2 using bit 27, so the limbs are
    // checked one by one only until all are ready. Bit 0 belongs to ChangeTextureIndex.
    const u32 bit = 1u << (25 + set);
    if (mFlags & bit) return 1;
    for (int i = 0; i < Limbs_NumLimbs(mapLimbs[set]); ++i)
        if (!mapLimbMesh[set][i] || !mapLimbMesh[set][i]->isReady()) return 0;
    mFlags |= bit;
    return 1;
}

// The matrices nest, so a limb's vertices pass through its own matrix, then its bone's, then the
// world's. The bones must come from the same set as the limbs.
void Character::RenderLimbs(const Mtx_t* world, int set) {
    if (!AreLimbsLoaded(set) || !mapBoneMtx[set] || !mapSkeleton[set]) return;
    const Limbs* limbs = mapLimbs[set];
    glPushMultMatrixf(&world->m[0][0]);
    for (int i = 0; i < Limbs_NumLimbs(limbs); ++i) {
        const Limb* limb = Limbs_Limb(limbs, i);
        const Mesh3d_Wii* mesh = mapLimbMesh[set][i]->Mesh();
        // Both sides are bit masks: a limb with selection 5 shows under flag 1 or 4 but not under
        // 2. A selection of 0 hides all limbs of the set.
        if (!(limb->selection & maLimbsSelection[set]) || !mesh || !mesh->meshData) continue;
        if (limb->bone >= BoneArray_NumBones(mapSkeleton[set])) continue; // named outside the skeleton
        glPushMultMatrixf(&mapBoneMtx[set][limb->bone].m[0][0]);
        glMultMatrixf(&limb->mtx.m[0][0]);
        mapLimbMesh[set][i]->RenderNow(nullptr);
        glPopMatrix();
    }
    glPopMatrix();
}

// Turns a key into the bit of its place among three: the third key gives 4. An unknown key or a
// set without limbs gives 0.
int Character::GetSelectionSetFlag(int key, int set) const {
    if (set < 0 || set >= kNumSets || !mapLimbs[set]) return 0;
    for (int i = 0; i < 3; ++i)
        if (mapLimbs[set]->meshKeys[i] == u32(key)) return 1 << i;
    return 0;
}

void Character::SetLimbsSelectionSet(int key, int set) {
    if (set >= 0 && set < kNumSets) maLimbsSelection[set] = u8(GetSelectionSetFlag(key, set));
}

// --- capsules ---

const Mtx_t* Character::CapsuleBone(int boneType) const {
    // Level 3 has its capsules answered from the bones of set 2. Null comes back for a bone type
    // out of range or one the skeleton lacks, and callers skip such capsules.
    const int s = mnLod == 3 ? 2 : mnLod;
    if (s >= 4 || !mapBoneTable[s] || !mapBoneMtx[s] || boneType < 0 || boneType >= kSkelBoneNumTypes)
        return nullptr;
    const int b = mapBoneTable[s][boneType];
    return b >= 0 ? &mapBoneMtx[s][b] : nullptr;
}

// The answer is in the character's space, not the world's, and is zero when the zone has no usable
// capsule. It is the capsule's middle: length 2 and offset 0.5 put it 1.5 along the bone's row 2.
void Character::GetCapsulePosition(V_t* out, int zone) const {
    out->x = out->y = out->z = 0;
    if (!mpCollision) return;
    for (u32 i = 0; i < mpCollision->numCapsules && i < 16; ++i) {
        const CharacterCollisionCapsule& c = mpCollision->capsules[i];
        if (c.zone != zone) continue;
        // a capsule whose bone this skeleton lacks is passed over for the zone's next one
        const Mtx_t* m = CapsuleBone(c.boneType);
        if (!m) continue;
        *out = Add(Row(*m, 3), Row(*m, 2), 0.5f * c.length + c.offset);
        return;
    }
}

int Character::IntersectSegmentCapsules(const Mtx_t* world, const V_t* a, const V_t* b, float* t, int* zone,
                                        V_t* normal) const {
    // The segment is brought into the character's space, where the bones are. The first capsule in
    // list order that is hit gives the answer, not the nearest. With a result of 0 the outputs are
    // left unwritten.
    if (!mpCollision) return 0;
    Mtx_t inv;
    Mtx_Inverse(&inv, world);
    V_t start, d, dir;
    Mtx_MulV(&inv, a, &start);
    d.x = b->x - a->x;
    d.y = b->y - a->y;
    d.z = b->z - a->z;
    Mtx_MulV3(&inv, &d, &dir);
    const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A segment without length has no direction, and the fraction along it would divide by 0.
    if (length <= 0.0f) return 0;
    for (u32 i = 0; i < mpCollision->numCapsules && i < 16; ++i) {
        const CharacterCollisionCapsule& c = mpCollision->capsules[i];
        const Mtx_t* m = CapsuleBone(c.boneType);
        if (!m) continue;
        const V_t axisStart = Add(Row(*m, 3), Row(*m, 2), c.offset);
        const V_t axis = Add(V_t{}, Row(*m, 2), c.length);
        float v = 0;
        // A negative distance is a miss. A hit at distance 1 on a segment of length 4 returns t =
        // 0.25, a fraction that fits the caller's world-space segment too.
        const float along = Segment_CapsuleEntry(&start, &dir, length, &axisStart, &axis, c.radius, &v);
        if (along < 0) continue;
        *t = along / length;
        *zone = c.zone;
        if (normal) {
            // From the closest axis point toward the entry point, in world space.
            const V_t entry = Add(start, dir, along / length);
            const V_t onAxis = Add(axisStart, axis, v);
            V_t n{};
            n.x = entry.x - onAxis.x;
            n.y = entry.y - onAxis.y;
            n.z = entry.z - onAxis.z;
            const float k = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // An entry point lying on the axis gives no direction; the normal then stays zero
            // instead of dividing by 0.
            if (k > 0) n = Add(V_t{}, n, 1.0f / k);
            Mtx_MulV3(world, &n, normal);
        }
        return 1;
    }
    return 0;
}
