// The call sweep: every native function the script machine holds, found through its registries (the
// class tables of the live objects' tables, the global tables, the global functions), called as a script
// calls it with what a script can hold: the object itself, what its getters give, nil, an object of
// another class, words, and numbers at 0, tiny, huge, negative and not finite. After each call the
// object's getters must give no NaN. A crash or a read of freed memory ends the process (the sanitized
// build names it); ZORIX_SWEEP_TRACE=1 prints each function before its calls.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/script/kestrel_object.h"
#include "core/script/script_args.h"
#include "core/script/vm.h"

namespace ScriptSweep {

struct Value {
    VM::VarType v;
    std::string label;
};

struct Method {
    VM::VMObject* fn;
    std::string name;
    int params; // as registered: the object counts as one; -1 takes any number
};

// What a sweep calls: the methods of an object's table (self is that table) or the global functions (no
// self). A class is known by its class table, or by the table itself when it has none.
struct Subject {
    std::string name;
    const VM::VMObject* klass = nullptr;
    VM::VMObject* table = nullptr;
    std::vector<Method> methods;
};

struct Find {
    std::string call;
    std::string what;
};

inline std::string NameOf(const VM::FunctionRecord* f) {
    if (const char* name = ScriptArg::FunctionName(f->key)) return name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", f->key);
    return hex;
}

inline bool IsNative(const VM::VarType* v) {
    return v->type == VM::TYPE_FUNCTION && v->Object()->kind == VM::KIND_FUNCTION &&
           v->Object()->Function()->native;
}

inline void EachEntry(const VM::VMObject* table, const std::function<void(VM::TableEntry*)>& f) {
    for (int b = 0; b < VM::kTableBuckets; ++b)
        for (VM::TableEntry* e = table->Table()->heads[b]; e; e = e->next)
            f(e);
}

inline bool IsLiveTable(const VM::VMObject* o) {
    return o->kind == VM::KIND_TABLE && o->refCount > 0;
}

// The native object bound to the table, or null.
inline bool Bound(const VM::VMObject* table) {
    const VM::TableEntry* e = VM::FindOwnEntry(table, KestrelObject::kObjectKey);
    return e && e->value.type == VM::TYPE_USERDATA && e->value.flag == KestrelObject::kBoundMark &&
           e->value.value;
}

// The native functions a table answers to: its class table's, then its own ones no class entry hides.
inline std::vector<Method> MethodsOf(const VM::VMObject* table) {
    std::vector<Method> out;
    std::set<u32> keys;
    auto take = [&](const VM::VMObject* t) {
        EachEntry(t, [&](VM::TableEntry* e) {
            if (!IsNative(&e->value) || !keys.insert(e->key).second) return;
            const VM::FunctionRecord* f = e->value.Object()->Function();
            out.push_back({e->value.Object(), NameOf(f), f->params});
        });
    };
    if (table->classTable) take(table->ClassTable());
    take(table);
    std::sort(out.begin(), out.end(), [](const Method& a, const Method& b) { return a.name < b.name; });
    return out;
}

// A live object's table of the class other than the one given, or null.
inline VM::VMObject* LiveOfClass(const VM::VMObject* klass, const VM::VMObject* besides = nullptr) {
    for (int i = 0; i < VM::g_VMObjectSize; ++i) {
        VM::VMObject* o = &VM::maObjects[i];
        if (o == besides || !IsLiveTable(o) || !Bound(o)) continue;
        if ((o->classTable ? o->ClassTable() : o) == klass) return o;
    }
    return nullptr;
}

// Every class the machine holds with a live object (one object each), then the global tables of functions
// whose class has none; the global functions no live object's table holds come last, as one subject
// without a table. left names the functions of class tables without a live object (swept only as globals,
// when they are).
inline std::vector<Subject> Subjects(std::vector<std::string>* left) {
    std::vector<Subject> out;
    std::set<const VM::VMObject*> classes;
    std::set<const VM::FunctionRecord*> held;
    auto add = [&](VM::VMObject* table, const VM::VMObject* klass, std::string name) {
        if (!classes.insert(klass).second) return;
        Subject s{std::move(name), klass, table, MethodsOf(table)};
        for (const Method& m : s.methods)
            held.insert(m.fn->Function());
        if (!s.methods.empty()) out.push_back(std::move(s));
    };
    auto className = [](const VM::VMObject* table) {
        std::vector<Method> m = MethodsOf(table);
        if (m.empty()) return std::string("?");
        const std::string& n = m.front().name;
        return n.substr(0, n.find('_'));
    };
    for (int i = 0; i < VM::g_VMObjectSize; ++i) {
        VM::VMObject* o = &VM::maObjects[i];
        if (IsLiveTable(o) && Bound(o)) add(o, o->classTable ? o->ClassTable() : o, className(o));
    }
    struct Globals {
        std::vector<std::pair<VM::VMObject*, u32>> tables;
        std::vector<VM::VMObject*> functions;
    } globals;
    VM::VarCall(
        [](int key, VM::VarType* v, void* user) {
            auto* g = static_cast<Globals*>(user);
            if (v->type == VM::TYPE_TABLE) g->tables.push_back({v->Object(), u32(key)});
            if (IsNative(v)) g->functions.push_back(v->Object());
        },
        &globals);
    for (auto [t, key] : globals.tables)
        add(t, t->classTable ? t->ClassTable() : t, className(t));
    Subject loose{"globals", nullptr, nullptr, {}};
    std::set<const VM::FunctionRecord*> seen;
    for (VM::VMObject* f : globals.functions) {
        const VM::FunctionRecord* r = f->Function();
        if (held.count(r) || !seen.insert(r).second) continue;
        loose.methods.push_back({f, NameOf(r), r->params});
    }
    std::sort(loose.methods.begin(), loose.methods.end(),
              [](const Method& a, const Method& b) { return a.name < b.name; });
    out.push_back(std::move(loose));
    // function tables of classes without a live object
    for (int i = 0; i < VM::g_VMObjectSize; ++i) {
        VM::VMObject* o = &VM::maObjects[i];
        if (o->kind != VM::KIND_TABLE || classes.count(o)) continue;
        for (const Method& m : MethodsOf(o))
            if (!held.count(m.fn->Function())) {
                left->push_back(m.name);
                held.insert(m.fn->Function());
            }
    }
    return out;
}

inline VM::VarType Number(float f) {
    VM::VarType v{};
    v.SetNumber(f);
    return v;
}
inline VM::VarType Key(const char* word) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, Cinder::Crc32(word).Value());
    return v;
}
inline VM::VarType Table(VM::VMObject* t) {
    VM::VarType v{};
    VM::SetTable(&v, t);
    return v;
}

