/*
 * Generates a city on a grid of square cells and serialises it as a dataset and stream files.
 * Construction runs Build, which makes the cells, places the instances, enters them in the view
 * lists that can see them, and then derives each cell's load and release lists from what its
 * neighbourhood needs. Items turns that state into the records of one stream type, and the file
 * builders package those records. Cell numbers and grid rows serve as subscripts of mCells and
 * mInstances, so the order of placement must be kept.
 */
#include "tools/lib/city_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "core/crc32.h"
#include "core/dataset.h"
#include "tools/lib/city_cell_writer.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/dupl_data_writer.h"
#include "tools/lib/havok_data_writer.h"
#include "tools/lib/mesh_gen.h"
#include "tools/lib/mesh_writer.h"
#include "tools/lib/rom_instance_writer.h"
#include "tools/lib/stream_file_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {
uint32_t Key(const std::string& name) {
    return Cinder::Crc32(name.c_str()).Value();
}

// Stream data types of the cell lists (cells, instances, collision shapes, meshes, mesh data,
// textures).
constexpr int kListType[6] = {4, 0, 6, 1, 2, 3};
// Indexed by stream data type, not by list: type 4, the cells, gets _c, and type 5, the navigation
// cells, gets _a.
constexpr const char* kSuffix[7] = {"_r", "_m", "_d", "_t", "_c", "_a", "_i"};

using ItemSet = std::array<std::set<uint32_t>, 6>;

// A view list serves a camera that looks along its quadrant's axis (0 +x, 1 +z, 2 -x, 3 -z) from
// anywhere in the cell or up to this far behind it: the follow camera trails the hero on its chain
// and swings round it.
constexpr float kCameraReach = 20;
constexpr float kAxis[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
constexpr float kWallThickness = 1;

// An edge wall piece's full sizes: along z for the +x and -x sides, along x for the others.
std::array<float, 3> WallSize(int side, float cellSize, float height) {
    return side % 2 == 0 ? std::array<float, 3>{kWallThickness, height, cellSize}
                         : std::array<float, 3>{cellSize, height, kWallThickness};
}

// Whether an object of the given half-size at pos can lie in front of such a camera of the cell
// whose lower corner is (x0, z0).
bool SeenFromView(int view, float x0, float z0, float size, std::array<float, 3> pos, float half) {
    const float dx = kAxis[view][0], dz = kAxis[view][1];
    // the rearmost eye along the axis, and the object's foremost point
    const float back = std::min(dx * x0 + dz * z0, dx * (x0 + size) + dz * (z0 + size)) - kCameraReach;
    return dx * pos[0] + dz * pos[2] + half > back;
}
} // namespace

// Build runs once, here; the const methods only read what it leaves behind.
CityGen::CityGen(const CityGenOptions& options) : mOptions(options) {
    Build();
}

uint32_t CityGen::GridKey() const {
    return Key(mOptions.prefix);
}

// Cells are numbered row by row along x: with 3 cells along x, (1, 2) is 2 x 3 + 1 = 7. The -1 for
// a place off the grid is how Build finds the city's edge and skips the spots and props that lie
// outside.
int CityGen::CellIndex(int x, int z) const {
    if (x < 0 || z < 0 || x >= mOptions.cellsX || z >= mOptions.cellsZ) return -1;
    return z * mOptions.cellsX + x;
}

uint32_t CityGen::CellKey(int x, int z) const {
    return Key(mOptions.prefix + "_cell_" + std::to_string(x) + "_" + std::to_string(z));
}

std::array<float, 3> CityGen::CellCentre(int x, int z) const {
    const float s = mOptions.cellSize;
    return {(float(x) + 0.5f) * s, 0, (float(z) + 0.5f) * s};
}

// Grid rows of what the cell itself lists, the extra objects first and then view after view. A row
// seen in several views comes back several times; Build copes with that by collecting keys in
// sets. A cell number outside mCells throws through at().
std::vector<uint16_t> CityGen::CellRows(int cell) const {
    const CityGenCell& c = mCells.at(size_t(cell));
    std::vector<uint16_t> rows = c.extra;
    for (const auto& v : c.views)
        rows.insert(rows.end(), v.begin(), v.end());
    return rows;
}

