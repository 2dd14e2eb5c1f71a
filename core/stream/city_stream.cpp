#include "core/stream/city_stream.h"

#include "core/stream/cell_str.h"
#include "core/stream/city_cell_query.h"
#include "core/stream/ics_str.h"
#include "core/stream/mesh3d_data_str.h"
#include "core/stream/mesh3d_str.h"
#include "core/stream/rom_instance_str.h"
#include "core/stream/stream_mgr.h"
#include "core/stream/tex_rom_str.h"

void CityStream_Prestream(int list, u32 key) {
    switch (list) {
    case CELLLIST_CELLS:
        CellStr::Create(key, 0, 1);
        break;
    case CELLLIST_INSTANCES:
        RomInstanceStr::Create(key, 1, 1);
        break;
    case CELLLIST_ICS:
        IcsStr::Create(key, 1, 1);
        break;
    case CELLLIST_MESHES:
        Mesh3dStr::Create(key, 1, 1);
        break;
    case CELLLIST_MESHDATA:
        Mesh3dDataStr::Create(key, 1, 1);
        break;
    case CELLLIST_TEXTURES:
        TexRomStr::Create(key, 1, 1);
        break;
    default:
        break;
    }
}

int CityStream_ReleasePrestream(int list, u32 key) {
    StreamDataEntry* e = StreamMgr::FindEntry(key, CityGridCell_ListDataType(list));
    if (!e) return 0;
    const int before = StreamMgr::GetNumDelayed();
    e->Delete(1);
    return StreamMgr::GetNumDelayed() > before ? 1 : 0;
}

CellStr* CityStream_CreateCell(u32 key, int physical, int prestream) {
    return CellStr::Create(key, physical, prestream);
}

CityGridCell* CityStream_Cell(const CellStr* cell) {
    return cell ? cell->CityGridCell() : nullptr;
}

u32 CityStream_CellKey(const CellStr* cell) {
    return cell ? cell->Key() : 0;
}

int CityStream_CellPhysical(const CellStr* cell) {
    return cell && cell->mvPhysical ? 1 : 0;
}

void CityStream_SetCellPhysical(CellStr* cell, int physical) {
    if (cell) cell->mvPhysical = u32(physical ? 1 : 0);
}

void CityStream_ReleaseCell(CellStr* cell) {
    if (cell) cell->Delete(0);
}
