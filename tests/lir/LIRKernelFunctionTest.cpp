// Kernel functions and the kernel-function list made from shaders through the test decomposer: which
// shader functions get kernel functions, where they sit, the order in which function bodies are
// decomposed, the failures of Initialize, the release of every function, and the function-level kill
// sets.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/LIRGraphText.h"
#include "tests/lir/support/TestDecomposer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using kerneltest::Platform;
using lirtest::CTestDecomposer;

namespace
{

// The 3 here matches the Platform(3) that MakeList and the direct Create calls use. Keep them
// equal, since this one object both serves the decomposer's listings and dumps the resulting
// instructions.
const lirtest::CLIRText kText(3);
const SKernelCompilerControls kControls = {};

// One shader function of a test shader: its index, whether it is a body, reached or excluded, and
// the indexes of its callees (-1: a null callee).
struct SFunction
{
    // Doubles as the position in the list's array for functions that are not bodies, so a gap in
    // the indexes of a test shader becomes a hole there.
    unsigned int index;
    bool body;
    bool reached;
    std::vector<int> callees;
    bool excluded = false;
};

// A pixel shader holding the given functions (index 0 is the main program); bodies are declared.
class CTestShader
{
public:
    // Works in two passes because a callee may stand later in the list than its caller: the first
    // pass creates every function, the second turns callee indexes into pointers. Resolving
    // callees while creating would miss forward calls such as 0 calling 3.
    explicit CTestShader(const std::vector<SFunction>& functions)
    {
        EXPECT_EQ(1u, CPixelShader::Create(SHADER_VERSION_3, m_pShader));
        std::vector<CShaderFunction*> made;
        for (const SFunction& f : functions)
        {
            CShaderFunction* function = nullptr;
            // The fourth argument is kept apart from the index, 103 for function 3 for instance,
            // so code that confused the two numbers would not find a match by chance.
            EXPECT_EQ(1u, CShaderFunction::Create(f.index == 0, f.body, f.index, 100 + f.index, function));
            function->m_Reached = f.reached;
            function->m_Excluded = f.excluded;
            if (f.body)
            {
                m_pShader->DeclareFunctionBody(f.index);
            }
            EXPECT_EQ(1u, m_pShader->AddFunction(function));
            made.push_back(function);
        }
        for (size_t k = 0; k < functions.size(); ++k)
        {
            for (int callee : functions[k].callees)
            {
                CShaderFunction* target = nullptr;
                for (CShaderFunction* f : made)
                {
                    // The sign test comes before the cast, because -1 as an unsigned number would
                    // be 4294967295. With -1 no function matches and target stays null, which is
                    // how a test plants a null callee. An index that no listed function has would
                    // give null in the same way.
                    target = callee >= 0 && f->GetIndex() == static_cast<unsigned int>(callee) ? f : target;
                }
                // Writing at the current used extent appends, so the callees keep the order in
                // which the test lists them.
                EXPECT_TRUE(made[k]->m_Callees.SetElement(made[k]->m_Callees.GetUsedExtent(), target));
            }
        }
        for (CShaderFunction* f : made)
        {
            // The pointers made here are given up while the shader goes on being used with these
            // functions, so the fixture relies on AddFunction having taken its own hold on them.
            // This must come after the callee pass, which still works through the same pointers.
            CShaderFunction::Delete(f);
        }
    }
    ~CTestShader() { CPixelShader::Delete(m_pShader); }
    // The destructor deletes the shader, so a copied fixture would delete it twice.
    CTestShader(const CTestShader&) = delete;
    CTestShader& operator=(const CTestShader&) = delete;

