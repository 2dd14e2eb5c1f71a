// The sample disc's movies: the boot movies after the logo page (a black frame each, so the title
// comes soon after the logo), a short intro with a sound track that the idle title plays, the first
// mission's briefing and the getaway's pre-movie; and a studio logo that the movie bench decodes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/movie_writer.h"

constexpr const char* kSampleIntroMovie = "fmv/introWii.bik";
constexpr const char* kSampleIntroName = "fmv/intro";           // as a mission names it
// The city mission's briefing, shown in a rectangle of the HUD once its opening cutscene is over.
constexpr const char* kSampleBriefingMovie = "fmv/briefingWii.bik";
// The getaway's pre-movie (the mission "cityrun" names it), played full screen with its subtitle between
// the finale and the getaway.
constexpr const char* kSampleGetawayMovie = "fmv/getawayWii.bik";
constexpr const char* kSampleGetawayName = "fmv/getaway"; // as the mission names it
constexpr const char* kSampleGetawaySubtitle = "txt_movie_getaway";

// The movies' sources (pictures and sound), for the disc and for tests that compare with them.
MovieSource SampleMovies_Intro();
// The boot movies of the disc: a black frame each (a 30th of a second).
MovieSource SampleMovies_Blank();
// A second of a studio logo with a chime (not on the disc).
MovieSource SampleMovies_Logo();
// 2.5 s, silent: a map of the city's blocks, a route drawn across it to the goal, a bar filling below.
MovieSource SampleMovies_Briefing();
// 3 s: the police lights coming up the dark street, red and blue, with a siren's wail as its sound
// track; the lower part of the picture (where the subtitle shows) stays dark.
MovieSource SampleMovies_Getaway();
// {name relative to the disc folder, bytes}; empty with *error set when coding fails.
std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleMovies_Files(std::string* error);
