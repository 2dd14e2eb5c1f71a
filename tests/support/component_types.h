// The component types the factories of the program register, for sweeps that take every type in turn:
// each factory is asked for a component of its own (made from a block of zeros, never linked) whose type it
// keeps, so a type added later is swept without an edit. An archetype's XML can give a component of such a
// type every field of its rows at a plain value: words the key `word` gives (non-zero: on, a key, a count),
// flags set, numbers 1, lists the keys of `items`.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/components/archetype_mgr.h"
#include "core/components/component.h"

namespace component_types {

// A type key written as the archetype reader takes a key ("#8 hex digits").
inline std::string KeyText(u32 key) {
    char text[12];
    std::snprintf(text, sizeof text, "#%08x", key);
    return text;
}

struct Type {
    u32 key;
    ComponentFactory* factory;
};

// Every registered factory's type, in the factories' order, made with `scratch` as the container; keep
// decides from the made component whether the type is taken.
template <class Keep> std::vector<Type> RegisteredTypes(ComponentContainer* scratch, Keep keep) {
    std::vector<Type> out;
    alignas(16) static char zeros[4096] = {}; // a block of zeros, larger than any type's
    for (int i = 0; i < ComponentFactoryMgr::NumFactories(); ++i) {
        ComponentFactory* f = ComponentFactoryMgr::GetFactory(i);
        Component* c = f ? f->CreateComponent(0, scratch, zeros) : nullptr;
        if (!c) continue;
        if (keep(c)) out.push_back({u32(c->GetType()), f});
        delete c;
    }
    return out;
}

// The opening of the type's component element (named `name`) with every field of its rows set; more
// fields may follow before "</component>" (a later field of the same name wins).
inline std::string FieldsOf(u32 type, const char* name, const std::function<std::string(u32 row)>& word,
                            const std::vector<std::string>& items) {
    std::string xml = "<component name=\"" + std::string(name) + "\" type=\"" + KeyText(type) + "\">";
    const ArchetypeMgr::Registration* reg = ArchetypeMgr::GetRegistration(int(type));
    for (int i = 0; reg && i < reg->rowCount; ++i) {
        const ComponentStructDescEntry& r = reg->rows[i];
        const std::string field = " name=\"" + KeyText(r.key) + "\"";
        switch (r.type) {
        case CFT_WORD:
            xml += "<crc32" + field + " value=\"" + word(r.key) + "\"/>";
            break;
        case CFT_FLAG:
            xml += "<bool" + field + " value=\"1\"/>";
            break;
        case CFT_FLOAT:
        case CFT_ANGLE:
        case CFT_COS:
        case CFT_COS_HALF:
            xml += "<float" + field + " value=\"1\"/>";
            break;
        case CFT_VECTOR:
            xml += "<vector" + field + " value=\"0 0 1\"/>";
            break;
        case CFT_COLOR3:
        case CFT_COLOR4:
            xml += "<color" + field + " value=\"200 100 50 255\"/>";
            break;
        case CFT_LIST:
            xml += "<list" + field + ">";
            for (const std::string& item : items)
                xml += "<item value=\"" + item + "\"/>";
            xml += "</list>";
            break;
        default: // texts, boxes, transforms and multilists keep their zeros
            break;
        }
    }
    return xml;
}

inline std::string FilledComponent(u32 type, const char* name, const std::string& word,
                                   const std::vector<std::string>& items) {
    return FieldsOf(
               type, name, [&](u32) { return word; }, items) +
           "</component>";
}

} // namespace component_types
