// The script class "soundmgr": the global "soundmgr" and the volume of the music, effects and voice
// groups that the options menus set.
#include <cmath>

#include "core/crc32.h"
#include "core/script/script_mgr.h"
#include "core/singleton.h"
#include "core/script/vm.h"
#include "sound/sound_mgr.h"

namespace Cinder::Sound {

VM::VMObject* SoundMgr_pClassTable = nullptr;

namespace {
// The first argument within 0 to 1 (NaN and what is not a number: 0).
float Volume(int nargs) {
    const float v = nargs > 1 && VM::IsNumber(1) ? VM::GetNumber(1) : 0.0f;
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

template <unsigned... kMasks> void DSetVolume(int nargs, int result) {
    const float v = Volume(nargs);
    if (SoundMgr* s = Singleton<SoundMgr, 12>::m_instance) (s->SetGroupVolume(kMasks, v), ...);
    VM::ReturnNil(result);
}
} // namespace

void SoundMgr::InitKestrelClass() {
    if (!VM::IsCreated()) return; // the script machine calls again once it exists
    // a class table per script machine: one kept from an earlier machine would be gone with it
    {
        SoundMgr_pClassTable = VM::NewTable(nullptr);
        if (!SoundMgr_pClassTable) return;
        VM::LockObject(SoundMgr_pClassTable);
        const struct {
            const char* name;
            const char* longName;
            VM::NativeFn fn;
        } rows[] = {
            {"setvolumebg", "soundmgr_setvolumebg", DSetVolume<GROUP_MUSIC>},
            {"setvolumesfx", "soundmgr_setvolumesfx", DSetVolume<GROUP_SFX, GROUP_SFXUI, GROUP_SFXATTACK>},
            {"setvolumevoice", "soundmgr_setvolumevoice", DSetVolume<GROUP_DIALOG, GROUP_GLOBALDIALOG>},
        };
        for (const auto& r : rows)
            DScriptMgr::AddClassFunction(SoundMgr_pClassTable, r.name, r.longName, 2, r.fn, nullptr);
    }
    if (VM::VMObject* table = VM::NewTable(SoundMgr_pClassTable)) VM::SetVarTable(Crc32("soundmgr").Value(), table);
}

} // namespace Cinder::Sound
