// The overlay's script functions for the frame-buffer effects, fades, darkening and the 3D-effect
// settings. Each is called as a method: the overlay object first, then its arguments.
#include <cmath>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/script/script_args.h"
#include "ui/element_args.h"
#include "ui/overlay.h"
#include "ui/overlay_desc.h"
#include "ui/overlay_script.h"

// Lets scripts steer the frame-buffer effects, the screen fades, frame darkening and the 3D
// settings defined here. The functions mostly write targets and rates into the current Overlay or
// its effect descriptors and return at once; Overlay::UpdateFading later carries out the fades,
// and the drawing callbacks read the results. Fade callbacks are locked in the VM while the
// overlay holds them, and each must be unlocked once, whether it was called or dropped.
// OverlayScript_AddFadeFunctions hands the whole set to the overlay's script table.
int Overlay::bis3dEffectEnabled = 0;
int Overlay::bIsHalfToningEnabled = 0;
float Overlay::vColorScheme = 100.0f;
float Overlay::vCameraDistance = 0.02f;
float Overlay::vFrustumSkewValue = 0.001f;

namespace {
// Arguments after the overlay object: slot 0 holds the object when called as a method.
int First(int nargs) {
    // Lets argument positions be counted the same way with or without the object. A method call
    // fadein(2, f) has nargs 3 and First 1, leaving n = 2; without the object nargs is 2 and First
    // 0, again n = 2.
    return nargs > 0 && VM::IsTable(0) ? 1 : 0;
}
using ElementArgs::Int;
using ElementArgs::Num;
// A rate of 1/time; a time of 0 (or one that is no number) acts at once rather than giving no number.
float RateOf(float time) {
    const float rate = 1.0f / time;
    return std::isfinite(rate) ? rate : 1e30f;
}

// The effect descriptor of the overlay's table with this name; null when there is none.
EffectDesc* FindEffect(const char* name) {
    const Overlay* o = Overlay::mpOverlay;
    // The lookup covers descriptors of any type, so the result is matched by address against the
    // overlay's own table before it is used as an EffectDesc.
    const void* d = DescMgr::FindID(int(Cinder::Crc32(name).Value()), DescMgr::kAnyType);
    if (!o || !d) return nullptr;
    for (EffectDesc* e : o->mapEffectDescs)
        if (e == d) return e;
    return nullptr; // a descriptor of that name but another type is left alone
}

void SetStrength(const char* name, int nargs) {
    const int a = First(nargs);
    EffectDesc* e = FindEffect(name);
    const float strength = Num(a), time = Num(a + 1);
    // A value that is not finite is refused before anything is written, so it cannot spread into
    // the strength or its delta.
    if (!e || !std::isfinite(strength) || !std::isfinite(time)) return;
    e->strengthDest = strength;
    if (time == 0.0f) {
        e->strength = strength;
        e->strengthDelta = 0.0f;
    } else {
        // The change per unit of time from the present strength: from 0.2 to 1.0 over 4 gives 0.2.
        // A time of 0 is handled above, which avoids the division.
        e->strengthDelta = (strength - e->strength) / time;
    }
}

// A string literal cannot be a template argument, so the template takes the address of one of the
// named constants below and reads the name through it.
template <const char* const* Name> void DSetEffect(int nargs, int result) {
    SetStrength(*Name, nargs);
    VM::ReturnNil(result);
}
constexpr const char* kMono = "mono";
constexpr const char* kBlur = "blur";
constexpr const char* kContrast = "contrast";
constexpr const char* kDepthBlur = "depth_blur";
constexpr const char* kGel = "gel";
constexpr const char* kBloom = "bloom";
constexpr const char* kStrobe = "strobe";
constexpr const char* kGlow = "glow";

void DSetMonoEffectColor(int nargs, int result) {
    const int a = First(nargs);
    if (EffectDesc* e = FindEffect("mono"))
        for (int i = 0; i < 3; ++i)
            e->color[i] = Num(a + i) / 255.0f;
    VM::ReturnNil(result);
}

// Takes six numbers: the first three are the gel's colour and the next three its fade colour.
void DSetGelEffectColor(int nargs, int result) {
    const int a = First(nargs);
    if (EffectDesc* e = FindEffect("gel"))
        for (int i = 0; i < 3; ++i) {
            e->color[i] = Num(a + i) / 255.0f;
            e->fadeColor[i] = Num(a + 3 + i) / 255.0f;
        }
    VM::ReturnNil(result);
}

void DSetMotionBlurEffect(int nargs, int result) {
    Overlay::SetMotionBlurEffect(Num(First(nargs)));
    VM::ReturnNil(result);
}

void DEnableDarkenFrame(int nargs, int result) {
    Overlay* o = Overlay::mpOverlay;
    // While a cutscene has the no-darken flag set, the call is ignored, including one that would
    // switch darkening off.
    if (o && !(o->mnCutsceneFlags & Overlay::kCutsceneNoDarken)) {
        const int a = First(nargs), n = nargs - a;
        // These hold when the call leaves an argument out: with none at all, layer 8 is darkened
        // by 0.5.
        int enable = 1, layer = 8;
        float amount = 0.5f;
        // a flag as the value it holds: a number, or a boolean's 0 or 1
        if (n >= 1 && n <= 4) enable = VM::IsNumber(a) ? Int(a) : int(VM::GetStack(a)->value);
        // The layer is read only with three or four arguments and the amount only with four; the
        // second argument is not read.
        if (n == 3 || n == 4) {
            layer = ElementArgs::Int(a + 2);
            // a layer the overlay does not have darkens none: refused, not wrapped into one it has
            if (layer < 0 || layer >= Overlay::kLayers) {
                VM::Error("overlay:enabledarkenframe - layer %d: the layers are 0 to %d", layer, Overlay::kLayers - 1);
                return VM::ReturnNil(result);
            }
        }
        if (n == 4) amount = Num(a + 3);
        // The layer was checked against kLayers above, before the cast to char could change its
        // value.
        Overlay::EnableDarkenFrame(enable, Overlay::IsSystemCondition() ? 1 : 0, char(layer), amount);
    }
    VM::ReturnNil(result);
}

// Lets go of a held fade callback without calling it.
void Forget(VM::VMObject*& cb) {
    // The lock is released only while the VM exists, but the pointer is cleared in either case so
    // that it cannot be unlocked twice.
    if (cb && VM::IsCreated()) VM::UnlockObject(cb);
    cb = nullptr;
}
// Locks the function so that it stays alive while only the overlay refers to it. UpdateFading,
// Flush or Forget releases it.
VM::VMObject* Hold(int slot) {
    VM::VMObject* f = VM::GetStack(slot)->Object();
    if (f) VM::LockObject(f);
    return f;
}

// Starts at full cover and runs down, even if another fade is under way. The arguments are the
// time, then a callback, then three colour parts; the colour is used only when all five are given
// and is black otherwise.
void DFadeIn(int nargs, int result) {
    Overlay* o = Overlay::mpOverlay;
    const int a = First(nargs), n = nargs - a;
    if (o) {
        o->mbFading = 1;
        Forget(o->mpFadeInCB); // a fade-in started over: its earlier callback is let go
        Overlay::SetFadeColor(0, 0, 0);
        if (n == 5) Overlay::SetFadeColor(Num(a + 2), Num(a + 3), Num(a + 4));
        if ((n == 2 || n == 5) && VM::IsFunction(a + 1)) o->mpFadeInCB = Hold(a + 1);
        o->mfFadeAmount = 1.0f;
        // Negative, so that UpdateFading counts down: a time of 2 gives -0.5 and takes the amount
        // from 1 to 0.
        o->mfFadeRate = -RateOf(Num(a));
    }
    VM::ReturnNil(result);
}

void DFadeOut(int nargs, int result) {
    Overlay* o = Overlay::mpOverlay;
    const int a = First(nargs), n = nargs - a;
    // Unlike fadein, a fade-out is ignored while another fade is running. The amount is not reset,
    // so it climbs from wherever it stands.
    if (o && !o->mbFading) {
        o->mfFadeRate = RateOf(Num(a));
        o->mbFading = 1;
        Forget(o->mpFadeOutCB);
        Overlay::SetFadeColor(0, 0, 0);
        // The number of arguments, and for two or five also the type of the second one, decides
        // what follows the time: a callback, a hold at full cover or a colour. With five, a
        // function is followed by the colour, while a number starts the colour and the hold comes
        // last.
        if (n == 2) {
            if (VM::IsFunction(a + 1)) o->mpFadeOutCB = Hold(a + 1);
            else if (VM::IsNumber(a + 1)) o->mfFadeHold = Num(a + 1);
        } else if (n == 3) {
            if (VM::IsFunction(a + 1)) o->mpFadeOutCB = Hold(a + 1);
            o->mfFadeHold = Num(a + 2);
        } else if (n == 4) {
            Overlay::SetFadeColor(Num(a + 1), Num(a + 2), Num(a + 3));
        } else if (n == 5) {
            if (VM::IsFunction(a + 1)) {
                o->mpFadeOutCB = Hold(a + 1);
                Overlay::SetFadeColor(Num(a + 2), Num(a + 3), Num(a + 4));
            } else if (VM::IsNumber(a + 1) && VM::IsNumber(a + 4)) {
                Overlay::SetFadeColor(Num(a + 1), Num(a + 2), Num(a + 3));
                o->mfFadeHold = Num(a + 4);
            }
        } else if (n >= 6) {
            VM::Error("Syntax Error: overlay:fadeout - There should be 1, 2, 4 or 5 arguements!\n");
        }
        // UpdateFading ends the fade once the hold has counted down to 0. A NaN or infinite hold
        // would never get there, and the callback would never run.
        if (!std::isfinite(o->mfFadeHold)) o->mfFadeHold = 0.0f;
    }
    VM::ReturnNil(result);
}

// A texture key from a script value: a number is taken as the key itself and a string is hashed.
// Anything else gives 0, which LoadFadingTexture replaces with its default.
u32 KeyArg(int slot) {
    if (VM::IsNumber(slot)) {
        float f;
        // The limit keeps the value near the 32-bit range and also rejects NaN. Going through long
        // long makes a negative number wrap in a defined way: -1 becomes 0xFFFFFFFF.
        return ScriptArg::Number(slot, &f) && std::fabs(f) < 4.2e9f ? u32(static_cast<long long>(f)) : 0;
    }
    if (VM::IsString(slot)) {
        char buf[256];
        return Cinder::Crc32(VM::Var2String(VM::GetStack(slot), buf)).Value();
    }
    return 0;
}

void DLoadFadingTexture(int nargs, int result) {
    const int a = First(nargs);
    Overlay::LoadFadingTexture(nargs > a ? KeyArg(a) : 0, nargs > a + 1 ? KeyArg(a + 1) : 0);
    VM::ReturnNil(result);
}

void DFreeFadingTexture(int, int result) {
    Overlay::FreeFadingTexture();
    VM::ReturnNil(result);
}

// The address of the setting is the template argument, so each setting gets a plain function the
// table can hold without a body of its own.
template <int* Flag> void DSetFlag(int nargs, int result) {
    *Flag = Int(First(nargs));
    VM::ReturnNil(result);
}
template <float* Value> void DSetValue(int nargs, int result) {
    const float v = Num(First(nargs));
    // A value that is not finite leaves the previous setting in place.
    if (std::isfinite(v)) *Value = v;
    VM::ReturnNil(result);
}
void DGet3dEffectEnabled(int, int result) {
    VM::ReturnBool(result, Overlay::bis3dEffectEnabled != 0);
}
} // namespace

