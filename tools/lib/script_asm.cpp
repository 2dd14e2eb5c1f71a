/*
 * Translates script text into a big-endian binary image and back, both ways driven by the operand
 * letters in kOps. Assembler::Run reads the source line by line: directives open and close a
 * function, and each instruction is split into operands, checked and appended to the open
 * function's code. Jumps to labels are noted as fixups and patched by Finish at .end, when the
 * labels of that function are known. The disassembler first finds where instructions start, then
 * which of them are jump targets, and then prints; words that do not form an instruction come out
 * as .word.
 */
#include "tools/lib/script_asm.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/crc32.h"
#include "core/endian.h"
#include "tools/lib/be_writer.h"

namespace {

constexpr uint32_t kMagic = 0x1BADBABE;

// Operand letters: where each written operand goes in the instruction.
//   X register in A24    a register in A    b register in B    d register in D    H register in B16
//   i integer in B16     N integer in A24   n integer in B     m integer 0..255 in D
//   f float literal      s inline text      u Userdata literal (integer or name)  k key literal
//   L label in A24       l label in B16     r result slot literal (register or -1)
struct OpInfo {
    const char* name;
    const char* operands;
};

// The index of a row is the opcode in the low byte of the instruction word, so the order is part
// of the format; DisassembleFunction also tests some opcodes by number. The letters stand in
// written order, not in bit order: "add r2, r0, r1" has the shape "dab", so 2 goes to the top
// byte, 0 to bits 8..15 and 1 to bits 16..23, which with opcode 10 makes 0x0201000A.
const OpInfo kOps[36] = {
    {"nop", ""},     {"nil", "X"},    {"bool", "ai"},   {"num", "Xf"},   {"str", "Xs"},     {"udata", "Xu"},
    {"move", "Ha"},  {"getg", "Xk"},  {"setg", "kX"},   {"copyg", "kk"}, {"add", "dab"},    {"sub", "dab"},
    {"mul", "dab"},  {"div", "dab"},  {"cat", "dab"},   {"not", "Ha"},   {"eq", "dab"},     {"ne", "dab"},
    {"lt", "dab"},   {"gt", "dab"},   {"and", "dab"},   {"or", "dab"},   {"newtable", "X"}, {"getf", "Hak"},
    {"geti", "dab"}, {"setf", "akH"}, {"seti", "abd"},  {"iter", "abd"}, {"next", "aH"},    {"jmp", "L"},
    {"jt", "al"},    {"jf", "al"},    {"call", "anmr"}, {"ret", ""},     {"retv", "X"},     {"line", "N"},
};
constexpr int kOpCopyGlobal = 9;

bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
// A dot may stand inside a name but not begin it, so a directive such as .end is never taken for a
// label or a name.
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool IsIdent(const std::string& s) {
    if (s.empty() || !IsIdentStart(s[0])) return false;
    for (char c : s)
        if (!IsIdentChar(c)) return false;
    return true;
}

// Base 0 lets the prefix choose the base: 0x10 is 16 and 010 is 8. The sign is taken off by hand
// and the magnitude held to 32 bits, so the result lies within plus or minus 0xFFFFFFFF and
// callers check their own narrower range. The whole text has to be used up, so "12a" is refused.
bool ParseInt(const std::string& s, long long& v) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would make
    // a good number fail.
    errno = 0;
    bool neg = *p == '-';
    if (neg || *p == '+') ++p;
    unsigned long long u = std::strtoull(p, &end, 0);
    if (end == p || *end || errno) return false;
    if (u > 0xFFFFFFFFull) return false;
    v = neg ? -static_cast<long long>(u) : static_cast<long long>(u);
    return true;
}

// The flag keeps quoted text apart from a bare token with the same letters: as a key, "5" in
// quotes is hashed as a name, while a bare 5 is the key itself.
struct Operand {
    bool isString = false;
    std::string text; // raw token, or the decoded text of a string
};

