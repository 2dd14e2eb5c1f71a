// A fresh trigger manager per test, listeners that log their callbacks by trigger name, and bare
// triggers (components without a container) at the origin.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/trigger_component.h"
#include "physics/trigger_mgr.h"

class TriggerTest : public ::testing::Test {
  public:
    // What a listener's callbacks do: log "+name" / "-name", then run the action.
    struct Probe {
        TriggerTest* test;
        std::string name;
        std::function<void(TriggerComponent*, bool enter)> action;
        TriggerListener* listener = nullptr;
        TriggerComponent* list[8] = {};
        int count = 0;
    };

    void SetUp() override {
        TriggerMgr::Destroy();
        ASSERT_NE(TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                                     TriggerMgr_GetParseArrayCrc32()),
                  nullptr);
    }
    void TearDown() override {
        for (auto& p : mProbes)
            if (p->listener) p->listener->Destroy();
        mTriggers.clear();
        TriggerMgr::Destroy();
    }

    static int Mask(const char* names) { return TriggerMgr::ParseCollisionFilterStr(names); }

    // A trigger at the origin with the mask and half size, on.
    TriggerComponent* Trigger(const std::string& name, const char* mask, float radius = 1.0f) {
        auto t = std::make_unique<TriggerComponent>(0, nullptr, nullptr);
        mNames[t.get()] = name; // before it is on: a listener may hear of it at once
        t->AddCollisionFilter(Mask(mask));
        t->CommitCollisionFilter();
        t->SetRadius(radius);
        t->TurnOn();
        mTriggers.push_back(std::move(t));
        return mTriggers.back().get();
    }
    // Deletes a trigger made by Trigger (its exits run).
    void Delete(TriggerComponent* t) {
        for (auto& p : mTriggers)
            if (p.get() == t) p.reset();
        mNames.erase(t);
    }

    // A listener (not yet added) at x on the x axis with one mask per slot; slots are committed.
    Probe* Listener(const std::string& name, std::vector<const char*> slots, float x = 0.0f,
                    float radius = 0.5f, int capacity = 8) {
        auto probe = std::make_unique<Probe>();
        Probe* p = probe.get();
        p->test = this;
        p->name = name;
        const V_t pos{{x, 0.0f, 0.0f}};
        p->listener = TriggerListener::Create(&pos, radius, OnEnter, OnExit, p, p->list, &p->count, capacity);
        if (!p->listener) return nullptr;
        for (int s = 0; s < int(slots.size()); ++s)
            p->listener->SetCollisionFilter(Mask(slots[std::size_t(s)]), s);
        p->listener->CommitCollisionFilter();
        p->listener->mvSlotCount = int(slots.size());
        mProbes.push_back(std::move(probe));
        return p;
    }
    // Destroys a probe's listener from anywhere (callbacks included).
    static void DestroyListener(Probe* p) {
        TriggerListener* l = p->listener;
        p->listener = nullptr;
        if (l) l->Destroy();
    }
    static void MoveTo(Probe* p, float x) {
        const V_t pos{{x, 0.0f, 0.0f}};
        p->listener->UpdPos(&pos);
    }

    std::string Log() {
        std::string s;
        for (const std::string& e : mLog)
            s += (s.empty() ? "" : " ") + e;
        mLog.clear();
        return s;
    }

    std::vector<std::string> mLog;
    std::map<const TriggerComponent*, std::string> mNames;
    std::vector<std::unique_ptr<TriggerComponent>> mTriggers;
    std::vector<std::unique_ptr<Probe>> mProbes;

  private:
    static void Note(TriggerComponent* t, void* user, bool enter) {
        auto* p = static_cast<Probe*>(user);
        const std::string who = p->test->mNames.count(t) ? p->test->mNames[t] : "?";
        p->test->mLog.push_back(p->name + (enter ? "+" : "-") + who);
        if (p->action) p->action(t, enter);
    }
    static void OnEnter(TriggerComponent* t, void* user) { Note(t, user, true); }
    static void OnExit(TriggerComponent* t, void* user) { Note(t, user, false); }
};
