// The script class "charactercomponent": 31 functions, each under its short name and under
// "charactercomponent_" and the short name. Player numbers from scripts count from 1; numbers outside
// 1 to 4 are refused with a report, never used as an index.
#include <cstring>

#include "anim/character.h"
#include "objects/character_component.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "core/script/script_args.h"
#include "render/skin_mesh.h"

namespace {
// Kept between calls so that the table is built once per script machine. The pointer means
// something only while gnCharacterClassGeneration equals VM::Generation().
VM::VMObject* gpCharacterClass = nullptr;
unsigned gnCharacterClassGeneration = 0; // the script machine the class was made in
} // namespace

// The handlers behind the class table. nargs counts the object itself, so script argument k sits
// in slot k and was given when nargs > k. Each handler writes its result on every path, including
// when there is no component to act on.
struct CharacterComponentScript {
    // The component the script called on, or null when the object is of another type. The type is
    // checked before the cast, and the handlers treat null as nothing to do.
    static CharacterComponent* Self() {
        KestrelObject* o = KestrelObject::GetThis(int(CharacterComponent::kScriptTypeId));
        return o && o->IsKestrelType(int(CharacterComponent::kScriptTypeId)) ? static_cast<CharacterComponent*>(o)
                                                                               : nullptr;
    }
    // Null both when the call is not on a character component and when the component has no
    // character at the moment, so one test in a handler covers both.
    static Character* Char() {
        CharacterComponent* c = Self();
        return c ? c->mpCharacter : nullptr;
    }
    // A slot that is not a number gives its raw value word here, where Num falls back to 0. Player
    // relies on this too: a wrong type is judged by that raw word.
    static int Int(int slot) { return VM::IsNumber(slot) ? ScriptArg::IntOr(slot, 0) : int(VM::GetStack(slot)->value); }
    static float Num(int slot) { return ScriptArg::NumberOr(slot, 0.0f); }
    // The slot's word with no type check or conversion. Handlers use it for ids such as animation,
    // object and marker names.
    static u32 Key(int slot) { return VM::GetStack(slot)->value; }
    // Null when the slot holds no function, so an omitted or nil callback reaches the component as
    // a null pointer.
    static VM::VMObject* Fn(int slot) { return VM::IsFunction(slot) ? VM::GetFunction(slot) : nullptr; }
    // The player index of a script's player number (1 to 4), or -1 (reported).
    static int Player(int slot, const char* what) {
        const int p = Int(slot);
        // Script player 1 becomes index 0 and player 4 becomes index 3; 0 or 5 falls through to
        // the report and gives -1. Callers must test for a negative result before they index or
        // shift with it.
        if (p >= 1 && p <= CharacterComponent::kPaintPlayers) return p - 1;
        VM::Error("CharacterComponent::%s - Error, player %d is not 1 to 4\n", what, p);
        return -1;
    }

