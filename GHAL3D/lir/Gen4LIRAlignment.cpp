// GRF alignment: the base-parity rules of multi-register operands on render core 8, and the test that
// keeps sources live across destinations whose parity they cannot share.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/InterferenceGraph.h"

namespace GHAL3D
{

namespace
{

// The alignment class of the live range of an operand's first slot, mapped 2 -> 4 and 3 -> 5; `set`
// tells whether the rule came from the alignment table (2 or 3).
uint32_t OperandAlignment(const CGen4LIRInterferenceGraph* graph, uint32_t reg, uint32_t size, bool& set)
{
    const CGen4LIRInterferenceGraphNode* node = graph != nullptr ? graph->GetNode(reg) : nullptr;
    const uint32_t alignment = EffectiveAlignment(node != nullptr ? node->m_Alignment : 0, size);
    set = alignment == IG_NODE_ALIGNMENT_EVEN || alignment == IG_NODE_ALIGNMENT_ODD;
    if (alignment == IG_NODE_ALIGNMENT_EVEN)
    {
        return IG_NODE_ALIGNMENT_EVEN_DEFAULT;
    }
    return alignment == IG_NODE_ALIGNMENT_ODD ? IG_NODE_ALIGNMENT_ODD_FLAG : alignment;
}

} // namespace

bool CGen4LIRBasicBlock::HasSrcDstAlignmentMismatch(const CGen4LIRInstruction* instruction, CLIRDisjointSet* sets,
                                                    const CGen4LIRInterferenceGraph* graph) const
{
    if (m_Platform.RenderCore < GFXCORE_GEN6 || instruction == nullptr || instruction->m_pSourceSize == nullptr ||
        instruction->m_pDestSize == nullptr)
    {
        return false;
    }
    const CGen4LIRInstruction& i = *instruction;
    const auto reg = [&](const uint32_t* slots, const uint32_t* first, unsigned int operand) {
        const uint32_t v = slots[first[operand]];
        return sets != nullptr && graph != nullptr && v < graph->m_NodeCount ? sets[v].GetSetValue() : v;
    };
    for (unsigned int s = i.m_RegSourceCount - i.m_AddedSourceCount; s-- > 0;)
    {
        const uint32_t sourceSize = i.m_pSourceSize[i.RegSource(s)];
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
