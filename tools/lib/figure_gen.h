// The sample figure: a simple humanoid skeleton of 23 bones with hand and head markers, and its
// generated animations (idle, walk, run, jump, fall, land, turns, hit, death, seated) sampled at 30 keys
// per second. The figure stands on the origin facing +z, its left along +x.
#pragma once
#include <string>
#include <vector>

#include "tools/lib/anim_writer.h"

class DatasetWriter;

struct FigureAnim {
    std::string name; // "figure_walk", ...
    SkelAnimW anim;   // track references index `tracks`
    std::vector<AnimTrackWriter> tracks;
};

constexpr int kFigureNumBones = 23;
// The figure's bones in skeleton order.
namespace figure_bones {
enum Bone {
    ROOT,
    PELVIS,
    SPINE,
    SPINE1,
    SPINE2,
    NECK,
    HEAD,
    LCLAV,
    LUPPER,
    LFORE,
    LHAND,
    RCLAV,
    RUPPER,
    RFORE,
    RHAND,
    LTHIGH,
    LCALF,
    LFOOT,
    LTOE,
    RTHIGH,
    RCALF,
    RFOOT,
    RTOE
};
} // namespace figure_bones
std::vector<BoneW> FigureGen_Bones();
std::vector<MarkerW> FigureGen_Markers();
std::vector<FigureAnim> FigureGen_Anims();
// The skeleton "figure" (bone set), its animations and their tracks, into a data set. Its animations
// refer to their tracks by index in the finished track part: no track may be added after these.
void FigureGen_AddToDataset(DatasetWriter& w);
