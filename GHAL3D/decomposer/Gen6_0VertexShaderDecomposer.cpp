// CGen6_0VertexShaderDecomposer: the object and its distance table, the output declarations, the
// generation 6 vertex header and the URB writes.
#include "GHAL3D/decomposer/Gen6_0VertexShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Two bits per field, lowest field first: 0xE4 is 11 10 01 00, so x, y, z and w each select
// themselves.
constexpr uint32_t kIdentitySwizzle = 0xE4;
constexpr uint32_t kMaskW = 0x8;
// One distance per component, so the two distance headers hold eight.
constexpr unsigned int kDistancesPerHeader = 4;

// The swizzle whose four fields all select channel c.
uint32_t Replicated(uint32_t c)
{
    // 0x55 has a 1 in each two-bit field, so c = 2 gives 0xAA, which is z four times. A c above 3
    // would spill into the neighbouring field; PointSizeVertexHeader rejects such channels first.
    return c * 0x55u;
}

} // namespace

// The out pointer is cleared before the render core is checked, so a wrong core leaves the caller
// with null. Of the capabilities only the clip and cull capacity is used, as the size of the
// distance table.
RETVAL CGen6_0VertexShaderDecomposer::Create(const void* globalData, PLATFORM_STR platform, unsigned int executionSize,
                                             const CVertexShader* shader, const S3DKernelHardwareCapabilities& caps,
                                             const SGen6VertexShaderKernelProgramCacheKey* key,
                                             const CGen4VertexShaderSymbolTable* symbols,
                                             CGen6_0VertexShaderDecomposer*& out)
{
    out = nullptr;
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_FAILURE;
    }
    auto* made = new CGen6_0VertexShaderDecomposer(globalData, platform, executionSize, shader,
                                                   caps.ClipCullCapacity, key, symbols);
    return CGen4StageDecomposerCommon::FinishCreate(made, out);
}

// The table pointer is cleared after the free so that the destructor does not free the same memory
// again. The caller's pointer ends up null in every case.
void CGen6_0VertexShaderDecomposer::Delete(CGen6_0VertexShaderDecomposer*& object)
{
    if (object != nullptr)
    {
        CAllocator::Free(object->m_pDistances);
        object->m_pDistances = nullptr;
        object->Release();
    }
    object = nullptr;
}

// Only notes the capacity; the table is allocated in Initialize, which can report a failure.
CGen6_0VertexShaderDecomposer::CGen6_0VertexShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                             unsigned int executionSize, const CVertexShader* shader,
                                                             uint32_t capacity,
                                                             const SGen6VertexShaderKernelProgramCacheKey* key,
                                                             const CGen4VertexShaderSymbolTable* symbols)
    : TGen6StageLabelSlots<CGen4VertexShaderDecomposer>(globalData, platform, executionSize, shader, key, symbols),
      m_DistanceCapacity(capacity)
{
}

// Releases the table of an object that goes away without passing through Delete; after Delete the
// pointer is already null.
CGen6_0VertexShaderDecomposer::~CGen6_0VertexShaderDecomposer()
{
    CAllocator::Free(m_pDistances);
}

RETVAL CGen6_0VertexShaderDecomposer::Initialize()
{
    const RETVAL result = CGen4VertexShaderDecomposer::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    // A capacity of 0 leaves the pointer null, and ParseOutputDecl then records no distances.
    if (m_DistanceCapacity != 0)
    {
        // Widened before the multiplication so that the size cannot wrap in 32 bits.
        m_pDistances = static_cast<SDistance*>(CAllocator::Allocate(uint64_t(m_DistanceCapacity) * sizeof(SDistance)));
        if (m_pDistances == nullptr)
        {
            // Takes the success bits out of the base's result, keeps its other bits and adds
            // out-of-memory.
            return (result & ~RETVAL(RETVAL_SUCCESS)) | RETVAL_OUT_OF_MEMORY;
        }
    }
    return result;
}

