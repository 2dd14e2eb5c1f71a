#include "tools/lib/sample_disc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "anim/anim_key.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/boot_pages.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/sample_home_menu.h"
#include "tools/lib/sample_hud.h"
#include "tools/lib/sample_menus.h"
#include "tools/lib/sample_ui.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/disc_digest_writer.h"
#include "tools/lib/sample_course.h"
#include "tools/lib/sample_effects.h"
#include "tools/lib/sample_towers.h"
#include "tools/lib/sample_physics.h"
#include "tools/lib/save_writer.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/sample_movies.h"
#include "tools/lib/sample_sound.h"
#include "tools/lib/sample_birds.h"
#include "tools/lib/sample_buttons.h"
#include "tools/lib/sample_looks.h"
#include "tools/lib/sample_vehicles.h"
#include "tools/lib/sample_weapons.h"
#include "tools/lib/sample_world_effects.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/string_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace fs = std::filesystem;

namespace {
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

bool IsLanguageFile(const std::string& name) {
    return name.rfind("global/scripts/wii_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

// A square image whose texel at distance r from the centre (0 at the centre, 1 at the edge's middle)
// and at (x, y) in 0..1 is shade(r, x, y) as RGBA.
template <typename F> GxImage Radial(u32 size, F shade) {
    GxImage img;
    img.width = img.height = size;
    img.rgba.resize(size * size * 4);
    for (u32 y = 0; y < size; ++y)
        for (u32 x = 0; x < size; ++x) {
            const float fx = (float(x) + 0.5f) / float(size), fy = (float(y) + 0.5f) / float(size);
            const float r = 2 * std::sqrt((fx - 0.5f) * (fx - 0.5f) + (fy - 0.5f) * (fy - 0.5f));
            const std::array<float, 4> c = shade(r, fx, fy);
            for (int k = 0; k < 4; ++k)
                img.rgba[(y * size + x) * 4 + k] = u8(std::clamp(c[k], 0.0f, 255.0f));
        }
    return img;
}

// A little noise in 0..1, the same on every build.
float Grain(float x, float y) {
    const float v = std::sin(x * 127.1f + y * 311.7f) * 43758.5453f;
    return v - std::floor(v);
}

// The sky dome of the city's worlds: a sphere seen from inside, drawn two-sided without fog, its
// texture a gradient from deep blue overhead through a pale horizon to a dull haze below it. The dome
// is drawn at the far plane's depth whatever its size; at a radius of 500 the opening cutscene showed
// none of it, so it stays well within the cameras' reach.
void AddSky(DatasetWriter& w) {
    const u32 key = Cinder::Crc32(kSampleSkyName).Value();
    GxImage sky = TexRomWriter_Solid(4, 64, 0, 0, 0);
    for (u32 y = 0; y < 64; ++y) {
        const float t = float(y) / 63.0f; // 0 overhead, 0.5 the horizon, 1 straight down
        const float up = t < 0.5f ? t / 0.5f : 1.0f;
        u8 rgb[3] = {u8(40 + 150 * up), u8(80 + 130 * up), u8(170 + 70 * up)};
        if (t > 0.5f) rgb[0] = 150, rgb[1] = 165, rgb[2] = 180;
        for (u32 x = 0; x < 4; ++x) {
            u8* p = &sky.rgba[(y * 4 + x) * 4];
            p[0] = rgb[0], p[1] = rgb[1], p[2] = rgb[2], p[3] = 255;
        }
    }
    w.Part(DATASET_TEXTURE).Add(key, TexRomWriter_Build(sky, {}));
    MeshGenOptions o;
    o.texture = key;
    o.materialFlags = 0x0020 | 0x0002 | 0x0004; // opaque, two-sided, no fog
    w.Part(DATASET_MESH3DDATA).Add(key, MeshWriter_BuildData(MeshGen_Sphere(100, 12, 16, o)));
    MeshRecordW r;
    r.meshData = key;
    w.Part(DATASET_MESH3D).Add(key, MeshWriter_BuildRecord(r));
}

// The world effects' textures: the halo's glow and its streak (drawn adding light, so black is
// nothing), a leafy tree texture (holes where the alpha test drops it), a scorch mark and a puddle.
void AddWorldEffectTextures(DatasetWriter& w) {
    auto add = [&](const char* name, const GxImage& img) {
        w.Part(DATASET_TEXTURE).Add(Cinder::Crc32(name).Value(), TexRomWriter_Build(img, {}));
    };
    add("halo_glow", Radial(32, [](float r, float, float) {
            const float k = std::max(0.0f, 1 - r);
            const float v = 255 * k * k;
            return std::array<float, 4>{v, v, v, 255};
        }));
    add("halo_streak", Radial(16, [](float, float x, float y) {
            const float across = std::max(0.0f, 1 - std::fabs(x - 0.5f) * 2);
            const float v = 255 * across * (1 - y);
            return std::array<float, 4>{v, v, v, 255};
        }));
    add("tree_leaves", Radial(32, [](float, float x, float y) {
            // clusters of leaves: round blobs with gaps between them
            float best = 0;
            static const float blobs[7][3] = {{0.3f, 0.3f, 0.26f}, {0.7f, 0.28f, 0.24f}, {0.5f, 0.55f, 0.3f},
                                              {0.25f, 0.72f, 0.22f}, {0.75f, 0.72f, 0.24f}, {0.5f, 0.15f, 0.16f},
                                              {0.5f, 0.88f, 0.14f}};
            for (const auto& b : blobs) {
                const float d = std::sqrt((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1])) / b[2];
                best = std::max(best, 1 - d);
            }
            const float g = Grain(x, y);
            const float v = 150 + 90 * best + 15 * g;
            return std::array<float, 4>{v, v, v, best > 0.05f + 0.2f * g ? 255.0f : 0.0f};
        }));
    add("scorch", Radial(32, [](float r, float x, float y) {
            const float g = Grain(x, y);
            const float a = std::clamp((1.05f - r) * 1.6f - 0.3f * g, 0.0f, 0.92f);
            return std::array<float, 4>{25 + 20 * g, 20 + 12 * g, 15, 255 * a};
        }));
    add("blob_shadow", Radial(32, [](float r, float, float) {
            const float a = std::clamp(1 - r, 0.0f, 1.0f);
            return std::array<float, 4>{0, 0, 0, 200 * a};
        }));
    add("decal_puddle", Radial(32, [](float r, float x, float y) {
            const float edge = std::clamp((1 - r) * 4, 0.0f, 1.0f);
            const float g = Grain(x, y);
            return std::array<float, 4>{70 + 30 * g, 95 + 30 * g, 130 + 35 * g, 170 * edge};
        }));
}
} // namespace

const std::vector<std::string>& SampleDisc_TextFiles() {
    static const std::vector<std::string> files = {
        "system.cnf",
        "global/scripts/universe.ddf",
        "global/scripts/wii.ddf",
        "global/scripts/sndbnk.ddf",
        "global/scripts/sounds.ddf",
        "global/scripts/wii_us.txt",
        "global/scripts/wii_ge.txt",
        "global/scripts/wii_sp.txt",
        "global/scripts/wii_fr.txt",
        "global/scripts/wii_it.txt",
        "global/scripts/wii_du.txt",
        "global/scripts/wii_jp.txt",
        "worlds/city/city.at",
        "global/scripts/rain.ddf",
        "global/scripts/halo.ddf",
        "global/scripts/wissions.ddf",
        "global/scripts/ai_globl.ddf",
        "demo.txt", // the input script of the headless `make run`; the game does not read it
    };
    return files;
}

const std::vector<std::pair<std::string, std::string>>& SampleDisc_FontFiles() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts/dejavu.ttf"},
        {"/usr/share/doc/fonts-dejavu-core/copyright", "fonts/dejavu-licence.txt"},
    };
    return files;
}

