// The sample disc built from content/: every file in place, the configuration and language files
// readable (the name keyboard's key labels among the strings), and the global data set loading with
// the button texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anim_track.h"
#include "core/crc32.h"
#include "core/dataset.h"
#include "core/files/string_mgr.h"
#include "core/files/system_cnf.h"
#include "core/geometry.h"
#include "core/grid_definition.h"
#include "core/heap.h"
#include "core/mem_outside.h"
#include "tests/render/gl/gl_fixture.h"
#include "tests/support/temp_disc.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/sample_disc.h"

namespace {

std::vector<char> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Key lines of a language file (blank and '#' lines skipped, each key followed by its value).
std::vector<std::string> Keys(const std::string& path, bool* paired) {
    std::ifstream in(path);
    std::vector<std::string> keys;
    std::string line;
    *paired = true;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        keys.push_back(line);
        std::string value;
        if (!std::getline(in, value) || value.empty()) *paired = false;
    }
    return keys;
}

// The disc is the toolkit's work, not the game's: its buffers (whole movies among them) come from the C
// library, not from engine heaps that the earlier tests of the process have cut up.
bool Build(const std::string& content, const std::string& disc, std::string* error) {
    Mem_SetOutsideEngine(true);
    const bool built = SampleDisc_Build(content, disc, error);
    Mem_SetOutsideEngine(false);
    return built;
}

class SampleDisc : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(Build(ZORIX_CONTENT_DIR, disc.Root(), &error)) << error;
    }
    std::string Path(const std::string& rel) const { return disc.Root() + "/" + rel; }
    TempDisc disc;
};

TEST_F(SampleDisc, HoldsEveryFile) {
    std::vector<std::string> names = SampleDisc_TextFiles();
    names.push_back("global/global.wii");
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
        const std::string name = std::string("global/scripts/wii_") + lang + ".txt";
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::is_regular_file(Path(name))) << name;
        EXPECT_GT(Read(Path(name)).size(), 0u) << name;
    }
}

TEST_F(SampleDisc, ConfigurationAndTextsRead) {
    std::vector<char> cnfText = Read(Path("system.cnf"));
    SystemCnf cnf;
    SystemCnf_Init(&cnf);
    SystemCnf_Parse(&cnf, cnfText.data(), unsigned(cnfText.size()));
    EXPECT_STREQ(cnf.country, "slus");
    EXPECT_EQ(cnf.number, 62626u);
    EXPECT_STREQ(cnf.productCode, "BASLUS-62626");
    EXPECT_STREQ(cnf.videoMode, "ntsc");

    // Every language holds the English file's keys, each with a value line.
    bool paired = false;
    const std::vector<std::string> english = Keys(Path("global/scripts/wii_us.txt"), &paired);
    EXPECT_TRUE(paired);
    EXPECT_NE(std::find(english.begin(), english.end(), "txt_disc_insert"), english.end());
    for (const char* lang : {"ge", "sp", "fr", "it", "du", "jp"}) {
        const std::string name = Path(std::string("global/scripts/wii_") + lang + ".txt");
        EXPECT_EQ(Keys(name, &paired), english) << name;
        EXPECT_TRUE(paired) << name;
    }

    for (const char* ddf : {"global/scripts/universe.ddf", "global/scripts/wii.ddf"}) {
        std::vector<char> text = Read(Path(ddf));
        const std::string s(text.begin(), text.end());
        EXPECT_EQ(s.rfind("<descriptors>", 0), 0u) << ddf;
        EXPECT_NE(s.find("</descriptors>"), std::string::npos) << ddf;
    }
}

