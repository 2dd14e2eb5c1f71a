// The "freetype" descriptor: the font file and the three pixel sizes of the text manager.
#include <cstddef>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "ui/gl_text_mgr.h"

namespace {
// Works on its own copy of the entry, so a row can be built by Desc::Int or Desc::Float and given
// its limits within the table's initialiser.
constexpr DescriptorEntry Ranged(DescriptorEntry e, f32 minimum, f32 maximum, f32 step) {
    e.minimum = minimum, e.maximum = maximum, e.step = step;
    return e;
}

// Byte offset of a field in the descriptor; bigSize, for example, lies at 16, right behind the 16
// bytes of file.
#define AT(field) s32(offsetof(GLTextMgrDesc, field))
const DescriptorEntry aFreetypeRows[] = {
    Desc::Group("font"),
    Desc::Text("file", AT(file), 16),
    Ranged(Desc::Int(DESC_INT, "bigsize", AT(bigSize), 20), 1, 50, 1),
    Ranged(Desc::Int(DESC_INT, "normalsize", AT(normalSize), 16), 1, 50, 1),
    Ranged(Desc::Int(DESC_INT, "smallsize", AT(smallSize), 16), 1, 50, 1),
    Desc::Int(DESC_BOOL, "capslock", AT(capsLock), 0),
    Ranged(Desc::Float(DESC_FLOAT, "widescreenincrease", AT(wideScreenIncrease), 1.0f), 1, 50, 0.098f),
};
#undef AT
} // namespace

// The type's key is the checksum of its name, and the row count follows the table.
void GLTextMgrDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("freetype").Value()), "freetype", nullptr, nullptr,
                          int(sizeof(GLTextMgrDesc)), aFreetypeRows,
                          int(sizeof aFreetypeRows / sizeof aFreetypeRows[0]), nullptr);
}
