// Mesh drawing: array binding, the material walk and the material set-ups.
#include "render/mesh3d_render.h"

#include <algorithm>

#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/wiigl.h"
#include "render/mesh3d_receivers.h"
#include "render/shadow_map.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_material.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_state.h"

// Draws a mesh by binding its vertex arrays, then walking its materials and running one display
// list for each that is shown. Mesh3d_RenderElements fixes the vertex format and the stage flags,
// and NewMeshSetup walks the materials, once for the whole mesh or once per screen rectangle. For
// each material, SetupAndRenderWiiMaterial runs the given initialiser, packs preset and flags into
// a key, and rebuilds the texture-environment stages when the key differs from the last one set.
// Mesh3d_RenderAlpha_v enters the same walk with the caller's vertices and another initialiser.
// The walk relies on global state, so steps that set something for one mesh or material put it
// back afterwards.
const u32 vMaterialOptions[4][2] = {{7, 3}, {8, 4}, {9, 5}, {10, 6}};

namespace {

constexpr unsigned long kFaceBoth = 3;

TextureObject_t* TextureOf(const Mesh3dMap* map) {
    return static_cast<TextureObject_t*>(map->texture.get());
}

// Loads a texture into a texture slot (maps slot and slot + 1 for two palettes).
void LoadInSlot(TextureObject_t* t, u32 slot) {
    // A layer without a texture is passed over, and the material goes on without it.
    if (!t) return;
    // The reload mark must be set before Flush, and only on a change of slot: a texture that keeps
    // its slot is not forced to load again.
    if (t->mapSlot != slot) {
        t->mapSlot = slot;
        t->reload = 1;
    }
    t->Flush();
}

bool IsLit(const Mesh3dData_Wii* d) {
    // The masked field is compared as a number, so MESHDATA_LIT and the values above it count as
    // lit.
    return (d->flags & MESHDATA_LIGHTING_MASK) >= MESHDATA_LIT;
}

u32 Preset(u32 row, u32 mode) {
    // Only mode 2 takes the second column: row 2 gives 9 for mode 1 and 5 for mode 2.
    return vMaterialOptions[row][mode == 2 ? 1 : 0];
}

// The alpha channel's material colour from the specular map's intensity, and specular lighting on.
void SpecularOn(const Mesh3dMaterial* m, const Mesh3dMap* specular) {
    const f32 intensity = Mesh3dMap_Param(specular);
    GXSetChanMatColor(GX_ALPHA0, GXColor{255, 255, 255, GL_ByteOf(255.0f * intensity)});
    ENABLE_SPECULAR(m->shininess);
}

// The environment texture's palette rule: a one-palette IA8 texture takes the IA8 shader.
bool EnvIsIA8(const TextureObject_t* env) {
    return env && env->paletteFormat == GX_TL_IA8 && env->numPalettes == 1;
}

void ForceDepthWrites() {
    glDepthMask(doForceDepthWriteEXT());
}

// The list's projected textures whose stages change no pixel of the mesh being drawn (bit i for
// index i).
u32 sProjectedBeyondReach = 0;

// The shadow and projected-texture stages cost every pixel of the mesh; they can change only the
// pixels in the rectangle, so the rest (up to four bands round it) is drawn without them. Each
// pixel is still drawn once, by the same triangles in the same order.
void DrawWithReceiversIn(Mesh3d_Wii* mesh, u32 tev, u32 channel, u32 format, const s32* rect) {
    const s32* vp = __gl.viewport; // left, top, width, height
    const s32 right = rect[0] + rect[2], bottom = rect[1] + rect[3];
    // The top and bottom bands take the full width and the side bands only the rectangle's height,
    // so none overlap. With a viewport of 0, 0, 640, 480 and a rectangle of 100, 50, 200, 100, the
    // bands are (0, 0, 640, 50), (0, 150, 640, 330), (0, 50, 100, 100) and (300, 50, 340, 100).
    const s32 bands[4][4] = {{vp[0], vp[1], vp[2], rect[1] - vp[1]},
                             {vp[0], bottom, vp[2], vp[1] + vp[3] - bottom},
                             {vp[0], rect[1], rect[0] - vp[0], rect[3]},
                             {right, rect[1], vp[0] + vp[2] - right, rect[3]}};
    for (const auto& b : bands) {
        // A band is empty where the rectangle touches the viewport's edge. The test also keeps a
        // negative size from becoming a huge unsigned one.
        if (b[2] <= 0 || b[3] <= 0) continue;
        GXSetScissor((u32)b[0], (u32)b[1], (u32)b[2], (u32)b[3]);
        NewMeshSetup(mesh, 0, channel, format, Mesh3dInitMaterial);
    }
    // With an empty rectangle the bands already cover the viewport, so nothing is left to draw
    // with the receiver stages.
    if (rect[2] > 0 && rect[3] > 0) {
        GXSetScissor((u32)rect[0], (u32)rect[1], (u32)rect[2], (u32)rect[3]);
        NewMeshSetup(mesh, tev, channel, format, Mesh3dInitMaterial);
    }
    _glViewport_Flush(); // the scissor back to the viewport
}

// A caster drawn into a shadow map tells the map what it covers: its box's corners.
void CasterBox(const OBB& box) {
    f32 corner[8][3];
    for (int i = 0; i < 8; ++i) {
        V_t p = box.centre;
        for (int a = 0; a < 3; ++a) {
            // Bit a of i picks the side on axis a: corner 5 (binary 101) lies on the plus side of
            // axes 0 and 2 and the minus side of axis 1.
            const f32 k = ((i >> a) & 1 ? 1.0f : -1.0f) * box.axis[a].half;
            p.x += k * box.axis[a].dir.x, p.y += k * box.axis[a].dir.y, p.z += k * box.axis[a].dir.z;
        }
        corner[i][0] = p.x, corner[i][1] = p.y, corner[i][2] = p.z;
    }
    _glShadowMap_AddCasterPoints(&corner[0][0], 8);
}

} // namespace

