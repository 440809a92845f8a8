// The register symbol tables: creation and clamping, map allocation, the scratch layout, the function
// IP registers, the channel-serial map index and pass selection, Reset, the copy the LIR layer makes,
// and creation under every allocation failure.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "tests/kstd/AllocTestSupport.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace
{

// Owns a vertex table for one test. The constructor can only record a failed Create, so the tests
// check the pointer with ASSERT_NE before they use it.
struct SVertex
{
    CGen4VertexShaderSymbolTable* table = nullptr;
    SVertex(unsigned int width, unsigned int temporaries, unsigned int inputs, unsigned int outputs,
            unsigned int arrays)
    {
        EXPECT_EQ(RETVAL_SUCCESS,
                  CGen4VertexShaderSymbolTable::Create(width, temporaries, inputs, outputs, arrays, table));
    }
    ~SVertex() { CGen4VertexShaderSymbolTable::Delete(table); }
};

TEST(SymbolTable, TemporaryScratchBasesFollowTheOtherAreasAndTheArraysBefore)
{
    SVertex v(1, 1, 1, 1, 3);
    ASSERT_NE(nullptr, v.table);
    CGen4ShaderSymbolTable& t = *v.table;
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] = 1;
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch] = 2;
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kOutputVertexScratch] = 1;
    // The indexed temporary scratch size is not part of the base of the arrays.
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] = 10;
    // The sizes differ from each other so that a wrong sum shows: 3, 5 and 2 blocks.
    t.m_pIndexedTemporaryArraySizes[0] = 3;
    t.m_pIndexedTemporaryArraySizes[1] = 5;
    t.m_pIndexedTemporaryArraySizes[2] = 2;
    // The areas before the arrays take 1 + 2 + 1 = 4 blocks, so array 0 starts at 4, array 1 at 4
    // + 3 = 7 and array 2 at 7 + 5 = 12. Indices past the last array give the end, 12 + 2 = 14, up
    // to 4095; from 4096 on the answer falls back to 4, the base without any array.
    struct
    {
        unsigned int array, base;
    } const cases[] = {{0, 4}, {1, 7}, {2, 12}, {3, 14}, {4, 14}, {4095, 14}, {4096, 4}, {0xFFFFFFFFu, 4}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.base, t.GetTemporaryScratchBase(c.array)) << "array " << c.array;
    }
    // The total is the end of the last array, so the 10 blocks entered for indexed temporaries do
    // not count here either.
    EXPECT_EQ(14u, t.GetScratchSize());
}

TEST(SymbolTable, FunctionIPRegistersKeepGrfTimesEightPlusTheSubregisterBits)
{
    SVertex v(1, 0, 0, 0, 0);
    ASSERT_NE(nullptr, v.table);
    CGen4ShaderSymbolTable& t = *v.table;
    // The subregister is cut to its low three bits: 9 becomes 1, and 10 x 8 + 1 = 81 is stored.
    // Reading splits it again into register 10 and subregister 1.
    EXPECT_EQ(RETVAL_SUCCESS, t.SetFunctionIPRegister(4, 10, 9));
    unsigned int stored = 0;
    EXPECT_TRUE(t.m_FunctionIPRegisters.Get(4u, stored));
    EXPECT_EQ(81u, stored);
    // Functions 0 and 53 fall into one bucket of 53; each reads back its own entry.
    EXPECT_EQ(RETVAL_SUCCESS, t.SetFunctionIPRegister(0, 3, 2));
    EXPECT_EQ(RETVAL_SUCCESS, t.SetFunctionIPRegister(53, 7, 5));
    // Function 106 would share the bucket of 0 and 53 but was never stored, and 9 has an entry
    // nowhere; both succeed with zeros. A caller therefore cannot tell an absent function from one
    // stored as register 0, subregister 0.
    struct
    {
        unsigned int function, grf, subregister;
    } const cases[] = {{4, 10, 1}, {0, 3, 2}, {53, 7, 5}, {106, 0, 0}, {9, 0, 0}};
    for (const auto& c : cases)
    {
        // The outputs start at 99 so that a zero in the result proves it was written.
        unsigned int grf = 99, subregister = 99;
        EXPECT_EQ(RETVAL_SUCCESS, t.GetFunctionIPRegister(c.function, grf, subregister)) << c.function;
        EXPECT_EQ(c.grf, grf) << c.function;
        EXPECT_EQ(c.subregister, subregister) << c.function;
    }
}

