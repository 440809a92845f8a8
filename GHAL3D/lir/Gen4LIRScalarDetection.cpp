// Scalar detection: which values are the same in every lane of a kernel, and inside which region of
// divergent control flow that holds. Each instruction gets a scalar value (0 uniform in the whole
// kernel, a block id uniform among the lanes of the region that block opens, 0xFFFFFFFF not uniform)
// and, when uniform and reducible, the candidate state of SIMD reduction. The registers that exist
// before the kernel's own values are read from the symbol table: its reserved registers are the
// same in every lane, the other payload registers are not.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunction.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/Gen4SSAMappingTable.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"

namespace GHAL3D
{

namespace
{

constexpr uint32_t kNotUniform = 0xFFFFFFFFu;
constexpr unsigned int kMaxIterations = 12;
constexpr uint32_t kDivergentNestingDepth = 12;

// A register the symbol table keeps the same in every lane: a valid entry of its reserved table.
bool IsReservedRegister(const CGen4ShaderSymbolTable& symbols, unsigned int reg)
{
    for (unsigned int k = 0; k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
    {
        if (symbols.m_PushedConstants.Test(k) && symbols.m_ConstantRegisterMap[k] == reg)
        {
            return true;
        }
    }
    return false;
}

// Instructions whose result differs per lane whatever their sources: the payload header is the same
// everywhere (0), the pixel coordinates, the per-channel vector immediate, the lane ramp and every
// scratch read (each lane reads back what it stored) are not (kNotUniform). Others: false.
bool FixedScalarValue(const CGen4LIRInstruction& i, uint32_t& value)
{
    const auto* pixel = i.m_Type == GEN4_LIR_PS_ALU ? dynamic_cast<const CGen4PSALUInstruction*>(&i) : nullptr;
    const auto* parallel = i.m_Type == GEN4_LIR_CP_ALU ? FamilyCast<const CGen4CPALUInstruction>(&i) : nullptr;
    const auto* move =
        i.m_Type == GEN4_LIR_DATA_MOVEMENT ? FamilyCast<const CGen4CommonDataMovementInstruction>(&i) : nullptr;
    if (i.IsReadScratchRegInstruction())
    {
        value = kNotUniform;
        return true;
    }
    if (pixel != nullptr)
    {
        const GEN4_PSIL_OPCODE opcode = pixel->GetOpcode();
        if (opcode == GEN4_PSIL_SIMD32PAYLOADR0)
        {
            value = 0;
            return true;
        }
        if (opcode >= GEN4_PSIL_UWX && opcode <= GEN4_PSIL_FY)
        {
            value = kNotUniform;
            return true;
        }
        return false;
    }
    if ((parallel != nullptr && parallel->GetOpcode() == GEN4_CPIL_VFMOV_I) ||
        (move != nullptr && move->GetOpcode() == GEN4_COMMONIL_IRAMP_I))
    {
        value = kNotUniform;
        return true;
    }
    return false;
}

bool InChain(const CGen4LIRBasicBlock::CIdArray& chain, uint32_t id, unsigned int& position)
{
    for (unsigned int k = 0; k < chain.GetUsedExtent(); ++k)
    {
        if (chain.GetElement(k) == id)
        {
            position = k;
            return true;
        }
    }
    return false;
}

bool IsLoopExit(const CGen4LIRInstruction& i)
{
    if (!i.IsFlowControlInstruction())
    {
        return false;
    }
    const auto& flow = static_cast<const CGen4LIRFlowControlInstruction&>(i);
    return flow.IsLoopEndInstruction() || flow.IsBreakInstruction();
}

bool Dominates(const CGen4LIRBasicBlock* a, const CGen4LIRBasicBlock* b)
{
    for (const CGen4LIRBasicBlock* x = b; x != nullptr; x = x->m_pImmediateDominator)
    {
        if (x == a)
        {
            return true;
        }
        if (x->m_pImmediateDominator == x)
        {
            break;
        }
    }
    return false;
}

// The loop that `head` starts, found by its back edges (edges into `head` from blocks it dominates,
// itself included; a loop start need not end a block, so the loop depths of the blocks do not
// tell): the blocks that `head` dominates and reaches without passing a block that a back edge's
// source leaves the loop to. False when `head` starts no loop (or memory runs out).
bool LoopRegion(const CGen4LIRBasicBlock* head, CLIRBitSet& region)
{
    CLIRBitSet exits;
    bool loop = false;
    for (unsigned int p = 0; p < head->m_Predecessors.GetUsedExtent(); ++p)
    {
        const CGen4LIRBasicBlock* tail = head->m_Predecessors.GetElement(p);
        if (tail == nullptr || !Dominates(head, tail))
        {
            continue;
        }
        loop = true;
        for (unsigned int k = 0; k < tail->m_Successors.GetUsedExtent(); ++k)
        {
            const CGen4LIRBasicBlock* next = tail->m_Successors.GetElement(k);
            if (next != nullptr && next != head)
            {
                exits.SetGrowing(next->m_Id);
            }
        }
    }
    if (!loop)
    {
        return false;
    }
    region.Create(0);
    kSTD::CStack<const CGen4LIRBasicBlock*, CAllocator> pending;
    if (!pending.Push(head))
    {
        return false;
    }
    region.SetGrowing(head->m_Id);
    while (!pending.IsEmpty())
    {
        const CGen4LIRBasicBlock* b = pending.Top();
        pending.Pop();
        for (unsigned int k = 0; k < b->m_Successors.GetUsedExtent(); ++k)
        {
            const CGen4LIRBasicBlock* next = b->m_Successors.GetElement(k);
            if (next == nullptr || region.Test(next->m_Id) || exits.Test(next->m_Id) || !Dominates(head, next))
            {
                continue;
            }
            region.SetGrowing(next->m_Id);
            if (!pending.Push(next))
            {
                return false;
            }
        }
    }
    return true;
}

// Whether the lanes may leave a loop that holds `home` but not `reader` after different iterations:
// a loop end or break in such a loop that is not uniform in the whole kernel.
bool LeavesDivergentLoop(const CGen4LIRBasicBlock* home, const CGen4LIRBasicBlock* reader)
{
    for (const CGen4LIRBasicBlock* head = home; head != nullptr; head = head->m_pImmediateDominator)
    {
        CLIRBitSet region;
        if (LoopRegion(head, region) && region.Test(home->m_Id) && !region.Test(reader->m_Id))
        {
            // Every block of the region is dominated by the head: walk its dominator subtree.
            kSTD::CStack<const CGen4LIRBasicBlock*, CAllocator> pending;
            if (!pending.Push(head))
            {
                return true;
            }
            while (!pending.IsEmpty())
            {
                const CGen4LIRBasicBlock* b = pending.Top();
                pending.Pop();
                if (!region.Test(b->m_Id))
                {
                    continue;
                }
                for (auto it = b->m_Instructions.Begin(); it != b->m_Instructions.End(); ++it)
                {
                    if (IsLoopExit(**it) && (*it)->m_ScalarValue != 0)
                    {
                        return true;
                    }
                }
                for (unsigned int c = 0; c < b->m_DominatorTreeChildren.GetUsedExtent(); ++c)
                {
                    if (!pending.Push(b->m_DominatorTreeChildren.GetElement(c)))
                    {
                        return true;
                    }
                }
            }
        }
        if (head->m_pImmediateDominator == head)
        {
            break;
        }
    }
    return false;
}

// The values that `reader` takes from loops the lanes may leave after different iterations are no
// candidates of SIMD reduction: an 8-wide copy made without the channel mask would hold the value of
// the last iteration that any lane ran.
void KeepLoopLeaversWide(const CGen4LIRInstruction& reader, const CGen4LIRBasicBlock& block,
                         const CGen4SSAMappingTable* table)
{
    const auto release = [&](unsigned int reg) {
        CGen4LIRInstruction* definition = table->GetRegDefInstMapping(reg);
        const CGen4LIRBasicBlock* home = table->GetBasicBlock(reg);
        if (definition != nullptr && home != nullptr && home != &block && LeavesDivergentLoop(home, &block))
        {
            definition->m_SimdReductionState = 0;
        }
    };
    for (unsigned int s = 0; s < reader.m_SourceSlotCount; ++s)
    {
        release(reader.m_pSourceSlots[s]);
    }
}

bool IsReverseDominatorParentOf(const CGen4LIRBasicBlock* parent, const CGen4LIRBasicBlock* child)
{
    for (unsigned int k = 0; k < parent->m_ReverseDominatorTreeChildren.GetUsedExtent(); ++k)
    {
        if (parent->m_ReverseDominatorTreeChildren.GetElement(k) == child)
        {
            return true;
        }
    }
    return false;
}

} // namespace

RETVAL CGen4KernelFunction::DetectScalars(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols)
{
    return m_pGraph != nullptr ? m_pGraph->DetectScalars(table, symbols) : RETVAL(0);
}

RETVAL CGen4LIRControlFlowGraph::DetectScalars(CGen4SSAMappingTable* table, CGen4ShaderSymbolTable* symbols)
{
    if (table == nullptr || symbols == nullptr)
    {
        return RETVAL(0);
    }
    // The registers made before the kernel's own values have no definition in it; those the table
    // does not reserve make every reader differ per lane.
    for (unsigned int r = 1; r + 1 <= symbols->m_FixedRegisterCount; ++r)
    {
        if (table->GetDefinition(r) != nullptr)
        {
            table->SetRegDefInstMapping(r, nullptr, {}, nullptr);
        }
        if (IsReservedRegister(*symbols, r))
        {
            continue;
        }
        for (unsigned int k = 0; k < table->GetRegUseInstMappingSize(r); ++k)
        {
            CGen4LIRInstruction* use = table->GetRegUseInstMapping(r, k);
            if (use != nullptr)
            {
                use->m_ScalarValue = kNotUniform;
                use->m_SimdReductionState = 0;
            }
        }
    }
    // The loop rule asks where each value is defined.
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = GetBlock(b);
        for (auto it = block->m_Instructions.Begin(); it != block->m_Instructions.End(); ++it)
        {
            for (unsigned int d = 0; d < (*it)->m_DestSlotCount; ++d)
            {
                if (table->GetRegDefInstMapping((*it)->m_pDestSlots[d]) == *it)
                {
                    table->SetBasicBlock((*it)->m_pDestSlots[d], block);
                }
            }
        }
    }
    for (unsigned int iteration = 1; iteration <= kMaxIterations; ++iteration)
    {
        if (DetectDominanceTreeScalars(table) == 0 && iteration < kMaxIterations)
        {
            return RETVAL_SUCCESS;
        }
    }
    return RETVAL(0);
}

unsigned int CGen4LIRControlFlowGraph::DetectDominanceTreeScalars(CGen4SSAMappingTable* table)
{
    unsigned int changes = 0;
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = GetBlock(b);
        if (block == nullptr)
        {
            continue;
        }
        const uint32_t out = block->DetectBlockScalars(table, changes);
        for (unsigned int k = 0; k < block->m_DominatorTreeChildren.GetUsedExtent(); ++k)
        {
            CGen4LIRBasicBlock* child = block->m_DominatorTreeChildren.GetElement(k);
            if (block->m_ScalarWord != out)
            {
                // A branch that the lanes take differently: the child opens a region of its own,
                // unless it is where the paths leaving the block meet again.
                if (!IsReverseDominatorParentOf(child, block))
                {
                    child->m_ScalarWord = child->m_Id;
                }
            }
            else if (out > child->m_ScalarWord)
            {
                child->m_ScalarWord = out;
            }
        }
    }
    return changes;
}

