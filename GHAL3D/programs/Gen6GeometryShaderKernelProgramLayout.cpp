// The generation 6 geometry payload and working registers, in 16-byte units (two per GRF).
#include "GHAL3D/programs/Gen6GeometryShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

constexpr unsigned int kClipDistanceUsage = 19;

// Pushes one constant row (registers 2 row and 2 row + 1), two units.
void PushConstantRow(CGen4GeometryShaderSymbolTable& t, unsigned int row, SRegisterCounter& payload,
                     uint32_t& length, uint32_t& mask)
{
    // For row 3 the length grows by one, mask bit 3 is set and registers 6 and 7 are mapped to two
    // consecutive units. Length, mask and units must stay in step.
    ++length;
    mask |= 1u << (row % 32);
    for (unsigned int c = 2 * row; c < 2 * row + 2; ++c)
    {
        // The unit is taken before the range check, so a row keeps its full two units even when
        // one of its registers lies past the end of the map.
        const uint32_t unit = payload.Take();
        if (c < CGen4ShaderSymbolTable::kConstantRegisters)
        {
            t.m_ConstantRegisterMap[c] = unit;
            t.m_PushedConstants.SetGrowing(c);
        }
    }
}

} // namespace

// One running counter hands out units in payload order and the virtual registers continue from
// where it stops, so moving one Take renumbers everything after it. The read lengths and masks are
// rebuilt on each call, but the table's scratch counts are only added to, so the table must arrive
// with fresh counts.
RETVAL CGen6_0GeometryShaderKernelProgram::LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table)
{
    const CGeometryShader* shader = GeometryShader();
    if (table == nullptr || shader == nullptr)
    {
        // With no table or no shader the call succeeds and leaves the members below as they were.
        return RETVAL_SUCCESS;
    }
    CGen4GeometryShaderSymbolTable& t = *table;
    m_ConstantRegisterReadLength = 0;
    m_ConstantRegisterReadMask = 0;
    m_ConstantNOSReadLength = 0;
    m_ConstantNOSReadMask = 0;
    m_URBEntryReadLength = 0;
    m_URBEntryReadOffset = 0;
    m_URBAllocationSize = 0;

    // Thread header and the SVBI register.
    SRegisterCounter payload{0};
    t.m_HeaderRegister = payload.Take(2);
    if (m_bSVBIPayloadEnable)
    {
        t.m_SVBIRegister = payload.Take(2);
        t.m_SVBIPayloadRegisters[0] = t.m_SVBIRegister;
        t.m_SVBIPayloadRegisters[1] = t.m_SVBIRegister + 1;
    }
    // Rounds units up to a GRF: 2 units give register 1, and 4 units, with the SVBI pair present,
    // give register 2. The pushed constants start here and the vertex data follows them.
    m_URBPayloadStartRegister = (payload.next + 1) / 2;

    // Pushed constants: every row holding a declared register; an odd count gets one more row
    // under the workaround.
    const CShaderDecl* constants = shader->GetConstantRegisterDeclarations();
    if (constants != nullptr && constants->HasDeclarations())
    {
        const unsigned int highest = constants->GetHighest();
        for (unsigned int row = 0; 2 * row <= highest; ++row)
        {
            // Rows without a declared register take no space. With registers 0 and 5 declared,
            // rows 0 and 2 are pushed back to back, giving length 2, mask 5 and four units.
            if (constants->IsDeclared(2 * row) || constants->IsDeclared(2 * row + 1))
            {
                PushConstantRow(t, row, payload, m_ConstantRegisterReadLength, m_ConstantRegisterReadMask);
            }
        }
        if (IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), 23, 2) &&
            m_ConstantRegisterReadLength % 2 != 0)
        {
            // The extra row is the first one past the loop above; for a highest register of 5 that
            // is row 3.
            PushConstantRow(t, highest / 2 + 1, payload, m_ConstantRegisterReadLength, m_ConstantRegisterReadMask);
        }
    }

    // Vertex data: the header row is skipped, one unit per declared input, every block on a GRF.
    m_URBEntryReadOffset = 1;
    const uint32_t start = payload.next;
    const CShaderInputDecl* inputs = shader->GetInputDeclarations();
    const unsigned int inputExtent = DeclarationExtent(inputs);
    // Indirect access can come from the declaration or from indexing across vertices; either one
    // reserves scratch for the inputs.
    const bool indexedInputs = (inputs != nullptr && inputs->HasIndexed()) || shader->UsesIndirectVertexIndexing();
    for (unsigned int v = 0; v < m_VerticesPerInputPrimitive; ++v)
    {
        const uint32_t blockStart = payload.next;
        for (unsigned int r = 0; r < inputExtent; ++r)
        {
            if (indexedInputs)
            {
                // Undeclared slots are counted too, so three vertices with an extent of 4 reserve
                // 12 entries.
                ++t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
            }
            // The map is flat, one block of inputExtent entries per vertex: vertex 2, register 1
            // with an extent of 4 is entry 9. The units themselves are packed, since undeclared
            // registers take none.
            const unsigned int index = v * inputExtent + r;
            if (inputs->IsDeclared(r) && index < t.m_InputRegisterCount)
            {
                t.m_pInputRegisterMap[index] = payload.Take();
            }
        }
        // The blocks begin on an even unit, because everything before them was taken in pairs.
        // Three declared inputs therefore get one padding unit, and the next vertex starts on a
        // GRF again.
        if ((payload.next - blockStart) % 2 != 0)
        {
            payload.Take();
        }
    }
    // The blocks share one declaration, so the average is the size of one vertex; the test avoids
    // dividing by zero. Four units per vertex become a read length of 2.
    const uint32_t perVertex =
        m_VerticesPerInputPrimitive != 0 ? (payload.next - start) / m_VerticesPerInputPrimitive : 0;
    m_URBEntryReadLength = (perVertex + 1) / 2;

    // The output vertex: the declared outputs and the header, two more rows with clip distances.
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    // The added 2 is the header. Five outputs with clip distances make 5 + 2 + 2 = 9 units,
    // rounded up to an allocation of 5 below.
    uint32_t size = DeclaredCount(outputs) + 2;
    if (outputs != nullptr && outputs->DeclaresUsage(kClipDistanceUsage))
    {
        size += 2;
        ++m_URBEntryReadOffset;
    }
    if (m_pVertexShader == nullptr)
    {
        // This comes after the increment above and overrides it, so without a vertex shader the
        // offset is 0 whatever the outputs declare.
        m_URBEntryReadOffset = 0;
    }
    m_URBAllocationSize = (size + 1) / 2;

    // The return stack, from the payload.
    payload.next += payload.next % 2;
    const uint32_t returns = ReturnAddressRegisterCount(shader, *m_pCapabilities, 8);
    if (returns != 0)
    {
        // The call stack and the function return addresses share the same units. The count is in
        // GRFs, hence the doubling.
        t.m_FirstCallRegister = t.m_FirstFunctionIPRegister = payload.Take(2 * returns);
    }
    t.m_CallRegisterCount = t.m_FunctionIPRegisterCount = 2 * returns;
    // This is the border between payload and virtual registers: lower numbers are fixed by the
    // thread payload, and higher ones are still to be assigned.
    t.m_FixedRegisterCount = payload.next;
    t.m_PayloadRegisterCount = payload.next;

    // Working registers, all virtual: nine pairs and four single units first.
    SRegisterCounter next{payload.next};
    t.m_URBWriteHeaderRegister = next.Take(2);
    t.m_PrimitiveControlRegister = next.Take(2);
    t.m_InverseWRegister = next.Take(2);
    t.m_PrimitiveIDRegisters[0] = next.Take(2);
    t.m_PrimitiveIDRegisters[1] = t.m_PrimitiveIDRegisters[0] + 1;
    t.m_StreamOutputStatisticsRegister = next.Take(2);
    for (uint32_t& reg : t.m_StreamBufferIndexRegisters)
    {
        reg = next.Take(2);
    }
    t.m_VertexHeaderRegisters[0] = next.Take();
    t.m_VertexHeaderRegisters[1] = next.Take();
    t.m_DistanceHeaderRegisters[0] = next.Take();
    t.m_DistanceHeaderRegisters[1] = next.Take();
    for (uint32_t* pool : t.m_pVertexDataPools)
    {
        // A null pool consumes no numbers, so the numbering after it depends on which pools the
        // table has.
        if (pool != nullptr)
        {
            next.Fill(pool, t.m_VertexDataPoolSize);
        }
    }
    for (uint32_t* pool : t.m_pOperandPools)
    {
        if (pool != nullptr)
        {
            next.Fill(pool, t.m_OperandPoolSize);
        }
    }
    for (auto& pool : t.m_TemporaryPools)
    {
        next.Fill(pool, CGen4ChannelParallelShaderSymbolTable::kPoolEntries);
    }
    next.Fill(t.m_FlagRegisters, CGen4ChannelParallelShaderSymbolTable::kFlagRegisters);
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        next.Fill(pool, CGen4ChannelParallelShaderSymbolTable::kPoolEntries);
    }
    next.Fill(t.m_IntermediateRegisters, CGen4ChannelParallelShaderSymbolTable::kIntermediateRegisters);
    t.m_PredicateRegister = next.Take();

    const CShaderDecl* temporaries = shader->GetTemporaryDeclarations();
    for (unsigned int r = 0; r < t.m_TemporaryRegisterCount; ++r)
    {
        if (temporaries != nullptr && temporaries->IsDeclared(r))
        {
            t.m_pTemporaryRegisterMap[r] = next.Take();
        }
    }
    for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
    {
        if (outputs != nullptr && outputs->HasIndexed())
        {
            // Counted for each slot of the output range, declared or not, because an index
            // computed at run time may select any of them.
            ++t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch];
        }
        if (outputs != nullptr && outputs->IsDeclared(r))
        {
            t.m_pOutputRegisterMap[r] = next.Take();
        }
    }
    // The counters and the stream-output limit.
    t.m_PrimitiveCountRegister = next.Take();
    t.m_StreamOutputPrimitiveCountRegister = next.Take();
    t.m_MaxStreamBufferIndexRegister = next.Take();
    t.m_NDCPositionRegister = next.Take();

    // Buffered output vertices always live in scratch here.
    t.m_OutputVerticesInScratch = 1;
    // Space for the largest possible emission: 5 declared outputs plus 2 header units, times a
    // maximum of 10 vertices, adds 70.
    t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kOutputVertexScratch] +=
        (DeclaredCount(outputs) + 2) * shader->GetMaxOutputVertexCount();
    const CShaderIndexedTemporaryArrayDecl* arrays = shader->GetIndexedTemporaryArrayDeclarations();
    // Both null tests sit in the loop condition, so a shader without arrays or a table without a
    // size list skips the loop entirely.
    for (unsigned int a = 0; arrays != nullptr && t.m_pIndexedTemporaryArraySizes != nullptr &&
                             a < t.m_IndexedTemporaryArrayCount;
         ++a)
    {
        if (arrays->IsDeclared(a))
        {
            t.m_pIndexedTemporaryArraySizes[a] = arrays->GetSize(a);
            t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] += arrays->GetSize(a);
        }
    }
    // The last group: the cut bits, their masks, the replay index and the scratch offsets.
    next.Fill(t.m_ControlDataRegisters, 8);
    t.m_BitMaskRegister = next.Take();
    t.m_ReplayVertexIndexRegister = next.Take();
    t.m_HeaderOffsetRegister = next.Take();
    t.m_OutputOffsetRegister = next.Take();
    // Stored as a count rather than a number: the payload part is subtracted, leaving just the
    // virtual registers handed out above.
    t.m_VirtualRegisterCounter = next.next - t.m_FixedRegisterCount;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
