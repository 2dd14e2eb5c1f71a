// The system layer: starts, updates and shuts down the platform services (content device,
// disc, controllers) and keeps the calendar clock.
#pragma once

void System_Init(int a, int b, int c, const char** argv, int e, int f, int g);
void System_Update(float dt);
void System_ShutDown();
