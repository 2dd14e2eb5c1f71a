// The component types of the program for sweeps over every type: each registered factory's type with the
// rows its parameter block is read by, found from the factories themselves so that a new type is swept
// as soon as it is registered; readable names of types and rows (those the sample's archetypes use);
// and where a component keeps its block, found in the component's own bytes.
#pragma once
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/heap.h"
#include "tests/support/component_types.h"

namespace component_sweep {

struct Type {
    int type;
    ComponentFactory* factory;
    const ArchetypeMgr::Registration* reg; // null: the type registers no block
};

// The types the unit tests register for their own fixtures: not the program's.
constexpr const char* kTestTypes[] = {"testcomp", "highcomp",  "lowcomp",    "blastdoom",    "walldoom",
                                      "doom",     "fxdoom",    "testsparks", "testcart",     "testmirror",
                                      "testball", "cratedrop", "ender",      "testpiecebody"};

// Every type of the program the factory manager holds, in the manager's order, whose factory is the one
// registered for it.
inline std::vector<Type> Types() {
    std::vector<Type> out;
    for (const component_types::Type& t :
         component_types::RegisteredTypes(nullptr, [](Component*) { return true; })) {
        bool test = false;
        for (const char* name : kTestTypes)
            test |= t.key == Cinder::Crc32(name).Value();
        if (!test && ComponentFactoryMgr::GetFactoryFromType(int(t.key)) == t.factory)
            out.push_back({int(t.key), t.factory, ArchetypeMgr::GetRegistration(int(t.key))});
    }
    return out;
}

// The sample game's archetypes, as text.
inline const std::string& SampleArchetypes() {
    static const std::string text = [] {
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/worlds/city/city.at");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return text;
}

// The name of a type or row key where the sample's archetypes use it, else the key in hex.
inline std::string NameOf(u32 key) {
    static const std::map<u32, std::string> names = [] {
        std::map<u32, std::string> m;
        const std::string& text = SampleArchetypes();
        for (const char* attribute : {" type=\"", " name=\""})
            for (size_t at = text.find(attribute); at != std::string::npos;
                 at = text.find(attribute, at + 1)) {
                const size_t from = at + std::strlen(attribute), to = text.find('"', from);
                const std::string name = text.substr(from, to - from);
                m.emplace(Cinder::Crc32(name.c_str()).Value(), name);
            }
        return m;
    }();
    const auto it = names.find(key);
    if (it != names.end()) return it->second;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", key);
    return hex;
}

// The bytes of an object in a heap of its own (a pushed heap: every block has its header), read
// past the sanitizer, which keeps the header and the block's tail past the object poisoned.
__attribute__((no_sanitize("address"))) inline std::vector<u8> BlockBytes(const void* p) {
    HeapBlock header;
    const u8* from = static_cast<const u8*>(p);
    for (size_t i = 0; i < sizeof header; ++i)
        reinterpret_cast<u8*>(&header)[i] = (from - sizeof header)[i];
    std::vector<u8> out(header.size);
    for (u32 i = 0; i < header.size; ++i)
        out[i] = from[i];
    return out;
}

// Where a component keeps its block: its bytes at `offset` (kept: in place), or a pointer there to
// them (kept: behind a pointer).
struct Place {
    enum Kept { kNowhere, kInPlace, kBehindPointer } kept = kNowhere;
    size_t offset = 0;
};

// The places where two components of a type, made from two blocks that differ in every row as their
// archetype's blocks, both keep them: in place, or behind a pointer to the archetype's block.
inline std::vector<Place> Find(const Component* a, const void* blockA, const Component* b, const void* blockB,
                               size_t size) {
    const std::vector<u8> x = BlockBytes(a), y = BlockBytes(b);
    std::vector<Place> out;
    for (size_t o = 0; o + size <= x.size() && o + size <= y.size(); o += 4)
        if (std::memcmp(x.data() + o, blockA, size) == 0 && std::memcmp(y.data() + o, blockB, size) == 0)
            out.push_back({Place::kInPlace, o});
    for (size_t o = 0; o + sizeof(void*) <= x.size() && o + sizeof(void*) <= y.size(); o += 4) {
        const void *p, *q;
        std::memcpy(&p, x.data() + o, sizeof p);
        std::memcpy(&q, y.data() + o, sizeof q);
        if (p == blockA && q == blockB) out.push_back({Place::kBehindPointer, o});
    }
    return out;
}

// The block a component keeps at the place (empty when it keeps none there).
inline std::vector<u8> Read(const Component* c, Place at, size_t size) {
    const std::vector<u8> bytes = BlockBytes(c);
    if (at.kept == Place::kInPlace && at.offset + size <= bytes.size())
        return {bytes.begin() + long(at.offset), bytes.begin() + long(at.offset + size)};
    if (at.kept != Place::kBehindPointer || at.offset + sizeof(void*) > bytes.size()) return {};
    const u8* p;
    std::memcpy(&p, bytes.data() + at.offset, sizeof p);
    if (!p) return {};
    return {p, p + size};
}

} // namespace component_sweep
