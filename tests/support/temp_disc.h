// A disc folder in a temporary directory, removed with the object.
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

class TempDisc {
  public:
    TempDisc();
    ~TempDisc();
    TempDisc(const TempDisc&) = delete;
    TempDisc& operator=(const TempDisc&) = delete;

    const std::string& Root() const { return mRoot; }
    // A second temporary folder beside the disc, for things that lie outside it.
    const std::string& Outside() const { return mOutside; }
    // Writes a file under the disc folder (parent folders are made).
    void Write(const std::string& rel, const std::vector<u8>& bytes);
    // A file of n bytes of Pattern(n, seed).
    std::vector<u8> WritePattern(const std::string& rel, u32 n, u32 seed = 0);
    void Link(const std::string& rel, const std::string& target);
    // Makes the folder the disc, its digests written first (the files as they are now are the disc's).
    void Mount() const;
    // Makes the folder the disc as it is (its digests, if any, not written again).
    void MountAsIs() const;

    static std::vector<u8> Pattern(u32 n, u32 seed);

  private:
    std::string mRoot;
    std::string mOutside;
};