    static void DPlayAnim(int nargs, int result) {
        const int args = nargs - 1;
        if (args < 1 || args > 4)
            VM::Error("Error: Syntax is charactercomponent:playanim('anim_name', nloops=[0-x], end_cb=nil) ***\n");
        if (CharacterComponent* c = Self()) {
            // A missing or non-numeric count means 1. Only the low byte is kept, and a result over
            // 100 becomes 0: 3 stays 3, -1 turns into 255 and then 0, and 300 turns into 44.
            int loops = args >= 2 && VM::IsNumber(2) ? ScriptArg::IntOr(2, 1) & 0xFF : 1;
            if (loops > 100) loops = 0;
            const float blend = args >= 4 ? ScriptArg::NumberOr(4, 5.0f) : 5.0f;
            c->PlayAnim(int(Key(1)), blend, args >= 3 ? Fn(3) : nullptr, loops);
        }
        VM::ReturnNil(result);
    }
    static void DMaskAnim(int nargs, int result) {
        if (Character* ch = Char()) {
            // The mask is looked up by its id together with the descriptor type
            // "characterblendmask", so the same id under another type does not match.
            const auto* mask = static_cast<const CharacterBlendMaskDesc*>(
                DescMgr::FindID(int(Key(2)), int(Cinder::Crc32("characterblendmask").Value())));
            const float blend = nargs > 4 ? ScriptArg::NumberOr(4, 5.0f) : 5.0f;
            const int hold = nargs > 5 ? Int(5) : 0;
            // The order differs from the script's: script argument 3 goes in after the two null
            // pointers, while argument 4 is the blend and argument 5 the hold value.
            ch->PlayMaskOverrideAnim(int(Key(1)), mask, blend, nullptr, nullptr, Int(3), 1, hold);
        }
        VM::ReturnNil(result);
    }
    static void DStopMaskAnim(int, int result) {
        if (Character* ch = Char()) ch->StopMaskOverrideAnim();
        VM::ReturnNil(result);
    }
    static void DSetMaskAimPos(int, int result) {
        if (Character* ch = Char()) ch->mfMaskAimPos = Num(1);
        VM::ReturnNil(result);
    }
    static void DSetAnimSpeed(int, int result) {
        if (CharacterComponent* c = Self()) c->SetAnimSpeed(Num(1));
        VM::ReturnNil(result);
    }
    static void DSetScale(int nargs, int result) {
        if (CharacterComponent* c = Self()) {
            const float s = Num(1);
            // Stored on the component before the character is looked at, so the scale is
            // remembered even when there is no character.
            c->mfScale = s;
            if (Character* ch = c->mpCharacter) {
                const float time = nargs > 2 ? Num(2) : 0.0f;
                if (time > 0) {
                    ch->mfTargetScale = s;
                    // The current scale is left alone and only the target and rate are set. Going
                    // from 2 to 1 over a time of 4 gives a rate of -0.25. The branch needs time >
                    // 0, which also keeps this division from dividing by zero.
                    ch->mfScaleRate = (s - ch->mfScale) / time;
                } else { // at once, and a gradual change under way ends here rather than going on from s
                    ch->mfScale = ch->mfTargetScale = s;
                    ch->mfScaleRate = 0;
                }
            }
        }
        VM::ReturnNil(result);
    }
    static void DSetModulateColor(int, int result) {
        // Script colours run from 0 to 255 and are scaled to 0 to 1, so 51 becomes 0.2. The first
        // argument picks the material.
        if (Character* ch = Char())
            ch->SetModulateColorByMaterial(u32(Int(1)), Num(2) / 255.0f, Num(3) / 255.0f, Num(4) / 255.0f);
        VM::ReturnNil(result);
    }
    static void DSetGlowByMaterial(int, int result) {
        if (CharacterComponent* c = Self()) c->SetGlow(Int(1), Num(2), Num(3));
        VM::ReturnNil(result);
    }
    static void DSetGlowForMesh(int, int result) {
        // Uses the same SetGlow as the by-material call, with 255 in the material's place, so the
        // two script values sit one slot lower.
        if (CharacterComponent* c = Self()) c->SetGlow(255, Num(1), Num(2));
        VM::ReturnNil(result);
    }
    static void DSetCharTexture(int, int result) {
        if (Character* ch = Char()) ch->ChangeTextureIndex(Int(1));
        VM::ReturnNil(result);
    }
    static void DSwitchChar(int, int result) {
        if (CharacterComponent* c = Self()) c->SwitchChar(int(Key(1)));
        VM::ReturnNil(result);
    }
    static void DChangeAnimTable(int, int result) {
        if (Character* ch = Char()) ch->ChangeAnimTable(int(Key(1)));
        VM::ReturnNil(result);
    }
    // The third argument defaults to 1 and the callback to null when the script leaves them out.
    static void DAttachObject(int nargs, int result) {
        if (CharacterComponent* c = Self())
            c->AttachObject(int(Key(1)), int(Key(2)), nargs > 3 ? Int(3) : 1, nargs > 4 ? Fn(4) : nullptr);
        VM::ReturnNil(result);
    }
    static void DDetachObject(int nargs, int result) {
        if (CharacterComponent* c = Self()) c->DettachObject(int(Key(1)), nargs > 2 ? int(Key(2)) : 0);
        VM::ReturnNil(result);
    }
    static void DSetRenderReadyCB(int, int result) {
        // SetCallback is given the address of the field, so the three ready callbacks share one
        // routine and differ only in which pointer it replaces.
        if (CharacterComponent* c = Self()) c->SetCallback(&c->mpRenderReadyCB, Fn(1));
        VM::ReturnNil(result);
    }
    static void DSetTextureReadyCB(int, int result) {
        if (CharacterComponent* c = Self()) c->SetCallback(&c->mpTextureReadyCB, Fn(1));
        VM::ReturnNil(result);
    }
    static void DSetPaletteReadyCB(int, int result) {
        if (CharacterComponent* c = Self()) c->SetCallback(&c->mpPaletteReadyCB, Fn(1));
        VM::ReturnNil(result);
    }
    static void DSetBrushColor(int, int result) {
        CharacterComponent* c = Self();
        // The player number is examined only when there is a component, so a call on the wrong
        // object makes no report. A p of -1 covers both failures, and the single test below is
        // enough.
        const int p = c ? Player(1, "DSetBrushColor") : -1;
        if (p >= 0) c->SetBrushColor(p, Int(2), Int(3), Int(4));
        VM::ReturnNil(result);
    }
    static void DSetBrushSize(int, int result) {
        CharacterComponent* c = Self();
        const int p = c ? Player(1, "DSetBrushSize") : -1;
        if (p >= 0) c->SetBrushSize(p, Int(2));
        VM::ReturnNil(result);
    }
    static void DPaintToTexture(int, int result) {
        CharacterComponent* c = Self();
        const int p = c ? Player(1, "DPaintToTexture") : -1;
        if (p >= 0) {
            // One bit for each player, added to those already set: player 1 sets 0x01 and player 3
            // sets 0x04. Nothing is painted here; the request is only recorded.
            c->mnPaintMask |= u8(1u << p);
            // The texture and the four map values are held once for the component, not per player,
            // so the latest call decides them. Slots 3 to 6 fill mafPaintMap[0] to [3].
            c->mvPaintTexture = Key(2);
            for (int i = 0; i < 4; ++i)
                c->mafPaintMap[i] = Num(3 + i);
        }
        VM::ReturnNil(result);
    }
    static void DCountPixel(int, int result) {
        CharacterComponent* c = Self();
        const int p = c ? Player(1, "DCountPixel") : -1;
        // Unlike the other handlers this one answers with a number, and gives 0 for a refused
        // player or a missing component so that the script can still do arithmetic on it.
        VM::ReturnNumber(result, p >= 0 ? float(c->CountPixel(p)) : 0.0f);
    }
    static void DFlush(int, int result) {
        if (CharacterComponent* c = Self()) c->Flush();
        VM::ReturnNil(result);
    }
    static void DSetTextureColor(int, int result) {
        if (CharacterComponent* c = Self()) {
            // Only stores the request. The first two entries are raw ids, the third goes through
            // Int so that a script number is converted.
            c->maPendingBlend[0] = Key(1);
            c->maPendingBlend[1] = Key(2);
            c->maPendingBlend[2] = u32(Int(3));
        }
        VM::ReturnNil(result);
    }
    static void DSetMeshGroupRender(int, int result) {
        if (Character* ch = Char())
            if (ch->mpSkinMesh) ch->mpSkinMesh->SetRenderingGroupWithTexture(Key(1), Int(2), nullptr);
        VM::ReturnNil(result);
    }
    static void DSetHeightOffset(int, int result) {
        if (Character* ch = Char()) ch->SetCharacterYOffset(Num(1));
        VM::ReturnNil(result);
    }
    static void DSetMarkerOffset(int, int result) {
        // Self() can be used without a test because Char() returned a character, which it does
        // only when Self() is not null. MarkerId turns the script's marker name into the id the
        // character uses.
        if (Character* ch = Char()) ch->SetMarkerOffset(Self()->MarkerId(int(Key(1))), Num(2), Num(3), Num(4));
        VM::ReturnNil(result);
    }
    static void DSetMarkerRotation(int, int result) {
        if (Character* ch = Char()) ch->SetMarkerRotation(Self()->MarkerId(int(Key(1))), u32(Int(2)));
        VM::ReturnNil(result);
    }
    static void DSetMarkerRotationEnable(int, int result) {
        if (CharacterComponent* c = Self()) c->SetMarkerRotationEnable(Int(1));
        VM::ReturnNil(result);
    }
    static void DSetMarkerRotationRadius(int, int result) {
        if (CharacterComponent* c = Self()) c->SetWheelRadius(Num(1));
        VM::ReturnNil(result);
    }
    static void DClone(int, int result) {
        CharacterComponent* c = Self();
        // The argument must be a table that belongs to a character component. It gets the same
        // type check as Self, and nothing is cloned unless both ends pass.
        KestrelObject* o = VM::IsTable(1) ? KestrelObject::GetThis(VM::GetStack(1), int(CharacterComponent::kScriptTypeId))
                                          : nullptr;
        auto* other = o && o->IsKestrelType(int(CharacterComponent::kScriptTypeId)) ? static_cast<CharacterComponent*>(o)
                                                                                     : nullptr;
        if (c && other) c->Clone(other);
        VM::ReturnNil(result);
    }
    static void DSetRender(int, int result) {
        if (CharacterComponent* c = Self()) c->SetNoCulling(Int(1) != 0);
        VM::ReturnNil(result);
    }
};

