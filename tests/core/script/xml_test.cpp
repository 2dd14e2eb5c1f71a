/*
 * Runs the XML reader over short texts, whole and broken, and checks what it leaves behind.
 * XML_Init ties a reader to a text, and each XML_GetRow then loads one row into the reader's
 * fields: tag, id, attributes, content, depth and line. The value readers look only at the row
 * loaded last, so their checks depend on the reads before them. Doc supplies the reader and its
 * buffer, and ReadAll gathers the rows of a whole text for comparison. The copy, comment and pair
 * helpers below the row level are also called directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/script/xml.h"

namespace {

// A copy of one row's fields. The strings are needed because the next XML_GetRow overwrites the
// reader's own text. The expected rows are written as brace lists, so the member order matters.
struct Row {
    std::string tag;
    u32 id;
    int opened, closed, depth;
    std::string attributes, content;
};

// A text in a buffer of exactly its size, with no closing zero: any read past it is caught by the
// sanitizer build.
struct Doc {
    // The reader works on this buffer, so a Doc has to live as long as anything is read through
    // it.
    std::unique_ptr<char[]> bytes;
    std::unique_ptr<XML> xml = std::make_unique<XML>();
    explicit Doc(const std::string& s, u32 flags = 0) : bytes(new char[s.size()]) {
        // std::string::copy writes no closing zero, which keeps the buffer at exactly the length
        // of the text.
        s.copy(bytes.get(), s.size());
        XML_Init(xml.get(), 1.0f, bytes.get(), static_cast<int>(s.size()));
        // Flags go in after XML_Init, which resets them to 0.
        xml->flags = flags;
    }
    XML* operator->() { return xml.get(); }
    XML* get() { return xml.get(); }
};

// Reads every row; each call must move on, so a text yields at most one row per character.
std::vector<Row> ReadAll(const std::string& s, const XMLKeyword* keywords = nullptr, u32 flags = 0,
                         u32* lines = nullptr) {
    Doc doc(s, flags);
    std::vector<Row> rows;
    // A fresh reader is not at its end, so even an empty text is read once and yields one row.
    while (!doc->atEnd) {
        // Turns a reader that is stuck in place into a test failure instead of an endless loop
        // that eats memory.
        if (rows.size() > s.size() + 1) {
            ADD_FAILURE() << "reader does not move on";
            break;
        }
        XML_GetRow(doc.get(), keywords);
        rows.push_back(
            {doc->tag, doc->id, doc->opened, doc->closed, doc->depth, doc->attributes, doc->content});
    }
    if (lines) *lines = doc->line;
    return rows;
}

// An opening tag and its closing tag are separate entries, told apart by the leading slash.
// "/world" is not listed, so that row gets no id. The table is passed without a length, and the
// last entry marks where it stops.
const XMLKeyword kKeywords[] = {
    {64, "descriptors"}, {65, "/descriptors"}, {1, "world"}, {2, "settings"}, {XML_KEYWORD_END, nullptr},
};

TEST(XmlReader, InitResetsEverything) {
    XML xml;
    // Filling the struct with a non-zero byte first makes a field that XML_Init forgets show up in
    // the checks below.
    memset(&xml, 0x5A, sizeof xml);
    EXPECT_EQ(XML_Init(&xml, 2.5f, "<a/>", 4), 1);
    EXPECT_EQ(xml.flags, 0u);
    EXPECT_EQ(xml.version, 2.5f);
    EXPECT_EQ(xml.id, XML_KEYWORD_NONE);
    EXPECT_EQ(xml.line, 0u);
    EXPECT_EQ(xml.size, 4u);
    EXPECT_EQ(xml.depth, 0);
    EXPECT_EQ(xml.atEnd, 0);
    EXPECT_STREQ(xml.row, "");
    EXPECT_STREQ(xml.tag, "");
    EXPECT_STREQ(xml.content, "");
}

// A self-closed element is opened and closed within one row, so the depth is back at 0 when the
// row is handed over.
TEST(XmlReader, SelfClosedRowWithAttributes) {
    Doc doc("<camera fov=\"45\" near='0.5'/>");
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->tag, "camera");
    EXPECT_STREQ(doc->attributes, "fov=\"45\" near='0.5'");
    EXPECT_EQ(doc->opened, 1);
    EXPECT_EQ(doc->closed, 1);
    EXPECT_EQ(doc->depth, 0);
    EXPECT_EQ(doc->atEnd, 1);
    EXPECT_EQ(doc->id, XML_KEYWORD_NONE);
    float fov, near;
    // The attribute is written "fov" and asked for as "FOV": names are matched without regard to
    // case.
    EXPECT_EQ(XML_Tag1f(doc.get(), "FOV", &fov), 1);
    EXPECT_EQ(XML_Tag1f(doc.get(), "near", &near), 1);
    EXPECT_FLOAT_EQ(fov, 45.0f);
    EXPECT_FLOAT_EQ(near, 0.5f);
}

// The opening row runs on through the text up to the next tag, giving "<fov>45". The closing tag
// is a row of its own, with the slash kept in its tag.
TEST(XmlReader, ElementWithTextGivesOpeningAndClosingRows) {
    Doc doc("<fov>45</fov>");
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->row, "<fov>45");
    EXPECT_STREQ(doc->tag, "fov");
    EXPECT_STREQ(doc->content, "45");
    EXPECT_EQ(doc->opened, 1);
    EXPECT_EQ(doc->depth, 1);
    int fov;
    // There is no attribute called fov here. The number comes from the content, which is found
    // under the tag's own name.
    EXPECT_EQ(XML_Tag1i(doc.get(), "fov", &fov), 1);
    EXPECT_EQ(fov, 45);
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->row, "</fov>");
    EXPECT_STREQ(doc->tag, "/fov");
    EXPECT_EQ(doc->opened, 0);
    EXPECT_EQ(doc->closed, 1);
    EXPECT_EQ(doc->depth, 0);
    EXPECT_EQ(doc->atEnd, 1);
}

TEST(XmlReader, DocumentRowsDepthsAndLines) {
    const std::string text = "<?xml version=\"1.0\"?>\n"
                             "<!-- a comment\n over two lines -->\n"
                             "<Descriptors>\n"
                             "  <world name=\"town\">\n"
                             "    <settings caption=\"a > b\" sequence=\"3\"/>\n"
                             "    <unknown><deeper/></unknown>\n"
                             "  </world>\n"
                             "</descriptors>\n";
    u32 lines = 0;
    auto rows = ReadAll(text, kKeywords, 0, &lines);
    // The declaration gives a row with no tag, while the comment gives none. An opening tag raises
    // the depth before its row is handed over and a closing tag lowers it, so "unknown" reads 3
    // and "/unknown" 2. The ">" inside the caption doesn't end its tag.
    const std::vector<Row> want = {
        {"", XML_KEYWORD_NONE, 0, 0, 0, "", ""},
        {"Descriptors", 64, 1, 0, 1, "", ""},
        {"world", 1, 1, 0, 2, "name=\"town\"", ""},
        {"settings", 2, 1, 1, 2, "caption=\"a > b\" sequence=\"3\"", ""},
        {"unknown", XML_KEYWORD_NONE, 1, 0, 3, "", ""},
        {"deeper", XML_KEYWORD_NONE, 1, 1, 3, "", ""},
        {"/unknown", XML_KEYWORD_NONE, 0, 1, 2, "", ""},
        {"/world", XML_KEYWORD_NONE, 0, 1, 1, "", ""},
        {"/descriptors", 65, 0, 1, 0, "", ""},
    };
    // Stops here on a wrong count, because the loop below indexes both lists with the same i.
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].tag, want[i].tag);
        EXPECT_EQ(rows[i].id, want[i].id);
        EXPECT_EQ(rows[i].opened, want[i].opened);
        EXPECT_EQ(rows[i].closed, want[i].closed);
        EXPECT_EQ(rows[i].depth, want[i].depth);
        EXPECT_EQ(rows[i].attributes, want[i].attributes);
        EXPECT_EQ(rows[i].content, want[i].content);
    }
    // The text holds nine line breaks, including the one inside the comment and the one after the
    // last tag.
    EXPECT_EQ(lines, 9u);
}

// The "<?" and "<!DOCTYPE" forms each make a row that neither opens nor closes anything. The mark
// must be cleared again for the element that follows.
TEST(XmlReader, DeclarationRow) {
    Doc doc("<?xml version=\"1.0\"?><!DOCTYPE x><a/>");
    XML_GetRow(doc.get(), kKeywords);
    EXPECT_EQ(doc->declaration, 1);
    EXPECT_EQ(doc->opened, 0);
    EXPECT_EQ(doc->closed, 0);
    XML_GetRow(doc.get(), kKeywords);
    EXPECT_EQ(doc->declaration, 1);
    XML_GetRow(doc.get(), kKeywords);
    EXPECT_EQ(doc->declaration, 0);
    EXPECT_STREQ(doc->tag, "a");
}

TEST(XmlReader, CommentBetweenRowsIsSkippedAndItsLinesCounted) {
    Doc doc("<a/>\n<!-- <b/>\n\n<c/> -->\n<d/>");
    XML_GetRow(doc.get(), nullptr);
    // The line break after the first element is counted with that row. The comment then adds two
    // and the break behind it one, which makes 4.
    EXPECT_EQ(doc->line, 1u);
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->tag, "d");
    EXPECT_EQ(doc->line, 4u);
    EXPECT_EQ(doc->atEnd, 1);
}

TEST(XmlReader, KeywordLookup) {
    // The wildcard matches whatever reaches it, so order decides: "first" is found before it,
    // while "after" stands behind it and gets XML_KEYWORD_ANY.
    const XMLKeyword wild[] = {
        {7, "first"}, {XML_KEYWORD_ANY, nullptr}, {9, "after"}, {XML_KEYWORD_END, nullptr}};
    const XMLKeyword none[] = {{XML_KEYWORD_END, nullptr}};
    struct Case {
        const char* text;
        const XMLKeyword* table;
        u32 id;
    } cases[] = {
        {"<WORLD>", kKeywords, 1},
        {"</Descriptors>", kKeywords, 65},
        {"<other/>", kKeywords, XML_KEYWORD_NONE},
        {"<first/>", wild, 7},
        {"<after/>", wild, XML_KEYWORD_ANY},
        {"<anything/>", wild, XML_KEYWORD_ANY},
        {"<world/>", none, XML_KEYWORD_NONE},
        {"<world/>", nullptr, XML_KEYWORD_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Doc doc(c.text);
        XML_GetRow(doc.get(), c.table);
        EXPECT_EQ(doc->id, c.id);
    }
}

TEST(XmlReader, SkipSectionLeavesTheElementBehind) {
    Doc doc("<root><skip a='1'><x><y/></x>text<z></z></skip><next/></root>");
    XML_GetRow(doc.get(), nullptr); // root
    XML_GetRow(doc.get(), nullptr); // skip
    ASSERT_STREQ(doc->tag, "skip");
    // From "skip" at depth 2 the depths run x 3, y 3, /x 2, z 3, /z 2, /skip 1. The reader stops
    // on the closing row itself, so the next read gives the element after it.
    XML_SkipSection(doc.get());
    EXPECT_STREQ(doc->tag, "/skip");
    EXPECT_EQ(doc->depth, 1);
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->tag, "next");

    // A self-closed row has nothing to skip; an unclosed element stops at the end.
    XML_SkipSection(doc.get());
    EXPECT_STREQ(doc->tag, "next");
    Doc open("<a><b><c/>");
    XML_GetRow(open.get(), nullptr);
    XML_SkipSection(open.get());
    EXPECT_EQ(open->atEnd, 1);
}

TEST(XmlReader, QuotedMarkupDoesNotEndTheTag) {
    // Both attribute values contain characters that would end a tag outside quotes. If the "/>" in
    // y were taken as markup, the row would count as closed and lose its content.
    Doc doc("<a x=\"1>2</b>\" y='/>'>body</a>");
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->tag, "a");
    EXPECT_EQ(doc->opened, 1);
    EXPECT_EQ(doc->closed, 0);
    EXPECT_STREQ(doc->content, "body");
    char v[64];
    EXPECT_EQ(xml_TagData(doc.get(), "x", v), 1);
    EXPECT_STREQ(v, "1>2</b>");
    EXPECT_EQ(xml_TagData(doc.get(), "y", v), 1);
    EXPECT_STREQ(v, "/>");
}

TEST(XmlReader, LowerFlagFoldsTheRow) {
    Doc doc("<World Name=\"TOWN\"/>", XML_FLAG_LOWER);
    XML_GetRow(doc.get(), nullptr);
    EXPECT_STREQ(doc->tag, "world");
    char name[16];
    // The false asks for no lower-casing here, so "town" shows that the flag has already folded
    // the values along with the tag.
    EXPECT_EQ(XML_Tag1z(doc.get(), "name", name, false), 1);
    EXPECT_STREQ(name, "town");
}

// A read after the end must clear the row. Leftover fields would make a caller handle the last
// element twice.
TEST(XmlReader, ReadingPastTheEndGivesAnEmptyRow) {
    Doc doc("<a x='1'/>");
    XML_GetRow(doc.get(), kKeywords);
    ASSERT_EQ(doc->atEnd, 1);
    XML_GetRow(doc.get(), kKeywords);
    EXPECT_EQ(doc->atEnd, 1);
    EXPECT_STREQ(doc->tag, "");
    EXPECT_STREQ(doc->attributes, "");
    EXPECT_EQ(doc->opened, 0);
    EXPECT_EQ(doc->id, XML_KEYWORD_NONE);
}

// Each case gives the text copied, the text left unread and the line breaks counted. Leading
// blanks are dropped, and the character that stops the copy stays unread. Stop characters inside
// quotes are passed over, and an unclosed quote runs to the end of the text.
TEST(XmlCopy, ModesQuotesAndLineBreaks) {
    struct Case {
        const char* text;
        int mode, keepQuotes;
        const char *copy, *rest;
        u32 lines;
    } cases[] = {
        {"  ab cd", XML_COPY_TO_BLANK, 0, "ab", " cd", 0},
        {"ab\tcd", XML_COPY_TO_BLANK, 0, "ab", "\tcd", 0},
        {"'a b' c", XML_COPY_TO_BLANK, 0, "a b", " c", 0},
        {"'a b' c", XML_COPY_TO_BLANK, 1, "'a b'", " c", 0},
        {"\n ab cd\r\nef", XML_COPY_TO_EOL, 0, "ab cd", "\r\nef", 1},
        {"<a x='>'\n y=\"</\">rest", XML_COPY_TO_TAGEND, 1, "<a x='>' y=\"</\"", ">rest", 1},
        {"<a x='>'/>", XML_COPY_TO_TAGEND, 0, "<a x=>", "/>", 0},
        {"a</b>", XML_COPY_TO_TAGEND, 0, "a", "</b>", 0},
        {"a 'open\n quote", XML_COPY_TO_TAGEND, 0, "a open quote", "", 1},
        {"", XML_COPY_TO_TAGEND, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Doc doc(c.text);
        const char* from = doc->text;
        char out[64];
        char* to = out;
        // Both pointers are passed by address and moved on by the call: from to the first unread
        // character, to onto the closing zero of the copy.
        XML_CopyToIdentifier(doc.get(), &from, doc->text + doc->size, &to, out + sizeof out, c.mode,
                             c.keepQuotes);
        EXPECT_STREQ(out, c.copy);
        EXPECT_EQ(to, out + strlen(c.copy));
        EXPECT_EQ(std::string(from, doc->text + doc->size), c.rest);
        EXPECT_EQ(doc->line, c.lines);
    }
}

// Five bytes hold "abcd" and the zero. The rest is dropped but still read, so that from stops at
// the ">" and later reading stays in step with the markup.
TEST(XmlCopy, CutToTheBufferButReadOn) {
    Doc doc("abcdefgh>x");
    const char* from = doc->text;
    char out[5];
    char* to = out;
    XML_CopyToIdentifier(doc.get(), &from, doc->text + doc->size, &to, out + sizeof out, XML_COPY_TO_TAGEND,
                         0);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(*from, '>');
}

TEST(XmlCopy, SkipCommentFindsTheEndOrStopsAtTheText) {
    Doc doc("a\n-- -->\nb");
    // The "--" at offset 2 does not end the comment, having no ">" after it. The real end covers
    // offsets 5 to 7, so the result is 8, and the line break there is not yet counted.
    EXPECT_EQ(XML_SkipComment(doc.get(), doc->text), doc->text + 8);
    EXPECT_EQ(doc->line, 1u);
    Doc open("a\n--\n");
    EXPECT_EQ(XML_SkipComment(open.get(), open->text), open->text + open->size);
    EXPECT_EQ(open->line, 2u);
}

// The result points just past the pair, or is null when no value follows the name. An empty quoted
// value still counts as found, unlike "a=". A blank can stand in for the equals sign, and a quote
// of the other kind is kept as part of the value.
TEST(XmlValues, GetValuePairs) {
    struct Case {
        const char* text;
        bool found;
        const char *name, *value, *rest;
    } cases[] = {
        {"fov=\"45\" near='0.5'", true, "fov", "45", " near='0.5'"},
        {"  a = ' x y' b=1", true, "a", "x y", " b=1"},
        {"a=1 b=2", true, "a", "1", " b=2"},
        {"a=\"\"", true, "a", "", ""},
        {"a='it\"s'", true, "a", "it\"s", ""},
        {"a=\"open", true, "a", "open", ""},
        {"a b", true, "a", "b", ""},
        {"a=", false, "a", "", nullptr},
        {"a", false, "a", "", nullptr},
        {"   ", false, "", "", nullptr},
        {"", false, "", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char name[16], value[16];
        const char* rest = xml_GetValue(c.text, name, sizeof name, value, sizeof value);
        EXPECT_EQ(rest != nullptr, c.found);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(value, c.value);
        // Only a found pair has a remainder to compare.
        if (rest && c.rest) {
            EXPECT_STREQ(rest, c.rest);
        }
    }
    // Each buffer takes three letters and a zero. The returned pointer still passes the whole
    // pair, so cutting a long value doesn't disturb the next one.
    char name[4], value[4];
    EXPECT_STREQ(xml_GetValue("longname=longvalue x", name, sizeof name, value, sizeof value), " x");
    EXPECT_STREQ(name, "lon");
    EXPECT_STREQ(value, "lon");
}

TEST(XmlValues, TagDataLooksInAttributesThenTagThenContent) {
    Doc doc("<fov fov='attr' other=\"1\">fov=content more=\"a b\"</fov>");
    XML_GetRow(doc.get(), nullptr);
    char v[XML_VALUE_SIZE];
    // The name fits the attribute, the tag and a pair inside the content. The attribute wins.
    EXPECT_EQ(xml_TagData(doc.get(), "FOV", v), 1);
    EXPECT_STREQ(v, "attr");

    Doc byTag("<fov other='1'>fov=content more=\"a b\"</fov>");
    XML_GetRow(byTag.get(), nullptr);
    // With no fov attribute the tag's own name matches, and the whole content is the value.
    EXPECT_EQ(xml_TagData(byTag.get(), "fov", v), 1);
    EXPECT_STREQ(v, "fov=content more=a b"); // the content loses its quotes when cut from the row
    EXPECT_EQ(xml_TagData(byTag.get(), "more", v), 1);
    // Without its quotes the value ends at the first blank, so only "a" is left of "a b".
    EXPECT_STREQ(v, "a");
    EXPECT_EQ(xml_TagData(byTag.get(), "missing", v), 0);
    EXPECT_STREQ(v, "");

    // a row of that name with no content holds no value of its name (a row given again without it)
    for (const char* row : {"<strength/>", "<strength other='1'/>", "<strength></strength>"}) {
        SCOPED_TRACE(row);
        Doc empty(row);
        XML_GetRow(empty.get(), nullptr);
        float f = 9;
        EXPECT_EQ(xml_TagData(empty.get(), "strength", v), 0);
        EXPECT_EQ(XML_Tag1f(empty.get(), "strength", &f), 0);
    }
}

// Each reader returns 1 when the name is present, even if its text is no use as a value, and 0
// when it is missing. The outputs are written in both cases.
TEST(XmlValues, TypedReaders) {
    Doc doc("<row t1='On' t2='TRUE' t3='1' t4='yes' f1='no' f2='2' f3='' two='1 2' rgb='255 0 0'"
            " four='1.5 -2 3e1 4' s='7 -8 9' name='MiXed' i='-12abc'/>");
    XML_GetRow(doc.get(), nullptr);
    struct BoolCase {
        const char* name;
        int result, value;
    } bools[] = {{"t1", 1, 1}, {"t2", 1, 1}, {"t3", 1, 1}, {"t4", 1, 1},
                 {"f1", 1, 0}, {"f2", 1, 0}, {"f3", 1, 0}, {"missing", 0, 0}};
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.name);
        // The 5 is neither true nor false, so a reader that leaves the output alone is caught,
        // also for the missing name.
        int b = 5;
        EXPECT_EQ(XML_Tag1b(doc.get(), c.name, &b), c.result);
        EXPECT_EQ(b, c.value);
    }
    float x = 9, y = 9, z = 9, w = 9;
    // Two numbers are given for three outputs, and the third becomes 0 instead of keeping its 9.
    EXPECT_EQ(XML_Tag3f(doc.get(), "two", &x, &y, &z), 1);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 2.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(XML_Tag4f(doc.get(), "four", &x, &y, &z, &w), 1);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 30.0f);
    EXPECT_EQ(w, 4.0f);
    EXPECT_EQ(XML_Tag4f(doc.get(), "missing", &x, &y, &z, &w), 0);
    EXPECT_EQ(x + y + z + w, 0.0f);
    EXPECT_EQ(XML_Tag1f(doc.get(), "missing", &x), 0);
    EXPECT_EQ(x, 0.0f);

    int r = 9, g = 9, b = 9, a = 9;
    EXPECT_EQ(XML_Tag4i(doc.get(), "rgb", &r, &g, &b, &a), 1);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g + b + a, 0);
    int i = 9;
    EXPECT_EQ(XML_Tag1i(doc.get(), "i", &i), 1);
    // Parsing stops at the first character that is not part of the number, so "-12abc" gives -12.
    EXPECT_EQ(i, -12);
    EXPECT_EQ(XML_Tag1i(doc.get(), "name", &i), 1); // not a number: the default stays
    EXPECT_EQ(i, 0);

    short s1 = 9, s2 = 9, s3 = 9;
    EXPECT_EQ(XML_Tag3s(doc.get(), "s", &s1, &s2, &s3), 1);
    EXPECT_EQ(s1, 7);
    EXPECT_EQ(s2, -8);
    EXPECT_EQ(s3, 9);

    char text[4] = "old";
    EXPECT_EQ(XML_Tag1z(doc.get(), "name", text, true), 1);
    // Three letters and the closing zero fill the array, and the true argument folds "MiX" to
    // "mix".
    EXPECT_STREQ(text, "mix"); // cut to the caller's buffer
    char full[32];
    EXPECT_EQ(XML_Tag1z(doc.get(), "name", full, false), 1);
    EXPECT_STREQ(full, "MiXed");
    EXPECT_EQ(XML_Tag1z(doc.get(), "missing", full, false), 0);
    EXPECT_STREQ(full, "");
}

// Names, values and texts longer than the reader's buffers are cut, yet read to their real end.
// That is why exactly three rows come back and the tags after the long parts are intact.
TEST(XmlMalformed, LongInputIsCut) {
    const std::string longName(5000, 'n');
    const std::string longValue(3000, 'v');
    const std::string longText(6000, 't');
    auto rows = ReadAll("<" + longName + " a='" + longValue + "'>" + longText + "</x><after/>");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].tag, longName.substr(0, XML_ROW_SIZE - 2)); // the row holds "<" and the tag
    EXPECT_EQ(rows[1].tag, "/x");
    EXPECT_EQ(rows[2].tag, "after");

    Doc doc("<row a='" + longValue + "'>" + longText + "</row>");
    XML_GetRow(doc.get(), nullptr);
    // The 4 stands for the "a", the equals sign and the two quotes around the value.
    EXPECT_EQ(strlen(doc->attributes), longValue.size() + 4);
    EXPECT_EQ(strlen(doc->row), size_t(XML_ROW_SIZE - 1));
    char v[XML_VALUE_SIZE + 10];
    EXPECT_EQ(XML_Tag1z(doc.get(), "a", v, false), 1);
    // The array has ten bytes to spare, so the cut at XML_VALUE_SIZE - 1 comes from the reader's
    // own limit and not from the caller's buffer.
    EXPECT_EQ(std::string(v), longValue.substr(0, XML_VALUE_SIZE - 1));
    EXPECT_EQ(xml_TagData(doc.get(), "row", v), 1);
    EXPECT_EQ(strlen(v), size_t(XML_VALUE_SIZE - 1));
}

TEST(XmlMalformed, TextOutsideElementsIsSkipped) {
    u32 lines = 0;
    auto rows = ReadAll("stray\n<a>in</a> junk\n more <b/>tail\n</c> end", nullptr, 0, &lines);
    std::vector<std::string> tags;
    for (const Row& r : rows)
        tags.push_back(r.tag);
    // The stray "</c>" still gives a row though nothing opened it. The text behind it keeps the
    // reader from being at its end, so one more read follows and yields the empty tag.
    EXPECT_EQ(tags, (std::vector<std::string>{"a", "/a", "b", "/c", ""}));
    // The word "tail" follows a self-closed element, so it is outside that element and is not its
    // content.
    EXPECT_EQ(rows[2].content, "");
    EXPECT_EQ(lines, 3u);
}

// The row counts pin down where reading gives up. An unclosed quote swallows the rest of the text,
// "<b/>" included, and leaves one row; an unclosed comment leaves the row before it and an empty
// one.
TEST(XmlMalformed, NothingHangsOrReadsPastTheText) {
    struct Case {
        const char* name;
        std::string text;
        size_t rows; // rows read before at end
    } cases[] = {
        {"empty", "", 1},
        {"blanks", " \r\n\t ", 1},
        {"unterminated quote", "<a x=\"never closed><b/>", 1},
        {"unterminated comment", "<a/><!-- never closed <b/>", 2},
        {"unterminated tag", "<a x='1'", 1},
        {"unterminated closing tag", "<a></a", 2},
        {"lone markup", "<", 1},
        {"lone closing", "</", 1},
        {"comment opener only", "<!--", 1},
        {"slash and question marks", "/> ?> <a/>", 3},
        {"zero byte ends the text", std::string("<a/>\0<b/>", 9), 1},
        {"binary junk", std::string("\x00\xff<\x01\"<\xfe'\x80/>--\x1b", 13), 1},
        {"binary junk after a zero-free start", std::string("\xff\xfe<a \x01='\x02'>\x80\x81</a\xff", 17), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.text).size(), c.rows);
    }
}

TEST(XmlMalformed, SkipSectionEndsOnBrokenText) {
    struct Case {
        const char* text;
        const char* tag; // of the row the skip ends on
        int atEnd;
    } cases[] = {
        {"<a><b x='unterminated", "b", 1},
        {"<a><!-- open", "", 1},
        {"<a>text outside</b> more text<c/>", "/b", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Doc doc(c.text);
        XML_GetRow(doc.get(), nullptr);
        XML_SkipSection(doc.get());
        EXPECT_STREQ(doc->tag, c.tag);
        EXPECT_EQ(doc->atEnd, c.atEnd);
    }
}

} // namespace
