// The setup kernel program: creation, the compile flow per primitive kind and the register layout of
// the strips-and-fans thread.
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <string.h>

namespace GHAL3D
{

// Compiles one setup kernel from a cache key, whose primitive class and polygon modes select
// point, line or triangle code. Construction stores only the key pointer and the payload table, so
// the key must stay alive until Initialize has run; that call creates the library and compiles
// through it. Registers are claimed in the order the hardware delivers them: payload, constants,
// then vertex data, with the determinant and later temporaries behind. The generated stream is
// then optimized, compacted and cut after its last thread-ending send.
CGen4SetupKernelProgram::CGen4SetupKernelProgram(const void* globalData, PLATFORM_STR platform,
                                                 const S3DKernelHardwareCapabilities& capabilities,
                                                 const SGen4SetupKernelProgramCacheKey* key)
    : CGen4KernelProgram(globalData, platform, capabilities), m_pKey(key)
{
    // Fixed fields of the setup thread payload, entries 1 to 12.
    const SKernelProgramRegister payload[13] = {
        NULL_REGISTER, Grf(1, 2), Grf(1, 1), Grf(1, 3), Grf(1, 4), Grf(1, 5), Grf(1, 6),
        Grf(2, 0),     Grf(2, 1), Grf(2, 2), Grf(2, 3), Grf(2, 4), Grf(2, 5)};
    // Entry 0 is the null register. The index is not a running offset: entry 1 is r1.2 and entry 2
    // is r1.1.
    for (uint32_t i = 0; i < 13; ++i)
    {
        m_Payload[i] = payload[i];
    }
}

CGen4SetupKernelProgram::~CGen4SetupKernelProgram()
{
    CGen4SetupKernelLibrary::Delete(m_pLibrary);
}

RETVAL CGen4SetupKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                       const S3DKernelHardwareCapabilities& capabilities, const CVertexShader*,
                                       const CGeometryShader*, const CStreamOutput*,
                                       const SGen4SetupKernelProgramCacheKey* key,
                                       const SGen4GeometryShaderKernelProgramCacheKey*,
                                       CGen4SetupKernelProgram*& out)
{
    out = nullptr;
    // Compile reads the key without testing it, so a null key is turned away before anything is
    // allocated.
    if (key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    return CompleteCreate(new CGen4SetupKernelProgram(globalData, platform, capabilities, key), out);
}

void CGen4SetupKernelProgram::Delete(CGen4SetupKernelProgram*& program)
{
    DeleteObject(program);
}

RETVAL CGen4SetupKernelProgram::Initialize()
{
    RETVAL result = CGen4KernelProgram::Initialize();
    if (Succeeded(result))
    {
        // The library appends into m_pProgram, the same stream that is trimmed at the end of
        // compilation.
        result = CGen4SetupKernelLibrary::Create(m_pGlobalData, m_Platform, m_pProgram, *m_pCapabilities,
                                                 m_pLibrary);
    }
    if (Succeeded(result))
    {
        result = Compile();
    }
    return result;
}

RETVAL CGen4SetupKernelProgram::Compile()
{
    // Starts as a failure, so a class or mode that selects no kernel skips every later pass and
    // reports it.
    RETVAL result = RETVAL_FAILURE;
    switch (m_pKey->PrimitiveClass())
    {
    case 0:
        result = CompileSetupKernel(EKind::Point);
        break;
    case 1:
        result = CompileSetupKernel(EKind::Line);
        break;
    case 2:
    {
        const uint32_t front = m_pKey->FrontPolygonMode(), back = m_pKey->BackPolygonMode();
        // Mixed front and back modes have no kernel: an empty thread must never be bound.
        if (front == back && front <= 2)
        {
            // Front and back both 1 give the line kernel; front 0 with back 2 never gets here and
            // fails.
            result = CompileSetupKernel(front == 0 ? EKind::Triangle : front == 1 ? EKind::Line : EKind::Point);
        }
        break;
    }
    case 3:
        // A rectangle reaches the thread as three corners of one plane: the triangle's coefficients.
        result = CompileSetupKernel(EKind::Triangle);
        break;
    default:
        break; // no kernel for an unknown primitive class
    }
    if (Succeeded(result))
    {
        // Dependencies are settled on full-size instructions, then compaction shrinks some of
        // them, and trimming comes last because it needs the final sizes.
        result = m_pLibrary->OptimizeDependencies();
    }
    if (Succeeded(result))
    {
        result = m_pLibrary->InstructionCompaction();
    }
    if (Succeeded(result))
    {
        result = TrimAfterThreadEnd();
    }
    // These fields are assigned even when compilation failed, so only the result tells whether a
    // kernel exists.
    m_BindingTableEntryCount = m_SystemThreadBindingTableEntryCount;
    m_URBEntryReadOffset = 1;
    m_ConstantURBEntryReadOffset = 0;
    m_ConstantURBEntryReadLength = m_OwnConstantURBEntryReadLength;
    return result;
}

RETVAL CGen4SetupKernelProgram::TrimAfterThreadEnd()
{
    // Compaction leaves the stream its length with a zeroed tail; the kernel ends on its last URB write.
    const uint32_t total = m_pProgram->GetTotal();
    unsigned char* bytes = m_pProgram->GetLinearAddress();
    if (bytes == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    uint32_t at = 0, end = 0;
    // Instructions are 8 or 16 bytes long, so the end can only be found by walking from the start;
    // the condition guarantees that the byte tested below is in range.
    while (at + G4HDL::EU_COMPACTED_INSTRUCTION_SIZE <= total)
    {
        G4HDL::SEUInstruction instruction = {};
        // Bit 5 of byte 3 is bit 29 of the first dword, the compaction control bit.
        const bool compacted = (bytes[at + 3] & 0x20u) != 0;
        const uint32_t size = compacted ? G4HDL::EU_COMPACTED_INSTRUCTION_SIZE : G4HDL::EU_INSTRUCTION_SIZE;
        if (at + size > total)
        {
            break;
        }
        memcpy(&instruction, bytes + at, size);
        at += size;
        if (!compacted && instruction.Get(G4HDL::EUField::Opcode) == G4HDL::EU_OPCODE_SEND &&
            instruction.Get(G4HDL::EUField::EndOfThread) != 0)
        {
            // Overwritten at each match, so the last thread-ending send decides. With end at 208
            // and a total of 256, the final 48 bytes are dropped.
            end = at;
        }
    }
    if (end == 0)
    {
        return RETVAL_FAILURE; // a kernel without its thread end is never handed over
    }
    if (end == total)
    {
        return RETVAL_SUCCESS;
    }
    // Reset keeps the joined block's memory; the kept bytes move into a fresh chunk.
    m_pProgram->Reset();
    unsigned char* space = m_pProgram->GetSpace(end);
    if (space == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // memmove stays correct even if the new space overlaps the old bytes.
    memmove(space, bytes, end);
    return RETVAL_SUCCESS;
}

RETVAL CGen4SetupKernelProgram::CompileSetupKernel(EKind kind)
{
    // Only lines use two vertex blocks; points get three, like triangles.
    m_VertexBlocks = kind == EKind::Line ? 2 : 3;
    const uint32_t active = ActiveElementCount();
    if (active == 0)
    {
        return RETVAL_FAILURE;
    }
    CGen4EURegisterAllocator* allocator = m_pLibrary->RegisterAllocator();
    const uint32_t payloadCount = m_pLibrary->GetPayloadRegisterCount();
    allocator->AllocateGRFRegisters(payloadCount);
    // Read after the payload is claimed: with three payload registers on a fresh allocator this is
    // 3.
    m_URBPayloadStartRegister = allocator->GetGRFRegisterCount();
    // One register holds two four-component elements, so 5 active elements need 3 registers. The
    // constant vectors below are rounded up in the same way.
    m_RegistersPerVertex = (active + 1) / 2;
    m_URBEntryReadLength = m_RegistersPerVertex;

    RETVAL result = BuildVertexElementsList();
    if (Failed(result))
    {
        return result;
    }
    m_CurbeVectorCount = ProcessCURBEData();
    if (m_pKey->TwoSidedColor())
    {
        FindBackColors();
    }
    m_OwnConstantURBEntryReadLength = (m_CurbeVectorCount + 1) / 2;
    // Without constants nothing is allocated and m_FirstCurbeRegister keeps its earlier value, so
    // the vertex data directly follows the payload.
    if (m_OwnConstantURBEntryReadLength > 0)
    {
        m_FirstCurbeRegister = allocator->AllocateGRFRegisters(m_OwnConstantURBEntryReadLength);
    }
    m_FirstVertexRegister = allocator->AllocateGRFRegisters(m_VertexBlocks * m_RegistersPerVertex);

    const uint32_t determinant = allocator->AllocateGRFRegister();
    // Has to run before the coefficients, which take dword 2 of this register as an operand.
    result = InvertDeterminant(determinant);
    if (Succeeded(result))
    {
        result = ProcessDefaultValues(m_RegistersPerVertex, m_VertexBlocks);
    }
    if (Succeeded(result))
    {
        result = GenerateBaryCoordinates();
    }
    if (Succeeded(result))
    {
        result = GenerateCoefficients(kind, m_RegistersPerVertex, Grf(determinant, 2));
    }
    // Taken after generation so that temporaries claimed by the steps above are counted too.
    m_GRFRegisterCount = allocator->GetGRFRegisterCount();
    return result;
}

} // namespace GHAL3D
