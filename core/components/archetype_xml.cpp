// Archetype files in XML: archetypes with "parent" inheritance, components, their fields by the rows
// of their types, lists, multilists and rename pairs.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/components/archetype_mgr.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/heap.h"
#include "core/script/xml.h"
#include "host/os/os.h"

namespace {

// Order matters here: IsFieldRow tests ranges of these values. K_FLOAT to K_LIST and K_MARKPOS to
// K_TEXTURE must hold only tags that set a field, with K_MULTILIST tested by itself. A new field
// tag belongs inside one of those ranges, a structural tag outside them.
enum Keyword : u32 {
    K_RENAMING,
    K_RENAME,
    K_RENAMING_END,
    K_ARCHETYPES,
    K_ARCHETYPE,
    K_COMPONENT,
    K_FLOAT,
    K_BOOL,
    K_CRC32,
    K_INT,
    K_COLOR,
    K_LIST,
    K_ITEM,
    K_LIST_END,
    K_MULTILIST,
    K_MLLIST,
    K_MLITEM,
    K_MLLIST_END,
    K_MULTILIST_END,
    K_MARKPOS,
    K_MARKMTX,
    K_BOUNDBOX,
    K_VECTOR,
    K_STRING32,
    K_TEXTURE,
    K_COMPONENT_END,
    K_ARCHETYPE_END,
    K_ARCHETYPES_END,
};

// Pairs tag text with the ids above; closing tags are entries of their own, spelled with the
// leading slash. Each Keyword value has a row here, and the XML_KEYWORD_END row ends the table. A
// new tag needs an enum value, a row here and, unless it is a field tag, a case in
// ArchetypeParser::Row.
const XMLKeyword aArchetypeKeywords[] = {
    {K_RENAMING, "renaming"},
    {K_RENAME, "rename"},
    {K_RENAMING_END, "/renaming"},
    {K_ARCHETYPES, "archetypes"},
    {K_ARCHETYPE, "archetype"},
    {K_COMPONENT, "component"},
    {K_FLOAT, "float"},
    {K_BOOL, "bool"},
    {K_CRC32, "crc32"},
    {K_INT, "int"},
    {K_COLOR, "color"},
    {K_LIST, "list"},
    {K_ITEM, "item"},
    {K_LIST_END, "/list"},
    {K_MULTILIST, "multilist"},
    {K_MLLIST, "mllist"},
    {K_MLITEM, "mlitem"},
    {K_MLLIST_END, "/mllist"},
    {K_MULTILIST_END, "/multilist"},
    {K_MARKPOS, "markpos"},
    {K_MARKMTX, "markmtx"},
    {K_BOUNDBOX, "boundbox"},
    {K_VECTOR, "vector"},
    {K_STRING32, "string32"},
    {K_TEXTURE, "texture"},
    {K_COMPONENT_END, "/component"},
    {K_ARCHETYPE_END, "/archetype"},
    {K_ARCHETYPES_END, "/archetypes"},
    {XML_KEYWORD_END, nullptr},
};

// Pi / 180: a file value of 90 becomes about 1.5708 radians.
constexpr float kDegToRad = 0.017453292f;
// Also keeps the byte count in OpenMultilist small: at most 4 + 4 * 65536 = 262148 bytes, far from
// overflowing a u32.
constexpr int kMaxMultilistValues = 65536; // lists x items of one multilist
constexpr int kNameSize = 256;

// True for the tags that Row hands to Field. The items and closing tags of lists lie between the
// two ranges and are handled by Row itself.
bool IsFieldRow(u32 id) {
    return (id >= K_FLOAT && id <= K_LIST) || id == K_MULTILIST || (id >= K_MARKPOS && id <= K_TEXTURE);
}

// A name, or a key itself (fields known by their key alone) written as "0x" or '#' and eight
// hexadecimal digits: "0x1DE0E1F6", "#1de0e1f6".
u32 KeyOf(XML* xml, const char* attr) {
    char text[XML_VALUE_SIZE];
    XML_Tag1z(xml, attr, text, false);
    // Length of the key marker: 1 for '#', 2 for "0x" or "0X", 0 for a plain name.
    const size_t prefix = text[0] == '#' ? 1 : text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 2 : 0;
    // Only exactly eight digits make a key, so a short text such as "0x12" is hashed as a name
    // like any other.
    if (prefix && std::strlen(text) == prefix + 8) {
        u32 key = 0;
        bool hex = true;
        for (size_t i = prefix; i < prefix + 8 && hex; ++i) {
            const char c = text[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            // One character that is no hexadecimal digit ends the loop and turns the whole text
            // back into a name.
            if (d < 0)
                hex = false;
            else
                key = key << 4 | u32(d);
        }
        // Each digit shifts the key by four bits, so '1' then 'D' give 0x1D and eight digits fill
        // the 32 bits exactly.
        if (hex) return key;
    }
    return Cinder::Crc32(text).Value();
}

// The word helpers go through memcpy because a parameter block is raw bytes: this avoids aliasing
// trouble and asks no alignment of the field's offset.
void PutWord(char* p, u32 v) {
    std::memcpy(p, &v, 4);
}
void PutFloat(char* p, float v) {
    std::memcpy(p, &v, 4);
}
u32 GetWord(const char* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

// The state of one ParseFile.
struct ArchetypeParser {
    XML* xml;
    // The archetype being read, not yet stored. The parser must either hand it to Store in
    // CloseArchetype or leave it to ParseFile to free.
    Archetype* arch = nullptr;
    // The open component, one of arch->components. It stays null while a component is being
    // ignored, which makes Row drop its fields; reg is set whenever comp is.
    ComponentDef* comp = nullptr;
    const ArchetypeMgr::Registration* reg = nullptr;
    // An open list or multilist: its block, its number among the shared blocks and its field row.
    u32* list = nullptr;
    int listBlock = -1;
    const ComponentStructDescEntry* listRow = nullptr;
    bool multi = false;
    // lists and items are the declared size of the open multilist; column counts the inner lists
    // closed so far and item is the position inside the current one.
    u32 lists = 0, items = 0, column = 0, item = 0;
    bool floatColumn = false;
    // Archetypes handed to Store, which is the result of ParseFile.
    int stored = 0;

    // Whether the n floats read for a field are finite numbers; reported when not (the field keeps
    // what it held).
    bool Finite(const ComponentStructDescEntry* row, const float* f, int n) {
        for (int k = 0; k < n; ++k)
            if (!std::isfinite(f[k])) {
                OSReport(
                    "ArchetypeMgr::ParseFile - Error, archetype %08x: the field %08x of component %08x is "
                    "not a finite number; refused\n",
                    arch ? arch->name : 0u, row->key, comp ? comp->name : 0u);
                return false;
            }
        return true;
    }

    // Needs an open component; row->offset counts bytes from the start of its parameter block.
    char* FieldAt(const ComponentStructDescEntry* row) {
        return static_cast<char*>(comp->params.get()) + row->offset;
    }

    // Values are set in three layers: defaults, then what the parent gives, then the attributes of
    // the tag itself. The order lets a child override its parent.
    void OpenArchetype() {
        char name[kNameSize], parent[kNameSize], full[2 * kNameSize + 2];
        XML_Tag1z(xml, "name", name, false);
        XML_Tag1z(xml, "parent", parent, false);
        // A child is known by both names: parent "door" and name "big" give the key of "door|big".
        // To inherit from that child, a third archetype writes "door|big" as its parent.
        if (parent[0])
            std::snprintf(full, sizeof full, "%s|%s", parent, name);
        else
            std::snprintf(full, sizeof full, "%s", name);
        Archetype* a = ArchetypeMgr::NewArchetype();
        if (!a) return;
        a->name = parent[0] ? Cinder::Crc32(full).Value() : KeyOf(xml, "name"); // an archetype known by its key
        a->persistent = 1;
        if (parent[0]) {
            // The parent is looked up at once, so it has to be stored before its children are
            // read. When it is not found, the child keeps its combined name but starts without
            // components.
            if (const Archetype* p = ArchetypeMgr::Find(int(Cinder::Crc32(parent).Value()))) {
                a->deprecated = p->deprecated;
                a->persistent = p->persistent;
                a->globalSave = p->globalSave;
                a->updateScript = p->updateScript;
                a->eventScript = p->eventScript;
                for (u32 i = 0; i < p->componentCount && a->componentCount < u32(kArchetypeMaxComponents);
                     ++i) {
                    const ComponentDef* d = p->components[i];
                    const ArchetypeMgr::Registration* r = ArchetypeMgr::GetRegistration(int(d->type));
                    // Without a registration the size of the block is unknown, so such a component
                    // cannot be copied.
                    if (!r) continue;
                    if (ComponentDef* c = NewDef(d->name, d->type, r->size)) {
                        // The child gets its own block, so overriding a field leaves the parent as
                        // it was. List fields are copied as packed words and keep referring to the
                        // parent's list until the child sets its own.
                        std::memcpy(c->params.get(), d->params.get(), size_t(r->size));
                        a->components[a->componentCount++] = c;
                    }
                }
            }
        }
        int b;
        // An attribute is applied only when the tag has it; otherwise the inherited or default
        // value stands.
        if (XML_Tag1b(xml, "deprecated", &b)) a->deprecated = u8(b);
        if (XML_Tag1b(xml, "persistent", &b)) a->persistent = u8(b);
        if (XML_Tag1b(xml, "globalsave", &b)) a->globalSave = u8(b);
        char text[XML_VALUE_SIZE];
        if (XML_Tag1z(xml, "factory", text, false)) {
            const u32 key = Cinder::Crc32(text).Value();
            a->factory = key ? ComponentContainerMgr::FindFactory(int(key)) : nullptr;
        }
        if (XML_Tag1z(xml, "updatescript", text, false)) a->updateScript = Cinder::Crc32(text).Value();
        if (XML_Tag1z(xml, "eventscript", text, false)) a->eventScript = Cinder::Crc32(text).Value();
        // Set last, once the archetype is complete enough for its components to be added.
        arch = a;
    }

    // Makes a definition with a zeroed parameter block, or returns null when either allocation
    // fails. The result belongs to the caller until it is put into an archetype's component table.
    ComponentDef* NewDef(u32 name, u32 type, int size) {
        ComponentDef* d = static_cast<ComponentDef*>(_Mem_AllocAlign(sizeof(ComponentDef), ALIGN_8));
        // A type may register an empty block; one byte is allocated then, so that null can only
        // mean failure.
        void* block = _Mem_AllocAlign(u32(size > 0 ? size : 1), ALIGN_16);
        if (!d || !block) {
            Mem_Free(d);
            Mem_Free(block);
            return nullptr;
        }
        // Fields that the file never mentions read as zero.
        std::memset(block, 0, size_t(size > 0 ? size : 1));
        d->name = name;
        d->type = type;
        d->params = block;
        return d;
    }

    // Reached from the closing tag or from a self-closed one. A component still open is finished
    // first, so that its pending list is written to the block before the archetype is stored.
    void CloseArchetype() {
        CloseComponent();
        if (!arch) return;
        ArchetypeMgr::Store(arch);
        // Cleared so that ParseFile does not free a stored archetype as an unclosed one.
        arch = nullptr;
        ++stored;
    }

    void OpenComponent() {
        const u32 type = KeyOf(xml, "type");
        const ArchetypeMgr::Registration* r = ArchetypeMgr::GetRegistration(int(type));
        if (!r) return; // an unregistered type: the component and its fields are ignored
        const u32 name = KeyOf(xml, "name");
        // Components are matched by name, not by type. Besides inherited ones, this finds a
        // component given earlier in the same archetype, so repeating a name reopens it instead of
        // adding a second.
        for (u32 i = 0; i < arch->componentCount; ++i) {
            ComponentDef* d = arch->components[i];
            if (d->name != name) continue;
            // A component of the parent: its fields are overridden, by the rows of its own type.
            reg = ArchetypeMgr::GetRegistration(int(d->type));
            comp = reg ? d : nullptr;
            return;
        }
        if (arch->componentCount >= u32(kArchetypeMaxComponents)) {
            OSReport(
                "ArchetypeMgr::ParseFile - Error, archetype %08x: more than %d components, %08x is dropped\n",
                arch->name, kArchetypeMaxComponents, name);
            return;
        }
        if (ComponentDef* d = NewDef(name, type, r->size)) {
            arch->components[arch->componentCount++] = d;
            comp = d;
            reg = r;
        }
    }

    // The list must be closed while comp is still set, because CloseList writes the list's word
    // into the component's block.
    void CloseComponent() {
        if (list) CloseList();
        comp = nullptr;
        reg = nullptr;
    }

    // Finds the row for the field's key and stores the value in the form the row's type asks for.
    // The row decides the layout; the tag matters only for CFT_WORD. Row calls this only with a
    // component open, so reg is valid.
    void Field(u32 id) {
        const u32 key = KeyOf(xml, "name");
        const ComponentStructDescEntry* row = nullptr;
        for (int i = 0; i < reg->rowCount && !row; ++i)
            if (reg->rows[i].key == key) row = &reg->rows[i];
        // A field the type has no row for is ignored.
        if (!row) return;
        char* field = FieldAt(row);
        // Remembered to tell a list opened by this very row from one that was already open.
        u32* listBefore = list;
        float f[7];
        int v[4];
        char text[XML_VALUE_SIZE];
        switch (row->type) {
        case CFT_WORD:
            if (id == K_CRC32 || id == K_TEXTURE) {
                // Read once to see that the attribute is there, then again as a name or a ready
                // key.
                if (XML_Tag1z(xml, "value", text, false)) PutWord(field, KeyOf(xml, "value"));
            } else if (id == K_INT) {
                if (XML_Tag1i(xml, "value", &v[0])) PutWord(field, u32(v[0]));
            } else if (id == K_COLOR) {
                // The first number goes into the lowest byte: 1, 2, 3, 4 give 0x04030201.
                if (XML_Tag4i(xml, "value", &v[0], &v[1], &v[2], &v[3]))
                    PutWord(field, u32(v[0]) + u32(v[1]) * 256u + u32(v[2]) * 65536u + u32(v[3]) * 16777216u);
            } else if (XML_Tag1b(xml, "value", &v[0])) {
                PutWord(field, u32(v[0]));
            }
            break;
        case CFT_VECTOR:
            if (XML_Tag3f(xml, "value", &f[0], &f[1], &f[2]) && Finite(row, f, 3)) std::memcpy(field, f, 12);
            break;
        case CFT_STRING: {
            if (!XML_Tag1z(xml, "value", text, false)) break;
            // Within the block, and at most 31 characters.
            size_t room = size_t(reg->size) - row->offset;
            // With a block of 40 bytes and an offset of 24, room is 16: 15 characters and the
            // terminator.
            if (room > kComponentStringSize) room = kComponentStringSize;
            const size_t n = strnlen(text, room - 1);
            // Only the text and its terminator are written; bytes behind them keep what the block
            // held before.
            std::memcpy(field, text, n);
            field[n] = 0;
            break;
        }
        case CFT_LIST:
        case CFT_CONVERTED:
            // Lists do not nest: while one is open, another is ignored.
            if (!list) OpenList(row);
            break;
        case CFT_TRANSFORM:
            // Position in the first 12 bytes, quaternion in the next 16. Each part is optional and
            // checked by itself, so a bad one leaves the other usable.
            if (XML_Tag3f(xml, "pos", &f[0], &f[1], &f[2]) && Finite(row, f, 3)) std::memcpy(field, f, 12);
            if (XML_Tag4f(xml, "quat", &f[3], &f[4], &f[5], &f[6]) && Finite(row, f + 3, 4))
                std::memcpy(field + 12, f + 3, 16);
            break;
        case CFT_BOX:
            // Minimum corner, then maximum corner, 12 bytes each; either may be given alone.
            if (XML_Tag3f(xml, "min", &f[0], &f[1], &f[2]) && Finite(row, f, 3)) std::memcpy(field, f, 12);
            if (XML_Tag3f(xml, "max", &f[3], &f[4], &f[5]) && Finite(row, f + 3, 3))
                std::memcpy(field + 12, f + 3, 12);
            break;
        case CFT_MULTILIST:
            if (!list) OpenMultilist(row);
            break;
        case CFT_FLAG:
            if (XML_Tag1b(xml, "value", &v[0])) {
                // Several flags can share one word, so only the bits of the mask change: with mask
                // 4, true turns 3 into 7 and false turns 7 back into 3.
                const u32 w = GetWord(field);
                PutWord(field, v[0] ? (w | row->mask) : (w & ~row->mask));
            }
            break;
        case CFT_ANGLE:
            // Files hold degrees, blocks hold radians.
            if (XML_Tag1f(xml, "value", &f[0]) && Finite(row, f, 1)) PutFloat(field, f[0] * kDegToRad);
            break;
        case CFT_COS:
            // The cosine itself is stored, so 60 degrees becomes 0.5.
            if (XML_Tag1f(xml, "value", &f[0]) && Finite(row, f, 1))
                PutFloat(field, std::cos(f[0] * kDegToRad));
            break;
        case CFT_COS_HALF:
            // The file gives the full angle and the block holds the cosine of its half: 90 becomes
            // cos(45 degrees), about 0.707.
            if (XML_Tag1f(xml, "value", &f[0]) && Finite(row, f, 1))
                PutFloat(field, std::cos(f[0] * kDegToRad * 0.5f));
            break;
        case CFT_COLOR3:
        case CFT_COLOR4:
            // Both types read four numbers and scale them by 255, so 51 becomes 0.2; CFT_COLOR3
            // stores just the first three.
            if (XML_Tag4i(xml, "value", &v[0], &v[1], &v[2], &v[3]))
                for (int k = 0; k < (row->type == CFT_COLOR4 ? 4 : 3); ++k)
                    PutFloat(field + 4 * k, v[k] / 255.0f);
            break;
        default: // 1 and the types not listed
            if (XML_Tag1f(xml, "value", &f[0]) && Finite(row, f, 1)) PutFloat(field, f[0]);
            break;
        }
        // A list opened by a row that closes itself holds no items.
        if (list && list != listBefore && xml->opened <= xml->closed) CloseList();
    }

    // The block is a count followed by keys. A list does not announce its length, so room for
    // kListKeys keys is taken at once.
    void OpenList(const ComponentStructDescEntry* row) {
        u32* block = static_cast<u32*>(_Mem_AllocAlign(4 * (1 + ArchetypeMgr::kListKeys), ALIGN_16));
        if (!block) return;
        block[0] = 0;
        const int n = ArchetypeMgr::AddBlock(block, 4 * (1 + ArchetypeMgr::kListKeys));
        if (n < 0) return;
        // The list counts as open only after the block is registered. On an earlier return list
        // stays null and Row ignores the items.
        list = block;
        listBlock = n;
        listRow = row;
        multi = false;
    }

    void OpenMultilist(const ComponentStructDescEntry* row) {
        int l = 0, i = 0;
        // A missing attribute leaves 0.
        XML_Tag1i(xml, "numlists", &l);
        XML_Tag1i(xml, "numitems", &i);
        // Readers step through the items by the row's item size: the lists must fill it.
        if (l < 0 || i < 0 || l > kMaxMultilistValues || (l && i > kMaxMultilistValues / l) ||
            4 * u32(l) < row->itemSize) {
            OSReport("ArchetypeMgr::ParseFile - Error, a multilist of %d lists of %d items is refused\n", l,
                     i);
            return;
        }
        // One word for the item count and one per cell: 2 lists of 3 items take 28 bytes.
        const u32 bytes = 4 + 4 * u32(l) * u32(i);
        u32* block = static_cast<u32*>(_Mem_AllocAlign(bytes, ALIGN_16));
        if (!block) return;
        // Cells the file leaves out read as zero.
        std::memset(block, 0, bytes);
        // Only the number of items is stored; the number of lists has to be known from the row's
        // item size.
        block[0] = u32(i);
        const int n = ArchetypeMgr::AddBlock(block, bytes);
        if (n < 0) return;
        list = block;
        listBlock = n;
        listRow = row;
        multi = true;
        lists = u32(l);
        items = u32(i);
        column = 0;
        item = 0;
    }

    void Item() {
        if (multi) return;
        // Keeps the write below inside the fixed block made by OpenList.
        if (list[0] >= u32(ArchetypeMgr::kListKeys)) {
            OSReport("ArchetypeMgr::ParseFile - Error, a list holds %d keys: further items are dropped\n",
                     ArchetypeMgr::kListKeys);
            return;
        }
        // The count is both the write position and the header: with two keys stored, the third
        // goes to word 3 and the count becomes 3.
        list[1 + list[0]++] = KeyOf(xml, "value");
    }

    void MlItem() {
        if (!multi) return;
        // Cells beyond the declared size are skipped, since the block has no room for them.
        if (column < lists && item < items) {
            // The file goes list by list, memory goes item by item: with 3 lists, item 2 of list 1
            // lands at word 1 + 1 + 2 * 3 = 8.
            u32* at = &list[1 + column + item * lists];
            if (floatColumn) {
                float f = 0.0f;
                XML_Tag1f(xml, "value", &f);
                if (!std::isfinite(f)) {
                    OSReport("ArchetypeMgr::ParseFile - Error, archetype %08x: an item of the multilist %08x "
                             "is not a finite number; 0 is taken\n",
                             arch ? arch->name : 0u, listRow ? listRow->key : 0u);
                    f = 0.0f;
                }
                std::memcpy(at, &f, 4);
            } else {
                *at = KeyOf(xml, "value");
            }
        }
        ++item;
    }

    // Writes the finished list into its field and resets the list state. It needs comp and listRow
    // still set.
    void CloseList() {
        char* field = FieldAt(listRow);
        if (listRow->type == CFT_CONVERTED) {
            PutWord(field, listRow->converter
                               ? listRow->converter(reinterpret_cast<const ComponentListHeader*>(list))
                               : 0);
            // The converter's result replaces the list, so the source block is dropped. In the
            // other branch the field refers to the block, which therefore has to stay registered.
            ArchetypeMgr::RemoveBlock(listBlock);
        } else {
            PutWord(field, Ptr32_Pack(list));
        }
        list = nullptr;
        listBlock = -1;
        listRow = nullptr;
        multi = false;
    }

    void Rename() {
        ArchetypeMgr* mgr = ArchetypeMgr::mpMgr;
        if (mgr->mvNumRenames >= u32(ArchetypeMgr::kMaxRenames)) return;
        mgr->maRenames[mgr->mvNumRenames++] = {KeyOf(xml, "from"), KeyOf(xml, "to")};
    }

    // Handles one row of the file according to what is open. Rows out of place, such as an item
    // without a list or a field without a component, are ignored.
    void Row() {
        const u32 id = xml->id;
        // A tag that closes itself has no closing row to follow, so the cases below close it at
        // once.
        const bool selfClosed = xml->opened > 0 && xml->opened <= xml->closed;
        switch (id) {
        case K_RENAMING:
        case K_RENAMING_END:
        case K_ARCHETYPES:
        case K_ARCHETYPES_END:
            return;
        case K_RENAME:
            Rename();
            return;
        case K_ARCHETYPE:
            // Archetypes do not nest; an inner tag is passed over while one is open.
            if (arch) return;
            OpenArchetype();
            if (selfClosed) CloseArchetype();
            return;
        case K_ARCHETYPE_END:
            CloseArchetype();
            return;
        case K_COMPONENT:
            if (!arch || comp) return;
            OpenComponent();
            if (selfClosed) CloseComponent();
            return;
        case K_COMPONENT_END:
            CloseComponent();
            return;
        case K_ITEM:
            if (list) Item();
            return;
        case K_LIST_END:
            if (list && !multi) CloseList();
            return;
        case K_MLLIST:
            if (list && multi) {
                char type[16];
                XML_Tag1z(xml, "type", type, true);
                // Decides how the cells of this inner list are read: as floats, or as names and
                // keys for other types.
                floatColumn = std::strcmp(type, "float") == 0;
                item = 0;
            }
            return;
        case K_MLITEM:
            if (list) MlItem();
            return;
        case K_MLLIST_END:
            // The next inner list fills the next column, even if this one had fewer items than
            // declared.
            if (list && multi) ++column;
            return;
        case K_MULTILIST_END:
            if (list && multi) CloseList();
            return;
        default:
            if (IsFieldRow(id)) {
                if (comp) Field(id);
                return;
            }
            // Reached by ids outside Keyword: each Keyword value has a case above or is a field
            // row.
            XML_SkipSection(xml);
            return;
        }
    }
};

// Reads a whole file row by row and returns how many archetypes were stored, 0 when there is no
// manager or no data. Archetypes stored before a later error stay stored.
int ArchetypeMgr::ParseFile(const char* data, int size) {
    if (!mpMgr || !data || size <= 0) return 0;
    // Shared by all calls, so one ParseFile must not run inside another; XML_Init starts it afresh
    // each time.
    static XML xml; // 16 KB of row buffers; main thread only
    XML_Init(&xml, 1.0f, data, size);
    ArchetypeParser p;
    p.xml = &xml;
    while (!xml.atEnd) {
        XML_GetRow(&xml, aArchetypeKeywords);
        p.Row();
    }
    if (p.arch) {
        OSReport("ArchetypeMgr::ParseFile - Error, the archetype %08x is not closed: it is dropped\n",
                 p.arch->name);
        // Finishes an open list and clears the pointers into the archetype before it is freed.
        p.CloseComponent();
        FreeArchetype(p.arch);
    }
    return p.stored;
}