u32 Mesh3d_ProjectedTevFlags(int n) {
    if (n <= 0) return 0;
    if (n > 19) n = 19; // the count's bit stays inside the word
    // The lowest bit says there are projected textures, and the highest set bit tells how many: 1
    // gives 0x2000, 3 gives 0x2000 | 0x8000 = 0xA000. Mesh3d_ProjectedCount reads it back.
    return MESH_TEV_PROJECTED | (MESH_TEV_PROJECTED << (n - 1));
}

u32 Mesh3d_ProjectedCount(u32 tev) {
    // Flags below 0x2000, such as the depth shadow's 0x80, must not be taken for a count. For
    // 0xA000 there are 16 leading zeros, so the result is 32 - 16 - 13 = 3.
    const u32 bits = tev & ~(MESH_TEV_PROJECTED - 1);
    // __builtin_clz is undefined for 0.
    if (!bits) return 0;
    return 32u - (u32)__builtin_clz(bits) - 13u;
}

float Mesh3d_GlowFactor(float d) {
    // At 40 units the factor is 0.6; from 85 units on the floor of 0.15 holds.
    float f = d <= 100.0f ? 1.0f - d / 100.0f : 0.0f;
    return f < 0.15f ? 0.15f : f;
}

// ---- drawing -------------------------------------------------------------------------------------

void Mesh3d_Render(Mesh3d_Wii* mesh) {
    Mesh3dData_Wii* d = mesh ? mesh->meshData.get() : nullptr;
    if (!d) return; // a record without its mesh data draws nothing
    if (!pglIsColorOverridden()) glColor4f(1, 1, 1, 1);
    // Worked out once and used again after the drawing, so the texture matrix is popped exactly
    // when it was pushed.
    const bool shifted = d->texOffsetU != 0.0f || d->texOffsetV != 0.0f;
    if (shifted) {
        glMatrixMode(GL_TEXTURE);
        glPushMatrix();
        glTranslatef(d->texOffsetU, d->texOffsetV, 0);
        glMatrixMode(GL_MODELVIEW);
    }
    Mesh3d_RenderElements(mesh);
    // Mesh3d_RenderElements leaves lighting on for a lit mesh, so it is switched off here before
    // something else is drawn.
    if (d->flags & MESHDATA_NORMALS) glDisable(GL_LIGHTING);
    if (shifted) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
}

