/*
 * Steps the console's HOME menu through loading, opening, running and closing, around one State
 * behind sMgr. Create makes that state, WiiHomeMenuInit starts six loads, and each file that
 * arrives goes through Take, which counts it and completes the menu's data after the sixth.
 * WiiHomeMenuUpdate does the rest on the main thread: it takes in finished disc reads, feeds the
 * remotes, and on HOME either opens the menu or starts the ban icon. Open and Close form a pair,
 * the second undoing what the first paused, enabled and allocated. The disc callbacks just leave a
 * result for a later update to find.
 */
#include "platform/hbm_mgr.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/boot_wii.h"
#include "core/eng_math.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/hud_query.h"
#include "core/singleton.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx_enum.h"
#include "host/hbm/hbm.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/sc/sc.h"
#include "core/input/controller_mgr.h"
#include "host/tpl/tpl.h"
#include "host/vi/vi.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/gl/rom_font.h"
#include "sound/sound_mgr.h"

namespace {
constexpr u32 kWorkSize = 0x80000;
constexpr u32 kSoundWorkSize = 0x18700;
constexpr u32 kHomeBit = 0x400; // INPUT_HOME
// The menu's six files by id (1 to 6; the layout archive's name follows the console language).
enum : uintptr_t {
    // Ids start at 1 and index the tables directly, so those tables have kFileCount + 1 entries
    // and leave entry 0 unused.
    kLayoutId = 1,
    kSoundArchiveId,
    kSpeakerId,
    kConfigId,
    kIconId,
    kMessagesId,
    kFileCount = 6
};
// FileName answers the layout's id from the state, so the entry for id 1 is not read from here.
constexpr const char* kFileNames[kFileCount + 1] = {nullptr,
                                                    "",
                                                    "global/hbm/HomeButtonSe.arc",
                                                    "global/hbm/SpeakerSe.arc",
                                                    "global/hbm/config.txt",
                                                    "global/hbm/homeBtnIcon.tpl",
                                                    "global/hbm/home.csv"};
// A ban icon whose texture has not arrived in this time is given up (the menu stays closed).
constexpr float kBanIconWaitMs = 1000;

// Lives in raw C library memory: Create constructs it in place and Destroy runs the destructor by
// hand. What its pointers own is not freed by the destructor, so a new owning field needs its own
// line in Destroy.
struct State {
    u8 open = 0;
    // Starts forbidden: HOME brings the ban icon until SetHomeMenuEnable allows the menu.
    u8 banned = 1;
    u8 ready = 0;
    u8 created = 0;
    // Counts different files, not arrivals; a file that comes a second time leaves it as it is.
    int filesLoaded = 0;
    int banShowing = 0;
    s8 banPhase = 0;
    // When the current ban icon phase began; each phase measures its time from here, not from the
    // key press.
    OSTick phaseStart = 0;
    float banAlpha = 0;
    u32 banKey = 0;
    // The last sample taken from each channel, put back when a remote reports a passing error.
    KPADStatus saved[4] = {};
    HBMDataInfo data{};
    HBMControllerData controllers{};
    void* buttonSounds = nullptr; // the menu's sound archive, kept for the program's life
    u32 buttonSoundsBytes = 0;
    // the six files as they arrived, in the C library's memory (the sound archive is buttonSounds)
    void* files[kFileCount + 1] = {};
    // Indexed by file id like the files themselves, but the sound archive's size is noted here as
    // well.
    u32 fileBytes[kFileCount + 1] = {};
    TPLBound icon;
    void* workArea = nullptr;      // the menu's work area from MEM2, once all six files are in
    void* soundWorkArea = nullptr; // while the menu is open
    const char* layout = "global/hbm/homeBtn_ENG.arc";
    int language = 1;
    // The channels enabled before the menu opened, for Close to put back.
    u32 savedChannels = 0;
    // the still copy of the last game frame
    unsigned long frameTexture = 0;
    void* frameImage = nullptr;
    // The size frameImage was allocated for; both are 0 without an image, which makes the next
    // opening try again.
    u32 frameW = 0, frameH = 0;
    // Handed out by one update and then cleared; 0 means nothing is forced.
    int forcedResult = 0;
    bool forcedShowing = false;
};
State* sMgr = nullptr;
void (*sDVDError)(int, void*) = nullptr;
void* sDVDErrorUser = nullptr;

DVDFileInfo sKeepAlive{};
// Set from the moment the file opens until its read completes in full, so that one read at a time
// uses sKeepAlive and sReadBuffer.
int sKeepAliveCreated = 0;
u8 sReadBuffer[32] __attribute__((aligned(32)));

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// A full read of 32 bytes closes the file and lets the next update of an open menu start another.
// With any other result the file stays open and the flag set, and WiiHomeMenuUpdate goes on asking
// for the drive's status.
void KeepAliveDone(s32 result, DVDFileInfo* file) {
    if (result == 32) {
        DVDClose(file);
        sKeepAliveCreated = 0;
    }
}

// The id must be from 1 to 6, as the table is indexed without a check.
const char* FileName(const State* m, uintptr_t id) {
    return id == kLayoutId ? m->layout : kFileNames[id];
}

// A menu file read straight from the disc: its result is written by the disc thread (bytes read,
// or -1), taken in on the main thread.
struct DiscRead {
    DVDFileInfo file{};
    void* buffer = nullptr;
    u32 size = 0;
    // 0 means the read is still on its way, so a finished read must store something else.
    std::atomic<int> result{0};
    // True from a successful open until EndDiscRead; it keeps a second read from starting in the
    // same slot.
    bool open = false;
};
// Indexed by file id. The sound archive's slot stays idle because that file comes through the
// queue. The entries must not move while a read runs, as DiscReadDone finds its entry by address.
DiscRead sDiscReads[kFileCount + 1];
void Take(State* m, uintptr_t which, void* copy, u32 size);
void StartDiscRead(State* m, uintptr_t id);
void EndDiscRead(DiscRead& r);

// ---- drawing ---------------------------------------------------------------------------------

void Quad(float x0, float y0, float x1, float y1) {
    glBegin(GX_TRIANGLESTRIP);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y0, 0);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y1, 0);
    glEnd();
}

