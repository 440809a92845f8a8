// The geometry kernel program's payload and register layout, counted in 16-byte units (two per GRF).
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"

#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

// Lays out the geometry kernel's registers as one rising count: the thread header, streamed-vertex
// indices, constants and a block per input vertex, then the call stack, then virtual registers for
// working values, temporaries and outputs. The base LoadShaderSymbolTable does the shared walk,
// writing positions into the symbol table and read lengths and offsets into the program, while
// virtual hooks let a derived class add or drop pieces midway. m_PayloadUnits and m_NextVirtual
// carry the count between these methods, so the order of the steps is itself the layout. The
// derived versions run the base walk first and use the table further only if it succeeded.
constexpr unsigned int kMaxRecordedVertices = 6;

// The vertex a payload block is recorded as, or false for a dropped adjacency vertex.
bool RecordedVertex(unsigned int block, unsigned int blocks, bool dropAdjacency, unsigned int& vertex)
{
    // With four blocks the middle two are kept and renumbered: block 1 becomes vertex 0 and block
    // 2 becomes vertex 1. For block 0 the subtraction wraps, which does no harm because the result
    // is false and callers must then ignore the vertex.
    if (dropAdjacency && blocks == 4)
    {
        vertex = block - 1;
        return block == 1 || block == 2;
    }
    // With six blocks the even ones are kept: 0, 2 and 4 become vertices 0, 1 and 2.
    if (dropAdjacency && blocks == 6)
    {
        vertex = block / 2;
        return block % 2 == 0;
    }
    vertex = block;
    return block < kMaxRecordedVertices;
}

// Numbers a pool consecutively and advances the caller's counter. A null pool takes no numbers, so
// a pool the table did not create leaves no gap.
void FillRegisters(uint32_t* registers, unsigned int count, uint32_t& next)
{
    for (unsigned int k = 0; registers != nullptr && k < count; ++k)
    {
        registers[k] = next++;
    }
}

} // namespace

// Returns the first of `units` consecutive numbers and moves the counter past them. A caller that
// needs a pair keeps the first and finds the second at first + 1.
uint32_t CGen4GeometryShaderKernelProgramNew::TakeVirtual(uint32_t units)
{
    const uint32_t first = m_NextVirtual;
    m_NextVirtual += units;
    return first;
}

// Either places the maxima row in the payload (one constant row read, two units used) or skips
// that row by raising the read offset. It adds to the constant read figures, so the caller must
// zero them first and add its own constant rows afterwards.
void CGen4GeometryShaderKernelProgramNew::AllocateMaxSVBIRegisters(CGen4GeometryShaderSymbolTable* table)
{
    if (m_pStreamOutput != nullptr && table != nullptr)
    {
        ++m_ConstantURBEntryReadLength;
        table->m_MaxStreamBufferIndexRegister = m_PayloadUnits;
        m_PayloadUnits += 2;
    }
    else
    {
        ++m_ConstantURBEntryReadOffset;
    }
}

// Skips the maxima row even with stream output. The maxima get a virtual register at the end of
// this class's LoadShaderSymbolTable instead.
void CGen5_75GeometryShaderKernelProgram::AllocateMaxSVBIRegisters(CGen4GeometryShaderSymbolTable*)
{
    ++m_ConstantURBEntryReadOffset;
}

// Widens each vertex block of a built shader by two units, directly after its vertex header. The
// inputs that follow would be mapped two units too low without it.
void CGen5_75GeometryShaderKernelProgram::Add4DNDCSpacePosition(CGen4GeometryShaderSymbolTable*, unsigned int& units)
{
    units += 2;
}

void CGen5_75GeometryShaderKernelProgram::URBHeader4DCoordinatesVirtRegAllocation(CGen4GeometryShaderSymbolTable* table)
{
    if (table != nullptr)
    {
        table->m_NDCPositionRegister = TakeVirtual();
    }
}

