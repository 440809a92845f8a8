// Instruction reordering inside a block (hoisting of sampler messages, constant-buffer loads, joins
// and splits behind the last definition of their sources, sinking of a render-target write's source
// definition) and the atomic runs, on instructions of a small test class: a family tag, one-register
// operands of chosen numbers, the kind queries the pass asks, and an atomic id with a record of
// SetAtomic.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;

namespace
{

// The kind queries of CShapedInstruction compare with exactly one of these values, so an
// instruction is of one kind at most, and Plain answers no to the five kind queries overridden
// below.
enum class EKind
{
    Plain,
    Label,
    Join,
    Split,
    ConstantLoad,
    Call,
};

// The test tables fill this by position, as in {"f", kSample, {20}, {{1}}, EKind::Plain, 0, true},
// where the last value is flagSource. A field inserted anywhere but at the end would shift the
// values behind it.
struct SShape
{
    // Only the pointer is kept when a shape is copied into an instruction. The tests pass string
    // literals, which outlive every block.
    const char* name;
    GEN4_LIR_INSTRUCTION_TYPE type = GEN4_LIR_CS_ALU;
    // Each entry is a destination of its own, one register wide. Unlike the sources, a shape
    // cannot describe a wider destination.
    std::vector<uint32_t> dests;
    // The grouping matters: {{1, 2, 3}} is one source of three registers, {{1}, {2}} is two
    // sources of one register each.
    std::vector<std::vector<uint32_t>> sources; // registers of each register source
    EKind kind = EKind::Plain;
    // 0 means no group: the cases whose ids are all 0 expect no marks and no group moves.
    uint32_t atomicId = 0;
    bool flagSource = false;
    bool flagDest = false;
};

class CShapedInstruction final : public CGen4LIRInstruction
{
public:
    // The constructor is private, so this is the way in: FinishCreate gets the new object together
    // with the Initialize call to run on it, and the result comes back through made.
    static CShapedInstruction* Make(const SShape& shape)
    {
        CShapedInstruction* made = nullptr;
        EXPECT_EQ(RETVAL_SUCCESS, FinishCreate(new CShapedInstruction(shape),
                                               [](CShapedInstruction& i) { return i.Initialize(); }, made));
        return made;
    }
    bool IsLabelInstruction() const override { return m_Shape.kind == EKind::Label; }
    bool IsJoinInstruction() const override { return m_Shape.kind == EKind::Join; }
    bool IsSplitInstruction() const override { return m_Shape.kind == EKind::Split; }
    bool IsConstantBufferLoadInstruction() const override { return m_Shape.kind == EKind::ConstantLoad; }
    bool IsFunctionCallInstruction() const override { return m_Shape.kind == EKind::Call; }
    uint32_t GetAtomicId() const override { return m_Shape.atomicId; }
    // Records the last value set, which starts as false. A name listed by CReorderBlock::Atomics
    // was therefore switched on by the code under test.
    void SetAtomic(bool on) override { atomic = on; }
    bool IsAtomic() const override { return atomic; }