// A jump to a named label, noted where it is used because the label may be defined further down.
// The field letter tells Finish which bits to fill, and the line lets an error point at the jump.
struct Fixup {
    size_t wordOffset; // byte offset of the instruction word within the function's code
    std::string label;
    char field;
    int line;
};

struct Function {
    uint32_t key;
    uint32_t params;
    BeWriter code;
    // Label name to word index from the start of the function; literal words and inline text count
    // too.
    std::map<std::string, uint32_t> labels;
    std::vector<Fixup> fixups;
};

// The state of one assembly. Run does not reset the functions or the line count, so each source
// needs a new Assembler.
class Assembler {
  public:
    bool Run(const std::string& source, std::vector<uint8_t>& image, std::string& error);

  private:
    // Returns false in every case, so that a check can store its message and leave in one
    // statement.
    bool Fail(const std::string& why) {
        mError = "line " + std::to_string(mLine) + ": " + why;
        return false;
    }
    bool SplitOperands(const std::string& rest, std::vector<Operand>& out);
    bool Register(const Operand& o, long long lo, long long hi, long long& v);
    bool Integer(const Operand& o, long long lo, long long hi, long long& v);
    bool Key(const Operand& o, uint32_t& key);
    bool Instruction(const std::string& mnemonic, const std::vector<Operand>& ops);
    bool Directive(const std::string& name, const std::vector<Operand>& ops);
    bool Finish(Function& f);

    std::vector<Function> mFunctions;
    // The function being filled, null between .end and the next .function. It points into
    // mFunctions, which grows only while this is null, so no push_back can leave it dangling in
    // the middle of a function.
    Function* mCurrent = nullptr;
    int mLine = 0;
    std::string mError;
};

