#include "core/game_root.h"

#include "core/dataset.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/job.h"
#include "core/rom_instance.h"

// Stand-in: the file system and the file database with its extension handlers and language files.
// The database job is created here, so it is the root job's child.
void Game_New(Job* job, void*) {
    CFile::Create();
    DB_New(Dataset_Fixup, Dataset_Fixdown);
    RomInstance_RegisterDatasetFixups();
    DB_RegisterExtension(".ds", Dataset_ExtensionCB_ds, nullptr);
    DB_RegisterExtension(".ddf", Dataset_ExtensionCB_ddf, nullptr);
    DB_RegisterExtension(".at", Dataset_ExtensionCB_at, nullptr);
    DB_RegisterExtension(".cre", Dataset_ExtensionCB_cre, nullptr);
    DB_RegisterLanguageFile(0, "global/scripts/wii_us.txt");
    DB_RegisterLanguageFile(1, "global/scripts/wii_ge.txt");
    DB_RegisterLanguageFile(2, "global/scripts/wii_sp.txt");
    DB_RegisterLanguageFile(3, "global/scripts/wii_fr.txt");
    DB_RegisterLanguageFile(4, "global/scripts/wii_it.txt");
    DB_RegisterLanguageFile(5, "global/scripts/wii_du.txt");
    DB_RegisterLanguageFile(10, "global/scripts/wii_jp.txt");
    job->run = nullptr;
}
