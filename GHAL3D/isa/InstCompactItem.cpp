// The compaction items and labels: factories, and DoCompact/UnCompact of the generation 4 and
// generation 6 sets (index searches over the tables, the 8-byte word built from the indices).
#include "GHAL3D/isa/InstCompaction.h"

#include "GHAL3D/base/ObjectProtocol.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Native fields the index tables stand for.
uint32_t ControlKey(const SEUInstruction& i)
{
    // Bit 31 is moved next to the sixteen bits 8 to 23, giving a 17-bit key; the search mask
    // 0x1FFFF covers exactly these. Expand splits the table entry at the same place, so both must
    // change together.
    return i.Get(8, 23) | (i.Get(31, 31) << 16);
}
uint32_t DataTypeKey(const SEUInstruction& i)
{
    // Fifteen bits from 32 to 46 with bits 61 to 63 above them: 18 bits, mask 0x3FFFF.
    return i.Get(32, 46) | (i.Get(61, 63) << 15);
}
uint32_t SubRegKey(const SEUInstruction& i)
{
    // Destination, src0 and src1 take five bits each from the bottom up. The order matters: the
    // generation 6 search drops the sources by shortening the mask from the top.
    return i.Get(48, 52) | (i.Get(64, 68) << 5) | (i.Get(96, 100) << 10);
}

// Writes the fields common to both sets into a zeroed 16-byte word.
SEUInstruction BuildCompacted(const SEUInstruction& n, uint32_t control, uint32_t dataType, uint32_t subReg,
                              uint32_t src0, uint32_t src1)
{
    SEUInstruction c = {};
    c.Set(EUField::Compact::Opcode, n.Get(EUField::Opcode));
    c.Set(EUField::Compact::Breakpoint, n.Get(30, 30));
    c.Set(EUField::Compact::ControlIndex, control);
    c.Set(EUField::Compact::DataTypeIndex, dataType);
    c.Set(EUField::Compact::SubRegIndex, subReg);
    c.Set(EUField::Compact::NativeBit28, n.Get(28, 28));
    c.Set(EUField::Compact::ConditionalModifier, n.Get(24, 27));
    c.Set(EUField::Compact::FlagSubRegNum, n.Get(89, 89));
    c.Set(EUField::Compact::Compacted, 1);
    // The src0 index is stored in two pieces, the low two bits apart from the rest: 13 is kept as
    // 1 and 3, and Expand rebuilds it as 1 + 3 * 4.
    c.Set(EUField::Compact::Src0IndexLow, src0 & 3);
    c.Set(EUField::Compact::Src0IndexHigh, src0 >> 2);
    c.Set(EUField::Compact::Src1Index, src1);
    c.Set(EUField::Compact::DstRegNum, n.Get(53, 60));
    c.Set(EUField::Compact::Src0RegNum, n.Get(69, 76));
    c.Set(EUField::Compact::Src1RegNum, n.Get(101, 108));
    return c;
}

// The native word of a compacted one from a table set (without the generation 6 immediate).
SEUInstruction Expand(const SEUInstruction& c, const SEUCompactTables& t)
{
    SEUInstruction n = {};
    // A word without the compaction bit is not expanded; the result is all zero, not a copy of the
    // input.
    if (!c.GetBit(29))
    {
        return n;
    }
    n.Set(EUField::Opcode, c.Get(EUField::Compact::Opcode));
    // Only the opcode is restored for this instruction; its other bits are not table indices.
    if (c.Get(EUField::Compact::Opcode) == EU_OPCODE_NENOP)
    {
        return n;
    }
    const uint32_t control = t.control[c.Get(EUField::Compact::ControlIndex)];
    const uint32_t dataType = t.dataType[c.Get(EUField::Compact::DataTypeIndex)];
    const uint32_t subReg = t.subReg[c.Get(EUField::Compact::SubRegIndex)];
    const uint32_t src0 =
        c.Get(EUField::Compact::Src0IndexLow) | (c.Get(EUField::Compact::Src0IndexHigh) << 2);
    n.Set(8, 23, control & 0xFFFF);
    n.Set(31, 31, control >> 16);
    n.Set(24, 27, c.Get(EUField::Compact::ConditionalModifier));
    n.Set(28, 28, c.Get(EUField::Compact::NativeBit28));
    n.Set(30, 30, c.Get(EUField::Compact::Breakpoint));
    n.Set(32, 46, dataType & 0x7FFF);
    n.Set(61, 63, dataType >> 15);
    n.Set(48, 52, subReg & 0x1F);
    n.Set(64, 68, (subReg >> 5) & 0x1F);
    n.Set(96, 100, (subReg >> 10) & 0x1F);
    n.Set(53, 60, c.Get(EUField::Compact::DstRegNum));
    n.Set(69, 76, c.Get(EUField::Compact::Src0RegNum));
    n.Set(101, 108, c.Get(EUField::Compact::Src1RegNum));
    n.Set(77, 88, t.source[src0]);
    n.Set(109, 120, t.source[c.Get(EUField::Compact::Src1Index)]);
    n.Set(89, 89, c.Get(EUField::Compact::FlagSubRegNum));
    return n;
}