void Text(int x, int y, const char* text, u8 r, u8 g, u8 b, u8 a) {
    ROMFont_SetColor(r, g, b, a);
    ROMFontPutsEx(short(x), short(y), 0, const_cast<char*>(text), 600, int(std::strlen(text)));
    // The colour is the font's shared state, so white is put back for whoever writes next.
    ROMFont_SetColor(255, 255, 255, 255);
}

// The menu over the darkened still of the game: the close bar at the top, the two buttons, the
// remotes' batteries and the speaker volume at the foot. Pixels, y upward.
void DrawMenu(const HBMHostView& v) {
    GL_PushOrtho(0, 0, 640, 480, -1000, 1000);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    // Black at 55 percent over what DrawBackground has just drawn: a white pixel of the still ends
    // at 45 percent brightness.
    glColor4f(0, 0, 0, 0.55f);
    Quad(0, 0, 640, 480);
    // the bars
    glColor4f(0.12f, 0.12f, 0.16f, 0.95f);
    Quad(0, 420, 640, 480);
    Quad(0, 0, 640, 90);
    for (int i = 0; i < kHBMItems; ++i) {
        const HBMHostBox& b = HBMHost_ItemBox(i);
        // Drawn before the button and 4 pixels larger on each side, so that what remains visible
        // is a frame around the focused one.
        if (v.focus == i) {
            glColor4f(0.2f, 0.75f, 1.0f, 1.0f);
            Quad(b.x0 - 4, b.y0 - 4, b.x1 + 4, b.y1 + 4);
        }
        glColor4f(0.92f, 0.92f, 0.95f, 1.0f);
        Quad(b.x0, b.y0, b.x1, b.y1);
    }
    // the batteries: four cells a remote
    for (int c = 0; c < 4; ++c)
        for (int cell = 0; cell < 4; ++cell) {
            // A battery of 2 lights cells 0 and 1; a remote that is not connected has four grey
            // cells whatever its battery says.
            if (v.connected[c] && cell < v.battery[c])
                glColor4f(0.3f, 0.85f, 0.35f, 1);
            else
                glColor4f(0.35f, 0.35f, 0.4f, 1);
            // Cells are 9 pixels wide and 12 apart. The third cell of the second remote starts at
            // 40 + 110 + 40 + 24 = 214.
            const float x = 40 + c * 110 + 40 + cell * 12;
            Quad(x, 20, x + 9, 40);
        }
    // the volume: ten steps
    for (int s = 0; s < 10; ++s) {
        if (s < v.volume)
            glColor4f(0.2f, 0.75f, 1.0f, 1);
        else
            glColor4f(0.35f, 0.35f, 0.4f, 1);
        const float x = 500 + s * 12;
        // The bars grow by 2 pixels a step, from 3 pixels high for the first to 21 for the tenth.
        Quad(x, 50, x + 9, 50 + 3 + s * 2);
    }
    // each remote's pointer, in its player's colour, over the menu
    static const float kPointer[4][3] = {
        {0.25f, 0.6f, 1.0f}, {1.0f, 0.3f, 0.3f}, {0.3f, 0.9f, 0.4f}, {1.0f, 0.85f, 0.2f}};
    for (int c = 0; c < 4; ++c) {
        if (!v.pointing[c]) continue;
        // Pointer coordinates have their centre at 0 and y downward, so y is turned over here:
        // (0.5, 0.5) becomes pixel (480, 120) on the 640 by 480 screen.
        const float px = 320 + v.pointX[c] * 320, py = 240 - v.pointY[c] * 240;
        glColor4f(0.05f, 0.05f, 0.08f, 1);
        Quad(px - 9, py - 9, px + 9, py + 9);
        glColor4f(kPointer[c][0], kPointer[c][1], kPointer[c][2], 1);
        Quad(px - 7, py - 7, px + 7, py + 7);
    }
    glDisable(GL_BLEND);
    GL_PopOrtho();
    // The texts wait until every quad is drawn, since a quad drawn later would cover them; hence
    // this second pass over the remotes.
    for (int c = 0; c < 4; ++c)
        if (v.pointing[c]) {
            const char label[3] = {'P', char('1' + c), 0};
            Text(int(320 + v.pointX[c] * 320) + 11, int(240 - v.pointY[c] * 240) - 8, label, 255, 255, 255,
                 255);
        }
    Text(20, 440, "HOME Menu", 255, 255, 255, 255);
    Text(500, 457, HBMHost_ItemName(0), 20, 20, 30, 255); // a line's letters reach 18 below its y
    Text(110, 240, HBMHost_ItemName(1), 20, 20, 30, 255);
    Text(410, 240, HBMHost_ItemName(2), 20, 20, 30, 255);
    for (int c = 0; c < 4; ++c) {
        char label[4] = {'P', char('1' + c), 0, 0};
        Text(40 + c * 110, 20, label, v.connected[c] ? 255 : 110, v.connected[c] ? 255 : 110, 255, 255);
    }
    Text(410, 50, "Volume", 255, 255, 255, 255);
}

