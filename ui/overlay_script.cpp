// The script global "overlay" and its class table of 100 functions, each also the global "overlay_"
// + its short name; functions other files add (before the overlay exists: deferred, registered one a
// frame); and the small functions that belong to no element or screen.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "core/script/kept_class_table.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/stream_extended_mem.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/camera_manager.h"
#include "render/viewport.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_element.h"
#include "ui/overlay_script.h"
#include "ui/overlay_underwater.h"

namespace {
// The class table that functions are added to, shared by Overlay::RegisterDFun and
// OverlayScript_Register. Whichever of the two runs first creates and locks it, and the other adds
// to the same table, so their order does not matter. It is null before that and again after
// OverlayScript_Release.
KeptClassTable spClass;

// Gives the slot of the first real argument. A method call passes the overlay table in slot 0, a
// call of the global passes no object: overlay:enablepause(0) has nargs 2 and starts at slot 1,
// overlay_enablepause(0) has nargs 1 and starts at slot 0. The handlers therefore test "nargs > a"
// to learn whether an argument was given. A table in slot 0 is taken for the object whichever way
// the call was made.
int First(int nargs) {
    return nargs > 0 && VM::IsTable(0) ? 1 : 0;
}
using ElementArgs::Num;
// A value as the 32-bit word it holds: a number truncated, a boolean 0 or 1, a key as it is.
u32 Word(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    // Converting a NaN, an infinity or a float beyond the integer's range is undefined in C++, so
    // those become 0; the limit lies just under 2 to the 32nd. The step through long long lets
    // negative numbers wrap: 2.7 gives 2 and -1 gives 0xFFFFFFFF.
    if (VM::IsNumber(v)) {
        const float f = v->Number();
        return std::isfinite(f) && std::fabs(f) < 4.2e9f ? u32(static_cast<long long>(f)) : 0;
    }
    return v->type == VM::TYPE_NIL ? 0 : v->value;
}

// A function whose element, screen or effect is not part of the game yet: it answers nil.
void DNotBuilt(int, int result) {
    VM::ReturnNil(result);
}
// Does nothing and writes no result.
void DNothing(int, int) {}

void DRequestContinue(int nargs, int result) {
    const int a = First(nargs);
    // Called without an argument this asks for 1; a given argument is passed on as its word, so 0
    // or false passes 0.
    Overlay::SetContinueRequest(nargs > a ? int(Word(a)) : 1);
    VM::ReturnNil(result);
}

void DEnablePause(int nargs, int result) {
    const int a = First(nargs);
    // An omitted argument means enable, but a nil that is passed counts as an argument, reads as 0
    // and disables.
    Overlay::EnablePause(nargs <= a || Word(a) ? 1 : 0);
    VM::ReturnNil(result);
}

void DUseExtendedMem(int nargs, int result) {
    const int a = First(nargs);
    StreamMgr_SetExtendedMemory(nargs > a ? int(Word(a)) : 0);
    VM::ReturnNil(result);
}

void DIsGameLock(int, int result) {
    VM::ReturnBool(result, Overlay::GetState() == Overlay::STATE_GAME_LOCK ? 1 : 0);
}

void DIsStreamedLoading(int, int result) {
    VM::ReturnBool(result, Overlay::IsPreloadFinished() ? 0 : 1);
}

void DEnable(int, int result) {
    Overlay::SetOn(1);
    VM::ReturnNil(result);
}
void DDisable(int, int result) {
    Overlay::SetOn(0);
    VM::ReturnNil(result);
}

// The member is a template argument, so each flag byte gets a native function of its own without
// needing user data. The word is cut to its low eight bits: true stores 1, 255 stays 255 and 256
// stores 0. Without an overlay or an argument nothing is stored.
template <u8 Overlay::* Field> void DSetByte(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay; o && nargs > a) o->*Field = u8(Word(a));
    VM::ReturnNil(result);
}

void DIsPaused(int, int result) {
    VM::ReturnBool(result, Overlay::IsPaused() ? 1 : 0);
}

void DIsWideScreen(int, int result) {
    VM::ReturnBool(result, Bravado_isWideScreen ? 1 : 0);
}

void DGetAspectRatio(int, int result) {
    VM::ReturnNumber(result, ORTHO_W / ORTHO_H);
}