    // Builds the operand arrays in two stages that cannot be swapped. The four counts come before
    // AllocateSizeArrays, the size of each operand before AllocateOperandArrays, and the register
    // numbers are written last, through the first-slot tables. A failed allocation is returned
    // before any array it should have provided is touched.
    RETVAL Initialize() override
    {
        m_FlagSourceCount = m_Shape.flagSource ? 1 : 0;
        m_FlagDestCount = m_Shape.flagDest ? 1 : 0;
        m_RegSourceCount = static_cast<uint32_t>(m_Shape.sources.size());
        m_RegDestCount = static_cast<uint32_t>(m_Shape.dests.size());
        RETVAL result = AllocateSizeArrays();
        if (Failed(result))
        {
            return result;
        }
        for (unsigned int s = 0; s < m_RegSourceCount; ++s)
        {
            // RegSource turns the number of a register source into its operand index. The flag
            // source, when there is one, takes operand 0, so s alone would be the wrong index.
            m_pSourceSize[RegSource(s)] = static_cast<uint32_t>(m_Shape.sources[s].size());
        }
        for (unsigned int d = 0; d < m_RegDestCount; ++d)
        {
            m_pDestSize[RegDest(d)] = 1;
        }
        result = AllocateOperandArrays();
        if (Failed(result))
        {
            return result;
        }
        if (m_Shape.flagSource)
        {
            // 90 is among the live-on-entry registers of the hoisting test. The flag reader there
            // has all its sources available from the start, so it is the flag itself that holds it
            // in place.
            m_pSourceSlots[m_pSourceFirstSlot[0]] = 90;
        }
        if (m_Shape.flagDest)
        {
            // No other shape reads or writes 91, so a flag destination adds no dependency between
            // instructions.
            m_pDestSlots[m_pDestFirstSlot[0]] = 91;
        }
        for (unsigned int s = 0; s < m_RegSourceCount; ++s)
        {
            for (unsigned int r = 0; r < m_Shape.sources[s].size(); ++r)
            {
                // Registers of one source lie in consecutive slots: {{1, 2, 3}} puts 1, 2 and 3 at
                // the source's first slot, the next and the one after.
                m_pSourceSlots[m_pSourceFirstSlot[RegSource(s)] + r] = m_Shape.sources[s][r];
            }
        }
        for (unsigned int d = 0; d < m_RegDestCount; ++d)
        {
            m_pDestSlots[m_pDestFirstSlot[RegDest(d)]] = m_Shape.dests[d];
        }
        return result;
    }

    const char* Name() const { return m_Shape.name; }
    bool atomic = false;

private:
    explicit CShapedInstruction(const SShape& shape) : CGen4LIRInstruction(shape.type, 8), m_Shape(shape) {}
    SShape m_Shape;
};

// Upper bound of the register numbers a shape may use, since the position array and the used-value
// set are both created with this size. The highest number in use is 91.
constexpr unsigned int kValues = 100;

// One block of shaped instructions, its live-on-entry registers, the graph's position array and
// used-value set as the graph level prepares them.
class CReorderBlock
{
public:
    // Failures here are EXPECTs, because a constructor cannot use the fatal ASSERT macros; the
    // test then carries on.
    CReorderBlock(const std::vector<SShape>& shapes, const std::vector<uint32_t>& liveIn)
    {
        EXPECT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(7), nullptr, 0, 0, 0, 0, block));
        for (const SShape& shape : shapes)
        {
            CShapedInstruction* i = CShapedInstruction::Make(shape);
            // Kept apart from the block, so that the destructor reaches each instruction whatever
            // order the block has by then.
            m_Made.push_back(i);
            EXPECT_EQ(1u, block->AddInstruction(i));
        }
        used.Create(kValues);
        EXPECT_TRUE(positions.CreateArray(kValues));
        for (unsigned int v = 0; v < kValues; ++v)
        {
            bool live = false;
            for (const uint32_t l : liveIn)
            {
                live = live || l == v;
            }
            // Position 0 stands for live on entry and all ones for no definition seen. 0 is also
            // the index of the first instruction, which fits the expected orders: a message that
            // reads only live registers lands right behind the first instruction, not before it.
            positions.SetElement(v, live ? 0 : 0xFFFFFFFFu);
        }
    }
    // The block goes first, while the instructions it lists still exist; they are deleted one by
    // one afterwards.
    ~CReorderBlock()
    {
        CGen4LIRBasicBlock::Delete(block);
        for (CShapedInstruction* i : m_Made)
        {
            CGen4LIRInstruction* base = i;
            CGen4LIRInstruction::Delete(base);
        }
    }
    // A copy would hold the same block and instruction pointers and delete them a second time.
    CReorderBlock(const CReorderBlock&) = delete;
    CReorderBlock& operator=(const CReorderBlock&) = delete;

    // The block reordered with the budget; its order as names.
    std::string Reorder(unsigned int budget, bool atomic = false)
    {
        // The positions and the used set go to the pass and are not prepared again afterwards. The
        // tests call this once per object and build a new block for each run.
        EXPECT_EQ(RETVAL_SUCCESS, block->ReorderInstructions(budget, positions, used, nullptr, nullptr, atomic));
        return Order();
    }
    // Names in block order with one space between them, such as "a s b"; an empty block gives an
    // empty string. The cast relies on the constructor, which adds nothing but CShapedInstruction
    // objects.
    std::string Order() const
    {
        std::string order;
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            order += order.empty() ? "" : " ";
            order += static_cast<const CShapedInstruction*>(*it)->Name();
        }
        return order;
    }
    // Same format as Order, restricted to the instructions whose atomic record is on. Nothing
    // marked gives an empty string, which is what the negative cases compare with.
    std::string Atomics() const
    {
        std::string marked;
        for (auto it = block->Begin(); it != block->End(); ++it)
        {
            if (static_cast<const CShapedInstruction*>(*it)->atomic)
            {
                marked += marked.empty() ? "" : " ";
                marked += static_cast<const CShapedInstruction*>(*it)->Name();
            }
        }
        return marked;
    }

    // Public because the atomic-run test calls MarkAtomics on it directly, without a reorder.
    CGen4LIRBasicBlock* block = nullptr;
    kSTD::CArray<unsigned int, CAllocator> positions;
    kSTD::CBitSet<CAllocator> used;