// Appends to the caller's rows and keeps those already there. The local array may go out of scope
// afterwards because insert copies its entries.
void OverlayScript_AddFadeFunctions(std::vector<OverlayScriptRow>& rows) {
    const OverlayScriptRow add[] = {
        {"setmonoeffect", DSetEffect<&kMono>},
        {"setblureffect", DSetEffect<&kBlur>},
        {"setcontrasteffect", DSetEffect<&kContrast>},
        {"setdepthblureffect", DSetEffect<&kDepthBlur>},
        {"setgeleffect", DSetEffect<&kGel>},
        {"setbloomeffect", DSetEffect<&kBloom>},
        {"setstrobeeffect", DSetEffect<&kStrobe>},
        {"setgloweffect", DSetEffect<&kGlow>},
        {"setmonoeffectcolor", DSetMonoEffectColor},
        {"setgeleffectcolor", DSetGelEffectColor},
        {"setmotionblureffect", DSetMotionBlurEffect},
        {"enabledarkenframe", DEnableDarkenFrame},
        {"fadein", DFadeIn},
        {"fadeout", DFadeOut},
        {"loadfadingtexture", DLoadFadingTexture},
        {"freefadingtexture", DFreeFadingTexture},
        {"set3deffectenabled", DSetFlag<&Overlay::bis3dEffectEnabled>},
        {"set3dhalftoningenabled", DSetFlag<&Overlay::bIsHalfToningEnabled>},
        {"set3dcolorscheme", DSetValue<&Overlay::vColorScheme>},
        {"set3dcameradistance", DSetValue<&Overlay::vCameraDistance>},
        {"set3dskewvalue", DSetValue<&Overlay::vFrustumSkewValue>},
        {"get3deffectenabled", DGet3dEffectEnabled},
    };
    rows.insert(rows.end(), std::begin(add), std::end(add));
}