// The order of the stages matters. Cells come first because placing looks up neighbours, then
// everything that takes a grid row, then the markers, which take none. Only when all view lists
// are final can the needs, the load and release lists and the flags be worked out, and the memory
// bins come last because they measure the finished records.
void CityGen::Build() {
    const CityGenOptions& o = mOptions;
    const std::string& p = o.prefix;
    const float s = o.cellSize;
    for (int z = 0; z < o.cellsZ; ++z)
        for (int x = 0; x < o.cellsX; ++x) {
            CityGenCell c;
            c.x = x;
            c.z = z;
            c.key = CellKey(x, z);
            static const int kSide[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            static const int kCorner[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
            for (const auto& d : kSide)
                if (CellIndex(x + d[0], z + d[1]) >= 0) c.neighbours.push_back(CellKey(x + d[0], z + d[1]));
            // Counted between the two loops so that it covers the side neighbours alone, which
            // have to lead the list. The corner cell of a 3 x 3 grid gets 2 here and then one
            // diagonal neighbour.
            c.physicalNeighbours = int(c.neighbours.size());
            for (const auto& d : kCorner)
                if (CellIndex(x + d[0], z + d[1]) >= 0) c.neighbours.push_back(CellKey(x + d[0], z + d[1]));
            // These keys belong to no cell in mCells, so the search by key further down finds
            // nothing for them and they add nothing to what the cell needs.
            for (int n = 0; n < o.phantomNeighbours; ++n)
                c.neighbours.push_back(Key(p + "_phantom_" + std::to_string(n)));
            mCells.push_back(c);
        }

    // Appends an instance with default resource keys, which callers then replace or clear, and
    // returns its grid row. It pushes to mInstances, which may move the elements, so a reference
    // taken before a call must not be used after it.
    auto place = [&](const std::string& name, std::array<float, 3> pos, bool ground, int x, int z) {
        CityGenInstance inst;
        inst.name = name;
        inst.key = Key(name);
        inst.position = pos;
        const std::string xz = std::to_string(x) + "_" + std::to_string(z);
        inst.ground = ground;
        if (ground) {
            inst.mesh = Key(p + "_ground_mesh_" + xz);
            inst.meshData = Key(p + "_ground_md_" + xz);
            inst.texture = Key(p + "_ground_tex");
            inst.ics = Key(p + "_ground_ics");
        } else {
            inst.mesh = Key(name + "_mesh"); // its own record: its own shadow list
            inst.meshData = Key(p + "_box_md");
            inst.texture = Key(p + "_box_tex");
            inst.ics = Key(p + "_box_ics");
        }
        mInstances.push_back(inst);
        // The row is also used as the subscript into mInstances, so the two have to grow in step:
        // each placed name needs a key of its own, and nothing without a row may be appended until
        // the last object is placed.
        return uint16_t(mGrid.Row(inst.key));
    };
    // Into every view list of the cell that can see it (the drawing walks only the lists of the
    // camera's quadrants).
    const int views = std::clamp(o.views, 1, 4);
    auto inViews = [&](CityGenCell& c, uint16_t row, std::array<float, 3> pos, float half) {
        // There are four axes, hence the upper limit of 4. CellRecord clamps the option in the
        // same way, so the record holds just the lists that are filled here.
        for (int v = 0; v < views; ++v)
            if (SeenFromView(v, float(c.x) * s, float(c.z) * s, s, pos, half)) c.views[size_t(v)].push_back(row);
    };
    // Besides the view lists, this records the cell as an owner, even if no view sees the object.
    // inViews alone leaves the owners as they are, which is why the neighbours' walls and grounds
    // go through it instead.
    auto list = [&](int cell, uint16_t row, std::array<float, 3> pos, float half = 1.0f) {
        inViews(mCells[size_t(cell)], row, pos, half);
        mInstances[row].cells.push_back(cell);
    };
    // Into the views of the cell's side and corner neighbours whose squares lie within `reach` of the
    // object's footprint, where their cameras see it (and so made with those cells as well).
    auto intoNeighbours = [&](int cell, uint16_t row, std::array<float, 3> pos, float half, float reach) {
        const CityGenCell& owner = mCells[size_t(cell)];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx) {
                const int n = CellIndex(owner.x + dx, owner.z + dz);
                if (n < 0 || n == cell) continue;
                CityGenCell& c = mCells[size_t(n)];
                // Distance along x between the object's footprint and the cell's square, 0 where
                // they overlap. With cells of 40, a cell centred at x 60 and an object at x 30
                // with half 1, it is 30 - 20 - 1 = 9. The two gaps combine in hypot, so a diagonal
                // neighbour is measured to its corner.
                const float gapX = std::max(0.0f, std::fabs(pos[0] - (float(c.x) + 0.5f) * s) - s / 2 - half);
                const float gapZ = std::max(0.0f, std::fabs(pos[2] - (float(c.z) + 0.5f) * s) - s / 2 - half);
                if (std::hypot(gapX, gapZ) > reach) continue;
                for (int v = 0; v < views; ++v) {
                    // The row may be in the list already, as with an instance shared by two cells
                    // or one entered here before; the search keeps a view from holding it twice.
                    std::vector<uint16_t>& view = c.views[size_t(v)];
                    if (SeenFromView(v, float(c.x) * s, float(c.z) * s, s, pos, half) &&
                        std::find(view.begin(), view.end(), row) == view.end())
                        view.push_back(row);
                }
            }
    };

    // Each cell's ground instance and the pieces that stand for its mesh.
    struct GroundPiece {
        uint16_t row;
        std::array<float, 3> centre;
        float half;
    };
    std::vector<std::vector<GroundPiece>> grounds(mCells.size());
    const int pieces = std::max(1, o.groundPieces);
    for (size_t i = 0; i < mCells.size(); ++i) {
        CityGenCell& c = mCells[i];
        const std::string xz = std::to_string(c.x) + "_" + std::to_string(c.z);
        const auto centre = CellCentre(c.x, c.z);
        const uint16_t ground = place(p + "_ground_" + xz, centre, true, c.x, c.z);
        mInstances[ground].cells.push_back(int(i));
        grounds[i].push_back({ground, centre, s / 2}); // with its collision, listed as before
        // Without groundPiecesUnder every cell is cut when more than one piece is asked for; with
        // it, only the cells that hold a prop of that archetype are.
        bool cut = pieces > 1;
        if (cut && o.groundPiecesUnder)
            cut = std::any_of(o.props.begin(), o.props.end(), [&](const CityGenProp& pr) {
                return pr.archetype == o.groundPiecesUnder && pr.cellX == c.x && pr.cellZ == c.z;
            });
        if (cut) {
            CityGenInstance& whole = mInstances[ground];
            // The whole ground now has nothing to draw but keeps its collision key, while the
            // pieces below get a mesh and no collision, so the ground's shape exists once. The
            // keys are cleared before the pieces are placed because whole may dangle after that.
            whole.mesh = whole.meshData = whole.texture = 0;
            const float side = s / float(pieces);
            for (int pz = 0; pz < pieces; ++pz)
                for (int px = 0; px < pieces; ++px) {
                    // Centre of the piece: with cells of 40 and 4 pieces a side, side is 10, and
                    // the first piece of cell (1, 0) lies at x 45, z 5.
                    const std::array<float, 3> at = {float(c.x) * s + (float(px) + 0.5f) * side, 0,
                                                     float(c.z) * s + (float(pz) + 0.5f) * side};
                    const std::string suffix = xz + "_" + std::to_string(px) + "_" + std::to_string(pz);
                    const uint16_t row = place(p + "_ground_" + suffix, at, true, c.x, c.z);
                    CityGenInstance& piece = mInstances[row];
                    piece.mesh = Key(p + "_ground_mesh_" + suffix); // its own record: its own shadow list
                    piece.meshData = Key(p + "_ground_piece_md");
                    piece.ics = 0;
                    piece.groundSize = side;
                    piece.archetype = o.groundPieceArchetype;
                    piece.cells.push_back(int(i));
                    grounds[i].push_back({row, at, side / 2});
                }
        }
        // Either way the row reaches CellRows and so the lists of what to load. A view list takes
        // only the pieces that pass the test of SeenFromView, extra takes them all.
        for (const GroundPiece& g : grounds[i])
            if (o.groundInView)
                inViews(c, g.row, g.centre, g.half);
            else
                c.extra.push_back(g.row);
        if (o.groundColour)
            for (const GroundPiece& g : grounds[i]) {
                CityGenInstance& inst = mInstances[g.row];
                if (!inst.mesh) continue; // cut into pieces
                if (inst.groundSize > 0) {
                    inst.texture = GroundTexture(g.centre[0] - g.half, g.centre[2] - g.half, inst.groundSize);
                    // The mesh data record carries the texture's key, and Items makes one record
                    // per key. Naming the mesh data after the texture lets pieces with equal
                    // images share a record and keeps those with different images apart.
                    inst.meshData = Key(p + "_ground_piece_md_" + std::to_string(inst.texture));
                    continue;
                }
                // An uncut ground is a 2 x 2 grid of quads, each with a texture for its quarter of
                // the cell: x runs fastest, so the order is (0, 0), (1, 0), (0, 1), (1, 1).
                for (int qz = 0; qz < 2; ++qz)
                    for (int qx = 0; qx < 2; ++qx)
                        inst.groundTextures.push_back(GroundTexture(float(c.x) * s + float(qx) * s / 2,
                                                                    float(c.z) * s + float(qz) * s / 2, s / 2));
                inst.texture = inst.groundTextures[0];
            }
        for (int b = 0; b < o.boxesPerCell; ++b) {
            // Round the centre, one quadrant after the other, further out each round.
            static const float kDir[4][2] = {{1, 0.2f}, {-0.2f, 1}, {-1, -0.2f}, {0.2f, -1}};
            // b / 4 is a whole number, so four boxes share a radius. In a cell of 40, boxes 0 to 3
            // stand about 6 from the centre and boxes 4 to 7 about 8; box 0 is at +6 in x and +1.2
            // in z. The limit of 0.45, reached at box 24, keeps the centres inside the cell.
            const float r = s * std::min(0.45f, 0.15f + 0.05f * float(b / 4));
            const std::array<float, 3> pos = {centre[0] + kDir[b % 4][0] * r, 1,
                                              centre[2] + kDir[b % 4][1] * r};
            const uint16_t row = place(p + "_box_" + xz + "_" + std::to_string(b), pos, false, c.x, c.z);
            list(int(i), row, pos);
        }
    }
    if (o.edgeWalls)
        for (size_t i = 0; i < mCells.size(); ++i) {
            const CityGenCell c = mCells[i];
            const auto centre = CellCentre(c.x, c.z);
            static const int kSide[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
            for (int side = 0; side < 4; ++side) {
                if (CellIndex(c.x + kSide[side][0], c.z + kSide[side][1]) >= 0) continue;
                // standing on the ground with its outer face on the border
                const float out = s / 2 - kWallThickness / 2;
                // With cells of 40 and a thickness of 1, out is 19.5, which puts the outer face at
                // 20, on the border. Half the height as y puts the foot at 0.
                const std::array<float, 3> pos = {centre[0] + float(kSide[side][0]) * out, o.edgeWallHeight / 2,
                                                  centre[2] + float(kSide[side][1]) * out};
                const std::string name =
                    p + "_wall_" + std::to_string(c.x) + "_" + std::to_string(c.z) + "_" + std::to_string(side);
                const uint16_t row = place(name, pos, false, c.x, c.z);
                CityGenInstance& wall = mInstances[row];
                wall.wall = side;
                const std::string axis = side % 2 == 0 ? "z" : "x";
                wall.mesh = Key(name + "_mesh"); // its own record: its own shadow list
                wall.meshData = Key(p + "_wall_md_" + axis);
                wall.texture = Key(p + "_wall_tex");
                wall.ics = Key(p + "_wall_ics_" + axis);
                // A wall runs the length of the cell's side, so it is tested with half a cell
                // rather than the half-size of 1 that list assumes.
                inViews(mCells[i], row, pos, s / 2);
                wall.cells.push_back(int(i));
            }
        }
    // Seen from the neighbourhood as the ground is: the neighbours' walls are in a cell's views too.
    if (o.edgeWalls)
        for (CityGenCell& c : mCells)
            for (size_t row = 0; row < mInstances.size(); ++row) {
                const CityGenInstance& wall = mInstances[row];
                if (wall.wall < 0) continue;
                // Each wall was given exactly one owner above, so cells[0] is there and is the
                // cell it stands in. That cell itself is passed over here because it already lists
                // the wall.
                const CityGenCell& owner = mCells[size_t(wall.cells[0])];
                const int dx = owner.x - c.x, dz = owner.z - c.z;
                if ((dx || dz) && std::abs(dx) <= 1 && std::abs(dz) <= 1)
                    inViews(c, uint16_t(row), wall.position, s / 2);
            }
    // Drawn with the cell, the ground reaches to the neighbourhood's edge: the neighbours' grounds
    // (resident with the neighbourhood) are in the cell's view lists as well.
    if (o.groundInView)
        for (CityGenCell& c : mCells)
            for (int dz = -1; dz <= 1; ++dz)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int n = CellIndex(c.x + dx, c.z + dz);
                    if ((dx || dz) && n >= 0)
                        for (const GroundPiece& g : grounds[size_t(n)])
                            inViews(c, g.row, g.centre, g.half);
                }
    // Everything here stands in cell (1, 1) or is listed with it, so the grid must have at least
    // two cells each way.
    if (o.lights && o.cellsX >= 2 && o.cellsZ >= 2) {
        const int cell = CellIndex(1, 1);
        const auto centre = CellCentre(1, 1);
        // The lit box beside the walkers' path, with a warm light between it and the path.
        const std::array<float, 3> boxAt = {centre[0] + 8, 1, centre[2] - 4};
        const uint16_t box = place(p + "_litbox_1_1", boxAt, false, 1, 1);
        mInstances[box].lit = true;
        mInstances[box].archetype = o.litBoxArchetype;
        mInstances[box].mesh = Key(p + "_litbox_mesh");
        mInstances[box].meshData = Key(p + "_litbox_md");
        list(cell, box, boxAt);
        auto light = [&](const std::string& name, std::array<float, 3> at, const LightEntryW& entry) {
            const uint16_t row = place(name, at, false, 1, 1);
            CityGenInstance& inst = mInstances[row];
            // place filled in the keys of an ordinary box. Clearing them leaves an instance that
            // only carries its light entry, and Items writes no mesh or collision for a key of 0.
            inst.mesh = inst.meshData = inst.texture = inst.ics = 0;
            inst.hasLight = true;
            inst.light = entry;
            inst.archetype = o.lightArchetype;
            list(cell, row, at);
        };
        LightEntryW warm;
        warm.colour = {1.0f, 0.35f, 0.15f, 1};
        warm.innerRadius = 2;
        warm.outerRadius = 12;
        light(p + "_lamp_1_1", {boxAt[0] - 4, 3.5f, boxAt[2] + 2}, warm);
        // A direction (w 0): the light comes from its position as seen from the origin.
        LightEntryW sun;
        sun.flags = 0x8;
        sun.position = {0, 0, 0, 0};
        sun.colour = {0.45f, 0.45f, 0.4f, 1};
        sun.innerRadius = 400;
        sun.outerRadius = 400;
        light(p + "_sun", {-160, 180, -40}, sun);
    }
    for (size_t k = 0; k < o.spots.size(); ++k) {
        const CityGenSpot& spot = o.spots[k];
        const int cell = CellIndex(spot.cellX, spot.cellZ);
        if (cell < 0) continue;
        const uint16_t row = place(p + "_" + spot.name, spot.position, false, spot.cellX, spot.cellZ);
        CityGenInstance& inst = mInstances[row];
        // A spot is likewise an instance without anything to draw or collide with. The index kept
        // in spot lets Items find its tree data and NavCells its walkable flag.
        inst.mesh = inst.meshData = inst.texture = inst.ics = 0;
        inst.archetype = spot.archetype;
        inst.rotation = spot.rotation;
        inst.spot = int(k);
        list(cell, row, spot.position);
    }
    if (o.sharedInstances)
        for (size_t i = 0; i < mCells.size(); ++i) {
            const CityGenCell c = mCells[i];
            // With the neighbour on +x and on +z.
            for (int d = 0; d < 2; ++d) {
                // Looking only towards +x and +z visits each border between two cells once. For
                // cell (0, 0) with size 40, the instance shared along x stands at (40, 1, 20), the
                // middle of the border, and both cells become its owners.
                const int nx = c.x + (d == 0), nz = c.z + (d == 1);
                const int n = CellIndex(nx, nz);
                if (n < 0) continue;
                const std::array<float, 3> pos = {float(c.x + (d == 0 ? 1 : 0.5f)) * s, 1,
                                                  float(c.z + (d == 1 ? 1 : 0.5f)) * s};
                const std::string name =
                    p + "_shared_" + std::to_string(c.x) + "_" + std::to_string(c.z) + (d == 0 ? "_x" : "_z");
                const uint16_t row = place(name, pos, false, c.x, c.z);
                list(int(i), row, pos);
                list(n, row, pos);
            }
        }

    for (size_t k = 0; k < o.props.size(); ++k) {
        const CityGenProp& pr = o.props[k];
        const int cell = CellIndex(pr.cellX, pr.cellZ);
        if (cell < 0) continue;
        const uint16_t row = place(pr.name, pr.position, false, pr.cellX, pr.cellZ);
        CityGenInstance& inst = mInstances[row];
        inst.prop = int(k);
        inst.archetype = pr.archetype;
        inst.mesh = Key(p + "_" + pr.name + "_mesh");
        inst.meshData = Key(p + "_" + pr.name + "_md");
        inst.texture = Key(p + "_" + pr.name + "_tex");
        inst.ics = pr.solid || pr.shapeOnly ? Key(p + "_" + pr.name + "_ics") : 0;
        const float a = (pr.heading - 1.5707964f) * 0.5f;
        // A heading of pi / 2 gives a = 0 and leaves the instance's default rotation in place.
        if (a != 0) inst.rotation = {0, std::sin(a), 0, std::cos(a)};
        // A full rotation takes precedence over the heading. Its fourth component decides whether
        // it was given at all, so a quaternion with 0 there is not used.
        if (pr.rotation[3] != 0) inst.rotation = {pr.rotation[0], pr.rotation[1], pr.rotation[2], pr.rotation[3]};
        // Comes after the keys are set, so a prop on a rail track or a bare one loses its
        // collision as well, even if it is marked solid.
        if (!pr.railTrack.empty() || pr.bare) inst.mesh = inst.meshData = inst.texture = inst.ics = 0;
        if (!pr.parent.empty()) {
            // Only rows before this one are searched, so a parent has to come before its children
            // in props. The child is entered in no cell; it is loaded because the parent names it
            // in children, and without a matching parent nothing lists it.
            for (size_t r = 0; r < row; ++r)
                if (mInstances[r].prop >= 0 && o.props[size_t(mInstances[r].prop)].name == pr.parent) {
                    mInstances[r].children.push_back(row);
                    break;
                }
            continue;
        }
        // An unplaced prop keeps its grid row and its stream records, but no cell lists it, so no
        // cell loads it.
        if (!pr.placed) continue;
        // The larger horizontal size counts, and at least 2, so half never falls below the 1 used
        // for boxes: a prop of 6 by 3 gives 3, one of 0.5 by 0.5 gives 1.
        const float half = 0.5f * std::max({pr.size[0], pr.size[2], 2.0f});
        list(cell, row, pr.position, half);
        // The endless reach makes the distance test pass for all the surrounding cells; only the
        // view test still decides.
        if (pr.seenAcross) intoNeighbours(cell, row, pr.position, half, std::numeric_limits<float>::infinity());
    }
    // What stands solid near a border, where the hero (or the car) can run into it while the camera
    // trailing behind is still in the neighbouring cell, is drawn from there too.
    for (size_t row = 0; o.solidAcrossBorders && row < mInstances.size(); ++row) {
        const CityGenInstance& inst = mInstances[row];
        // Grounds and walls were entered in the neighbours' views by their own loops. A prop that
        // is shapeOnly has a collision key too, but the test for solid below leaves it out, and a
        // child has no owner cells, so nothing happens for it.
        if (inst.ground || inst.wall >= 0 || inst.hasLight || !inst.ics) continue;
        float half = 1.0f; // the boxes'
        if (inst.prop >= 0) {
            const CityGenProp& pr = o.props[size_t(inst.prop)];
            if (!pr.solid) continue;
            half = 0.5f * std::max({pr.size[0], pr.size[2], 2.0f});
        }
        const std::vector<int> owners = inst.cells; // listing it in the views below does not change them
        for (int cell : owners)
            intoNeighbours(cell, uint16_t(row), inst.position, half, kCameraReach);
    }
    // Markers are appended directly, without a grid row and without an owner, so no view or load
    // list mentions them. They reach the instance stream through Items, which adds the cell and
    // navigation keys to their records.
    for (const CityGenMarker& m : o.markers) {
        CityGenInstance inst;
        inst.name = m.name;
        inst.key = Key(m.name);
        inst.position = m.position;
        inst.marker = true;
        inst.cityCell = CellKey(m.cellX, m.cellZ);
        // facing (cos h, 0, sin h): the placed matrix's third row, +z turned about y
        const float a = (m.heading - 1.5707964f) * 0.5f;
        inst.rotation = {0, std::sin(a), 0, std::cos(a)};
        mInstances.push_back(inst);
    }

    // What each cell's neighbourhood needs.
    std::vector<ItemSet> need(mCells.size());
    for (size_t i = 0; i < mCells.size(); ++i) {
        // The neighbourhood is the cell and all its neighbours, corners included, while the
        // comparison further down goes over the side neighbours only.
        std::vector<int> hood = {int(i)};
        for (uint32_t k : mCells[i].neighbours)
            for (size_t j = 0; j < mCells.size(); ++j)
                if (mCells[j].key == k) hood.push_back(int(j));
        for (int h : hood) {
            need[i][0].insert(mCells[size_t(h)].key);
            std::vector<uint16_t> rows = CellRows(h);
            // rows is a copy that grows while it is walked, so the loop goes by index and reads
            // the size anew: children are appended behind their parent, and their own children
            // after them. It ends because a child always has a higher row than its parent.
            for (size_t k = 0; k < rows.size(); ++k) {
                const CityGenInstance& inst = mInstances[rows[k]];
                need[i][1].insert(inst.key);
                if (inst.ics) need[i][2].insert(inst.ics);
                if (inst.mesh) need[i][3].insert(inst.mesh);
                if (inst.meshData) need[i][4].insert(inst.meshData);
                if (inst.texture) need[i][5].insert(inst.texture);
                need[i][5].insert(inst.groundTextures.begin(), inst.groundTextures.end());
                rows.insert(rows.end(), inst.children.begin(), inst.children.end()); // made with it
            }
        }
    }
    for (size_t i = 0; i < mCells.size(); ++i) {
        CityGenCell& c = mCells[i];
        bool any = false;
        for (int l = 0; l < 6; ++l) {
            // common shrinks to what this cell and every side neighbour need, others gathers what
            // any side neighbour needs. If the cell needs A, B, C and its neighbours need A, B, D
            // and A, C, E, then common is A, the list becomes B, C, A with a first part of 2, and
            // D and E go to release.
            std::set<uint32_t> common = need[i][size_t(l)], others;
            for (int pn = 0; pn < c.physicalNeighbours; ++pn)
                for (size_t j = 0; j < mCells.size(); ++j)
                    if (mCells[j].key == c.neighbours[size_t(pn)]) {
                        std::set<uint32_t> keep;
                        for (uint32_t k : common)
                            if (need[j][size_t(l)].count(k)) keep.insert(k);
                        common = keep;
                        others.insert(need[j][size_t(l)].begin(), need[j][size_t(l)].end());
                    }
            // Without side neighbours everything is common: the whole list is the second part.
            std::vector<uint32_t>& load = c.load[size_t(l)];
            for (uint32_t k : need[i][size_t(l)])
                if (!common.count(k)) load.push_back(k);
            // Has to be read between the two loops: at this point load holds only what at least
            // one side neighbour lacks, and the common keys follow it.
            c.first[size_t(l)] = uint16_t(load.size());
            any = any || !load.empty();
            for (uint32_t k : need[i][size_t(l)])
                if (common.count(k)) load.push_back(k);
            for (uint32_t k : others)
                if (!need[i][size_t(l)].count(k)) c.release[size_t(l)].push_back(k);
        }
        // any covers all six lists, so the flag 32 is set only when none of them has a first part.
        c.flags = uint8_t(o.cellFlags | (any ? 0 : 32));
    }

    // City memory: one block of each item's size class per item, so everything the city lists fits.
    std::vector<std::pair<uint32_t, uint16_t>> bins;
    // Needs the lists and flags finished, since Items builds the cell records from them. Type 5 is
    // included, so the navigation cells get blocks as well.
    for (int type = 0; type <= 6; ++type)
        for (const auto& item : Items(type)) {
            // Rounds up to a multiple of 128: 1 to 128 bytes give 128, and 129 bytes give 256.
            // Items that round to the same size add to the count of one bin.
            const uint32_t size = uint32_t((item.second.size() + 127) / 128 * 128);
            auto it = std::find_if(bins.begin(), bins.end(), [&](const auto& b) { return b.first == size; });
            if (it == bins.end())
                bins.push_back({size, 1});
            else
                ++it->second;
        }
    std::sort(bins.begin(), bins.end());
    for (const auto& b : bins)
        mGrid.bins.push_back({b.first, b.second});
    mGrid.fullCount = 1;
}

std::vector<uint8_t> CityGen::CellRecord(int cell) const {
    const CityGenCell& c = mCells.at(size_t(cell));
    const float s = mOptions.cellSize;
    CityCellWriter w;
    // Each plane's normal points out of the cell. For cell x 1 with size 40, the first plane is
    // (-1, 0, 0) with d -40, which holds for x of at least 40, and the second holds for x up to
    // 80.
    w.planes = {{-1, 0, 0, -float(c.x) * s},
                {1, 0, 0, float(c.x + 1) * s},
                {0, 0, -1, -float(c.z) * s},
                {0, 0, 1, float(c.z + 1) * s}};
    w.neighbours = c.neighbours;
    w.physicalNeighbours = uint8_t(c.physicalNeighbours);
    for (int l = 0; l < 6; ++l) {
        w.load[size_t(l)].keys = c.load[size_t(l)];
        w.load[size_t(l)].first = c.first[size_t(l)];
        w.release[size_t(l)] = c.release[size_t(l)];
    }
    w.createBudget = mOptions.createBudget;
    w.removeBudget = mOptions.removeBudget;
    w.flags = c.flags;
    w.extra = c.extra;
    const int views = std::clamp(mOptions.views, 1, 4);
    for (int v = 0; v < views; ++v)
        w.views.push_back(c.views[size_t(v)]);
    // The extra views repeat the first ones and are added only behind a full set of four. With at
    // most 4 of them the record stays within the 8 views that CityCellWriter accepts.
    if (views == 4)
        for (int v = 0; v < std::clamp(mOptions.extraViews, 0, 4); ++v)
            w.views.push_back(c.views[size_t(v)]);
    return w.Build();
}

// Builds all records of one stream type from the finished state, in the order of mInstances.
// Nothing is kept between calls, so each call makes the records again.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> CityGen::Items(int type) const {
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
    std::set<uint32_t> seen;
    // Key 0 means that the instance has no such resource. make runs only for the first instance
    // with a given key, so instances that share a key must agree on everything that make reads, as
    // the boxes do with their common mesh data.
    auto add = [&](uint32_t key, auto make) {
        if (!key || !seen.insert(key).second) return;
        out.push_back({key, make()});
    };
    const float s = mOptions.cellSize;
    for (const CityGenInstance& inst : mInstances) {
        const bool ground = inst.ground;
        switch (type) {
        case 0:
            add(inst.key, [&] {
                RomInstanceWriter w;
                w.key = inst.key;
                w.kind = mOptions.kind;
                // An archetype of 0 stands for none of its own and falls back to the city's
                // default.
                w.archetype = inst.archetype ? inst.archetype : mOptions.archetype;
                w.position = inst.position;
                w.rotation = inst.rotation;
                if (inst.marker) w.CellInfo(inst.cityCell, MarkerNavKey(inst));
                if (inst.mesh) w.Mesh(inst.mesh, inst.mesh);
                if (inst.ics) w.Collision(inst.ics, inst.ics);
                if (inst.hasLight) w.Light(inst.light);
                if (inst.prop >= 0 && !mOptions.props[size_t(inst.prop)].railTrack.empty())
                    w.Entry(21, mOptions.props[size_t(inst.prop)].railTrack);
                if (inst.prop >= 0 && !mOptions.props[size_t(inst.prop)].animTrack.empty())
                    w.Entry(21, mOptions.props[size_t(inst.prop)].animTrack);
                if (inst.prop >= 0 && !mOptions.props[size_t(inst.prop)].pathTrack.empty())
                    w.Entry(24, mOptions.props[size_t(inst.prop)].pathTrack);
                if (inst.prop >= 0)
                    for (const auto& [type, payload] : mOptions.props[size_t(inst.prop)].entries)
                        w.Entry(type, payload);
                if (!inst.children.empty()) {
                    std::vector<uint32_t> keys;
                    for (uint16_t c : inst.children)
                        keys.push_back(mInstances[c].key);
                    w.Children(keys);
                }
                if (inst.spot >= 0 && !mOptions.spots[size_t(inst.spot)].treeParticles.empty()) {
                    const CityGenSpot& spot = mOptions.spots[size_t(inst.spot)];
                    w.Tree(spot.treeTexture, spot.treeParticles);
                }
                if (inst.prop >= 0 && mOptions.props[size_t(inst.prop)].zone) {
                    const auto& size = mOptions.props[size_t(inst.prop)].size;
                    // The zone is a box centred on the instance: a size of 4 x 2 x 6 gives 48 as
                    // zoneSize, with corners at (-2, -1, -3) and (2, 1, 3).
                    w.zoneSize = size[0] * size[1] * size[2];
                    w.zoneMin = {-size[0] / 2, -size[1] / 2, -size[2] / 2};
                    w.zoneMax = {size[0] / 2, size[1] / 2, size[2] / 2};
                }
                return w.Take();
            });
            break;
        case 1:
            add(inst.mesh, [&] {
                MeshRecordW r;
                r.meshData = inst.meshData;
                return MeshWriter_BuildRecord(r);
            });
            break;
        case 2:
            add(inst.meshData, [&] {
                MeshGenOptions mo;
                mo.texture = inst.texture;
                mo.normals = mo.lit = inst.lit;
                // Follows the choice that TextureItem makes between an image and a plain colour,
                // so the two have to be changed together. The roof band and the repeat are set
                // only for an image. A ground also falls into the last branch here, hence the test
                // for ground below.
                const bool pictured = inst.wall >= 0    ? !mOptions.wallImage.rgba.empty()
                                      : inst.prop >= 0 ? mOptions.propImage &&
                                                             !mOptions.propImage(mOptions.props[size_t(inst.prop)]).rgba.empty()
                                                       : !mOptions.boxImage.rgba.empty();
                if (pictured && !ground) mo.roofBand = kCityRoofBand;
                if (pictured && inst.wall >= 0) mo.sideRepeat = mOptions.wallRepeat;
                if (inst.wall >= 0) {
                    const auto size = WallSize(inst.wall, s, mOptions.edgeWallHeight);
                    return MeshWriter_BuildData(MeshGen_Box(size[0], size[1], size[2], mo));
                }
                if (inst.prop >= 0) {
                    const CityGenProp& pr = mOptions.props[size_t(inst.prop)];
                    mo.faceMinusXOnly = pr.plate;
                    MeshDataW box = MeshGen_Box(pr.size[0], pr.size[1], pr.size[2], mo);
                    if (pr.baseOrigin) {
                        // positions is a flat run of x, y, z, so starting at 1 and stepping by 3
                        // touches each y alone. A prop 4 high that spans -2 to 2 now spans 0 to 4,
                        // and its bounds must be taken again because they described the unshifted
                        // box.
                        for (size_t v = 1; v < box.positions.size(); v += 3)
                            box.positions[v] += pr.size[1] / 2;
                        MeshWriter_Bounds(&box);
                    }
                    return MeshWriter_BuildData(box);
                }
                if (ground && !inst.groundTextures.empty())
                    return MeshWriter_BuildData(MeshGen_GridTextured(s, 2, inst.groundTextures, mo));
                if (ground && inst.groundSize > 0) return MeshWriter_BuildData(MeshGen_Grid(inst.groundSize, 1, mo));
                return MeshWriter_BuildData(ground ? MeshGen_Grid(s, 2, mo) : MeshGen_Box(2, 2, 2, mo));
            });
            break;
        case 3:
            add(inst.texture, [&] { return TextureItem(inst, inst.texture); });
            for (uint32_t key : inst.groundTextures)
                add(key, [&] { return TextureItem(inst, key); });
            break;
        case 6:
            add(inst.ics, [&] {
                HavokDataWriter h;
                if (inst.wall >= 0) {
                    const auto size = WallSize(inst.wall, s, mOptions.edgeWallHeight);
                    // The collision can rise above the drawn wall but keeps its foot. With a
                    // height of 4 and a collision height of 10 the box goes from -2 to 8 about the
                    // wall's centre; a smaller collision height changes nothing.
                    const float top = -size[1] / 2 + std::max(size[1], mOptions.edgeWallCollisionHeight);
                    h.Box({-size[0] / 2, -size[1] / 2, -size[2] / 2}, {size[0] / 2, top, size[2] / 2});
                    return h.Take();
                }
                if (inst.prop >= 0) {
                    const CityGenProp& pr = mOptions.props[size_t(inst.prop)];
                    const auto& size = pr.size;
                    // Puts the shape where the mesh data case puts the drawn box, from 0 upwards
                    // if the origin is at the base and centred on it otherwise.
                    const float low = pr.baseOrigin ? 0 : -size[1] / 2;
                    h.Box({-size[0] / 2, low, -size[2] / 2}, {size[0] / 2, low + size[1], size[2] / 2});
                    return h.Take();
                }
                if (!ground) {
                    h.Box({-1, -1, -1}, {1, 1, 1});
                    return h.Take();
                }
                // The ground's square at y 0 as a 2 x 2 grid of quads, facing up.
                std::vector<HavokDataWriter::V3> v;
                std::vector<std::array<uint16_t, 3>> t;
                for (int z = 0; z <= 2; ++z)
                    for (int x = 0; x <= 2; ++x)
                        v.push_back({(float(x) - 1) * s / 2, 0, (float(z) - 1) * s / 2});
                for (int z = 0; z < 2; ++z)
                    for (int x = 0; x < 2; ++x) {
                        // Vertices lie in rows of 3, so c and d are the ones next to a and b on
                        // the following row. The first quad has 0, 1, 3, 4 and gives the triangles
                        // 0, 3, 4 and 0, 4, 1; this winding makes both face +y.
                        const uint16_t a = uint16_t(z * 3 + x), b = uint16_t(a + 1), c = uint16_t(a + 3),
                                       d = uint16_t(a + 4);
                        t.push_back({a, c, d});
                        t.push_back({a, d, b});
                    }
                h.Soup(v, t, std::vector<uint8_t>(16, 0));
                return h.Take();
            });
            break;
        // Types 4 and 5 add nothing per instance; their records are appended after the loop.
        default:
            break;
        }
    }
    if (type == 5)
        for (const NavCellW& c : NavCells())
            out.push_back({c.key, c.Build()});
    if (type == 4)
        for (size_t i = 0; i < mCells.size(); ++i)
            out.push_back({mCells[i].key, CellRecord(int(i))});
    return out;
}

