// The index tables of the compacted instruction form (control, data type, sub-register, source; 32
// entries each) for the generation 4 set (render cores 6 and 7) and the generation 6 set (render core
// 8), with the first-match searches that compaction uses.
#pragma once

#include <stdint.h>

namespace GHAL3D
{

constexpr unsigned EU_COMPACT_TABLE_SIZE = 32;
constexpr uint32_t EU_COMPACT_NO_INDEX = 0xFFFFFFFFu;

// One set of the four tables.
struct SEUCompactTables
{
    const uint32_t* control;
    const uint32_t* dataType;
    const uint32_t* subReg;
    const uint32_t* source;
};

extern const SEUCompactTables g_cGen4CompactTables;
extern const SEUCompactTables g_cGen6CompactTables;

// Index of the first entry equal to value under mask, or EU_COMPACT_NO_INDEX.
uint32_t EUCompactFind(const uint32_t* table, uint32_t value, uint32_t mask);

} // namespace GHAL3D