RETVAL CGen4LIRBasicBlock::BuildDominatorChain(CIdArray& chain) const
{
    const CGen4LIRBasicBlock* b = this;
    while (b != nullptr)
    {
        if (!chain.AddElement(b->m_Id))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (b->m_pImmediateDominator == b)
        {
            break;
        }
        b = b->m_pImmediateDominator;
    }
    return RETVAL_SUCCESS;
}

unsigned int CGen4LIRBasicBlock::meet(unsigned int a, unsigned int b, const CIdArray& chain)
{
    if (a == b)
    {
        return a;
    }
    unsigned int pa = 0;
    unsigned int pb = 0;
    if (InChain(chain, a, pa) && InChain(chain, b, pb))
    {
        return pa < pb ? a : b;
    }
    return kNotUniform;
}

unsigned int CGen4LIRBasicBlock::meets(const CGen4LIRInstruction* instruction, const CGen4SSAMappingTable* table,
                                       const CIdArray& chain) const
{
    uint32_t acc = 0;
    bool notUniform = false;
    const auto take = [&](unsigned int reg) {
        const CGen4LIRInstruction* definition = table->GetRegDefInstMapping(reg);
        if (definition == nullptr || notUniform)
        {
            return;
        }
        const uint32_t v = definition->m_ScalarValue;
        // A value from a loop that the lanes may leave after different iterations differs per lane
        // behind it, whatever it was inside.
        const CGen4LIRBasicBlock* home = table->GetBasicBlock(reg);
        if (v == kNotUniform || (home != nullptr && home != this && LeavesDivergentLoop(home, this)))
        {
            notUniform = true;
            return;
        }
        if (acc == 0)
        {
            acc = v;
        }
        else if (v != 0 && v != acc)
        {
            acc = meet(acc, v, chain);
            notUniform = acc == kNotUniform;
        }
    };
    for (unsigned int i = 0; i < instruction->m_RegSourceCount && !notUniform; ++i)
    {
        const unsigned int operand = instruction->RegSource(i);
        for (unsigned int r = 0; r < instruction->m_pSourceSize[operand]; ++r)
        {
            take(instruction->m_pSourceSlots[instruction->m_pSourceFirstSlot[operand] + r]);
        }
    }
    for (unsigned int f = 0; f < instruction->m_FlagSourceCount && !notUniform; ++f)
    {
        for (unsigned int r = 0; r < instruction->m_pSourceSize[f]; ++r)
        {
            take(instruction->m_pSourceSlots[instruction->m_pSourceFirstSlot[f] + r]);
        }
    }
    return notUniform ? kNotUniform : acc;
}

