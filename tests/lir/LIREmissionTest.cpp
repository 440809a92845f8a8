// Emission of a kernel-function list into a code-generator context: every instruction of every block
// of every function in order, the first failure stopping the block, the graph and the list with its
// status, and the block ends recorded for the ISA scheduler (the last EU instruction of each block
// that made the stream grow).
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "tests/kernel/support/KernelLibraryFixture.h"
#include "tests/lir/support/TestFunctionList.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace GHAL3D;
using lirtest::CContextHolder;

// A block's instruction: "3" emits three moves, "!2" (or "!8") fails with that status and emits
// nothing. Every Convert call appends the instruction's name to the log.
class CEmitter final : public CGen4LIRInstruction
{
public:
    // An emitter has nothing to set up after its constructor, so the step handed to FinishCreate
    // just reports success.
    static RETVAL Create(const std::string& name, std::vector<std::string>* log, CEmitter*& out)
    {
        return FinishCreate(new CEmitter(name, log), [](CEmitter&) { return RETVAL_SUCCESS; }, out);
    }

    // The text after the colon decides what happens: "f0b1i1:!2" gives "!2", which returns status
    // 2, while "f0b0i0:3" gives "3". In a name without a colon, npos + 1 wraps to 0 and the whole
    // name is taken.
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override
    {
        // Logged before the failure check, so a failing instruction appears in the log as the last
        // one tried.
        m_pLog->push_back(m_Name);
        const std::string what = m_Name.substr(m_Name.find(':') + 1);
        if (what[0] == '!')
        {
            return static_cast<RETVAL>(std::stoul(what.substr(1)));
        }
        // The test comes before the decrement, so "0" succeeds without emitting and "3" goes round
        // three times.
        for (unsigned long k = std::stoul(what); k-- > 0;)
        {
            const G4HDL::SEUInstruction move = kerneltest::Move(2, 3);
            const RETVAL result = context.AddInstruction(&move, 16);
            if (Failed(result))
            {
                return result;
            }
        }
        return RETVAL_SUCCESS;
    }

private:
    CEmitter(const std::string& name, std::vector<std::string>* log)
        : CGen4LIRInstruction(GEN4_LIR_CS_ALU, 8), m_Name(name), m_pLog(log)
    {
    }
    std::string m_Name;
    // Borrowed. The fixture declares its log before m_Made, so the log is destroyed after the list
    // that holds the emitters.
    std::vector<std::string>* m_pLog;
};

// Per function, per block, the instructions ("1", "!2", ...).
using CShape = std::vector<std::vector<std::vector<std::string>>>;

// A list of the shape's functions, each graph made anew with the shape's blocks; instruction names
// are "f<function>b<block>i<index>:<what>".
class CEmissionFixture
{
public:
    // The text has just one heading per function and no instructions; it serves to get a list with
    // the right number of functions, whose graphs are then replaced by hand.
    explicit CEmissionFixture(const CShape& shape)
        : m_Made(m_Text, lirtest::Program(Listing(shape.size()), std::vector<unsigned int>(shape.size(), 1)))
    {
        // ASSERT macros return from the function they stand in and cannot be used in a
        // constructor, hence the explicit failure and return.
        if (m_Made.list == nullptr)
        {
            ADD_FAILURE() << "no list";
            return;
        }
        EXPECT_EQ(shape.size(), m_Made.list->m_Functions.GetUsedExtent());
        for (unsigned int f = 0; f < shape.size(); ++f)
        {
            CGen4KernelFunction& function = m_Made.Function(f);
            // The graph that came with the list goes first, because Create writes the new one into
            // the same pointer and the old one could no longer be reached.
            CGen4LIRControlFlowGraph::Delete(function.m_pGraph);
            EXPECT_EQ(1u, CGen4LIRControlFlowGraph::Create(kerneltest::Platform(3), nullptr, &function,
                                                           function.m_pGraph));
            for (unsigned int b = 0; b < shape[f].size(); ++b)
            {
                CGen4LIRBasicBlock* block = nullptr;
                EXPECT_EQ(1u, CGen4LIRBasicBlock::Create(kerneltest::Platform(3), nullptr, b, 0, 0, 0, block));
                for (unsigned int i = 0; i < shape[f][b].size(); ++i)
                {
                    CEmitter* emitter = nullptr;
                    std::ostringstream name;
                    name << 'f' << f << 'b' << b << 'i' << i << ':' << shape[f][b][i];
                    EXPECT_EQ(1u, CEmitter::Create(name.str(), &log, emitter));
                    // One emitter goes both into the block, through which the graph converts it,
                    // and into the function's own instruction list on the next line.
                    EXPECT_EQ(1u, block->AddInstruction(emitter));
                    EXPECT_EQ(1u, function.m_pInstructions->AddInstruction(emitter));
                }
                EXPECT_EQ(1u, function.m_pGraph->AddBasicBlock(block));
            }
        }
    }

