// Stand-ins for the person services the contact listener calls, until the web-shot state lands: the
// interfaces are final, the bodies minimal.
#include "character/person_sim.h"

void PersonSim::StopWebShot() {}
