// CGen4PSWriteRTInstruction: the state table, creation, operand layouts and constant folding of the
// render-target write.
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"

#include "GHAL3D/lir/Gen4RegImmedMap.h"

namespace GHAL3D
{

using namespace G4HDL;

// Columns: destination depth, source depth, colour, stencil / antialias alpha, clear, dual source.
const SWriteRTState g_cWriteRTStateTable[kWriteRTStateRows] = {
    {0, 0, 0, 0, 0, 0}, // 24 WRITERT
    {1, 0, 0, 0, 0, 0}, // 25 WRITERT_DD
    {0, 1, 0, 0, 0, 0}, // 26 WRITERT_SD
    {1, 1, 0, 0, 0, 0}, // 27 WRITERT_SD_DD
    {0, 0, 1, 0, 0, 0}, // 28 WRITERT_C
    {0, 0, 1, 0, 0, 0}, // 29 WRITERT_C_IMMALPHA
    {1, 0, 1, 0, 0, 0}, // 30 WRITERT_C_DD
    {0, 1, 1, 0, 0, 0}, // 31 WRITERT_C_SD
    {1, 1, 1, 0, 0, 0}, // 32 WRITERT_C_SD_DD
    {0, 0, 0, 1, 0, 0}, // 33 WRITERT_AA
    {1, 0, 0, 1, 0, 0}, // 34 WRITERT_AA_DD
    {0, 1, 0, 1, 0, 0}, // 35 WRITERT_AA_SD
    {1, 1, 0, 1, 0, 0}, // 36 WRITERT_AA_SD_DD
    {0, 0, 1, 1, 0, 0}, // 37 WRITERT_AA_C
    {1, 0, 1, 1, 0, 0}, // 38 WRITERT_AA_C_DD
    {0, 1, 1, 1, 0, 0}, // 39 WRITERT_AA_C_SD
    {1, 1, 1, 1, 0, 0}, // 40 WRITERT_AA_C_SD_DD
    {0, 0, 0, 0, 1, 0}, // 41 CLEARWRITERT
    {0, 1, 0, 0, 1, 0}, // 42 CLEARWRITERT_SD
    {0, 0, 1, 0, 1, 0}, // 43 CLEARWRITERT_C
    {0, 1, 1, 0, 1, 0}, // 44 CLEARWRITERT_C_SD
    {0, 0, 0, 1, 1, 0}, // 45 CLEARWRITERT_AA
    {0, 1, 0, 1, 1, 0}, // 46 CLEARWRITERT_AA_SD
    {0, 0, 1, 1, 1, 0}, // 47 CLEARWRITERT_AA_C
    {0, 1, 1, 1, 1, 0}, // 48 CLEARWRITERT_AA_C_SD
    {0, 0, 1, 0, 0, 1}, // 49 DUALSRCWRITERT_C
    {1, 0, 1, 0, 0, 1}, // 50 DUALSRCWRITERT_C_DD
    {0, 1, 1, 0, 0, 1}, // 51 DUALSRCWRITERT_C_SD
    {1, 1, 1, 0, 0, 1}, // 52 DUALSRCWRITERT_C_SD_DD
    {0, 0, 1, 1, 0, 1}, // 53 DUALSRCWRITERT_AA_C
    {1, 0, 1, 1, 0, 1}, // 54 DUALSRCWRITERT_AA_C_DD
    {0, 1, 1, 1, 0, 1}, // 55 DUALSRCWRITERT_AA_C_SD
    {1, 1, 1, 1, 0, 1}, // 56 DUALSRCWRITERT_AA_C_SD_DD
    {0, 0, 1, 0, 0, 0}, // 57 WRITERT_C_COMPR
    {0, 0, 1, 0, 0, 0}, // 58 WRITERT_C_IMMALPHA_COMPR
    {1, 0, 1, 0, 0, 0}, // 59 WRITERT_C_DD_COMPR
    {0, 1, 1, 0, 0, 0}, // 60 WRITERT_C_SD_COMPR
    {1, 1, 1, 0, 0, 0}, // 61 WRITERT_C_SD_DD_COMPR
    {0, 0, 1, 1, 0, 0}, // 62 WRITERT_AA_C_COMPR
    {1, 0, 1, 1, 0, 0}, // 63 WRITERT_AA_C_DD_COMPR
    {0, 1, 1, 1, 0, 0}, // 64 WRITERT_AA_C_SD_COMPR
    {1, 1, 1, 1, 0, 0}, // 65 WRITERT_AA_C_SD_DD_COMPR
};

namespace
{

// Rows 28 and 29 of the state table are identical, as are 57 and 58, so the opcode itself has to
// tell Initialize that alpha is an immediate and needs no register source.
bool IsImmediateAlphaOpcode(uint32_t opcode)
{
    return opcode == GEN4_PSIL_WRITERT_C_IMMALPHA || opcode == GEN4_PSIL_WRITERT_C_IMMALPHA_COMPR;
}

} // namespace

CGen4PSWriteRTInstruction::CGen4PSWriteRTInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode,
                                                     unsigned int executionSize)
    : CGen4LIRInstruction(GEN4_LIR_PS_WRITE_RT, executionSize), m_Opcode(opcode), m_Platform(platform)
{
}

