// Physics kit over Bullet: everything the engine calls (docs/physics-kit.md).
#pragma once
#include "host/physkit/hk_action.h"
#include "host/physkit/hk_base.h"
#include "host/physkit/hk_body.h"
#include "host/physkit/hk_broadphase.h"
#include "host/physkit/hk_character.h"
#include "host/physkit/hk_collide.h"
#include "host/physkit/hk_constraint.h"
#include "host/physkit/hk_contact.h"
#include "host/physkit/hk_mass_changer.h"
#include "host/physkit/hk_phantom.h"
#include "host/physkit/hk_shape.h"
#include "host/physkit/hk_world.h"
