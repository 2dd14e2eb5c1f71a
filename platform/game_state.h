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

    static bool isAutoSaving() { return false; }

    // The current text language (the console's until set).
    static TextLanguage_t Language();
    // Sets it and selects the database's text language.
    static void LanguageSet(TextLanguage_t language);

    // Stand-in controls.
    static void SetSavingForTest(bool saving);
    static void SetIdleForTest(bool idle);
    static int AllowUpdateSaveGame();

    // Save images of the two stores: the current (0) and the second (1) image of each. A store is
    // written into its image only while the save game is idle and when it fits (32768 bytes for
    // the mission, 2048 for the game); a restore rebuilds the store from the image (an image never
    // written gives an empty store). Stand-in: the images live in memory.
    static constexpr int kMissionImageSize = 32768;
    static constexpr int kGameImageSize = 2048;
    static void FlushMission();
    static void FlushGame();
    static int StoreMission(int second);
    static int StoreGame(int second);
    static void RestoreMission(int second);
    static void RestoreGame(int second);
    static void SetGlobalSaveID(int id);
    // Forgets both images of both stores (tests).
    static void ClearImagesForTest();
};

// The text language of a console language (SCGetLanguage); English for languages without texts.
TextLanguage_t GameState_ConsoleLanguage(unsigned consoleLanguage);