namespace {
// A patterned image as a texture record: mipmapped, so that it does not shimmer far off.
std::vector<uint8_t> PatternTexture(const GxImage& img, bool wrapS = false) {
    TexRomWriterOptions to;
    to.mipCount = 4;
    if (wrapS) to.flags = 0x8;
    return TexRomWriter_Build(img, to);
}
} // namespace

// Paints the square from (x0, z0) with groundColour and returns the key of the resulting image. It
// adds to mGroundImages and so belongs to Build, before the const methods read the images. Image
// rows run along +z, and each colour is taken at the middle of its texel: with a side of 16 and 8
// texels, the first sample lies 1 from the corner.
uint32_t CityGen::GroundTexture(float x0, float z0, float side) {
    const int n = std::clamp(mOptions.groundTexels, 8, 256);
    GxImage img;
    img.width = img.height = uint32_t(n);
    img.rgba.resize(size_t(n) * size_t(n) * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const auto c = mOptions.groundColour(x0 + (float(x) + 0.5f) * side / float(n),
                                                 z0 + (float(y) + 0.5f) * side / float(n));
            uint8_t* q = &img.rgba[(size_t(y) * size_t(n) + size_t(x)) * 4];
            q[0] = c[0], q[1] = c[1], q[2] = c[2], q[3] = 255;
        }
    // Squares that come out the same share one texture. All images have the same n, so comparing
    // the pixels is enough.
    for (const auto& [key, seen] : mGroundImages)
        if (seen.rgba == img.rgba) return key;
    // The number is how many distinct images came before, so the keys depend on the order in which
    // Build asks for them.
    const uint32_t key = Key(mOptions.prefix + "_ground_tex_" + std::to_string(mGroundImages.size()));
    mGroundImages[key] = std::move(img);
    return key;
}

