#include "platform/game_state.h"

#include "core/files/db_strings.h"
#include "host/sc/sc.h"

namespace {
bool sSaving = false;
bool sIdle = true;
int sAllowUpdate = 0;
bool sCreated = false;
bool sLanguageSet = false;
TextLanguage_t sLanguage = TEXT_LANGUAGE_ENGLISH;
} // namespace

int GameState::sIsWiiShuttingDown = 0;

TextLanguage_t GameState_ConsoleLanguage(unsigned consoleLanguage) {
    switch (consoleLanguage) {
    case SC_LANG_JAPANESE: return TEXT_LANGUAGE_JAPANESE;
    case SC_LANG_GERMAN: return TEXT_LANGUAGE_GERMAN;
    case SC_LANG_FRENCH: return TEXT_LANGUAGE_FRENCH;
    case SC_LANG_SPANISH: return TEXT_LANGUAGE_SPANISH;
    case SC_LANG_ITALIAN: return TEXT_LANGUAGE_ITALIAN;
    case SC_LANG_DUTCH: return TEXT_LANGUAGE_DUTCH;
    default: return TEXT_LANGUAGE_ENGLISH;
    }
}

void GameState::Create(SystemCnf*, int, const char*, int) {
    sCreated = true;
    sLanguageSet = false;
}
void GameState::Destroy() { sCreated = false; }
bool GameState::Exists() { return sCreated; }

bool GameState::isSaving() { return sSaving; }
bool GameState::isIdle() { return sIdle; }
void GameState::SetAllowUpdateSaveGame(int allow) { sAllowUpdate = allow; }

TextLanguage_t GameState::Language() {
    return sLanguageSet ? sLanguage : GameState_ConsoleLanguage(SCGetLanguage());
}
void GameState::LanguageSet(TextLanguage_t language) {
    sLanguage = language;
    sLanguageSet = true;
    DB_SetLanguage(language);
}

void GameState::SetSavingForTest(bool saving) { sSaving = saving; }
void GameState::SetIdleForTest(bool idle) { sIdle = idle; }
int GameState::AllowUpdateSaveGame() { return sAllowUpdate; }