// Fills the table for GeometryShader(), which may be the application's or the built one. The
// vertices per primitive must already be set, since the per-vertex figure divides by them; zero
// fails here before anything is written.
RETVAL CGen4GeometryShaderKernelProgramNew::LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table)
{
    const CGeometryShader* shader = GeometryShader();
    if (table == nullptr || shader == nullptr || m_VerticesPerInputPrimitive == 0)
    {
        return RETVAL_FAILURE;
    }
    CGen4GeometryShaderSymbolTable& t = *table;
    // A reference to the member, not a local copy, because AllocateMaxSVBIRegisters reads and
    // advances the same count. Restarting at zero lets a program be laid out again for another
    // compile attempt.
    uint32_t& units = m_PayloadUnits;
    units = 0;
    // 1, 2. The thread header.
    m_URBAllocationSize = 0;
    m_URBEntryReadLength = 0;
    t.m_HeaderRegister = units;
    units += m_bCountingMode ? 8 : 2;
    // 3, 4. The streamed-vertex buffer indices, then the first payload GRF.
    if (m_bSVBIPayloadEnable)
    {
        t.m_SVBIRegister = t.m_SVBIPayloadRegisters[0] = units;
        t.m_SVBIPayloadRegisters[1] = units + 1;
        units += 2;
    }
    // Converts units to whole GRFs, rounding up. A plain header of 2 units gives GRF 1, a header
    // with SVBI gives 4 units and GRF 2, and counting mode without SVBI gives 8 units and GRF 4.
    m_URBPayloadStartRegister = (units + 1) / 2;
    // 5. The primitive-counting copies.
    if (m_bCountingMode)
    {
        // In counting mode m_SVBIRegister is pointed at the second pair here, replacing any value
        // set above. Without an SVBI payload the counts sit at unit 8, the indices at 10, and the
        // next free unit is 12.
        t.m_CountPrimitivesPayloadRegister = units;
        t.m_SVBIRegister = units + 2;
        units += 4;
    }
    // 6-9. The SVBI maxima row, then the constant rows from the first one with a declared register.
    m_ConstantURBEntryReadOffset = 0;
    m_ConstantURBEntryReadLength = 0;
    AllocateMaxSVBIRegisters(table);
    uint32_t skipped = 0, read = 0;
    // The rows skipped and read are added to what the maxima hook left, so the offset counts both
    // the skipped maxima row and the leading constant rows without a declared register.
    LayOutConstantPairs(shader->GetConstantRegisterDeclarations(), t, units, skipped, read, nullptr, true);
    m_ConstantURBEntryReadOffset += skipped;
    m_ConstantURBEntryReadLength += read;
    // With nothing to read, the offset raised by the hook is cleared again.
    if (m_ConstantURBEntryReadLength == 0)
    {
        m_ConstantURBEntryReadOffset = 0;
    }
    // 10, 11. The vertex data, one GRF-aligned block per input vertex.
    m_URBEntryReadOffset = 0;
    const uint32_t start = units;
    const CShaderInputDecl* inputs = shader->GetInputDeclarations();
    const unsigned int inputExtent = DeclarationExtent(inputs);
    const bool indexedInputs = (inputs != nullptr && inputs->HasIndexed()) || shader->UsesIndirectVertexIndexing();
    const bool primitiveID = shader->GetPrivateBlock()->DeclaresPrimitiveID || KeyPixelShaderReadsPrimitiveID();
    const bool built = m_pGeometryShader == nullptr;
    const unsigned int primitive = shader->GetInputPrimitive();
    const uint32_t topology = KeyInputTopology();
    // Applies when the workaround is set and the shader's primitive does not match the adjacency
    // carried by the key's topology. The extra vertices still arrive in the payload but must not
    // be given a vertex number.
    const bool dropAdjacency = WorkaroundSet(45, 3) && ((primitive == 1 && (topology == 3 || topology == 8)) ||
                                                       (primitive == 2 && (topology == 11 || topology == 13)));
    for (unsigned int block = 0; block < m_VerticesPerInputPrimitive; ++block)
    {
        unsigned int v = 0;
        // A dropped block still advances `units` through every step below, because later blocks
        // sit behind it in the payload. Only the table entries are withheld.
        const bool recorded = RecordedVertex(block, m_VerticesPerInputPrimitive, dropAdjacency, v);
        const uint32_t first = units;
        if (built)
        {
            // A shader the program built itself also needs the incoming vertex header, so its
            // blocks begin with two units for it.
            if (recorded)
            {
                t.m_InputVertexHeaderRegisters[v] = units;
            }
            units += 2;
            Add4DNDCSpacePosition(table, units);
        }
        if (primitiveID)
        {
            if (recorded)
            {
                t.m_InputPrimitiveIDRegisters[v] = units;
            }
            ++units;
        }
        for (unsigned int r = 0; r < inputExtent; ++r)
        {
            // Scratch is counted for every register up to the extent, declared or not, so three
            // recorded vertices with an extent of 4 reserve 12. Payload units below are spent on
            // declared registers alone.
            if (indexedInputs && recorded)
            {
                ++t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
            }
            if (inputs->IsDeclared(r))
            {
                // The map is indexed by vertex, then register: with an extent of 4, register 2 of
                // vertex 1 is entry 6. The bound check keeps the write inside the map the table
                // was created with.
                const unsigned int index = v * inputExtent + r;
                if (recorded && index < t.m_InputRegisterCount)
                {
                    t.m_pInputRegisterMap[index] = units;
                }
                ++units;
            }
        }
        // Pads the block to a whole GRF. A primitive ID with four declared inputs takes 5 units
        // and is padded to 6.
        if ((units - first) % 2 != 0)
        {
            ++units;
        }
    }
    // 12, 13. The URB figures.
    const uint32_t perVertex = ((units - start) / m_VerticesPerInputPrimitive + 1) / 2;
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    if (m_bCopyShader)
    {
        m_URBEntryReadLength = perVertex;
        m_URBAllocationSize = units + 2;
    }
    else if (m_bCountingMode)
    {
        // Counting mode reads the remaining payload as one stretch from offset 1 and drops the
        // separate constant read. With 24 units in use the length is (24 - 5) / 2 = 9.
        m_URBEntryReadOffset = 1;
        m_URBEntryReadLength = units >= 5 ? (units - 5) / 2 : 0;
        m_URBAllocationSize = 2;
        m_ConstantURBEntryReadOffset = 0;
        m_ConstantURBEntryReadLength = 0;
    }
    else
    {
        m_URBEntryReadLength = perVertex;
        // Counted in units at this point: one per declared output plus two, or three when the
        // pixel shader reads the primitive ID.
        m_URBAllocationSize = DeclaredCount(outputs) + (KeyPixelShaderReadsPrimitiveID() ? 3 : 2);
    }
    // The hook must run before the halving because it adds units. Five outputs without a primitive
    // ID give 7 units and 4 GRFs; with the hook's 2 more they give 9 units and 5 GRFs.
    UpdateURBAllocationSize();
    if (!m_bCountingMode)
    {
        m_URBAllocationSize = (m_URBAllocationSize + 1) / 2;
    }
    // 14, 15. GRF alignment, then the call-return stack.
    units += units % 2;
    t.m_PayloadRegisterCount = units;
    if (!m_bCopyShader)
    {
        const unsigned int depth = MainFunctionCallDepth(shader);
        const unsigned int perRow = m_pCapabilities->GrfRegisterSize / 4 != 0 ? m_pCapabilities->GrfRegisterSize / 4 : 1;
        // Reserves one entry more than the depth when there are calls, rounded up to rows. With 8
        // entries per row, depth 0 needs no row, depth 7 needs one and depth 8 needs two; each row
        // is two units.
        const unsigned int rows = (depth + perRow + (depth > 0 ? 1 : 0) - 1) / perRow;
        t.m_FirstCallRegister = t.m_FirstFunctionIPRegister = units;
        t.m_CallRegisterCount = t.m_FunctionIPRegisterCount = 2 * rows;
        units += 2 * rows;
    }
    // Marks the end of the fixed registers, call stack included, while m_PayloadRegisterCount
    // stops before the stack. Numbers from here on are virtual, and the virtual counter is
    // measured from this point.
    t.m_FixedRegisterCount = units;
    // 16-18. The virtual registers above the payload.
    m_NextVirtual = units;
    NumberWorkingRegisters(t);
    const CShaderDecl* temporaries = shader->GetTemporaryDeclarations();
    for (unsigned int r = 0; r < t.m_TemporaryRegisterCount; ++r)
    {
        if (temporaries != nullptr && temporaries->IsDeclared(r))
        {
            t.m_pTemporaryRegisterMap[r] = TakeVirtual();
        }
    }
    for (unsigned int r = 0; r < t.m_OutputRegisterCount; ++r)
    {
        // As with inputs, an indexed output declaration reserves scratch for undeclared registers
        // too, while virtual numbers go to declared ones.
        if (outputs != nullptr && outputs->HasIndexed())
        {
            ++t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedOutputScratch];
        }
        if (outputs != nullptr && outputs->IsDeclared(r))
        {
            t.m_pOutputRegisterMap[r] = TakeVirtual();
        }
    }
    t.m_VirtualRegisterCounter = m_NextVirtual - t.m_FixedRegisterCount;
    return RETVAL_SUCCESS;
}

