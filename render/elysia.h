// Screen front layer. Stand-in with the final entry points until the layer lands; the screen
// size setters belong to the boot code.
#pragma once

void Elysia_Update(float dt);
void Elysia_SetScreenWidth(float w);
void Elysia_SetScreenHeight(float h);