// Splits the text after a mnemonic at its commas, up to a ';' or the end. Quoted text is decoded
// here, so a comma or semicolon inside quotes is plain text. Blank input gives no operands and
// succeeds.
bool Assembler::SplitOperands(const std::string& rest, std::vector<Operand>& out) {
    size_t i = 0;
    const size_t n = rest.size();
    auto skipSpace = [&] {
        while (i < n && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\r'))
            ++i;
    };
    skipSpace();
    if (i >= n || rest[i] == ';') return true;
    // Each turn must yield an operand, so a trailing comma as in "r1," ends in the missing operand
    // error.
    for (;;) {
        skipSpace();
        Operand o;
        if (i < n && rest[i] == '"') {
            o.isString = true;
            ++i;
            for (;;) {
                if (i >= n) return Fail("unterminated string");
                char c = rest[i++];
                if (c == '"') break;
                if (c != '\\') {
                    o.text += c;
                    continue;
                }
                if (i >= n) return Fail("unterminated string");
                char e = rest[i++];
                switch (e) {
                case 'n':
                    o.text += '\n';
                    break;
                case 't':
                    o.text += '\t';
                    break;
                case 'r':
                    o.text += '\r';
                    break;
                case '\\':
                    o.text += '\\';
                    break;
                case '"':
                    o.text += '"';
                    break;
                case 'x': {
                    // Exactly two digits are taken: \x414 is the byte 0x41 followed by the
                    // character 4.
                    if (i + 2 > n || !std::isxdigit(static_cast<unsigned char>(rest[i])) ||
                        !std::isxdigit(static_cast<unsigned char>(rest[i + 1])))
                        return Fail("\\x needs two hex digits");
                    int v = std::stoi(rest.substr(i, 2), nullptr, 16);
                    // Inline text ends at its first zero byte in the code, so a zero within it
                    // would cut it short and turn the rest into stray words.
                    if (v == 0) return Fail("a text cannot hold a zero byte");
                    o.text += char(v);
                    i += 2;
                    break;
                }
                default:
                    return Fail(std::string("unknown escape \\") + e);
                }
            }
        } else {
            size_t start = i;
            while (i < n && rest[i] != ',' && rest[i] != ';')
                ++i;
            o.text = Trim(rest.substr(start, i - start));
            if (o.text.empty()) return Fail("missing operand");
        }
        out.push_back(o);
        skipSpace();
        if (i >= n || rest[i] == ';') return true;
        if (rest[i] != ',') return Fail("expected ',' between operands");
        ++i;
    }
}

// The caller passes the range its field can hold. The number goes through ParseInt, so negative
// registers such as r-1 can be written where lo allows them.
bool Assembler::Register(const Operand& o, long long lo, long long hi, long long& v) {
    if (o.isString || o.text.size() < 2 || (o.text[0] != 'r' && o.text[0] != 'R') ||
        !ParseInt(o.text.substr(1), v))
        return Fail("expected a register (r0, r1, ...), got '" + o.text + "'");
    if (v < lo || v > hi)
        return Fail("register " + o.text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return true;
}

bool Assembler::Integer(const Operand& o, long long lo, long long hi, long long& v) {
    if (o.isString || !ParseInt(o.text, v)) return Fail("expected an integer, got '" + o.text + "'");
    if (v < lo || v > hi)
        return Fail("value " + o.text + " out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return true;
}

// Names are stored only as their CRC-32. A bare number is used as the key unhashed, which is how
// the hex keys printed by the disassembler can be assembled again.
bool Assembler::Key(const Operand& o, uint32_t& key) {
    long long v;
    if (o.isString || IsIdent(o.text)) {
        key = Cinder::Crc32(o.text.c_str());
        return true;
    }
    if (ParseInt(o.text, v)) {
        key = uint32_t(v);
        return true;
    }
    return Fail("expected a name or a key, got '" + o.text + "'");
}

// Builds one instruction from its row in kOps: the operands fill fields of the first word or join
// the literals, which follow that word in written order. Nothing is appended to the code until
// every operand has passed its check.
bool Assembler::Instruction(const std::string& mnemonic, const std::vector<Operand>& ops) {
    int op = -1;
    for (int i = 0; i < 36; ++i)
        if (mnemonic == kOps[i].name) op = i;
    if (op < 0) return Fail("unknown instruction '" + mnemonic + "'");
    const char* shape = kOps[op].operands;
    if (ops.size() != std::strlen(shape))
        return Fail(mnemonic + " takes " + std::to_string(std::strlen(shape)) + " operand(s)");
    uint32_t word = uint32_t(op);
    std::vector<uint32_t> literals;
    std::string text;
    bool hasText = false;
    // Taken before the word is appended, so a fixup made below holds the offset of this very
    // instruction.
    size_t at = mCurrent->code.Size();
    for (size_t k = 0; shape[k]; ++k) {
        const Operand& o = ops[k];
        long long v = 0;
        char f = shape[k];
        switch (f) {
        case 'X':
            if (!Register(o, -(1 << 23), (1 << 23) - 1, v)) return false;
            // The sign bits of a negative register are shifted out at the top: for "nil r-1" the
            // field becomes 0xFFFFFF00 and the word 0xFFFFFF01.
            word |= uint32_t(v) << 8;
            break;
        case 'a':
            // This field has others above it, so a value outside 0..255 would spill into them; the
            // range check is what keeps them apart.
            if (!Register(o, 0, 255, v)) return false;
            word |= uint32_t(v) << 8;
            break;
        case 'b':
            if (!Register(o, 0, 255, v)) return false;
            word |= uint32_t(v) << 16;
            break;
        case 'd':
            if (!Register(o, -128, 127, v)) return false;
            word |= uint32_t(v) << 24;
            break;
        case 'H':
            if (!Register(o, -32768, 32767, v)) return false;
            word |= uint32_t(v) << 16;
            break;
        case 'i':
            // Lets bool be written with words: "bool r1, true" gives 0x00010102.
            if (o.text == "true")
                v = 1;
            else if (o.text == "false")
                v = 0;
            else if (!Integer(o, -32768, 32767, v))
                return false;
            word |= uint32_t(v) << 16;
            break;
        case 'N':
            if (!Integer(o, -(1 << 23), (1 << 23) - 1, v)) return false;
            word |= uint32_t(v) << 8;
            break;
        case 'n':
            if (!Integer(o, 0, 255, v)) return false;
            word |= uint32_t(v) << 16;
            break;
        case 'm':
            if (!Integer(o, 0, 255, v)) return false;
            word |= uint32_t(v) << 24;
            break;
        case 'f': {
            if (o.isString) return Fail("expected a number");
            uint32_t bits;
            // Hex here means the raw bits of the float, not its value: 0x3f800000 is 1.0.
            // FloatText prints infinities and NaNs in this form, so it has to be caught before
            // strtof, which would read it as a hexadecimal number.
            if (o.text.rfind("0x", 0) == 0 || o.text.rfind("0X", 0) == 0) {
                if (!ParseInt(o.text, v)) return Fail("bad float bits '" + o.text + "'");
                bits = uint32_t(v);
            } else {
                char* end = nullptr;
                float x = std::strtof(o.text.c_str(), &end);
                if (end == o.text.c_str() || *end) return Fail("expected a number, got '" + o.text + "'");
                std::memcpy(&bits, &x, 4);
            }
            literals.push_back(bits);
            break;
        }
        case 's':
            if (!o.isString) return Fail("expected a quoted text");
            text = o.text;
            hasText = true;
            break;
        case 'u':
            if (!o.isString && ParseInt(o.text, v)) {
                literals.push_back(uint32_t(v));
            } else {
                uint32_t key;
                if (!Key(o, key)) return false;
                literals.push_back(key);
            }
            break;
        case 'k': {
            uint32_t key;
            if (!Key(o, key)) return false;
            literals.push_back(key);
            break;
        }
        case 'L':
        case 'l':
            // A number is an absolute word index within the function and goes straight into the
            // word. A name leaves the field zero and adds a fixup for Finish.
            if (!o.isString && ParseInt(o.text, v)) {
                if (f == 'L' ? (v < -(1 << 23) || v >= (1 << 23)) : (v < -32768 || v > 32767))
                    return Fail("jump target out of range");
                word |= f == 'L' ? uint32_t(v) << 8 : uint32_t(v) << 16;
            } else if (IsIdent(o.text)) {
                mCurrent->fixups.push_back({at, o.text, f, mLine});
            } else {
                return Fail("expected a label, got '" + o.text + "'");
            }
            break;
        case 'r':
            // No result is stored as all ones, which the disassembler prints as -1 again.
            if (o.text == "-1" || o.text == "none") {
                literals.push_back(0xFFFFFFFFu);
            } else {
                if (!Register(o, -0x7FFFFFFFll, 0x7FFFFFFFll, v)) return false;
                literals.push_back(uint32_t(v));
            }
            break;
        }
    }
    // Written as "copyg destination, source", so the two literals are in the wrong order for the
    // code at this point.
    if (op == kOpCopyGlobal) std::swap(literals[0], literals[1]); // the source key comes first
    mCurrent->code.U32(word);
    for (uint32_t l : literals)
        mCurrent->code.U32(l);
    if (hasText) {
        // The zero byte and the alignment keep the code a whole number of words, on which label
        // indices rely: "abc" takes one word, "abcd" two.
        mCurrent->code.Bytes(text.data(), text.size());
        mCurrent->code.U8(0);
        mCurrent->code.Align(4);
    }
    return true;
}

// Handles .function, .end and .word. Apart from .function they need an open function, and that is
// tested before the name, so an unknown directive outside a function is reported as misplaced.
bool Assembler::Directive(const std::string& name, const std::vector<Operand>& ops) {
    if (name == ".function") {
        if (mCurrent) return Fail(".function inside a function (missing .end)");
        if (ops.empty() || ops.size() > 2)
            return Fail(".function takes a name and an optional parameter count");
        Function f;
        if (!Key(ops[0], f.key)) return false;
        long long p = 0;
        if (ops.size() == 2 && !Integer(ops[1], -0x7FFFFFFFll, 0x7FFFFFFFll, p)) return false;
        // A negative count is kept as its two's complement; the disassembler reads it as signed
        // and prints the same number.
        f.params = uint32_t(p);
        mFunctions.push_back(std::move(f));
        // Taken from the vector after the push, as the local f has been moved from.
        mCurrent = &mFunctions.back();
        return true;
    }
    if (!mCurrent) return Fail(name + " outside a function");
    if (name == ".end") {
        if (!ops.empty()) return Fail(".end takes no operand");
        if (!Finish(*mCurrent)) return false;
        mCurrent = nullptr;
        return true;
    }
    if (name == ".word") {
        if (ops.empty()) return Fail(".word needs a value");
        for (const Operand& o : ops) {
            long long v;
            // The range spans signed and unsigned words, so -1 and 0xFFFFFFFF both give the same
            // word.
            if (!Integer(o, -0x80000000ll, 0xFFFFFFFFll, v)) return false;
            mCurrent->code.U32(uint32_t(v));
        }
        return true;
    }
    return Fail("unknown directive '" + name + "'");
}

// Runs at .end, when no more labels can be added to the function. Labels are looked up in this
// function alone, so two functions may use the same names.
bool Assembler::Finish(Function& f) {
    for (const Fixup& x : f.fixups) {
        auto it = f.labels.find(x.label);
        if (it == f.labels.end()) {
            // Moves the reported line from .end back to the jump that names the label.
            mLine = x.line;
            return Fail("unknown label '" + x.label + "'");
        }
        uint32_t word = ReadBE32(f.code.Data() + x.wordOffset);
        uint32_t target = it->second;
        // Keeps the opcode byte for a 24-bit target, or the opcode and register for a 16-bit one.
        // "jt r2, done" with done at word 5 is 0x0000021E before and 0x0005021E after.
        if (x.field == 'L')
            word = (word & 0xFF) | (target << 8);
        else {
            // The 16-bit field is signed, so a larger index would read back as negative.
            if (target > 32767) {
                mLine = x.line;
                return Fail("label '" + x.label + "' lies beyond word 32767");
            }
            word = (word & 0xFFFF) | (target << 16);
        }
        f.code.Patch32(x.wordOffset, word);
    }
    return true;
}

// Assembles the whole source and stops at the first error. The image is assigned only at the very
// end, so on failure the caller's vector keeps its old content.
bool Assembler::Run(const std::string& source, std::vector<uint8_t>& image, std::string& error) {
    size_t pos = 0;
    // The <= lets a last line without a newline through. An empty source makes one blank pass and
    // yields an image with no functions.
    while (pos <= source.size()) {
        size_t eol = source.find('\n', pos);
        if (eol == std::string::npos) eol = source.size();
        std::string line = source.substr(pos, eol - pos);
        pos = eol + 1;
        ++mLine;
        size_t i = 0;
        auto skipSpace = [&] {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
                ++i;
        };
        skipSpace();
        // A label: an identifier followed by ':'.
        size_t j = i;
        while (j < line.size() && IsIdentChar(line[j]))
            ++j;
        // The colon has to follow the name directly. The rest of the line is still read, so "loop:
        // jmp loop" defines a label and uses it at once.
        if (j > i && j < line.size() && line[j] == ':' && IsIdentStart(line[i])) {
            std::string label = line.substr(i, j - i);
            // The comma drops Fail's result and keeps the message it stored, and the outer comma
            // makes the whole expression false.
            if (!mCurrent) return error = (Fail("label outside a function"), mError), false;
            if (mCurrent->labels.count(label))
                return error = (Fail("label '" + label + "' defined twice"), mError), false;
            mCurrent->labels[label] = uint32_t(mCurrent->code.Size() / 4);
            i = j + 1;
            skipSpace();
        }
        if (i >= line.size() || line[i] == ';') continue;
        size_t k = i;
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k])) && line[k] != ';')
            ++k;
        std::string word = line.substr(i, k - i);
        std::vector<Operand> ops;
        std::string rest = line.substr(k);
        if (word == ".function") {
            // ".function name [params]": spaces or a comma between the two
            size_t semi = rest.find(';');
            // The comment has to go before blanks become commas, or the blank in "main ; note"
            // would turn into a comma with no operand behind it.
            if (semi != std::string::npos) rest.resize(semi);
            for (char& c : rest)
                if (c == ' ' || c == '\t') c = ',';
            // Drops leading commas and folds runs into one: " main  2" became ",main,,2" above and
            // is "main,2" after this.
            std::string joined;
            for (size_t q = 0; q < rest.size(); ++q)
                if (rest[q] != ',' || (!joined.empty() && joined.back() != ',')) joined += rest[q];
            while (!joined.empty() && joined.back() == ',')
                joined.pop_back();
            rest = joined;
        }
        if (!SplitOperands(rest, ops)) return error = mError, false;
        bool ok;
        if (word[0] == '.')
            ok = Directive(word, ops);
        else if (!mCurrent)
            ok = Fail("instruction outside a function");
        else
            ok = Instruction(word, ops);
        if (!ok) return error = mError, false;
    }
    // An open function has not been through Finish, so its jumps may still lack their targets.
    if (mCurrent) {
        Fail("missing .end");
        return error = mError, false;
    }
    // Image layout: magic, function count, then for each function its key, parameter count, code
    // length in words and the code.
    BeWriter out;
    out.U32(kMagic);
    out.U32(uint32_t(mFunctions.size()));
    for (const Function& f : mFunctions) {
        out.U32(f.key);
        out.U32(f.params);
        out.U32(uint32_t(f.code.Size() / 4));
        out.Bytes(f.code.Data(), f.code.Size());
    }
    image = out.Take();
    return true;
}