const std::vector<std::string>& SampleDisc_ScriptSources() {
    static const std::vector<std::string> files = {
        "worlds/city/citygame.dsa",
        "worlds/city/citymission.dsa",
        "worlds/city/cityfight.dsa",
        "worlds/city/cityclimb.dsa",
        "worlds/city/citydrive.dsa",
        "worlds/city/cityfinale.dsa",
        "worlds/city/cityrun.dsa",
        "worlds/city/cityenemy.dsa",
    };
    return files;
}

bool SampleDisc_AssembleScript(const std::string& contentDir, const std::string& source,
                               std::vector<uint8_t>& image, std::string* error) {
    const fs::path from = fs::path(contentDir) / source;
    std::ifstream in(from, std::ios::binary);
    if (!in) return Fail(error, "missing content file " + from.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    if (!ScriptAsm_Assemble(text.str(), image, why)) return Fail(error, from.string() + ": " + why);
    return true;
}

std::vector<uint8_t> SampleDisc_GlobalDataset() {
    DatasetWriter w;
    // the button font's page and the struggle's prompt (A, which also wins the struggle)
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("font_button").Value(), TexRomWriter_Build(SampleButtons_Page(), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("struggle_button").Value(),
                                TexRomWriter_Build(SampleButtons_Glyph(1), {}));
    // the rain's streaks and splashes, light grey
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("rain_streak").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(4, 16, 200, 205, 215), {}));
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("rain_splash").Value(),
                                TexRomWriter_Build(TexRomWriter_Solid(8, 8, 225, 230, 240), {}));
    SampleHud_AddTextures(w);
    SampleMenus_AddTextures(w);
    AddWorldEffectTextures(w);
    AddSky(w);
    // the opening cutscene camera's eye track, found by the camera's instance name; before the
    // figure's tracks, whose animations refer to them by index in the finished part: a track added
    // after them would change the part's order and so every index
    w.Part(DATASET_ANIMTRACK).Add(Cinder::Crc32("city_intro_camera").Value(), SampleDisc_IntroCameraEyeTrack());
    FigureGen_AddToDataset(w);
    SkinFigureGen_AddToDataset(w);
    SkinFigureGen_AddRedToDataset(w);
    SampleWeapons_AddTextures(w);
    SampleEffects_AddToDataset(w);
    SampleUi_AddToDataset(w);
    SampleVehicles_AddToDataset(w);
    SampleBirds_AddToDataset(w);
    return w.Build();
}

