// The compaction pass factory and its generation 4 form (render cores 6 and 7): a list of items in
// stream order, jump labels found by walking the list, nenop padding to 16-byte boundaries on render
// core 6, jump counts rewritten in the jump unit, and the copy back into the stream.
#include "GHAL3D/isa/InstCompaction.h"

#include <cstring>

namespace GHAL3D
{

using namespace G4HDL;

// Turns a finished instruction stream into a shorter one in place, with this pass's steps sharing
// one item list and one label table. Create picks the pass by render core and hands it out only
// after Initialize has split the stream into 16-byte items. GenerateLabel has to run before
// Compact, because it reads jump distances from full-size instructions. Alignment then fixes the
// final offsets and fills the label table, CommitLabels turns these offsets into jump counts, and
// InstListCopy overwrites the stream last.
RETVAL CInstCompactBlock::Create(PLATFORM_STR platform, CInstructionStream* program, CInstCompactBlock*& out)
{
    out = nullptr;
    CInstCompactBlock* block = nullptr;
    switch (platform.RenderCore)
    {
    case GHAL3D::GFXCORE_GEN5:
        block = new CGen4InstCompactBlock(program, 16);
        break;
    case GHAL3D::GFXCORE_GEN5_75:
        block = new CGen4InstCompactBlock(program, 8);
        break;
    case GHAL3D::GFXCORE_GEN6:
        block = new CGen6InstCompactBlock(program, 8);
        break;
    default:
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    if (block == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The reference is taken before Initialize so that one Release on failure gives up the block
    // together with the items it has already built.
    block->AddRef();
    const RETVAL result = block->Initialize();
    if (Failed(result))
    {
        block->Release();
        return result;
    }
    out = block;
    return result;
}

void CInstCompactBlock::Delete(CInstCompactBlock*& block)
{
    if (block != nullptr)
    {
        block->Release();
    }
    block = nullptr;
}

namespace
{

// Items are created for this one render core even when the block serves GFXCORE_GEN5_75; the two
// cases differ in the unit passed to the constructor.
const PLATFORM_STR s_cGen4ItemPlatform = {0, 0, 0, GHAL3D::GFXCORE_GEN5};

bool IsInstructionPointer(uint32_t file, uint32_t reg)
{
    // The low four bits of the register number are ignored, so 0xA0 to 0xAF all count as the
    // instruction pointer.
    return file == EU_REGISTER_FILE_ARF && reg >= 0xA0 && reg <= 0xAF;
}

// add ip, ip, immediate.
bool IsAddIp(const SEUInstruction& i)
{
    return i.Get(EUField::Opcode) == EU_OPCODE_ADD && IsInstructionPointer(i.Get(32, 33), i.Get(53, 60)) &&
           IsInstructionPointer(i.Get(37, 38), i.Get(69, 76));
}

} // namespace

CGen4InstCompactBlock::~CGen4InstCompactBlock()
{
    // The list and the table hold plain pointers, so the objects are deleted one by one before
    // their containers. Label ids start at 1, and slot 0 holds no label.
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        CBasicInstCompaction::Delete(*it);
    }
    m_InstList.Clear();
    for (uint32_t id = 1; id <= m_LabelCount; ++id)
    {
        CGen4InstCompactLabel* label = m_LabelTable.GetElement(id);
        CGen4InstCompactLabel::Delete(label);
    }
    m_InstList.DeleteFreePool();
    m_LabelTable.Delete();
}

RETVAL CGen4InstCompactBlock::Initialize()
{
    // Slot 0 stays null because a m_JumpLabel of 0 marks an item that does not jump.
    if (!m_LabelTable.SetElement(0, nullptr))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    m_ByteCount = m_pProgram->GetTotal();
    const uint32_t count = m_ByteCount / EU_INSTRUCTION_SIZE;
    m_pLinear = m_pProgram->GetLinearAddress();
    // A null address is accepted for an empty program, which then gives an empty list.
    if (m_pLinear == nullptr && count != 0)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        CBasicInstCompaction* item = nullptr;
        const RETVAL result = CBasicInstCompaction::Create(s_cGen4ItemPlatform,
                                                           m_pLinear + size_t(i) * EU_INSTRUCTION_SIZE, item);
        if (Failed(result))
        {
            return result;
        }
        // Once added, the item belongs to the list and the destructor deletes it; if adding fails
        // it has no other owner and is deleted here.
        if (!m_InstList.AddTail(item))
        {
            CBasicInstCompaction::Delete(item);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

// Gives each jump an id and adds the same id to the target list of the item it lands on, so the
// link survives when sizes change. False with m_Failure set means memory ran out; false without it
// means that a jump could not be followed.
bool CGen4InstCompactBlock::GenerateLabel()
{
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        CBasicInstCompaction* item = *it;
        const SEUInstruction& inst = item->Instruction();
        const uint32_t opcode = inst.Get(EUField::Opcode);
        int64_t distance;
        switch (opcode)
        {
        case EU_OPCODE_JMPI:
        case EU_OPCODE_IF:
        case EU_OPCODE_IFF:
        case EU_OPCODE_ELSE:
        case EU_OPCODE_WHILE:
        case EU_OPCODE_BREAK:
        case EU_OPCODE_CONT:
        case EU_OPCODE_HALT:
            // The signed count is in jump units and becomes a number of whole instructions: a
            // count of 6 in 8-byte units is 6 * 8 / 16 = 3 items ahead, and -4 is 2 items back.
            distance = int64_t(int16_t(inst.Get(EUField::JumpCount))) * m_JumpUnit / 16;
            if (opcode == EU_OPCODE_JMPI)
            {
                // jmpi counts from the instruction after it, while the walk below starts at the
                // jump itself.
                distance += 1;
            }
            break;
        default:
            if (!IsAddIp(inst))
            {
                continue;
            }
            distance = int64_t(inst.DW[3] / 16);
            break;
        }
        // A distance held in a register is unknown here, so the whole labelling is given up.
        if (inst.Get(EUField::Src1RegFile) != EU_REGISTER_FILE_IMM)
        {
            return false;
        }
        const uint32_t id = m_NextLabel++;
        ++m_LabelCount;
        item->m_JumpLabel = id;
        if (!m_LabelTable.SetElement(id, nullptr))
        {
            m_Failure = RETVAL_OUT_OF_MEMORY;
            return false;
        }
        CItemList::CIterator target = it;
        for (int64_t step = distance; step > 0; --step)
        {
            ++target;
            // The end of the list is not an item and cannot carry a label, so a jump to just past
            // the last instruction is refused too.
            if (target == m_InstList.End())
            {
                return false;
            }
        }
        for (int64_t step = distance; step < 0; ++step)
        {
            if (target == m_InstList.Begin())
            {
                return false;
            }
            --target;
        }
        if (!(*target)->m_TargetList.AddTail(id))
        {
            m_Failure = RETVAL_OUT_OF_MEMORY;
            return false;
        }
    }
    return true;
}

bool CGen4InstCompactBlock::Compact()
{
    bool any = false;
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        // DoCompact is called for each item, also after one has succeeded; the result only tells
        // whether at least one became compact.
        if ((*it)->DoCompact())
        {
            any = true;
        }
    }
    return any;
}

// Walks the list once, giving each item its byte offset and each label the offset of its target.
// It must follow Compact, since it adds up the final sizes.
RETVAL CGen4InstCompactBlock::Alignment()
{
    uint32_t offset = 0, index = 0;
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        CBasicInstCompaction* item = *it;
        // In 16-byte units a jump cannot express an offset such as 8, so jumps and their targets
        // must start on a 16-byte boundary, as must full-size instructions. After one compacted
        // item the offset is 8: the padding takes 8 to 15 and the item starts at 16.
        if (m_JumpUnit == 16 && offset % 16 != 0 &&
            (!item->IsCompacted() || item->m_JumpLabel != 0 || !item->m_TargetList.IsEmpty()))
        {
            CBasicInstCompaction* padding = nullptr;
            const RETVAL result = CBasicInstCompaction::Create(
                s_cGen4ItemPlatform, reinterpret_cast<const unsigned char*>(&m_Padding), padding);
            if (Failed(result))
            {
                return result & ~1u;
            }
            if (!m_InstList.Add(it, padding))
            {
                CBasicInstCompaction::Delete(padding);
                return RETVAL_OUT_OF_MEMORY;
            }
            padding->m_Offset = offset;
            offset += EU_COMPACTED_INSTRUCTION_SIZE;
            ++index;
        }
        for (kSTD::CLinkedList<uint32_t, CAllocator>::CIterator t = item->m_TargetList.Begin();
             t != item->m_TargetList.End(); ++t)
        {
            CGen4InstCompactLabel* label = nullptr;
            if (Failed(CGen4InstCompactLabel::Create(label)))
            {
                return RETVAL_OUT_OF_MEMORY;
            }
            // Taken after any padding, so the jump lands on the item itself and not on the nenop
            // before it.
            label->m_Offset = offset;
            label->m_Index = index;
            label->m_Id = *t;
            CGen4InstCompactLabel* old = m_LabelTable.GetElement(*t);
            CGen4InstCompactLabel::Delete(old);
            if (!m_LabelTable.SetElement(*t, label))
            {
                CGen4InstCompactLabel::Delete(label);
                return RETVAL_OUT_OF_MEMORY;
            }
        }
        item->m_Offset = offset;
        offset += item->Size();
        ++index;
    }
    // Padding only follows an 8-byte instruction, so the kernel never grows; refuse if it would.
    return offset <= m_ByteCount ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

RETVAL CGen4InstCompactBlock::CommitLabels()
{
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        CBasicInstCompaction* item = *it;
        if (item->m_JumpLabel == 0)
        {
            continue;
        }
        const CGen4InstCompactLabel* label = m_LabelTable.GetElement(item->m_JumpLabel);
        // A slot that is still null means Alignment has not placed this jump's target.
        if (label == nullptr)
        {
            return RETVAL_FAILURE;
        }
        SEUInstruction& inst = item->Instruction();
        const int64_t d = int64_t(label->m_Offset) - int64_t(item->m_Offset);
        // The mask keeps a backward count in 16-bit two's complement: d = -32 with a unit of 16
        // gives -2, stored as 0xFFFE.
        const uint32_t count = uint32_t(d / m_JumpUnit) & 0xFFFF;
        switch (inst.Get(EUField::Opcode))
        {
        case EU_OPCODE_JMPI:
            // Undoes the extra step of GenerateLabel by subtracting the jump's own 16 bytes: d =
            // 48 with a unit of 8 gives (48 - 16) / 8 = 4.
            inst.DW[3] = uint32_t(int32_t((d - 16) / m_JumpUnit));
            break;
        case EU_OPCODE_IF:
        case EU_OPCODE_IFF:
        case EU_OPCODE_WHILE:
        case EU_OPCODE_HALT:
            inst.DW[3] = count;
            break;
        case EU_OPCODE_ELSE:
            inst.DW[3] = count | (1u << 16);
            break;
        case EU_OPCODE_BREAK:
        case EU_OPCODE_CONT:
            // Bits 16 to 19 of the old word are kept; only the count below them changes.
            inst.DW[3] = count | (inst.DW[3] & 0x000F0000u);
            break;
        default: // add ip
            inst.DW[3] = uint32_t(int32_t(d));
            break;
        }
    }
    return RETVAL_SUCCESS;
}

void CGen4InstCompactBlock::InstListCopy()
{
    uint32_t at = 0;
    for (CItemList::CIterator it = m_InstList.Begin(); it != m_InstList.End(); ++it)
    {
        const unsigned size = (*it)->Size();
        if (at + size > m_ByteCount)
        {
            break;
        }
        std::memcpy(m_pLinear + at, &(*it)->Instruction(), size);
        at += size;
    }
    // Clears what the shorter code no longer covers, so no old instructions remain behind it: 80
    // bytes compacted to 64 leave 16 bytes of zeros.
    if (m_pLinear != nullptr && at < m_ByteCount)
    {
        std::memset(m_pLinear + at, 0, m_ByteCount - at);
    }
}

} // namespace GHAL3D