TEST(SymbolTable, WidthAndPassCountAreClampedToTwo)
{
    SVertex v(3, 0, 0, 0, 0);
    ASSERT_NE(nullptr, v.table);
    EXPECT_EQ(2u, v.table->m_RegistersPerChannel);
    // The pool size is taken after the clamp: a requested width of 3 gives the 34 entries of width
    // 2.
    EXPECT_EQ(34u, v.table->m_OperandPoolSize);
    CGen4PixelShaderSymbolTable* pixel = nullptr;
    // The first two arguments, 5 and 7, are both over the limit, and both are stored as 2 without
    // an error.
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(5, 7, 2, 2, 2, 0, pixel));
    EXPECT_EQ(2u, pixel->m_PassCount);
    EXPECT_EQ(2u, pixel->m_RegistersPerChannel);
    CGen4PixelShaderSymbolTable::Delete(pixel);
    // Delete takes the pointer by reference and clears it, so a second Delete or a stale use meets
    // null.
    EXPECT_EQ(nullptr, pixel);
}

TEST(SymbolTable, ChannelSerialMapsHoldEightEntriesPerRegisterAndWidth)
{
    CGen4PixelShaderSymbolTable* pixel = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(2, 2, 2, 1, 1, 0, pixel));
    // With 16 entries per register at width 2, the index is 1 x 16 + 2 x 4 + 2 + 1 = 27.
    EXPECT_EQ(27u, pixel->MapIndex(1, 2, 1, 1));
    // Two temporaries at width 2: 32 entries, the last readable, the next not.
    pixel->m_pTemporaryRegisterMap[31] = 77;
    uint32_t reg = 0;
    EXPECT_TRUE(pixel->GetTemporaryRegister(31, reg));
    EXPECT_EQ(77u, reg);
    // A lookup out of range also clears its output: reg still held 77 from the call before and
    // must now be 0.
    EXPECT_FALSE(pixel->GetTemporaryRegister(32, reg));
    EXPECT_EQ(0u, reg);
    // One output at width 2 has 16 entries. Entry 15 was never set and still reads as present, so
    // true means that the index is in range, not that a register was assigned.
    EXPECT_TRUE(pixel->GetOutputRegister(15, reg));
    EXPECT_FALSE(pixel->GetOutputRegister(16, reg));
    CGen4PixelShaderSymbolTable::Delete(pixel);
}

TEST(SymbolTable, ACountOfZeroAllocatesNoMapAndEveryLookupGivesZero)
{
    // Inputs alone have a count here. At width 1 a vertex map holds one entry per register, so
    // input 1 is found and input 2 is not.
    SVertex v(1, 0, 2, 0, 0);
    ASSERT_NE(nullptr, v.table);
    const CGen4ShaderSymbolTable& t = *v.table;
    EXPECT_EQ(nullptr, t.m_pTemporaryRegisterMap);
    EXPECT_EQ(nullptr, t.m_pOutputRegisterMap);
    EXPECT_EQ(nullptr, t.m_pIndexedTemporaryArraySizes);
    EXPECT_NE(nullptr, t.m_pInputRegisterMap);
    uint32_t reg = 5;
    EXPECT_FALSE(t.GetTemporaryRegister(0, reg));
    EXPECT_EQ(0u, reg);
    EXPECT_FALSE(t.GetOutputRegister(0, reg));
    EXPECT_TRUE(t.GetInputRegister(1, reg));
    EXPECT_FALSE(t.GetInputRegister(2, reg));
    EXPECT_EQ(0u, t.GetIndexedTemporaryArraySize(0));
    // The constant map has 32 entries although Create was given no count for it.
    EXPECT_TRUE(t.GetConstantRegister(31, reg));
    EXPECT_FALSE(t.GetConstantRegister(32, reg));
}