unsigned int CGen4LIRBasicBlock::DetectBlockScalars(CGen4SSAMappingTable* table, unsigned int& changes)
{
    CIdArray chain;
    const bool haveChain = Succeeded(BuildDominatorChain(chain));
    const uint32_t entry = m_ScalarWord;
    uint32_t out = entry;
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        CGen4LIRInstruction* i = *it;
        uint32_t fixed = 0;
        if (FixedScalarValue(*i, fixed))
        {
            i->m_ScalarValue = fixed;
            if (fixed != 0)
            {
                i->m_SimdReductionState = 0;
            }
            continue;
        }
        if (i->m_ScalarValue != kNotUniform)
        {
            uint32_t m = haveChain ? meets(i, table, chain) : kNotUniform;
            if (m != entry)
            {
                unsigned int pm = 0;
                unsigned int pe = 0;
                m = haveChain && InChain(chain, m, pm) && InChain(chain, entry, pe) ? (pm < pe ? m : entry)
                                                                                    : kNotUniform;
            }
            if (i->m_ScalarValue != m)
            {
                ++changes;
            }
            i->m_ScalarValue = m;
            i->m_SimdReductionState = m == 0 && i->IsSimdReducible() ? 1 : 0;
        }
        KeepLoopLeaversWide(*i, *this, table);
        // A branch already known to differ per lane still ends uniform control.
        if (i->IsFlowControlInstruction())
        {
            out = i->m_ScalarValue;
        }
    }
    if (m_Platform.RenderCore < GFXCORE_GEN6 &&
        (m_IfDepth >= kDivergentNestingDepth || m_LoopDepth >= kDivergentNestingDepth))
    {
        out = kNotUniform;
    }
    return out;
}

RETVAL CGen4LIRControlFlowGraph::MarkScalarInstructionsNomask()
{
    for (unsigned int b = 0; b < GetBlockCount(); ++b)
    {
        CGen4LIRBasicBlock* block = GetBlock(b);
        if (block != nullptr)
        {
            block->MarkScalarInstructionsNomask();
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4LIRBasicBlock::MarkScalarInstructionsNomask()
{
    for (auto it = m_Instructions.Begin(); it != m_Instructions.End(); ++it)
    {
        if ((*it)->m_ScalarValue == 0)
        {
            (*it)->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