// Copies the frame buffer into a texture. It has to run before anything of the menu is drawn, or
// the menu would be part of its own background.
void CopyFrame(State* m) {
    const u32 w = _glFrameBufferWidth(), h = _glFrameBufferHeight();
    // GX textures are at most 1024 texels a side; an empty or larger frame is not copied.
    if (w == 0 || h == 0 || w > 1024 || h > 1024) return;
    if (!m->frameTexture) glGenTextures(1, &m->frameTexture);
    if (m->frameW != w || m->frameH != h) {
        // from the C library: the menu opens over any game state, whatever heap is current
        std::free(m->frameImage);
        // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up to
        // 32: 33 bytes would become 64.
        const size_t bytes = (GXGetTexBufferSize(u16(w), u16(h), GX_TF_RGBA8, 0, 0) + 31) & ~size_t(31);
        m->frameImage = std::aligned_alloc(32, bytes);
        m->frameW = m->frameImage ? w : 0;
        m->frameH = m->frameImage ? h : 0;
    }
    if (!m->frameImage) return;
    glBindTexture(8, m->frameTexture);
    // The texture gets its size and memory first, then the frame is copied into it.
    glTexImage2D(8, 0, 0, w, h, 0, GX_TF_RGBA8, 1, m->frameImage, 0);
    glCopyTexImage2D(8, 0, GX_TF_RGBA8, 0, 0, w, h, 0);
}

// Fills the screen with the still through a unit projection. Without an image nothing is drawn,
// and the menu lies over whatever the frame holds.
void DrawBackground(State* m) {
    if (!m->frameImage) return;
    GL_PushOrtho(0, 0, 1, 1, -1000, 1000);
    // Read before they are switched off, so that the game gets back the depth test and culling it
    // had.
    const bool depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, m->frameTexture);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, 0);
    // Plain white, so that a colour left by earlier drawing does not tint the still.
    glColor4f(1, 1, 1, 1);
    Quad(0, 0, 1, 1);
    glDisable(GL_TEXTURE_2D);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    GL_PopOrtho();
}

// ---- controllers -----------------------------------------------------------------------------

