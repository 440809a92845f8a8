// The generation 6 compaction pass (render core 8): an array of items with an end item, JIP/UIP
// labels of the generation 6 flow control, offsets assigned as the instructions compact, jump fields
// rewritten in 8-byte units (compacted jumps in their 13-bit immediate) and the copy back.
#include "GHAL3D/isa/InstCompaction.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

namespace
{

// Shortens a generation 6 instruction stream in place, working on an array with one item per
// instruction plus an end item that stands for the position after the last one. GenerateLabel ties
// each jump to its target by label id while all instructions are still full size, and sizes the
// offset table. Compact shrinks the items and records the new offset of each label. CommitLabels
// and InstListCopy rely on those offsets and sizes, so they belong after a Compact that returned
// true.
const PLATFORM_STR s_cGen6ItemPlatform = {0, 0, 0, GHAL3D::GFXCORE_GEN6};

bool IsInstructionPointer(uint32_t file, uint32_t reg)
{
    return file == EU_REGISTER_FILE_ARF && reg >= 0xA0 && reg <= 0xAF;
}

// The value of a jump field of a compacted instruction: bits 0-7 in 56-63, bits 8-12 in 35-39.
void SetCompactImmediate(SEUInstruction& c, int64_t value)
{
    // The two parts form a 13-bit two's complement number, so the value must lie between -4096 and
    // 4095. For example, -3 is stored as 0xFD in the low part and 0x1F in the high part.
    c.Set(EUField::Compact::ImmediateLow, uint32_t(value) & 0xFF);
    c.Set(EUField::Compact::ImmediateHigh, (uint32_t(value) >> 8) & 0x1F);
}

// Writes the immediate where the item's present form keeps it. The value must already be in the
// unit of the instruction: bytes for add ip, 8-byte units for jmpi and call.
void SetJumpImmediate(CGen6InstCompactItem& item, int64_t value)
{
    if (item.IsCompacted())
    {
        SetCompactImmediate(item.Instruction(), value);
    }
    else
    {
        item.Instruction().DW[3] = uint32_t(int32_t(value));
    }
}

} // namespace

CGen6InstCompactBlock::~CGen6InstCompactBlock()
{
    // The items go first, because the array holds only pointers to them.
    DeleteInstArray();
    m_InstArray.Delete();
    m_LabelOffsets.Delete();
}

RETVAL CGen6InstCompactBlock::Initialize()
{
    m_ByteCount = m_pProgram->GetTotal();
    m_InstCount = m_ByteCount / EU_INSTRUCTION_SIZE;
    m_pLinear = m_pProgram->GetLinearAddress();
    if (m_pLinear == nullptr && m_InstCount != 0)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // One slot more than there are instructions, for the end item; the first test keeps the
    // addition from wrapping to 0.
    if (m_InstCount == 0xFFFFFFFFu || !m_InstArray.CreateArray(m_InstCount + 1))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i <= m_InstCount; ++i)
    {
        // Null in every slot lets DeleteInstArray tell which ones CreateInstArray never reached if
        // it stops early.
        m_InstArray.SetElement(i, nullptr);
    }
    return CreateInstArray();
}