// `out` is cleared first, so a refused platform leaves the caller with null. Initialize runs on
// the constructed object, because the operand layout depends on the opcode stored by the
// constructor.
RETVAL CGen4PSWriteRTInstruction::Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode,
                                         unsigned int executionSize, unsigned int size,
                                         CGen4PSWriteRTInstruction*& out)
{
    out = nullptr;
    if (platform.RenderCore < GFXCORE_GEN4_0 || platform.RenderCore > GFXCORE_GEN5_75)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    CGen4PSWriteRTInstruction* instruction = new CGen4PSWriteRTInstruction(platform, opcode, executionSize);
    return FinishCreate(
        instruction, [size](CGen4PSWriteRTInstruction& i) { return i.Initialize(size); }, out);
}

// The base Delete takes its pointer by reference, and a derived pointer cannot bind to that, so a
// base copy is passed and the caller's own pointer is cleared separately.
void CGen4PSWriteRTInstruction::Delete(CGen4PSWriteRTInstruction*& instruction)
{
    CGen4LIRInstruction* base = instruction;
    CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// The row index is an unsigned difference, so one comparison rejects both ends: opcode 43 gives
// row 19, while 23 wraps to 0xFFFFFFFF and yields null.
const SWriteRTState* CGen4PSWriteRTInstruction::StateRow() const
{
    return WriteRTStateRow(g_cWriteRTStateTable, m_Opcode, kWriteRTFirstOpcode);
}

bool CGen4PSWriteRTInstruction::HasSourceDepth() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::HasSourceDepth);
}

bool CGen4PSWriteRTInstruction::HasDestinationDepth() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::HasDestinationDepth);
}

// Also true for the immediate-alpha opcodes, whose colour has three register sources and one
// immediate.
bool CGen4PSWriteRTInstruction::HasColor() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::HasColor);
}

bool CGen4PSWriteRTInstruction::HasDestinationStencilAntialiasAlpha() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::HasDestinationStencilAntialiasAlpha);
}

// Says nothing about colour: CLEARWRITERT is a clear without it, so Initialize tests both columns
// before it adds the clear source.
bool CGen4PSWriteRTInstruction::IsClearPrimitive() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::IsClearPrimitive);
}

bool CGen4PSWriteRTInstruction::DualSourceBlending() const
{
    return WriteRTStateColumn(StateRow(), &SWriteRTState::DualSourceBlending);
}