    const CShader* Get() const { return m_pShader; }

private:
    CPixelShader* m_pShader = nullptr;
};

// Hands back Create's result unchecked, since several tests want a failure: 1 is success, 2 a
// refused shader or listing, and 8 a failed allocation. After a success the caller owns the list
// and has to delete it.
RETVAL MakeList(const CShader* shader, CTestDecomposer& decomposer, CGen4KernelFunctionList*& out)
{
    return CGen4KernelFunctionList::Create(Platform(3), shader, kControls, &decomposer, out);
}

TEST(KernelFunctionList, WithoutShaderOneMainFunctionAtZeroDecomposedByTheNullDecomposition)
{
    // The listing has no "func" heading because there is no shader function to pick a section by.
    CTestDecomposer decomposer(kText, "r1 = mov r2\nout r1\n");
    CGen4KernelFunctionList* list = nullptr;
    ASSERT_EQ(1u, MakeList(nullptr, decomposer, list));
    ASSERT_EQ(1u, list->m_Functions.GetUsedExtent());
    CGen4KernelFunction* main = list->m_Functions.GetElement(0);
    ASSERT_NE(nullptr, main);
    EXPECT_TRUE(main->IsMainFunction());
    EXPECT_FALSE(main->IsRecursive());
    EXPECT_EQ(0u, main->GetNumCallSites());
    // The links must hold in both directions: list to function and back, and graph to its
    // function.
    EXPECT_EQ(list, main->m_pList);
    EXPECT_EQ(main, main->m_pGraph->m_pKernelFunction);
    EXPECT_EQ("r1 = mov r2\nout r1\n", kText.Dump(*main->m_pInstructions));
    EXPECT_EQ("B0 (0,0,0) pred [] succ [] fwd 1 bwd 1 idom - ipdom - df []\n", lirtest::DumpGraph(*main->m_pGraph));
    // The decomposer records indexes only when it is given a shader function, so an empty record
    // shows that the other entry was used.
    EXPECT_TRUE(decomposer.decomposed.empty());
    EXPECT_EQ(nullptr, list->GetFunctionByNumber(0)) << "the main program is never returned";
    CGen4KernelFunctionList::Delete(list);
    EXPECT_EQ(nullptr, list);
}

TEST(KernelFunctionList, WithoutBodiesFunctionsSitAtTheirIndexesAndUnreachedOnesLeaveAHole)
{
    CTestShader shader({{0, false, true, {3}}, {1, false, false, {}}, {3, false, true, {}}});
    // Function 1 has a section although it is not reached. Its absence from the list therefore
    // comes from m_Reached and not from a missing listing.
    CTestDecomposer decomposer(kText, "func 0:\nout r1\nfunc 1:\nr2 = mov r3\nfunc 3:\nr4 = mov r5\n");
    CGen4KernelFunctionList* list = nullptr;
    ASSERT_EQ(1u, MakeList(shader.Get(), decomposer, list));
    // Functions that are not bodies are taken in index order, even though 0 calls 3. The
    // callee-first rule applies to bodies alone.
    EXPECT_EQ((std::vector<unsigned int>{0, 3}), decomposer.decomposed);
    // The extent is the highest reached index plus one, so 3 gives 4. Slot 1 is empty because its
    // function is unreached, slot 2 because the shader has no such function. Code walking this
    // array has to expect nulls.
    ASSERT_EQ(4u, list->m_Functions.GetUsedExtent());
    EXPECT_EQ(0u, list->m_FunctionBodies.GetCount());
    EXPECT_TRUE(list->m_Functions.GetElement(0)->IsMainFunction());
    EXPECT_EQ(nullptr, list->m_Functions.GetElement(1));
    EXPECT_EQ(nullptr, list->m_Functions.GetElement(2));
    CGen4KernelFunction* sub = list->m_Functions.GetElement(3);
    ASSERT_NE(nullptr, sub);
    EXPECT_FALSE(sub->IsMainFunction());
    EXPECT_EQ("r4 = mov r5\n", kText.Dump(*sub->m_pInstructions));
    EXPECT_EQ(sub, list->GetFunctionByNumber(3));
    EXPECT_EQ(nullptr, list->GetFunctionByNumber(1));
    EXPECT_EQ(nullptr, list->GetFunctionByNumber(0));
    EXPECT_EQ(nullptr, list->GetFunctionBodyByNumber(3));
    CGen4KernelFunctionList::Delete(list);
}

// A body is decomposed only after the bodies it calls, whatever the array order.
TEST(KernelFunctionList, ABodyIsMadeAfterTheBodiesItCalls)
{
    struct SCase
    {
        std::vector<SFunction> functions;
        std::vector<unsigned int> order;
    };
    // In the second case main calls 2 and 2 calls 1, so the order is 1, 2, 0: the callee first and
    // main after all bodies. In the last case body 2 is unreached and body 3 is reached but
    // excluded, and neither is decomposed, leaving 1, 0.
    const SCase cases[] = {
        {{{0, false, true, {1}}, {1, true, true, {2}}, {2, true, true, {}}}, {2, 1, 0}},
        {{{0, false, true, {2}}, {1, true, true, {}}, {2, true, true, {1}}}, {1, 2, 0}},
        {{{0, false, true, {3}}, {1, true, true, {}}, {2, true, true, {1}}, {3, true, true, {2}}}, {1, 2, 3, 0}},
        {{{0, false, true, {1}}, {1, true, true, {}}, {2, true, false, {}}, {3, true, true, {}, true}}, {1, 0}},
    };
    for (const SCase& c : cases)
    {
        CTestShader shader(c.functions);
        // The section of function 3 is empty on purpose. The third case decomposes it and still
        // expects success, so a body without instructions is valid.
        CTestDecomposer decomposer(kText, "func 0:\nout r1\nfunc 1:\nr1 = mov r2\nfunc 2:\nr2 = mov r3\nfunc 3:\n");
        CGen4KernelFunctionList* list = nullptr;
        ASSERT_EQ(1u, MakeList(shader.Get(), decomposer, list));
        EXPECT_EQ(c.order, decomposer.decomposed);
        // Main is in the order but not in the body table, hence the minus one.
        EXPECT_EQ(c.order.size() - 1, list->m_FunctionBodies.GetCount());
        for (unsigned int body : c.order)
        {
            if (body != 0)
            {
                CGen4KernelFunction* f = list->GetFunctionBodyByNumber(body);
                ASSERT_NE(nullptr, f) << body;
                EXPECT_EQ(body, f->m_pShaderFunction->GetIndex());
                EXPECT_EQ(1u, f->GetRefCount()) << "one reference, the table's";
                EXPECT_EQ(nullptr, list->GetFunctionByNumber(body)) << "bodies stay out of the array";
            }
        }
        EXPECT_EQ(1u, list->m_Functions.GetUsedExtent());
        CGen4KernelFunctionList::Delete(list);
    }
}

TEST(KernelFunctionList, ANullCalleeAndBodiesCallingEachOtherAnswer2)
{
    // A null callee in body 1, then bodies 1 and 2 calling each other, then body 1 calling itself.
    // In a cycle no body can come after all of its callees, so no valid order exists.
    const std::vector<SFunction> cases[] = {
        {{0, false, true, {1}}, {1, true, true, {-1}}},
        {{0, false, true, {1}}, {1, true, true, {2}}, {2, true, true, {1}}},
        {{0, false, true, {1}}, {1, true, true, {1}}},
    };
    for (const auto& functions : cases)
    {
        CTestShader shader(functions);
        CTestDecomposer decomposer(kText, "func 0:\nout r1\nfunc 1:\nfunc 2:\n");
        // The pointer starts at a non-null dummy that is never dereferenced. Starting from null,
        // the check below would pass even if a failing Create left its output alone.
        CGen4KernelFunctionList* list = reinterpret_cast<CGen4KernelFunctionList*>(1);
        EXPECT_EQ(2u, MakeList(shader.Get(), decomposer, list));
        EXPECT_EQ(nullptr, list);
        // The refusal comes before any function is decomposed, so an unusable call graph costs no
        // decomposition work.
        EXPECT_TRUE(decomposer.decomposed.empty());
    }
}

TEST(KernelFunctionList, DecomposerAndBuildFailuresComeBackAndReleaseWhatWasMade)
{
    CTestShader shader({{0, false, true, {1}}, {1, true, true, {}}, {2, false, true, {}}});
    // No section for function 2; then a body whose if is never closed.
    for (const char* listing : {"func 0:\nout r1\nfunc 1:\nout r2\n", "func 0:\nout r1\nfunc 1:\nif f0\nfunc 2:\n"})
    {
        // The first listing fails in the decomposer, the second in the graph build after a
        // successful decomposition. The first has valid sections for main and body 1, so a failure
        // at function 2 can leave finished functions to release.
        CTestDecomposer decomposer(kText, listing);
        CGen4KernelFunctionList* list = reinterpret_cast<CGen4KernelFunctionList*>(1);
        EXPECT_EQ(2u, MakeList(shader.Get(), decomposer, list)) << listing;
        EXPECT_EQ(nullptr, list);
    }
}

TEST(KernelFunctionList, TheDecomposersFlowControlFormBuildsTheGraph)
{
    const char* listing = "if f0\nr1 = mov r2\nelse\nr1 = mov r3\nendif\nout r1\n";
    for (const bool ipBased : {false, true})
    {
        CTestDecomposer decomposer(kText, listing, ipBased);
        CGen4KernelFunctionList* list = nullptr;
        ASSERT_EQ(1u, MakeList(nullptr, decomposer, list));
        const CGen4LIRControlFlowGraph& graph = *list->m_Functions.GetElement(0)->m_pGraph;
        // Four blocks: the if, its first arm, the else arm and the code after the endif. The count
        // is asserted first because block 2 is fetched right after.
        ASSERT_EQ(4u, graph.GetBlockCount());
        // The structured else links the if block to the else arm; the instruction-pointer form does not.
        EXPECT_EQ(!ipBased, graph.GetBlock(2)->IsAPredecessorBlock(graph.GetBlock(0)));
        CGen4KernelFunctionList::Delete(list);
    }
}

TEST(KernelFunctionList, EveryCreateUnderEveryAllocationFailureAnswers8AndLeaksNothing)
{
    // The shader mixes main, a body calling another body, and a plain function, so the refused
    // allocation can fall while the body table or the array is being filled.
    CTestShader shader({{0, false, true, {1, 2}}, {1, true, true, {2}}, {2, true, true, {}}, {3, false, true, {}}});
    CTestDecomposer decomposer(kText, "func 0:\nif f0\nout r1\nendif\nfunc 1:\nr1 = mov r2\nfunc 2:\nr2 = mov r3\n"
                                      "func 3:\nr4 = mov r5\n");
    const int refused = kstd_test::ForEachAllocationFailure([&](uint64_t n) {
        CGen4KernelFunctionList* list = reinterpret_cast<CGen4KernelFunctionList*>(1);
        CGen4KernelFunction* function = reinterpret_cast<CGen4KernelFunction*>(1);
        // One counter spans both Create calls, so as n grows the refused allocation moves from the
        // list into the single function. At most one of them sees it, which is why each result may
        // be 1 or 8.
        kstd_test::FailNthAllocation fail(n);
        const RETVAL made = MakeList(shader.Get(), decomposer, list);
        const RETVAL single = CGen4KernelFunction::Create(Platform(3), nullptr, nullptr, &decomposer, function);
        EXPECT_TRUE(made == 1u || made == 8u) << "allocation " << n;
        // The comparison works both ways: 8 requires a null output, and 1 requires a non-null one.
        EXPECT_EQ(made == 8u, list == nullptr) << "allocation " << n;
        EXPECT_TRUE(single == 1u || single == 8u) << "allocation " << n;
        EXPECT_EQ(single == 8u, function == nullptr) << "allocation " << n;
        CGen4KernelFunctionList::Delete(list);
        CGen4KernelFunction::Delete(function);
        // Tells the loop whether allocation n was reached at all. Once n exceeds the number of
        // allocations made, nothing fires.
        return fail.Fired();
    });
    // Without this check the test would pass even if no allocation had ever been refused.
    EXPECT_LT(0, refused);
}

TEST(KernelFunction, DeleteOfNullStaysNull)
{
    CGen4KernelFunction* function = nullptr;
    CGen4KernelFunction::Delete(function);
    EXPECT_EQ(nullptr, function);
    CGen4KernelFunctionList* list = nullptr;
    CGen4KernelFunctionList::Delete(list);
    EXPECT_EQ(nullptr, list);
}

TEST(KernelFunction, KillSets)
{
    CTestDecomposer decomposer(kText, "if f0\nout r1\nendif\n");
    CGen4KernelFunction* function = nullptr;
    ASSERT_EQ(1u, CGen4KernelFunction::Create(Platform(3), nullptr, nullptr, &decomposer, function));
    ASSERT_EQ(1u, function->ResizeKillSets(40));
    // With 40 entries the valid ids are 0 to 39, so this marks the last one. It would be lost if
    // the second resize to 40 rebuilt the set.
    ASSERT_TRUE(function->m_KillSet.Set(39));
    EXPECT_EQ(1u, function->ResizeKillSets(40));
    EXPECT_TRUE(function->m_KillSet.Test(39)) << "the current size leaves the set untouched";
    for (unsigned int id = 0; id < function->m_pGraph->GetBlockCount(); ++id)
    {
        // Each block gets a different bit, 3 for block 0 and 4 for block 1, through the call that
        // enlarges the set as needed.
        function->m_pGraph->GetBlock(id)->m_KillSet.SetGrowing(id + 3);
    }
    EXPECT_EQ(1u, function->ClearKillSets());
    // Clearing takes the size down to zero as well as the bits, so a later user has to call
    // ResizeKillSets again.
    EXPECT_EQ(0u, function->m_KillSet.GetSize());
    for (unsigned int id = 0; id < function->m_pGraph->GetBlockCount(); ++id)
    {
        EXPECT_FALSE(function->m_pGraph->GetBlock(id)->m_KillSet.Test(id + 3)) << id;
    }
    // A graph without blocks.
    CGen4LIRControlFlowGraph::Delete(function->m_pGraph);
    // The replacement graph is made from a null instruction list and so has no blocks. The
    // function's own set must still be emptied when there is no block to visit.
    ASSERT_EQ(1u, CGen4LIRControlFlowGraph::Create(Platform(3), nullptr, function, function->m_pGraph));
    function->m_KillSet.SetGrowing(5);
    EXPECT_EQ(1u, function->ClearKillSets());
    EXPECT_EQ(0u, function->m_KillSet.GetSize());
    CGen4KernelFunction::Delete(function);
}

// Main calls bodies 1 and 2 inside an if: each body graph is copied in at the block count with the
// if depth added, between the call block and the label's block; body 1's return goes on to label 7
// (its immediate now a source), body 2's is unlinked from the copy. The bodies' own graphs keep both
// returns in their blocks.
TEST(KernelFunctionList, ABodyCallTakesCopiesOfBothBodiesGraphs)
{
    CTestShader shader({{0, false, true, {1, 2}}, {1, true, true, {}}, {2, true, true, {}}});
    CTestDecomposer decomposer(kText, "func 0:\nif f0\nbodycall 1, 2\nlabel 7\nout r1\nendif\nout r2\n"
                                      "func 1:\nif f1\nr1 = mov r2\nendif\nret\nfunc 2:\nr1 = mov r3\nret\n");
    CGen4KernelFunctionList* list = nullptr;
    ASSERT_EQ(1u, MakeList(shader.Get(), decomposer, list));
    const CGen4LIRControlFlowGraph& main = *list->m_Functions.GetElement(0)->m_pGraph;
    // Main alone has four blocks and the bodies have three and one, which makes eight. The copies
    // become B2 to B4 and B5, and main's label block moves to B6. Body 1's inner block had if
    // depth 1 and shows 2 in B3, because the call itself sits at depth 1. B1 leads to both copies
    // and not straight to the label.
    EXPECT_EQ("B0 (0,0,0) pred [] succ [1 7] fwd 1 bwd 8 idom - ipdom - df []\n"
              "  if f0\n"
              "B1 (1,1,0) pred [0] succ [2 5] fwd 2 bwd 7 idom - ipdom - df []\n"
              "  bodycall 1, 2\n"
              "B2 (0,1,0) pred [1] succ [3 4] fwd 3 bwd 5 idom - ipdom - df []\n"
              "  if f1\n"
              "B3 (1,2,0) pred [2] succ [4] fwd 4 bwd 4 idom - ipdom - df []\n"
              "  r1 = mov r2\n"
              "  endif\n"
              "B4 (0,1,0) pred [3 2] succ [6] fwd 5 bwd 3 idom - ipdom - df []\n"
              "  ret 7 imm=*7\n"
              "B5 (0,1,0) pred [1] succ [6] fwd 6 bwd 6 idom - ipdom - df []\n"
              "  r1 = mov r3\n"
              "B6 (1,1,0) pred [4 5] succ [7] fwd 7 bwd 2 idom - ipdom - df []\n"
              "  label 7\n"
              "  out r1\n"
              "  endif\n"
              "B7 (0,0,0) pred [6 0] succ [] fwd 8 bwd 1 idom - ipdom - df []\n"
              "  out r2\n",
              lirtest::DumpGraph(main, &kText));
    const CGen4LIRControlFlowGraph& body2 = *list->GetFunctionBodyByNumber(2)->m_pGraph;
    EXPECT_EQ("r1 = mov r3\nret\n", kText.Dump(*list->GetFunctionBodyByNumber(2)->m_pInstructions));
    // The listing above reads the instruction list, this count reads the block. Both are checked
    // because a return could be unlinked from one and remain in the other.
    EXPECT_EQ(2u, body2.GetBlock(0)->GetInstructionCount()) << "the body keeps its return";
    CGen4KernelFunctionList::Delete(list);
}

TEST(KernelFunctionList, ABodyCallWithoutALabelAfterItOrWithoutItsBodyAnswers2)
{
    CTestShader shader({{0, false, true, {1}}, {1, true, true, {}}});
    // In turn: the call is followed by something other than a label, the call is the last
    // instruction, and the call names a body 3 that the shader does not have. Body 1 is well
    // formed each time, so the failure comes from main.
    for (const char* main : {"bodycall 1\nout r1\n", "bodycall 1\n", "bodycall 3\nlabel 7\n"})
    {
        CTestDecomposer decomposer(kText, std::string("func 0:\n") + main + "func 1:\nret\n");
        CGen4KernelFunctionList* list = reinterpret_cast<CGen4KernelFunctionList*>(1);
        EXPECT_EQ(2u, MakeList(shader.Get(), decomposer, list)) << main;
        EXPECT_EQ(nullptr, list);
    }
}

} // namespace
