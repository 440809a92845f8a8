// Interference building: the backward walk of one block that adds the interferences of its
// definitions to the graph and, in the first pass, records node kinds and sizes.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/lir/Gen4LIRControlInstructions.h"
#include "GHAL3D/lir/LIRSetOps.h"
#include "GHAL3D/lir/regalloc/InterferenceGraph.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"

#include <vector>

namespace GHAL3D
{

namespace
{

class CBlockBuild
{
public:
    CBlockBuild(bool firstPass, CLIRDisjointSet* sets, uint32_t setCount, CLIRSparseSet& liveRegs,
                CLIRSparseSet& liveFlags, CLIRSizeArray& sizes, CGen4LIRInterferenceGraph* graph)
        : m_FirstPass(firstPass), m_pSets(sets), m_SetCount(setCount), m_LiveRegs(liveRegs), m_LiveFlags(liveFlags),
          m_Sizes(sizes), m_pGraph(graph)
    {
    }

    uint32_t Find(uint32_t v) const { return m_pSets != nullptr && v < m_SetCount ? m_pSets[v].GetSetValue() : v; }

    // Slot k of operand `operand` of the source (or destination) arrays, as a live range.
    uint32_t Slot(const CGen4LIRInstruction& i, bool source, unsigned int operand, unsigned int k) const
    {
        const uint32_t* slots = source ? i.m_pSourceSlots : i.m_pDestSlots;
        const uint32_t* first = source ? i.m_pSourceFirstSlot : i.m_pDestFirstSlot;
        return Find(slots[first[operand] + k]);
    }
    static uint32_t Size(const CGen4LIRInstruction& i, bool source, unsigned int operand)
    {
        const uint32_t* sizes = source ? i.m_pSourceSize : i.m_pDestSize;
        return sizes != nullptr ? sizes[operand] : 0;
    }

    void Interfere(uint32_t a, uint32_t b)
    {
        // A pair that cannot be recorded fails the build: a lost interference would share a register.
        if (m_FirstPass)
        {
            m_Failed = !m_pGraph->AddInterferenceEdge(a, b) || m_Failed;
        }
        else
        {
            m_Failed = Failed(m_pGraph->AddInterferenceAdjacency(m_Sizes, a, b, false)) || m_Failed;
        }
    }

    // Every register of operand `operand` into (or out of) the set.
    template <class Step>
    void ForEachRegister(const CGen4LIRInstruction& i, bool source, unsigned int operand, Step step) const
    {
        const uint32_t size = Size(i, source, operand);
        for (uint32_t k = 0; k < size; ++k)
        {
            step(Slot(i, source, operand, k));
        }
    }

    void Record(const CGen4LIRInstruction& i, bool source, unsigned int operand, uint32_t kind, bool quarter,
                bool flagQuarterAlignment)
    {
        const uint32_t size = Size(i, source, operand);
        if (size == 0)
        {
            return;
        }
        CGen4LIRInterferenceGraphNode* node = m_pGraph->GetNode(Slot(i, source, operand, 0));
        if (node == nullptr)
        {
            return;
        }
        node->m_Kind = kind;
        node->m_Size = static_cast<uint8_t>(node->m_Size > size ? node->m_Size : size);
        node->m_SizeMask |= size < 32 ? (1u << size) : 0;
        if (kind == IG_NODE_KIND_GRF && size > m_pGraph->m_LargestSize)
        {
            m_pGraph->m_LargestSize = static_cast<uint8_t>(size);
        }
        if (kind == IG_NODE_KIND_FLAG && quarter && flagQuarterAlignment)
        {
            node->m_Alignment = i.m_QuarterControl <= 1 ? IG_NODE_ALIGNMENT_EVEN_DEFAULT : IG_NODE_ALIGNMENT_ODD_FLAG;
        }
    }

