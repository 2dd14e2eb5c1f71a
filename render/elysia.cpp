#include "render/elysia.h"

void Elysia_Update(float) {}