RETVAL CGen6InstCompactBlock::CreateInstArray()
{
    for (uint32_t i = 0; i <= m_InstCount; ++i)
    {
        // The end item is created without instruction bytes; it exists to collect the labels of
        // jumps that leave the program at its end.
        const unsigned char* bytes = i < m_InstCount ? m_pLinear + size_t(i) * EU_INSTRUCTION_SIZE : nullptr;
        CBasicInstCompaction* item = nullptr;
        const RETVAL result = CBasicInstCompaction::Create(s_cGen6ItemPlatform, bytes, item);
        if (Failed(result))
        {
            return result;
        }
        if (!m_InstArray.SetElement(i, static_cast<CGen6InstCompactItem*>(item)))
        {
            CBasicInstCompaction::Delete(item);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

void CGen6InstCompactBlock::DeleteInstArray()
{
    const uint32_t count = m_InstArray.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        CBasicInstCompaction* item = m_InstArray.GetElement(i);
        CBasicInstCompaction::Delete(item);
        m_InstArray.SetElement(i, nullptr);
    }
}

uint32_t CGen6InstCompactBlock::NewLabel()
{
    return m_NextLabel++;
}

// Attaches a label to the item the given number of instructions away. The target may equal
// m_InstCount: with 10 instructions, index 8 and distance 2 reach the end item, while distance 3
// is refused. Only a memory failure sets m_Failure, which tells it apart from a target out of
// range.
bool CGen6InstCompactBlock::LabelTargetIns(int64_t index, int64_t distance, uint32_t id)
{
    const int64_t target = index + distance;
    if (target < 0 || target > int64_t(m_InstCount))
    {
        return false;
    }
    if (!Item(uint32_t(target))->m_TargetList.AddTail(id))
    {
        m_Failure = RETVAL_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

bool CGen6InstCompactBlock::GenerateLabel()
{
    for (uint32_t i = 0; i < m_InstCount; ++i)
    {
        CGen6InstCompactItem& item = *Item(i);
        const SEUInstruction& inst = item.Instruction();
        // Jump fields count 8-byte units and each instruction still takes two of them, so a field
        // of 6 means 3 instructions ahead and -4 means 2 back. All three readings are made up
        // front, but only the one that fits the opcode is used below.
        const int64_t jip48 = int16_t(inst.Get(EUField::Gen6JIP)) / 2;
        const int64_t jip96 = int16_t(inst.Get(EUField::Gen6BreakJIP)) / 2;
        const int64_t uip = int16_t(inst.Get(EUField::Gen6BreakUIP)) / 2;
        switch (inst.Get(EUField::Opcode))
        {
        case EU_OPCODE_ADD:
            // An add is a jump only if both its destination and its first source are the
            // instruction pointer; other adds get no label.
            if (!IsInstructionPointer(inst.Get(32, 33), inst.Get(53, 60)) ||
                !IsInstructionPointer(inst.Get(37, 38), inst.Get(69, 76)))
            {
                break;
            }
            item.m_JumpLabel = NewLabel();
            if (!LabelTargetIns(i, int64_t(inst.DW[3] / 16), item.m_JumpLabel))
            {
                return false;
            }
            break;
        case EU_OPCODE_JMPI:
            if (inst.Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
            {
                break;
            }
            item.m_JumpLabel = NewLabel();
            // jmpi counts from the next instruction, hence the extra one: a field of 6 leads to
            // the item 4 places on.
            if (!LabelTargetIns(i, jip96 + 1, item.m_JumpLabel))
            {
                return false;
            }
            break;
        case EU_OPCODE_IF:
        case EU_OPCODE_ELSE:
        case EU_OPCODE_ENDIF:
        case EU_OPCODE_CASE:
        case EU_OPCODE_WHILE:
        case EU_OPCODE_FORK: // carries a JIP like if
            item.m_JipLabel = NewLabel();
            if (!LabelTargetIns(i, jip48, item.m_JipLabel))
            {
                return false;
            }
            break;
        case EU_OPCODE_BREAK:
        case EU_OPCODE_CONT:
        case EU_OPCODE_HALT:
            // These carry two targets, so each gets two labels, which CommitLabels later packs
            // into one word.
            item.m_JipLabel = NewLabel();
            if (!LabelTargetIns(i, jip96, item.m_JipLabel))
            {
                return false;
            }
            item.m_UipLabel = NewLabel();
            if (!LabelTargetIns(i, uip, item.m_UipLabel))
            {
                return false;
            }
            break;
        case EU_OPCODE_CALL:
            item.m_JumpLabel = NewLabel();
            // Unlike jmpi, the distance of a call is taken from the call itself, so nothing is
            // added.
            if (!LabelTargetIns(i, jip96, item.m_JumpLabel))
            {
                return false;
            }
            break;
        default:
            break;
        }
    }
    // Room for every label offset now, so that Compact cannot run out of memory.
    if (!m_LabelOffsets.CreateArray(m_NextLabel))
    {
        m_Failure = RETVAL_OUT_OF_MEMORY;
        return false;
    }
    return true;
}

bool CGen6InstCompactBlock::Compact()
{
    if (m_InstCount == 0)
    {
        return false;
    }
    bool any = false;
    for (uint32_t i = 0; i < m_InstCount; ++i)
    {
        if (Item(i)->DoCompact())
        {
            any = true;
        }
    }
    // With nothing compacted no offsets are assigned, and the stream can stay as it is.
    if (!any)
    {
        return false;
    }
    int64_t offset = 0;
    for (uint32_t i = 0; i <= m_InstCount; ++i)
    {
        CGen6InstCompactItem& item = *Item(i);
        for (kSTD::CLinkedList<uint32_t, CAllocator>::CIterator t = item.m_TargetList.Begin();
             t != item.m_TargetList.End(); ++t)
        {
            // The label gets the offset before this item's size is added, which is where the item
            // starts. With sizes 8, 16 and 8 the items start at 0, 8 and 24, and a label on the
            // end item gets 32.
            if (!m_LabelOffsets.SetElement(*t, offset))
            {
                m_Failure = RETVAL_OUT_OF_MEMORY;
                return false;
            }
        }
        if (i < m_InstCount)
        {
            item.m_Offset = uint32_t(offset);
            offset += item.Size();
        }
    }
    return true;
}

// Rewrites each labelled jump from the distance between its own new offset and that of its label.
// A label id of 0 means there is nothing to rewrite.
RETVAL CGen6InstCompactBlock::CommitLabels()
{
    for (uint32_t i = 0; i < m_InstCount; ++i)
    {
        CGen6InstCompactItem& item = *Item(i);
        SEUInstruction& inst = item.Instruction();
        const int64_t off = item.m_Offset;
        switch (inst.Get(EUField::Opcode))
        {
        case EU_OPCODE_ADD:
            if (item.m_JumpLabel != 0)
            {
                SetJumpImmediate(item, m_LabelOffsets.GetElement(item.m_JumpLabel) - off);
            }
            break;
        case EU_OPCODE_JMPI:
            if (item.m_JumpLabel != 0)
            {
                const int64_t d = (m_LabelOffsets.GetElement(item.m_JumpLabel) - off) / 8;
                // The jump's own size is taken off, one unit if compacted and two if not. For a
                // target 48 bytes away, d is 6, and the stored value is 5 or 4.
                SetJumpImmediate(item, item.IsCompacted() ? d - 1 : d - 2);
            }
            break;
        case EU_OPCODE_IF:
        case EU_OPCODE_ELSE:
        case EU_OPCODE_ENDIF:
        case EU_OPCODE_CASE:
        case EU_OPCODE_WHILE:
        case EU_OPCODE_FORK:
            if (item.m_JipLabel != 0)
            {
                // The full-size field is written without asking IsCompacted, so these instructions
                // must still be full size here; the same holds for break, cont and halt below.
                inst.Set(EUField::Gen6JIP, uint32_t((m_LabelOffsets.GetElement(item.m_JipLabel) - off) / 8));
            }
            break;
        case EU_OPCODE_BREAK:
        case EU_OPCODE_CONT:
        case EU_OPCODE_HALT:
            if (item.m_JipLabel != 0 && item.m_UipLabel != 0)
            {
                // The mask stops the sign bits of a backward JIP from running into the UIP half: a
                // JIP of -2 and a UIP of 4 give 0x0004FFFE.
                const uint32_t jip =
                    uint32_t((m_LabelOffsets.GetElement(item.m_JipLabel) - off) / 8) & 0xFFFF;
                const uint32_t uip =
                    uint32_t((m_LabelOffsets.GetElement(item.m_UipLabel) - off) / 8) & 0xFFFF;
                inst.DW[3] = jip | (uip << 16);
            }
            break;
        case EU_OPCODE_CALL:
            if (item.m_JumpLabel != 0)
            {
                SetJumpImmediate(item, (m_LabelOffsets.GetElement(item.m_JumpLabel) - off) / 8);
            }
            break;
        default:
            break;
        }
    }
    return RETVAL_SUCCESS;
}

void CGen6InstCompactBlock::InstListCopy()
{
    // An empty program may have no buffer at all, and then there is nothing to copy or clear.
    if (m_pLinear == nullptr)
    {
        return;
    }
    uint32_t at = 0;
    for (uint32_t i = 0; i < m_InstCount; ++i)
    {
        const CGen6InstCompactItem& item = *Item(i);
        const unsigned size = item.Size();
        // Only the bytes of the item's present form are copied, so the next item follows a
        // compacted one directly. The end item is left out of the loop.
        std::memcpy(m_pLinear + at, &item.Instruction(), size);
        at += size;
    }
    // The freed tail is zeroed so that no old instructions stay behind the shortened code.
    std::memset(m_pLinear + at, 0, m_ByteCount - at);
}

} // namespace GHAL3D