std::vector<uint8_t> CityGen::TextureItem(const CityGenInstance& inst, uint32_t key) const {
    // Painted grounds are recognised by key before the kind of instance is looked at; otherwise
    // they would end up as the plain ground colour below.
    if (auto it = mGroundImages.find(key); it != mGroundImages.end()) return PatternTexture(it->second);
    if (inst.wall >= 0)
        return mOptions.wallImage.rgba.empty() ? TexRomWriter_Build(TexRomWriter_Solid(8, 8, 150, 95, 80), {}) // brick
                                               : PatternTexture(mOptions.wallImage, mOptions.wallRepeat != 1);
    if (inst.prop >= 0) {
        const CityGenProp& pr = mOptions.props[size_t(inst.prop)];
        // propImage may be unset or return an empty image for a given prop; both lead to the
        // prop's plain colour.
        if (mOptions.propImage) {
            const GxImage img = mOptions.propImage(pr);
            if (!img.rgba.empty()) return PatternTexture(img);
        }
        return TexRomWriter_Build(TexRomWriter_Solid(8, 8, pr.colour[0], pr.colour[1], pr.colour[2]), {});
    }
    if (inst.ground) return TexRomWriter_Build(TexRomWriter_Solid(8, 8, 90, 140, 80), {});
    return mOptions.boxImage.rgba.empty() ? TexRomWriter_Build(TexRomWriter_Solid(8, 8, 200, 180, 150), {})
                                          : PatternTexture(mOptions.boxImage);
}