// Disassembly --------------------------------------------------------------------------------------

std::string Hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// Nine significant digits are enough to bring back any finite float. The text is still parsed
// again and its bits compared, and whatever does not match, or is not finite, is given as raw hex
// bits.
std::string FloatText(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, 4);
    if (std::isfinite(x)) {
        char b[48];
        std::snprintf(b, sizeof b, "%.9g", double(x));
        float back = std::strtof(b, nullptr);
        uint32_t backBits;
        std::memcpy(&backBits, &back, 4);
        if (backBits == bits) {
            std::string s = b;
            // Makes a whole number look like a float: 1 becomes 1.0, while 1e+10 stays as it is.
            if (s.find_first_of(".en") == std::string::npos) s += ".0";
            return s;
        }
    }
    return Hex(bits);
}

// Writes the escapes SplitOperands decodes, with bytes outside printable ASCII as \x and two
// digits. The text must end in a zero byte; the first pass of DisassembleFunction checks that
// before a str is printed.
std::string Quote(const char* text) {
    std::string s = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        switch (*p) {
        case '\n':
            s += "\\n";
            break;
        case '\t':
            s += "\\t";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '"':
            s += "\\\"";
            break;
        default:
            if (*p < 0x20 || *p >= 0x7F) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02x", *p);
                s += b;
            } else {
                s += char(*p);
            }
        }
    }
    return s + "\"";
}