void FeedControllers(State* m) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    for (int c = 0; c < 4; ++c) {
        HBMKPadData& e = m->controllers.wiiCon[c];
        const Input* in = cm ? cm->GetInput(c) : nullptr;
        if (!in || !in->connected) {
            e.kpad = nullptr;
            continue;
        }
        KPADStatus* status = &cm->maSamples[c][0];
        if (in->sampleCount > 0) m->saved[c] = *status;
        // The four errors listed here keep the remote in the menu with its saved sample, written
        // over the controller manager's own. Any other error takes the remote out for this update.
        switch (status->wpadErr) {
        case KPAD_ERR_NONE:
            break;
        case KPAD_ERR_BUSY:
        case KPAD_ERR_TRANSFER:
        case KPAD_ERR_INVALID:
        case KPAD_ERR_CORRUPTED:
            *status = m->saved[c];
            break;
        default:
            e.kpad = nullptr;
            continue;
        }
        e.kpad = status;
        e.use_devtype = 0;
        // Without a valid pointer the last position stays, so the cursor rests where it was
        // instead of jumping.
        if (status->dpdValid > 0) {
            e.pos_x = status->pos.x;
            e.pos_y = status->pos.y;
        }
    }
}

// Without a controller manager the loop does not run and the answer is false.
bool HomePressed() {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    for (int c = 0; cm && c < 4; ++c) {
        const Input* in = cm->GetInput(c);
        if (in && (in->pressed & kHomeBit)) return true;
    }
    return false;
}

// The channel a player holds (the player's own number less one without a controller manager).
int ChannelOfPlayer(const ControllerMgr* cm, int player) {
    // Players count from 1 to 4 and the table from 0: player 1 is entry 0.
    return cm ? cm->maPlayerChannel[player - 1] : player - 1;
}

// Whether a player holding the remote of the channel shows an overlay cursor (its pointer is on).
bool CursorOnChannel(const ControllerMgr* cm, int channel) {
    for (int p = 1; p <= 4; ++p)
        if (ChannelOfPlayer(cm, p) == channel && Hud_ShowsCursor(p)) return true;
    return false;
}

// Call this only with all six files in: HBMCreate is given the data that FinishData completed.
// What is changed here has its counterpart in Close.
void Open(State* m) {
    ControllerMgr* cm = ControllerMgr::mpInstance;
    // every remote points at the menu; those under a player's cursor are on already and keep it
    for (int c = 0; c < 4; ++c)
        if (!CursorOnChannel(cm, c)) {
            OSHost_Trace("EnableDPD on channel %i\n", c);
            KPADEnableDPD(c);
        }
    if (cm) {
        // Saved before all channels are enabled, as Close has no other record of which ones were
        // on.
        m->savedChannels = cm->mEnabledChannels;
        cm->EnableAllChannels();
    }
    CopyFrame(m);
    InitROMFont(); // the menu's texts
    if (cm) cm->StopRumbling();
    if (Cinder::Sound::SoundMgr* s = Sound()) s->PauseAllSounds(1);
    Hud_PauseMovie(1);
    m->open = 1;
    HBMCreate(&m->data);
    m->created = 1;
    HBMInit();
    HBMSetAdjustFlag(1);
    // the host menu's sounds play through the sound kit: no work area is taken from the game's memory
    Cinder::Sound::SoundMgr* s = Sound();
    HBMHost_SetSoundKit(s ? s->GetSystem() : nullptr, m->buttonSoundsBytes);
    // Taken anew at each opening and freed by Close, so a closed menu holds none of it.
    m->soundWorkArea = _Mem2_AllocAlign(kSoundWorkSize, ALIGN_32);
    HBMCreateSound(m->buttonSounds, m->soundWorkArea, kSoundWorkSize);
    OSReport("HOME menu: open\n");
}

// Undoes Open and turns the menu's button into the run loop's result: button 1 gives 2 (console
// menu), button 2 gives 1 (reset), any other gives 0.
int Close(State* m) {
    // Read while the menu still exists; HBMDelete follows.
    const s32 button = HBMGetSelectBtnNum();
    const int result = button == 1 ? 2 : button == 2 ? 1 : 0;
    HBMDelete();
    m->created = 0;
    HBMDeleteSound();
    if (m->soundWorkArea) Mem_Free(m->soundWorkArea);
    m->soundWorkArea = nullptr;
    ControllerMgr* cm = ControllerMgr::mpInstance;
    for (int p = 1; p <= 4; ++p) {
        const int channel = cm ? cm->maPlayerChannel[p - 1] : -1;
        // A player whose overlay cursor shows still needs the pointer, and a channel of -1 means
        // there is no remote to switch off.
        if (!Hud_ShowsCursor(p) && channel != -1) {
            OSHost_Trace("DisableDPD on channel %i\n", channel);
            KPADDisableDPD(channel);
        }
    }
    if (cm) {
        // The saved set goes back first, then the manager switches off the channels that are not
        // in it.
        cm->mEnabledChannels = m->savedChannels;
        cm->DisableDisabledChannels();
    }
    m->open = 0;
    if (Cinder::Sound::SoundMgr* s = Sound()) s->ResumeAllSounds();
    Hud_PauseMovie(0);
    wiigl_HomeMenu_Reset();
    OSReport("HOME menu: %s\n", result == 2   ? "return to the console menu"
                                : result == 1 ? "reset"
                                              : "closed");
    return result;
}

