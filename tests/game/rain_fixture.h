// The rain's descriptor type, the script manager and the renderer made for each test, and the rain
// manager with them taken down after it.
#pragma once
#include <gtest/gtest.h>

#include "core/job.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "game/rain_mgr.h"
#include "render/render_mgr.h"

class RainFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x40000);
        RainDesc_Register();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        RenderMgr::DestroyRenderMgr();
        RenderMgr::CreateRenderMgr();
        RenderMgr_ResetFogSets();
    }
    void TearDown() override {
        RainMgr::Destroy();
        RenderMgr::DestroyRenderMgr();
        DScriptMgr::Destroy();
        DescMgr::Destroy();
        MemDelay_FreeWaiting(); // no frame follows to free the drops' buffers
    }
};