void DResetSubtitles(int, int result) {
    Overlay::ResetSubtitlesToDesc();
    VM::ReturnNil(result);
}

void DSetSubtitlePositioning(int nargs, int result) {
    // The first three values are read as numbers and the fourth as a word; the two font sizes are
    // optional and are keys, which pass through int with their bits unchanged. With fewer than
    // four values the positioning stays as it was.
    const int a = First(nargs), n = nargs - a;
    // a font size not given is "normal"
    if (n >= 4) {
        const u32 normal = Cinder::Crc32("normal").Value();
        Overlay::SetSubtitlePositioning(Num(a), Num(a + 1), Num(a + 2), int(Word(a + 3)),
                                        n > 4 ? int(Word(a + 4)) : int(normal), n > 5 ? int(Word(a + 5)) : int(normal));
    }
    VM::ReturnNil(result);
}

void DSetInteractTextYOffset(int nargs, int result) {
    const int a = First(nargs);
    // The script gives the offset as a fraction of the screen height, so 0.1 becomes a tenth of
    // ORTHO_H.
    if (nargs > a) Overlay::SetInteractTextYOffset(Num(a) * ORTHO_H);
    VM::ReturnNil(result);
}

void DSetLoadingIconEnable(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay; o && nargs > a) {
        o->mbLoadingIcon = u8(Word(a));
        // This timer is shared with the start mission prompt, whose setter also resets it, so
        // switching either icon restarts the timing of both.
        o->mfIconTimer = 0;
    }
    VM::ReturnNil(result);
}

void DSetStartMissionPromptIconEnable(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay; o && nargs > a) {
        o->mbStartMissionPrompt = u8(Word(a));
        o->mfIconTimer = 0;
    }
    VM::ReturnNil(result);
}

// The count changes and the overlay stays frozen one frame more after the last condition ends.
void DSetSystemCondition(int nargs, int result) {
    const int a = First(nargs);
    if (nargs > a) {
        // Set on every call that has an argument, whether the condition begins or ends, and before
        // the state itself changes.
        if (Overlay* o = Overlay::mpOverlay) o->mbConditionChanged = 1;
        Overlay::SetSystemCondition(Word(a) ? 1 : 0);
    }
    VM::ReturnNil(result);
}

void DRemoveAllElement(int, int result) {
    Overlay::RemoveAllElements();
    VM::ReturnNil(result);
}

void DGetLanguage(int, int result) {
    // The number answered is the enum value plus one, so value 0 is answered as 1. "setlanguage"
    // takes the enum value itself, without that offset.
    VM::ReturnNumber(result, float(int(GameState::Language()) + 1));
}

void DSetLanguage(int nargs, int result) {
    const int a = First(nargs);
    // A missing argument counts as language 0. Since the word is unsigned, a negative number wraps
    // to a huge one (-1 becomes 4294967295), and the single upper bound below refuses it as well.
    const u32 n = nargs > a ? Word(a) : 0;
    // only the languages there are; another number is refused
    if (n < u32(TEXT_LANGUAGE_RUSSIAN) + 1) GameState::LanguageSet(TextLanguage_t(n));
    else VM::Error("overlay:setlanguage - there is no language %u\n", n);
    VM::ReturnNil(result);
}

void DSetStringLoadedCB(int nargs, int result) {
    // No argument clears the callback, and so does a single argument that is not a function. With
    // two or more arguments the callback stays as it is.
    const int a = First(nargs), n = nargs - a;
    if (n == 0) GameState::SetStringLoadedCB(nullptr);
    else if (n == 1) GameState::SetStringLoadedCB(VM::IsFunction(a) ? VM::GetFunction(a) : nullptr);
    VM::ReturnNil(result);
}

void DGetString(int nargs, int result) {
    const int a = First(nargs);
    // The argument is the key's 32-bit word, not the text of its name. A key without text, or no
    // argument, answers the empty string and never nil, so scripts can use the result as a string
    // without a test.
    const char* text = nargs > a ? DB_GetString(Word(a)) : nullptr;
    VM::ReturnString(result, VM::NewString(text ? text : ""));
}

