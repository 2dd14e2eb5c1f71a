#include "host/app/lsan_suppressions.h"
