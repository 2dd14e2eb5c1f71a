// Builds the sample disc folder from the content sources: the text files (start-up configuration,
// descriptor files, language files) are copied as they stand, but for the language files' keys
// given by number, which become names of those keys (StringFile_Text); the global data set
// "global/global.wii" is written with the textures the start-up needs ("font_button", the button
// font's page, and "struggle_button", the struggle's prompt: tools/lib/sample_buttons.h), the sample
// figure's skeleton and animations and its skinned body ("skinfigure"), and the generated 3 x 3 city
// "worlds/city/city" with its stream and duplicated-data files; the boot screens' textures
// "global/gtex_s.wii" and the status script "global/scripts/utiistat.ds"; the script sources
// (".dsa") are assembled into compiled scripts (".ds") of the same name; the text font (DejaVu Sans)
// is copied from the system with its licence.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The files copied from the content folder, relative to it and to the disc folder.
const std::vector<std::string>& SampleDisc_TextFiles();
// The text font and its licence, from the system's fonts-dejavu-core: {source path, disc name}.
const std::vector<std::pair<std::string, std::string>>& SampleDisc_FontFiles();
// The script sources assembled onto the disc, relative to the content folder.
const std::vector<std::string>& SampleDisc_ScriptSources();
// Assembles one script source of the content folder; false, with the reason, when it is missing or
// does not assemble.
bool SampleDisc_AssembleScript(const std::string& contentDir, const std::string& source,
                               std::vector<uint8_t>& image, std::string* error = nullptr);
// The bytes of "global/global.wii".
std::vector<uint8_t> SampleDisc_GlobalDataset();
// The front end's compiled script (global/scripts/frontend.ds).
std::vector<uint8_t> SampleDisc_FrontEndScript();
// "global/scripts/sgiistat.ds": the save game's dialogue (failures give up, the rest goes on).
std::vector<uint8_t> SampleDisc_SaveScript();
// The city's files: {name relative to the disc folder, bytes}.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleDisc_CityFiles();
// The generated sample city's options (a CityGen made of them lists its instances).
struct CityGenOptions;
CityGenOptions SampleDisc_CityOptions();
// Adds the alley with its camera rail to the city.
void SampleDisc_AddAlley(CityGenOptions& o);
// The first mission's opening cutscene: the cutscene object and its placed camera (instances of the
// city) and the camera's eye track (in the global data set, under the camera's name).
void SampleDisc_AddIntroCutscene(CityGenOptions& o);
std::vector<uint8_t> SampleDisc_IntroCameraEyeTrack();
// Where the hero stands while the opening cutscene plays, and how long the camera flies (seconds).
constexpr float kIntroHero[3] = {30, 0, 70};
constexpr float kIntroSeconds = 3.0f;
// The sky dome (mesh and texture) of the city's worlds.
constexpr const char* kSampleSkyName = "city_sky";
// Writes the disc folder (made when missing). False, with the reason in *error, when a source is
// missing or a file cannot be written.
bool SampleDisc_Build(const std::string& contentDir, const std::string& discDir,
                      std::string* error = nullptr);