TEST_F(SampleDisc, TheNameKeyboardsSpecialKeysHaveTheirLabelsInEveryLanguage) {
    // shift, backspace, cancel, done and space: keys the keyboard knows only by number
    const u32 keys[] = {0x1E969EBE, 0xA9681211, 0x7CC27343, 0x02ED6595, 0x92EF64C1};
    const char* english[] = {"Shift", "Backspace", "Cancel", "Done", "Space"};
    for (const char* lang : {"us", "ge", "sp", "fr", "it", "du", "jp"}) {
        SCOPED_TRACE(lang);
        const std::vector<char> text = Read(Path(std::string("global/scripts/wii_") + lang + ".txt"));
        StringMgr strings(140, 500);
        ASSERT_EQ(strings.ParseStrings2Mem(text.data(), u32(text.size())), 0);
        for (int i = 0; i < 5; ++i) {
            const std::string label = strings.GetString(keys[i]);
            EXPECT_FALSE(label.empty()) << std::hex << keys[i];
            if (std::string(lang) == "us") {
                EXPECT_EQ(label, english[i]);
            }
        }
        EXPECT_STRNE(strings.GetString(Cinder::Crc32("txt_name_prompt")), "") << "the named strings are read as before";
    }
}

TEST_F(SampleDisc, GlobalDatasetLoadsWithTheButtonTexture) {
    const std::vector<char> bytes = Read(Path("global/global.wii"));
    ASSERT_FALSE(bytes.empty());
    // As the file database loads it: a 128-byte aligned heap buffer of the file's size.
    void* block = _Mem_AllocAlign(u32(bytes.size()), 7);
    std::memcpy(block, bytes.data(), bytes.size());
    Dataset* ds = Dataset_New();
    ASSERT_TRUE(Dataset_NewROM(ds, block, u32(bytes.size()), "global/global.wii"));
    EXPECT_NE(Dataset_Find(ds, DATASET_TEXTURE, Cinder::Crc32("font_button").Value()), nullptr);
    EXPECT_EQ(Dataset_Find(ds, DATASET_TEXTURE, Cinder::Crc32("font_missing").Value()), nullptr);
    Dataset_Delete(ds);
}

TEST_F(SampleDisc, HoldsTheCityWithItsStreamFiles) {
    for (const char* suffix : {"", "_r", "_m", "_d", "_t", "_c", "_a", "_i", "_s"}) {
        const std::string name = std::string("worlds/city/city") + suffix + ".wii";
        EXPECT_GT(Read(Path(name)).size(), 0u) << name;
    }
    const std::vector<char> bytes = Read(Path("worlds/city/city.wii"));
    void* block = _Mem_AllocAlign(u32(bytes.size()), ALIGN_128);
    std::memcpy(block, bytes.data(), bytes.size());
    Dataset* ds = Dataset_New();
    ASSERT_TRUE(Dataset_NewROM(ds, block, u32(bytes.size()), "worlds/city/city.wii"));
    GridDefinition_RegisterDatasetFixup();
    Dataset_Fixup(ds, nullptr);
    auto* grid = static_cast<GridDefinition*>(Dataset_Find(ds, DATASET_GRID, Cinder::Crc32("city").Value()));
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(GridDefinition_FindInstanceIndex(grid, Cinder::Crc32("city_ground_1_1").Value()), nullptr);
    EXPECT_GT(grid->binCount, 0);
    Dataset_Delete(ds);
    Dataset_ResetFixTables();
}

// The toolkit's output is the same on every build: two discs built from the same sources are the same
// byte for byte (the sound banks' Ogg streams included), so discs and recordings compare across builds.
TEST(SampleDiscBuild, TwoBuildsAreTheSameByteForByte) {
    TempDisc first, second;
    std::string error;
    ASSERT_TRUE(Build(ZORIX_CONTENT_DIR, first.Root(), &error)) << error;
    ASSERT_TRUE(Build(ZORIX_CONTENT_DIR, second.Root(), &error)) << error;
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(first.Root())) {
        if (!e.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(e.path(), first.Root()).generic_string();
        EXPECT_TRUE(Read(e.path().string()) == Read(second.Root() + "/" + rel)) << rel;
        ++files;
    }
    EXPECT_GT(files, 50u);
}

TEST(SampleDiscBuild, MissingContentIsReported) {
    TempDisc disc;
    std::string error;
    EXPECT_FALSE(Build(disc.Outside() + "/no_content", disc.Root(), &error));
    EXPECT_NE(error.find("system.cnf"), std::string::npos) << error;
}

