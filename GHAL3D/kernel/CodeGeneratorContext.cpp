// CGen4CodeGeneratorContext: factory, execution size and function jump slot, function positions,
// the recorded block ends and the ISA scheduler run over them.
#include "GHAL3D/kernel/CodeGeneratorContext.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/isa/ISAKernelPasses.h"

namespace GHAL3D
{

// Keeps the bookkeeping of one kernel while its instructions are emitted, and passes the finished
// stream to the ISA scheduler. A width is chosen first, which empties the function tables;
// function bodies and call sites then record their stream positions, and block ends go to the
// array currently selected. LocalScheduling uses those ends as boundaries and then clears them for
// the next stream. The binding and register queries are virtual and give neutral answers here.
CGen4CodeGeneratorContext::CGen4CodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                                                     const S3DKernelHardwareCapabilities& capabilities)
    : CGen4KernelLibrary(globalData, platform, true, nullptr, capabilities),
      m_BlockEndsSIMD8(kBlockEndReserve), m_BlockEndsSIMD16(kBlockEndReserve),
      m_BlockEndsSIMD32(kBlockEndReserve), m_FunctionCalls(kLabelTableBuckets),
      m_FunctionBodies(kLabelTableBuckets)
{
}

RETVAL CGen4CodeGeneratorContext::Create(const void* globalData, PLATFORM_STR platform,
                                         const S3DKernelHardwareCapabilities& capabilities,
                                         CGen4CodeGeneratorContext*& out)
{
    return CompleteCreate(new CGen4CodeGeneratorContext(globalData, platform, capabilities), out);
}

void CGen4CodeGeneratorContext::Delete(CGen4CodeGeneratorContext*& context)
{
    DeleteObject(context);
}

// The constructor cannot return an error, so a failed bucket allocation in either table is
// reported here, before the base library is set up.
RETVAL CGen4CodeGeneratorContext::Initialize()
{
    if (!m_FunctionCalls.HasBuckets() || !m_FunctionBodies.HasBuckets())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CGen4KernelLibrary::Initialize();
}

// Block ends, function tables, execution size and jump slot are not touched, so they carry over a
// reset.
void CGen4CodeGeneratorContext::Reset()
{
    CGen4KernelLibrary::Reset();
    m_bFuncIStackCanOverflow = false;
    m_bFuncLStackCanOverflow = false;
}