void DEnableUserBit(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    Overlay* o = Overlay::mpOverlay;
    if (o && n >= 1) {
        const u32 bit = Word(a);
        const VM::VarType* on = n >= 2 ? VM::GetStack(a + 1) : nullptr;
        // Leaving the second argument out sets the bit, and so does the boolean true; anything
        // else that is passed, the number 1 and nil included, clears it. For example,
        // enableuserbit(3) turns on mask 8 and enableuserbit(3, false) turns it off again.
        const bool set = !on || (on->type == VM::TYPE_BOOLEAN && on->value == 1);
        // Shifting a 32-bit value by 32 or more is undefined, so a bit number outside 0 to 31 is
        // ignored.
        if (bit < 32) {
            if (set) o->mnUserBits |= 1u << bit;
            else o->mnUserBits &= ~(1u << bit);
        }
    }
    VM::ReturnNil(result);
}

void DIsUserBitSet(int nargs, int result) {
    const int a = First(nargs);
    const Overlay* o = Overlay::mpOverlay;
    // 32 stands for "no argument": it fails the range test below, so the answer is false and no
    // shift is made.
    const u32 bit = nargs > a ? Word(a) : 32;
    VM::ReturnBool(result, o && bit < 32 && (o->mnUserBits & (1u << bit)) ? 1 : 0);
}

void DIsVibration(int, int result) {
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    VM::ReturnBool(result, cm && cm->isVibrationOn() ? 1 : 0);
}

void DSetVibration(int nargs, int result) {
    const int a = First(nargs);
    // Both words are required; with only one of them the settings are left alone.
    if (ControllerMgr* cm = ControllerMgr::mpInstance; cm && nargs > a + 1) cm->VibrationSet(Word(a), Word(a + 1));
    VM::ReturnNil(result);
}

void DNumControllersConnected(int, int result) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    VM::ReturnNumber(result, cm ? float(cm->GetNumConnectedControllers()) : 0.0f);
}

void DEnableAtd(int nargs, int result) {
    const int a = First(nargs);
    const bool on = nargs > a && Word(a) != 0;
    Overlay::SetStickFlagsOfChannelsInUse(on);
    VM::ReturnNil(result);
}

void DSetNumViewports(int nargs, int result) {
    const int a = First(nargs);
    if (nargs > a) CameraManager::SetNumActiveViewports(Word(a));
    VM::ReturnNil(result);
}

// The distance truncated to an integer; a value that is not a finite number is refused (reported).
void DSetFarView(int nargs, int result) {
    const int a = First(nargs);
    int d = 0;
    if (nargs > a && ScriptArg::Int(a, &d)) CameraManager::SetFarView(d);
    VM::ReturnNil(result);
}

void DSetPipSize(int nargs, int result) {
    // The values come in the order x, y, width, height. Those not given keep the defaults, which
    // place a quarter-size inset against the right edge. More than four values change nothing.
    const int a = First(nargs), n = nargs - a;
    if (n <= 4) {
        float v[4] = {0.75f, 0.0f, 0.25f, 0.25f};
        for (int i = 0; i < n; ++i)
            v[i] = Num(a + i);
        // fractions of the screen: anything else would place the inset off it (a negative width
        // becomes some 65,000 pixels)
        for (int i = 0; i < 4; ++i)
            if (!(v[i] >= 0.0f && v[i] <= 1.0f)) {
                // The range test is written as a negation so that a NaN, which fails both
                // comparisons, is refused too. Leaving here, before SetPipRect is called, is what
                // keeps the old rectangle.
                VM::Error("setpipsize: %g is no fraction of the screen; the inset is left as it is", double(v[i]));
                return VM::ReturnNil(result);
            }
        float x = v[0] * ORTHO_SD_W, w = v[2] * ORTHO_SD_W;
        const float y = v[1] * ORTHO_SD_H, h = v[3] * ORTHO_SD_H;
        // Keeps the inset's right edge within 640 by narrowing it rather than moving it: with x
        // 480 and width 220 the sum is 700, the excess 60, and the width becomes 160.
        const int excess = int(x + w) - 640;
        if (excess > 0) w -= float(excess);
        Overlay::SetPipRect(int(x), int(y), int(w), int(h));
    }
    VM::ReturnNil(result);
}