// A value of a city archetype (worlds/city/city.at): the text of attribute attr of the first element
// after the archetype's start that holds needle.
std::string ArchetypeValue(const std::string& archetype, const std::string& needle, const std::string& attr) {
    const std::vector<char> bytes = Read(std::string(ZORIX_CONTENT_DIR) + "/worlds/city/city.at");
    const std::string text(bytes.begin(), bytes.end());
    const size_t at = text.find("<archetype name=\"" + archetype + "\">");
    const size_t line = at == std::string::npos ? at : text.find(needle, at);
    const size_t value = line == std::string::npos ? line : text.find(attr + "=\"", line);
    if (value == std::string::npos) return {};
    const size_t start = value + attr.size() + 2;
    return text.substr(start, text.find('"', start) - start);
}

std::string LampArchetypeValue(const std::string& needle, const std::string& attr) {
    return ArchetypeValue("citylamppost", needle, attr);
}

// Each street lamp's projected pool of light (its texture's square, turned any way, where the cone
// from the lamp's head meets the ground) lies on the ground piece under its lamp.
class SampleCityLamps : public GlTest {};

TEST_F(SampleCityLamps, EachPoolOfLightLiesOnTheGroundPieceUnderItsLamp) {
    const std::string fov = LampArchetypeValue("name=\"fov\"", "value");
    const std::string head = LampArchetypeValue("type=\"textureprojection\"", "pos");
    ASSERT_FALSE(fov.empty());
    ASSERT_FALSE(head.empty());
    const float height = std::stof(head.substr(head.find(' ') + 1));
    const CityGenOptions options = SampleDisc_CityOptions();
    const CityGen city(options);
    int lamps = 0;
    for (const CityGenProp& lamp : options.props) {
        if (lamp.archetype != Cinder::Crc32("citylamppost").Value()) continue;
        ++lamps;
        // the component aims straight down from the head: the square's corners at the ground
        const float drop = lamp.position[1] + height;
        const float reach = drop * std::tan(0.5f * std::stof(fov) * 0.01745329f) * std::sqrt(2.0f);
        std::vector<std::string> under;
        for (const CityGenInstance& piece : city.Instances()) {
            if (piece.groundSize <= 0) continue;
            const float h = piece.groundSize / 2;
            const float dx = std::fabs(piece.position[0] - lamp.position[0]);
            const float dz = std::fabs(piece.position[2] - lamp.position[2]);
            if (dx < h && dz < h) {
                under.push_back(piece.name);
                EXPECT_LE(dx + reach, h) << lamp.name << ": its pool passes the piece's side along x";
                EXPECT_LE(dz + reach, h) << lamp.name << ": its pool passes the piece's side along z";
            }
        }
        EXPECT_EQ(under.size(), 1u) << lamp.name << " stands on one ground piece";
    }
    EXPECT_GT(lamps, 0);
}

} // namespace