// Questions.

template <class TMember>
unsigned int CGen6_0VertexShaderDecomposer::GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file,
                                                                 unsigned int member) const
{
    return CGen4StageDecomposerCommon::GetResourceDeclarationMember(GetShader(), index, file, member);
}

// The template body is in this source file, so other files can link only against the form
// instantiated here.
template unsigned int CGen6_0VertexShaderDecomposer::GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(
    unsigned int, SHADER_REGISTER_FILE, unsigned int) const;

unsigned int CGen6_0VertexShaderDecomposer::GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const
{
    return file == SHADER_FILE_RESOURCE ? GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(index, file, 1)
                                        : 0x7FFFFFFFu;
}

// Decides between two and four header registers. CreateVertexHeader, AddEpilog and CreateURBWrite
// each ask it and must get the same answer, or the register count and the message contents drift
// apart. It goes by the shader's flag, not by the number of distances recorded.
bool CGen6_0VertexShaderDecomposer::HasDistances() const
{
    const SShaderPrivateBlock* block = GetShader() != nullptr ? GetShader()->GetPrivateBlock() : nullptr;
    return block != nullptr && block->DeclaresClipOrCullUsage;
}

// Headers 0 and 1 come from the base's registers, 2 and 3 from the symbol table's distance headers
// at index 0 and 1. A higher number, or a distance header without a table, gives 0.
uint32_t CGen6_0VertexShaderDecomposer::VUEHeader(unsigned int h) const
{
    if (h < 2)
    {
        return Header(h);
    }
    return Table() != nullptr && h < 4 ? Table()->m_DistanceHeaderRegisters[h - 2] : 0;
}

// The epilog stages output r in slot r, so a declared output at kStagingRegisters or above has no
// slot. Prolog and epilog both fail on it.
bool CGen6_0VertexShaderDecomposer::HasOutputBeyondSlots() const
{
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    for (unsigned int r = kStagingRegisters; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (IsDeclaredOutput(r))
        {
            return true;
        }
    }
    return false;
}

// Collects what the epilog's header code needs. The distance count starts again at 0, so a
// repeated run refills the table instead of appending to it.
RETVAL CGen6_0VertexShaderDecomposer::ParseOutputDecl()
{
    m_DistanceCount = 0;
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (!IsDeclaredOutput(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        const unsigned int mask = record.GetMask();
        // Position needs all four components, each declared and with the position usage; a
        // register that has it in x, y and z only does not qualify.
        bool position = mask == 0xF;
        for (unsigned int c = 0; c < 4; ++c)
        {
            position = position && record.GetUsage(c) == SHADER_USAGE_POSITION;
        }
        if (position)
        {
            m_PositionRegister = r;
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask >> c & 1u) != 0 && record.GetUsage(c) == SHADER_USAGE_POINT_SIZE)
            {
                m_PointSizeRegister = r;
                m_PointSizeChannel = c;
            }
        }
        // Clip and cull distances share one table, filled in ascending register and component
        // order. ClipCullDistanceVertexHeader relies on that order to find neighbours from the
        // same register. Distances past the capacity are not recorded.
        for (unsigned int c = 0; c < 4; ++c)
        {
            const unsigned int usage = record.GetUsage(c);
            const bool distance = usage == SHADER_USAGE_CLIP_DISTANCE || usage == SHADER_USAGE_CULL_DISTANCE;
            if ((mask >> c & 1u) != 0 && distance && m_pDistances != nullptr && m_DistanceCount < m_DistanceCapacity)
            {
                m_pDistances[m_DistanceCount++] = {r, c};
            }
        }
    }
    return RETVAL_SUCCESS;
}

// Prolog and epilog.

RETVAL CGen6_0VertexShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    // Checked before anything is appended, so an unsuitable shader fails with the list untouched.
    if (HasOutputBeyondSlots())
    {
        return RETVAL_FAILURE;
    }
    ParseOutputDecl();
    return CGen4VertexShaderDecomposer::AddProlog(list);
}