void DisassembleFunction(const uint8_t* code, uint32_t words, std::string& out) {
    // Where instructions start, to place labels.
    std::vector<char> start(words + 1, 0);
    // Length in words of the inline text of the str at that index, -1 elsewhere; the printing pass
    // uses it to step over the text.
    std::vector<int> textWords(words, -1);
    for (uint32_t pc = 0; pc < words;) {
        start[pc] = 1;
        uint32_t w = ReadBE32(code + pc * 4);
        uint32_t op = w & 0xFF;
        // Literal words after the instruction word; this must agree with the f, u, k and r letters
        // in kOps, or every later start would be off. The bracketed test counts as 1 or 0.
        uint32_t lits =
            op == 9 ? 2 : (op == 3 || op == 5 || op == 7 || op == 8 || op == 23 || op == 25 || op == 32);
        uint32_t at = pc++;
        if (op < 36 && pc + lits > words) {
            // An instruction cut off by the end of the code is unmarked and the scan stops, so it
            // and the words after it are printed as .word.
            start[at] = 0;
            break;
        }
        pc += op < 36 ? lits : 0;
        if (op == 4) {
            // The search is bounded by the function's own code, so unterminated text cannot run
            // into the next function.
            const void* zero = std::memchr(code + pc * 4, 0, (words - pc) * 4);
            if (!zero) {
                start[at] = 0;
                break;
            }
            uint32_t len = uint32_t(static_cast<const uint8_t*>(zero) - (code + pc * 4));
            // Counts the zero byte and the padding: a length of 5 gives 9 / 4 = 2 words.
            textWords[at] = int((len + 4) / 4);
            pc += (len + 4) / 4;
        }
    }
    // Gives a name only to a target where an instruction starts, the same test that sets isTarget
    // below, so each name used has its label line. Other targets stay numbers, which the assembler
    // accepts.
    auto label = [&](int32_t target) -> std::string {
        if (target >= 0 && uint32_t(target) < words && start[target]) return "L" + std::to_string(target);
        return std::to_string(target);
    };
    std::vector<char> isTarget(words + 1, 0);
    for (uint32_t pc = 0; pc < words; ++pc) {
        if (!start[pc]) continue;
        uint32_t w = ReadBE32(code + pc * 4);
        int32_t t = -1;
        // Shifting as signed keeps negative targets negative: jmp holds 24 bits, jt and jf hold
        // 16.
        if ((w & 0xFF) == 29) t = int32_t(w) >> 8;
        if ((w & 0xFF) == 30 || (w & 0xFF) == 31) t = int32_t(w) >> 16;
        if (t >= 0 && uint32_t(t) < words && start[t]) isTarget[t] = 1;
    }
    for (uint32_t pc = 0; pc < words;) {
        if (isTarget[pc]) out += "L" + std::to_string(pc) + ":\n";
        uint32_t w = ReadBE32(code + pc * 4);
        uint32_t op = w & 0xFF;
        const char* shape = op < 36 ? kOps[op].operands : "";
        // Collects the bits the printed form can express, beginning with the opcode byte. The word
        // 0x00000100 has opcode 0, but nop has no operands to show the extra bit, so it is kept as
        // .word.
        uint32_t used = 0xFF;
        for (const char* f = shape; *f; ++f)
            used |= std::strchr("XNL", *f)   ? 0xFFFFFF00u
                    : std::strchr("Hil", *f) ? 0xFFFF0000u
                    : *f == 'a'              ? 0x0000FF00u
                    : std::strchr("bn", *f)  ? 0x00FF0000u
                    : std::strchr("dm", *f)  ? 0xFF000000u
                                             : 0u;
        // Words that are no instruction, or carry bits the instruction does not use, stay words.
        if (!start[pc] || op >= 36 || (w & ~used)) {
            out += "    .word " + Hex(w) + "\n";
            // Steps one word only; literals that belonged to this word have no start mark and come
            // out as .word too.
            ++pc;
            continue;
        }
        std::string line = std::string("    ") + kOps[op].name;
        uint32_t lit = pc + 1;
        std::vector<std::string> parts;
        auto next = [&]() { return ReadBE32(code + (lit++) * 4); };
        if (op == 9) {
            // The code holds the source first and the text wants the destination first, the
            // reverse of the swap in Instruction.
            uint32_t src = next(), dst = next();
            parts = {Hex(dst), Hex(src)};
        } else {
            for (size_t k = 0; shape[k]; ++k) {
                switch (shape[k]) {
                case 'X':
                    parts.push_back("r" + std::to_string(int32_t(w) >> 8));
                    break;
                case 'a':
                    parts.push_back("r" + std::to_string((w >> 8) & 0xFF));
                    break;
                case 'b':
                    parts.push_back("r" + std::to_string((w >> 16) & 0xFF));
                    break;
                case 'd':
                    parts.push_back("r" + std::to_string(int32_t(w) >> 24));
                    break;
                case 'H':
                    parts.push_back("r" + std::to_string(int32_t(w) >> 16));
                    break;
                case 'i':
                    parts.push_back(std::to_string(int32_t(w) >> 16));
                    break;
                case 'N':
                    parts.push_back(std::to_string(int32_t(w) >> 8));
                    break;
                case 'n':
                    parts.push_back(std::to_string((w >> 16) & 0xFF));
                    break;
                case 'm':
                    parts.push_back(std::to_string(w >> 24));
                    break;
                case 'f':
                    parts.push_back(FloatText(next()));
                    break;
                case 'u':
                case 'k':
                    parts.push_back(Hex(next()));
                    break;
                case 's':
                    // The text is read in place and lit does not move past it; the step at the end
                    // of the loop adds its words.
                    parts.push_back(Quote(reinterpret_cast<const char*>(code + lit * 4)));
                    break;
                case 'L':
                    parts.push_back(label(int32_t(w) >> 8));
                    break;
                case 'l':
                    parts.push_back(label(int32_t(w) >> 16));
                    break;
                case 'r': {
                    int32_t r = int32_t(next());
                    parts.push_back(r == -1 ? "-1" : "r" + std::to_string(r));
                    break;
                }
                }
            }
        }
        for (size_t k = 0; k < parts.size(); ++k)
            line += (k ? ", " : " ") + parts[k];
        out += line + "\n";
        // The right side still sees the old pc, so textWords is read for the instruction just
        // printed.
        pc = lit + (op == 4 ? uint32_t(textWords[pc]) : 0);
    }
    // Labels past the last instruction cannot occur: targets at `words` are not instructions.
}

} // namespace