void Mesh3d_RenderElements(Mesh3d_Wii* mesh) {
    Mesh3dData_Wii* d = mesh->meshData;
    if (!d) return;
    ShadowMapList* list = mesh->shadowList;
    // The depth shadow also needs a current object matrix; a mesh drawn without one gets none.
    const bool shadows = list && list->GetShadowCount() > 0 && wiiglGetCurrentObjectMatrixTransposed();
    const u32 vc = d->vertexCount;
    if (_glShadowMap_IsOpen()) CasterBox(d->obb);

    u32 format = 0;
    bool lit = false;
    GXSetArray(GX_VA_POS, d->positions, 12);
    if (d->flags & MESHDATA_TEXCOORDS) {
        format |= Mesh3dData_TexSetFormat(d);
        const f32* tc = d->texCoords;
        GXSetArray(GX_VA_TEX0, tc, 8);
        // The coordinate sets lie one after another, each holding two floats per vertex. With 100
        // vertices, set 2 starts at float 400.
        if (format & MESH_FMT_TEX1) GXSetArray(GX_VA_TEX1, tc + 1 * vc * 2, 8);
        if (format & MESH_FMT_TEX2) GXSetArray(GX_VA_TEX2, tc + 2 * vc * 2, 8);
        if (format & MESH_FMT_TEX3) GXSetArray(GX_VA_TEX3, tc + 3 * vc * 2, 8);
    }
    // Normals come first: a mesh that has them does not take the external lights' vertex colours,
    // and one with neither is given the dummy colour array.
    if (d->flags & MESHDATA_NORMALS) {
        GXSetArray(GX_VA_NRM, d->normals, 12);
        format |= MESH_FMT_NORMALS;
        lit = IsLit(d);
        if (lit)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
    } else if ((mesh->flags & MESH3D_EXT_LIGHTS) && mesh->colors) {
        GXSetArray(GX_VA_CLR0, mesh->colors, 4);
        format |= MESH_FMT_COLORS;
        if (mesh->flags & MESH3D_COLOR_ALPHA) format |= MESH_FMT_COLOR_ALPHA;
    } else {
        if (vc > kMesh3dDummyColors) return; // refused when the record was attached
        wiiglSetDummyColorArray();
    }
    SetupGeometryFormat(format);
    // The layer's format set-up knows the first two sets only.
    const GXAttr extra[2] = {GX_VA_TEX2, GX_VA_TEX3};
    const u32 extraBits[2] = {MESH_FMT_TEX2, MESH_FMT_TEX3};
    for (int i = 0; i < 2; ++i) {
        if (!(format & extraBits[i])) continue;
        GXSetVtxAttrFmt(GX_VTXFMT0, extra[i], GX_TEX_ST, GX_F32, 0);
        GXSetVtxDesc(extra[i], GX_INDEX16);
    }

    u32 tev = 0;
    // The mesh's flag leaves out the stage only. The variable shadows stays true, so the list is
    // still cleared after a colour drawing.
    if (shadows && !(mesh->flags & MESH3D_NO_DEPTH_SHADOW)) {
        tev |= MESH_TEV_DEPTH_SHADOW;
        SetupDepthShadowMapMatrices();
    }
    const int projected = list ? list->GetProjTextureCount() : 0;
    if (projected > 0) {
        tev |= Mesh3d_ProjectedTevFlags(projected);
        ClearProjTextureCount();
        list->Apply_TextureAndLightMatrix();
    }

    // This picks the preset row in the material set-up: 1 when vertex colours or lighting supply a
    // colour, else 0.
    const u32 channel = ((format & MESH_FMT_COLORS) || lit) ? 1 : 0;
    // Set before the walk, because the material set-up reads it there, and zeroed after it: the
    // bits are indices into this mesh's list and mean nothing for another draw.
    sProjectedBeyondReach = projected > 0 ? Mesh3d_ProjectedBeyondReach(d, list) : 0;
    s32 rect[4];
    // Splitting pays for extra passes over the mesh, so the rectangle must cover less than half
    // the viewport: in 640 x 480, 400 x 300 is split (240000 < 307200) and 400 x 400 is not
    // (320000). The bands overwrite the scissor, so an enabled scissor test rules the split out.
    // The rectangle is read only after Mesh3d_ReceiverRect has returned true.
    if (tev && !pglGetGlowOnlyObjectRendering() && !glState_IsEnabled(GL_SCISSOR_TEST) &&
        Mesh3d_ReceiverRect(d, list, (tev & MESH_TEV_DEPTH_SHADOW) != 0, sProjectedBeyondReach, rect) &&
        2 * (s64)rect[2] * rect[3] < (s64)__gl.viewport[2] * __gl.viewport[3])
        DrawWithReceiversIn(mesh, tev, channel, format, rect);
    else
        NewMeshSetup(mesh, tev, channel, format, Mesh3dInitMaterial);
    sProjectedBeyondReach = 0;

    ResetGXStates(shadows);
    const float white[4] = {1, 1, 1, 1};
    // The materials leave their own colours in the ambient and diffuse state, so both go back to
    // white.
    glMaterialfv(kFaceBoth, GL_MATERIAL_AMBIENT, white);
    glMaterialfv(kFaceBoth, GL_MATERIAL_DIFFUSE, white);
    // A mesh's shadows and projected textures are consumed by its first colour drawing.
    if (__gl.colorUpdate && (shadows || projected > 0)) list->Clear();
}

