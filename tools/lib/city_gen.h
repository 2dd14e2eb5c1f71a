// A generated city for tests, benchmarks and the sample disc: a grid of square cells (convex, four
// bounding planes each) with a ground instance per cell (its own ground mesh, an extra object of the
// cell; one collision block shared by every ground, a soup of two triangles per quarter), boxes round
// the cell's centre, one quadrant after the other (a box hull each), and an instance on the middle of
// each border between side neighbours that both cells list. Side neighbours are physical, corner
// neighbours not. With edge walls, each cell on the border has a wall piece along each of its outer
// sides (a box hull each), in its neighbours' view lists as well. Each box and wall piece has a mesh
// record of its own over the mesh data of its shape: the record holds the shadows and projected
// textures that fall on it. A cell lists each of its objects in every view list from which the
// camera, in the cell or trailing behind it, can see the object (and, with `solidAcrossBorders`, what
// stands solid within the camera's reach of a neighbouring cell in that cell's lists as well).
//
// Each cell's load lists hold what its neighbourhood (the cell and its neighbours, with their
// instances and the instances' meshes, mesh data, textures and collision shapes) needs; their first
// part is what is not already in the neighbourhood of every side neighbour (what entering the cell
// adds), a cell without one carries flag 32. Its release lists hold what the side neighbours'
// neighbourhoods need and its own does not.
//
// Writes the city's data set (its grid, keyed by the city's name) and the stream files "%s_r",
// "%s_m", "%s_d", "%s_t", "%s_c", "%s_a", "%s_i" with the duplicated-data file "%s_s" (for every
// pair of side neighbours, the first part of the entered cell), all with ".wii" appended.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/lib/grid_writer.h"
#include "tools/lib/gx_texture_writer.h"
#include "tools/lib/nav_cell_writer.h"
#include "tools/lib/rom_instance_writer.h"

// A marker: an instance without mesh or object that only the stream of instances holds, with its
// cell information (the city cell it stands in), placed by name (start markers).
struct CityGenMarker {
    std::string name;
    std::array<float, 3> position{};
    float heading = 0; // facing (cos h, 0, sin h)
    int cellX = 0, cellZ = 0;
};

// An object of an archetype of its own without a mesh (a sound source, a speaker), listed by its
// cell; its name is the prefix, "_" and the spot's name.
struct CityGenSpot {
    std::string name;
    std::array<float, 3> position{};
    uint32_t archetype = 0;
    int cellX = 0, cellZ = 0;
    std::array<float, 4> rotation{0, 0, 0, 1};
    // A tree: its instance carries these particles (z, y, x in 1/16 units, half width, blue, green,
    // red, half height in 1/4096) drawn with this texture.
    uint32_t treeTexture = 0;
    std::vector<std::array<int16_t, 8>> treeParticles{};
    // Nothing solid stands there (a mark on the ground, a tree without collision): the navigation
    // cells leave it out.
    bool walkable = false;
};

// A placed object of its own archetype: a box of the given full sizes centred at its position, in
// its colour, solid (a box hull) or not, listed by its cell. A zone's box is the object's box.
struct CityGenProp {
    std::string name;
    uint32_t archetype = 0;
    std::array<float, 3> position{};
    std::array<float, 3> size{1, 1, 1};
    std::array<uint8_t, 3> colour{200, 200, 200};
    bool solid = true;
    // Not solid, yet its box carries a collision shape: the body its archetype makes is met only by
    // what that body's layer names (the follow camera's, for a thin post it fades), no obstacle to walk round.
    bool shapeOnly = false;
    bool zone = false; // the header carries the box as a zone
    // A rail: no mesh or collision, this position track (disc order) as the instance's first
    // animation entry (type 21), in the instance's frame.
    std::vector<uint8_t> railTrack;
    // An animation (position track, disc order) as the instance's first animation entry (type 21),
    // mesh and collision kept; a path track as its path entry (type 24).
    std::vector<uint8_t> animTrack;
    std::vector<uint8_t> pathTrack;
    // Shown by nothing: no mesh or collision (a cutscene, a placed camera, an anchor, a path).
    bool bare = false;
    // A plate whose face looks along -x (a sign's text): only that face shows the texture.
    bool plate = false;
    std::array<float, 4> rotation{0, 0, 0, 0}; // a placed rotation (x, y, z, w) instead of the heading's
    // Further entries of the instance record: {entry type, payload in disc order}.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> entries;
    // false: in the stream of instances only, listed by no cell (an object that code makes, such as
    // a projectile); its cell is still the one named
    bool placed = true;
    // A landmark seen across its cell's border: in the view lists of the neighbouring cells too, where
    // their cameras see it (and so made with those cells as well).
    bool seenAcross = false;
    int cellX = 0, cellZ = 0;
    float heading = 1.5707964f; // the placed matrix's third row is (cos h, 0, sin h): +z unturned
    bool baseOrigin = false;    // the position is the middle of the box's bottom, not its centre
    // The name of an earlier prop whose placed instance lists this one as a child: made with its
    // parent's object, in no cell's lists, its position an offset from the parent's origin.
    std::string parent;
};