// Reached when the fade is over, when the texture did not come in time, and from the public call
// of the same name.
void EndBanIcon(State* m) {
    m->banShowing = 0;
    m->banAlpha = 0;
    Hud_SetBanIconAlpha(0);
    Hud_FreeBanIcon();
}

// Shows the icon in four timed phases: loading for up to 1000 ms, fading in for 250, holding for
// 1000, fading out for 250. Each phase restarts the clock, so a long frame delays the next phase
// rather than skipping it.
void BanIcon(State* m) {
    if (!m->banShowing) return;
    const float t = float(OSTicksToSeconds(OSGetTick() - m->phaseStart)) * 1000.0f;
    auto next = [&](s8 phase) {
        m->banPhase = phase;
        m->phaseStart = OSGetTick();
    };
    switch (m->banPhase) {
    case 0:
        // Asked again at each update until the icon is there, and given up after kBanIconWaitMs.
        if (Hud_LoadBanIcon(int(m->banKey))) {
            next(1);
        } else if (t >= kBanIconWaitMs) {
            OSReport("HOME menu: the ban icon %08x cannot be shown (no overlay, or its texture is not on the "
                     "disc)\n",
                     m->banKey);
            EndBanIcon(m);
        }
        // No alpha is set while loading, as there is no icon to give it to yet.
        return;
    case 1:
        // Clamped because a frame can overshoot: 125 ms gives 0.5, while 300 ms would give 1.2 and
        // becomes 1.
        m->banAlpha = t / 250.0f > 1 ? 1 : t / 250.0f < 0 ? 0 : t / 250.0f;
        if (t >= 250) next(2);
        break;
    case 2:
        m->banAlpha = 1;
        if (t >= 1000) next(3);
        break;
    default:
        m->banAlpha = 1 - t / 250.0f > 1 ? 1 : 1 - t / 250.0f < 0 ? 0 : 1 - t / 250.0f;
        if (t >= 250) {
            EndBanIcon(m);
            // EndBanIcon has set the alpha to 0 and freed the icon, so the alpha below must not be
            // set again.
            return;
        }
        break;
    }
    Hud_SetBanIconAlpha(m->banAlpha);
}

// Completes the data HBMCreate reads, once the sixth file has been counted. The file pointers in
// it are filled in by Take, the region and message flag by WiiHomeMenuInit.
void FinishData(State* m) {
    m->data.sound_callback = nullptr;
    m->data.backFlag = 0;
    m->data.cursor = 0;
    m->data.adjustX = SCGetAspectRatio() ? 1.3684211f : 1.0f;
    m->data.adjustY = 1.0f;
    m->data.frameDelta = VIGetTvFormat() == 1 ? 1.2f : 1.0f;
    // Kept from one opening to the next and freed in Destroy.
    if (!m->workArea) m->workArea = _Mem2_Alloc(kWorkSize);
    m->data.mem = m->workArea;
    m->data.memSize = kWorkSize;
    m->data.pAllocator = nullptr;
}
} // namespace

// Calling it again keeps the existing state. If the allocation fails sMgr stays null, and
// WiiHomeMenuInit and WiiHomeMenuUpdate then do nothing.
void HBMmgr::Create() {
    if (sMgr) return;
    void* at = std::malloc(sizeof(State));
    sMgr = at ? new (at) State() : nullptr;
    HBMHost_SetDrawer(DrawMenu);
}

void HBMmgr::Destroy() {
    if (!sMgr) return;
    if (sMgr->open) Close(sMgr); // what the opening paused and took is given back
    // Reads still on their way are closed before the state goes; their buffers belong to the
    // slots, not to the state.
    for (DiscRead& r : sDiscReads)
        EndDiscRead(r);
    if (sKeepAliveCreated) {
        DVDClose(&sKeepAlive);
        sKeepAliveCreated = 0;
    }
    if (sMgr->created) {
        HBMDelete();
        HBMDeleteSound();
    }
    if (sMgr->frameTexture) glDeleteTextures(1, &sMgr->frameTexture);
    std::free(sMgr->frameImage);
    HBMHost_SetSoundKit(nullptr, 0); // the sounds made from the archive go before it
    std::free(sMgr->buttonSounds);
    for (void* f : sMgr->files)
        std::free(f);
    if (sMgr->workArea) Mem_Free(sMgr->workArea);
    if (sMgr->soundWorkArea) Mem_Free(sMgr->soundWorkArea);
    sMgr->~State();
    std::free(sMgr);
    sMgr = nullptr;
}