uint32_t CityGen::NavKey(int x, int z) const {
    return NavCellKey((mOptions.prefix + "_nav_" + std::to_string(x) + "_" + std::to_string(z)).c_str());
}

uint32_t CityGen::MarkerNavKey(const CityGenInstance& marker) const {
    if (!mOptions.navCells) return 0;
    const float s = mOptions.cellSize;
    // Found from the position, not from the marker's stated cell. floor matters left of the
    // origin: with cells of 40, x -1 gives cell -1, where a plain conversion to int would give 0.
    return NavKey(int(std::floor(marker.position[0] / s)), int(std::floor(marker.position[2] / s)));
}

std::vector<NavCellW> CityGen::NavCells() const {
    if (!mOptions.navCells) return {};
    NavGridOptions o;
    o.cellsX = mOptions.cellsX;
    o.cellsZ = mOptions.cellsZ;
    o.cellSize = mOptions.cellSize;
    o.cellKey = [this](int x, int z) { return NavKey(x, z); };
    // every solid thing standing on the ground: boxes, walls, lit box and solid props
    for (const CityGenInstance& inst : mInstances) {
        // Whatever passes these tests and is neither a wall nor a prop blocks a 2 x 2 square. That
        // includes a spot not marked walkable, although it has neither mesh nor collision.
        if (inst.ground || inst.marker || inst.hasLight) continue;
        if (inst.spot >= 0 && mOptions.spots[size_t(inst.spot)].walkable) continue;
        std::array<float, 3> size{2, 2, 2};
        if (inst.wall >= 0)
            size = WallSize(inst.wall, mOptions.cellSize, mOptions.edgeWallHeight);
        else if (inst.prop >= 0) {
            const CityGenProp& p = mOptions.props[size_t(inst.prop)];
            if (!p.solid || !p.parent.empty()) continue; // a child moves with its parent
            size = p.size;
        }
        o.obstacles.push_back({inst.position[0] - size[0] / 2, inst.position[2] - size[2] / 2,
                               inst.position[0] + size[0] / 2, inst.position[2] + size[2] / 2});
    }
    return NavGrid_Build(o);
}

