// The sample figure's skinned body: a jointed humanoid of boxes over the figure's skeleton
// (figure_gen), each box following its bone, the ring at the joint with its parent weighted half
// to each (the chest's top ring shared by four bones), so that joints bend smoothly. Lit, with
// normals, one textured material per colour: shirt, trousers, skin and shoes. Mesh record, mesh
// data, skin block and texture share one name ("skinfigure"); the skinned entries follow the skin
// block's group order, and the mesh data is written in that order.
#pragma once
#include "tools/lib/mesh_writer.h"
#include "tools/lib/skin_writer.h"

class DatasetWriter;

struct SkinFigure {
    MeshDataW data; // the rest pose, in the skin's order
    SkinW skin;
};

constexpr const char* kSkinFigureName = "skinfigure";

SkinFigure SkinFigureGen_Build(u32 textureKey);
// The same with the shirt's and the trousers' colours given (r, g, b each).
SkinFigure SkinFigureGen_Build(u32 textureKey, const u8 shirt[3], const u8 trousers[3]);
// The figure dressed in red under kSkinFigureRedName (it shares the cloth texture): the city's enemies.
constexpr const char* kSkinFigureRedName = "skinfigure_red";
// Texture, mesh data, mesh record and skin block of the figure under kSkinFigureName.
void SkinFigureGen_AddToDataset(DatasetWriter& w);
void SkinFigureGen_AddRedToDataset(DatasetWriter& w);
