#include "tools/lib/string_file_writer.h"

#include <cstdio>

#include "core/crc32.h"
#include "tools/lib/be_writer.h"

std::optional<uint32_t> StringFile_KeyNumber(const std::string& word) {
    if (word.size() != 10 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return std::nullopt;
    uint32_t key = 0;
    for (size_t i = 2; i < word.size(); ++i) {
        const char c = word[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        key = key << 4 | uint32_t(digit);
    }
    return key;
}

std::vector<uint8_t> StringFile_Build(const std::vector<std::pair<std::string, std::string>>& strings) {
    BeWriter w;
    w.U32(0x1BADBABE);
    for (const auto& [name, text] : strings) {
        const std::optional<uint32_t> number = StringFile_KeyNumber(name);
        w.U32(number ? *number : uint32_t(Cinder::Crc32(name.c_str())));
        w.U32(uint32_t(text.size() + 1));
        w.Bytes(text.data(), text.size());
        w.U8(0);
    }
    return w.Buffer();
}

namespace {
// The key of a name is an affine function of its bits (for names of one length): each letter of the
// tail is 'a' with three free bits (a c e g i k m o), and the free bits that reach the key are found
// by elimination over GF(2).
constexpr int kFreeBits = 3;
constexpr uint8_t kBitMask[kFreeBits] = {0x02, 0x04, 0x08};

uint32_t KeyOf(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

// The tail letters that give `want` after `head`, with `letters` letters; false when the free bits of
// that many letters cannot reach it.
bool Solve(const std::string& head, int letters, uint32_t want, std::string* out) {
    std::string name = head + std::string(size_t(letters), 'a');
    const uint32_t base = KeyOf(name);
    const int n = letters * kFreeBits;
    // each free bit: the change it makes to the key, and the set of free bits it stands for
    std::vector<uint32_t> change(static_cast<size_t>(n));
    std::vector<std::vector<bool>> uses(static_cast<size_t>(n), std::vector<bool>(static_cast<size_t>(n)));
    for (int j = 0; j < n; ++j) {
        std::string flipped = name;
        flipped[head.size() + size_t(j / kFreeBits)] ^= char(kBitMask[j % kFreeBits]);
        change[size_t(j)] = KeyOf(flipped) ^ base;
        uses[size_t(j)][size_t(j)] = true;
    }
    uint32_t rest = want ^ base;
    std::vector<bool> pick(static_cast<size_t>(n));
    int row = 0;
    for (int bit = 31; bit >= 0 && row < n; --bit) {
        int p = row;
        while (p < n && !(change[size_t(p)] >> bit & 1))
            ++p;
        if (p == n) continue;
        std::swap(change[size_t(p)], change[size_t(row)]);
        std::swap(uses[size_t(p)], uses[size_t(row)]);
        for (int r = 0; r < n; ++r)
            if (r != row && (change[size_t(r)] >> bit & 1)) {
                change[size_t(r)] ^= change[size_t(row)];
                for (int k = 0; k < n; ++k)
                    uses[size_t(r)][size_t(k)] = uses[size_t(r)][size_t(k)] != uses[size_t(row)][size_t(k)];
            }
        if (rest >> bit & 1) {
            rest ^= change[size_t(row)];
            for (int k = 0; k < n; ++k)
                pick[size_t(k)] = pick[size_t(k)] != uses[size_t(row)][size_t(k)];
        }
        ++row;
    }
    if (rest) return false;
    for (int j = 0; j < n; ++j)
        if (pick[size_t(j)]) name[head.size() + size_t(j / kFreeBits)] ^= char(kBitMask[j % kFreeBits]);
    *out = name;
    return KeyOf(name) == want;
}
} // namespace

std::string StringFile_NameOfKey(uint32_t key) {
    char head[16];
    std::snprintf(head, sizeof head, "key_%08x_", unsigned(key));
    std::string name;
    for (int letters = 11; letters <= 32; ++letters)
        if (Solve(head, letters, key, &name)) return name;
    return {}; // not reached: 32 bits of a CRC are reached by far fewer free bits
}

std::string StringFile_Text(const std::string& source) {
    std::string out;
    out.reserve(source.size());
    bool expectKey = true;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        const size_t next = end == std::string::npos ? source.size() : end + 1;
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(at, end - at);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        if (expectKey) {
            if (!line.empty() && line[0] != '#') {
                if (const std::optional<uint32_t> key = StringFile_KeyNumber(line)) line = StringFile_NameOfKey(*key);
                expectKey = false;
            }
        } else {
            expectKey = true;
        }
        out += line;
        if (cr) out += '\r';
        if (next > end) out += '\n';
        at = next;
    }
    return out;
}