CityGenOptions SampleDisc_CityOptions() {
    // Every instance is a "cityobject" (worlds/city/city.at): it shows its record's mesh; the lights
    // are "citylight"s. The ground is drawn with its cell, under the boxes and their shadows.
    CityGenOptions o;
    o.archetype = Cinder::Crc32("cityobject").Value();
    o.groundInView = true;
    // The ground of the street lamps' cells in pieces of 10 x 10: a lamp's pool of light stays inside
    // one piece (citylamppost in city.at), and only that piece takes its texture stage.
    o.groundPieces = 4;
    o.groundPieceArchetype = Cinder::Crc32("cityground").Value();
    o.groundPiecesUnder = Cinder::Crc32("citylamppost").Value();
    // walled in: the hero cannot run off the ground
    o.edgeWalls = true;
    // what the hero (or the car) can run into is drawn while the camera trails behind across a border
    o.solidAcrossBorders = true;
    // the enemies find their way round the boxes
    o.navCells = true;
    o.lights = true;
    o.lightArchetype = Cinder::Crc32("citylight").Value();
    // The lit box hums; the rain patters on the boxes of the west cell, where the first mission
    // starts and its speaker stands (city.at).
    o.litBoxArchetype = Cinder::Crc32("cityhumbox").Value();
    o.spots = {{"rain", {20, 2, 56}, Cinder::Crc32("cityrain").Value(), 0, 1},
               {"voice", {30, 1.5f, 70}, Cinder::Crc32("cityvoice").Value(), 0, 1}};
    for (CityGenSpot& s : o.spots)
        s.walkable = true; // sounds: nothing stands in the way
    // Where the title, the credits and the first world start (wii.ddf, wissions.ddf): facing +x, so
    // that the follow camera, 16 units behind, stands in the same cell and sees its ground.
    o.markers = {{"title_start", {64, 0, 64}, 0.0f, 1, 1},
                 {"credits_start", {62, 0, 58}, 0.0f, 1, 1},
                 {"city_start", {20, 0, 60}, 0.0f, 0, 1}};
    // The first mission's level objects (worlds/city/city.at): a door across the way east that A (or C)
    // opens, a crate to carry, and the goal pad 18 units east of the start.
    o.props = {CityGen_Prop("city_door", "citydoor", {40, 1.5f, 70}, {0.4f, 3, 3.2f}, {120, 75, 45}, true, 0),
               CityGen_Prop("city_crate", "citycrate", {33, 0.4f, 71.3f}, {0.8f, 0.8f, 0.8f}, {190, 150, 70}, false, 0),
               CityGen_Prop("city_goal", "citygoal", {48, 0.05f, 70}, {3, 0.1f, 3}, {240, 210, 40}, false, 1)};
    o.props.back().seenAcross = true; // from the start, west of its cell
    SampleCourse_AddProps(o.props);
    SampleTowers_AddProps(o.props);
    SamplePhysics_AddProps(o.props);
    SampleDisc_AddAlley(o);
    SampleDisc_AddIntroCutscene(o);
    for (CityGenProp& p : SampleWeapons_Props()) o.props.push_back(p);
    SampleEffects_AddToCity(o);
    SampleWorldEffects_Add(o);
    for (CityGenProp& p : SampleVehicles_Props()) o.props.push_back(p);
    o.props.push_back(SampleBirds_Prop());
    SampleLooks_Add(o);
    return o;
}

