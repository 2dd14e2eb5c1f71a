// The job system: all per-frame work runs as jobs in two priority-ordered lists (update and
// render). A job created while another runs becomes its child and runs right after it.
#pragma once
#include "core/list.h"
#include "host/os/types.h"

struct Job;
typedef void (*JobFunc)(Job* job, void* user);

enum : u32 {
    JOB_SLEEPING = 0x10000,
    JOB_SLEEP_EXPIRED = 0x20000,
    JOB_HOLD_CHILDREN = 0x40000,
};

constexpr s32 kJobDefaultPriority = 2000;

struct Job {
    Node_t node;
    JobFunc run;
    JobFunc clean;
    Job* parent;
    void* user;
    s32 priority;
    float time;
    float sleep;
    u32 flags;
    List_t children;
    u32 ticks;
};

struct JobMgr {
    Job* current;
    List_t jobs;
};

extern JobMgr* JobLib_pUpdateMgr;
extern JobMgr* JobLib_pRenderMgr;
extern JobMgr* JobLib_pActiveMgr;

Job* Job__New(JobFunc run, int userBytes);
void Job_Delete(Job* job);

JobMgr* JobMgr_New();
void JobMgr_Delete(JobMgr* mgr);
inline List_t* JobMgr_Jobs(JobMgr* mgr) { return &mgr->jobs; }
inline Job* JobMgr_Current(JobMgr* mgr) { return mgr->current; }
inline void JobMgr_SetCurrent(JobMgr* mgr, Job* job) { mgr->current = job; }
void JobMgr_Add(JobMgr* mgr, Job* job);

void JobLib_ExecuteUpdateJobs(float dt);
void JobLib_ExecuteRenderJobs(float dt);
void JobLib_ExecuteJob(Job* job, float dt);
void JobLib_Flush();

// The delayed-free job: memory handed over is freed only after two whole idle frames.
void MemDelay_New(Job* job, void* user);
void MemDelay_Run(Job* job, void* user);
void MemDelay_Clean(Job* job, void* user);
void MemDelay_Free(void* p);
// The blocks handed over and not yet freed.
int MemDelay_Waiting();
// Frees every block handed over at once: the end of a run that no more frames follow. Without the
// job, the record kept for it goes too.
void MemDelay_FreeWaiting();
// Whether the delayed frees may go on this frame (no save in progress): the game state's test,
// registered at start-up. Without one they always go on.
void MemDelay_SetIdleTest(bool (*isIdle)());
