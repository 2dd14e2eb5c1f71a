/*
 * Plays no picture: a movie only adds up the time given to Update, and is done once that reaches
 * 1.0 or a skippable one sees a press.
 */
#include <string>

#include "host/dvd/dvd.h"
#include "host/os/call_log.h"
#include "platform/movie.h"
#include "player/input.h"

bool CMovie::sbMoviePlaying = false;

void CMovie::SetDVDErrorCB(void (*)(int, void*), void*) {}

CMovie::CMovie(const char* path, int, int) {
    HostCallLog_Add("Movie_New(%s)", path);
    const std::string file = std::string(path) + ".bik";
    mbError = DVDConvertPathToEntrynum(file.c_str()) < 0;
    if (!mbError) sbMoviePlaying = true;
}

CMovie::~CMovie() {
    // A movie whose file was not found never set the shared flag, so it leaves it alone here too.
    if (!mbError) sbMoviePlaying = false;
}

void CMovie::Update(const Input* input, float t, int skippable) {
    if (mbError || mbDone) return;
    mvTime += t;
    if (mvTime >= 1.0f || (skippable && input && input->pressed)) mbDone = true;
}

void CMovie::Render() {}

CMovie* Movie_New(const char* path, int width, int height, float, float, int, int) {
    return new CMovie(path, width, height);
}
