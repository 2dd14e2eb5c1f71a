// The attack-making components of weapons and effect containers, as far as their owner goes: a
// person binds each of its containers' attack phantoms, fire-and-forget launchers, particle attacks
// and lasers to itself (kind 1: a person) so that hits are credited to it.
#pragma once
#include "combat/attack_phantom_component.h"
#include "character/fire_and_forget_component.h"
#include "character/laser_component.h"
#include "combat/particle_attack_component.h"
#include "core/components/component.h"
#include "core/crc32.h"

