// A person held with the life it had when it was taken: it answers null once that person is destroyed
// or its pooled slot handed out again, so the holder never acts on someone else.
#pragma once
#include "host/os/types.h"

class PersonSim;

class PersonRef {
  public:
    PersonSim* Get() const;
    void Set(PersonSim* p);

  private:
    PersonSim* mpPerson = nullptr;
    u32 mnLife = 0;
};