    bool m_FirstPass;
    bool m_Failed = false;
    CLIRDisjointSet* m_pSets;
    uint32_t m_SetCount;
    CLIRSparseSet& m_LiveRegs;
    CLIRSparseSet& m_LiveFlags;
    CLIRSizeArray& m_Sizes;
    CGen4LIRInterferenceGraph* m_pGraph;
};

// Every member of the set against `d`, members last first, except `except`.
void InterfereWithMembers(CBlockBuild& build, const CLIRSparseSet& set, uint32_t d, uint32_t except)
{
    for (uint32_t m = set.GetCount(); m-- > 0;)
    {
        const uint32_t member = set.GetDense()[m];
        if (member != except)
        {
            build.Interfere(member, d);
        }
    }
}

// A fill that writes every channel of its registers: a block read whatever the channel enables, a
// scattered read (and the offsets it builds in its destination) under NoMask.
bool FillsEveryChannel(const CGen4LIRInstruction& i)
{
    if (i.m_RegDestCount == 0)
    {
        return false;
    }
    if (i.IsRegSpillFillInstruction())
    {
        return true;
    }
    const auto* move = FamilyCast<const CGen4CommonDataMovementInstruction>(&i);
    return move != nullptr && move->GetOpcode() == GEN4_COMMONIL_READSCATTEREDSCRATCHREG_FILL_I && i.m_Flags.NoMask();
}

// Whether the instruction is a constant load whose send writes its register destinations in every
// channel, the ones off the execution mask too (a block read, a dual-block read of two offsets).
bool WritesChannelsOffTheMask(const CGen4LIRInstruction& i)
{
    const auto* move = FamilyCast<const CGen4CommonDataMovementInstruction>(&i);
    if (move == nullptr)
    {
        return false;
    }
    switch (move->GetOpcode())
    {
    case GEN4_COMMONIL_LOADBLOCKCONSTANT_I:
    case GEN4_COMMONIL_LOADBLOCKCONSTANT:
        return true;
    case GEN4_COMMONIL_LOADDUALCONSTANT_I:
    case GEN4_COMMONIL_LOADDUALCONSTANT:
        return move->HasTwoOffsets();
    default:
        return false;
    }
}

// The channel-parallel arc cosine saves its flag into the low word of working register 5 under
// NoMask, whatever the channel enables: that register's slot in destination 0, or none.
bool WritesAWorkingRegisterOffTheMask(const CGen4LIRInstruction& i, unsigned int& k)
{
    const auto* alu = FamilyCast<const CGen4CPALUInstruction>(&i);
    if (alu == nullptr || alu->GetOpcode() != GEN4_CPIL_FACOS || i.m_RegDestCount == 0 ||
        i.m_pDestSize == nullptr || i.m_pDestSize[i.RegDest(0)] < 10)
    {
        return false;
    }
    k = 5;
    return true;
}

// Whether `split` moves apart registers that a write of every channel wrote (`everyChannel` marks them).
bool SplitsEveryChannel(const CGen4LIRInstruction& split, const std::vector<bool>& everyChannel)
{
    if (!split.IsSplitInstruction() || split.m_RegSourceCount == 0)
    {
        return false;
    }
    const unsigned int source = split.RegSource(0);
    const uint32_t* parts = split.m_pSourceSlots + split.m_pSourceFirstSlot[source];
    for (unsigned int r = 0; r < split.m_pSourceSize[source]; ++r)
    {
        if (parts[r] >= everyChannel.size() || !everyChannel[parts[r]])
        {
            return false;
        }
    }
    return split.m_pSourceSize[source] != 0;
}

} // namespace

RETVAL CGen4LIRBasicBlock::Build(bool isEntryBlock, bool, bool firstPass, bool, bool flagQuarterAlignment,
                                 CGen4LIRControlFlowGraph* cfg, CGen4ShaderSymbolTable* symbols, CLIRDisjointSet* sets,
                                 CLIRSparseSet& liveRegs, CLIRSparseSet& liveFlags, CLIRSparseSet& divergentRegs,
                                 CLIRSizeArray& sizes, CLIRSizeArray&, unsigned int& endOfThreadCount,
                                 CGen4LIRInterferenceGraph* graph)
{
    const uint32_t fixed = symbols != nullptr ? symbols->m_FixedRegisterCount : 0;
    // After a spill round the operands are live ranges and the value counter is back at 0.
    const uint32_t values = symbols != nullptr ? symbols->GetValueCount() : 0;
    const uint32_t setCount = values > graph->m_NodeCount ? values : graph->m_NodeCount;
    CBlockBuild build(firstPass, sets, setCount, liveRegs, liveFlags, sizes, graph);
    liveRegs.Clear();
    liveFlags.Clear();
    divergentRegs.Clear();
    endOfThreadCount = 0;

    // Every register of a live value is its own member, so the sizes the records carry are one
    // register each and every register pair is recorded where its registers meet.
    if (!firstPass)
    {
        for (uint32_t v = 0; v < graph->m_NodeCount; ++v)
        {
            sizes.SetElement(v, 1);
        }
    }
    // Bits past the value count are left from numberings before the values.
    uint32_t bits = m_LiveOutRegisters.GetSize() > m_LiveOutFlags.GetSize() ? m_LiveOutRegisters.GetSize()
                                                                            : m_LiveOutFlags.GetSize();
    bits = bits < setCount ? bits : setCount;
    // A register in both sets counts as a register.
    ForEachMemberDescending(m_LiveOutRegisters, m_LiveOutFlags, bits, [&](uint32_t r, bool reg) {
        if (reg)
        {
            liveRegs.Insert(build.Find(r));
        }
        else
        {
            liveFlags.Insert(build.Find(r));
        }
    });

    // Under flow the channels off the mask wait at a later point of the flow that holds them (the else
    // side, the end of an if or a loop, the loop's next pass): what is live into or out of any block of
    // the outermost flow around this one, or of the block after it, may be held in registers for them.
    // A fill, which writes those channels too, must keep out of those registers.
    bool parked = false;
    if (cfg != nullptr && IsUnderFlow())
    {
        for (auto it = m_Instructions.Begin(); it != m_Instructions.End() && !parked; ++it)
        {
            parked = FillsEveryChannel(**it) && !(*it)->IsNullInstruction(sets);
        }
    }
    if (parked)
    {
        const auto underFlow = [cfg](unsigned int b) {
            const CGen4LIRBasicBlock* block = cfg->GetBlock(b);
            return block != nullptr && block->IsUnderFlow();
        };
        const unsigned int count = cfg->GetBlockCount();
        unsigned int first = m_Id, last = m_Id;
        while (first > 0 && underFlow(first - 1))
        {
            --first;
        }
        while (last + 1 < count && underFlow(last + 1))
        {
            ++last;
        }
        last = last + 1 < count ? last + 1 : last;
        const auto add = [&](const CLIRBitSet& live) {
            for (uint32_t r = live.GetSize() < setCount ? live.GetSize() : setCount; r-- > 0;)
            {
                if (live.Test(r))
                {
                    divergentRegs.Insert(build.Find(r));
                }
            }
        };
        // Live-outs as well: a phi's sources are live at the ends of its predecessors.
        for (unsigned int b = first; b <= last; ++b)
        {
            add(cfg->GetBlock(b)->m_LiveInRegisters);
            add(cfg->GetBlock(b)->m_LiveOutRegisters);
        }
    }

    const CGen4KernelFunction* function = cfg != nullptr ? cfg->m_pKernelFunction : nullptr;
    const CGen4KernelFunctionList* list = function != nullptr ? function->m_pList : nullptr;

    // A constant read writes every channel and a vertex reads a replicated constant from the first
    // vertex's half; under flow that vertex may be off, so the moves that split the read's registers
    // apart move every channel too.
    if (firstPass && cfg != nullptr && IsUnderFlow())
    {
        bool splits = false;
        for (auto it = m_Instructions.Begin(); it != m_Instructions.End() && !splits; ++it)
        {
            splits = (*it)->IsSplitInstruction();
        }
        std::vector<bool> everyChannel;
        for (unsigned int id = 0; splits && id < cfg->GetBlockCount(); ++id)
        {
            CGen4LIRBasicBlock* b = cfg->GetBlock(id);
            for (auto it = b != nullptr ? b->Begin() : m_Instructions.End(); b != nullptr && it != b->End(); ++it)
            {
                const CGen4LIRInstruction& load = **it;
                for (unsigned int d = 0; WritesChannelsOffTheMask(load) && d < load.m_RegDestCount; ++d)
                {
                    const unsigned int dest = load.RegDest(d);
                    for (unsigned int k = 0; k < load.m_pDestSize[dest]; ++k)
                    {
                        const uint32_t slot = load.m_pDestSlots[load.m_pDestFirstSlot[dest] + k];
                        if (slot >= everyChannel.size())
                        {
                            everyChannel.resize(slot + 1, false);
                        }
                        everyChannel[slot] = true;
                    }
                }
            }
        }
        for (auto it = m_Instructions.Begin(); splits && it != m_Instructions.End(); ++it)
        {
            if (SplitsEveryChannel(**it, everyChannel))
            {
                (*it)->m_Flags.Value |= SGen4LIRInstructionFlags::kNoMask;
            }
        }
    }

    // A channel off the mask waits at the start of a block (past a break, at a continue's target, at
    // an else or endif) and needs what is live there; a write of every channel in a block where some
    // may be off interferes with all of it, whether or not it is live on this block's paths.
    std::vector<uint32_t> offTheMask;
    bool offTheMaskFound = false;
    const auto channelsOffTheMask = [&]() -> const std::vector<uint32_t>& {
        if (offTheMaskFound)
        {
            return offTheMask;
        }
        offTheMaskFound = true;
        if (cfg == nullptr || !IsUnderFlow())
        {
            return offTheMask;
        }
        std::vector<bool> seen(setCount, false);
        for (unsigned int id = 0; id < cfg->GetBlockCount(); ++id)
        {
            const CGen4LIRBasicBlock* b = cfg->GetBlock(id);
            if (b == nullptr)
            {
                continue;
            }
            // The blocks where a channel may wait: those inside the flow and the ones it leaves to.
            bool inside = b->IsUnderFlow();
            for (unsigned int k = 0; k < b->m_Predecessors.GetUsedExtent() && !inside; ++k)
            {
                const CGen4LIRBasicBlock* p = b->m_Predecessors.GetElement(k);
                inside = p != nullptr && p->IsUnderFlow();
            }
            if (!inside)
            {
                continue;
            }
            const uint32_t n = b->m_LiveInRegisters.GetSize() < setCount ? b->m_LiveInRegisters.GetSize() : setCount;
            for (uint32_t r = 0; r < n; ++r)
            {
                if (b->m_LiveInRegisters.Test(r))
                {
                    const uint32_t v = build.Find(r);
                    if (v < setCount && !seen[v])
                    {
                        seen[v] = true;
                        offTheMask.push_back(v);
                    }
                }
            }
        }
        return offTheMask;
    };

    for (auto it = m_Instructions.End(); it != m_Instructions.Begin();)
    {
        --it;
        const CGen4LIRInstruction& i = **it;
        if (i.IsNullInstruction(sets))
        {
            continue;
        }
        if (i.IsEndOfThreadInstruction())
        {
            ++endOfThreadCount;
        }
        const unsigned int regSources = i.m_RegSourceCount - i.m_AddedSourceCount;
        const unsigned int flagSources = i.m_FlagSourceCount - i.m_PredicateSourceCount;
        if (firstPass)
        {
            for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
            {
                build.Record(i, true, i.RegSource(s), IG_NODE_KIND_GRF, false, false);
            }
            for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
            {
                build.Record(i, false, i.RegDest(d), IG_NODE_KIND_GRF, false, false);
            }
            for (unsigned int s = 0; s < i.m_FlagSourceCount; ++s)
            {
                build.Record(i, true, s, IG_NODE_KIND_FLAG, true, flagQuarterAlignment);
            }
            for (unsigned int d = 0; d < i.m_FlagDestCount; ++d)
            {
                build.Record(i, false, d, IG_NODE_KIND_FLAG, true, flagQuarterAlignment);
            }
        }

        // Sources that must stay live across the destinations.
        if (i.ExtendSourceLiveRanges() || HasSrcDstAlignmentMismatch(&i, sets, graph, setCount))
        {
            for (unsigned int s = 0; s < regSources; ++s)
            {
                build.ForEachRegister(i, true, i.RegSource(s), [&](uint32_t r) { liveRegs.Insert(r); });
            }
            for (unsigned int s = 0; s < flagSources; ++s)
            {
                build.ForEachRegister(i, true, s, [&](uint32_t r) { liveFlags.Insert(r); });
            }
        }
        else if (i.HasPartialWrites())
        {
            const bool one = i.m_RegDestCount == 1 && i.m_AddedSourceCount != 0 &&
                             build.Size(i, true, i.RegSource(regSources)) != 0;
            const uint32_t added = one ? build.Slot(i, true, i.RegSource(regSources), 0) : 0xFFFFFFFFu;
            for (unsigned int s = 0; s < regSources; ++s)
            {
                if (one && build.Size(i, true, i.RegSource(s)) != 0 && build.Slot(i, true, i.RegSource(s), 0) == added)
                {
                    continue;
                }
                build.ForEachRegister(i, true, i.RegSource(s), [&](uint32_t r) { liveRegs.Insert(r); });
            }
        }

        // A copy's destination slot does not interfere with the source slot it copies.
        const bool copy = i.IsCopyInstruction() && i.m_RegSourceCount != 0 &&
                          (i.m_SourceSlotCount < 2 || build.Slot(i, true, i.RegSource(0), 0) >= fixed);

        // Definitions.
        for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
        {
            const unsigned int operand = i.RegDest(d);
            const uint32_t size = build.Size(i, false, operand);
            for (uint32_t k = 0; k < size; ++k)
            {
                const uint32_t reg = build.Slot(i, false, operand, k);
                uint32_t except = 0xFFFFFFFFu;
                if (copy && d == 0 && k < build.Size(i, true, i.RegSource(0)))
                {
                    except = build.Slot(i, true, i.RegSource(0), k);
                }
                InterfereWithMembers(build, liveRegs, reg, except);
                if (parked && FillsEveryChannel(i))
                {
                    InterfereWithMembers(build, divergentRegs, reg, reg);
                }
            }
        }
        if (i.m_RegDestCount != 0 &&
            (WritesChannelsOffTheMask(i) || (i.IsSplitInstruction() && i.m_Flags.NoMask()) ||
             (i.IsMoveImmediateInstruction() && i.m_Flags.NoMask())))
        {
            const std::vector<uint32_t>& waiting = channelsOffTheMask();
            for (unsigned int d = 0; d < i.m_RegDestCount && !waiting.empty(); ++d)
            {
                build.ForEachRegister(i, false, i.RegDest(d), [&](uint32_t reg) {
                    for (const uint32_t v : waiting)
                    {
                        if (v != reg)
                        {
                            build.Interfere(v, reg);
                        }
                    }
                });
            }
        }
        if (unsigned int k = 0; WritesAWorkingRegisterOffTheMask(i, k))
        {
            const uint32_t reg = build.Slot(i, false, i.RegDest(0), k);
            for (const uint32_t v : channelsOffTheMask())
            {
                if (v != reg)
                {
                    build.Interfere(v, reg);
                }
            }
        }
        for (unsigned int d = 0; d < i.m_FlagDestCount; ++d)
        {
            const uint32_t size = build.Size(i, false, d);
            for (uint32_t k = 0; k < size; ++k)
            {
                uint32_t except = 0xFFFFFFFFu;
                if (i.IsCopyInstruction() && d == 0 && i.m_FlagSourceCount != 0 && k < build.Size(i, true, 0))
                {
                    except = build.Slot(i, true, 0, k);
                }
                InterfereWithMembers(build, liveFlags, build.Slot(i, false, d, k), except);
            }
        }

        // Calls: what the callee defines interferes with what is live across the call.
        const CGen4KernelFunction* callee = nullptr;
        if (i.IsFunctionCallInstruction() && i.IsFunctionInstruction() && list != nullptr)
        {
            callee = list->GetFunctionByLabel(static_cast<const CGen4LIRFunctionInstruction&>(i).GetLabel());
        }
        if (callee != nullptr)
        {
            for (uint32_t r = callee->m_DefSet.GetSize() < setCount ? callee->m_DefSet.GetSize() : setCount; r-- > 0;)
            {
                if (!callee->m_DefSet.Test(r))
                {
                    continue;
                }
                // The node's kind where building has recorded it: a flag read only as a predicate is
                // not in the flag-source set, and after a spill round that set still counts values.
                const CGen4LIRInterferenceGraphNode* node = graph->GetNode(build.Find(r));
                const bool flag = node != nullptr && node->m_Kind != IG_NODE_KIND_NONE
                                      ? node->m_Kind == IG_NODE_KIND_FLAG
                                      : list->m_FlagSourceValues.Test(r);
                InterfereWithMembers(build, flag ? liveFlags : liveRegs, build.Find(r), 0xFFFFFFFFu);
            }
        }

        // Kills.
        for (unsigned int d = 0; d < i.m_RegDestCount; ++d)
        {
            build.ForEachRegister(i, false, i.RegDest(d), [&](uint32_t r) { liveRegs.Remove(r); });
        }
        for (unsigned int d = 0; d < i.m_FlagDestCount; ++d)
        {
            build.ForEachRegister(i, false, d, [&](uint32_t r) { liveFlags.Remove(r); });
        }

        // Uses, the sources that stand for unwritten channels and the predicate included.
        for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
        {
            build.ForEachRegister(i, true, i.RegSource(s), [&](uint32_t r) { liveRegs.Insert(r); });
        }
        for (unsigned int s = 0; s < i.m_FlagSourceCount; ++s)
        {
            build.ForEachRegister(i, true, s, [&](uint32_t r) { liveFlags.Insert(r); });
        }
        if (callee != nullptr)
        {
            for (uint32_t r = callee->m_LiveInRegisterSet.GetSize() < setCount ? callee->m_LiveInRegisterSet.GetSize()
                                                                              : setCount;
                 r-- > 0;)
            {
                if (callee->m_LiveInRegisterSet.Test(r))
                {
                    liveRegs.Insert(build.Find(r));
                }
            }
            for (uint32_t r = callee->m_LiveInFlagSet.GetSize() < setCount ? callee->m_LiveInFlagSet.GetSize() : setCount;
                 r-- > 0;)
            {
                if (callee->m_LiveInFlagSet.Test(r))
                {
                    liveFlags.Insert(build.Find(r));
                }
            }
        }

        // Predicated writes: the values that stand for the unwritten channels interfere pairwise.
        if (i.IsPredicateInstruction() || i.IsWriteMaskPredicateInstruction())
        {
            for (unsigned int a = regSources; a < i.m_RegSourceCount; ++a)
            {
                for (unsigned int b = regSources; b < a; ++b)
                {
                    build.ForEachRegister(i, true, i.RegSource(a), [&](uint32_t ra) {
                        build.ForEachRegister(i, true, i.RegSource(b), [&](uint32_t rb) { build.Interfere(ra, rb); });
                    });
                }
            }
            for (unsigned int a = flagSources; a < i.m_FlagSourceCount; ++a)
            {
                for (unsigned int b = flagSources; b < a; ++b)
                {
                    build.ForEachRegister(i, true, a, [&](uint32_t ra) {
                        build.ForEachRegister(i, true, b, [&](uint32_t rb) { build.Interfere(ra, rb); });
                    });
                }
            }
        }
    }

    // Everything live at the start of the main function is an input: all of it interferes.
    if (isEntryBlock && function != nullptr && function->IsMainFunction())
    {
        for (uint32_t a = liveRegs.GetCount(); a-- > 0;)
        {
            const uint32_t va = liveRegs.GetDense()[a];
            if (firstPass)
            {
                if (CGen4LIRInterferenceGraphNode* node = graph->GetNode(va))
                {
                    node->m_Kind = node->m_Kind == IG_NODE_KIND_NONE ? IG_NODE_KIND_GRF : node->m_Kind;
                    node->m_Size = node->m_Size == 0 ? 1 : node->m_Size;
                    node->m_SizeMask |= 1u << node->m_Size;
                }
            }
            for (uint32_t b = 0; b < a; ++b)
            {
                build.Interfere(va, liveRegs.GetDense()[b]);
            }
        }
    }
    return build.m_Failed ? RETVAL_OUT_OF_MEMORY : RETVAL_SUCCESS;
}

} // namespace GHAL3D
