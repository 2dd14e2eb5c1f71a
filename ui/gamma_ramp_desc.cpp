/*
 * Describes the fields of a gammaramp record to the descriptor manager by name, offset and range,
 * and registers them under the hash of the type's name.
 */
#include "ui/gamma_ramp_desc.h"

#include <cstddef>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"

namespace {
using Desc::Ranged;

const DescriptorEntry aGammaRampRows[] = {
    Desc::Group("params"),
    Ranged(Desc::Float(DESC_FLOAT, "contrast", offsetof(GammaRampDesc, contrast), 0), -1, 1, 0.004f),
    Ranged(Desc::Float(DESC_FLOAT, "brightness", offsetof(GammaRampDesc, brightness), 0), -1, 1, 0.004f),
    Ranged(Desc::Float(DESC_FLOAT, "gamma", offsetof(GammaRampDesc, gamma), 1), 0.1f, 1.9f, 0.0036f),
    Ranged(Desc::Float(DESC_FLOAT, "red", offsetof(GammaRampDesc, red), 0), -1, 1, 0.004f),
    Ranged(Desc::Float(DESC_FLOAT, "green", offsetof(GammaRampDesc, green), 0), -1, 1, 0.004f),
    Ranged(Desc::Float(DESC_FLOAT, "blue", offsetof(GammaRampDesc, blue), 0), -1, 1, 0.004f),
};
} // namespace

void GammaRampDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("gammaramp").Value()), "gammaramp", nullptr, nullptr,
                          int(sizeof(GammaRampDesc)), aGammaRampRows,
                          int(sizeof aGammaRampRows / sizeof aGammaRampRows[0]), nullptr);
}
