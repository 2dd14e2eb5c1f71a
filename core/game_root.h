// The root job. Stand-in with the final entry point until game start-up lands.
#pragma once

struct Job;
void Game_New(Job* job, void* user);