TEST(SymbolTable, ResetClearsOnlyTheValueAndLiveRangeCounters)
{
    SVertex v(1, 2, 0, 0, 0);
    ASSERT_NE(nullptr, v.table);
    CGen4ShaderSymbolTable& t = *v.table;
    t.m_FixedRegisterCount = 6;
    t.m_VirtualRegisterCounter = 9;
    t.m_ValueCounter = 40;
    t.m_LiveRangeCounter = 50;
    t.m_SpillSlotCounter = 3;
    t.m_pTemporaryRegisterMap[1] = 12;
    // Fixed registers, virtual registers, spill slots and the maps have to outlive Reset; values
    // and live ranges start over.
    t.Reset();
    EXPECT_EQ(0u, t.m_ValueCounter);
    EXPECT_EQ(0u, t.m_LiveRangeCounter);
    EXPECT_EQ(6u, t.m_FixedRegisterCount);
    EXPECT_EQ(9u, t.m_VirtualRegisterCounter);
    EXPECT_EQ(3u, t.m_SpillSlotCounter);
    EXPECT_EQ(12u, t.m_pTemporaryRegisterMap[1]);
    // The register count is 6 fixed + 9 virtual = 15. The value count is 6 because the fixed
    // registers are included and the value counter was just cleared from 40.
    EXPECT_EQ(15u, t.GetRegisterCount());
    EXPECT_EQ(6u, t.GetValueCount());
}

TEST(SymbolTable, Simd32WithControlFlowTakesTheCurrentPassForEveryPayload)
{
    CGen4PixelShaderSymbolTable* pixel = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4PixelShaderSymbolTable::Create(2, 2, 1, 1, 1, 0, pixel));
    EXPECT_EQ(0u, pixel->GetPassForPayload(0));
    EXPECT_EQ(1u, pixel->GetPassForPayload(1));
    // From here the payload number no longer selects the pass: payload 0 answered 0 before and now
    // answers 1, the pass set below. The pass count drops to 1 at the same time, so the current
    // pass is an index that may equal the count.
    pixel->SetGen6SIMD32WithControlFlow();
    pixel->SetGen6CurrentDecomposerPass(1);
    EXPECT_EQ(1u, pixel->m_PassCount);
    EXPECT_EQ(1u, pixel->GetPassForPayload(0));
    EXPECT_EQ(1u, pixel->GetGen6CurrentDecomposerPass());
    CGen4PixelShaderSymbolTable::Delete(pixel);
}

TEST(SymbolTable, GeometryTablesSizeTheirPoolsFromTheLastCount)
{
    CGen4GeometryShaderSymbolTable* geometry = nullptr;
    ASSERT_EQ(RETVAL_SUCCESS, CGen4GeometryShaderSymbolTable::Create(2, 1, 6, 2, 0, 8, 12, 36, geometry));
    EXPECT_EQ(36u, geometry->m_OperandPoolSize);
    EXPECT_EQ(8u, geometry->m_OutputVertexRegisterCount);
    // Each pool must exist and be cleared up to its last entry, 35.
    for (uint32_t* pool : geometry->m_pOperandPools)
    {
        ASSERT_NE(nullptr, pool);
        EXPECT_EQ(0u, pool[35]);
    }
    EXPECT_NE(nullptr, geometry->m_pOutputVertexRegisters);
    EXPECT_NE(nullptr, geometry->m_pVertexControlRegisters);
    EXPECT_NE(nullptr, geometry->m_pVertexDataPools[2]);
    // Index 36 is one past the pool and must answer 0 without reading it.
    EXPECT_EQ(0u, geometry->OperandRegister(36, 0));
    EXPECT_EQ(0u, geometry->OperandRegister(0, 8));
    CGen4GeometryShaderSymbolTable::Delete(geometry);
}

