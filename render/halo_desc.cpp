#include "render/halo_desc.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"
#include "host/os/os.h"

namespace {
enum : u32 { HALO_SETTINGS = 1, HALO_END = 2 };
const XMLKeyword aHaloKeywords[] = {
    {HALO_SETTINGS, "settings"}, {HALO_END, "/halodesc"}, {XML_KEYWORD_ANY, "*"}, {XML_KEYWORD_END, nullptr}};

// A halo's numbers are world distances and sizes and offsets of cosines: none comes near this. Held
// within it, every product the passes make of them stays a number.
constexpr float kMaxMagnitude = 1.0e30f;

// Numbers that are not finite read as absent (0); numbers past the bound are held at it. Both are
// reported with the description's label.
void HoldNumbers(HaloDesc* d, const char* label) {
    struct Field {
        const char* tag;
        f32* value;
    } const fields[] = {{"view_angle", &d->viewAngle}, {"light_angle", &d->lightAngle}, {"fade_max", &d->fadeMax},
                        {"fade_min", &d->fadeMin},     {"fade_size", &d->fadeSize},     {"z_offset", &d->zOffset},
                        {"color", &d->color[0]},       {"color", &d->color[1]},         {"color", &d->color[2]},
                        {"radius", &d->radius}};
    for (const Field& f : fields) {
        if (!std::isfinite(*f.value)) {
            OSReport("halodesc %s: %s is not a number; taken as 0\n", label, f.tag);
            *f.value = 0;
        } else if (std::fabs(*f.value) > kMaxMagnitude) {
            OSReport("halodesc %s: %s %g is past %g; held there\n", label, f.tag, double(*f.value),
                     double(kMaxMagnitude));
            *f.value = std::copysign(kMaxMagnitude, *f.value);
        }
    }
}

// Binary records are held at the fix-up (records read from XML are held already).
void HaloDesc_Fixup(void* record) {
    auto* d = static_cast<HaloDesc*>(record);
    char label[16];
    std::snprintf(label, sizeof label, "%08x", unsigned(d->nameKey));
    HoldNumbers(d, label);
}

void ReadKey(XML* xml, const char* tag, u32* out) {
    char text[XML_VALUE_SIZE];
    if (XML_Tag1z(xml, tag, text, true)) *out = Cinder::Crc32(text).Value();
}
void ReadFloat(XML* xml, const char* tag, f32* out) {
    float v;
    if (XML_Tag1f(xml, tag, &v)) *out = v;
}

void ReadSettings(XML* xml, HaloDesc* d) {
    ReadKey(xml, "texture", &d->texture);
    ReadKey(xml, "reflectiontexture", &d->reflectionTexture);
    ReadKey(xml, "trailtexture", &d->trailTexture);
    ReadFloat(xml, "view_angle", &d->viewAngle);
    ReadFloat(xml, "light_angle", &d->lightAngle);
    ReadFloat(xml, "fade_max", &d->fadeMax);
    ReadFloat(xml, "fade_min", &d->fadeMin);
    ReadFloat(xml, "fade_size", &d->fadeSize);
    ReadFloat(xml, "z_offset", &d->zOffset);
    ReadFloat(xml, "radius", &d->radius);
    int r, g, b, unused;
    if (XML_Tag4i(xml, "color", &r, &g, &b, &unused)) {
        d->color[0] = (f32)r / 255.0f;
        d->color[1] = (f32)g / 255.0f;
        d->color[2] = (f32)b / 255.0f;
    }
}
} // namespace

int HaloDesc_ParseXML(XML* xml, void* record) {
    auto* d = static_cast<HaloDesc*>(record);
    // The manager hands over a record that is not cleared: a description without a tag reads 0.
    std::memset(d, 0, sizeof *d);
    char name[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", name, true);
    d->nameKey = Cinder::Crc32(name).Value();
    if (xml->opened <= xml->closed) return (int)d->nameKey;
    for (;;) {
        XML_GetRow(xml, aHaloKeywords);
        if (xml->atEnd || xml->id == HALO_END) break;
        if (xml->id == HALO_SETTINGS) ReadSettings(xml, d);
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    char label[XML_VALUE_SIZE + 2];
    std::snprintf(label, sizeof label, "\"%s\"", name);
    HoldNumbers(d, label);
    return (int)d->nameKey;
}

void HaloDesc_FlipEndian(void* record) {
    FixBE32Array(static_cast<u8*>(record), sizeof(HaloDesc) / 4); // every field is a word
}

int HaloDesc_Register() {
    return DescMgr::RegisterType((int)Cinder::Crc32("halodesc").Value(), "halodesc", HaloDesc_ParseXML,
                                 HaloDesc_Fixup, (int)sizeof(HaloDesc), nullptr, 0, HaloDesc_FlipEndian);
}