uint32_t CGen4CodeGeneratorContext::GetResourceBindingTableIndex(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetUAViewBindingTableIndex(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetUAViewCounterBindingTableIndex(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetTGSMBindingTableIndex() const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetConstantBufferBindingTableIndex(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetColorBufferBindingTableIndex(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetResourceReturnType(unsigned int) const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetLastResourceIndex() const
{
    return 0;
}

uint32_t CGen4CodeGeneratorContext::GetLastConstantBuffersIndex() const
{
    return 0;
}

// Unlike the other queries, this one passes its argument through, so registers keep their own
// numbers.
uint32_t CGen4CodeGeneratorContext::GetPhysicalRegister(unsigned int reg) const
{
    return reg;
}

uint32_t CGen4CodeGeneratorContext::GetPhysicalSubRegister(unsigned int) const
{
    return 0;
}

bool CGen4CodeGeneratorContext::IsInputRegisterIndexed(unsigned int) const
{
    return false;
}

uint32_t CGen4CodeGeneratorContext::GetMaxDeclaredInputRegister() const
{
    return 0;
}

void CGen4CodeGeneratorContext::SetSIMD4x2(bool) {}

// Call this before recording functions for a width, as choosing a slot discards the recorded
// positions. An unlisted size changes neither slot nor tables.
void CGen4CodeGeneratorContext::SetCompiledExecutionSize(unsigned int size)
{
    switch (size)
    {
    case 4:
    case 8:
        SetVFuncJumpSlot(0);
        break;
    case 16:
        SetVFuncJumpSlot(1);
        break;
    case 32:
        SetVFuncJumpSlot(2);
        break;
    default:
        break;
    }
    m_CompiledExecutionSize = size;
}

void CGen4CodeGeneratorContext::SetVFuncJumpSlot(unsigned int slot)
{
    m_VFuncJumpSlot = slot;
    while (m_FunctionCalls.GetCount() != 0)
    {
        // A failed removal would leave the count unchanged, so the break prevents an endless loop.
        if (!m_FunctionCalls.Remove(m_FunctionCalls.Begin()))
        {
            break;
        }
    }
    while (m_FunctionBodies.GetCount() != 0)
    {
        if (!m_FunctionBodies.Remove(m_FunctionBodies.Begin()))
        {
            break;
        }
    }
}

RETVAL CGen4CodeGeneratorContext::RecordFunctionBody(unsigned int body)
{
    // Instructions take 16 bytes, so shifting by 3 gives two units for each: 80 bytes become 10.
    // Clearing bit 0 keeps the value even, so 88 bytes also give 10.
    const uint32_t position = (GetProgramSize() >> 3) & ~1u;
    return m_FunctionBodies.Add(body, position) ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CGen4CodeGeneratorContext::RecordFunctionCall(unsigned int interfaceIndex, unsigned int callSite)
{
    // Interface 2 at call site 3 gives 0x00030002. Both numbers must fit in 16 bits to stay
    // distinct, and GetFunctionCallPosition has to build the key in the same way.
    const uint32_t key = (interfaceIndex & 0xFFFFu) | (callSite << 16);
    const uint32_t position = (GetProgramSize() >> 3) & ~1u;
    return m_FunctionCalls.Add(key, position) ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

bool CGen4CodeGeneratorContext::GetFunctionBodyPosition(unsigned int body, uint32_t& position) const
{
    return m_FunctionBodies.Get(body, position);
}

bool CGen4CodeGeneratorContext::GetFunctionCallPosition(unsigned int interfaceIndex, unsigned int callSite,
                                                        uint32_t& position) const
{
    return m_FunctionCalls.Get((interfaceIndex & 0xFFFFu) | (callSite << 16), position);
}

CBlockEndArray& CGen4CodeGeneratorContext::BlockEnds(unsigned int simdWidth)
{
    // Widths other than 16 and 32 share the SIMD8 array.
    return simdWidth == 32 ? m_BlockEndsSIMD32 : simdWidth == 16 ? m_BlockEndsSIMD16 : m_BlockEndsSIMD8;
}

RETVAL CGen4CodeGeneratorContext::AddBlockEnd(uint32_t index)
{
    if (m_pCurrentBlockEnds == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int used = m_pCurrentBlockEnds->GetUsedExtent();
    // The extent is checked too, because the last recorded end starts at 0 and a first block end
    // of 0 would otherwise pass for a repeat.
    if (used != 0 && m_LastRecordedBlockEnd == index)
    {
        return RETVAL_SUCCESS;
    }
    if (!m_pCurrentBlockEnds->SetElement(used, index))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    m_LastRecordedBlockEnd = index;
    return RETVAL_SUCCESS;
}

// Ends 3, 7, 12 with an insertion at 8 become 3, 7, 8, 13: 12 moves up, 7 stays and its copy plus
// one closes the new block.
RETVAL CGen4CodeGeneratorContext::UpdateBBBoundaries(unsigned int index)
{
    if (m_pCurrentBlockEnds == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CBlockEndArray& ends = *m_pCurrentBlockEnds;
    // Going from the top down means that each write lands on an entry already copied; the first
    // write extends the array by one.
    for (unsigned int k = ends.GetUsedExtent(); k-- > 0;)
    {
        const uint32_t end = ends.GetElement(k);
        if (!ends.SetElement(k + 1, end + 1))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (end < index)
        {
            break;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4CodeGeneratorContext::LocalScheduling(const CShader*, const SKernelCompilerControls& controls)
{
    SISAKernelCode code = KernelCode();
    code.Mode = ISAScheduler::Gen4ISACodeSchedulerMode(m_SchedulingParameter);
    code.pBoundaries = m_pCurrentBlockEnds;
    // The result is held until the ends are cleared, so a failed run does not leave old boundaries
    // for the next kernel. Clearing must come after this call, which receives a pointer to the
    // array.
    const RETVAL result = GHAL3D::LocalScheduling(code, controls.Flags[1]);
    if (m_pCurrentBlockEnds != nullptr)
    {
        m_pCurrentBlockEnds->Delete();
    }
    m_LastRecordedBlockEnd = 0;
    return result;
}

} // namespace GHAL3D