// The picture-in-picture view on (true) or off (anything else): the border goes round the inset's
// rectangle while it is on; what the view shows is the scripts' (an element placed in the rectangle).
void DEnablePip(int nargs, int result) {
    const int a = First(nargs);
    const VM::VarType* on = nargs > a ? VM::GetStack(a) : nullptr;
    // Just the boolean true turns the view on; the number 1 does not, unlike in the handlers that
    // read their argument with Word.
    CameraManager::SetPipActive(on && on->type == VM::TYPE_BOOLEAN && on->value == 1);
    VM::ReturnNil(result);
}

// The function told when a streamed element is ready: held while it is kept (a script unloaded
// meanwhile leaves no dangling function); anything but a function clears it.
void DRegisterTextureStrReadyCB(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay) {
        VM::VMObject* fn = nargs > a && VM::IsFunction(a) ? VM::GetFunction(a) : nullptr;
        // The new function is locked before the old one is unlocked. The order matters when a
        // script registers the same function again: unlocking first could leave it unheld for a
        // moment.
        if (fn) VM::LockObject(fn);
        if (o->mpTextureReadyCB) VM::UnlockObject(o->mpTextureReadyCB);
        o->mpTextureReadyCB = fn;
    }
    VM::ReturnNil(result);
}

// The deferred registrations: made before the overlay existed, registered one a frame.
// The names are held in place: a registration may come while one of the game's heaps is pushed, and
// the table outlives every heap (it goes at exit).
struct Deferred {
    char name[32], longName[48];
    int count;
    VM::NativeFn fn;
    void* user;
};
// DeferredOverlayRegisterDFun::kMax in the header states the same number separately, so change the
// two together.
constexpr int kDeferredMax = 4;
Deferred saDeferred[kDeferredMax];
// Both the number of waiting entries and the index of the next free slot: the array is used as a
// stack, filled and emptied at its end.
int snDeferred = 0;

// Adds the function to the class under its short name, then looks the entry up again by that
// name's hash and stores the same function object as a global under the long name's hash. Method
// call and global thus run one function. If the lookup finds nothing, no global is made. The class
// table must exist already; both callers see to that.
void AddToClass(const char* name, const char* longName, int count, VM::NativeFn fn, void* user) {
    DScriptMgr::AddClassFunction(spClass, name, longName, count, fn, user);
    // the long name is a global of its own
    if (VM::VarType* f = VM::GetTableVar(spClass, Cinder::Crc32(name)))
        VM::SetVarFunction(Cinder::Crc32(longName), f->Object());
}
} // namespace

// Takes whole pixels that already fit the screen. The fields are 16 bits wide, so a negative value
// would wrap (-1 becomes 65535); DSetPipSize checks its fractions before it calls this. Without an
// inset viewport the call does nothing.
void Overlay::SetPipRect(int x, int y, int w, int h) {
    if (Viewport* pip = CameraManager::GetInsetViewport()) {
        pip->rect[0] = u16(x);
        pip->rect[1] = u16(y);
        pip->rect[2] = u16(w);
        pip->rect[3] = u16(h);
    }
}

// Empties the layers, then the waiting elements, then the two button lists. Each list is taken
// from its end and its count is read afresh on every pass, because the removal calls are what
// shrink it.
void Overlay::RemoveAllElements() {
    Overlay* o = mpOverlay;
    if (!o) return;
    for (int l = 0; l < kLayers; ++l)
        while (o->manLayerCount[l] > 0) {
            OverlayElement* e = o->maLayers[l][o->manLayerCount[l] - 1];
            e->ClearEffects();
            RemoveElement(e);
            // A removal may end with the overlay gone or replaced. From then on o must not be
            // read, so the whole function stops here; the loops below make the same check.
            if (mpOverlay != o) return;
        }
    // the elements still waiting for their streams go too: they would otherwise turn up later, unowned
    while (o->mnWaiting > 0) {
        // Remembered to see whether the removal shortened the list. If the count stayed the same,
        // the next pass would pick the same entry again and never end, so the function returns
        // instead.
        const int before = o->mnWaiting;
        OverlayElement* e = o->mapWaiting[o->mnWaiting - 1];
        e->ClearEffects();
        RemoveElement(e);
        if (mpOverlay != o || o->mnWaiting == before) return;
    }
    while (o->mnButtons > 0) {
        const int before = o->mnButtons;
        RemoveButtonElement(o->mapButtons[o->mnButtons - 1]);
        if (mpOverlay != o || o->mnButtons == before) return;
    }
    // System buttons have a list and a count of their own but go through the same
    // RemoveButtonElement.
    while (o->mnSystemButtons > 0) {
        const int before = o->mnSystemButtons;
        RemoveButtonElement(o->mapSystemButtons[o->mnSystemButtons - 1]);
        if (mpOverlay != o || o->mnSystemButtons == before) return;
    }
}