    CGen4KernelFunctionList& List() { return *m_Made.list; }

    std::vector<std::string> log;

private:
    static std::string Listing(size_t functions)
    {
        std::ostringstream listing;
        for (size_t f = 0; f < functions; ++f)
        {
            listing << "func " << f << ":\n";
        }
        return listing.str();
    }

    // Must stay above m_Made: members are initialised in declaration order, and m_Made is built
    // from this text.
    lirtest::CLIRText m_Text{3};
    lirtest::STestFunctionList m_Made;
};

// Copies the used part of the array into a vector, which EXPECT_EQ can compare and print.
std::vector<uint32_t> Ends(const CBlockEndArray& ends)
{
    std::vector<uint32_t> out;
    for (unsigned int k = 0; k < ends.GetUsedExtent(); ++k)
    {
        out.push_back(ends.GetElement(k));
    }
    return out;
}

TEST(LIREmission, BlockEndsAreTheLastInstructionOfEveryBlockThatEmitted)
{
    struct SCase
    {
        const char* name;
        CShape shape;
        std::vector<uint32_t> ends;
        uint32_t instructions;
    };
    // In the first case the blocks fill instructions 0 to 2, none, 3 to 4 and 5, which gives the
    // ends 2, 4, 5. A block that adds nothing leaves no entry, rather than repeating the end
    // before it.
    const SCase cases[] = {
        {"blocks of 3, 0, 2 then a second function of 1", {{{"3"}, {}, {"2"}}, {{"1"}}}, {2, 4, 5}, 6},
        {"an instruction emitting nothing in between", {{{"1", "0"}, {"0"}, {"0", "2"}}}, {0, 2}, 3},
        {"a first block of one instruction", {{{"1"}, {"1"}}}, {0, 1}, 2},
        {"an empty first block", {{{}, {"2"}}}, {1}, 2},
        {"a first block emitting nothing", {{{"0"}}, {{"0"}, {"1"}}}, {0}, 1},
        {"nothing emitted", {{{}, {"0"}}, {{}}}, {}, 0},
    };
    for (const SCase& c : cases)
    {
        CEmissionFixture fixture(c.shape);
        CContextHolder holder(3);
        CBlockEndArray& ends = holder.Context().BlockEnds(8);
        // Stale entries from an imagined earlier run. Convert has to discard them; otherwise the
        // last case, which emits nothing, would still show 7 and 9.
        ASSERT_TRUE(ends.SetElement(0, 7)) << c.name;
        ASSERT_TRUE(ends.SetElement(1, 9)) << c.name;
        holder.Context().SetCurrentBlockEnds(&ends);
        EXPECT_EQ(1u, fixture.List().Convert(holder.Context())) << c.name;
        EXPECT_EQ(c.ends, Ends(ends)) << c.name;
        EXPECT_EQ(c.instructions, holder.Listing().size()) << c.name;
    }
}