void NewMeshSetup(Mesh3d_Wii* mesh, unsigned int tev, unsigned int channel, unsigned int format,
                  Mesh3dMaterialInit init) {
    Mesh3dData_Wii* d = mesh->meshData;
    u8* list = d->displayLists;
    Mesh3dMaterial* m = d->materials;
    // The display lists lie end to end in material order. The list pointer must move by the
    // present material's dlSize before m steps on, and the step also runs for skipped materials,
    // or later ones would draw with the wrong list.
    for (u32 k = 0; k < d->materialCount; list += m->dlSize, m = Mesh3dMaterial_Next(m), ++k) {
        if (m->flags & MTL_HIDDEN) continue;
        if (pglGetGlowOnlyObjectRendering()) {
            // Without a map there is no first or last one to take, and mapCount - 1 would wrap
            // round.
            if (!m->mapCount) continue;
            float mv[16];
            glGetFloatv(GL_MODELVIEW_MATRIX_QUERY, mv);
            const float depth = mv[11] < 0 ? -mv[11] : mv[11]; // z translation (hardware layout)
            const float factor = Mesh3d_GlowFactor(depth);
            Mesh3dMap* first = Mesh3dMaterial_Map(m, 0);
            const Mesh3dMap* last = Mesh3dMaterial_Map(m, m->mapCount - 1u);
            // Glow drawing borrows the material: the last map's texture and dimmed colour are put
            // into map 0 and the type is forced to 2. The record is kept between draws, so
            // texture, colour and type are all saved here and put back after the call.
            const u32 savedTexture = first->texture.raw();
            u8 savedColor[4] = {first->color[0], first->color[1], first->color[2], first->color[3]};
            const u32 savedType = m->type;
            // A last map without a texture leaves map 0 its own.
            if (last->texture) first->texture.setRaw(last->texture.raw());
            // Byte 0 is alpha and is not dimmed. At depth 50 the factor is 0.5, so a colour byte
            // of 200 becomes 100.
            for (int c = 1; c < 4; ++c)
                first->color[c] = u8(s32(last->color[c] * factor));
            m->type = 2;
            SetupAndRenderWiiMaterial(m, mesh, 0, 0, format, init, list);
            first->texture.setRaw(savedTexture);
            for (int c = 0; c < 4; ++c)
                first->color[c] = savedColor[c];
            m->type = savedType;
        } else if (channel == 1 && !(m->flags & MTL_NO_COLOR_CHANNEL)) {
            // With normals the colour channel comes from lighting, so vertex alpha is off;
            // otherwise it comes from the vertex colours.
            gbVertexAlphaEnabled = (format & MESH_FMT_NORMALS) ? 0 : 1;
            SetupAndRenderWiiMaterial(m, mesh, tev, 1, format, init, list);
        } else {
            SetupAndRenderWiiMaterial(m, mesh, tev, 0, format, init, list);
        }
    }
    // Materials end with differing blend, cull and depth states, so the walk finishes by setting
    // fixed ones for whatever is drawn next.
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_CULL_FACE);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    glDepthMask(1);
}

