// The interaction prompt as drawn: each offered text over the "interacttext" box texture, one box
// height apart, with the point-of-interest mark on the box while player 1 has the flag.
#include <cstring>

#include "core/files/database.h"
#include "core/files/string_mgr.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_texture.h"
#include "tests/player/player_fixture.h"
#include "tests/render/scene_fixture.h"
#include "ui/overlay.h"
#include "ui/gl_text_mgr.h"
#include "ui/ui_descs.h"
#include "player/player_interact_text.h"

namespace player_interact_text_test {

namespace {
// The headless frame buffer for a test whose own fixture is the players'.
struct Screen : SceneTest {
    void TestBody() override {}
    void Open() {
        SetUpTestSuite();
        SetUp();
    }
    void Close() { TearDown(); }
    using GlTest::ClearEfb;
    using GlTest::Pixel;
};

class InteractTextDrawTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        mScreen.Open();
        mHadTextMgr = glTextMgr::mpMgr != nullptr;
        OverlayDesc_Register();
        DescXmlWriter w;
        w.Begin("overlay", "overlay");
        w.Row("interacttext", {{"x", "0.1"}, {"y", "0.5"}, {"width", "0.4"}, {"height", "0.1"},
                               {"tex", "promptbox"}, {"poitex", "promptpoi"}});
        ASSERT_EQ(AddDescriptors(w.Finish()), 1);
        // the box a mid grey, the mark white (intensity textures: grey is half covering)
        alignas(32) static u8 grey[64], white[64];
        std::memset(grey, 0x80, sizeof grey);
        std::memset(white, 0xFF, sizeof white);
        for (auto [name, bytes] : {std::pair{"promptbox", grey}, std::pair{"promptpoi", white}}) {
            glBindTexture(GL_TEXTURE_2D, Key(name));
            glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 0, GX_TF_I8, 1, bytes, 0);
        }
        const char text[] = "open_door\nOpen\nclimb\nClimb\n";
        ASSERT_EQ(mStrings.ParseStrings2Mem(text, u32(sizeof text - 1)), 0);
        mDb.strings = &mStrings;
        mOldDb = DB_pDB;
        DB_pDB = &mDb;
        Overlay::Create(nullptr);
        PlayerMgr::Create();
        PlayerMgr::CreatePlayer(nullptr, nullptr, int(Key("hero")), 0, 0, 1);
        ASSERT_NE(PlayerMgr::GetPlayer(0), nullptr);
    }
    void TearDown() override {
        PlayerMgr::DestroyPlayer();
        PlayerMgr::Destroy();
        Overlay::Destroy();
        DB_pDB = mOldDb;
        unsigned long ids[] = {Key("promptbox"), Key("promptpoi")};
        glDeleteTextures(2, ids);
        if (!mHadTextMgr) glTextMgr::Destroy();
        mScreen.Close();
        PlayerTest::TearDown();
    }
    // The prompt drawn over black; the pixel at (x, y) of the overlay's screen.
    void Draw() {
        mScreen.ClearEfb(GXColor{0, 0, 0, 255});
        GL_PushOrtho();
        PlayerInteractText::Instance().RenderMessage(1.0f);
        GL_PopOrtho();
    }
    int Red(int x, int y) { return mScreen.Pixel(u32(x), u32(480 - y)).r; }

    Screen mScreen;
    StringMgr mStrings{140, 100};
    DBSingleton mDb{};
    DBSingleton* mOldDb = nullptr;
    bool mHadTextMgr = false;
};

TEST_F(InteractTextDrawTest, EachTextStandsOnTheBoxTextureWithThePointMarkWhenFlagged) {
    Player* p = PlayerMgr::GetPlayer(0);
    p->AddActivatedText(int(Key("open_door")));
    p->AddActivatedText(int(Key("climb")));
    // boxes 256 by 48 from x 64: the first spans y 192..240, the second one height from it
    const struct {
        bool mark;
        int x, y;
        int lo, hi;
        const char* what;
    } cases[] = {
        {false, 100, 216, 40, 100, "the first text's box"},
        {false, 100, 168, 40, 100, "the second text's box"},
        {false, 250, 220, 40, 100, "no mark without the flag"},
        {false, 400, 216, 0, 10, "right of the box"},
        {false, 100, 260, 0, 10, "beyond the boxes"},
        {true, 250, 220, 200, 255, "the mark with the flag"},
        {true, 200, 220, 40, 100, "the box left of the mark"},
    };
    for (const auto& c : cases) {
        if (c.mark)
            p->mnFlags |= Player::PF_POI_PROMPT;
        else
            p->mnFlags &= ~Player::PF_POI_PROMPT;
        Draw();
        const int r = Red(c.x, c.y);
        EXPECT_TRUE(r >= c.lo && r <= c.hi) << c.what << ": " << r;
    }
}
// The box and the mark stand upright: the image's first rows at the top of the box.
TEST_F(InteractTextDrawTest, TheBoxAndTheMarkStandUpright) {
    Player* p = PlayerMgr::GetPlayer(0);
    p->AddActivatedText(int(Key("open_door")));
    p->mnFlags |= Player::PF_POI_PROMPT;
    // both pictures white in their upper half (rows 0 to 3), black below
    alignas(32) static u8 upper[64];
    std::memset(upper, 0, sizeof upper);
    std::memset(upper, 0xFF, 32);
    for (const char* name : {"promptbox", "promptpoi"}) {
        glBindTexture(GL_TEXTURE_2D, Key(name));
        glTexImage2D(GL_TEXTURE_2D, 0, 0, 8, 8, 0, GX_TF_I8, 1, upper, 0);
    }
    Draw();
    // the box spans y 192..240, the mark x 218..294 and y 197..240
    const struct {
        int x, y;
        bool bright;
        const char* what;
    } cases[] = {
        {300, 236, true, "the box's top"},
        {300, 196, false, "the box's foot"},
        {250, 236, true, "the mark's top"},
        {250, 201, false, "the mark's foot"},
    };
    for (const auto& c : cases) {
        const int r = Red(c.x, c.y);
        EXPECT_EQ(r > 200, c.bright) << c.what << ": " << r;
        EXPECT_TRUE(r > 200 || r < 10) << c.what << ": " << r;
    }
}
// A descriptor that names no box texture leaves the text on the picture as it is.
TEST_F(InteractTextDrawTest, NoBoxIsDrawnWithoutTheTexture) {
    PlayerMgr::GetPlayer(0)->AddActivatedText(int(Key("open_door")));
    Overlay::SafeDesc()->interactTex = 0;
    Draw();
    EXPECT_LE(Red(100, 216), 10);
    EXPECT_LE(Red(300, 200), 10);
}
} // namespace

} // namespace player_interact_text_test