private:
    std::vector<CShapedInstruction*> m_Made;
};

constexpr GEN4_LIR_INSTRUCTION_TYPE kSample = GEN4_LIR_CS_SAMPLE;
constexpr GEN4_LIR_INSTRUCTION_TYPE kParallelSample = GEN4_LIR_CP_SAMPLE;
constexpr GEN4_LIR_INSTRUCTION_TYPE kWrite = GEN4_LIR_PS_WRITE_RT;

// Candidates are taken in block order, and each lands directly behind its last source definition,
// so a later one can end up ahead of an earlier one. In "a b j k", j moves behind a, giving "a j b
// k"; then k moves to the same place, giving "a k j b". A render-target write works the other way:
// in "a b c w", where w reads 10 and 12, a is moved down to w and the result is "b c a w".
TEST(InstructionReordering, HoistsAndSinksAsTheirSourcesAllow)
{
    // Registers 1 to 3 and flag 90 are live on entry.
    const struct
    {
        const char* name;
        std::vector<SShape> shapes;
        // Limit on the source registers of the sampler messages already taken. The test is made
        // before a message is added: with 4, a count of 3 still admits the next message and a
        // count of 6 does not.
        unsigned int budget;
        const char* order; // worked out by hand
    } cases[] = {
        {"the first instruction never moves", {{"s", kSample, {20}, {{1}}}, {"a", GEN4_LIR_CS_ALU, {10}, {{1}}}}, 8,
         "s a"},
        {"all sources live on entry: right behind the first",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}}, {"b", GEN4_LIR_CS_ALU, {11}, {{1}}}, {"s", kSample, {20}, {{1}, {2}}}},
         8, "a s b"},
        {"a source defined right before stays",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}}, {"b", GEN4_LIR_CS_ALU, {11}, {{1}}}, {"s", kSample, {20}, {{11}}}}, 8,
         "a b s"},
        {"behind the last definition of a source",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"c", GEN4_LIR_CS_ALU, {12}, {{1}}},
          {"s", kParallelSample, {20}, {{11}, {1}}}},
         8, "a b s c"},
        {"a source neither live on entry nor defined earlier stays",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}}, {"b", GEN4_LIR_CS_ALU, {11}, {{1}}}, {"s", kSample, {20}, {{50}}}}, 8,
         "a b s"},
        {"a label stops the hoist",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"l", GEN4_LIR_LABEL, {}, {}, EKind::Label},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"s", kSample, {20}, {{1}}}},
         8, "a l s b"},
        {"joins and constant loads are candidates",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"j", GEN4_LIR_JOIN, {21}, {{1}, {2}}, EKind::Join},
          {"k", GEN4_LIR_DATA_MOVEMENT, {22}, {{2}}, EKind::ConstantLoad}},
         8, "a k j b"},
        {"budget 0: no candidate, a split still moves",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"s", kSample, {20}, {{1}}},
          {"p", GEN4_LIR_SPLIT, {23}, {{2}}, EKind::Split}},
         0, "a p b s"},
        // Budget 4 (maximum 8): 3 source registers leave 3 < 4, the second crosses the budget and is
        // still a candidate, the third is not.
        {"sampler messages until the budget",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"s", kSample, {20}, {{1, 2, 3}}},
          {"t", kSample, {21}, {{1, 2, 3}}},
          {"u", kSample, {22}, {{1, 2, 3}}}},
         4, "a t s b u"},
        {"flag readers, flag writers and predicated messages never; a split all the same",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"f", kSample, {20}, {{1}}, EKind::Plain, 0, true},
          {"g", kSample, {21}, {{1}}, EKind::Plain, 0, false, true},
          {"p", GEN4_LIR_SPLIT, {23}, {{2}}, EKind::Split, 0, true}},
         8, "a p b f g"},
        {"a render-target write's source definition sinks right before it",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"c", GEN4_LIR_CS_ALU, {12}, {{1}}},
          {"w", kWrite, {}, {{10}, {12}}}},
         8, "b c a w"},
        {"not when its result is already read",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{10}}},
          {"c", GEN4_LIR_CS_ALU, {12}, {{1}}},
          {"w", kWrite, {}, {{10}}}},
         8, "a b c w"},
        // The callee may define or read any value: nothing moves across the call.
        {"a call stops the hoist",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"c", GEN4_LIR_FUNCTION, {}, {}, EKind::Call},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"s", kSample, {20}, {{1}}}},
         8, "a c s b"},
        {"a definition before a call does not sink past it",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"c", GEN4_LIR_FUNCTION, {}, {}, EKind::Call},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"w", kWrite, {}, {{10}}}},
         8, "a c b w"},
        {"a definition after the call still sinks",
         {{"c", GEN4_LIR_FUNCTION, {}, {}, EKind::Call},
          {"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
          {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
          {"w", kWrite, {}, {{10}}}},
         8, "c b a w"},
        {"not a source live on entry",
         {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}}, {"b", GEN4_LIR_CS_ALU, {11}, {{1}}}, {"w", kWrite, {}, {{2}}}}, 8,
         "a b w"},
    };
    for (const auto& c : cases)
    {
        // Registers from 10 upwards are not live on entry, so a source such as 11 must be defined
        // in the block, and 50, which no case defines, keeps its reader where it is.
        CReorderBlock block(c.shapes, {1, 2, 3, 90});
        // The case name goes into the failure message, and the loop goes on to the remaining
        // cases.
        EXPECT_EQ(c.order, block.Reorder(c.budget)) << c.name;
    }
}

