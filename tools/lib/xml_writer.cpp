/*
 * Appends XML text to one string, indented by two spaces for each open element. Open raises the
 * depth after writing its line and Close lowers it before, so both tags of an element line up.
 * Callers must pair them themselves, as the tag given to Close is not compared with the open one.
 */
#include "tools/lib/xml_writer.h"

#include <cstdio>
#include <stdexcept>

void XmlWriter::Element(const std::string& tag, const Attrs& attrs, bool empty) {
    mText.append(size_t(mDepth) * 2, ' ');
    mText += "<" + tag;
    for (const Attr& a : attrs) {
        if (a.second.find('"') != std::string::npos || a.second.find('\n') != std::string::npos)
            throw std::invalid_argument("XmlWriter: attribute value with a quote or line break: " + a.second);
        mText += " " + a.first + "=\"" + a.second + "\"";
    }
    mText += empty ? "/>\n" : ">\n";
}

void XmlWriter::Open(const std::string& tag, const Attrs& attrs) {
    Element(tag, attrs, false);
    ++mDepth;
}

void XmlWriter::Empty(const std::string& tag, const Attrs& attrs) {
    Element(tag, attrs, true);
}

void XmlWriter::Close(const std::string& tag) {
    // An extra Close leaves the depth at 0.
    if (mDepth > 0) --mDepth;
    mText.append(size_t(mDepth) * 2, ' ');
    mText += "</" + tag + ">\n";
}

void XmlWriter::Raw(const std::string& line) {
    mText += line + "\n";
}

std::string XmlWriter::Num(float v) {
    char b[32];
    // Nine significant digits are enough to read any float back unchanged; 0.1f becomes
    // 0.100000001.
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

std::string XmlWriter::Num(int v) {
    return std::to_string(v);
}

std::string XmlWriter::Nums(std::initializer_list<float> v) {
    std::string s;
    for (float f : v)
        s += (s.empty() ? "" : " ") + Num(f);
    return s;
}

std::string XmlWriter::Nums(std::initializer_list<int> v) {
    std::string s;
    for (int i : v)
        s += (s.empty() ? "" : " ") + Num(i);
    return s;
}
