// Game-wide state. Stand-in until the save-data subsystem lands: saving and idle states are
// plain flags that tests can set; the language follows the console until the game sets it.
#pragma once

struct SystemCnf;

// Text languages of the language files.
enum TextLanguage_t : int {
    TEXT_LANGUAGE_ENGLISH = 0,
    TEXT_LANGUAGE_GERMAN = 1,
    TEXT_LANGUAGE_SPANISH = 2,
    TEXT_LANGUAGE_FRENCH = 3,
    TEXT_LANGUAGE_ITALIAN = 4,
    TEXT_LANGUAGE_DUTCH = 5,
    TEXT_LANGUAGE_JAPANESE = 10,
};
class PersistenceMgr;

class GameState {
  public:
    static int sIsWiiShuttingDown;

    static void Create(SystemCnf* cnf, int persistenceKB, const char* title, int saveSlots);
    static void Destroy();
    static bool Exists();

    // Once per frame with the primary input record; Render draws the game state's own screen.
    static void Update(const struct Input* primary, float t);
    static void Render();
    static bool isSaving();
    static bool isIdle();
    static bool isWiiShuttingDown() { return sIsWiiShuttingDown != 0; }
    // The game-wide and the mission persistence stores (platform/persistence_mgr.h), and the id of
    // the current save: global-save objects keep their state under their name XOR this id.
    static PersistenceMgr* GetGamePersistence();
    static PersistenceMgr* GetMissionPersistence();
    static unsigned GetGlobalSaveID();
    static void SetGlobalSaveIDForTest(unsigned id);
    static void SetAllowUpdateSaveGame(int allow);

    // The stores of the save (stand-in: nothing is written to the save memory). Flushing empties a
    // store; storing and restoring keep what the stores hold.
    static void FlushMission();
    static void FlushGame();
    static void StoreMission(int) {}
    static void StoreGame(int) {}
    static void RestoreMission(int) {}
    static void RestoreGame(int) {}
    static bool isAutoSaving() { return false; }

    // The current text language (the console's until set).
    static TextLanguage_t Language();
    // Sets it and selects the database's text language.
    static void LanguageSet(TextLanguage_t language);

    // Stand-in controls.
    static void SetSavingForTest(bool saving);
    static void SetIdleForTest(bool idle);
    static int AllowUpdateSaveGame();
};

// The text language of a console language (SCGetLanguage); English for languages without texts.
TextLanguage_t GameState_ConsoleLanguage(unsigned consoleLanguage);