// Counts the marked immediates, not m_ImmediateCount, which AllocateRegSources raises to the
// number of sources. The conversion takes a count of exactly 1 to mean that alpha comes from
// immediate 0.
unsigned int CGen4PSWriteRTInstruction::ImmediateSourceCount() const
{
    unsigned int count = 0;
    for (unsigned int i = 0; i < m_ImmediateSources.GetSize(); ++i)
    {
        count += m_ImmediateSources.Test(i) ? 1 : 0;
    }
    return count;
}

// Builds the source list in the order in which Convert_WRITERT walks it; a change to one order
// must be made in the other. The longest layout is a dual-source write with everything: 1 + 8 + 1
// + 1 + 2 = 13 entries, within the 16 of `sizes`.
RETVAL CGen4PSWriteRTInstruction::Initialize(unsigned int size)
{
    if (StateRow() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    // Sizes in source order: aa, colour (or clear), sdepth, ddepth, hdr, mask.
    uint32_t sizes[16];
    unsigned int count = 0;
    if (HasDestinationStencilAntialiasAlpha())
    {
        sizes[count++] = 1;
    }
    if (HasColor() && IsClearPrimitive())
    {
        // A clear colour is one source of two registers whatever `size` is; the conversion picks
        // the four channels from elements 3 and 7 of those registers.
        sizes[count++] = 2;
    }
    else if (HasColor())
    {
        // Dual-source writes list the four channels of the first colour, then the four of the
        // second. With an immediate alpha just red, green and blue remain.
        const unsigned int channels = DualSourceBlending() ? 8 : (IsImmediateAlphaOpcode(m_Opcode) ? 3 : 4);
        for (unsigned int c = 0; c < channels; ++c)
        {
            sizes[count++] = size;
        }
    }
    if (HasSourceDepth())
    {
        sizes[count++] = size;
    }
    if (HasDestinationDepth())
    {
        sizes[count++] = size;
    }
    // Header and pixel mask come last in every layout, so the conversion finds them at whatever
    // source index it has reached after the optional ones.
    sizes[count++] = 1;
    sizes[count++] = 1;

    const RETVAL result = AllocateRegSources(sizes, count);
    if (Failed(result))
    {
        return result;
    }
    // The colour of this write takes a single message register, so the general formula below,
    // which would reserve 6 or 10 registers, does not fit it.
    if (m_Opcode == GEN4_PSIL_CLEARWRITERT_C)
    {
        m_MRFCount = 4;
    }
    else
    {
        // Colour registers are counted even for an opcode without colour, because the conversion
        // steps over them in the payload. With `size` 2, WRITERT_AA_C_SD_DD needs 2 + 1 + 8 + 2 +
        // 2 = 15, the length the conversion reaches.
        m_MRFCount = 2 + (HasDestinationStencilAntialiasAlpha() ? 1 : 0) +
                     (DualSourceBlending() ? 8 : 4) * size + (HasSourceDepth() ? size : 0) +
                     (HasDestinationDepth() ? size : 0);
    }
    return RETVAL_SUCCESS;
}

// The order matters: the counts come before the size arrays, and each source size must be stored
// before AllocateOperandArrays lays out the slots.
RETVAL CGen4PSWriteRTInstruction::AllocateRegSources(const uint32_t* sizes, unsigned int count)
{
    m_FlagSourceCount = 0;
    m_RegSourceCount = count;
    m_RegDestCount = 0;
    m_FlagDestCount = 0;
    // The immediate capacity grows to one per register source and never shrinks, so slot 0 exists
    // when ConstantFolding stores an alpha there.
    if (m_ImmediateCount < count)
    {
        m_ImmediateCount = count;
    }
    const RETVAL result = AllocateSizeArrays();
    if (Failed(result))
    {
        return result;
    }
    for (unsigned int i = 0; i < count; ++i)
    {
        m_pSourceSize[RegSource(i)] = sizes[i];
    }
    return AllocateOperandArrays();
}

RETVAL CGen4PSWriteRTInstruction::ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*,
                                                  CGen4RegImmedMap* map)
{
    replacement = nullptr;
    // No other opcode has an immediate-alpha counterpart in the state table, so writes that also
    // carry depth or antialias alpha keep their alpha in a register.
    if (m_Opcode != GEN4_PSIL_WRITERT_C && m_Opcode != GEN4_PSIL_WRITERT_C_COMPR)
    {
        return RETVAL_SUCCESS;
    }
    // Neither accepted opcode has an antialias source in front, so red, green, blue and alpha are
    // sources 0 to 3.
    constexpr unsigned int kAlpha = 3;
    bool found = false;
    unsigned int alpha = 0;
    RETVAL result = FindImmediate(kAlpha, EU_REGISTER_TYPE_F, false, false, map, found, alpha);
    if (Failed(result) || !found)
    {
        return result;
    }
    const GEN4_PSIL_OPCODE opcode =
        m_Opcode == GEN4_PSIL_WRITERT_C ? GEN4_PSIL_WRITERT_C_IMMALPHA : GEN4_PSIL_WRITERT_C_IMMALPHA_COMPR;
    CGen4PSWriteRTInstruction* made = nullptr;
    // The size of red stands for all channels, since Initialize gave each of them the same one.
    // The new write therefore has the same register count per channel.
    result = Create(m_Platform, opcode, m_ExecutionSize, m_pSourceSize[RegSource(0)], made);
    if (Failed(result))
    {
        return result;
    }
    // r, g, b, hdr, mask: every old source but the alpha, in order.
    for (unsigned int from = 0, to = 0; from < m_RegSourceCount && to < made->m_RegSourceCount; ++from)
    {
        // `to` stays put while alpha is skipped, so the old header and mask, sources 4 and 5,
        // become sources 3 and 4.
        if (from == kAlpha)
        {
            continue;
        }
        const unsigned int s = RegSource(from), d = made->RegSource(to);
        // A replicated source is one register plus a component. It is rebuilt as such, since the
        // conversion reads the replicate mark and component to choose a scalar region.
        if (m_pReplicateScalar[from] != 0)
        {
            made->ConvertSourceToReplicateScalar(to, m_pSourceSlots[m_pSourceFirstSlot[s]],
                                                 m_pReplicatedComponent[from]);
        }
        else
        {
            for (unsigned int k = 0; k < m_pSourceSize[s] && k < made->m_pSourceSize[d]; ++k)
            {
                made->m_pSourceSlots[made->m_pSourceFirstSlot[d] + k] =
                    m_pSourceSlots[m_pSourceFirstSlot[s] + k];
            }
        }
        ++to;
    }
    for (unsigned int f = 0; f < m_FlagSourceCount && f < made->m_FlagSourceCount; ++f)
    {
        made->m_pSourceSlots[made->m_pSourceFirstSlot[f]] = m_pSourceSlots[m_pSourceFirstSlot[f]];
    }
    // The mark is what makes the conversion read alpha from m_pImmediates[0]; without it, it would
    // take the header for a fourth colour source. If the mark cannot be stored, the half-built
    // write is deleted and `replacement` stays null.
    if (!made->m_ImmediateSources.SetGrowing(0))
    {
        Delete(made);
        return RETVAL_OUT_OF_MEMORY;
    }
    made->m_pImmediates[0] = alpha;
    // Create leaves these settings at their defaults, so each must be carried over. A lost
    // m_bLastWrite, for example, would turn the write that ends the thread into an ordinary one.
    made->m_ColorBufferIndex = m_ColorBufferIndex;
    made->m_bPixelScoreboardClear = m_bPixelScoreboardClear;
    made->m_bLastWrite = m_bLastWrite;
    made->m_bColorSaturate = m_bColorSaturate;
    made->m_bDepthSaturate = m_bDepthSaturate;
    // The flags include the second-half bit, from which the conversion derives the compression
    // control of an 8-wide write.
    made->m_Flags = m_Flags;
    made->SetAtomicId(GetAtomicId());
    made->SetAtomic(IsAtomic());
    replacement = made;
    return result;
}

} // namespace GHAL3D
