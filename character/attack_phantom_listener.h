// The shared hit listeners of every attack phantom: a body entering a volume is hit once; with the
// over-time listener it is also hit on every step it stays inside. A hit goes to the touched object's
// attack listeners, then to the touched person; the outcome drives energy regain, deflection and the
// freezing of the attacker; a hit effect and sound follow the touched surface's material.
#pragma once
#include "combat/attack_phantom_component.h"
#include "combat/phantom_collision.h"
#include "core/components/kept_container.h"

class AttackPhantomListener : public AttackPhantomComponent::HitListener {
  public:
    static constexpr int kMaxHitEffects = 16;
    struct sHitEffect {
        // Locked while it plays; let go when the world's teardown deletes it first (its phantom's end
        // comes after, from its attacker's deletion).
        KeptContainer mpEffect;
        hkpSimpleShapePhantom* mpPhantom;
    };

    int collisionEnterCallback(const PhantomCollisionEvent& event) override;
    void collisionExitCallback(const PhantomCollisionEvent& event) override;
    void collisionOverlapCallback(const PhantomCollisionEvent& event) override {}
    ~AttackPhantomListener() override = default;

    // 1 when a seeker was deflected, else 0.
    int ProcessCollision(const PhantomCollisionEvent& event);
    void PlayHitEffect(const PhantomCollisionEvent& event);
    void StopHitEffect(const PhantomCollisionEvent& event);
    void RemoveHitEffect(hkpSimpleShapePhantom* phantom) override;

    sHitEffect mHitEffects[kMaxHitEffects] = {};
    s32 mnNumHitEffects = 0;
    s32 mnLastResult = -1;
};

class AttackPhantomOverlapListener : public AttackPhantomListener {
  public:
    void collisionOverlapCallback(const PhantomCollisionEvent& event) override { ProcessCollision(event); }
};

// Makes the two shared listeners those of every attack phantom (run at start-up).
void AttackPhantomListener_Register();
