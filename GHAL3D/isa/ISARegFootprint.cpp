// Register footprints and iterators of the scheduler, the filling of an operand slot from the
// decoded instruction (register file, number, sub-register, footprint, iterator) and the flag
// iterator of predicates and conditional modifiers.
#include "GHAL3D/isa/ISAInstInfo.h"

#include "GHAL3D/isa/ISADependenceDAG.h"

namespace GHAL3D
{
namespace ISAScheduler
{

using namespace G4HDL;

namespace
{

// Element size of a type code: 4 for 0, 1, 6, 7; 2 for 2, 3; 1 otherwise.
uint32_t ElementSize(uint32_t type)
{
    switch (type)
    {
    case 0:
    case 1:
    case 6:
    case 7:
        return 4;
    case 2:
    case 3:
        return 2;
    default:
        return 1;
    }
}

// The destination write mask x..w as bits 0..3.
uint32_t DstWriteMask(const CGen4EUInstructionDecoder& d)
{
    if (d.IsTernary())
    {
        return (d.GetTernaryDstChannelWriteMaskX() ? 1u : 0u) |
               (d.GetTernaryDstChannelWriteMaskY() ? 2u : 0u) |
               (d.GetTernaryDstChannelWriteMaskZ() ? 4u : 0u) |
               (d.GetTernaryDstChannelWriteMaskW() ? 8u : 0u);
    }
    return d.Read(EUField::DstWriteMask);
}

// The channel an Align16 source reads for destination channel c.
uint32_t SourceChannel(const CGen4EUInstructionDecoder& d, unsigned slot, unsigned c)
{
    if (d.IsTernary())
    {
        switch (c)
        {
        case 0:
            return d.GetTernarySrcChannelSelectX(slot);
        case 1:
            return d.GetTernarySrcChannelSelectY(slot);
        case 2:
            return d.GetTernarySrcChannelSelectZ(slot);
        default:
            return d.GetTernarySrcChannelSelectW(slot);
        }
    }
    // A two-source instruction has no src2 select bits, so each channel maps to itself.
    if (slot == OPND_SRC2)
    {
        return c;
    }
    // Offsets of the four 2-bit selects within the operand's dword: x and y sit at the bottom, z
    // and w from bit 16. For src1 (base 96), w is read from bits 114 and 115.
    static const uint8_t s_cChannelBits[4] = {0, 2, 16, 18};
    const unsigned base = slot == OPND_SRC0 ? 64 : 96;
    return d.Read(Field(base + s_cChannelBits[c], base + s_cChannelBits[c] + 1));
}

} // namespace

// Gives each channel four of the sixteen mask bits that stand for one register row; the & 3 keeps
// the table index in range.
uint32_t CRegFootprint::GetMaskFromChannel(EU_CHANNEL channel) const
{
    static const uint32_t sMasks[4] = {0x000F, 0x00F0, 0x0F00, 0xF000};
    return sMasks[channel & 3];
}

void CRegFootprint::Initialize(const CGen4EUInstructionDecoder& d, unsigned slot, bool threeSource)
{
    m_Valid = true;
    const bool ternary = d.IsTernary();
    if (!d.Read(EUField::AccessMode))
    {
        // Without Align16 the channels are not told apart: a whole row is marked. Size code 4,
        // which is 16 channels, marks 32 bits, the upper half standing for row m_Row + 1.
        m_Mask |= d.Read(EUField::ExecSize) == 4 ? 0xFFFFFFFFu : 0xFFFFu;
    }
    else if (slot <= OPND_DST)
    {
        const uint32_t writeMask = DstWriteMask(d);
        for (unsigned c = 0; c < 4; ++c)
        {
            if ((writeMask >> c) & 1)
            {
                // A destination marks the channels it writes, a source the channels selected for
                // them. With write mask xy and a select of z for both, the source marks 0x0F00
                // only, so a write to its x channel does not overlap.
                m_Mask |= GetMaskFromChannel(EU_CHANNEL(slot == OPND_DST ? c : SourceChannel(d, slot, c)));
            }
        }
    }
    switch (slot)
    {
    case OPND_DST:
        if (ternary)
        {
            m_Row = d.GetTernaryDstRegisterNumber();
        }
        else
        {
            // The register of an indirect operand is known only at run time, so row 0 stands in
            // for it. A three-source opcode skips the address mode test and takes the number as it
            // is.
            m_Row = (!threeSource && d.Read(EUField::DstAddrMode)) ? 0 : d.Read(Field(53, 59));
        }
        break;
    case OPND_SRC0:
    case OPND_SRC1:
    case OPND_SRC2:
        if (ternary)
        {
            m_Row = d.GetTernarySrcRegisterNumber(slot);
        }
        else if (slot == OPND_SRC2)
        {
            m_Row = 0;
        }
        else
        {
            const unsigned base = slot == OPND_SRC0 ? 64 : 96;
            m_Row = (!threeSource && d.Read(Bit(base + 15))) ? 0 : d.Read(Field(base + 5, base + 12));
        }
        break;
    default:
        break;
    }
}

// Returns the overlapping mask bits, or 0 when the footprints are disjoint. Bits 16 to 31 of a
// mask belong to the next row, so neighbouring rows are compared after shifting the lower one
// down: row 4 with 0xFFFFFFFF and row 5 with 0x00F0 give 0x00F0. In that case the result counts
// from the higher row. Rows two or more apart cannot meet.
uint32_t CRegFootprint::operator&(const CRegFootprint& b) const
{
    if (m_Row == b.m_Row)
    {
        return m_Mask & b.m_Mask;
    }
    if (m_Row - 1 == b.m_Row)
    {
        return (b.m_Mask >> 16) & m_Mask;
    }
    if (m_Row + 1 == b.m_Row)
    {
        return (m_Mask >> 16) & b.m_Mask;
    }
    return 0;
}

// Equal means the same bits covered, even when the first rows differ: row 4 with 0x00F00000 equals
// row 5 with 0x00F0. For that the lower footprint must leave its own first row empty and the
// higher one must not reach past its first row.
bool CRegFootprint::operator==(const CRegFootprint& b) const
{
    if (m_Row == b.m_Row)
    {
        return m_Mask == b.m_Mask;
    }
    if (m_Row - 1 == b.m_Row)
    {
        return m_Mask <= 0xFFFF && (m_Mask & 0xFFFF) == (b.m_Mask >> 16) && (b.m_Mask & 0xFFFF) == 0;
    }
    if (m_Row + 1 == b.m_Row)
    {
        return b.m_Mask <= 0xFFFF && (b.m_Mask & 0xFFFF) == (m_Mask >> 16) && (m_Mask & 0xFFFF) == 0;
    }
    return false;
}

bool CRegIterator::ContainsRegister(uint32_t reg) const
{
    // Consecutive registers need just a range test; the sum is taken in 64 bits so that it cannot
    // wrap. With a count of 0 both this test and the loop below find nothing.
    if (m_Stride == 1)
    {
        return m_First <= reg && uint64_t(reg) < uint64_t(m_First) + m_Count;
    }
    for (uint32_t i = 0; i < m_Count; ++i)
    {
        if (reg == m_First + i * m_Stride)
        {
            return true;
        }
        // With stride 0 each step would name the same register, so one comparison is enough.
        if (m_Stride == 0)
        {
            break;
        }
    }
    return false;
}

// Walks a copy, which leaves this iterator's own position alone, and looks up each register in the
// other. Only numbers are compared, not register types, so GRF 3 and MRF 3 would count as a clash;
// the caller has to match the types first.
bool CRegIterator::CheckInterfere(CRegIterator other) const
{
    CRegIterator mine = *this;
    uint32_t reg;
    while (mine.GetNextRegister(reg))
    {
        if (other.ContainsRegister(reg))
        {
            return true;
        }
    }
    return false;
}

// Fills the slot in dependent steps: footprint, then register file and number, and last the
// iterator, which reads both. Fields are taken partly through d and partly from info's
// instruction, so d must already be set to that same instruction.
void COpndInfo::Use(const CInstInfo* info, OpndRegType k, const CGen4EUInstructionDecoder& d)
{
    // Without accumulator write enable the slot is only marked unused; its other fields keep their
    // old values and must not be read.
    if (k == OPND_ACC_WRITE && !info->m_AccWrEnable)
    {
        m_Used = false;
        return;
    }
    m_Used = true;
    const bool threeSource = info->IsThreeSourceOpcode();
    const bool ternary = d.IsTernary();
    m_Footprint.Initialize(d, k, threeSource);
    m_ArfKind = 0;
    m_Indirect = false;
    m_RegNum = 0;
    m_SubRegNum = 0;
    const SEUInstruction& inst = *info->m_pInstruction;
    switch (k)
    {
    case OPND_DST:
    {
        m_RegFile = ternary ? uint32_t(d.GetTernaryDstRegisterFile()) : inst.Get(EUField::DstRegFile);
        const uint32_t type = ternary ? inst.Get(EUField::Ternary::DstType) : inst.Get(EUField::DstType);
        // The offset is in bytes here. With m_AccessMode 1 all five bits count, otherwise bit 52
        // alone, worth 16 bytes. The division below turns it into an element index: byte 20 of a
        // 4-byte type is element 5.
        uint32_t sub = ternary ? d.GetTernaryDstSubRegisterNumber()
                               : (info->m_AccessMode == 1 ? inst.Get(48, 52) : inst.Get(52, 52) * 16);
        sub /= ElementSize(type);
        const bool indirect = !threeSource && !ternary && inst.GetBit(63);
        if (m_RegFile == EU_REGISTER_FILE_IMM)
        {
            break;
        }
        if (m_RegFile == EU_REGISTER_FILE_ARF)
        {
            // An architecture register number splits into a kind in the high four bits and an
            // index in the low four: 0x31 is kind 0x30, a flag, with index 1.
            m_ArfKind = inst.Get(57, 60) * 16;
            m_Indirect = !ternary && inst.GetBit(63);
            if (!m_Indirect)
            {
                m_RegNum = inst.Get(53, 56);
                m_SubRegNum = sub;
                if (m_ArfKind == 0x30)
                {
                    // Flags are tracked under one flat number, so register and sub-register are
                    // merged here; m_SubRegNum has to be set first because it is an input.
                    m_RegNum = info->PlatformGetFlagRegNum(m_RegNum, m_SubRegNum);
                }
            }
            break;
        }
        m_Indirect = indirect;
        if (!indirect)
        {
            // Bit 60 is left out of the number. For an MRF destination it is not part of the
            // register but selects the stride of 4 in InitializeRegIterator.
            m_RegNum = ternary ? d.GetTernaryDstRegisterNumber() : inst.Get(53, 59);
            m_SubRegNum = sub;
        }
        break;
    }
    case OPND_SRC0:
    case OPND_SRC1:
    case OPND_SRC2:
    {
        const unsigned base = k == OPND_SRC0 ? 64 : 96;
        if (ternary)
        {
            m_RegFile = d.GetTernarySrcRegisterFile(k);
        }
        else
        {
            m_RegFile = k == OPND_SRC0 ? inst.Get(EUField::Src0RegFile)
                                       : (k == OPND_SRC1 ? inst.Get(EUField::Src1RegFile)
                                                         : uint32_t(EU_REGISTER_FILE_GRF));
        }
        const bool indirect = !ternary && k != OPND_SRC2 && inst.GetBit(base + 15);
        const uint32_t reg =
            ternary ? d.GetTernarySrcRegisterNumber(k) : (k == OPND_SRC2 ? 0 : inst.Get(base + 5, base + 12));
        uint32_t sub = 0;
        if (ternary)
        {
            sub = d.GetTernarySrcSubRegisterNumber(k);
        }
        else if (k != OPND_SRC2)
        {
            sub = info->m_AccessMode == 1 ? inst.Get(base, base + 4) : inst.Get(base + 4, base + 4) * 16;
        }
        uint32_t type = 0;
        if (ternary)
        {
            type = inst.Get(EUField::Ternary::SrcType);
        }
        else if (k != OPND_SRC2)
        {
            type = k == OPND_SRC0 ? inst.Get(EUField::Src0Type) : inst.Get(EUField::Src1Type);
        }
        // These sources keep register and sub-register number 0.
        if (m_RegFile == EU_REGISTER_FILE_IMM || m_RegFile == EU_REGISTER_FILE_MRF)
        {
            break;
        }
        if (m_RegFile == EU_REGISTER_FILE_GRF)
        {
            if (threeSource)
            {
                m_RegNum = reg;
                m_SubRegNum = sub;
                break;
            }
            m_Indirect = indirect;
            if (!indirect)
            {
                m_RegNum = reg;
                m_SubRegNum = sub / ElementSize(type);
            }
            break;
        }
        // Architecture file.
        m_ArfKind = k == OPND_SRC2 ? 0 : inst.Get(base + 9, base + 12) * 16;
        m_Indirect = indirect;
        if (!indirect)
        {
            m_RegNum = k == OPND_SRC2 ? 0 : inst.Get(base + 5, base + 8);
            m_SubRegNum = sub / ElementSize(type);
            if (m_ArfKind == 0x30)
            {
                m_RegNum = info->PlatformGetFlagRegNum(m_RegNum, m_SubRegNum);
            }
        }
        break;
    }
    case OPND_MSG_PAYLOAD:
        m_RegFile = EU_REGISTER_FILE_MRF;
        m_RegNum = info->PlatformGetMsgRegNum();
        break;
    // The implicit accumulator slots have no operand field to decode; kind 0x20 makes the iterator
    // setup class them as ARF_ACC.
    default: // implicit accumulator
        m_RegFile = EU_REGISTER_FILE_ARF;
        m_ArfKind = 0x20;
        break;
    }
    InitializeRegIterator(k, info, d);
}

// Derives the register type and the list of registers touched. The starting count is one register
// per eight channels, at least one, so 16 channels give 2 and 4 channels give 1; the cases below
// replace it where the operand does not follow the execution size. m_RegFile, m_ArfKind and
// m_RegNum must be set already.
void COpndInfo::InitializeRegIterator(OpndRegType k, const CInstInfo* info,
                                      const CGen4EUInstructionDecoder& d)
{
    const SEUInstruction& inst = *info->m_pInstruction;
    uint32_t count = info->m_ExecSize / 8;
    if (count == 0)
    {
        count = 1;
    }
    if (info->m_IsCompressed && info->m_AccessMode == 1 && (k == OPND_SRC0 || k == OPND_SRC1))
    {
        const unsigned base = k == OPND_SRC0 ? 85 : 117;
        // These four bits are the vertical stride. At zero, both halves of a compressed
        // instruction read the same row, so one register is counted instead of two.
        if (inst.Get(base, base + 3) == 0)
        {
            count = 1;
        }
    }
    switch (m_RegFile)
    {
    case EU_REGISTER_FILE_IMM:
        m_RegType = IMM;
        return;
    case EU_REGISTER_FILE_GRF:
        m_RegType = GRF;
        break;
    case EU_REGISTER_FILE_MRF:
        m_RegType = MRF;
        break;
    default:
        if (m_ArfKind == 0x30)
        {
            m_RegType = ARF_FLAG;
        }
        else if (m_ArfKind == 0x20)
        {
            m_RegType = ARF_ACC;
        }
        else
        {
            m_RegType = ARF_OTHER;
            // Other architecture registers are tracked per kind, with one entry for all of a
            // kind's registers: kind 0x10 uses entry 1. Kind 0 is the null register, whose count
            // of 0 keeps it out of the dependences.
            m_RegIterator.Initialize(ARF_OTHER, m_ArfKind / 16, 0, m_ArfKind == 0 ? 0 : 1);
            return;
        }
        break;
    }
    const SendMsgDescriptor* send = info->m_IsSend ? info->m_pSendDescriptor : nullptr;
    const bool decoded = send != nullptr && send->m_IsDecoded;
    uint32_t stride = 1;
    switch (k)
    {
    case OPND_SRC0:
        // A plane instruction reads one register of coefficients from src0 whatever its width, and
        // two registers per eight channels from src1: 16 channels give 1 and 4.
        if (info->m_Opcode == EU_OPCODE_PLANE)
        {
            count = 1;
        }
        if (info->m_IsSend)
        {
            // An undecoded message has no known length, so its operands list no registers; the
            // iterator alone cannot show its dependences.
            if (!decoded)
            {
                count = 0;
            }
            else if (send->m_PayloadInSrc0)
            {
                count = send->m_MessageLength;
            }
        }
        break;
    case OPND_SRC1:
        if (info->m_Opcode == EU_OPCODE_PLANE)
        {
            count *= 2;
        }
        break;
    case OPND_DST:
    {
        if (info->m_IsSend)
        {
            // A send writes as many registers as its response length, whatever its execution size;
            // a length of 0 means it writes none.
            count = decoded ? send->m_ResponseLength : 0;
        }
        const uint32_t file =
            d.IsTernary() ? uint32_t(d.GetTernaryDstRegisterFile()) : inst.Get(EUField::DstRegFile);
        // With bit 60 set, the two halves of an MRF write lie four registers apart: number 2 with
        // a count of 2 covers MRF 2 and 6.
        if (file == EU_REGISTER_FILE_MRF && inst.GetBit(60))
        {
            stride = 4;
        }
        break;
    }
    case OPND_MSG_PAYLOAD:
        count = decoded ? send->m_MessageLength : 0;
        break;
    case OPND_ACC_WRITE:
    case OPND_ACC_READ:
        // The implicit accumulator gets an empty iterator; m_RegType still says ARF_ACC.
        m_RegIterator.Initialize(RegisterType(m_RegType), 0, 0, 0);
        return;
    default:
        break;
    }
    m_RegIterator.Initialize(RegisterType(m_RegType), m_RegNum, stride, count);
}

CRegIterator CInstInfo::GetFlagRegIterator(bool used) const
{
    if (!used)
    {
        return CRegIterator(ARF_FLAG, 0, 0, 0);
    }
    CGen4EUInstructionDecoder& d = Decoder();
    // The decoder is handed out by reference, so this const method still redirects it to its own
    // instruction; code decoding another one must set it again afterwards. The ternary flag setup
    // comes before the flag number is read.
    d.SetInstruction(m_pInstruction);
    d.InitializeTernaryFlag();
    uint32_t f = d.GetFlagRegisterNumber();
    switch (m_ExecSize)
    {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        // A flag register number covers 16 channels. Quarters 2 and 3 are channels 16 to 31, so on
        // generation 7 flag 0 becomes flag 1; an odd number already names the upper half and
        // stays.
        if (Platform().Platform.RenderCore == GHAL3D::GFXCORE_GEN7 && (f & 1) == 0 &&
            (d.GetQtrControl() == 2 || d.GetQtrControl() == 3))
        {
            f += 1;
        }
        return CRegIterator(ARF_FLAG, f, 0, 1);
    // 32 channels need two consecutive flag registers.
    case 32:
        return CRegIterator(ARF_FLAG, f, 1, 2);
    // An unexpected execution size yields an empty iterator, as for an unused flag.
    default:
        return CRegIterator(ARF_FLAG, 0, 0, 0);
    }
}

} // namespace ISAScheduler
} // namespace GHAL3D
