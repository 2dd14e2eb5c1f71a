// The game's text language: the console's until the game sets one.
#include "core/files/db_strings.h"
#include "host/sc/sc.h"
#include "platform/game_state.h"

namespace {
// Kept apart from the value, since English is both the starting value and a language the game may
// set.
bool sLanguageSet = false;
TextLanguage_t sLanguage = TEXT_LANGUAGE_ENGLISH;
} // namespace

TextLanguage_t GameState_ConsoleLanguage(unsigned consoleLanguage) {
    switch (consoleLanguage) {
    case SC_LANG_JAPANESE:
        return TEXT_LANGUAGE_JAPANESE;
    case SC_LANG_GERMAN:
        return TEXT_LANGUAGE_GERMAN;
    case SC_LANG_FRENCH:
        return TEXT_LANGUAGE_FRENCH;
    case SC_LANG_SPANISH:
        return TEXT_LANGUAGE_SPANISH;
    case SC_LANG_ITALIAN:
        return TEXT_LANGUAGE_ITALIAN;
    case SC_LANG_DUTCH:
        return TEXT_LANGUAGE_DUTCH;
    default:
        return TEXT_LANGUAGE_ENGLISH;
    }
}

// The game state's field wins; without one the last language set still holds, and the console's
// counts until the first set.
TextLanguage_t GameState::Language() {
    if (pGS) return pGS->mLanguage;
    return sLanguageSet ? sLanguage : GameState_ConsoleLanguage(SCGetLanguage());
}

// Stored in both places so that the choice outlives the game state and can be made before there is
// one.
void GameState::LanguageSet(TextLanguage_t language) {
    if (pGS) pGS->mLanguage = language;
    sLanguage = language;
    sLanguageSet = true;
    DB_SetLanguage(language);
}

void GameState::SetStringLoadedCB(VM::VMObject* function) {
    DB_SetStringLoadedCB(function);
}