// Builds the table once and hands out the same one afterwards. Handlers are gathered by name,
// first from the other source files and then from the list here; after that kOrder alone decides
// which names appear, in which order and with which argument count. To add a function, give it
// both a handler row and an entry in kOrder: a handler whose name is missing there is dropped
// without a report.
const HostVector<OverlayScriptRow>& OverlayScript_Rows() {
    // made on first use, whatever game heap is current then, and kept to the end: C heap
    static const HostVector<OverlayScriptRow> rows = [] {
        // the functions told elsewhere, by name
        std::vector<OverlayScriptRow> parts;
        OverlayScript_AddFadeFunctions(parts);
        OverlayScript_AddMenuFunctions(parts);
        OverlayScript_AddTextFunctions(parts);
        OverlayScript_AddTextureFunctions(parts);
        OverlayScript_AddOptionFunctions(parts);
        OverlayScript_AddKeyboardFunctions(parts);
        OverlayScript_AddCompContainerFunctions(parts);
        OverlayScript_AddGaugeFunctions(parts);
        OverlayScript_AddButtonFunctions(parts);
        OverlayScript_AddCursorFunctions(parts);
        std::map<std::string, VM::NativeFn> byName;
        // Assigning by name means that a later row replaces an earlier one of the same name, so
        // the order of the calls above decides between duplicates.
        for (const OverlayScriptRow& r : parts)
            byName[r.name] = r.fn;
        // Only the name and the function of these rows are used; the counts that reach the script
        // come from kOrder, so a count changed here alone has no effect.
        const OverlayScriptRow own[] = {
            {"useextendedmem", DUseExtendedMem, 2},
            {"isgamelock", DIsGameLock, 1},
            {"isstreamedloading", DIsStreamedLoading, 1},
            {"enable", DEnable, 1},
            {"enabletitlebackground", DSetByte<&Overlay::mbTitleBackground>, 2},
            {"enabletitlecenter", DSetByte<&Overlay::mbTitleCentre>, 2},
            {"disable", DDisable, 1},
            {"enablepause", DEnablePause, 2},
            {"ispaused", DIsPaused, -1},
            {"iswidescreen", DIsWideScreen, 1},
            {"getaspectratio", DGetAspectRatio, 1},
            {"resetsubtitles", DResetSubtitles, 1},
            {"setsubtitlepositioning", DSetSubtitlePositioning, -1},
            {"setinteracttextyoffset", DSetInteractTextYOffset, 2},
            {"numsgstatusindices", DNothing, 1},
            {"setsgstatusindex", DNothing, 2},
            {"setloadingiconenable", DSetLoadingIconEnable, 2},
            {"setstartmissionprompticonenable", DSetStartMissionPromptIconEnable, 2},
            {"setsystemcondition", DSetSystemCondition, 2},
            {"setsavestate", DSetByte<&Overlay::mbSaveState>, 2},
            {"requestcontinue", DRequestContinue, 2},
            {"removeallelement", DRemoveAllElement, 1},
            {"getlanguage", DGetLanguage, 1},
            {"setlanguage", DSetLanguage, 2},
            {"setstringloadedcb", DSetStringLoadedCB, -1},
            {"getstring", DGetString, 2},
            {"enableuserbit", DEnableUserBit, -1},
            {"isuserbitset", DIsUserBitSet, 2},
            {"isvibration", DIsVibration, 1},
            {"setvibration", DSetVibration, 3},
            {"numcontrollersconnected", DNumControllersConnected, 1},
            {"enable_atd", DEnableAtd, 2},
            {"setnumviewports", DSetNumViewports, 2},
            {"setfarview", DSetFarView, 2},
            {"setpipsize", DSetPipSize, -1},
            {"registertexturestrreadycb", DRegisterTextureStrReadyCB, 2},
            {"underwatereffect", Overlay_DUnderwaterEffect, 2},
            {"playmovie", Overlay::DPlayMovie, -1},
            {"stopmovie", Overlay::DStopMovie, 1},
            {"ismovieplaying", Overlay::DIsMoviePlaying, -1},
        };
        // Added after the rows from elsewhere, so a handler in this list wins over one of the same
        // name from another file.
        for (const OverlayScriptRow& r : own)
            byName[r.name] = r.fn;
        // the class table in its order, with each function's argument count
        static const std::pair<const char*, int> kOrder[] = {
            {"entergamelock", 6}, {"useextendedmem", 2}, {"isgamelock", 1}, {"isstreamedloading", 1},
            {"enable", 1}, {"enabletitlebackground", 2}, {"enabletitlecenter", 2}, {"disable", 1},
            {"playmovie", -1}, {"stopmovie", 1}, {"ismovieplaying", -1}, {"setmonoeffectcolor", 4},
            {"setgeleffectcolor", 7}, {"setmonoeffect", 3}, {"setblureffect", 3}, {"setcontrasteffect", 3},
            {"setdepthblureffect", 3}, {"setgeleffect", 3}, {"setbloomeffect", 3}, {"setstrobeeffect", 3},
            {"setmotionblureffect", 2}, {"enabledarkenframe", -1}, {"enablepause", 2}, {"ispaused", -1},
            {"iswidescreen", 1}, {"getaspectratio", 1}, {"resetsubtitles", 1}, {"setsubtitlepositioning", -1},
            {"setgloweffect", -1}, {"registertexturestrreadycb", 2}, {"addtexture", -1}, {"addtexturestr", -1},
            {"addcounter", 16}, {"addtextnew", -1}, {"addtexthd", -1}, {"addcounternew", 17},
            {"addusertext", -1}, {"addcountersimple", 11}, {"addbar", -1}, {"addtickbar", -1},
            {"addrollerscore", -1}, {"adddigitaltimer", -1}, {"addcheckbox", 11}, {"addslider", 12},
            {"addbutton", -1}, {"addsystembutton", -1}, {"addcompcontainer", 11}, {"addcircularelement", 14},
            {"setinteracttextyoffset", 2}, {"pushfunction", -1}, {"popfunction", 1}, {"clearfunctions", 1},
            {"runuser", -1}, {"fadein", -1}, {"fadeout", -1}, {"loadfadingtexture", 3},
            {"freefadingtexture", 1}, {"addkeyboard", -1}, {"iscurrentplayerinput", 2},
            {"numsgstatusindices", 1}, {"setsgstatusindex", 2}, {"exitrunuser", -1},
            {"setloadingiconenable", 2}, {"setstartmissionprompticonenable", 2}, {"setsystemcondition", 2},
            {"setsavestate", 2}, {"requestcontinue", 2}, {"removeallelement", 1}, {"getlanguage", 1},
            {"setlanguage", 2}, {"setstringloadedcb", -1}, {"getstring", 2}, {"setcursorenable", -1},
            {"setcursorcolor", -1}, {"set3dcursorenable", -1}, {"set3dcursormesh", 2}, {"getcursorpos", 2},
            {"getscreenpos", 2}, {"shootraycast", 3}, {"attachspring", 4}, {"dettachspring", 2},
            {"setcursoroffscreencb", 2}, {"movecursorpos", -1}, {"setcursortexture", -1}, {"enableuserbit", -1},
            {"isuserbitset", 2}, {"isvibration", 1}, {"setvibration", 3}, {"set3deffectenabled", 2},
            {"set3dcolorscheme", 2}, {"set3dcameradistance", 2}, {"set3dhalftoningenabled", 2},
            {"get3deffectenabled", 1}, {"set3dskewvalue", 2}, {"numcontrollersconnected", 1},
            {"underwatereffect", 2}, {"enable_atd", 2}, {"setnumviewports", 2}, {"setfarview", 2},
            {"setpipsize", -1},
        };
        HostVector<OverlayScriptRow> out;
        for (const auto& [name, count] : kOrder) {
            const auto it = byName.find(name);
            // A name without a handler still gets a row, with DNotBuilt, so a script that calls it
            // receives nil and the table keeps its order and length. "getlanguage" is found and
            // becomes {DGetLanguage, 1}, the 1 being the object alone; "setvibration" has 3, the
            // object and two values. The stored name points at kOrder's string literal, which
            // lives as long as the program.
            out.push_back({name, it != byName.end() ? it->second : DNotBuilt, count});
        }
        return out;
    }();
    return rows;
}

