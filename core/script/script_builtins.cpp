// The built-in script functions registered by the script manager.
#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/dyn_array.h"
#include "core/eng_math.h"
#include "core/script/script_mgr.h"
#include "core/script/timer_function.h"
#include "core/script/script_args.h"

namespace {
constexpr float kDegToRad = 0.01745329238474369f;

// Truncation toward zero; values beyond the integer range saturate as the console's conversion does.
int Truncate(float x) {
    // NaN is the one value unequal to itself. All three tests must stay ahead of the cast, which
    // is undefined for NaN and for values an int cannot hold.
    if (!(x == x)) return 0;
    if (x >= 2147483648.0f) return 0x7FFFFFFF;
    if (x <= -2147483648.0f) return int(0x80000000u);
    return int(x);
}

// A number field of a position table; 0 when it is missing, of another kind, or not finite (reported).
float Field(const VM::VMObject* table, u32 key) {
    const VM::VarType* v = VM::GetTableVar(table, key);
    // A missing or non-number field counts as 0 without a report; VM::Error is reached just for
    // infinity and NaN.
    if (!v || v->type != VM::TYPE_NUMBER) return 0.0f;
    if (std::isfinite(v->Number())) return v->Number();
    VM::Error("%s - Error, a position field %08x is not a finite number", ScriptArg::RunningName(), unsigned(key));
    return 0.0f;
}

constexpr u32 kKeyX = Cinder::Crc32("x");
constexpr u32 kKeyY = Cinder::Crc32("y");
constexpr u32 kKeyZ = Cinder::Crc32("z");
constexpr u32 kKeyAngle = Cinder::Crc32("angle");
} // namespace

void DScriptMgr::DPrint(int, int result) {
    VM::ReturnNil(result);
}

void DScriptMgr::DRandom(int, int result) {
    // The remainder has 10001 possible values, so both ends, 0 and 1, can come up: a raw 12501
    // leaves 2500 and returns 0.25.
    VM::ReturnNumber(result, float(eng::rand() % 10001) * 0.0001f);
}

void DScriptMgr::DIRandom(int, int result) {
    if (!VM::IsNumber(0)) {
        VM::Error("Syntax is irandom(max)");
        return;
    }
    int n = Truncate(VM::GetNumber(0));
    if (n <= 0) {
        VM::Error("Parameter to irandom, must be a integer greater than 0");
        return;
    }
    int r = eng::rand();
    // The result runs from 1 to n, not from 0. Below 11 the remainder is taken over 11 * n and cut
    // into n bands of 11: with n = 3 and r = 25, 25 % 33 = 25, 25 / 11 = 2, result 3. From 11 up
    // it is the plain remainder plus one: n = 20 and r = 45 give 6.
    int v = n < 11 ? (r % (11 * n)) / 11 + 1 : r % n + 1;
    VM::ReturnNumber(result, float(v));
}

void DScriptMgr::DTimestamp(int, int result) {
    // Update counts in milliseconds and scripts see seconds, so 1500 is returned as 1.5.
    VM::ReturnNumber(result, float(mvTimestamp) / 1000.0f);
}

void DScriptMgr::DCrc32(int, int result) {
    if (!VM::IsString(0)) {
        VM::Error("DScriptMgr::DCrc32, Error, syntax is crc32(\"name\")");
        return;
    }
    const char* text = VM::GetString(0)->Text();
    // At most the first 255 characters enter the hash, so longer texts that differ later on share
    // a key.
    size_t len = strnlen(text, 255);
    VM::VarType key{};
    // The hash goes back as userdata because a float number cannot hold every 32-bit value
    // exactly. DSetVarConstant accepts this same kind as its variable key.
    key.Set(VM::TYPE_USERDATA, Cinder::Crc32(text, len, true));
    VM::ReturnValue(result, &key);
}

void DScriptMgr::DVDist(int, int result) {
    if (!VM::IsTable(0) || !VM::IsTable(1)) {
        VM::Error("DScriptMgr::DVDist, Error, syntax is vdist(vector1, vector2)");
        return;
    }
    const VM::VMObject* a = VM::GetTable(0);
    const VM::VMObject* b = VM::GetTable(1);
    // Coordinates go through Field, so an absent one counts as 0: {x=3, y=4} against an empty
    // table gives 5.
    float dx = Field(a, kKeyX) - Field(b, kKeyX);
    float dy = Field(a, kKeyY) - Field(b, kKeyY);
    float dz = Field(a, kKeyZ) - Field(b, kKeyZ);
    VM::ReturnNumber(result, float(eng::sqrt(double(dx * dx + dy * dy + dz * dz))));
}