bool Found(uint32_t index)
{
    return index != EU_COMPACT_NO_INDEX;
}

} // namespace

// Reads a full 16-byte instruction, so the caller's buffer must hold that much. Null leaves the
// item zeroed.
CBasicInstCompaction::CBasicInstCompaction(const unsigned char* instruction) : m_Instruction{}
{
    if (instruction != nullptr)
    {
        std::memcpy(&m_Instruction, instruction, sizeof(m_Instruction));
    }
}

// Picks the item class by render core and returns it holding one reference, which the caller gives
// back through Delete. On any failure out stays null.
RETVAL CBasicInstCompaction::Create(const PLATFORM_STR& platform, const unsigned char* instruction,
                                    CBasicInstCompaction*& out)
{
    out = nullptr;
    CBasicInstCompaction* item = nullptr;
    switch (platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN6:
        item = new CGen6InstCompactItem(instruction);
        break;
    case GHAL3D::GFXCORE_GEN5:
    case GHAL3D::GFXCORE_GEN5_75:
        item = new CGen4InstCompactItem(instruction);
        break;
    default:
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    if (item == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The reference is taken before Initialize so that the failure path can destroy the item with
    // a single Release.
    item->AddRef();
    const RETVAL result = item->Initialize();
    if (Failed(result))
    {
        item->Release();
        return result;
    }
    out = item;
    return result;
}

void CBasicInstCompaction::Delete(CBasicInstCompaction*& item)
{
    DeleteObject(item);
}

RETVAL CGen4InstCompactLabel::Create(CGen4InstCompactLabel*& out)
{
    return CompleteCreateNoInit(new CGen4InstCompactLabel(), out);
}

void CGen4InstCompactLabel::Delete(CGen4InstCompactLabel*& label)
{
    DeleteObject(label);
}

bool CGen4InstCompactItem::DoCompact()
{
    const SEUInstruction& n = m_Instruction;
    // Bit 29 marks a word that is already compacted. Bits 28 and 127 rule out compaction in this
    // set; bit 127 is not carried over by BuildCompacted and would be lost.
    if (n.GetBit(29) || n.GetBit(127) || n.GetBit(28))
    {
        return false;
    }
    const SEUCompactTables& t = g_cGen4CompactTables;
    const uint32_t control = EUCompactFind(t.control, ControlKey(n), 0x1FFFF);
    const uint32_t dataType = EUCompactFind(t.dataType, DataTypeKey(n), 0x3FFFF);
    const uint32_t subReg = EUCompactFind(t.subReg, SubRegKey(n), 0x7FFF);
    const uint32_t src0 = EUCompactFind(t.source, n.Get(77, 88), 0xFFF);
    const uint32_t src1 = EUCompactFind(t.source, n.Get(109, 120), 0xFFF);
    // Each key must have an entry in its table; one miss leaves the instruction native and
    // unchanged.
    if (!Found(control) || !Found(dataType) || !Found(subReg) || !Found(src0) || !Found(src1))
    {
        return false;
    }
    // n refers to m_Instruction itself, so the compacted word is built completely as a separate
    // value before it replaces the source.
    m_Instruction = BuildCompacted(n, control, dataType, subReg, src0, src1);
    return true;
}

SEUInstruction CGen4InstCompactItem::UnCompact() const
{
    return Expand(m_Instruction, g_cGen4CompactTables);
}

bool CGen6InstCompactItem::DoCompact()
{
    SEUInstruction& n = m_Instruction;
    if (n.GetBit(29))
    {
        return false;
    }
    const uint32_t opcode = n.Get(EUField::Opcode);
    if (opcode == EU_OPCODE_NENOP)
    {
        // Placed and copied as 8 bytes from now on, but does not count as compacted.
        n.SetBit(29, true);
        return false;
    }
    // mad and lrp use the three-source layout, where the bit ranges read by the keys hold other
    // fields. The flow-control instructions keep jump distances in operand positions, which the
    // tables cannot express.
    switch (opcode)
    {
    case EU_OPCODE_MAD:
    case EU_OPCODE_LRP:
    case EU_OPCODE_IF:
    case EU_OPCODE_ELSE:
    case EU_OPCODE_ENDIF:
    case EU_OPCODE_CASE:
    case EU_OPCODE_WHILE:
    case EU_OPCODE_BREAK:
    case EU_OPCODE_CONT:
    case EU_OPCODE_HALT:
    case EU_OPCODE_FORK: // its JIP field is the destination operand, as for if
        return false;
    default:
        break;
    }
    if (n.GetBit(127))
    {
        return false;
    }
    const SEUCompactTables& t = g_cGen6CompactTables;
    const bool src0Imm = n.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_IMM;
    const bool src1Imm = n.Get(EUField::Src1RegFile) == EU_REGISTER_FILE_IMM;
    const uint32_t control = EUCompactFind(t.control, ControlKey(n), 0x1FFFF);
    const uint32_t dataType = EUCompactFind(t.dataType, DataTypeKey(n), 0x3FFFF);
    uint32_t subReg;
    // With an immediate, dword 3 holds its value, so the src1 bits of the key are not a
    // sub-register. An immediate of 7 in src1 puts 0x1C00 into the key, which mask 0x3FF removes.
    // An immediate in src0 leaves only the destination's five bits to match.
    if (src0Imm)
    {
        subReg = EUCompactFind(t.subReg, SubRegKey(n), 0x1F);
    }
    else if (src1Imm)
    {
        subReg = EUCompactFind(t.subReg, SubRegKey(n), 0x3FF);
    }
    else
    {
        subReg = EUCompactFind(t.subReg, SubRegKey(n), 0x7FFF);
    }
    // An immediate src0 has no region to look up; index 0 is stored and Expand fills bits 77 to 88
    // from the first source entry.
    const uint32_t src0 = src0Imm ? 0 : EUCompactFind(t.source, n.Get(77, 88), 0xFFF);
    uint32_t src1 = 0;
    const int32_t immediate = int32_t(n.DW[3]);
    if (src0Imm || src1Imm)
    {
        // The compacted form has room for a 13-bit signed immediate, so 4095 fits and 4096 keeps
        // the instruction native.
        if (immediate < -4096 || immediate > 4095)
        {
            return false;
        }
    }
    else
    {
        src1 = EUCompactFind(t.source, n.Get(109, 120), 0xFFF);
    }
    if (!Found(control) || !Found(dataType) || !Found(subReg) || !Found(src0) || !Found(src1))
    {
        return false;
    }
    SEUInstruction c = BuildCompacted(n, control, dataType, subReg, src0, src1);
    if (src0Imm || src1Imm)
    {
        // Written after BuildCompacted, which has already filled the src1 fields from the native
        // word, so the immediate wins. The value is split into eight low and five high bits: 300,
        // or 0x12C, becomes 0x2C and 1.
        c.Set(EUField::Compact::ImmediateLow, uint32_t(immediate) & 0xFF);
        c.Set(EUField::Compact::ImmediateHigh, (uint32_t(immediate) >> 8) & 0x1F);
    }
    m_Instruction = c;
    return true;
}

SEUInstruction CGen6InstCompactItem::UnCompact() const
{
    const SEUInstruction& c = m_Instruction;
    SEUInstruction n = Expand(c, g_cGen6CompactTables);
    if (!c.GetBit(29) || c.Get(EUField::Compact::Opcode) == EU_OPCODE_NENOP)
    {
        return n;
    }
    n.SetBit(7, false);
    // Bit 8 is the access mode restored from the control entry, so this can run only after Expand.
    // In Align16 the destination stride is set to 0 whatever the data type entry held.
    if (n.GetBit(8))
    {
        n.Set(EUField::DstHorzStride, 0);
    }
    if (n.Get(EUField::Src0RegFile) == EU_REGISTER_FILE_IMM ||
        n.Get(EUField::Src1RegFile) == EU_REGISTER_FILE_IMM)
    {
        const uint32_t imm13 =
            c.Get(EUField::Compact::ImmediateLow) | (c.Get(EUField::Compact::ImmediateHigh) << 8);
        // Shifting up by 19 and back as a signed number copies bit 12 into the upper bits: 0x1FFF
        // becomes -1 and 0x12C stays 300. The whole dword is replaced, including the src1 fields
        // Expand put there.
        n.DW[3] = uint32_t(int32_t(imm13 << 19) >> 19);
    }
    return n;
}

} // namespace GHAL3D