// Adds one function at once. It needs the virtual machine: before that is created the call returns
// without registering or reporting anything. The class is made here if OverlayScript_Register has
// not run yet, and is locked so that it is held from this side even while no script refers to it.
void Overlay::RegisterDFun(const char* name, const char* longName, int count, VM::NativeFn fn, void* user) {
    if (!VM::IsCreated()) return;
    if (!spClass) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return;
        VM::LockObject(spClass);
    }
    AddToClass(name, longName, count, fn, user);
}

void DeferredOverlayRegisterDFun::RegisterDFun(const char* name, const char* longName, int count, VM::NativeFn fn,
                                               void* user) {
    // Once the overlay exists nothing is queued; the function goes straight into the class.
    if (Overlay::mpOverlay) {
        Overlay::RegisterDFun(name, longName, count, fn, user);
        return;
    }
    if (snDeferred >= kDeferredMax) {
        OSReport("Overlay: the deferred registrations hold %d functions; %s is not registered\n", kDeferredMax,
                 name);
        return;
    }
    Deferred& d = saDeferred[snDeferred];
    // The comparison is "at least" because the terminator needs a byte as well: a short name of 31
    // characters fits its 32 bytes, one of 32 is refused. Refusing avoids a cut name, whose hash
    // would differ from the one scripts look up.
    if (!name || !longName || std::strlen(name) >= sizeof d.name || std::strlen(longName) >= sizeof d.longName) {
        OSReport("Overlay: the deferred registration %s has a name too long to hold; it is not registered\n",
                 name ? name : "(none)");
        return;
    }
    std::snprintf(d.name, sizeof d.name, "%s", name);
    std::snprintf(d.longName, sizeof d.longName, "%s", longName);
    d.count = count, d.fn = fn, d.user = user;
    // Raised last, once the slot is completely filled, so a refused registration leaves the queue
    // as it was.
    ++snDeferred;
}