void SetupAndRenderWiiMaterial(Mesh3dMaterial* m, Mesh3d_Wii* mesh, unsigned int tev, unsigned int channel,
                               unsigned int format, Mesh3dMaterialInit init, void* displayList) {
    // The type decides which maps are used and for what. An unlisted one returns before any state
    // is touched.
    const u32 type = m->type;
    switch (type) {
    case 2:
    case 6:
    case 14:
    case 30:
    case 34:
    case 546:
    case 130:
    case 162:
    case 642:
    case 674:
        break;
    default:
        return; // draws nothing
    }
    // The initialiser may change fog and the current colour. Both are saved first and restored at
    // the end, also when the material is not drawn.
    const bool fogWasOn = glState_IsEnabled(GL_FOG);
    float saved[4];
    glGetFloatv(GL_CURRENT_COLOR_QUERY, saved);
    const Mesh3dData_Wii* d = mesh->meshData;
    const int vertexAlpha = (format & MESH_FMT_COLOR_ALPHA) ? 1 : 0;

    const u32 mode = init(m, fogWasOn, saved, vertexAlpha);
    // The data gives every drawn material a texture; one that did not arrive is not drawn.
    if (mode != 0) {
        u32 preset = 0, key = 0;
        bool envPath = false, specular = false;
        const TextureObject_t* envTex = nullptr;
        const TextureObject_t* maskTex = nullptr;
        GXTevColorArg envAdd = GX_CC_ZERO;
        GXChannelID envChan = GX_COLOR_NULL;
        enum { EXTRA_NONE, EXTRA_CONST, EXTRA_IA8, EXTRA_MASK, EXTRA_MASK_IA8 } extraKind = EXTRA_NONE;

        switch (type) {
        case 2:
        case 6:
        case 14:
        case 30: {
            preset = Preset(channel, mode);
            const GXColor c = __gl.vertexColor;
            // Preset 8 comes from row 1 with an ordinary texture. An unlit mesh uses 11 instead
            // when its current colour is not close to white or its vertices carry alpha.
            if (preset == 8 && !IsLit(d) && (c.r < 254 || c.g < 254 || c.b < 254 || vertexAlpha)) preset = 11;
            // The second map needs a second coordinate set as well as the type's bit 4, which 6,
            // 14 and 30 have and 2 does not.
            if (d->texSetCount > 1 && (type & 4)) {
                glEnable(GL_TEXTURE_2D);
                if (m->flags & MTL_TWO_SIDED)
                    glDisable(GL_CULL_FACE);
                else
                    glEnable(GL_CULL_FACE);
                // Replaces the blending the initialiser chose: with a second map, vertex alpha
                // alone decides between blending and the alpha test.
                if (vertexAlpha) {
                    glEnable(GL_BLEND);
                    ForceDepthWrites();
                    glDisable(GL_ALPHA_TEST);
                    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
                } else {
                    glDisable(GL_BLEND);
                    glDepthMask(1);
                    glEnable(GL_ALPHA_TEST);
                }
                // An ordinary base texture takes map 0, a two-palette one maps 0 and 1. Chosen by
                // what the base loaded, not by its palette format: a base of one map (one IA8
                // palette, or none) would be read by preset 13 as two palette maps.
                const u32 slot = mode == 1 ? 1 : 2;
                preset = mode == 1 ? 12 : 13;
                LoadInSlot(TextureOf(Mesh3dMaterial_Map(m, 1)), slot);
            }
            // The key's parts do not overlap: preset in the low bits, 0x80 for the depth shadow,
            // 0x100 to 0x1000 for the environment variants, 0x2000 and up for projected textures.
            // Preset 12 with a shadow and two projected textures gives 0x608C.
            key = preset | tev;
            break;
        }
        case 34:
        case 546:
            SpecularOn(m, Mesh3dMaterial_Map(m, 1));
            specular = true;
            preset = Preset(2, mode);
            if (type == 546) {
                LoadInSlot(TextureOf(Mesh3dMaterial_Map(m, 2)), 3);
                preset = Preset(3, mode);
            }
            key = preset | tev;
            break;
        case 130:
        case 162: {
            const Mesh3dMap* env = Mesh3dMaterial_Map(m, 1);
            envAdd = GX_CC_ZERO;
            envChan = GX_COLOR_NULL;
            // Type 162 has a specular map at index 1, which moves the environment map to index 2.
            // The specular result is added through the rasterised alpha.
            if (type == 162) {
                gbVertexAlphaEnabled = 0;
                SpecularOn(m, Mesh3dMaterial_Map(m, 1));
                specular = true;
                env = Mesh3dMaterial_Map(m, 2);
                envAdd = GX_CC_RASA;
                envChan = GX_COLOR0A0;
            }
            preset = Preset(channel, mode);
            key = preset | tev | 0x100;
            envTex = TextureOf(env);
            SetupEnvMapTexMat(TextureOf(env), nullptr,
                              (unsigned int)GL_ByteOf(255.0f * Mesh3dMap_Param(env)));
            if (EnvIsIA8(envTex)) key |= 0x1000;
            extraKind = (key & 0x1000) ? EXTRA_IA8 : EXTRA_CONST;
            envPath = true;
            break;
        }
        case 642: {
            preset = Preset(channel, mode);
            key = preset | tev | 0x300;
            envTex = TextureOf(Mesh3dMaterial_Map(m, 1));
            maskTex = TextureOf(Mesh3dMaterial_Map(m, 2));
            SetupEnvMapTexMat(TextureOf(Mesh3dMaterial_Map(m, 1)), TextureOf(Mesh3dMaterial_Map(m, 2)), 255);
            if (EnvIsIA8(envTex)) key |= 0x1000;
            // Without a mask texture the environment falls back to the constant strength, passed
            // as 255 just above.
            extraKind = ((key & 0x1000) && maskTex) ? EXTRA_MASK_IA8 : maskTex ? EXTRA_MASK : EXTRA_CONST;
            envAdd = GX_CC_ZERO;
            envChan = GX_COLOR_NULL;
            envPath = true;
            break;
        }
        case 674: {
            SpecularOn(m, Mesh3dMaterial_Map(m, 1));
            specular = true;
            const Mesh3dMap* env = Mesh3dMaterial_Map(m, 2);
            const Mesh3dMap* mask = Mesh3dMaterial_Map(m, 3);
            envTex = TextureOf(env);
            maskTex = TextureOf(mask);
            u32 base;
            // A mask texture sets the strength per pixel, and the preset row follows the channel.
            // Without one, the mask map's parameter gives a constant strength and the specular row
            // 2 is used; 0x800 and 0x400 keep the two keys apart.
            if (maskTex) {
                preset = Preset(channel, mode);
                base = preset | 0x800;
                SetupEnvMapTexMat(TextureOf(env), TextureOf(mask), 255);
            } else {
                preset = Preset(2, mode);
                base = preset | 0x400;
                SetupEnvMapTexMat(TextureOf(env), nullptr,
                                  (unsigned int)GL_ByteOf(255.0f * Mesh3dMap_Param(mask)));
            }
            key = base | tev | 0x100;
            if (EnvIsIA8(envTex)) key |= 0x1000;
            extraKind = ((key & 0x1000) && maskTex) ? EXTRA_MASK_IA8 : maskTex ? EXTRA_MASK : EXTRA_CONST;
            envAdd = GX_CC_RASA;
            envChan = GX_COLOR0A0;
            envPath = true;
            break;
        }
        default:
            break;
        }

        // Constant colours from the current colour.
        const GXColor c = __gl.vertexColor;
        // A two-palette texture has the colour split over two constants: (10, 20, 30, 40) becomes
        // (10, 20, 0, 0) and (0, 0, 30, 40).
        if (mode == 2) {
            GXSetTevKColor(GX_KCOLOR0, GXColor{c.r, c.g, 0, 0});
            GXSetTevKColor(GX_KCOLOR1, GXColor{0, 0, c.b, c.a});
        } else {
            GXSetTevKColor(GX_KCOLOR0, c);
        }

        // An equal key means the stages are still as needed. The constants above are outside this
        // test because the key does not hold the colour.
        if (key != GetCurrentMaterialType()) {
            SetCurrentMaterialType(key);
            // The base preset goes first, then the environment, projected and shadow stages; the
            // room test below depends on the counts reached by then.
            SetupMaterial(preset);
            switch (extraKind) {
            case EXTRA_CONST:
                SetupEnvMapShadersConstantAlpha(envAdd, envChan);
                break;
            case EXTRA_IA8:
                SetupEnvMapShadersIA8(envAdd, envChan);
                break;
            case EXTRA_MASK:
                SetupEnvMapShadersMask(type == 674);
                break;
            case EXTRA_MASK_IA8:
                SetupEnvMapShadersMask_IA8(type == 674);
                break;
            default:
                break;
            }
            if (tev & MESH_TEV_PROJECTED) {
                // The flags can tell up to 19 textures, but at most seven get stages.
                const u32 n = std::min(Mesh3d_ProjectedCount(tev), kMeshMaxProjectedTextures);
                // The stages of the textures beyond reach leave every pixel as it is: they are left
                // out where all the stages have room (else which ones fit would change).
                const u32 shadow = (tev & MESH_TEV_DEPTH_SHADOW) ? 1 : 0;
                // The depth shadow is reckoned at three stages and two coordinate generators. With
                // GX's limit of 16 stages, 5 in use, 4 textures and a shadow need 12 and fit; with
                // 10 in use they need 17, so no texture is skipped.
                const bool room = gCurrentNumTevStages + n + 3 * shadow <= GX_MAX_TEVSTAGE &&
                                  gCurrentNumTexCoordGens + n + 2 * shadow <= GX_MAX_TEXCOORD;
                const u32 skip = room ? sProjectedBeyondReach : 0;
                for (u32 i = 0; i < n; ++i)
                    if (!(skip >> i & 1)) SetupProjectedTextureTev((int)i);
                // The key tells how many projected textures there are, not which were left out, so
                // it cannot stand for these stages.
                SetCurrentMaterialType(0xFFFFFFFFu); // the next material sets up again
            }
            if (tev & MESH_TEV_DEPTH_SHADOW) SetupDepthShadowMapTev();
        }
        // Comes after the last state change, so that the display list runs with all of them, the
        // initialiser's included.
        glState_Commit();
        GXCallDisplayList(displayList, m->dlSize);

        if (specular) DISABLE_SPECULAR();
        // Undoes the 0 set for this type above.
        if (type == 162) gbVertexAlphaEnabled = 1;
        if (envPath) {
            GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
            GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
            GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
            GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
        }
    }
    glColor4fv(saved);
    if (fogWasOn)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
}