// Continues from m_NextVirtual, which must already stand at the end of the fixed registers. Calls
// with 2 reserve a pair whose first number is stored; the vertex header and primitive ID store
// both numbers.
void CGen4GeometryShaderKernelProgramNew::NumberWorkingRegisters(CGen4GeometryShaderSymbolTable& t)
{
    t.m_URBWriteHeaderRegister = TakeVirtual(2);
    t.m_PrimitiveControlRegister = TakeVirtual(2);
    t.m_InverseWRegister = TakeVirtual(2);
    t.m_VertexHeaderRegisters[0] = TakeVirtual();
    t.m_VertexHeaderRegisters[1] = TakeVirtual();
    // Lets a derived class take a number for the position register here; the base hook takes none,
    // so later numbers differ by one between the classes.
    URBHeader4DCoordinatesVirtRegAllocation(&t);
    t.m_PrimitiveIDRegisters[0] = TakeVirtual(2);
    t.m_PrimitiveIDRegisters[1] = t.m_PrimitiveIDRegisters[0] + 1;
    for (uint32_t& buffer : t.m_StreamBufferIndexRegisters)
    {
        buffer = TakeVirtual(2);
    }
    t.m_StreamOutputStatisticsRegister = TakeVirtual(2);
    for (uint32_t* pool : t.m_pVertexDataPools)
    {
        FillRegisters(pool, t.m_VertexDataPoolSize, m_NextVirtual);
    }
    for (uint32_t* pool : t.m_pOperandPools)
    {
        FillRegisters(pool, t.m_OperandPoolSize, m_NextVirtual);
    }
    for (auto& pool : t.m_TemporaryPools)
    {
        FillRegisters(pool, CGen4ChannelParallelShaderSymbolTable::kPoolEntries, m_NextVirtual);
    }
    FillRegisters(t.m_FlagRegisters, CGen4ChannelParallelShaderSymbolTable::kFlagRegisters, m_NextVirtual);
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        FillRegisters(pool, CGen4ChannelParallelShaderSymbolTable::kPoolEntries, m_NextVirtual);
    }
    t.m_PredicateRegister = TakeVirtual();
}