int DeferredOverlayRegisterDFun::Count() {
    return snDeferred;
}

// Registers at most one waiting function per call, the newest first, and does nothing until the
// overlay exists.
void DeferredOverlayRegisterDFun::RegisterNext() {
    if (snDeferred <= 0 || !Overlay::mpOverlay) return;
    // Copied by value, since the slot counts as free as soon as the counter has dropped.
    const Deferred d = saDeferred[--snDeferred];
    Overlay::RegisterDFun(d.name, d.longName, d.count, d.fn, d.user);
}

// Fills the class and then publishes the global object. It can run again: an existing class is
// kept, its rows are added anew, and the global "overlay" is set to a fresh object. Functions
// already added through RegisterDFun stay in the class, unless a row has the same name.
void OverlayScript_Register() {
    if (!VM::IsCreated()) return;
    if (!spClass) {
        spClass = VM::NewTable(nullptr);
        if (!spClass) return;
        VM::LockObject(spClass);
    }
    for (const OverlayScriptRow& r : OverlayScript_Rows()) {
        const std::string longName = std::string("overlay_") + r.name;
        AddToClass(r.name, longName.c_str(), r.count, r.fn, nullptr);
    }
    // the switch of the view whose rectangle "setpipsize" sets
    AddToClass("enablepip", "overlay_enablepip", 2, DEnablePip, nullptr);
    // The global is a new table made with spClass as its class, which is how overlay:name() finds
    // the functions. If the table cannot be made, the global is not set, though the "overlay_"
    // functions are already there.
    if (VM::VMObject* object = VM::NewTable(spClass)) VM::SetVarTable(Cinder::Crc32("overlay"), object);
}

void OverlayScript_Release() {
    if (spClass) VM::UnlockObject(spClass);
    // Clearing the pointer makes the next registration build and lock a new class instead of
    // adding to one that is no longer held.
    spClass = nullptr;
}