TEST(InstructionReordering, TheBudgetCountStartsAgainInEveryBlock)
{
    // s alone reads four registers and uses up a budget of 4, so t stays although its source is
    // live on entry.
    const std::vector<SShape> shapes = {{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
                                        {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
                                        {"s", kSample, {20}, {{1, 2, 3, 4}}},
                                        {"t", kSample, {21}, {{1}}}};
    CReorderBlock first(shapes, {1, 2, 3, 4});
    EXPECT_EQ("a s b t", first.Reorder(4));
    CReorderBlock second(shapes, {1, 2, 3, 4});
    // If the count of 4 were carried over from the first block, s would no longer be a candidate
    // and the order would be "a b s t".
    EXPECT_EQ("a s b t", second.Reorder(4));
}

TEST(InstructionReordering, AtomicGroupsMoveWholeAndAreNotSplit)
{
    // Without atomic ids the atomic flag changes nothing.
    for (const bool atomic : {false, true})
    {
        CReorderBlock block({{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
                             {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
                             {"s", kSample, {20}, {{1}}},
                             {"t", kSample, {21}, {{1}}}},
                            {1});
        // s moves behind a, then t moves to the same place ahead of s. With id 0 the two are
        // independent, so their order turns round.
        EXPECT_EQ("a t s b", block.Reorder(8, atomic)) << atomic;
    }
    // s and t of id 3 move as one group; u, which reads s's result, is hoisted behind the group, not
    // between its members.
    CReorderBlock grouped({{"a", GEN4_LIR_CS_ALU, {10}, {{1}}},
                           {"b", GEN4_LIR_CS_ALU, {11}, {{1}}},
                           {"s", kSample, {20}, {{1}}, EKind::Plain, 3},
                           {"t", kSample, {21}, {{10}}, EKind::Plain, 3},
                           {"c", GEN4_LIR_CS_ALU, {12}, {{1}}},
                           {"u", kSample, {22}, {{20}}, EKind::Plain, 0}},
                          {1});
    // t reads 10, defined by a, so the group goes right behind a and keeps its inner order s, t. u
    // reads 20, defined by s; directly behind s would be inside the group, so it lands behind t.
    EXPECT_EQ("a s t u b c", grouped.Reorder(8, true));
}

// A run needs neighbours with the same nonzero id and the same instruction family. The instruction
// that breaks a run is left unmarked itself: in the last case c has the id of a and b but another
// family, so a and b are marked, c is not, and d and e form the next run.
TEST(AtomicRuns, RunsOfOneIdThatWriteNoCommonRegisterAreMarked)
{
    const struct
    {
        const char* name;
        std::vector<SShape> shapes;
        const char* marked; // worked out by hand
    } cases[] = {
        {"all ids 0",
         {{"a", kSample, {10}, {{1}}}, {"b", kSample, {11}, {{1}}}, {"c", kWrite, {}, {{1}}}},
         ""},
        // The first 6 ends the run of 5s and opens none; the next two form a run.
        {"ids 5 5 6 6 6",
         {{"a", kSample, {10}, {{1}}, EKind::Plain, 5},
          {"b", kSample, {11}, {{1}}, EKind::Plain, 5},
          {"c", kSample, {12}, {{1}}, EKind::Plain, 6},
          {"d", kSample, {13}, {{1}}, EKind::Plain, 6},
          {"e", kSample, {14}, {{1}}, EKind::Plain, 6}},
         "a b d e"},
        {"two members write one register",
         {{"a", kSample, {10}, {{1}}, EKind::Plain, 5}, {"b", kSample, {10}, {{1}}, EKind::Plain, 5}},
         ""},
        {"a family change ends the run",
         {{"a", kWrite, {}, {{1}}, EKind::Plain, 5},
          {"b", kWrite, {}, {{2}}, EKind::Plain, 5},
          {"c", kSample, {12}, {{1}}, EKind::Plain, 5},
          {"d", kSample, {13}, {{1}}, EKind::Plain, 5},
          {"e", kSample, {14}, {{1}}, EKind::Plain, 5}},
         "a b d e"},
    };
    for (const auto& c : cases)
    {
        // No register is live on entry here; MarkAtomics takes no positions, so the list has no
        // bearing on the result.
        CReorderBlock block(c.shapes, {});
        EXPECT_EQ(RETVAL_SUCCESS, block.block->MarkAtomics());
        EXPECT_EQ(c.marked, block.Atomics()) << c.name;
    }
}

} // namespace