// Needs Create first. It may run again, say for another language: a slot still reading is left
// alone, and a file that arrives again replaces the earlier one in Take.
void HBMmgr::WiiHomeMenuInit(int messageFlag) {
    HostCallLog_Add("HBMmgr::WiiHomeMenuInit(%d)", messageFlag);
    State* m = sMgr;
    if (!m) return;
    m->controllers = HBMControllerData{};
    std::memset(m->saved, 0, sizeof m->saved);
    static const char* const kLayouts[7] = {"global/hbm/homeBtn.arc",     "global/hbm/homeBtn_ENG.arc",
                                            "global/hbm/homeBtn_GER.arc", "global/hbm/homeBtn_FRA.arc",
                                            "global/hbm/homeBtn_SPA.arc", "global/hbm/homeBtn_ITA.arc",
                                            "global/hbm/homeBtn_NED.arc"};
    int language = SCGetLanguage();
    // The language indexes kLayouts, so a value outside 0 to 6 becomes 1, the English layout.
    if (language < 0 || language > 6) language = 1;
    m->language = language;
    m->data.region = language;
    m->data.messageFlag = messageFlag ? 3 : 0;
    m->layout = kLayouts[language];
    // The sound archive comes through the file queue; the five small files are read straight from
    // the disc beside it (the queue serves a file every few frames: five more would hold the boot's
    // screens back by a third of a second). They are taken in at the next update.
    DB_QFile(DB_GROUP_SYSTEM, FileName(m, kSoundArchiveId), HBMLoadFileCB,
             reinterpret_cast<void*>(uintptr_t(kSoundArchiveId)));
    // The queue is already bringing the sound archive, so its id is passed over.
    for (uintptr_t id = kLayoutId; id <= kFileCount; ++id)
        if (id != kSoundArchiveId) StartDiscRead(m, id);
}

// With DB_LOADED the data is this function's to free, and it is freed even when the id is unknown
// or there is no state. An empty file is not taken, so the count stays below six and the menu
// stays closed.
void HBMmgr::HBMLoadFileCB(Database*, void* data, unsigned size, void* id, int status) {
    State* m = sMgr;
    // The pointer carries the file's id as a number, as WiiHomeMenuInit passed it, and is not to
    // be followed.
    const uintptr_t which = uintptr_t(id);
    const bool known = m && which >= kLayoutId && which <= kFileCount;
    if (status != DB_LOADED) {
        if (status == DB_FAILED && known)
            OSReport("HOME menu: %s cannot be loaded; the menu cannot open\n", FileName(m, which));
        return;
    }
    // kept in the C library's memory, like the rest of the menu: the loader's heap may go first
    void* copy = known && size ? std::malloc(size) : nullptr;
    if (copy) std::memcpy(copy, data, size);
    Mem_Free(data);
    if (copy) Take(m, which, copy, size);
}