// The source is always staging slot 0, so callers load their output register there immediately
// before.
RETVAL CGen6_0VertexShaderDecomposer::EmitHeaderMove(uint32_t destination, uint32_t mask, uint32_t swizzle,
                                                     CGen4LIRInstructionList* list)
{
    return EmitOperation(Operation(GEN4_CPIL_FMOV, destination, mask).From(Staging(0), swizzle), list);
}

// Clears every header register first, because the moves that follow may write only some components
// and the rest must read as 0. Position and point size are skipped when the shader declares none.
RETVAL CGen6_0VertexShaderDecomposer::CreateVertexHeader(CGen4LIRInstructionList* list)
{
    const unsigned int headers = HasDistances() ? 4 : 2;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < headers && Succeeded(result); ++h)
    {
        result = EmitOperation(Operation(GEN4_CPIL_MOV_I, VUEHeader(h)).Immediate(0), list);
    }
    if (Succeeded(result) && m_PositionRegister != kNone)
    {
        result = PositionVertexHeader(list, SHADER_FILE_OUTPUT, m_PositionRegister);
    }
    if (Succeeded(result) && m_PointSizeRegister != kNone)
    {
        result = PointSizeVertexHeader(list, SHADER_FILE_OUTPUT, m_PointSizeRegister, SHADER_CHANNEL(m_PointSizeChannel));
    }
    if (Succeeded(result) && HasDistances())
    {
        result = ClipCullDistanceVertexHeader(list);
    }
    return result;
}

RETVAL CGen6_0VertexShaderDecomposer::PositionVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                           unsigned int index)
{
    // Slot 0 serves as scratch here, which is possible because AddEpilog stages the real outputs
    // only after the header is complete.
    const RETVAL result = LoadRegister(list, file, index, 0);
    return Succeeded(result) ? EmitHeaderMove(VUEHeader(1), 0xF, kIdentitySwizzle, list) : result;
}

RETVAL CGen6_0VertexShaderDecomposer::PointSizeVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                            unsigned int index, SHADER_CHANNEL channel)
{
    if (uint32_t(channel) > 3)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = LoadRegister(list, file, index, 0);
    // Only w of header 0 is written, and x, y and z keep the 0 from the clear. Channel y gives
    // swizzle 0x55, so w receives y.
    return Succeeded(result) ? EmitHeaderMove(VUEHeader(0), kMaskW, Replicated(channel), list) : result;
}

RETVAL CGen6_0VertexShaderDecomposer::ClipCullDistanceVertexHeader(CGen4LIRInstructionList* list)
{
    // Two headers of four components hold at most eight distances; recorded entries beyond that
    // are not written.
    const unsigned int count =
        m_DistanceCount < 2 * kDistancesPerHeader ? m_DistanceCount : 2 * kDistancesPerHeader;
    RETVAL result = RETVAL_SUCCESS;
    // Emits one load and one move per run of distances that share an output register and a header.
    // If entries 0 to 2 come from register 4 and entries 3 and 4 from register 5, there are three
    // moves: mask 0x7 and mask 0x8 into header 2, then mask 0x1 into header 3.
    for (unsigned int i = 0; i < count && Succeeded(result);)
    {
        const uint32_t reg = m_pDistances[i].outputRegister;
        result = LoadRegister(list, SHADER_FILE_OUTPUT, reg, 0);
        uint32_t mask = 0;
        uint32_t swizzle = kIdentitySwizzle;
        unsigned int j = i;
        do
        {
            const unsigned int field = j % kDistancesPerHeader;
            mask |= 1u << field;
            // Replaces just this field's two bits. Distances in z and w of a register that land in
            // fields 0 and 1 turn 0xE4 into 0xEE, with mask 0x3.
            swizzle = (swizzle & ~(3u << 2 * field)) | (m_pDistances[j].channel & 3u) << 2 * field;
            ++j;
        } while (j < count && m_pDistances[j].outputRegister == reg && j % kDistancesPerHeader != 0);
        if (Succeeded(result))
        {
            result = EmitHeaderMove(VUEHeader(2 + i / kDistancesPerHeader), mask, swizzle, list);
        }
        i = j;
    }
    return result;
}