// The numbers every argument takes: 0, tiny, huge, negative, not finite.
inline std::vector<Value> Numbers() {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<Value> out;
    for (auto [f, label] : std::initializer_list<std::pair<float, const char*>>{
             {0.0f, "0"},
             {1.0f, "1"},
             {1e-30f, "1e-30"},
             {1.4e-45f, "1.4e-45"},
             {1e30f, "1e30"},
             {kMax, "FLT_MAX"},
             {-1.0f, "-1"},
             {-1e30f, "-1e30"},
             {-kMax, "-FLT_MAX"},
             {std::numeric_limits<float>::quiet_NaN(), "NaN"},
             {kInf, "inf"},
             {-kInf, "-inf"}})
        out.push_back({Number(f), label});
    return out;
}

// Words scripts name hands, sides and slots with.
inline std::vector<Value> Words() {
    std::vector<Value> out;
    for (const char* w : {"right", "left", "right_hand"})
        out.push_back({Key(w), std::string("\"") + w + "\""});
    return out;
}

class Sweep {
  public:
    static constexpr int kResult = 60;
    static constexpr int kMaxArgs = 4;

    // Calls not made: "name" or "name: why" (a known fault being mended elsewhere).
    std::set<std::string> skip;
    // One frame of the world: run after each class's calls and after its setters took each number, so
    // that what the calls left is updated.
    std::function<void()> frame;
    // A NaN in the native object's state that no getter shows, described; empty for none.
    std::function<std::string(KestrelObject*)> nativeNaN;
    std::vector<Find> finds;
    int calls = 0, functions = 0;

