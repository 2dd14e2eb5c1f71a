// The start-up disc-error screen: until the top-level object handles disc errors itself, the root
// job shows the console's messages with the ROM font while the drive reports a problem.
#include <string>

#include "startup/game_root.h"
#include "core/job.h"
#include "core/stream/stream_mgr.h"
#include "host/dvd/dvd.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "render/gl/gl_context.h"
#include "render/gl/rom_font.h"

namespace {
// English, German, Spanish, French, Italian.
const char* const saNoDiskMsg[5] = {
    "Please insert the Zorix Prime Shift:\nStar Breaker disc.",
    "Bitte schiebe die Zorix Prime Shift:\nStar Breaker Disc ein.",
    "Por favor, inserta el disco Zorix\nPrime Shift: Star Breaker",
    "Veuillez ins\xe9rer le disque Zorix\nPrime Shift: Star Breaker",
    "Inserisci il disco di Zorix Prime Shift:\nStar Breaker",
};
const char* const saRetryMsg[5] = {
    "The disc could not be read. Refer to\nthe Wii Operations Manual for details.",
    "Diese Disc kann nicht gelesen werden.\nBitte lies die Wii-Bedienungsanleitung, um\nweitere "
    "Informationen zu "
    "erhalten.",
    "No se puede leer el disco. Consulta el\nmanual de operaciones de la consola Wii\npara obtener m\xe1s "
    "informaci\xf3n.",
    "Impossible de lire le disque. Veuillez vous\nr\xe9"
    "f\xe9rer au Mode d'emploi de la Wii pour\nplus de "
    "d\xe9tails.",
    "Impossibile leggere il disco. Per maggiori\ninformazioni, consulta il manuale di\nistruzioni della "
    "console "
    "Wii.",
};

// The message row of a console language: only German, Spanish, French and Italian have their own.
int MessageRow(unsigned consoleLanguage) {
    switch (consoleLanguage) {
    case SC_LANG_GERMAN:
        return 1;
    case SC_LANG_SPANISH:
        return 2;
    case SC_LANG_FRENCH:
        return 3;
    case SC_LANG_ITALIAN:
        return 4;
    default:
        return 0;
    }
}

void Draw(const char* text) {
    int n = 0;
    while (text[n])
        ++n;
    ROMFontPutsEx(64, 400, 0, const_cast<char*>(text), 0x200, n);
}
} // namespace

const char* Game_NoDiscText(unsigned consoleLanguage) {
    return saNoDiskMsg[MessageRow(consoleLanguage)];
}
const char* Game_RetryText(unsigned consoleLanguage) {
    return saRetryMsg[MessageRow(consoleLanguage)];
}

void Game_OnDvdError(int, void* user) {
    auto* root = static_cast<GameRoot*>(user);
    if (!root || !root->job || root->job->run == Game_DvdErrorJob) return;
    InitROMFont();
    root->savedRun = root->job->run;
    root->job->run = Game_DvdErrorJob;
}

void Game_DamagedDiscJob(Job* job, void*) {
    // the console's message, and under it the file that was found damaged
    const std::string text = std::string(Game_RetryText(SCGetLanguage())) + "\n\n" + DVDHost_DamagedFile();
    Draw(text.c_str());
    wiigl_HomeMenu_Reset();
    // The files already asked for still arrive and are taken in: no read is left in the drive's
    // hands when the power goes.
    StreamMgr::Update(job->time);
}

bool Game_StopOnDamagedDisc(Job* job) {
    const std::string file = DVDHost_DamagedFile();
    if (file.empty() || !job) return false;
    OSReport("Game: the disc file '%s' is damaged or missing: the disc error page stays until the disc is mended\n",
             file.c_str());
    InitROMFont();
    job->run = Game_DamagedDiscJob;
    return true;
}

bool Game_AtDamagedDiscPage() {
    const GameRoot* root = Game_GetRoot();
    return root && root->job && root->job->run == Game_DamagedDiscJob;
}

void Game_DvdErrorJob(Job* job, void* root) {
    Game_DvdError(job, static_cast<GameRoot*>(root));
}

void Game_DvdError(Job* job, GameRoot* root) {
    const unsigned language = SCGetLanguage();
    switch (DVDGetDriveStatus()) {
    case DVD_STATE_RETRY:
        Draw(Game_RetryText(language));
        break;
    case DVD_STATE_NO_DISK:
    case DVD_STATE_WRONG_DISK:
        Draw(Game_NoDiscText(language));
        break;
    case DVD_STATE_END:
        FreeROMFont();
        job->run = root->savedRun;
        root->savedRun = nullptr;
        break;
    default:
        break;
    }
    wiigl_HomeMenu_Reset();
}