// A box prop of the archetype's name in cell (cellX, cellZ).
CityGenProp CityGen_Prop(const char* name, const char* archetype, std::array<float, 3> at, std::array<float, 3> size,
                         std::array<uint8_t, 3> colour, bool solid, int cellX, int cellZ = 1);

struct CityGenOptions {
    int cellsX = 3, cellsZ = 3;
    float cellSize = 40;
    int boxesPerCell = 4; // spread over the view quadrants
    int views = 4;        // view lists per cell record (1 to 4)
    // Lists after the four quadrants' in each cell record (0 to 4), each repeating the rows of the
    // quadrant four before it: a record may hold up to 8 views, of which only the quadrants are walked.
    int extraViews = 0;
    bool sharedInstances = true;
    uint8_t createBudget = 15, removeBudget = 20;
    uint8_t cellFlags = 8;     // outdoor
    uint32_t kind = 0;         // of every instance
    uint32_t archetype = 0;    // of every instance; 0: chosen by kind
    int phantomNeighbours = 0; // corner neighbours no cell has, listed by every cell (for broken cities)
    // the ground and the neighbours' grounds listed in the views (drawn with the cell) instead of the
    // ground in the extra objects
    bool groundInView = false;
    // The ground's drawn square cut into n x n pieces, each its own mesh placed with
    // `groundPieceArchetype`: a projected texture then costs the pixels of the pieces it falls on,
    // not the cell's whole ground. Only the cells where a prop of `groundPiecesUnder` stands (a
    // projector) are cut when that is set. The cell's ground instance keeps the collision.
    int groundPieces = 1;
    uint32_t groundPieceArchetype = 0;
    uint32_t groundPiecesUnder = 0;
    // What stands solid (boxes, solid props) within the follow camera's reach of a neighbouring cell is
    // in that cell's view lists too: the hero can run into it while the camera, trailing behind, is
    // still in the neighbour. Otherwise a cell's boxes are its own.
    bool solidAcrossBorders = false;
    // A wall along the city's outer border, one piece per border cell side (on the ground, inside
    // the border), too high to jump: the city cannot be left on foot.
    bool edgeWalls = false;
    float edgeWallHeight = 5;
    // How high the walls' collision reaches, above what is drawn of them: the follow camera, which
    // flies higher than the walls, is held inside the city by it as by any other wall.
    float edgeWallCollisionHeight = 60;
    std::string prefix = "city";
    // Navigation cells for the AI (stream type 5): the walkable ground round the boxes, walls and
    // solid props, one cell per city cell; markers then carry their cell's navigation key.
    bool navCells = false;
    // Lights of the centre cell (1, 1) for cities of at least 2 x 2 cells: a box lit by the hardware
    // lights, a coloured point light beside it and a directional light over the city, placed with the
    // archetype `lightArchetype`.
    bool lights = false;
    uint32_t lightArchetype = 0;
    uint32_t litBoxArchetype = 0; // of the lit box; 0: the options' archetype
    std::vector<CityGenMarker> markers;
    std::vector<CityGenSpot> spots;
    std::vector<CityGenProp> props;
    // The ground's look: the colour at a point (x, z) of the city. Each ground square (a piece, or a
    // quarter of a cell's ground) then gets a texture of `groundTexels` squared drawn from it, squares
    // that come out the same sharing one. Unset: one plain green everywhere.
    std::function<std::array<uint8_t, 3>(float x, float z)> groundColour;
    int groundTexels = 64;
    // Images of the boxes, the edge walls and the props (the prop's image: empty for its plain
    // colour). Each is mapped as a building (MeshGenOptions::roofBand `kCityRoofBand`): the sides
    // take its top three quarters, the roof its bottom quarter.
    GxImage boxImage, wallImage;
    float wallRepeat = 1; // times the wall's image repeats along a wall piece (its width wraps)
    std::function<GxImage(const CityGenProp&)> propImage;
};

