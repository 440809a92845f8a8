// GRF alignment: the base-parity rules of multi-register operands on render core 8 (the rule table, the
// block pass that writes them into the graph and its generation gate), and the test that keeps sources
// live across destinations whose parity they cannot share.
#include "GHAL3D/lir/Gen4LIRAlignment.h"

#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

namespace GHAL3D
{

namespace
{

// The alignment class of the live range of an operand's first slot, mapped 2 -> 4 and 3 -> 5; `set`
// tells whether the rule came from the alignment table (2 or 3).
uint32_t OperandAlignment(const CGen4LIRInterferenceGraph* graph, uint32_t reg, uint32_t size, bool& set)
{
    // A missing graph or a live range without a node both read as alignment 0, leaving
    // EffectiveAlignment to settle the class from the operand's size.
    const CGen4LIRInterferenceGraphNode* node = graph != nullptr ? graph->GetNode(reg) : nullptr;
    const uint32_t alignment = EffectiveAlignment(node != nullptr ? node->m_Alignment : 0, size);
    // Must be taken before the mapping below: afterwards a table class of 2 and a default class of
    // 4 are both 4, and the caller could no longer tell a rule from a default.
    set = alignment == IG_NODE_ALIGNMENT_EVEN || alignment == IG_NODE_ALIGNMENT_ODD;
    if (alignment == IG_NODE_ALIGNMENT_EVEN)
    {
        return IG_NODE_ALIGNMENT_EVEN_DEFAULT;
    }
    return alignment == IG_NODE_ALIGNMENT_ODD ? IG_NODE_ALIGNMENT_ODD_FLAG : alignment;
}

// The live range of an operand number: through the forest when it covers the number.
uint32_t LiveRangeOf(CLIRDisjointSet* sets, unsigned int setCount, uint32_t v)
{
    // Numbers at or past setCount, or all of them when there is no forest, stand for themselves.
    // With setCount 100, value 40 gives the representative of its set and value 120 gives 120. The
    // bound keeps the array from being read past its end.
    return sets != nullptr && v < setCount ? sets[v].GetSetValue() : v;
}

// One rule, keyed by instruction family, opcode and the presence of an immediate source. The
// opcode alone is not enough as a key, because the two families are matched separately.
struct SRuleRow
{
    uint32_t Family;
    uint32_t Opcode;
    int Immediate; // -1 either, 0 without an immediate source, 1 with one
    SGrfAlignmentRule Rule;
};

constexpr uint32_t kEven = IG_NODE_ALIGNMENT_EVEN;
constexpr uint32_t kOdd = IG_NODE_ALIGNMENT_ODD;

// Each row gives two neighbouring register sources opposite parities. Opcodes 139 and 300 have two
// rows each: with an immediate source the pair is sources 1 and 2, without one it is 2 and 3. No
// two rows match the same instruction, so their order does not matter; a new row has to keep that,
// since the first match wins.
const SRuleRow kRules[] = {
    {GEN4_LIR_CP_ALU, 113, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CP_ALU, 135, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CP_ALU, 136, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CS_ALU, 138, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CS_ALU, 296, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CS_ALU, 297, -1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CP_ALU, 139, 1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CS_ALU, 300, 1, {{{1, kEven}, {2, kOdd}}}},
    {GEN4_LIR_CP_ALU, 139, 0, {{{2, kEven}, {3, kOdd}}}},
    {GEN4_LIR_CS_ALU, 300, 0, {{{2, kEven}, {3, kOdd}}}},
    {GEN4_LIR_CP_ALU, 78, -1, {{{0, kOdd}, {1, kEven}}}},
    {GEN4_LIR_CS_ALU, 51, -1, {{{0, kOdd}, {1, kEven}}}},
};

bool HasImmediateSource(const CGen4LIRInstruction& i)
{
    // One set bit is enough; which operand is immediate makes no difference to the rules.
    for (unsigned int b = 0; b < i.m_ImmediateSources.GetSize(); ++b)
    {
        if (i.m_ImmediateSources.Test(b))
        {
            return true;
        }
    }
    return false;
}

} // namespace

bool FindGrfAlignmentRule(uint32_t family, uint32_t opcode, bool immediate, SGrfAlignmentRule& rule)
{
    for (const SRuleRow& row : kRules)
    {
        // The test for a negative value must come first, since -1 would otherwise count as "with
        // an immediate". For family GEN4_LIR_CP_ALU, opcode 139 and no immediate, the row marked 1
        // fails and the row marked 0 matches, giving source 2 even and source 3 odd.
        if (row.Family == family && row.Opcode == opcode && (row.Immediate < 0 || (row.Immediate != 0) == immediate))
        {
            rule = row.Rule;
            return true;
        }
    }
    // The rule is left as the caller passed it, so it may be read only after a true result.
    return false;
}

bool GrfAlignmentOpcode(const CGen4LIRInstruction& instruction, uint32_t& opcode)
{
    // The type tag selects the cast, so m_Type must agree with the real class of the instruction.
    // For other types the opcode is not written.
    if (instruction.m_Type == GEN4_LIR_CS_ALU)
    {
        opcode = static_cast<const CGen4CSALUInstruction&>(instruction).GetOpcode();
        return true;
    }
    if (instruction.m_Type == GEN4_LIR_CP_ALU)
    {
        opcode = static_cast<const CGen4CPALUInstruction&>(instruction).GetOpcode();
        return true;
    }
    return false;
}

RETVAL CGen4LIRBasicBlock::SetupGrfAlignmentRestrictions(CGen4LIRInterferenceGraph* graph, CLIRDisjointSet* sets,
                                                         unsigned int setCount)
{
    // This is an exact match, narrower than the list-level gate, which also lets later cores
    // through. On those the block returns success with no class written.
    if (m_Platform.RenderCore != GFXCORE_GEN6 || graph == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    // The iterator starts past the end and is stepped back before it is read, so an empty block is
    // left at once. When two instructions set the same node, the one earlier in the block is
    // handled later and its class stands.
    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        const CGen4LIRInstruction& i = **it;
        uint32_t opcode = 0;
        SGrfAlignmentRule rule{};
        if (!GrfAlignmentOpcode(i, opcode) || !FindGrfAlignmentRule(i.m_Type, opcode, HasImmediateSource(i), rule))
        {
            continue;
        }
        for (const SGrfAlignmentRule::SOperand& operand : rule.Operands)
        {
            // The index is checked before it is used to read the size. An instruction with two
            // register sources under a rule for sources 1 and 2 gets only source 1 marked, as 2 is
            // out of range; a source of size 0 has no slot to mark.
            if (operand.Source >= i.m_RegSourceCount || i.m_pSourceSize == nullptr ||
                i.m_pSourceSize[i.RegSource(operand.Source)] == 0)
            {
                continue;
            }
            const uint32_t v = i.m_pSourceSlots[i.m_pSourceFirstSlot[i.RegSource(operand.Source)]];
            if (CGen4LIRInterferenceGraphNode* node = graph->GetNode(LiveRangeOf(sets, setCount, v)))
            {
                // Overwrites whatever class the node had. The node belongs to the live range, so
                // every value united with this one takes the same parity.
                node->m_Alignment = operand.Alignment;
            }
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4KernelFunctionList::SetupGrfAlignmentRestrictions(CGen4LIRInterferenceGraph* graph, CLIRDisjointSet* sets,
                                                              unsigned int setCount, unsigned int)
{
    CGen4KernelFunction* first = m_Functions.GetUsedExtent() != 0 ? m_Functions.GetElement(0) : nullptr;
    CGen4LIRControlFlowGraph* cfg = first != nullptr ? first->m_pGraph : nullptr;
    // On GFXCORE_GEN6 a graph of two or more blocks, or of none, gets no restrictions at all; the
    // block count is not looked at on later cores.
    if (cfg == nullptr || m_Platform.RenderCore < GFXCORE_GEN6 ||
        (m_Platform.RenderCore == GFXCORE_GEN6 && cfg->GetBlockCount() != 1))
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int b = cfg->GetBlockCount(); b-- > 0;)
    {
        if (CGen4LIRBasicBlock* block = cfg->GetBlock(b))
        {
            // The block's result needs no check, because every return in it is a success.
            block->SetupGrfAlignmentRestrictions(graph, sets, setCount);
        }
    }
    return RETVAL_SUCCESS;
}

bool CGen4LIRBasicBlock::HasSrcDstAlignmentMismatch(const CGen4LIRInstruction* instruction, CLIRDisjointSet* sets,
                                                    const CGen4LIRInterferenceGraph* graph,
                                                    unsigned int setCount) const
{
    // Later cores pass this test too, unlike in the block pass. A null graph is accepted, since
    // OperandAlignment then falls back to class 0.
    if (m_Platform.RenderCore < GFXCORE_GEN6 || instruction == nullptr || instruction->m_pSourceSize == nullptr ||
        instruction->m_pDestSize == nullptr)
    {
        return false;
    }
    const CGen4LIRInstruction& i = *instruction;
    const auto reg = [&](const uint32_t* slots, const uint32_t* first, unsigned int operand) {
        return LiveRangeOf(sets, setCount, slots[first[operand]]);
    };
    // The last m_AddedSourceCount register sources are left out: with 4 sources of which 1 is
    // added, 2, 1 and 0 are compared. The subtraction is unsigned, so the added count must not
    // exceed the total.
    for (unsigned int s = i.m_RegSourceCount - i.m_AddedSourceCount; s-- > 0;)
    {
        const uint32_t sourceSize = i.m_pSourceSize[i.RegSource(s)];
        // A single register can sit at an even or an odd number, so only operands of two or more
        // registers are compared.
        if (sourceSize < 2)
        {
            continue;
        }
        bool sourceSet = false;
        const uint32_t a =
            OperandAlignment(graph, reg(i.m_pSourceSlots, i.m_pSourceFirstSlot, i.RegSource(s)), sourceSize, sourceSet);
        for (unsigned int d = i.m_RegDestCount; d-- > 0;)
        {
            const uint32_t destSize = i.m_pDestSize[i.RegDest(d)];
            if (destSize < 2)
            {
                continue;
            }
            bool destSet = false;
            const uint32_t b =
                OperandAlignment(graph, reg(i.m_pDestSlots, i.m_pDestFirstSlot, i.RegDest(d)), destSize, destSet);
            // Opposite parities count only when at least one side came from the rule table; two
            // defaults that differ are let pass. A source of class 2 becomes 4 with its flag set,
            // and against a destination of class 5 that is a mismatch, while against another 4 it
            // is not.
            if ((sourceSet || destSet) &&
                ((a == IG_NODE_ALIGNMENT_EVEN_DEFAULT && b == IG_NODE_ALIGNMENT_ODD_FLAG) ||
                 (a == IG_NODE_ALIGNMENT_ODD_FLAG && b == IG_NODE_ALIGNMENT_EVEN_DEFAULT)))
            {
                return true;
            }
        }
    }
    return false;
}

} // namespace GHAL3D
