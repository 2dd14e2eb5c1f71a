#include "render/halo_desc.h"

#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"

namespace {
enum : u32 { HALO_SETTINGS = 1, HALO_END = 2 };
const XMLKeyword aHaloKeywords[] = {
    {HALO_SETTINGS, "settings"}, {HALO_END, "/halodesc"}, {XML_KEYWORD_ANY, "*"}, {XML_KEYWORD_END, nullptr}};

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
    return (int)d->nameKey;
}

void HaloDesc_FlipEndian(void* record) {
    FixBE32Array(static_cast<u8*>(record), sizeof(HaloDesc) / 4); // every field is a word
}

int HaloDesc_Register() {
    return DescMgr::RegisterType((int)Cinder::Crc32("halodesc").Value(), "halodesc", HaloDesc_ParseXML,
                                 nullptr, (int)sizeof(HaloDesc), nullptr, 0, HaloDesc_FlipEndian);
}
