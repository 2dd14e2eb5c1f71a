#include "tools/lib/sample_disc.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/boot_pages.h"
#include "tools/lib/city_gen.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/script_asm.h"
#include "tools/lib/skin_figure_gen.h"
#include "tools/lib/tex_rom_writer.h"

namespace fs = std::filesystem;

namespace {
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// The button glyph page: a 32 x 32 light square with a dark rim.
GxImage ButtonImage() {
    GxImage img = TexRomWriter_Solid(32, 32, 230, 230, 230);
    for (u32 y = 0; y < img.height; ++y)
        for (u32 x = 0; x < img.width; ++x) {
            if (x > 1 && y > 1 && x < img.width - 2 && y < img.height - 2) continue;
            u8* p = &img.rgba[(y * img.width + x) * 4];
            p[0] = p[1] = p[2] = 40;
        }
    return img;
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
        "global/scripts/wissions.ddf",
    };
    return files;
}

const std::vector<std::string>& SampleDisc_ScriptSources() {
    static const std::vector<std::string> files = {
        "worlds/city/citymission.dsa",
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
    w.Part(DATASET_TEXTURE).Add(Cinder::Crc32("font_button").Value(), TexRomWriter_Build(ButtonImage(), {}));
    FigureGen_AddToDataset(w);
    SkinFigureGen_AddToDataset(w);
    return w.Build();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDisc_CityFiles() {
    // Every instance is a "cityobject" (worlds/city/city.at): it shows its record's mesh; the lights
    // are "citylight"s. The ground is drawn with its cell, under the boxes and their shadows.
    CityGenOptions o;
    o.archetype = Cinder::Crc32("cityobject").Value();
    o.groundInView = true;
    o.lights = true;
    o.lightArchetype = Cinder::Crc32("citylight").Value();
    return CityGen(o).Files("worlds/city");
}

bool SampleDisc_Build(const std::string& contentDir, const std::string& discDir, std::string* error) {
    std::error_code ec;
    const fs::path src(contentDir), dst(discDir);
    for (const std::string& name : SampleDisc_TextFiles()) {
        const fs::path from = src / name, to = dst / name;
        if (!fs::is_regular_file(from, ec)) return Fail(error, "missing content file " + from.string());
        fs::create_directories(to.parent_path(), ec);
        if (ec) return Fail(error, "cannot make " + to.parent_path().string() + ": " + ec.message());
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) return Fail(error, "cannot copy " + from.string() + ": " + ec.message());
    }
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
    for (const auto& [name, bytes] : files) {
        const fs::path to = dst / name;
        fs::create_directories(to.parent_path(), ec);
        if (ec) return Fail(error, "cannot make " + to.parent_path().string() + ": " + ec.message());
        std::ofstream file(to, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file) return Fail(error, "cannot write " + to.string());
    }
    return true;
}