// Copies each declared array's size into the table and adds it to the scratch reserve, so arrays
// of 4 and 8 registers reserve 12. It adds rather than assigns, so it must run once per table.
void CGen4GeometryShaderKernelProgramNew::RecordIndexedTemporaryArrays(CGen4GeometryShaderSymbolTable& t)
{
    const CGeometryShader* shader = GeometryShader();
    const CShaderIndexedTemporaryArrayDecl* arrays =
        shader != nullptr ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
    for (unsigned int a = 0;
         arrays != nullptr && t.m_pIndexedTemporaryArraySizes != nullptr && a < t.m_IndexedTemporaryArrayCount; ++a)
    {
        if (arrays->IsDeclared(a))
        {
            t.m_pIndexedTemporaryArraySizes[a] = arrays->GetSize(a);
            t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedTemporaryScratch] += arrays->GetSize(a);
        }
    }
}

RETVAL CGen4_0GeometryShaderKernelProgram::LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table)
{
    const RETVAL result = CGen4GeometryShaderKernelProgramNew::LoadShaderSymbolTable(table);
    if (Succeeded(result))
    {
        RecordIndexedTemporaryArrays(*table);
    }
    return result;
}

RETVAL CGen4_5GeometryShaderKernelProgram::LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table)
{
    const RETVAL result = CGen4GeometryShaderKernelProgramNew::LoadShaderSymbolTable(table);
    if (Succeeded(result))
    {
        RecordIndexedTemporaryArrays(*table);
    }
    return result;
}