    // The result of the function called with the values in slots 0...
    static VM::VarType Call(VM::VMObject* fn, const std::vector<VM::VarType>& args) {
        for (int i = 0; i < kResult; ++i)
            VM::GetStack(i)->SetNil();
        for (size_t i = 0; i < args.size(); ++i)
            *VM::GetStack(int(i)) = args[i];
        VM::GetStack(kResult)->SetNil();
        VM::Call(fn, 0, int(args.size()), kResult);
        return *VM::GetStack(kResult);
    }

    // Whether the value is NaN or a table holding a NaN number.
    static bool HasNaN(const VM::VarType& v) {
        if (v.type == VM::TYPE_NUMBER) return std::isnan(v.Number());
        if (v.type != VM::TYPE_TABLE || v.Object()->kind != VM::KIND_TABLE) return false;
        bool nan = false;
        EachEntry(v.Object(), [&](VM::TableEntry* e) {
            nan |= e->value.type == VM::TYPE_NUMBER && std::isnan(e->value.Number());
        });
        return nan;
    }

    // The short name: what follows the class in the registered name.
    static size_t ShortAt(const std::string& n) {
        return n.find('_') == std::string::npos ? 0 : n.find('_') + 1;
    }
    static bool IsGetter(const Method& m) {
        const size_t at = ShortAt(m.name);
        return m.params <= 1 && (m.name.compare(at, 3, "get") == 0 || m.name.compare(at, 2, "is") == 0);
    }
    // The arguments a call gives the function besides the object: as many as it was registered with.
    static int Args(const Subject& s, const Method& m) {
        return std::max(0, std::min(m.params < 0 ? 3 : m.params - (s.table ? 1 : 0), kMaxArgs));
    }

    void Run(std::vector<Subject>& subjects) {
        VM::SetStepBudget(200000);
        for (const Subject& s : subjects)
            if (s.table) VM::LockObject(s.table), mHeld.push_back(s.table);
        const bool trace = std::getenv("ZORIX_SWEEP_TRACE") != nullptr;
        for (size_t s = 0; s < subjects.size(); ++s) {
            Subject& subject = subjects[s];
            // another class's object: the next subject's
            VM::VMObject* other = nullptr;
            for (size_t k = 1; k < subjects.size() && !other; ++k)
                other = subjects[(s + k) % subjects.size()].table;
            if (trace)
                std::printf("sweep: class %s, %zu functions, at %.3f s\n", subject.name.c_str(),
                            subject.methods.size(), Seconds());
            SweepSubject(subject, other, trace);
            if (!frame) continue;
            frame(), frame();
            CheckAll(subject, [&] { return subject.name + ": frames after its calls"; });
            // each number given to every function of the class at once, then left in place over a frame
            for (const Value& v : Numbers()) {
                if (trace)
                    std::printf("sweep: every function of %s given %s\n", subject.name.c_str(),
                                v.label.c_str());
                for (const Method& m : subject.methods) {
                    if (skip.count(m.name)) continue;
                    std::vector<VM::VarType> all(size_t(Args(subject, m)), v.v);
                    if (subject.table) all.insert(all.begin(), Table(Self(subject)));
                    Call(m.fn, all);
                    ++calls;
                }
                frame();
                CheckAll(subject,
                         [&] { return subject.name + ": a frame after its functions took " + v.label; });
            }
        }
        VM::SetStepBudget(-1);
        for (VM::VMObject* t : mHeld)
            VM::UnlockObject(t);
        mHeld.clear();
    }