namespace {
// Takes over the copy, which must come from the C library as it is released with std::free. Both
// ways of loading end here, on success.
void Take(State* m, uintptr_t which, void* copy, u32 size) {
    // Checked before the slot changes: a bad icon is freed and not counted, which keeps the menu
    // from opening.
    if (which == kIconId && !TPLBind(&m->icon, static_cast<const TPLPalette*>(copy), size)) {
        OSReport("HOME menu: %s is not a texture palette; the menu cannot open\n", FileName(m, which));
        std::free(copy);
        return;
    }
    void*& slot = which == kSoundArchiveId ? m->buttonSounds : m->files[which];
    const bool again = slot != nullptr;
    // The sound kit may still hold sounds made from the old archive, so it is let go before that
    // memory is freed.
    if (which == kSoundArchiveId && again) HBMHost_SetSoundKit(nullptr, 0);
    std::free(slot);
    slot = copy;
    m->fileBytes[which] = size;
    // The menu's data points straight into these files, so a replaced file needs its new address
    // here; the old one has just been freed.
    switch (which) {
    case kLayoutId:
        m->data.layoutBuf = copy;
        break;
    case kSoundArchiveId:
        m->buttonSoundsBytes = size;
        break;
    case kSpeakerId:
        m->data.spkSeBuf = copy;
        break;
    case kConfigId:
        m->data.configBuf = copy;
        m->data.configBufSize = size;
        break;
    case kMessagesId:
        m->data.msgBuf = copy;
        break;
    default:
        break;
    }
    // A file loaded twice must not count twice, or the count would reach six with another file
    // still missing.
    if (again) return;
    if (++m->filesLoaded == int(kFileCount)) FinishData(m);
}

// The library hands back just the file, so the slot is found by its address. A read of 0 bytes is
// stored as -1, because 0 means not finished.
void DiscReadDone(s32 result, DVDFileInfo* file) {
    for (DiscRead& r : sDiscReads)
        if (&r.file == file) r.result.store(result > 0 ? result : -1);
}

void StartDiscRead(State* m, uintptr_t id) {
    DiscRead& r = sDiscReads[id];
    if (r.open) return; // still on its way
    const char* name = FileName(m, id);
    if (!DVDOpen(name, &r.file)) {
        OSReport("HOME menu: %s cannot be loaded; the menu cannot open\n", name);
        return;
    }
    r.size = r.file.length;
    // Read here in the file queue's place, it is held to the queue's rule: a file larger than the
    // whole heap the queue reads into is damaged, and its length is never taken from memory.
    const Database* db = DB_GetGlobalDatabase();
    // The queue's heap if it exists already, otherwise the size it would be made with.
    const u64 room = db && db->heap ? Heap_Size(db->heap) : HostHeapSize(kDBFileHeapSize);
    // Worked out in 64 bits, so that a length close to the 32-bit limit cannot wrap round to a
    // small number and pass.
    if ((u64(r.size) + kDBBufferRounding - 1) / kDBBufferRounding * kDBBufferRounding > room) {
        OSReport(
            "HOME menu: %s is %u bytes, more than its whole heap holds (%u bytes): the file is damaged\n",
            name, unsigned(r.size), unsigned(room));
        DVDHost_NoteDamaged(name);
        DVDClose(&r.file);
        return;
    }
    // Disc reads need a 32-byte aligned buffer and a length that is a multiple of 32: a file of
    // 100 bytes is read as 128, while r.size stays 100 for Take.
    const size_t bytes = (size_t(r.size) + 31) & ~size_t(31);
    r.buffer = r.size ? std::aligned_alloc(32, bytes) : nullptr;
    // Both are set before the read starts. The callback may come at once from the disc thread, and
    // clearing the result afterwards would lose it.
    r.result.store(0);
    r.open = true;
    // An empty file has no buffer and fails here too.
    if (!r.buffer || !DVDReadAsyncPrio(&r.file, r.buffer, s32(bytes), 0, DiscReadDone, 2)) {
        OSReport("HOME menu: %s cannot be loaded; the menu cannot open\n", name);
        EndDiscRead(r);
    }
}

// Closes the file before its buffer is freed, as a read under way writes there. On an idle slot it
// does nothing, so Destroy can call it for each one.
void EndDiscRead(DiscRead& r) {
    if (r.open) DVDClose(&r.file);
    r.open = false;
    std::free(r.buffer);
    r.buffer = nullptr;
}

// The files read straight from the disc that have arrived.
void TakeDiscReads(State* m) {
    for (uintptr_t id = kLayoutId; id <= kFileCount; ++id) {
        DiscRead& r = sDiscReads[id];
        const int result = r.open ? r.result.load() : 0;
        if (!result) continue;
        void* data = r.buffer;
        // The buffer leaves the slot before EndDiscRead runs, which would otherwise free memory
        // that Take now owns.
        r.buffer = nullptr;
        if (result > 0) {
            Take(m, id, data, r.size);
        } else {
            OSReport("HOME menu: %s cannot be read; the menu cannot open\n", FileName(m, id));
            std::free(data);
        }
        EndDiscRead(r);
    }
}
} // namespace