void DScriptMgr::DCos(int, int result) {
    // Scripts give angles in degrees, so 60 yields about 0.5.
    VM::ReturnNumber(result, std::cos(VM::GetNumber(0) * kDegToRad));
}

void DScriptMgr::DSin(int, int result) {
    VM::ReturnNumber(result, std::sin(VM::GetNumber(0) * kDegToRad));
}

void DScriptMgr::DMod(int, int result) {
    if (!VM::IsNumber(0) || !VM::IsNumber(1))
        VM::Error("DScriptMgr::DMod, Error, syntax is mod(number, number)");
    // Both operands lose their fraction before the division, and the remainder takes the sign of
    // the dividend: mod(-7.9, 3) works on -7 and 3 and gives -1.
    int a = Truncate(VM::GetNumber(0));
    int b = Truncate(VM::GetNumber(1));
    // A zero divisor gives 0; so does -1, whose quotient of the lowest integer overflows.
    int r = (b == 0 || b == -1) ? 0 : a % b;
    VM::ReturnNumber(result, float(r));
}

void DScriptMgr::DFMod(int, int result) {
    if (!VM::IsNumber(0) || !VM::IsNumber(1))
        VM::Error("DScriptMgr::DFMod, Error, syntax is fmod(number, number)");
    // Unlike mod, fractions are kept: fmod(7.5, 2) gives 1.5.
    VM::ReturnNumber(result, std::fmod(VM::GetNumber(0), VM::GetNumber(1)));
}

void DScriptMgr::DCreateTimer(int, int result) {
    if (!VM::IsFunction(0)) {
        VM::Error("DScriptMgr::DCreateTimer, Error, syntax is createtimer(function, period, repeat)");
        VM::ReturnNil(result);
        return;
    }
    // Period and repeat fall back to 0 when absent or not usable. The last argument tells the
    // timer whether a pause is in force at its creation.
    TimerFunction* t = new TimerFunction(VM::GetFunction(0), ScriptArg::NumberOr(1, 0.0f),
                                         Truncate(ScriptArg::NumberOr(2, 0.0f)), mvPauseRefCount > 0);
    // Once added, the timer belongs to mpTimerFuncs, and Update, Flush or Destroy deletes it. If
    // the add fails nothing else holds the pointer, so it is deleted here.
    if (!t || !DynArray_Add(mpTimerFuncs, &t)) {
        delete t;
        VM::Error("DScriptMgr::DCreateTimer, Error, out of memory");
        VM::ReturnNil(result);
        return;
    }
    VM::ReturnTable(result, t->GetKestrelTable());
}

// These three are registered by Create under their kestrel_ names, so scripts can call them
// although they do nothing.
void DScriptMgr::DPrintStats(int, int) {}
void DScriptMgr::DResetStats(int, int) {}
void DScriptMgr::DPrintAllVars(int, int) {}

void DScriptMgr::DRound(int, int result) {
    if (!VM::IsNumber(0)) VM::Error("DScriptMgr::DRound, Error, syntax is round(number)");
    VM::ReturnNumber(result, float(Truncate(VM::GetNumber(0) + 0.5f)));
}

void DScriptMgr::DSetVarConstant(int, int result) {
    if (!VM::IsUserdata(0)) {
        // The userdata value is used directly as the variable's key; a key with no variable is
        // passed over without a report.
        VM::Error("DScriptMgr::DSetVarConstant, Error, syntax is variable(crc)");
    } else if (VM::VarType* v = VM::GetVar(VM::GetStack(0)->value)) {
        v->flag = 1;
    }
    VM::ReturnNil(result);
}

void DScriptMgr::Table2PosAngle(const VM::VMObject* table, V_t* position, float* angle) {
    position->x = Field(table, kKeyX);
    position->y = Field(table, kKeyY);
    position->z = Field(table, kKeyZ);
    // The table holds degrees and the caller receives radians, so 90 becomes about 1.5708. Pass a
    // null angle when just the position is wanted.
    if (angle) *angle = Field(table, kKeyAngle) * kDegToRad;
}

VM::VMObject* DScriptMgr::PosAngle2Table(const V_t* position, float angle) {
    VM::VMObject* t = VM::NewTable(nullptr);
    if (!t) return nullptr;
    VM::VarType v{};
    v.SetNumber(position->x);
    VM::SetTableVar(t, kKeyX, &v);
    v.SetNumber(position->y);
    VM::SetTableVar(t, kKeyY, &v);
    v.SetNumber(position->z);
    VM::SetTableVar(t, kKeyZ, &v);
    // The angle is stored unconverted, so it must already be in degrees if Table2PosAngle is to
    // read the table back.
    v.SetNumber(angle);
    VM::SetTableVar(t, kKeyAngle, &v);
    return t;
}
