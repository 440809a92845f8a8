// CGen4ClipperKernelProgram: creation, the decisions taken from the clipper key before any code is
// generated (Precompile), the register map of the thread and the compilation flow.
#include "GHAL3D/kernel/ClipperKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/base/ObjectProtocol.h"

namespace GHAL3D
{

// Indexed by the low six bits of the key's topology, so a lookup cannot leave the table. A class
// listed here does not mean there is a kernel: Precompile turns down everything above 16 except
// 19.
const uint32_t g_cConvertGeometryType[64] = {
    0, 0,                                                 // 0-1
    1, 1, 1, 1, 1, 1, 1, 1,                               // 2-9
    2, 2, 2, 2, 2, 2, 2,                                  // 10-16
    3, 3, 2, 3, 3,                                        // 17-21
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,       // 22-37
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,       // 38-53
    0, 0, 2, 2, 2, 2, 1, 2, 0, 3,                         // 54-63
};

namespace
{
constexpr uint32_t kUsagePosition = 1;
constexpr uint32_t kUsageEdgeFlag = 16;
constexpr uint32_t kUsageViewportIndex = 24;
} // namespace

CGen4ClipperKernelProgram::CGen4ClipperKernelProgram(const void* globalData, PLATFORM_STR platform,
                                                     const S3DKernelHardwareCapabilities& capabilities,
                                                     const SGen4ClipperKernelProgramCacheKey& key)
    : CGen4KernelProgram(globalData, platform, capabilities), m_Key(key)
{
    // These three are fixed architecture registers (file 0) and take no part in the allocation
    // done by MapRegisters.
    m_Registers[REG_NULL] = {0, KERNEL_REGISTER_NULL, 0};
    m_Registers[REG_ACCUMULATOR] = {0, KERNEL_REGISTER_ACCUMULATOR, 0};
    m_Registers[REG_ADDRESS] = {0, KERNEL_REGISTER_ADDRESS, 0};
    m_ConstantURBEntryReadOffset = 0;
    m_ConstantURBEntryReadLength = 0;
    m_URBPayloadStartRegister = 1;
}

CGen4ClipperKernelProgram::~CGen4ClipperKernelProgram()
{
    // The library appends into the program stream, so it goes first, before the base class
    // destructor runs.
    CGen4ClipperKernelLibrary::Delete(m_pLibrary);
}

RETVAL CGen4ClipperKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                         const S3DKernelHardwareCapabilities& capabilities,
                                         const SGen4ClipperKernelProgramCacheKey* key,
                                         CGen4ClipperKernelProgram*& out)
{
    out = nullptr;
    if (key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // The key is copied into the program, so the caller's key need not outlive this call.
    return CompleteCreate(new CGen4ClipperKernelProgram(globalData, platform, capabilities, *key), out);
}

void CGen4ClipperKernelProgram::Delete(CGen4ClipperKernelProgram*& program)
{
    DeleteObject(program);
}

RETVAL CGen4ClipperKernelProgram::CreateLibrary()
{
    // The base class is initialized first because the library is built on its stream, m_pProgram.
    // Nothing can be appended or allocated before this method succeeds.
    RETVAL result = CGen4KernelProgram::Initialize();
    if (Succeeded(result))
    {
        result = CGen4ClipperKernelLibrary::Create(m_pGlobalData, m_Platform, m_pProgram, *m_pCapabilities,
                                                   m_pLibrary);
    }
    return result;
}

RETVAL CGen4ClipperKernelProgram::Initialize()
{
    RETVAL result = CreateLibrary();
    if (Succeeded(result))
    {
        result = Compile();
    }
    return result;
}

bool CGen4ClipperKernelProgram::IsWorkaroundSet(uint32_t byte, uint32_t bit) const
{
    return GHAL3D::IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

// Fills the decision members from the key and ends by mapping registers. It appends no
// instructions, but needs the library for its register allocator.
RETVAL CGen4ClipperKernelProgram::Precompile()
{
    const uint32_t t = Topology(), f = FrontFill(), n = m_Key.attributeCount & 0x3Fu;
    const bool core7 = m_Platform.RenderCore == 7;
    m_PrimitiveClass = g_cConvertGeometryType[t];
    m_AttributeCount = n;
    m_CoordinateSpace = PositionSpace();
    // Two attributes share a row, rounded up, plus one row ahead of them and on core 7 possibly
    // another: five attributes take 1 + 2 + 1 = 4 rows, or 5 with the extra one.
    m_VertexReadLength = (n & 1u) + n / 2 + 1 + (core7 && (m_Key.clipFlags & 8u) ? 1u : 0u);

    // First component of each usage; rows shift by one for clip-space input on core 7.
    const uint32_t rowBase = PositionSpace() == 0 && core7 ? 2u : 1u;
    bool position = false;
    // The masked count can reach 63, but no more than 34 entries are examined.
    for (uint32_t i = 0; i < n && i < 34; ++i)
    {
        for (uint32_t c = 0; c < 4; ++c)
        {
            // Each attribute word packs four 6-bit usages, one per component, starting at bit 5;
            // component 2 is in bits 17 to 22.
            const uint32_t usage = (m_Key.attributes[i] >> (5 + 6 * c)) & 0x3Fu;
            // Attribute 3, component 1 with rowBase 1 lands in row 2, element 5: odd attributes
            // use the upper half of the row. Later duplicates of a usage are ignored.
            const uint32_t row = i / 2 + rowBase, element = 4 * (i & 1u) + c;
            if (usage == kUsagePosition && !position)
            {
                position = true, m_PositionRow = row, m_PositionElement = element;
            }
            else if (usage == kUsageEdgeFlag && !m_bEdgeFlagPresent)
            {
                m_bEdgeFlagPresent = true, m_EdgeFlagRow = row, m_EdgeFlagElement = element;
            }
            else if (usage == kUsageViewportIndex && !m_bViewportIndexPresent)
            {
                m_bViewportIndexPresent = true, m_ViewportIndexRow = row, m_ViewportIndexElement = element;
            }
        }
    }

    const bool triangleTopology = t >= 10 && t <= 16;
    const bool unfilled = f == 1 || f == 2;
    // Topology 19 needs the flags in an unfilled mode even when no attribute carries them; the
    // triangle topologies 10 to 16 need them only if the key has an edge flag attribute.
    m_bEdgeFlagsNeeded = (triangleTopology || t == 19) && unfilled && (m_bEdgeFlagPresent || t == 19);
    m_bKernelDepthOffset = (triangleTopology || t == 19) && f != 0 && (m_Key.rasterState & 0x80u) != 0;

    const bool triangleClass = m_PrimitiveClass == 2;
    // The output class follows the fill mode, not just the input: a triangle with fill 1 leaves as
    // lines and with fill 2 as points, while line topologies stay lines.
    if ((triangleClass && f == 1) || (t >= 2 && t <= 9))
    {
        m_OutputClass = 1;
    }
    else if ((triangleClass && f == 2) || t <= 1)
    {
        m_OutputClass = 0;
    }
    else
    {
        m_OutputClass = 2;
    }

    // The vertex the strips-and-fans unit takes flat attributes from: a line's last, a triangle's
    // last, or under the first-vertex convention a line's and a triangle's first and a fan
    // triangle's second (GL's vertex i + 1 of fan triangle i).
    const bool firstVertex = (m_Key.provoking & 1u) != 0;
    const bool fan = t == 15 || t == 16;
    if (t <= 1 || t == 19)
    {
        m_ProvokingVertex = 0;
    }
    else if (t <= 9)
    {
        m_ProvokingVertex = firstVertex ? 0 : 1;
    }
    else if (t <= 16)
    {
        m_ProvokingVertex = firstVertex ? (fan ? 1 : 0) : 2;
    }
    else
    {
        // Zero means the topology has no kernel. Compile turns it into RETVAL_FAILURE; the
        // registers are not mapped in this case.
        return 0;
    }

    if (m_PrimitiveClass <= 1)
    {
        m_ClipStateMode = 0;
    }
    else if (m_PrimitiveClass == 2)
    {
        m_ClipStateMode = f == 0 ? 0 : 1;
    }
    else
    {
        m_ClipStateMode = 3;
    }
    // Comes last because it replaces whatever mode was chosen above.
    if (IsWorkaroundSet(21, 4))
    {
        m_ClipStateMode = t == 0 ? 4 : 1;
    }

    m_ConstantURBEntryReadOffset = 0;
    // The length equals the registers MapRegisters gives blocks A, B and C: 16 + 8 + 1 = 25 or 1 +
    // 1 + 1 = 3. The start register skips the header and, with a viewport index, the 11 registers
    // reserved after it. Change these figures only together with the map.
    m_ConstantURBEntryReadLength = m_bViewportIndexPresent ? 25 : 3;
    m_URBPayloadStartRegister = m_bViewportIndexPresent ? 12 : 1;
    m_URBEntryReadOffset = 0;
    m_URBEntryReadLength = m_VertexReadLength;
    return MapRegisters();
}

// The first allocations mirror the thread payload: header, constant blocks, then the vertices.
// Their order and sizes must match the read lengths set in Precompile, or the kernel reads its
// inputs from the wrong registers. Entries not mapped for a primitive class stay zero.
RETVAL CGen4ClipperKernelProgram::MapRegisters()
{
    CGen4EURegisterAllocator& a = *m_pLibrary->RegisterAllocator();
    const auto grf = [](uint32_t number) { return SKernelProgramRegister{1, number, 0}; };
    m_Registers[REG_HEADER] = grf(a.AllocateGRFRegister());
    if (m_bViewportIndexPresent)
    {
        a.AllocateGRFRegisters(11);
    }
    m_Registers[REG_BLOCK_A] = grf(a.AllocateGRFRegisters(m_bViewportIndexPresent ? 16 : 1));
    m_Registers[REG_BLOCK_B] = grf(a.AllocateGRFRegisters(m_bViewportIndexPresent ? 8 : 1));
    m_Registers[REG_BLOCK_C] = grf(a.AllocateGRFRegister());
    for (uint32_t i = 0; i < InputVertices(); ++i)
    {
        m_Registers[REG_VERTEX0 + i] = grf(a.AllocateGRFRegisters(m_VertexReadLength));
    }
    // Runs over consecutive enum values, so an entry placed between these two in the header gets a
    // register as well.
    for (uint32_t entry = REG_PLANE_SIGN; entry <= REG_SCRATCH; ++entry)
    {
        m_Registers[entry] = grf(a.AllocateGRFRegister());
    }
    if (m_PrimitiveClass == 2)
    {
        m_Registers[REG_NORMAL] = grf(a.AllocateGRFRegister());
    }
    // Two buffers, each slot two registers wide: a triangle has 2 * 9 slots in 36 registers. Slots
    // are consecutive, so stepping an address by 64 bytes reaches the next one.
    const uint32_t slots = 2 * SlotsPerBuffer();
    const uint32_t first = a.AllocateGRFRegisters(2 * slots);
    for (uint32_t i = 0; i < slots; ++i)
    {
        // With a viewport index the slots lie over the payload from g1: a triangle's 18 slots
        // cover g1 to g36, which includes all three constant blocks. Constants still needed must
        // be copied out before the first slot is written.
        m_Registers[REG_SLOT0 + i] = grf(m_bViewportIndexPresent ? 1 + 2 * i : first + 2 * i);
    }
    m_Registers[REG_HEADER_COPY] = grf(a.AllocateGRFRegister());
    // Without a viewport index a triangle takes 49 registers plus three times the vertex read
    // length; with one it takes 82 plus the same.
    m_GRFRegisterCount = a.GetGRFRegisterCount();
    // The allocator does not check its limit: a map past the GRF count has no kernel.
    return m_GRFRegisterCount <= m_pCapabilities->GrfCount ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CGen4ClipperKernelProgram::Compile()
{
    RETVAL result = Precompile();
    // Compared with RETVAL_SUCCESS directly because Precompile has its own zero result, handled at
    // the end.
    if (result == RETVAL_SUCCESS)
    {
        result = InitRegisters();
        if (Succeeded(result))
        {
            switch (m_PrimitiveClass)
            {
            case 0:
                result = WAHandlePoint();
                break;
            case 1:
                result = HandleLine();
                break;
            default:
                result = HandleTriangle();
                break;
            }
        }
        if (Succeeded(result))
        {
            result = EndOfThread();
        }
        if (Succeeded(result))
        {
            // Jumps can go forward, so label ids are replaced only after the last instruction has
            // been appended.
            result = m_pLibrary->ResolveLabels(nullptr);
        }
        if (Succeeded(result))
        {
            result = m_pLibrary->OptimizeDependencies();
        }
        if (Succeeded(result))
        {
            result = m_pLibrary->InstructionCompaction();
        }
    }
    else if (result == 0)
    {
        result = RETVAL_FAILURE;
    }
    // Set on failure too, so these figures alone do not show that a kernel exists.
    m_BindingTableEntryCount = m_SystemThreadBindingTableEntryCount;
    m_URBAllocationSize = m_VertexReadLength;
    return result;
}

} // namespace GHAL3D