TEST(SymbolTable, ACopyOwnsItsOwnMapsAndFunctionRegisters)
{
    SVertex v(1, 2, 1, 1, 1);
    ASSERT_NE(nullptr, v.table);
    v.table->m_pTemporaryRegisterMap[1] = 21;
    v.table->m_pIndexedTemporaryArraySizes[0] = 4;
    v.table->m_FixedRegisterCount = 3;
    ASSERT_EQ(RETVAL_SUCCESS, v.table->SetFunctionIPRegister(2, 5, 1));
    // The copy is of the base type, taken from a vertex table, so it carries the base part alone.
    CGen4ShaderSymbolTable copy(*v.table);
    // Changing the source after the copy exposes a shared map: the copy would then read 0 instead
    // of 21.
    v.table->m_pTemporaryRegisterMap[1] = 0;
    uint32_t reg = 0;
    EXPECT_TRUE(copy.GetTemporaryRegister(1, reg));
    EXPECT_EQ(21u, reg);
    EXPECT_EQ(4u, copy.GetIndexedTemporaryArraySize(0));
    EXPECT_EQ(3u, copy.m_FixedRegisterCount);
    unsigned int grf = 0, subregister = 0;
    copy.GetFunctionIPRegister(2, grf, subregister);
    EXPECT_EQ(5u, grf);
    EXPECT_EQ(1u, subregister);
    // Assignment is tried on a default-built table, apart from copy construction, because each has
    // to duplicate the maps by itself.
    CGen4ShaderSymbolTable assigned;
    assigned = copy;
    EXPECT_TRUE(assigned.GetTemporaryRegister(1, reg));
    EXPECT_EQ(21u, reg);
}

// A failed allocation makes Create answer 8 with no table, except the bucket array's spare index queue,
// without which the table still works.
void ExpectFailedOrWhole(bool fired, RETVAL result, CGen4ShaderSymbolTable* table, uint64_t n)
{
    // When the failure did not fire, Create needed fewer than n allocations and must simply
    // succeed.
    if (!fired)
    {
        EXPECT_EQ(RETVAL_SUCCESS, result) << n;
        return;
    }
    // The failure fired and Create still succeeded. The table has to prove itself by storing a
    // function register and reading it back.
    if (result == RETVAL_SUCCESS)
    {
        ASSERT_NE(nullptr, table) << n;
        unsigned int grf = 0, subregister = 0;
        EXPECT_EQ(RETVAL_SUCCESS, table->SetFunctionIPRegister(1, 2, 3)) << n;
        table->GetFunctionIPRegister(1, grf, subregister);
        EXPECT_EQ(2u, grf) << n;
        return;
    }
    // The code is compared in the low 16 bits, so higher bits in the result do not matter.
    EXPECT_EQ(RETVAL_OUT_OF_MEMORY, result & 0xFFFF) << n;
    EXPECT_EQ(nullptr, table) << n;
}

TEST(SymbolTable, EachCreateUnderEveryAllocationFailureAnswersEightAndLeavesNothing)
{
    // The pointer starts at 1, not null, so that a Create which fails without clearing it is
    // noticed. Fired is read straight after Create, before the helper and Delete run, so that it
    // speaks of Create alone. The returned value says whether an nth allocation was reached. The
    // other two lambdas follow the same order.
    const auto vertex = [](uint64_t n) {
        CGen4VertexShaderSymbolTable* table = reinterpret_cast<CGen4VertexShaderSymbolTable*>(1);
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CGen4VertexShaderSymbolTable::Create(1, 3, 2, 2, 2, table);
        const bool fired = fail.Fired();
        ExpectFailedOrWhole(fired, result, table, n);
        CGen4VertexShaderSymbolTable::Delete(table);
        return fired;
    };
    const auto geometry = [](uint64_t n) {
        CGen4GeometryShaderSymbolTable* table = reinterpret_cast<CGen4GeometryShaderSymbolTable*>(1);
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CGen4GeometryShaderSymbolTable::Create(2, 3, 6, 2, 1, 4, 4, 36, table);
        const bool fired = fail.Fired();
        ExpectFailedOrWhole(fired, result, table, n);
        CGen4GeometryShaderSymbolTable::Delete(table);
        return fired;
    };
    const auto pixel = [](uint64_t n) {
        CGen4PixelShaderSymbolTable* table = reinterpret_cast<CGen4PixelShaderSymbolTable*>(1);
        kstd_test::FailNthAllocation fail(n);
        const RETVAL result = CGen4PixelShaderSymbolTable::Create(2, 2, 3, 2, 2, 1, table);
        const bool fired = fail.Fired();
        ExpectFailedOrWhole(fired, result, table, n);
        CGen4PixelShaderSymbolTable::Delete(table);
        return fired;
    };
    // At least the object, the buckets, the array sizes and the three maps.
    EXPECT_GE(kstd_test::ForEachAllocationFailure(vertex), 6);
    EXPECT_GE(kstd_test::ForEachAllocationFailure(geometry), 6);
    EXPECT_GE(kstd_test::ForEachAllocationFailure(pixel), 6);
}

} // namespace