unsigned int Mesh3dInitMaterial(const Mesh3dMaterial* m, bool fogOn, float*, int vertexAlpha) {
    // Stays 0 without a texture, which makes the caller skip the drawing; otherwise it is what
    // Flush returns, with 2 for a two-palette texture.
    unsigned int mode = 0;
    const Mesh3dMap* map0 = m->mapCount ? Mesh3dMaterial_Map(m, 0) : nullptr;
    if (TextureObject_t* t = map0 ? TextureOf(map0) : nullptr) {
        glEnable(GL_TEXTURE_2D);
        if (t->mapSlot != 0) { // a texture that served as another material's layer
            t->mapSlot = 0;
            t->reload = 1;
        }
        mode = (unsigned int)t->Flush();
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (m->depthBias != 0.0f) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // A depthBias of 0.5 gives a factor of -5. A bias of zero switches the offset off, so the
        // previous material's is not inherited.
        glPolygonOffset(-10.0f * m->depthBias, 1.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (m->flags & MTL_TWO_SIDED)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);

    // A material not marked opaque gets 0.99, just enough to fail the test for 1 below and be
    // blended.
    float alpha = (m->flags & MTL_OPAQUE) ? 1.0f : 0.99f;
    const float fixed = glGetFixedAlphaEXT();
    // -1 stands for no fixed alpha. A forced alpha takes the blended path even when it is 1.
    const bool forced = fixed != -1.0f;
    if (forced) alpha = fixed;
    if (alpha == 1.0f && !forced && !vertexAlpha) {
        glDisable(GL_BLEND);
        glDepthMask(1);
        glEnable(GL_ALPHA_TEST);
        if (fogOn) glEnable(GL_FOG);
    } else {
        // Read before blending is switched on: under a forced alpha, a blend function already in
        // use is kept in the default case.
        const bool blendWasOn = glState_IsEnabled(GL_BLEND);
        glEnable(GL_BLEND);
        ForceDepthWrites();
        glDisable(GL_ALPHA_TEST);
        switch (m->flags & MTL_BLEND_MASK) {
        case MTL_BLEND_DARKEN:
            glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR);
            break;
        case MTL_BLEND_ADDITIVE:
            glBlendFunc(GX_BL_SRCALPHA, GX_BL_ONE);
            // Fog would add its colour to the picture once more with an additive material.
            if (fogOn) glDisable(GL_FOG);
            break;
        default:
            if (!(forced && blendWasOn)) glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
            break;
        }
    }
    const u8* c = map0 ? map0->color : nullptr; // alpha, blue, green, red
    // The bytes are stored in reverse order, so red is c[3]. The map's alpha is multiplied by the
    // one chosen above: 255 with 0.99 gives 0.99.
    const float color[4] = {c ? c[3] / 255.0f : 1.0f, c ? c[2] / 255.0f : 1.0f, c ? c[1] / 255.0f : 1.0f,
                            (c ? c[0] / 255.0f : 1.0f) * alpha};
    glMaterialfv(kFaceBoth, GL_MATERIAL_AMBIENT, color);
    glMaterialfv(kFaceBoth, GL_MATERIAL_DIFFUSE, color);
    glColor4fv(color);
    // Must stay last, since the opaque path above can switch fog on.
    if (m->flags & MTL_NO_FOG) glDisable(GL_FOG);
    return mode;
}