  private:
    static double Seconds() {
        static const auto start = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The subject's live object: the one swept, or another of its class once that one is gone.
    VM::VMObject* Self(Subject& s) {
        if (!s.table || !s.klass || Bound(s.table)) return s.table;
        if (VM::VMObject* again = LiveOfClass(s.klass)) {
            s.table = again;
            VM::LockObject(again);
            mHeld.push_back(again);
        }
        return s.table;
    }

    std::vector<Value> OwnValues(const Subject& s, VM::VMObject* self) {
        std::vector<Value> out;
        if (!self) return out;
        out.push_back({Table(self), "itself"});
        for (const Method& m : s.methods) {
            if (!IsGetter(m)) continue;
            const VM::VarType v = Call(m.fn, {Table(self)});
            if (v.type == VM::TYPE_TABLE || v.type == VM::TYPE_USERDATA || v.type == VM::TYPE_STRING)
                out.push_back({v, m.name + "()"});
        }
        return out;
    }

    void Hold(const std::vector<Value>& values, bool lock) {
        for (const Value& v : values)
            if (VM::IsCounted(&v.v)) (lock ? VM::LockObject : VM::UnlockObject)(v.v.Object());
    }

    // Getters that gave a NaN are reported once and not asked again.
    template <class Label> void CheckState(const Subject& s, VM::VMObject* self, const Label& call) {
        if (!self || !Bound(self)) return;
        for (const Method& m : s.methods) {
            if (!IsGetter(m) || mNaN.count(m.name)) continue;
            if (HasNaN(Call(m.fn, {Table(self)}))) {
                mNaN.insert(m.name);
                finds.push_back({call(), m.name + " gives NaN"});
            }
        }
    }

    template <class Label> void CheckAll(Subject& s, const Label& call) {
        VM::VMObject* self = Self(s);
        if (!self || !Bound(self)) return;
        CheckState(s, self, call);
        if (!nativeNaN) return;
        const VM::VarType t = Table(self);
        const std::string what = nativeNaN(KestrelObject::GetThis(&t, 0));
        if (!what.empty() && mNaN.insert(s.name + what).second) finds.push_back({call(), what});
    }

    void SweepSubject(Subject& s, VM::VMObject* other, bool trace) {
        VM::VMObject* self = Self(s);
        const std::vector<Value> own = OwnValues(s, self);
        Hold(own, true);
        std::vector<Value> pool = own;
        pool.push_back({VM::VarType{}, "nil"});
        if (other) pool.push_back({Table(other), "another class's object"});
        VM::VarType yes{};
        yes.Set(VM::TYPE_BOOLEAN, 1);
        pool.push_back({yes, "true"});
        const std::vector<Value> words = Words(), numbers = Numbers();
        pool.insert(pool.end(), words.begin(), words.end());
        pool.insert(pool.end(), numbers.begin(), numbers.end());
        const Value bases[] = {{VM::VarType{}, "nil"}, {Number(1), "1"}, words.front()};
        for (const Method& m : s.methods) {
            if (skip.count(m.name)) continue;
            if (trace) std::printf("sweep: %s at %.3f s\n", m.name.c_str(), Seconds()), std::fflush(stdout);
            ++functions;
            const int args = Args(s, m);
            auto call = [&](const std::vector<VM::VarType>& a, auto label) {
                self = Self(s);
                std::vector<VM::VarType> all;
                if (s.table) all.push_back(Table(self));
                all.insert(all.end(), a.begin(), a.end());
                Call(m.fn, all);
                ++calls;
                if (s.table) CheckState(s, Self(s), [&] { return m.name + "(" + label() + ")"; });
                if (VM::mnFreeObjects < 2000) VM::CollectGarbage();
            };
            call({}, [] { return std::string(); });
            for (const Value& base : bases)
                for (int i = 0; i < args; ++i)
                    for (const Value& v : pool) {
                        std::vector<VM::VarType> a(size_t(args), base.v);
                        a[size_t(i)] = v.v;
                        call(a, [&] {
                            std::string label;
                            for (int j = 0; j < args; ++j)
                                label += (j ? ", " : "") + (j == i ? v.label : base.label);
                            return label;
                        });
                    }
            VM::CollectGarbage();
        }
        Hold(own, false);
    }

    std::set<std::string> mNaN;
    std::vector<VM::VMObject*> mHeld; // the objects' tables, kept while the sweep runs
};

} // namespace ScriptSweep