// Builds the class table on the first request and returns the kept one afterwards. Returns null
// when no script machine exists and no table is kept, or when the table cannot be made.
VM::VMObject* CharacterComponent::GetKestrelClass() {
    // The old pointer is dropped without an unlock, since the object belonged to a machine that no
    // longer exists. The code below then builds a new table.
    if (gpCharacterClass && gnCharacterClassGeneration != VM::Generation()) gpCharacterClass = nullptr; // its machine went
    if (gpCharacterClass || !VM::IsCreated()) return gpCharacterClass;
    gpCharacterClass = VM::NewTable(nullptr);
    if (!gpCharacterClass) return nullptr;
    gnCharacterClassGeneration = VM::Generation();
    // Only a C++ pointer refers to the table at this point, which the script collector cannot see,
    // so the lock keeps it from being collected.
    VM::LockObject(gpCharacterClass);
    using S = CharacterComponentScript;
    // args counts the object as well: setbrushcolor has 5 for the object, a player and three
    // colour values. -1 is used for the handlers that read nargs to find out which optional
    // arguments were given.
    struct Row {
        const char* name;
        int args;
        void (*fn)(int, int);
    };
    static const Row kRows[] = {
        {"playanim", -1, S::DPlayAnim},
        {"maskanim", -1, S::DMaskAnim},
        {"stopmaskanim", 1, S::DStopMaskAnim},
        {"setmaskaimpos", 2, S::DSetMaskAimPos},
        {"setanimspeed", 2, S::DSetAnimSpeed},
        {"setscale", -1, S::DSetScale},
        {"setmodulatecolorbymaterial", 5, S::DSetModulateColor},
        {"setglowintensitybymaterial", 4, S::DSetGlowByMaterial},
        {"setglowintensityformesh", 3, S::DSetGlowForMesh},
        {"setchartexture", 2, S::DSetCharTexture},
        {"switchchar", 2, S::DSwitchChar},
        {"changeanimtable", 2, S::DChangeAnimTable},
        {"attachobject", -1, S::DAttachObject},
        {"detachobject", -1, S::DDetachObject},
        {"setrenderreadycb", 2, S::DSetRenderReadyCB},
        {"settexturereadycb", 2, S::DSetTextureReadyCB},
        {"settexturepalettereadycb", 2, S::DSetPaletteReadyCB},
        {"setbrushcolor", 5, S::DSetBrushColor},
        {"setbrushsize", 3, S::DSetBrushSize},
        {"painttotexture", 7, S::DPaintToTexture},
        {"countpixel", 2, S::DCountPixel},
        {"flush", 1, S::DFlush},
        {"settexturecolor", 4, S::DSetTextureColor},
        {"setmeshgrouprender", 3, S::DSetMeshGroupRender},
        {"setcharacterheightoffset", 2, S::DSetHeightOffset},
        {"setmarkeroffset", 5, S::DSetMarkerOffset},
        {"setmarkerrotation", 3, S::DSetMarkerRotation},
        {"setmarkerrotationenable", 2, S::DSetMarkerRotationEnable},
        {"setmarkerrotationradius", 2, S::DSetMarkerRotationRadius},
        {"clone", 2, S::DClone},
        {"setrender", 2, S::DSetRender},
    };
    // Adding or removing a row stops the build until the number here is changed as well.
    static_assert(sizeof kRows / sizeof kRows[0] == 31);
    for (const Row& r : kRows) {
        char longName[64] = "charactercomponent_";
        // The prefix takes 19 characters, which leaves 44 for the short name and one for the
        // terminator; a longer name would be cut. The buffer is set up anew for each row, so names
        // do not pile up.
        std::strncat(longName, r.name, sizeof longName - std::strlen(longName) - 1);
        DScriptMgr::AddClassFunction(gpCharacterClass, r.name, longName, r.args, r.fn, nullptr);
    }
    return gpCharacterClass;
}

void CharacterComponent::DestroyKestrelClass() {
    if (!gpCharacterClass) return;
    // The lock is given back only to the machine that holds it. In any other case the table went
    // with its machine, and just the pointer is cleared so that GetKestrelClass can start afresh.
    if (VM::IsCreated() && gnCharacterClassGeneration == VM::Generation()) VM::UnlockObject(gpCharacterClass);
    gpCharacterClass = nullptr;
}