constexpr float kCityRoofBand = 0.75f;

struct CityGenCell {
    int x = 0, z = 0;
    uint32_t key = 0;
    std::vector<uint32_t> neighbours; // side neighbours first
    int physicalNeighbours = 0;
    std::array<std::vector<uint16_t>, 4> views; // grid rows: 0 +x, 1 +z, 2 -x, 3 -z of the centre
    std::vector<uint16_t> extra;                // the ground
    std::array<std::vector<uint32_t>, 6> load;  // first part first
    std::array<uint16_t, 6> first{};
    std::array<std::vector<uint32_t>, 6> release;
    uint8_t flags = 0;
};

struct CityGenInstance {
    uint32_t key = 0;
    std::string name;
    uint32_t mesh = 0, meshData = 0, texture = 0, ics = 0;
    bool ground = false;
    float groundSize = 0; // a ground piece's side (0: the whole cell)
    int wall = -1; // an edge wall's border side (0 +x, 1 +z, 2 -x, 3 -z)
    std::array<float, 3> position{};
    std::vector<int> cells; // the cells that list it
    uint32_t archetype = 0; // 0: the options' archetype
    bool lit = false;       // its mesh has normals and is lit by the hardware lights
    bool hasLight = false;  // a light instance (no mesh)
    bool marker = false;    // in no cell: only its cell information
    uint32_t cityCell = 0;
    std::array<float, 4> rotation{0, 0, 0, 1};
    LightEntryW light;
    int prop = -1; // index of its CityGenProp
    std::vector<uint16_t> children; // rows of its child instances
    int spot = -1; // index of its CityGenSpot
    std::vector<uint32_t> groundTextures; // a ground's texture per square (rows along +z), with a ground look
};

class CityGen {
  public:
    explicit CityGen(const CityGenOptions& options = {});

    const CityGenOptions& Options() const { return mOptions; }
    const std::vector<CityGenCell>& Cells() const { return mCells; }
    const std::vector<CityGenInstance>& Instances() const { return mInstances; }
    const GridWriter& Grid() const { return mGrid; }
    // The key of the grid in the city's data set (the prefix's key).
    uint32_t GridKey() const;

    int CellIndex(int x, int z) const;
    uint32_t CellKey(int x, int z) const;
    std::array<float, 3> CellCentre(int x, int z) const;
    // Rows of every instance the cell lists (views and extra objects).
    std::vector<uint16_t> CellRows(int cell) const;

    std::vector<uint8_t> CellRecord(int cell) const;
    std::vector<uint8_t> Dataset() const;
    // The stream file of a data type (0-6).
    std::vector<uint8_t> StreamFile(int type) const;
    // Empty for a city without side neighbours.
    std::vector<uint8_t> DuplDataFile() const;
    // Every file of the city under `dir` ("worlds/city"): {relative name, bytes}.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> Files(const std::string& dir) const;
    // The navigation cells (empty without navCells) and the navigation key of a city cell.
    std::vector<NavCellW> NavCells() const;
    uint32_t NavKey(int x, int z) const;
    // The item of a key (any type), its payload: for tests that compare what arrived.
    std::vector<uint8_t> Item(int type, uint32_t key) const;

  private:
    void Build();
    uint32_t MarkerNavKey(const CityGenInstance& marker) const;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Items(int type) const;

    // The texture of a ground square of side `side` whose corner is (x0, z0) under the ground look.
    uint32_t GroundTexture(float x0, float z0, float side);
    std::vector<uint8_t> TextureItem(const CityGenInstance& inst, uint32_t key) const;

    CityGenOptions mOptions;
    std::map<uint32_t, GxImage> mGroundImages;
    std::vector<CityGenCell> mCells;
    std::vector<CityGenInstance> mInstances;
    GridWriter mGrid;
};