bool ScriptAsm_Assemble(const std::string& text, std::vector<uint8_t>& image, std::string& error) {
    Assembler a;
    return a.Run(text, image, error);
}

// Reports a failure on stderr and returns an empty vector. A good image has at least its 8-byte
// head, so empty means failure.
std::vector<uint8_t> ScriptAsm_Build(const std::string& text) {
    std::vector<uint8_t> image;
    std::string error;
    if (!ScriptAsm_Assemble(text, image, error)) {
        std::fprintf(stderr, "script assembly failed: %s\n", error.c_str());
        image.clear();
    }
    return image;
}

// Checks each record against the size before reading it. On an error after the head, text keeps
// the functions printed so far.
bool ScriptAsm_Disassemble(const uint8_t* image, size_t size, std::string& text, std::string& error) {
    if (size < 8 || ReadBE32(image) != kMagic) {
        error = "not a compiled script (no 0x1BADBABE magic)";
        return false;
    }
    uint32_t count = ReadBE32(image + 4);
    size_t pos = 8;
    text.clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The subtraction cannot wrap: pos starts at 8, no more than size, and moves only over
        // bytes already checked.
        if (size - pos < 12) {
            error = "function record " + std::to_string(i) + " runs past the end";
            return false;
        }
        uint32_t key = ReadBE32(image + pos), params = ReadBE32(image + pos + 4),
                 words = ReadBE32(image + pos + 8);
        pos += 12;
        // Dividing the room left avoids multiplying a word count from the file, which could
        // overflow where size_t has 32 bits.
        if (words > (size - pos) / 4) {
            error = "code of function " + Hex(key) + " runs past the end";
            return false;
        }
        if (i) text += "\n";
        // The image holds only hashes of names, so the key is printed as a number.
        text += ".function " + Hex(key) + " " + std::to_string(int32_t(params)) + "\n";
        DisassembleFunction(image + pos, words, text);
        text += ".end\n";
        pos += size_t(words) * 4;
    }
    return true;
}
