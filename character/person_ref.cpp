/*
 * Set records pointer and life together; Get compares that life each time.
 */
#include "character/person_ref.h"

#include "character/person_sim.h"

PersonSim* PersonRef::Get() const {
    return mpPerson && mpPerson->IsSameLife(mnLife) ? mpPerson : nullptr;
}

void PersonRef::Set(PersonSim* p) {
    mpPerson = p;
    mnLife = p ? p->mnLife : 0;
}