// The camera flies half round the hero at the start, from in front of it (east, where it looks) by
// the south to behind it (west), rising a little, in kIntroSeconds; the cutscene then blends back to
// the follow camera.
std::vector<uint8_t> SampleDisc_IntroCameraEyeTrack() {
    AnimTrackWriter eye(KEY_LINV);
    eye.Channel(1);
    const int steps = 24;
    for (int k = 0; k <= steps; ++k) {
        const float f = float(k) / float(steps);
        const float a = 3.14159265f * f, r = 5.5f + 1.0f * f;
        eye.KeyV(kIntroSeconds * 4800.0f * f,
                 {{kIntroHero[0] + r * std::cos(a), 1.6f + 1.2f * f, kIntroHero[2] + r * std::sin(a)}});
    }
    return eye.Bytes();
}

void SampleDisc_AddIntroCutscene(CityGenOptions& o) {
    auto bare = [](const char* name, const char* archetype, std::array<float, 3> at) {
        CityGenProp p;
        p.name = name;
        p.archetype = Cinder::Crc32(archetype).Value();
        p.position = at;
        p.solid = false;
        p.bare = true;
        p.cellX = 0;
        p.cellZ = 1;
        return p;
    };
    o.props.push_back(bare("city_intro", "cityintro", {kIntroHero[0], 0, kIntroHero[2]}));
    // The camera record (the Cam layout): looking from the eye at the hero's chest; the eye follows
    // its track. The field of view is the angle across a 4:3 picture's width, in radians.
    CityGenProp cam = bare("city_intro_camera", "cityintrocamera", {kIntroHero[0] + 5.5f, 1.6f, kIntroHero[2]});
    BeWriter rec;
    rec.U32(2); // eye looking at the target
    for (float v : {kIntroHero[0], 1.2f, kIntroHero[2]}) // target
        rec.F32(v);
    for (float v : {kIntroHero[0] + 5.5f, 1.6f, kIntroHero[2]}) // eye
        rec.F32(v);
    for (float v : {0.0f, 1.0f, 0.0f}) // up
        rec.F32(v);
    for (int i = 0; i < 4; ++i) // no orientation
        rec.F32(0);
    for (float v : {0.0f, 0.0f, 0.0f, 0.0f}) // roll, distance, yaw, pitch
        rec.F32(v);
    for (float v : {0.5f, 400.0f, 1.16f, 4.0f / 3.0f}) // near, far, field of view, aspect
        rec.F32(v);
    for (int i = 0; i < 7; ++i) // no named tracks
        rec.U32(0);
    cam.entries.push_back({5, rec.Take()});
    o.props.push_back(cam);
}

