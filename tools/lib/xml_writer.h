// Writes the XML dialect of descriptor and archetype files: elements with quoted attributes, one
// per line, indented by nesting.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class XmlWriter {
  public:
    using Attr = std::pair<std::string, std::string>;
    using Attrs = std::vector<Attr>;

    // <tag a="v" ...>; Close(tag) ends it.
    void Open(const std::string& tag, const Attrs& attrs = {});
    // <tag a="v" .../>
    void Empty(const std::string& tag, const Attrs& attrs = {});
    void Close(const std::string& tag);
    // A line as given (comments, broken input for tests).
    void Raw(const std::string& line);

    const std::string& Text() const { return mText; }
    std::string Take() { return std::move(mText); }
    int Depth() const { return mDepth; }

    // Numbers as the reader reads them back.
    static std::string Num(float v);
    static std::string Num(int v);
    static std::string Nums(std::initializer_list<float> v);
    static std::string Nums(std::initializer_list<int> v);

  private:
    void Element(const std::string& tag, const Attrs& attrs, bool empty);
    std::string mText;
    int mDepth = 0;
};