unsigned int SetupMeshGroup_Wii(const Mesh3dMaterial* m, bool fogOn, float*, int vertexAlpha) {
    // This initialiser serves Mesh3d_RenderAlpha_v. Unlike Mesh3dInitMaterial it takes opacity
    // from the fixed alpha, ignores the map's alpha byte and sets no depth offset.
    unsigned int mode = 0;
    const Mesh3dMap* map0 = m->mapCount ? Mesh3dMaterial_Map(m, 0) : nullptr;
    if (TextureObject_t* t = map0 ? TextureOf(map0) : nullptr) {
        glEnable(GL_TEXTURE_2D);
        if (t->mapSlot != 0) {
            t->mapSlot = 0;
            t->reload = 1;
        }
        mode = (unsigned int)t->Flush();
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (m->flags & MTL_TWO_SIDED)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    const u8* c = map0 ? map0->color : nullptr;
    const float r = c ? c[3] / 255.0f : 1.0f, g = c ? c[2] / 255.0f : 1.0f, b = c ? c[1] / 255.0f : 1.0f;
    const float material[4] = {r, g, b, 1.0f};
    glMaterialfv(kFaceBoth, GL_MATERIAL_AMBIENT, material);
    glMaterialfv(kFaceBoth, GL_MATERIAL_DIFFUSE, material);
    const float fixed = glGetFixedAlphaEXT();
    // The opaque path needs all three: a fixed alpha of exactly 1, no vertex alpha and the
    // material's opaque flag.
    if (fixed == 1.0f && !vertexAlpha && (m->flags & MTL_OPAQUE)) {
        glDisable(GL_BLEND);
        glDepthMask(1);
        glEnable(GL_ALPHA_TEST);
        if (fogOn) glEnable(GL_FOG);
        glColor4f(r, g, b, 1.0f);
    } else {
        // Nearly full alpha is drawn as full: 0.99 becomes 1, while 0.98 stays.
        const float a = fixed > 0.988f ? 1.0f : fixed;
        glEnable(GL_BLEND);
        // Blended materials write no depth here, whereas Mesh3dInitMaterial asks
        // doForceDepthWriteEXT.
        glDepthMask(0);
        glDisable(GL_ALPHA_TEST);
        switch (m->flags & MTL_BLEND_MASK) {
        case MTL_BLEND_DARKEN:
            glBlendFunc(GX_BL_ZERO, GX_BL_INVSRCCLR);
            glColor4f(r, g, b, a);
            break;
        case MTL_BLEND_ADDITIVE:
            glBlendFunc(GX_BL_ONE, GX_BL_ONE);
            if (fogOn) glDisable(GL_FOG);
            glColor4f(r, g, b, a);
            break;
        default:
            glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
            glBlendColorEXT(r, g, b, a);
            break;
        }
    }
    if (m->flags & MTL_NO_FOG) glDisable(GL_FOG);
    return mode;
}

void Mesh3d_RenderAlpha_v(Mesh3d_Wii* mesh, V_t* positions, V_t* normals, float alpha, unsigned int) {
    // The caller's positions and normals stand in for the mesh data's own. The same display lists
    // index them, so each array must hold vertexCount entries in the data's order.
    Mesh3dData_Wii* d = mesh->meshData;
    if (!d) return;
    // The display lists index positions, normals and one coordinate set.
    if (!(d->flags & MESHDATA_NORMALS) || Mesh3dData_TexSetFormat(d) != MESH_FMT_TEX0) {
        OSReport("Mesh3d_RenderAlpha_v: the mesh data's vertices carry no normals or more than one "
                 "coordinate set; "
                 "not drawn\n");
        return;
    }
    const u32 bytes = d->vertexCount * 12u;
    // The caller's vertices need not fit the stored box, so the positions themselves are given to
    // the shadow map.
    if (_glShadowMap_IsOpen()) _glShadowMap_AddCasterPoints(&positions->x, d->vertexCount);
    // The graphics chip reads the arrays from main memory, so what the processor still holds in
    // its cache must be written back before the draw.
    DCStoreRange(positions, bytes);
    DCStoreRange(normals, bytes);
    PPCSync();
    glEnable(GL_LIGHTING);
    GXSetArray(GX_VA_POS, positions, 12);
    GXSetArray(GX_VA_TEX0, d->texCoords, 8);
    GXSetArray(GX_VA_NRM, normals, 12);
    SetupGeometryFormat(MESH_FMT_NORMALS | MESH_FMT_TEX0);
    // The fixed alpha is global: it is set just for this walk and put back to -1, or meshes drawn
    // later would take it too.
    glForceFixedAlphaEXT(alpha);
    NewMeshSetup(mesh, 0, 1, MESH_FMT_NORMALS | MESH_FMT_TEX0, SetupMeshGroup_Wii);
    glForceFixedAlphaEXT(-1.0f);
    glDisable(GL_LIGHTING);
    ResetGXStates(false);
}