// West of the start, behind the hero's back: an alley between two long buildings, x 6 to 22 along
// z 71, with a camera rail above its middle line 5.5 units up. The first mission's script hands the
// view to the rail camera while the hero is inside (citymission.dsa, cityalley_update). The south
// building is a single storey: the follow camera at each mission's start stands above the alley's
// mouth, 2 units north of it, and looks over its roof at the street rather than at its wall.
void SampleDisc_AddAlley(CityGenOptions& o) {
    auto wall = [](const char* name, float z, float height) {
        CityGenProp p;
        p.name = name;
        p.archetype = Cinder::Crc32("cityobject").Value();
        p.position = {14, height / 2, z};
        p.size = {16, height, 1};
        p.colour = {150, 140, 175};
        p.solid = true;
        p.cellX = 0;
        p.cellZ = 1;
        return p;
    };
    o.props.push_back(wall("city_alley_north", 74.25f, 5));
    o.props.push_back(wall("city_alley_south", 67.75f, 3));
    // The rail from 2 units before the alley's west end to 4 past its east end, a straight Bezier
    // (no tangents) whose times are metres.
    AnimTrackWriter track(KEY_BEZV);
    for (float x : {0.0f, 11.0f, 22.0f})
        track.Key(x, {0, 0, 0, 0, 0, 0, x, 5.5f, 0});
    CityGenProp rail;
    rail.name = "city_alley_rail";
    rail.archetype = Cinder::Crc32("cityalleyrail").Value();
    rail.position = {4, 0, 71};
    rail.solid = false;
    rail.cellX = 0;
    rail.cellZ = 1;
    rail.railTrack = track.Bytes();
    o.props.push_back(rail);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDisc_CityFiles() {
    return CityGen(SampleDisc_CityOptions()).Files("worlds/city");
}

std::vector<uint8_t> SampleDisc_SaveScript() {
    // The save game's dialogue: nothing is asked of the player. A failure (a damaged save, a full or
    // busy memory) gives up, which the caller hears as 1 and tells the player of; everything else
    // goes on.
    std::string s = ".function 0x7B57CD35 0\n"
                    "    ret\n"
                    ".end\n"
                    ".function message_update 2\n"
                    "    ret\n"
                    ".end\n"
                    ".function message_enter 4\n"
                    "    num r10, 0\n"
                    // a damaged banner found by the title check is written again (action 7)
                    "    udata r5, corrupt_file\n"
                    "    eq r6, r3, r5\n"
                    "    jf r6, failures\n"
                    "    udata r5, check_title\n"
                    "    eq r6, r0, r5\n"
                    "    jf r6, failures\n"
                    "    num r10, 7\n"
                    "    jmp answer\n"
                    "failures:\n";
    for (const char* failure : {"corrupt_file", "corrupt_memory", "file_busy"})
        s += std::string("    udata r5, ") + failure + "\n    eq r6, r3, r5\n    jt r6, fail\n";
    // a memory without room for the save (its space check, or a file it had no room for): the player
    // is told there is no room and the earlier save is kept (savenoroom)
    for (const char* failure : {"no_space", "no_system_memory", "no_inodes"})
        s += std::string("    udata r5, ") + failure + "\n    eq r6, r3, r5\n    jt r6, noroom\n";
    // a saved file the memory will not read (permission, an I/O error): the player is told it cannot be
    // read, not that it is damaged, and it is not saved over (saveunreadable)
    s += "    udata r5, unreadable_file\n    eq r6, r3, r5\n    jt r6, unreadable\n";
    s += "    jmp answer\n"
         "unreadable:\n"
         "    bool r11, true\n"
         "    setg saveunreadable, r11\n"
         "    jmp fail\n"
         "noroom:\n"
         "    bool r11, true\n"
         "    setg savenoroom, r11\n"
         "fail:\n"
         "    num r10, 2\n"
         "answer:\n"
         "    getg r12, savegame\n"
         "    getf r13, r12, doaction\n"
         "    move r15, r12\n"
         "    move r16, r10\n"
         "    call r13, 15, 2, -1\n"
         "    ret\n"
         ".end\n";
    return ScriptAsm_Build(s);
}

std::vector<uint8_t> SampleDisc_FrontEndScript() {
    // The title: its world rains once it is up; the title and pause menus are the script menus of
    // sample_menus.cpp. The end of a finished mission (0xD8808029) saves the game (an auto-save of
    // profile 1) and goes on when the save is over; the end-of-game credits (0x1897C6EB) go on to the
    // title. The title reads the saved game as it loads ("savedgame" tells the menu: it offers to
    // continue it), then the kept options. A save that failed or a saved game found damaged (or that
    // the memory will not read) leaves its notice in "savenotice" for the game to show.
    return ScriptAsm_Build(SampleDisc_MenuScript() + SampleUi_MenuScript() +
                           ".function 0x99BBB1D5 0\n"
                           "    getg r0, createtimer\n"
                           "    getg r1, titlerain\n"
                           "    num r2, 1.5\n"
                           "    num r3, 0\n"
                           "    call r0, 1, 3, -1\n"
                           "    nil r4\n"
                           "    setg savedgame, r4\n"
                           "    getg r5, savegame\n"
                           "    jf r5, done\n"
                           "    getf r6, r5, LoadGameDelayed\n"
                           "    move r8, r5\n"
                           "    call r6, 8, 1, -1\n"
                           "    getf r6, r5, LoadMissionDelayed\n"
                           "    move r8, r5\n"
                           "    call r6, 8, 1, -1\n"
                           "    getf r6, r5, LoadDelayedDataNow\n"
                           "    move r8, r5\n"
                           "    num r9, 1\n"
                           "    getg r10, titleloaded\n"
                           "    bool r11, false\n"
                           "    call r6, 8, 4, -1\n"
                           "done:\n"
                           "    ret\n"
                           ".end\n"
                           ".function titleloaded 1\n"
                           "    num r1, 1\n"
                           "    eq r2, r0, r1\n"
                           "    jf r2, whole\n"
                           "    udata r3, txt_save_damaged\n"
                           "    getg r4, saveunreadable\n"
                           "    jf r4, damaged\n"
                           "    udata r3, txt_save_unreadable\n"
                           "damaged:\n"
                           "    setg savenotice, r3\n"
                           "whole:\n"
                           "    num r1, 0\n"
                           "    eq r2, r0, r1\n"
                           "    setg savedgame, r2\n"
                           "    jf r2, out\n"
                           "    getg r3, savegame\n"
                           "    getf r4, r3, restore\n"
                           "    move r6, r3\n"
                           "    call r4, 6, 1, -1\n"
                           "out:\n"
                           // then the kept options, then the banner
                           "    getg r0, opt_load\n"
                           "    getg r10, titlebanner\n"
                           "    call r0, 10, 1, -1\n"
                           "    ret\n"
                           ".end\n"
                           // the banner of a saved game or of kept options: checked, and written again
                           // when damaged or gone
                           ".function titlebanner 0\n"
                           "    getg r0, savedgame\n"
                           "    jt r0, check\n"
                           "    getg r0, opt_saved\n"
                           "    jf r0, out\n"
                           "check:\n"
                           "    getg r3, savegame\n"
                           "    getf r4, r3, CheckTitle\n"
                           "    move r6, r3\n"
                           "    getg r7, titlechecked\n"
                           "    call r4, 6, 2, -1\n"
                           "out:\n"
                           "    ret\n"
                           ".end\n"
                           ".function titlechecked 1\n"
                           "    num r1, 2\n"
                           "    eq r2, r0, r1\n"
                           "    jf r2, out\n"
                           "    getg r3, savegame\n"
                           "    getf r4, r3, doaction\n"
                           "    move r6, r3\n"
                           "    num r7, 7\n"
                           "    call r4, 6, 2, -1\n"
                           "out:\n"
                           "    ret\n"
                           ".end\n"
                           ".function titlerain 0\n"
                           "    getg r1, rainmgr\n"
                           "    getg r0, rainmgr_enable\n"
                           "    call r0, 1, 1, -1\n"
                           "    getg r0, rainmgr_turnon\n"
                           "    call r0, 1, 1, -1\n"
                           "    getg r0, rainmgr_setfog\n"
                           "    num r2, 30\n"
                           "    num r3, 200\n"
                           "    num r4, 80\n"
                           "    num r5, 86\n"
                           "    num r6, 100\n"
                           "    call r0, 1, 6, -1\n"
                           "    ret\n"
                           ".end\n"
                           ".function 0xD8808029 0\n"
                           "    getg r1, world_missionsucceeded\n"
                           "    getg r2, world\n"
                           "    call r1, 2, 1, r3\n"
                           "    jf r3, go\n"
                           "    getg r0, savegame\n"
                           "    jf r0, go\n"
                           "    bool r8, false\n"
                           "    setg savenoroom, r8\n"
                           "    setg saveunreadable, r8\n"
                           "    getf r1, r0, SaveGameDelayed\n"
                           "    move r3, r0\n"
                           "    call r1, 3, 1, -1\n"
                           "    getf r1, r0, SaveMissionDelayed\n"
                           "    move r3, r0\n"
                           "    call r1, 3, 1, -1\n"
                           "    getf r1, r0, SaveDelayedDataNow\n"
                           "    move r3, r0\n"
                           "    num r4, 1\n"
                           "    bool r5, true\n"
                           "    getg r6, aftersave\n"
                           "    call r1, 3, 4, r7\n"
                           "    jf r7, go\n"
                           "    ret\n"
                           "go:\n"
                           "    getg r0, overlay_requestcontinue\n"
                           "    call r0, 1, 0, -1\n"
                           "    ret\n"
                           ".end\n"
                           ".function aftersave 1\n"
                           "    num r1, 1\n"
                           "    eq r2, r0, r1\n"
                           "    jf r2, go\n"
                           "    udata r3, txt_save_failed\n"
                           "    getg r4, saveunreadable\n"
                           "    jt r4, unreadable\n"
                           "    getg r4, savenoroom\n"
                           "    jf r4, notice\n"
                           // no room: the save was refused before its pair was whole, so any earlier save stays
                           "    udata r3, txt_save_no_room_kept\n"
                           "    jmp notice\n"
                           "unreadable:\n"
                           // the earlier save cannot be read: it is not saved over
                           "    udata r3, txt_save_unreadable_kept\n"
                           "notice:\n"
                           "    setg savenotice, r3\n"
                           "go:\n"
                           "    getg r1, overlay_requestcontinue\n"
                           "    call r1, 2, 0, -1\n"
                           "    ret\n"
                           ".end\n"
                           ".function 0x1897C6EB 0\n"
                           "    getg r1, world\n"
                           "    getg r0, endcredits\n"
                           "    call r0, 1, 1, -1\n"
                           "    ret\n"
                           ".end\n");
}

bool SampleDisc_Build(const std::string& contentDir, const std::string& discDir, std::string* error) {
    std::error_code ec;
    const fs::path src(contentDir), dst(discDir);
    for (const std::string& name : SampleDisc_TextFiles()) {
        const fs::path from = src / name, to = dst / name;
        if (!fs::is_regular_file(from, ec)) return Fail(error, "missing content file " + from.string());
        fs::create_directories(to.parent_path(), ec);
        if (ec) return Fail(error, "cannot make " + to.parent_path().string() + ": " + ec.message());
        if (IsLanguageFile(name)) {
            // keys given by number become names of those keys
            std::ifstream in(from, std::ios::binary);
            std::stringstream source;
            source << in.rdbuf();
            const std::string text = StringFile_Text(source.str());
            std::ofstream out(to, std::ios::binary | std::ios::trunc);
            out.write(text.data(), std::streamsize(text.size()));
            if (!in || !out) return Fail(error, "cannot write " + to.string());
            continue;
        }
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(error, "cannot copy " + from.string() + ": " + ec.message());
    }
    for (const auto& [from, name] : SampleDisc_FontFiles()) {
        const fs::path to = dst / name;
        if (!fs::is_regular_file(from, ec))
            return Fail(error, "missing font file " + from + " (scripts/setup installs it)");
        fs::create_directories(to.parent_path(), ec);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(error, "cannot copy " + from + ": " + ec.message());
    }
    // The game's archetypes are the city's: the title and the first world show its objects.
    fs::copy_file(src / "worlds/city/city.at", dst / "global/scripts/archetyp.at", fs::copy_options::overwrite_existing,
                  ec);
    if (ec) return Fail(error, "cannot copy the city's archetypes: " + ec.message());
    const std::vector<uint8_t> global = SampleDisc_GlobalDataset();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = SampleDisc_CityFiles();
    files.insert(files.begin(), {"global/global.wii", global});
    files.push_back({"global/gtex_s.wii", BootPages_StreamFile()});
    files.push_back({"global/scripts/utiistat.ds", BootPages_StatusScript()});
    for (const std::string& source : SampleDisc_ScriptSources()) {
        std::vector<uint8_t> image;
        if (!SampleDisc_AssembleScript(contentDir, source, image, error)) return false;
        files.push_back({fs::path(source).replace_extension(".ds").string(), std::move(image)});
    }
    files.push_back({"global/scripts/frontend.ds", SampleDisc_FrontEndScript()});
    files.push_back({"global/scripts/circdisp.ds", SampleHud_ScriptImage()});
    for (auto& sound : SampleSound_Files()) files.push_back(std::move(sound));
    for (auto& menu : SampleHomeMenu_Files()) files.push_back(std::move(menu));
    std::string movieError;
    auto movies = SampleMovies_Files(&movieError);
    if (movies.empty()) return Fail(error, "cannot code the sample movies: " + movieError);
    for (auto& movie : movies) files.push_back(std::move(movie));
    for (auto& ui : SampleUi_Files()) files.push_back(std::move(ui));
    files.push_back({"global/scripts/sgiistat.ds", SampleDisc_SaveScript()});
    // the save banner's picture and its eight icons (RGB5A3: blue, then shades of gold)
    files.push_back({"global/icons/wii_banner.tpl", SaveWriter_Tpl({{192, 64}}, {0x80F8})});
    files.push_back({"global/icons/wii_icons.tpl",
                     SaveWriter_Tpl(std::vector<std::pair<uint16_t, uint16_t>>(8, {48, 48}),
                                    {0xFE00, 0xFE20, 0xFE40, 0xFE60, 0xFE80, 0xFEA0, 0xFEC0, 0xFEE0})});
    // The rest of the game's static data that the sample does not fill yet: empty, so that the game's
    // loading finds every file.
    const std::string noDescriptors = "<descriptors>\n</descriptors>\n";
    const std::vector<uint8_t> emptyDescriptors(noDescriptors.begin(), noDescriptors.end());
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> placeholders = {
        {"global/a_plyr.wii", DatasetWriter().Build()},
        {"global/scripts/player.ddf", emptyDescriptors},
        {"global/scripts/halo.ddf", emptyDescriptors},
        {"global/scripts/char.ddf", emptyDescriptors},
        {"global/scripts/effects.ddf", emptyDescriptors},
        {"global/scripts/globals.ds", ScriptAsm_Build("")},
        {"global/scripts/menu.ds", ScriptAsm_Build("")},
        {"global/scripts/misscr.ds", ScriptAsm_Build("")},
        {"global/scripts/gld_wii.ds", ScriptAsm_Build("")},
    };
    for (const auto& file : placeholders)
        if (!fs::exists(dst / file.first, ec)) files.push_back(file);
    for (const auto& [name, bytes] : files) {
        const fs::path to = dst / name;
        fs::create_directories(to.parent_path(), ec);
        if (ec) return Fail(error, "cannot make " + to.parent_path().string() + ": " + ec.message());
        std::ofstream file(to, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file) return Fail(error, "cannot write " + to.string());
    }
    // last: the digests of every file the folder now holds
    return DiscDigests_Write(discDir, error);
}
