// The system layer: starts, updates and shuts down the platform services (content device,
// disc, controllers) and keeps the calendar clock.
#pragma once

void System_Init(int a, int b, int c, const char** argv, int e, int f, int g);
// The controllers' manager lives above the core: it is made with System_Init's last two arguments,
// updated by System_Update and torn down by System_ShutDown through these, which the start-up
// registers. Without them the system runs without controllers.
struct SystemControllerHooks {
    void (*create)(int f, int g);
    void (*update)(float dt);
    void (*destroy)();
};
void System_SetControllerHooks(const SystemControllerHooks& hooks);
void System_Update(float dt);
void System_ShutDown();