// What stands across a cell's border is in the view lists of the cell the camera is in, for the
// views that face it: from the start cell the goal pad, the neon sign and the lamp posts east of it,
// and the towers north of it.
TEST(SampleCityViews, TheStartCellsViewsHoldWhatStandsAcrossItsBorders) {
    const CityGen city(SampleDisc_CityOptions());
    const auto& cells = city.Cells();
    const auto start = std::find_if(cells.begin(), cells.end(), [](const CityGenCell& c) { return c.x == 0 && c.z == 1; });
    ASSERT_NE(start, cells.end());
    auto rowOf = [&](const std::string& name) {
        for (size_t r = 0; r < city.Instances().size(); ++r)
            if (city.Instances()[r].name == name) return int(r);
        return -1;
    };
    auto inView = [&](int view, int row) {
        const auto& v = start->views[size_t(view)];
        return std::find(v.begin(), v.end(), uint16_t(row)) != v.end();
    };
    // view 0 looks along +x (east), view 1 along +z (north)
    const struct {
        const char* name;
        int view;
    } cases[] = {{"city_goal", 0}, {"tower_a", 1}, {"tower_b", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = rowOf(c.name);
        ASSERT_GE(row, 0);
        EXPECT_TRUE(inView(c.view, row));
    }
    int signs = 0;
    for (size_t r = 0; r < city.Instances().size(); ++r) {
        const CityGenInstance& inst = city.Instances()[r];
        if (inst.archetype == Cinder::Crc32("cityneon").Value() ||
            (inst.archetype == Cinder::Crc32("citylamppost").Value() && inst.position[0] > 40)) {
            ++signs;
            EXPECT_TRUE(inView(0, int(r))) << inst.name;
        }
    }
    EXPECT_GE(signs, 2) << "the neon sign and a lamp post east of the start cell";
}

// The player cameras' near plane (wii.ddf's "basecamera") lies within the follow camera's sphere, which
// keeps a wall at its radius: its corners, at 4:3 and at 16:9, are nearer the eye than that radius, so
// the near plane never cuts through a wall the camera stands against.
TEST(SampleCityViews, ThePlayerCamerasNearPlaneStaysInsideTheCameraSphere) {
    const std::vector<char> ddf = Read(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii.ddf");
    const std::string text(ddf.begin(), ddf.end());
    const auto value = [&text](const char* tag, const char* name) {
        const size_t at = text.find(std::string(name) + "=\"", text.find(tag));
        EXPECT_NE(at, std::string::npos) << tag << " " << name;
        return at == std::string::npos ? 0.0f : std::stof(text.substr(at + std::strlen(name) + 2));
    };
    const float fov = value("<basecamera", "fov"), nearPlane = value("<basecamera", "near");
    const float radius = value("<ballnchaincamera", "cameraradius");
    const float t = std::tan(0.5f * fov * 3.14159265f / 180);
    for (const float aspect : {4.0f / 3, 16.0f / 9}) {
        const float corner = nearPlane * std::sqrt(1 + t * t + t * t * aspect * aspect);
        EXPECT_LT(corner, radius) << "aspect " << aspect;
    }
}

// The follow camera trails the hero on its chain (wii.ddf), so the hero can run into whatever stands
// solid within that reach of the cell the camera is in: it is drawn from there. Each cell's views that
// look towards such an object hold it (the views looking along +x, +z, -x, -z); one on the cell's own
// square is in all four. Among them, the box a car meets in the street north of the first mission's
// start while the camera is still south of the cells' border.
TEST(SampleCityViews, WhatStandsSolidWithinTheCamerasReachOfACellIsInItsViews) {
    const std::vector<char> ddf = Read(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/wii.ddf");
    const std::string text(ddf.begin(), ddf.end());
    const size_t chain = text.find("mindist=\"", text.find("<ballnchaincamera"));
    ASSERT_NE(chain, std::string::npos);
    const float reach = std::stof(text.substr(chain + 9));
    const CityGen city(SampleDisc_CityOptions());
    const CityGenOptions& o = city.Options();
    const float s = o.cellSize;
    int checked = 0;
    for (const CityGenCell& c : city.Cells())
        for (size_t r = 0; r < city.Instances().size(); ++r) {
            const CityGenInstance& inst = city.Instances()[r];
            if (inst.ground || inst.wall >= 0 || !inst.ics || inst.cells.empty()) continue;
            float half = 1; // a generated box is 2 across
            if (inst.prop >= 0) {
                const CityGenProp& pr = o.props[size_t(inst.prop)];
                if (!pr.solid) continue;
                half = std::max(pr.size[0], pr.size[2]) / 2;
            }
            // How far the footprint lies beyond the cell's square along x and z (signed by side).
            auto beyond = [&](float at, int cell) {
                const float lo = float(cell) * s, hi = lo + s;
                return at - half > hi ? at - half - hi : at + half < lo ? at + half - lo : 0.0f;
            };
            const float bx = beyond(inst.position[0], c.x), bz = beyond(inst.position[2], c.z);
            if (std::hypot(bx, bz) > reach) continue;
            std::vector<int> facing;
            if (bx > 0 || (bx == 0 && bz == 0)) facing.push_back(0);
            if (bz > 0 || (bx == 0 && bz == 0)) facing.push_back(1);
            if (bx < 0 || (bx == 0 && bz == 0)) facing.push_back(2);
            if (bz < 0 || (bx == 0 && bz == 0)) facing.push_back(3);
            for (int v : facing) {
                const auto& view = c.views[size_t(v)];
                EXPECT_TRUE(std::find(view.begin(), view.end(), uint16_t(r)) != view.end())
                    << inst.name << " at " << inst.position[0] << " " << inst.position[2] << " from cell " << c.x
                    << " " << c.z << ", view " << v;
                ++checked;
            }
        }
    EXPECT_GT(checked, 0);
}

// The rail pad's ride: the rider (the hero's body, 0.3 in radius and 1.8 tall), anywhere the rail's
// sideways and up-and-down play lets the stick put it, passes through no solid object of the city.
TEST(SampleCityRail, TheRidersWayPassesThroughNoSolidObject) {
    const float kRadius = 0.3f, kHeight = 1.8f;
    const std::string width = ArchetypeValue("cityrailpad", "name=\"planewidth\"", "value");
    const std::string height = ArchetypeValue("cityrailpad", "name=\"planeheight\"", "value");
    ASSERT_FALSE(width.empty());
    ASSERT_FALSE(height.empty());
    const float side = std::stof(width) + kRadius, play = std::stof(height);
    const CityGenOptions options = SampleDisc_CityOptions();
    const auto pad = std::find_if(options.props.begin(), options.props.end(),
                                  [](const CityGenProp& p) { return p.name == "city_railpad"; });
    ASSERT_NE(pad, options.props.end());
    std::vector<u32> words((pad->pathTrack.size() + 3) / 4);
    std::memcpy(words.data(), pad->pathTrack.data(), pad->pathTrack.size());
    auto* track = reinterpret_cast<AnimTrack*>(words.data());
    ASSERT_GT(AnimTrack_Fix(track, u32(pad->pathTrack.size()), "rail"), 0u);
    ASSERT_GE(track->numKeys, 2);

    // What stands solid: the props with a collision box, the city's own boxes (2 units a side).
    struct Solid {
        std::string name;
        float min[3], max[3];
    };
    std::vector<Solid> solids;
    const CityGen city(options);
    for (const CityGenInstance& inst : city.Instances()) {
        if (inst.ground || inst.wall >= 0 || inst.marker || inst.hasLight || inst.spot >= 0 || !inst.ics) continue;
        Solid s{inst.name, {}, {}};
        std::array<float, 3> half{1, 1, 1}, centre = inst.position;
        if (inst.prop >= 0) {
            const CityGenProp& p = options.props[size_t(inst.prop)];
            if (!p.parent.empty() || !p.placed) continue;
            half = {p.size[0] / 2, p.size[1] / 2, p.size[2] / 2};
            if (p.baseOrigin) centre[1] += half[1];
            if (p.rotation[3] != 0 || p.heading != 1.5707964f) half[0] = half[2] = std::hypot(half[0], half[2]);
        }
        for (int a = 0; a < 3; ++a)
            s.min[a] = centre[size_t(a)] - half[size_t(a)], s.max[a] = centre[size_t(a)] + half[size_t(a)];
        solids.push_back(s);
    }

    const float first = AnimTrack_KeyTime(track, 0), length = AnimTrack_Duration(track);
    u16 cursor = 0;
    float end = first + length, to[3] = {};
    AnimTrack_Interp(track, &cursor, &end, to);
    const bool alongZ = std::fabs(to[2]) >= std::fabs(to[0]); // the sideways play is across the run
    cursor = 0;
    for (float along = 0; along <= length; along += 0.05f) {
        float t = first + along;
        float at[3] = {};
        AnimTrack_Interp(track, &cursor, &t, at);
        const float x = pad->position[0] + at[0], y = pad->position[1] + at[1], z = pad->position[2] + at[2];
        const float lo[3] = {x - (alongZ ? side : kRadius), y - play, z - (alongZ ? kRadius : side)};
        const float hi[3] = {x + (alongZ ? side : kRadius), y + play + kHeight, z + (alongZ ? kRadius : side)};
        for (const Solid& s : solids) {
            bool meets = true;
            for (int a = 0; a < 3; ++a)
                meets = meets && lo[a] < s.max[a] && hi[a] > s.min[a];
            EXPECT_FALSE(meets) << "at " << along << " of " << length << " (" << x << " " << y << " " << z
                                << ") the rider passes through " << s.name;
            if (meets) return;
        }
    }
}