// Makes every record of the type to find one, so a caller that wants many keys does better with a
// single call to Items. An unknown key gives an empty vector.
std::vector<uint8_t> CityGen::Item(int type, uint32_t key) const {
    for (auto& item : Items(type))
        if (item.first == key) return item.second;
    return {};
}

std::vector<uint8_t> CityGen::Dataset() const {
    DatasetWriter w;
    w.Part(DATASET_GRID).Add(GridKey(), mGrid.Build());
    return w.Build();
}

std::vector<uint8_t> CityGen::StreamFile(int type) const {
    StreamFileWriter w{uint32_t(type)};
    for (const auto& item : Items(type))
        w.Add(item.first, item.second);
    return w.Build();
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> CityGen::Files(const std::string& dir) const {
    // With dir world and prefix town, the names are world/town.wii, then world/town_r.wii to
    // world/town_i.wii, one for each type. An empty dir adds no slash.
    const std::string base = (dir.empty() ? "" : dir + "/") + mOptions.prefix;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    files.push_back({base + ".wii", Dataset()});
    for (int type = 0; type <= 6; ++type)
        files.push_back({base + kSuffix[type] + ".wii", StreamFile(type)});
    std::vector<uint8_t> dupl = DuplDataFile();
    if (!dupl.empty()) files.push_back({base + "_s.wii", std::move(dupl)});
    return files;
}

// Makes one transition for each cell and side neighbour, holding the first part of the cell's load
// lists, that is, what some side neighbour lacks. Two cells side by side give two transitions, one
// from each cell's point of view.
std::vector<uint8_t> CityGen::DuplDataFile() const {
    // Tables of a transition block: cells, instances, collision shapes, textures, mesh data, meshes.
    static const int kTableOfList[6] = {0, 1, 2, 5, 4, 3};
    std::array<std::vector<std::pair<uint32_t, std::vector<uint8_t>>>, 6> items;
    // Built once, before the loops, because Items makes its records anew on each call. Three
    // numberings meet here: l is the list, kListType gives its stream type and kTableOfList its
    // table, so the meshes are list 3, type 1 and table 5.
    for (int l = 0; l < 6; ++l)
        items[size_t(l)] = Items(kListType[l]);
    DuplDataWriter w;
    bool any = false;
    for (const CityGenCell& c : mCells)
        for (int pn = 0; pn < c.physicalNeighbours; ++pn) {
            const size_t t = w.AddTransition(c.key, c.neighbours[size_t(pn)]);
            any = true;
            for (int l = 0; l < 6; ++l)
                for (size_t i = 0; i < c.first[size_t(l)]; ++i) {
                    const uint32_t key = c.load[size_t(l)][i];
                    for (const auto& item : items[size_t(l)])
                        if (item.first == key) w.AddItem(t, kTableOfList[l], key, item.second);
                }
        }
    return any ? w.Build() : std::vector<uint8_t>{}; // a city of one cell has no transitions
}

// Fills in the common fields and leaves the others at their defaults. The cell is not worked out
// from the position: Build enters the prop in the cell given here, so the two have to agree.
CityGenProp CityGen_Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                         std::array<uint8_t, 3> colour, bool solid, int cellX, int cellZ) {
    CityGenProp p;
    p.name = name;
    p.archetype = Cinder::Crc32(archetype).Value();
    p.position = at;
    p.size = size;
    p.colour = colour;
    p.solid = solid;
    p.cellX = cellX;
    p.cellZ = cellZ;
    return p;
}