// Decides whether a shader flagged GeometryFlag may still buffer its output vertices in registers.
// Conditional calls or returns, the primitive ID or usage 23 with output topology 12, or 15 or
// more declared inputs each rule it out.
bool CGen5_75GeometryShaderKernelProgram::IsControlFlowGRFsUsageEnabled() const
{
    const CGeometryShader* shader = GeometryShader();
    if (shader == nullptr || shader->HasConditionalCallOrReturn())
    {
        return false;
    }
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    const bool layerOrPrimitive =
        shader->GetPrivateBlock()->DeclaresPrimitiveID || (outputs != nullptr && outputs->DeclaresUsage(23));
    if (layerOrPrimitive && shader->GetOutputTopology() == 12)
    {
        return false;
    }
    return DeclaredCount(shader->GetInputDeclarations()) < 15;
}

// Numbers the control registers before the output vertices, the reverse of the order used for
// shaders without the flag.
void CGen5_75GeometryShaderKernelProgram::AllocateVirtualGRFsForControlFlowGSShaders(
    CGen4GeometryShaderSymbolTable* table)
{
    if (table != nullptr)
    {
        FillRegisters(table->m_pVertexControlRegisters, table->m_VertexControlRegisterCount, m_NextVirtual);
        FillRegisters(table->m_pOutputVertexRegisters, table->m_OutputVertexRegisterCount, m_NextVirtual);
    }
}

RETVAL CGen5_75GeometryShaderKernelProgram::LoadShaderSymbolTable(CGen4GeometryShaderSymbolTable* table)
{
    const RETVAL result = CGen4GeometryShaderKernelProgramNew::LoadShaderSymbolTable(table);
    if (!Succeeded(result))
    {
        return result;
    }
    CGen4GeometryShaderSymbolTable& t = *table;
    const CGeometryShader* shader = GeometryShader();
    t.m_HeaderOffsetRegister = TakeVirtual();
    t.m_OutputOffsetRegister = TakeVirtual();
    t.m_BitMaskRegister = TakeVirtual();
    // The buffered output vertices: in registers where they fit, else in scratch.
    const uint64_t outputs = DeclaredCount(shader->GetOutputDeclarations());
    const uint64_t vertices = shader->GetMaxOutputVertexCount();
    // Each vertex costs its declared outputs plus three control rows. Five outputs and 16 vertices
    // give 128 rows, which still fits; a 17th vertex gives 136 and goes to scratch. The 64-bit
    // product keeps large counts from wrapping below the limit.
    const uint64_t rows = (outputs + 3) * vertices;
    const bool marker = shader->GetPrivateBlock()->GeometryFlag;
    // Besides the row limit, the table's pools must have been created at exactly these sizes, and
    // a caller that has already set m_OutputVerticesInScratch keeps scratch.
    const bool inRegisters = rows <= 128 && t.m_OutputVerticesInScratch == 0 && t.m_OutputVertexRegisterCount == outputs * vertices &&
                             t.m_VertexControlRegisterCount == 3 * vertices;
    if (inRegisters && !marker)
    {
        FillRegisters(t.m_pOutputVertexRegisters, t.m_OutputVertexRegisterCount, m_NextVirtual);
        FillRegisters(t.m_pVertexControlRegisters, t.m_VertexControlRegisterCount, m_NextVirtual);
    }
    else if (inRegisters && IsControlFlowGRFsUsageEnabled())
    {
        TakeVirtual(2);
        AllocateVirtualGRFsForControlFlowGSShaders(table);
    }
    else
    {
        // Setting the flag here records the choice in the table when the layout, not the caller,
        // made it.
        t.m_OutputVerticesInScratch = 1;
        t.m_ReservedScratchCounts[CGen4ShaderSymbolTable::kOutputVertexScratch] += uint32_t(rows);
    }
    RecordIndexedTemporaryArrays(t);
    // The buffered kernel's control data, replay index and primitive counts, read by every buffered
    // emission; and the register the streamed-vertex maxima are copied into.
    FillRegisters(t.m_ControlDataRegisters, 8, m_NextVirtual);
    t.m_ReplayVertexIndexRegister = TakeVirtual();
    t.m_PrimitiveCountRegister = TakeVirtual();
    t.m_StreamOutputPrimitiveCountRegister = TakeVirtual();
    if (m_pStreamOutput != nullptr)
    {
        t.m_MaxStreamBufferIndexRegister = TakeVirtual();
    }
    // The base walk stored this count before the registers above were taken, so it has to be
    // computed again.
    t.m_VirtualRegisterCounter = m_NextVirtual - t.m_FixedRegisterCount;
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
