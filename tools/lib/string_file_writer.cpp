#include "tools/lib/string_file_writer.h"

#include "core/crc32.h"
#include "tools/lib/be_writer.h"

std::vector<uint8_t> StringFile_Build(const std::vector<std::pair<std::string, std::string>>& strings) {
    BeWriter w;
    w.U32(0x1BADBABE);
    for (const auto& [name, text] : strings) {
        w.U32(Cinder::Crc32(name.c_str()));
        w.U32(uint32_t(text.size() + 1));
        w.Bytes(text.data(), text.size());
        w.U8(0);
    }
    return w.Buffer();
}