TEST(LIREmission, AFailingInstructionStopsTheBlockTheGraphAndTheList)
{
    struct SCase
    {
        const char* name;
        CShape shape;
        RETVAL result;
        std::vector<std::string> converted;
        std::vector<uint32_t> ends;
    };
    // A block that fails gets no end even if it emitted something: in the first case block 1 adds
    // one move before "!2", yet the ends stay at {0}. In the third, function 0 ends at 0 and the
    // first block of function 1 at 1.
    const SCase cases[] = {
        {"in the middle of a block",
         {{{"1"}, {"1", "!2", "1"}, {"1"}}, {{"1"}}},
         2,
         {"f0b0i0:1", "f0b1i0:1", "f0b1i1:!2"},
         {0}},
        {"in the last block of the first function",
         {{{"2"}, {"!8"}}, {{"1"}}},
         8,
         {"f0b0i0:2", "f0b1i0:!8"},
         {1}},
        {"in the second function",
         {{{"1"}}, {{"1"}, {"!2"}, {"1"}}},
         2,
         {"f0b0i0:1", "f1b0i0:1", "f1b1i0:!2"},
         {0, 1}},
    };
    for (const SCase& c : cases)
    {
        CEmissionFixture fixture(c.shape);
        CContextHolder holder(3);
        CBlockEndArray& ends = holder.Context().BlockEnds(16);
        holder.Context().SetCurrentBlockEnds(&ends);
        EXPECT_EQ(c.result, fixture.List().Convert(holder.Context())) << c.name;
        EXPECT_EQ(c.converted, fixture.log) << c.name;
        EXPECT_EQ(c.ends, Ends(ends)) << c.name;
    }
}

TEST(LIREmission, GraphAndBlockLevelsStopAtTheFirstFailureToo)
{
    CEmissionFixture fixture({{{"1", "!2", "1"}, {"1"}}});
    CContextHolder holder(3);
    CGen4LIRControlFlowGraph& graph = *fixture.List().m_Functions.GetElement(0)->m_pGraph;
    EXPECT_EQ(2u, graph.GetBlock(0)->Convert(holder.Context()));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{"f0b0i0:1", "f0b0i1:!2"}), fixture.log);
    fixture.log.clear();
    EXPECT_EQ(2u, graph.Convert(holder.Context()));
    EXPECT_EQ((std::vector<std::string>{"f0b0i0:1", "f0b0i1:!2"}), fixture.log);
    fixture.log.clear();
    EXPECT_EQ(1u, graph.GetBlock(1)->Convert(holder.Context()));
    EXPECT_EQ((std::vector<std::string>{"f0b1i0:1"}), fixture.log);
    // One move from each of the two failing conversions and one from block 1: what was emitted
    // before a failure stays in the stream.
    EXPECT_EQ(3u, holder.Listing().size());
}

TEST(LIREmission, WithoutABlockEndArrayNothingIsRecordedAndEmptyPositionsAreSkipped)
{
    CEmissionFixture fixture({{{"2"}}, {{"1"}}, {{"3"}}});
    CContextHolder holder(3);
    CGen4KernelFunctionList& list = fixture.List();
    CGen4KernelFunction* middle = list.m_Functions.GetElement(1);
    // Only the position is emptied. The function is kept in `middle` and put back after the
    // conversion, so the fixture is torn down with its full list.
    ASSERT_TRUE(list.m_Functions.SetElement(1, nullptr));
    EXPECT_EQ(1u, list.Convert(holder.Context()));
    ASSERT_TRUE(list.m_Functions.SetElement(1, middle));
    EXPECT_EQ((std::vector<std::string>{"f0b0i0:2", "f2b0i0:3"}), fixture.log);
    EXPECT_EQ(5u, holder.Listing().size());
    // SetCurrentBlockEnds was not called here, so the context's array stays empty although five
    // instructions were emitted.
    EXPECT_EQ(0u, holder.Context().BlockEnds(8).GetUsedExtent());
}

} // namespace