// Finished reads are taken in first, so a file that has just arrived counts for a HOME press in
// the same update. The test controls come next and skip everything after them.
int HBMmgr::WiiHomeMenuUpdate() {
    State* m = sMgr;
    if (!m) return 0;
    TakeDiscReads(m);
    if (m->forcedResult) {
        const int r = m->forcedResult;
        m->forcedResult = 0;
        return r;
    }
    if (m->forcedShowing) return 0;
    int result = 0;
    FeedControllers(m);
    // HOME is ignored while the menu or the ban icon shows, so a second press does not restart the
    // icon.
    if (!m->open && !m->banShowing && HomePressed()) {
        if (m->filesLoaded < int(kFileCount) && !m->banned)
            OSReport("HOME menu: %d of its %d files are in; it cannot open\n", m->filesLoaded,
                     int(kFileCount));
        if (m->banned || m->filesLoaded < int(kFileCount)) {
            m->banShowing = 1;
            m->banPhase = 0;
            m->phaseStart = OSGetTick();
        } else {
            Open(m);
        }
    }
    if (m->open) {
        if (m->created) {
            // The still goes first, since the menu is drawn over it. A menu opened just above is
            // drawn in this same update.
            DrawBackground(m);
            HBMDraw();
        }
        // Keeps a small disc read going while the menu is open, from whichever of two files opens,
        // so that the drive has work whose failure shows in the status asked for below.
        if (!sKeepAliveCreated) {
            sKeepAliveCreated = DVDOpen("opening.bnr", &sKeepAlive) ? 1 : 0;
            if (!sKeepAliveCreated) sKeepAliveCreated = DVDOpen("system.cnf", &sKeepAlive) ? 1 : 0;
            if (sKeepAliveCreated) {
                // A file of 32 bytes or fewer gives a span of 0 and is read from its start; the
                // check also keeps the modulo from dividing by zero.
                const u32 span = sKeepAlive.length > 32 ? sKeepAlive.length - 32 : 0;
                const s32 offset = span ? s32(((u32(eng::rand()) % 65536) % span + 15) & ~15u) : 0;
                DVDReadAsyncPrio(&sKeepAlive, sReadBuffer, 32, offset, KeepAliveDone, 2);
            }
        }
        HBMUpdateSound();
        // A negative answer means the player has not finished; from 0 up the menu closes and Close
        // turns the choice into the result.
        if (HBMCalc(&m->controllers) >= 0) result = Close(m);
    }
    // Asked outside the open check, so a read that outlasts the menu is still watched. While the
    // status is above 1 the callback is called at each update.
    if (sKeepAliveCreated) {
        const s32 status = DVDGetDriveStatus();
        if (status > 1) {
            ContentMgr::mErrorCode = status;
            if (sDVDError) sDVDError(status, sDVDErrorUser);
        }
    }
    BanIcon(m);
    return result;
}

int HBMmgr::IsHomeMenuStart() {
    return sMgr && (sMgr->open || sMgr->forcedShowing) ? 1 : 0;
}

// Looked at when HOME is pressed: forbidding the menu does not close one that is already open.
void HBMmgr::SetHomeMenuEnable(int enable) {
    if (sMgr) sMgr->banned = enable ? 0 : 1;
}

int HBMmgr::IsHomeMenuEnabled() {
    return sMgr && !sMgr->banned ? 1 : 0;
}

int HBMmgr::IsStartUpReady() {
    return sMgr && (sMgr->ready || sMgr->forcedResult || sMgr->forcedShowing) ? 1 : 0;
}

void HBMmgr::SetHomeMenuReady(int ready, unsigned banIconKey) {
    HostCallLog_Add("HBMmgr::SetHomeMenuReady(%d, %08x)", ready, banIconKey);
    if (!sMgr) return;
    sMgr->ready = u8(ready);
    sMgr->banKey = banIconKey;
}

int HBMmgr::IsHomeMenuReady() {
    return IsStartUpReady();
}

// Kept outside the state, so it can be set before Create and survives Destroy.
void HBMmgr::SetDVDErrorCB(void (*callback)(int, void*), void* user) {
    sDVDError = callback;
    sDVDErrorUser = user;
}

const char* HBMmgr::LayoutArchive() {
    return sMgr ? sMgr->layout : "";
}
int HBMmgr::FilesLoaded() {
    return sMgr ? sMgr->filesLoaded : 0;
}
int HBMmgr::Language() {
    return sMgr ? sMgr->language : 1;
}
int HBMmgr::BanIconShowing() {
    return sMgr ? sMgr->banShowing : 0;
}
int HBMmgr::BanIconPhase() {
    return sMgr ? sMgr->banPhase : 0;
}
float HBMmgr::BanIconAlpha() {
    return sMgr ? sMgr->banAlpha : 0.0f;
}
void HBMmgr::EndBanIcon() {
    // The :: picks the function above, which the member of the same name hides. An icon that does
    // not show is left alone, so nothing is freed twice.
    if (sMgr && sMgr->banShowing) ::EndBanIcon(sMgr);
}

// Makes the state itself, so a test need not call Create. While this is on, WiiHomeMenuUpdate
// returns before it looks at the remotes or draws.
void HBMmgr::SetShowingForTest(bool showing) {
    Create();
    sMgr->forcedShowing = showing;
}
// Goes before a forced showing in WiiHomeMenuUpdate, so both can be set together.
void HBMmgr::SetNextResultForTest(int result) {
    Create();
    sMgr->forcedResult = result;
}
