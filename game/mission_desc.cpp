// The "mission" descriptor type: 57 rows over the mission record.
#include <cstddef>

#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "game/game_descs.h"
#include "game/mission.h"

namespace {
using Desc::Ranged;
// The cast to s32 keeps all 32 bits, so a hash above 0x7FFFFFFF passes through as a negative
// number and is the same key again when read as u32.
constexpr DescriptorEntry Key(const char* name, s32 offset, u32 def = 0) {
    return Desc::Int(DESC_KEY, name, offset, s32(def));
}
// Colour channels are written as floats on a 0 to 255 scale. Scaling to 0 to 1, where it is done,
// is left to the fix-up.
constexpr DescriptorEntry Colour(const char* name, s32 offset, f32 def) {
    return Ranged(Desc::Float(DESC_FLOAT, name, offset, def), 0, 255, 1);
}

// Gives a field's byte offset in the record. It takes array elements too: AT(preMovie[1]) lies 64
// bytes after AT(preMovie[0]).
#define AT(field) s32(offsetof(MissionDesc, field))
// Row order carries meaning. A group row covers the rows after it, which is how "r", "g" and "b"
// can occur under both ambient and shadow. Rows after an array row describe one element, with
// offsets from that element's start: "savename" of checkpoint 2 lies 2 * 16 + 12 = 44 bytes into
// checkpoints. The second movies' subtitle names do not follow one pattern ("premoviebsubtitle1"
// but "postmoviesubtitleb1"), so take them as spelled.
const DescriptorEntry aMissionRows[] = {
    Desc::Group("settings"),
    Desc::Int(DESC_BOOL, "ishub", AT(isHub), 0),
    Desc::Text("citypath", AT(cityPath), 64),
    Desc::Text("cityfile", AT(cityFile), 64),
    Desc::Text("streamanimfile", AT(streamAnimFile), 64),
    Key("fevfile", AT(fevFile)),
    Desc::Int(DESC_BOOL, "fadeatend", AT(fadeAtEnd), 0),
    Key("globalsaveid", AT(globalSaveId)),
    Ranged(Desc::Int(DESC_INT, "xboxrichpresence", AT(xboxRichPresence), -1), -1, 49, 1),
    Desc::Group("ambient"),
    Colour("r", AT(ambient[0]), 95),
    Colour("g", AT(ambient[1]), 100),
    Colour("b", AT(ambient[2]), 110),
    Desc::Group("shadow"),
    Colour("r", AT(shadow[0]), 0),
    Colour("g", AT(shadow[1]), 0),
    Colour("b", AT(shadow[2]), 0),
    Colour("a", AT(shadow[3]), 128),
    Desc::Group("main"),
    Key("preload", AT(preload)),
    Key("unload", AT(unload)),
    Key("startup", AT(startup)),
    Key("update", AT(update)),
    Key("cleanup", AT(cleanup)),
    Key("camupdate", AT(camUpdate)),
    Key("prestartup", AT(preStartup)),
    Key("prestartupdone", AT(preStartupDone)),
    Key("specialscenesetup", AT(specialSceneSetup)),
    Key("specialscenefinish", AT(specialSceneFinish)),
    Desc::Text("premovie", AT(preMovie[0]), 64),
    Key("premoviesubtitle1", AT(preMovieSubtitle[0][0])),
    Key("premoviesubtitle2", AT(preMovieSubtitle[0][1])),
    Desc::Text("premovieb", AT(preMovie[1]), 64),
    Key("premoviebsubtitle1", AT(preMovieSubtitle[1][0])),
    Key("premoviebsubtitle2", AT(preMovieSubtitle[1][1])),
    Desc::Text("postmovie", AT(postMovie[0]), 64),
    Key("postmoviesubtitle1", AT(postMovieSubtitle[0][0])),
    Key("postmoviesubtitle2", AT(postMovieSubtitle[0][1])),
    Desc::Text("postmovieb", AT(postMovie[1]), 64),
    Key("postmoviesubtitleb1", AT(postMovieSubtitle[1][0])),
    Key("postmoviesubtitleb2", AT(postMovieSubtitle[1][1])),
    Key("PlayerDesc", AT(playerDesc), Cinder::Crc32("player").Value()),
    Key("Player2Desc", AT(player2Desc), Cinder::Crc32("player").Value()),
    Key("loadtopscreen", AT(loadTopScreen)),
    Key("loadbottomscreen", AT(loadBottomScreen)),
    Desc::Group("playermgr"),
    Key("player1create", AT(player1Create)),
    Key("player2create", AT(player2Create)),
    Desc::Array("file", AT(files), MissionDesc::kMaxFiles, s32(sizeof(MissionDesc::File)), AT(fileCount)),
    Desc::Text("name", s32(offsetof(MissionDesc::File, name)), 64),
    Desc::Array("lockobject", AT(lockObjects), MissionDesc::kMaxLockObjects, 4, AT(lockObjectCount)),
    Key("name", 0),
    Desc::Array("checkpoint", AT(checkpoints), MissionDesc::kMaxCheckpoints,
                s32(sizeof(MissionDesc::Checkpoint)), AT(checkpointCount)),
    Key("marker", s32(offsetof(MissionDesc::Checkpoint, marker))),
    Key("carmarker", s32(offsetof(MissionDesc::Checkpoint, carMarker))),
    Key("spline", s32(offsetof(MissionDesc::Checkpoint, spline))),
    Key("savename", s32(offsetof(MissionDesc::Checkpoint, saveName))),
};
#undef AT
// Group and array rows count too. Adding or removing a row means changing this number; the
// registration below works out its own count.
static_assert(sizeof aMissionRows / sizeof aMissionRows[0] == 57, "the mission descriptor has 57 rows");
} // namespace

// Turns the ambient colour from 0 to 255 into 0 to 1, so the default red of 95 becomes about
// 0.373. The shadow colour keeps its scale, and its default alpha stays 128. It must run once per
// record, since a second pass would divide again.
void MissionDescFixUp(void* record) {
    auto* d = static_cast<MissionDesc*>(record);
    for (f32& c : d->ambient)
        c /= 255.0f;
}

// The type id is the same hash as Mission::kTypeId. The record size and the row offsets both come
// from MissionDesc, so a change to that struct must keep them and the size check in the header in
// step.
void MissionDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("mission").Value()), "mission", nullptr, MissionDescFixUp,
                          int(sizeof(MissionDesc)), aMissionRows,
                          int(sizeof aMissionRows / sizeof aMissionRows[0]), nullptr);
}
