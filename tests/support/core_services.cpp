// The test program is wired as the program is at start-up: the core's services from the subsystems
// above it are registered before any test runs.
#include "startup/core_services.h"

namespace {
const bool sCoreServicesRegistered = [] {
    Startup_RegisterCoreServices();
    return true;
}();
} // namespace