RETVAL CGen6_0VertexShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    if (HasOutputBeyondSlots())
    {
        return RETVAL_FAILURE;
    }
    const unsigned int headers = HasDistances() ? 4 : 2;
    // Must come before the outputs are staged: the header code overwrites slot 0, which would
    // destroy output 0.
    RETVAL result = CreateVertexHeader(list);
    if (!Succeeded(result))
    {
        return result;
    }
    unsigned int outputs = 0;
    const CShaderOutputDecl* declarations = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; declarations != nullptr && r <= declarations->GetHighest(); ++r)
    {
        if (IsDeclaredOutput(r))
        {
            // Output r goes to slot r, which is where CreateURBWrite looks for it.
            result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
            if (!Succeeded(result))
            {
                return result;
            }
            ++outputs;
        }
    }
    return CreateURBWrite(headers + outputs, list);
}

// Splits the header and output registers into messages of at most kURBWriteRegisters. The count
// passed in must equal the headers plus the declared outputs, since the sources are gathered by
// walking the declarations again.
RETVAL CGen6_0VertexShaderDecomposer::CreateURBWrite(unsigned int count, CGen4LIRInstructionList* list)
{
    const unsigned int headers = HasDistances() ? 4 : 2;
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    const unsigned int highest = outputs != nullptr ? outputs->GetHighest() : 0;
    unsigned int offset = 0;
    unsigned int next = 0;
    unsigned int remaining = count;
    bool first = true;
    RETVAL result = RETVAL_SUCCESS;
    while (remaining != 0 && Succeeded(result))
    {
        const unsigned int n = remaining < kURBWriteRegisters ? remaining : kURBWriteRegisters;
        const bool last = remaining <= kURBWriteRegisters;
        // An odd final message is filled up with a zeroed register: with 5 registers left that fit
        // one message, n is 5 and data is 6.
        const bool padded = last && n % 2 != 0;
        if (padded)
        {
            result = EmitOperation(Operation(GEN4_CPIL_MOV_I, Work(1)).Immediate(0), list);
            if (!Succeeded(result))
            {
                return result;
            }
        }
        const unsigned int data = padded ? n + 1 : n;
        CGen4VSWriteURBInstruction* write = nullptr;
        result = CGen4VSWriteURBInstruction::Create(GetPlatform(), GEN4_VSIL_WRITEURB, 8, data, write);
        if (!Succeeded(result))
        {
            return result;
        }
        unsigned int source = 0;
        // The headers lead the first message only; later ones carry on with outputs.
        if (first)
        {
            for (unsigned int h = 0; h < headers && source < n; ++h)
            {
                Src(*write, source++) = VUEHeader(h);
            }
            first = false;
        }
        // The position in the declarations is kept across messages, so each one resumes after the
        // last output already sent.
        for (; source < n && outputs != nullptr && next <= highest; ++next)
        {
            if (IsDeclaredOutput(next))
            {
                Src(*write, source++) = Staging(next);
            }
        }
        if (padded)
        {
            Src(*write, n) = Work(1);
        }
        // The payload register follows the data, at index 6 in the example above, so it comes
        // after the padding as well.
        Src(*write, data) = Payload();
        write->SetURBOffset(offset);
        if (last)
        {
            write->SetLastWrite(true);
        }
        else
        {
            // The offset moves by one for every two registers, which is exact only while
            // kURBWriteRegisters is even, as messages before the last are not padded.
            offset += n / 2;
        }
        result = Append(write, list);
        // Subtracts n and not data, because the padding register is not part of the count.
        remaining -= n;
    }
    return result;
}

} // namespace GHAL3D
