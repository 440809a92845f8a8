// The flow-control and subroutine instructions: creation per render core, the kind queries the graph
// builder and the passes read, and their EU code read back as printed lines (generation 4 structured
// forms and return-stack calls on core 7, the generation 6 JIP/UIP forms, comparisons in the branch,
// fork and native calls on core 8).
#include "GHAL3D/lir/instructions/Gen4CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFunctionInstruction.h"
#include "tests/kstd/AllocTestSupport.h"
#include "tests/lir/support/TestLIRInstruction.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::Platform;
using lirtest::Drop;

namespace
{

// Creates for core 7. The label goes into immediate 0 only if the opcode has an immediate: a break
// or while takes it, whereas for if, else and loop start it is dropped without notice. A failed
// creation is reported and gives back null.
CGen4CommonFlowControlInstruction* Flow4(GEN4_COMMONIL_OPCODE opcode, unsigned int simd = 8,
                                         uint32_t label = 0)
{
    CGen4CommonFlowControlInstruction* i = nullptr;
    EXPECT_EQ(1u, CGen4CommonFlowControlInstruction::Create(Platform(7), opcode, simd, 0, i)) << opcode;
    if (i != nullptr && i->m_ImmediateCount != 0)
    {
        i->m_pImmediates[0] = label;
    }
    return i;
}

// The flag source of a predicated form: flag register `flag`, swizzle `swizzle`.
template <class T>
T* OnFlag(T* i, uint32_t flag, uint32_t swizzle, bool inverse = false)
{
    // The flag is source 0 of a predicated form. The register slot is found through the source's
    // first-slot index, while the swizzle is indexed by the source itself. The instruction must
    // not be null.
    i->m_pSourceSlots[i->m_pSourceFirstSlot[0]] = flag;
    // Two bits per component, lowest first: 0x55 selects y four times, and 0xE4 is the plain order
    // xyzw.
    i->m_pSwizzle[0] = swizzle;
    i->SetPredicateInverse(inverse);
    // Handing the pointer back lets the call stand inside an initialiser list, around Flow4 or
    // Flow6.
    return i;
}

// Creates for core 8 in the channel-parallel or channel-serial form; the serial one is given the
// source size 1. Immediates beyond the opcode's own count are dropped, so {11, 22} on a
// flag-predicated if stores just 11.
CGen6CommonFlowControlInstruction* Flow6(GEN4_COMMONIL_OPCODE opcode, bool channelParallel,
                                         unsigned int simd = 8, std::vector<uint32_t> immediates = {})
{
    CGen6CommonFlowControlInstruction* i = nullptr;
    const RETVAL made = channelParallel
                            ? CGen6CommonFlowControlInstruction::CreateCP(Platform(8), opcode, simd, i)
                            : CGen6CommonFlowControlInstruction::CreateCS(Platform(8), opcode, simd, 1, i);
    EXPECT_EQ(1u, made) << opcode;
    for (unsigned int k = 0; i != nullptr && k < immediates.size() && k < i->m_ImmediateCount; ++k)
    {
        i->m_pImmediates[k] = immediates[k];
    }
    return i;
}

// A function instruction whose stack pointer (register source 0) is register `pointer`.
CGen4LIRFunctionInstruction* Function(uint32_t core, GEN4_COMMONIL_OPCODE opcode, uint32_t label,
                                      uint32_t pointer = 12, std::vector<uint32_t> immediates = {})
{
    CGen4LIRFunctionInstruction* i = nullptr;
    EXPECT_EQ(1u, CGen4CommonFunctionInstruction::Create(Platform(core), opcode, 8, 0, label, i)) << opcode;
    if (i != nullptr && i->m_RegSourceCount != 0)
    {
        // Register sources get consecutive registers. With the default pointer 12, a core 7 call
        // at execution size 8 has five sources and reads r12 to r16.
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(s)]] = pointer + s;
        }
    }
    // Without immediates given, those set by Create remain; for a call, immediate 0 then still
    // holds the callee's label. A given list overwrites from position 0, so for a call it has to
    // begin with the label again.
    for (unsigned int k = 0; i != nullptr && k < immediates.size() && k < i->m_ImmediateCount; ++k)
    {
        i->m_pImmediates[k] = immediates[k];
    }
    return i;
}

// A label marks a position and adds no word of its own to the stream, so listings in these tests
// are shorter than their programs.
CGen4LabelInstruction* Label(uint32_t core, uint32_t id)
{
    CGen4LabelInstruction* label = nullptr;
    EXPECT_EQ(1u, CGen4LabelInstruction::Create(Platform(core), label));
    label->SetLabelId(id);
    return label;
}

// Converts every instruction in order (each must succeed) and drops them.
template <class T>
void ConvertAll(lirtest::CContextHolder& holder, std::vector<T*> program)
{
    // The vector is a copy, but its pointers are the caller's. After this call the caller may
    // still use its vector's size, yet must not touch the instructions.
    for (T*& i : program)
    {
        // A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_NE(nullptr, i);
        EXPECT_EQ(1u, i->Convert(holder.Context())) << "core " << holder.Core();
        Drop(i);
    }
}

// A listing error is reported here, so that a stream that cannot be read is not mistaken for a
// short one.
std::vector<std::string> Lines(lirtest::CContextHolder& holder)
{
    const kerneltest::SKernelListing listing = holder.Listing();
    EXPECT_TRUE(listing.error.empty()) << listing.error;
    return listing.Lines();
}

TEST(LIRFlowControl, CreationByRenderCoreAndOpcode)
{
    // The generation 4 classes serve these four cores, for flow control as well as for
    // subroutines.
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        CGen4CommonFlowControlInstruction* flow = nullptr;
        EXPECT_EQ(1u,
                  CGen4CommonFlowControlInstruction::Create(Platform(core), GEN4_COMMONIL_LOOP, 8, 0, flow))
            << core;
        ASSERT_NE(nullptr, flow);
        EXPECT_EQ(GEN4_LIR_FLOW_CONTROL, flow->m_Type);
        Drop(flow);
        CGen4LIRFunctionInstruction* function = nullptr;
        EXPECT_EQ(1u, CGen4CommonFunctionInstruction::Create(Platform(core), GEN4_COMMONIL_CALL, 8, 0, 3,
                                                             function));
        EXPECT_NE(nullptr, dynamic_cast<CGen4CommonFunctionInstruction*>(function)) << core;
        EXPECT_EQ(GEN4_LIR_FUNCTION, function->m_Type);
        Drop(function);
    }
    // Two kinds of refusal: 8 for a core the class does not serve, 2 for an opcode it does not
    // take on a core it serves.
    struct SRefused
    {
        uint32_t core;
        GEN4_COMMONIL_OPCODE opcode;
        RETVAL result;
    };
    // Family 8 has its own flow class; 35 compares in the branch, which only generation 6 does.
    for (const SRefused& c : {SRefused{8, GEN4_COMMONIL_LOOP, 8}, SRefused{9, GEN4_COMMONIL_LOOP, 8},
                              SRefused{5, GEN4_COMMONIL_LOOP, 8}, SRefused{7, GEN4_COMMONIL_IF_F_CMP_REG, 2},
                              SRefused{7, GEN4_COMMONIL_FORK, 2}, SRefused{7, GEN4_COMMONIL_CALL, 2}})
    {
        // Starts as a non-null value that is never dereferenced, so the null found afterwards
        // proves that a refused Create clears its output.
        CGen4CommonFlowControlInstruction* flow = reinterpret_cast<CGen4CommonFlowControlInstruction*>(1);
        EXPECT_EQ(c.result, CGen4CommonFlowControlInstruction::Create(Platform(c.core), c.opcode, 8, 0, flow))
            << c.core << " " << c.opcode;
        EXPECT_EQ(nullptr, flow);
    }
    CGen4LIRFunctionInstruction* function = nullptr;
    // The same factory that gave the generation 4 class for cores 3, 4, 6 and 7 gives the
    // generation 6 class for core 8. Callers hold the common base type and need not choose.
    ASSERT_EQ(1u, CGen4CommonFunctionInstruction::Create(Platform(8), GEN4_COMMONIL_RET, 8, 0, 3, function));
    EXPECT_NE(nullptr, dynamic_cast<CGen6CommonFunctionInstruction*>(function));
    EXPECT_EQ(GEN6_LIR_FUNCTION, function->m_Type);
    Drop(function);
    for (const SRefused& c : {SRefused{9, GEN4_COMMONIL_CALL, 8}, SRefused{5, GEN4_COMMONIL_CALL, 8},
                              SRefused{7, GEN4_COMMONIL_JMPI, 2}, SRefused{8, GEN4_COMMONIL_JMPI, 2}})
    {
        function = reinterpret_cast<CGen4LIRFunctionInstruction*>(1);
        EXPECT_EQ(c.result,
                  CGen4CommonFunctionInstruction::Create(Platform(c.core), c.opcode, 8, 0, 3, function))
            << c.core << " " << c.opcode;
        EXPECT_EQ(nullptr, function);
    }
    CGen6CommonFlowControlInstruction* flow6 = reinterpret_cast<CGen6CommonFlowControlInstruction*>(1);
    // LOOP is an opcode this class knows, so the 8 comes from the core alone. The later lines
    // reverse this: on core 8 a jmpi or a call is refused with 2 because of the opcode.
    EXPECT_EQ(8u, CGen6CommonFlowControlInstruction::CreateCP(Platform(7), GEN4_COMMONIL_LOOP, 8, flow6));
    EXPECT_EQ(nullptr, flow6);
    EXPECT_EQ(8u, CGen6CommonFlowControlInstruction::CreateCS(Platform(9), GEN4_COMMONIL_LOOP, 8, 1, flow6));
    EXPECT_EQ(2u, CGen6CommonFlowControlInstruction::CreateCS(Platform(8), GEN4_COMMONIL_JMPI, 8, 1, flow6));
    EXPECT_EQ(2u, CGen6CommonFlowControlInstruction::CreateCP(Platform(8), GEN4_COMMONIL_CALL, 8, flow6));
    EXPECT_EQ(nullptr, flow6);
}

TEST(LIRFlowControl, OperandLayouts)
{
    struct SCase
    {
        uint32_t core;
        GEN4_COMMONIL_OPCODE opcode;
        unsigned int simd;
        unsigned int flags, registers, immediates;
    };
    // On core 7 an if has no immediate, since the kernel library makes up its label, while break
    // and while carry one. On core 8 the if names its label itself and break has two targets. A
    // comparison with a constant trades one register source for that constant: two registers and
    // two immediates become one register and two immediates.
    const SCase cases[] = {
        {7, GEN4_COMMONIL_IF_F, 8, 1, 0, 0},           {7, GEN4_COMMONIL_ELSE, 8, 0, 0, 0},
        {7, GEN4_COMMONIL_LOOP, 8, 0, 0, 0},           {7, GEN4_COMMONIL_ENDLOOP, 8, 0, 0, 1},
        {7, GEN4_COMMONIL_BREAK_F, 8, 1, 0, 1},        {7, GEN4_COMMONIL_JMPI, 1, 0, 0, 1},
        {8, GEN4_COMMONIL_IF_F, 8, 1, 0, 1},           {8, GEN4_COMMONIL_IF_F_CMP_REG, 8, 0, 2, 2},
        {8, GEN4_COMMONIL_IF_D_CMP_IMM, 8, 0, 1, 2},   {8, GEN4_COMMONIL_BREAK, 8, 0, 0, 2},
        {8, GEN4_COMMONIL_CONTINUE_F, 8, 1, 0, 2},     {8, GEN4_COMMONIL_LOOP, 8, 0, 0, 0},
        {8, GEN4_COMMONIL_LOOP_D_CMP_REG, 8, 0, 2, 2}, {8, GEN4_COMMONIL_FORK_F, 8, 1, 0, 2},
        {8, GEN4_COMMONIL_ENDFORK, 8, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        CGen4LIRInstruction* i = nullptr;
        if (c.core == 7)
        {
            i = Flow4(c.opcode, c.simd);
        }
        else
        {
            CGen6CommonFlowControlInstruction* made = nullptr;
            // CreateCS is called directly, not through Flow6, to pass source size 2. Flow6 passes
            // 1, and then the size check below could not tell the given size from a default of
            // one.
            EXPECT_EQ(1u,
                      CGen6CommonFlowControlInstruction::CreateCS(Platform(8), c.opcode, c.simd, 2, made));
            i = made;
        }
        ASSERT_NE(nullptr, i) << c.opcode;
        EXPECT_EQ(c.flags, i->m_FlagSourceCount) << c.opcode;
        EXPECT_EQ(c.registers, i->m_RegSourceCount) << c.opcode;
        EXPECT_EQ(c.immediates, i->m_ImmediateCount) << c.opcode;
        EXPECT_EQ(0u, i->DestCount()) << c.opcode;
        // Runs only for the core 8 comparison forms; the core 7 rows have no register sources.
        for (unsigned int s = 0; s < c.registers; ++s)
        {
            EXPECT_EQ(2u, i->m_pSourceSize[i->RegSource(s)])
                << "the channel-serial size, opcode " << c.opcode;
        }
        Drop(i);
    }
    // Call and return: five one-register sources (ten at execution size 4), nine on core 8.
    struct SFunction
    {
        uint32_t core;
        GEN4_COMMONIL_OPCODE opcode;
        unsigned int simd;
        unsigned int sources;
    };
    // Execution size 4 doubles the sources of call and return: 5 becomes 10 on core 7, 9 becomes
    // 18 on core 8. Setting up the stack takes one source at either size, and a function start
    // none. There are as many immediates as register sources in each row.
    for (const SFunction& c :
         {SFunction{7, GEN4_COMMONIL_CALL, 8, 5}, SFunction{7, GEN4_COMMONIL_RET, 4, 10},
          SFunction{7, GEN4_COMMONIL_SETIPSTACK, 8, 1}, SFunction{7, GEN4_COMMONIL_FUNC, 8, 0},
          SFunction{8, GEN4_COMMONIL_CALL, 16, 9}, SFunction{8, GEN4_COMMONIL_RET, 4, 18},
          SFunction{8, GEN4_COMMONIL_SETIPSTACK, 4, 1}})
    {
        CGen4LIRFunctionInstruction* i = nullptr;
        ASSERT_EQ(1u, CGen4CommonFunctionInstruction::Create(Platform(c.core), c.opcode, c.simd, 0, 21, i));
        EXPECT_EQ(c.sources, i->m_RegSourceCount) << c.core << " " << c.opcode;
        EXPECT_EQ(c.sources, i->m_ImmediateCount) << c.core << " " << c.opcode;
        for (unsigned int s = 0; s < c.sources; ++s)
        {
            EXPECT_EQ(1u, i->m_pSourceSize[i->RegSource(s)]);
        }
        EXPECT_EQ(21u, i->GetLabel());
        if (c.opcode == GEN4_COMMONIL_CALL)
        {
            EXPECT_EQ(21u, i->m_pImmediates[0]) << "the call's jump names the callee's label";
        }
        Drop(i);
    }
}

TEST(LIRFlowControl, KindQueries)
{
    // The nine flags stand in the order of the `got` and `want` arrays below, which are compared
    // by index. A new query has to be added at the same place in all of them.
    struct SKinds
    {
        GEN4_COMMONIL_OPCODE opcode;
        bool ifStart, isElse, ifEnd, loopStart, loopEnd, isBreak, isContinue, jmpi, isCase;
        unsigned int labels; // generation 6 destination labels
    };
    const SKinds kGen4[] = {
        {GEN4_COMMONIL_IF_F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_ELSE, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_ENDIF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_LOOP, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_ENDLOOP, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_ENDLOOP_F, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_BREAK, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {GEN4_COMMONIL_BREAK_F, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {GEN4_COMMONIL_CONTINUE, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {GEN4_COMMONIL_CONTINUE_F, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {GEN4_COMMONIL_JMPI, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    };
    for (const SKinds& k : kGen4)
    {
        CGen4CommonFlowControlInstruction* i = Flow4(k.opcode);
        ASSERT_NE(nullptr, i);
        EXPECT_TRUE(i->IsFlowControlInstruction());
        EXPECT_FALSE(i->IsOutputInstruction());
        // A failure prints the index into this array: query 0 is the if start, 3 the loop start, 8
        // the case.
        const bool got[] = {i->IsIfStartInstruction(),   i->IsElseInstruction(),    i->IsIfEndInstruction(),
                            i->IsLoopStartInstruction(), i->IsLoopEndInstruction(), i->IsBreakInstruction(),
                            i->IsContinueInstruction(),  i->IsJmpiInstruction(),    i->IsCaseInstruction()};
        const bool want[] = {k.ifStart, k.isElse,     k.ifEnd, k.loopStart, k.loopEnd,
                             k.isBreak, k.isContinue, k.jmpi,  k.isCase};
        for (unsigned int q = 0; q < 9; ++q)
        {
            EXPECT_EQ(want[q], got[q]) << "opcode " << k.opcode << ", query " << q;
        }
        EXPECT_EQ(0u, i->GetNumDestinationLabels()) << "generation 4 jumps travel as immediates";
        Drop(i);
    }
    // A fork counts as an if start and its end as an if end. A plain loop start has no destination
    // label, but a conditional one has one, because it can jump past the loop. Break and continue
    // have two.
    const SKinds kGen6[] = {
        {GEN4_COMMONIL_IF_F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_IF_UD_CMP_IMM, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_ELSE, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_ENDIF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_LOOP, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {GEN4_COMMONIL_LOOP_D_CMP_IMM, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_LOOP_F, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_LOOP_D_CMP_REG, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_ENDLOOP, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_BREAK, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2},
        {GEN4_COMMONIL_BREAK_F, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2},
        {GEN4_COMMONIL_CONTINUE, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2},
        {GEN4_COMMONIL_CONTINUE_F, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2},
        {GEN4_COMMONIL_CASE_D_CMP_IMM, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1},
        {GEN4_COMMONIL_FORK, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_FORK_F, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1},
        {GEN4_COMMONIL_ENDFORK, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const SKinds& k : kGen6)
    {
        CGen6CommonFlowControlInstruction* i = Flow6(k.opcode, false);
        ASSERT_NE(nullptr, i);
        EXPECT_TRUE(i->IsFlowControlInstruction());
        EXPECT_FALSE(i->IsOutputInstruction()) << "liveness may treat generation 6 flow control as any other";
        EXPECT_FALSE(i->ExtendSourceLiveRanges());
        const bool got[] = {i->IsIfStartInstruction(),   i->IsElseInstruction(),    i->IsIfEndInstruction(),
                            i->IsLoopStartInstruction(), i->IsLoopEndInstruction(), i->IsBreakInstruction(),
                            i->IsContinueInstruction(),  i->IsJmpiInstruction(),    i->IsCaseInstruction()};
        const bool want[] = {k.ifStart, k.isElse,     k.ifEnd, k.loopStart, k.loopEnd,
                             k.isBreak, k.isContinue, k.jmpi,  k.isCase};
        for (unsigned int q = 0; q < 9; ++q)
        {
            EXPECT_EQ(want[q], got[q]) << "opcode " << k.opcode << ", query " << q;
        }
        EXPECT_EQ(k.labels, i->GetNumDestinationLabels()) << k.opcode;
        // The key starts as a non-null value, so the test sees that CreateHashKey succeeds and
        // sets it to null, and does not merely leave it alone.
        SGen4LIRValueNumberingHashKey* key = reinterpret_cast<SGen4LIRValueNumberingHashKey*>(1);
        EXPECT_EQ(1u, i->CreateHashKey(key));
        EXPECT_EQ(nullptr, key) << "never value-numbered";
        Drop(i);
    }
    // Function instructions stand as outputs, so liveness never removes them.
    for (uint32_t core : {7u, 8u})
    {
        for (GEN4_COMMONIL_OPCODE opcode :
             {GEN4_COMMONIL_SETIPSTACK, GEN4_COMMONIL_CALL, GEN4_COMMONIL_FUNC, GEN4_COMMONIL_RET})
        {
            CGen4LIRFunctionInstruction* i = Function(core, opcode, 4);
            ASSERT_NE(nullptr, i);
            EXPECT_TRUE(i->IsOutputInstruction()) << core << " " << opcode;
            EXPECT_TRUE(i->IsFunctionInstruction());
            // Each of the three queries holds for exactly one opcode. Setting up the stack answers
            // false to all three, yet it is still a function instruction and an output.
            EXPECT_EQ(opcode == GEN4_COMMONIL_CALL, i->IsFunctionCallInstruction());
            EXPECT_EQ(opcode == GEN4_COMMONIL_FUNC, i->IsFunctionStartInstruction());
            EXPECT_EQ(opcode == GEN4_COMMONIL_RET, i->IsFunctionReturnInstruction());
            EXPECT_FALSE(i->IsFlowControlInstruction());
            Drop(i);
        }
    }
}

TEST(LIRFlowControl, Gen6DestinationLabelsFollowTheOpcode)
{
    struct SCase
    {
        GEN4_COMMONIL_OPCODE opcode;
        uint32_t label0, label1; // GetDestinationLabel(0), (1) with immediates 11, 22
    };
    // Where the label sits depends on what else the instruction carries. A comparison with a
    // constant keeps the constant in immediate 0 and the label in 1, hence 22; a fork likewise has
    // its selector first. Flag and register forms have the label in 0, hence 11. Forms with a
    // single target answer it for either index, break and continue give both, and forms without a
    // target give 0.
    const SCase cases[] = {
        {GEN4_COMMONIL_IF_F, 11, 11},
        {GEN4_COMMONIL_IF_F_CMP_REG, 11, 11},
        {GEN4_COMMONIL_IF_F_CMP_IMM, 22, 22},
        {GEN4_COMMONIL_ELSE, 11, 11},
        {GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, 22, 22},
        {GEN4_COMMONIL_CASE_D_CMP_IMM, 22, 22},
        {GEN4_COMMONIL_LOOP_F, 11, 11},
        {GEN4_COMMONIL_LOOP_D_CMP_REG, 11, 11},
        {GEN4_COMMONIL_BREAK, 11, 22},
        {GEN4_COMMONIL_CONTINUE_F, 11, 22},
        {GEN4_COMMONIL_FORK, 22, 22},
        {GEN4_COMMONIL_LOOP, 0, 0},
        {GEN4_COMMONIL_ENDFORK, 0, 0},
    };
    for (const SCase& c : cases)
    {
        CGen6CommonFlowControlInstruction* i = Flow6(c.opcode, true, 8, {11, 22});
        ASSERT_NE(nullptr, i);
        EXPECT_EQ(c.label0, i->GetDestinationLabel(0)) << c.opcode;
        EXPECT_EQ(c.label1, i->GetDestinationLabel(1)) << c.opcode;
        Drop(i);
    }
}

TEST(LIRFlowControl, Gen6ComparisonsAndCompression)
{
    CGen6CommonFlowControlInstruction* i = Flow6(GEN4_COMMONIL_IF_F_CMP_REG, true);
    ASSERT_NE(nullptr, i);
    // Before a comparison is set, the modifier is none.
    EXPECT_EQ(EU_CONDITIONAL_MODIFIER_NONE, i->GetCondModifier());
    struct SCase
    {
        SHADER_COMPARISON comparison;
        EU_CONDITIONAL_MODIFIER modifier;
    };
    // LE has to stay the last case: the same instruction is used throughout, and the check after
    // the loop expects LE to survive the setting of NONE.
    for (const SCase& c : {SCase{SHADER_COMPARISON_GT, EU_CONDITIONAL_MODIFIER_G},
                           SCase{SHADER_COMPARISON_EQ, EU_CONDITIONAL_MODIFIER_Z},
                           SCase{SHADER_COMPARISON_GE, EU_CONDITIONAL_MODIFIER_GE},
                           SCase{SHADER_COMPARISON_LT, EU_CONDITIONAL_MODIFIER_L},
                           SCase{SHADER_COMPARISON_NE, EU_CONDITIONAL_MODIFIER_NZ},
                           SCase{SHADER_COMPARISON_LE, EU_CONDITIONAL_MODIFIER_LE}})
    {
        i->SetComparison(c.comparison);
        EXPECT_EQ(c.comparison, i->GetComparison());
        EXPECT_EQ(c.modifier, i->GetCondModifier()) << c.comparison;
    }
    EXPECT_EQ(3u, uint32_t(EU_CONDITIONAL_MODIFIER_G)) << "the hardware code of greater";
    i->SetComparison(SHADER_COMPARISON_NONE);
    EXPECT_EQ(SHADER_COMPARISON_LE, i->GetComparison()) << "0 leaves the comparison";
    // Negate and absolute are kept for register sources 0 to 2 only.
    i->SetSourceNegate(1, true);
    i->SetSourceAbsolute(2, true);
    i->SetSourceNegate(3, true);
    EXPECT_TRUE(i->GetSourceNegate(1));
    EXPECT_TRUE(i->GetSourceAbsolute(2));
    EXPECT_FALSE(i->GetSourceNegate(0));
    EXPECT_FALSE(i->GetSourceNegate(3));
    EXPECT_TRUE(i->IsChannelParallel());
    Drop(i);

    struct SCompression
    {
        unsigned int simd;
        uint8_t flags;
        EU_COMPRESSION_CONTROL control;
    };
    // Size 16 is compressed without a flag. The second-half flag counts at size 8, and at size 4
    // it is set but has no effect.
    for (const SCompression& c :
         {SCompression{16, 0, EU_COMPRESSION_CONTROL_COMPRESSED},
          SCompression{8, SGen4LIRInstructionFlags::kSecondHalf, EU_COMPRESSION_CONTROL_SECHALF},
          SCompression{8, 0, EU_COMPRESSION_CONTROL_NONE},
          SCompression{4, SGen4LIRInstructionFlags::kSecondHalf, EU_COMPRESSION_CONTROL_NONE}})
    {
        i = Flow6(GEN4_COMMONIL_ELSE, false, c.simd);
        // Overwrites the whole flag word, so no flag left by creation can influence the result.
        i->m_Flags.Value = c.flags;
        EXPECT_EQ(c.control, i->GetComprCtrl()) << c.simd;
        EXPECT_FALSE(i->IsChannelParallel());
        Drop(i);
    }
}

// The structured forms on core 7 in one program, as the kernel library leaves them once the whole
// program is appended: if and else take generated labels from 32768 (plus a pop of one at their else
// or endif); the endif's jump word holds a pop of one, its unused source 1 becomes null and it gets
// thread control Switch; break, cont, while and jmpi keep the label ids of their instructions.
TEST(LIRFlowControl, Gen4EncodingsAsPrintedLines)
{
    lirtest::CContextHolder holder(7);
    // Seventeen entries, five of them labels without a word, make the twelve lines below.
    // ResolveLabels is not called, so the jumps still show label ids, not distances: the breaks
    // show 7 and the while shows 5.
    std::vector<CGen4LIRInstruction*> program = {
        OnFlag(Flow4(GEN4_COMMONIL_IF_F), 0, 0x55, true),
        Flow4(GEN4_COMMONIL_ELSE),
        Flow4(GEN4_COMMONIL_ENDIF),
        Label(7, 5),
        Flow4(GEN4_COMMONIL_LOOP),
        Flow4(GEN4_COMMONIL_BREAK, 8, 7),
        OnFlag(Flow4(GEN4_COMMONIL_CONTINUE_F, 8, 6), 1, 0xFF),
        OnFlag(Flow4(GEN4_COMMONIL_BREAK_F, 16, 7), 0, 0x00, true),
        Label(7, 6),
        Flow4(GEN4_COMMONIL_CONTINUE, 8, 6),
        Flow4(GEN4_COMMONIL_ENDLOOP, 8, 5),
        Label(7, 7),
        Label(7, 8),
        Flow4(GEN4_COMMONIL_LOOP),
        OnFlag(Flow4(GEN4_COMMONIL_ENDLOOP_F, 8, 8), 0, 0xE4),
        Flow4(GEN4_COMMONIL_JMPI, 1, 9),
        Label(7, 9),
    };
    ConvertAll(holder, program);
    // In the word of the if, 0x00018000, the low half is the label 0x8000 = 32768 and the high
    // half the pop of one; the else takes the next label, 0x8001. The plain break and cont are
    // made at size 8 but written at size 16, whereas the predicated cont keeps its 8. Predicated
    // forms come out in Align16, the others in Align1.
    EXPECT_EQ((std::vector<std::string>{
                  "(-f0.0.y ) if (8) ip:d ip:d 0x00018000:d { Align16 }",
                  "else (8) ip:d ip:d 0x00018001:d { Align1 }",
                  "endif (8) null.0<1>:d null null { Align1, Switch }",
                  "do { Align1 }",
                  "break (16) ip:d ip:d 0x00000007:d { Align1 }",
                  "(+f0.1.w ) cont (8) ip:d ip:d 0x00000006:d { Align16 }",
                  "(-f0.0.x ) break (16) ip:d ip:d 0x00000007:d { Align16 }",
                  "cont (16) ip:d ip:d 0x00000006:d { Align1 }",
                  "while (8) ip:d ip:d 0x00000005:d { Align1 }",
                  "do { Align1 }",
                  "(+f0.0.xyzw ) while (8) ip:d ip:d 0x00000008:d { Align16 }",
                  "jmpi (1) ip:d ip:d 0x00000009:d { Align1, NoMask }",
              }),
              Lines(holder));
    // The fields the printer leaves out: do's operand regions of eight channels (the library clears
    // the files and types of an instruction without sources), and the sources of the Align1 jumps
    // read as one element.
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(12u, listing.size());
    // Index 3 is the first do, after if, else and endif.
    const kerneltest::SListedInstruction& loop = listing[3];
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_ARF), loop.Get(EUField::DstRegFile));
    EXPECT_EQ(0u, loop.Get(EUField::DstRegNum)) << "null";
    EXPECT_EQ(uint32_t(EU_REGISTER_TYPE_D), loop.Get(EUField::DstType));
    for (unsigned int s = 0; s < 2; ++s)
    {
        // The fields hold encoded strides and widths, not the numbers themselves, so the
        // expectation goes through the same code functions.
        EXPECT_EQ(EUVertStrideCode(8), loop.Get(EUField::SrcField(s, EUField::Src::VertStride)));
        EXPECT_EQ(EUWidthCode(8), loop.Get(EUField::SrcField(s, EUField::Src::Width)));
        EXPECT_EQ(EUHorzStrideCode(1), loop.Get(EUField::SrcField(s, EUField::Src::HorzStride)));
    }
    // The Align1 words other than the two loop starts: else, endif, break, cont, while and jmpi.
    // The indexes follow the order of the lines above, so adding a form to the program shifts
    // them.
    for (size_t k : {1u, 2u, 4u, 7u, 8u, 11u})
    {
        EXPECT_EQ(EUVertStrideCode(0), listing[k].Get(EUField::SrcField(0, EUField::Src::VertStride))) << k;
        EXPECT_EQ(EUWidthCode(1), listing[k].Get(EUField::SrcField(0, EUField::Src::Width))) << k;
    }
}

TEST(LIRFlowControl, Gen4PredicateControlFromTheFlagSwizzleAndTheInverseOnPredicatedFormsOnly)
{
    struct SCase
    {
        uint32_t swizzle;
        uint32_t control;
    };
    // A swizzle that repeats one component selects that component: x gives 2, y 3, z 4 and w 5.
    // Others give the normal predicate 1, as 0xE4 does, and also 0x50, which reads x, x, y, y and
    // so repeats no single component.
    for (const SCase& c :
         {SCase{0x00, 2}, SCase{0x55, 3}, SCase{0xAA, 4}, SCase{0xFF, 5}, SCase{0xE4, 1}, SCase{0x50, 1}})
    {
        for (GEN4_COMMONIL_OPCODE opcode :
             {GEN4_COMMONIL_IF_F, GEN4_COMMONIL_BREAK_F, GEN4_COMMONIL_CONTINUE_F, GEN4_COMMONIL_ENDLOOP_F})
        {
            lirtest::CContextHolder holder(7);
            holder.Context().DropLabels();
            std::vector<CGen4LIRInstruction*> program;
            // The loop forms follow a do and the if stands alone. Either way the word under test
            // is the last of the listing, which is why it is read at program.size() - 1.
            if (opcode != GEN4_COMMONIL_IF_F)
            {
                program.push_back(Flow4(GEN4_COMMONIL_LOOP));
            }
            // Flag register 1 and the inverse are chosen because both differ from zero, so a field
            // that conversion left unset would show.
            program.push_back(OnFlag(Flow4(opcode), 1, c.swizzle, true));
            ConvertAll(holder, program);
            const kerneltest::SKernelListing listing = holder.Listing();
            ASSERT_EQ(program.size(), listing.size());
            const kerneltest::SListedInstruction& word = listing[program.size() - 1];
            EXPECT_EQ(c.control, word.Get(EUField::PredicateControl)) << opcode << " swizzle " << c.swizzle;
            EXPECT_EQ(1u, word.Get(EUField::PredicateInverse)) << opcode;
            EXPECT_EQ(1u, word.Get(EUField::FlagSubRegNum)) << opcode;
            EXPECT_EQ(1u, word.Get(EUField::AccessMode)) << opcode;
        }
    }
    // else and endif never carry a predicate, whatever the instruction holds.
    lirtest::CContextHolder holder(7);
    std::vector<CGen4LIRInstruction*> program = {OnFlag(Flow4(GEN4_COMMONIL_IF_F), 0, 0xE4),
                                                 Flow4(GEN4_COMMONIL_ELSE), Flow4(GEN4_COMMONIL_ENDIF)};
    static_cast<CGen4CommonFlowControlInstruction*>(program[1])->SetPredicateInverse(true);
    static_cast<CGen4CommonFlowControlInstruction*>(program[2])->SetPredicateInverse(true);
    // Confirms that the else really holds the inverse. The zeros read below then come from the
    // conversion leaving it out, not from the setter ignoring it.
    EXPECT_TRUE(program[1]->GetPredicateInverse());
    ConvertAll(holder, program);
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(3u, listing.size());
    for (size_t k : {1u, 2u})
    {
        EXPECT_EQ(0u, listing[k].Get(EUField::PredicateControl)) << k;
        EXPECT_EQ(0u, listing[k].Get(EUField::PredicateInverse)) << k;
    }
}

TEST(LIRFlowControl, ConversionWithoutACodeStreamAnswers2)
{
    // The second argument gives a context without a code stream, so each conversion has nowhere to
    // append.
    lirtest::CContextHolder holder(7, false);
    CGen4LIRInstruction* flow = Flow4(GEN4_COMMONIL_LOOP);
    EXPECT_EQ(2u, flow->Convert(holder.Context()));
    Drop(flow);
    // The function start is refused as well, although with no stack that can overflow it would
    // append no words: the missing stream is noticed whether or not there is something to write.
    for (GEN4_COMMONIL_OPCODE opcode :
         {GEN4_COMMONIL_SETIPSTACK, GEN4_COMMONIL_CALL, GEN4_COMMONIL_FUNC, GEN4_COMMONIL_RET})
    {
        CGen4LIRFunctionInstruction* function = Function(7, opcode, 3);
        EXPECT_EQ(2u, function->Convert(holder.Context())) << opcode;
        Drop(function);
    }
    lirtest::CContextHolder gen6(8, false);
    // An endif, because it does emit a word on core 8. A plain loop start emits none there and
    // would be a weaker check.
    CGen6CommonFlowControlInstruction* branch = Flow6(GEN4_COMMONIL_ENDIF, false);
    EXPECT_EQ(2u, branch->Convert(gen6.Context()));
    Drop(branch);
}

TEST(LIRFlowControl, SetIpStackStartsTheStackPastTheFirstEntry)
{
    struct SCase
    {
        uint32_t core;
        const char* line;
    };
    // A base value at g10.0: 32 x 10 + 4 on cores 3 to 7 (4-byte entries), + 8 on core 8.
    for (const SCase& c : {SCase{7, "mov (1) r12.0<1>:uw 0x00000144:ud { Align1, NoMask }"},
                           SCase{3, "mov (1) r12.0<1>:uw 0x00000144:ud { Align1, NoMask }"},
                           SCase{8, "mov (1) r12.0<1>:uw 0x00000148:ud { Align1 }"}})
    {
        lirtest::CContextHolder holder(c.core);
        // The immediate 10 is the register where the stack begins, and 12 the register that
        // receives the pointer. On cores 7 and 3 that makes 324 = 0x144, on core 8 328 = 0x148.
        ConvertAll(holder, std::vector<CGen4LIRFunctionInstruction*>{
                               Function(c.core, GEN4_COMMONIL_SETIPSTACK, 0, 12, {10})});
        EXPECT_EQ(std::vector<std::string>{c.line}, Lines(holder)) << c.core;
    }
    // In vec4 halves the base's dword counts: register 21 is g10 at dword 4.
    lirtest::CContextHolder holder(7);
    holder.Context().UseHalfRegisters();
    // Register numbers count halves of 16 bytes here. The base 21 is g10 plus 16 bytes, so the
    // value is 320 + 16 + 4 = 340 = 0x154. The pointer register 13 is likewise the upper half of
    // r6, printed as r6.8 because the element counts 2-byte words.
    ConvertAll(holder,
               std::vector<CGen4LIRFunctionInstruction*>{Function(7, GEN4_COMMONIL_SETIPSTACK, 0, 13, {21})});
    EXPECT_EQ(std::vector<std::string>{"mov (1) r6.8<1>:uw 0x00000154:ud { Align1, NoMask }"}, Lines(holder));
}

TEST(LIRFlowControl, Gen4CallPushesTheReturnAddressAndReturnPopsIt)
{
    for (uint32_t core : {3u, 4u, 6u, 7u})
    {
        lirtest::CContextHolder holder(core);
        ConvertAll(holder, std::vector<CGen4LIRFunctionInstruction*>{Function(core, GEN4_COMMONIL_CALL, 40),
                                                                     Function(core, GEN4_COMMONIL_FUNC, 40),
                                                                     Function(core, GEN4_COMMONIL_RET, 40)});
        // The first four lines are the call: the old pointer goes to a0.7, the pointer moves up by
        // 4, the return address is stored at the old place, and the jump follows. The stored
        // address is ip + 0x20, two 16-byte words past the add, which skips the add and the jmpi.
        // The last three are the return: 0xFFFC is -4, so it addresses the top entry, lowers the
        // pointer and loads ip from that entry. The function start adds nothing.
        EXPECT_EQ((std::vector<std::string>{
                      "mov (1) a0.7<1>:uw r12.0<0;1,0>:uw { Align1, NoMask }",
                      "add (1) r12.0<1>:w r12.0<0;1,0>:w 0x0004:w { Align1, NoMask }",
                      "add (1) r[a0.7,0]<1>:ud ip:ud 0x00000020:ud { Align1, NoMask }",
                      "jmpi (1) ip:d ip:d 0x00000028:d { Align1, NoMask }",
                      "add (1) a0.7<1>:w r12.0<0;1,0>:w 0xFFFC:w { Align1, NoMask }",
                      "add (1) r12.0<1>:w r12.0<0;1,0>:w 0xFFFC:w { Align1, NoMask }",
                      "mov (1) ip:d r[a0.7,0]<0;1,0>:ud { Align1, NoMask }",
                  }),
                  Lines(holder))
            << "core " << core;
    }
}

// With a stack that can overflow, the function start raises the overflow and the return first the
// underflow invocation: the same words the kernel library's own calls with 16 and true append.
TEST(LIRFlowControl, Gen4StackHandlersFollowWhichStacksCanOverflow)
{
    // The handlers are held as member pointers, so one loop can call the library function that
    // fits each pair of flags. Null stands for the pair where no stack can overflow.
    struct SCase
    {
        bool ifStack, loopStack;
        RETVAL (CGen4KernelLibrary::*overflow)(unsigned int, bool);
        RETVAL (CGen4KernelLibrary::*underflow)(unsigned int, bool);
    };
    const SCase cases[] = {
        {true, true, &CGen4KernelLibrary::AddILStackOverflow, &CGen4KernelLibrary::AddILStackUnderflow},
        {true, false, &CGen4KernelLibrary::AddIStackOverflow, &CGen4KernelLibrary::AddIStackUnderflow},
        {false, true, &CGen4KernelLibrary::AddLStackOverflow, &CGen4KernelLibrary::AddLStackUnderflow},
        {false, false, nullptr, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string("if stack ") + (c.ifStack ? "1" : "0") + ", loop stack " +
                     (c.loopStack ? "1" : "0"));
        // This context gets the library's own output to compare with. The overflow lines are
        // copied before the underflow is appended to the same stream, and the erase below then
        // cuts off that many leading lines, leaving the underflow part.
        lirtest::CContextHolder expected(7);
        if (c.overflow != nullptr)
        {
            EXPECT_EQ(1u, (expected.Context().*c.overflow)(16, true));
        }
        const std::vector<std::string> overflowLines = Lines(expected);
        if (c.underflow != nullptr)
        {
            EXPECT_EQ(1u, (expected.Context().*c.underflow)(16, true));
        }
        std::vector<std::string> underflowLines = Lines(expected);
        underflowLines.erase(underflowLines.begin(), underflowLines.begin() + overflowLines.size());

        lirtest::CContextHolder start(7);
        // The flags belong to the context, not the instruction, and have to be set before the
        // conversion that reads them.
        start.Context().SetFuncIStackOverflow(c.ifStack);
        start.Context().SetFuncLStackOverflow(c.loopStack);
        ConvertAll(start, std::vector<CGen4LIRFunctionInstruction*>{Function(7, GEN4_COMMONIL_FUNC, 4)});
        EXPECT_EQ(overflowLines, Lines(start));
        // Guards the comparison above against passing on two empty lists: lines must be present
        // exactly when a handler was called.
        EXPECT_EQ(c.overflow == nullptr, overflowLines.empty());

        lirtest::CContextHolder ret(7);
        ret.Context().SetFuncIStackOverflow(c.ifStack);
        ret.Context().SetFuncLStackOverflow(c.loopStack);
        ConvertAll(ret, std::vector<CGen4LIRFunctionInstruction*>{Function(7, GEN4_COMMONIL_RET, 4)});
        std::vector<std::string> lines = Lines(ret);
        // Three words follow the handler: the two adds that pop the entry and the move into ip.
        // With no stack that can overflow, they are all there is.
        ASSERT_EQ(underflowLines.size() + 3, lines.size());
        EXPECT_EQ(underflowLines,
                  std::vector<std::string>(lines.begin(), lines.begin() + underflowLines.size()));
        EXPECT_EQ("mov (1) ip:d r[a0.7,0]<0;1,0>:ud { Align1, NoMask }", lines.back());
    }
}

TEST(LIRFlowControl, Gen6LoopStartAndForkEndEmitNothing)
{
    for (GEN4_COMMONIL_OPCODE opcode : {GEN4_COMMONIL_LOOP, GEN4_COMMONIL_ENDFORK})
    {
        // The channel-parallel and channel-serial forms agree here. As a loop start leaves no word
        // behind, a while has to find its way back through a label placed at the top of the loop.
        for (bool cp : {false, true})
        {
            lirtest::CContextHolder holder(8);
            CGen6CommonFlowControlInstruction* i = Flow6(opcode, cp);
            EXPECT_EQ(1u, i->Convert(holder.Context()));
            EXPECT_EQ(0u, holder.Listing().size());
            Drop(i);
        }
    }
}

TEST(LIRFlowControl, Gen6BranchesAsPrintedLines)
{
    // The instructions are made while the table is built and released one by one in the loop at
    // the end, each after its own conversion.
    struct SCase
    {
        const char* name;
        CGen6CommonFlowControlInstruction* instruction;
        const char* line;
    };
    // Register sources: r20 (swizzle .yxwz where it matters), r21.
    const auto withSources = [](CGen6CommonFlowControlInstruction* i)
    {
        // RegSource turns the number of a register source into its place among all sources, so the
        // same code works whether or not a flag comes first.
        for (unsigned int s = 0; s < i->m_RegSourceCount; ++s)
        {
            i->m_pSourceSlots[i->m_pSourceFirstSlot[i->RegSource(s)]] = 20 + s;
        }
        return i;
    };
    // A comparison with a constant takes the constant's bits in immediate 0 and the label in
    // immediate 1, so 9 is the target in the printed line.
    CGen6CommonFlowControlInstruction* compareImmediate =
        withSources(Flow6(GEN4_COMMONIL_IF_F_CMP_IMM, false, 8, {0x3F800000, 9}));
    compareImmediate->SetComparison(SHADER_COMPARISON_GT);
    // Comparing registers, the label is immediate 0: the line shows 3, and the 9 does not appear.
    // The negation is set on source 1 alone and prints as -r21.
    CGen6CommonFlowControlInstruction* compareRegisters =
        withSources(Flow6(GEN4_COMMONIL_IF_F_CMP_REG, false, 16, {3, 9}));
    compareRegisters->SetComparison(SHADER_COMPARISON_LE);
    compareRegisters->SetSourceNegate(1, true);
    CGen6CommonFlowControlInstruction* compareUnsigned =
        withSources(Flow6(GEN4_COMMONIL_IF_UD_CMP_REG, true, 8, {4}));
    compareUnsigned->SetComparison(SHADER_COMPARISON_NE);
    // The negation is set on purpose although the comparison is unsigned; the expected line shows
    // r20 without a sign.
    compareUnsigned->SetSourceNegate(0, true);
    // Read from the lowest two bits, 0xB1 is 1, 0, 3, 2, which prints as .yxwz.
    compareUnsigned->m_pSwizzle[compareUnsigned->RegSource(0)] = 0xB1;
    CGen6CommonFlowControlInstruction* loopEnd =
        withSources(Flow6(GEN4_COMMONIL_ENDLOOP_D_CMP_IMM, false, 8, {7, 2}));
    loopEnd->SetComparison(SHADER_COMPARISON_LT);
    // A replicated scalar is read with region <0;1,0> at the chosen component, so every channel
    // compares r20.2.
    loopEnd->m_pReplicateScalar[0] = 1;
    loopEnd->m_pReplicatedComponent[0] = 2;
    // A conditional loop start is written as an if, since it only decides which channels enter.
    // The replicated vector shows as vertical stride 0, together with the swizzle .xxxx.
    CGen6CommonFlowControlInstruction* vector =
        withSources(Flow6(GEN4_COMMONIL_LOOP_D_CMP_IMM, true, 8, {5, 3}));
    vector->SetComparison(SHADER_COMPARISON_EQ);
    vector->m_pReplicateVector[0] = 1;
    vector->m_pSwizzle[vector->RegSource(0)] = 0x00;
    CGen6CommonFlowControlInstruction* caseOf =
        withSources(Flow6(GEN4_COMMONIL_CASE_D_CMP_IMM, false, 8, {4, 7}));
    caseOf->SetComparison(SHADER_COMPARISON_EQ);
    CGen6CommonFlowControlInstruction* loopStart =
        withSources(Flow6(GEN4_COMMONIL_LOOP_D_CMP_REG, false, 8, {8}));
    loopStart->SetComparison(SHADER_COMPARISON_GE);
    loopStart->SetSourceAbsolute(0, true);
    // The label field is 16 bits wide and signed when printed, so 65534 comes out as -2. Size 16
    // prints H1 where size 8 prints Q1. The first case repeats y in its swizzle but prints .xyzw,
    // because the replicated predicates belong to the channel-parallel form, as the second case
    // shows.
    const SCase cases[] = {
        {"if on a flag, channel-serial: normal predicate whatever the swizzle",
         OnFlag(Flow6(GEN4_COMMONIL_IF_F, false, 8, {6}), 1, 0x55),
         "(+f0.1.xyzw ) if (8) null null null 6 { Align1, Q1 }"},
        {"if on a flag, channel-parallel: the replicated channel",
         OnFlag(Flow6(GEN4_COMMONIL_IF_F, true, 8, {6}), 0, 0xAA, true),
         "(-f0.0.z ) if (8) null null null 6 { Align16, Q1 }"},
        {"if comparing with the constant as float, to label 1", compareImmediate,
         "if.g (8) null r20.0<8;8,1>:f 0x3F800000:f 9 { Align1, Q1 }"},
        {"if comparing two registers as float, to label 0", compareRegisters,
         "if.le (16) null r20.0<8;8,1>:f -r21.0<8;8,1>:f 3 { Align1, H1 }"},
        {"unsigned comparison: no modifiers; Align16 swizzle", compareUnsigned,
         "if.nz (8) null r20.0<4>.yxwz:ud r21.0<4>.xyzw:ud 4 { Align16, Q1 }"},
        {"else", Flow6(GEN4_COMMONIL_ELSE, false, 8, {5}), "else (8) 5 { Align1, Q1 }"},
        {"endif", Flow6(GEN4_COMMONIL_ENDIF, true, 8, {2}), "endif 2 { Align16, Q1 }"},
        {"while on a flag", OnFlag(Flow6(GEN4_COMMONIL_ENDLOOP_F, true, 8, {65534}), 0, 0xE4),
         "(+f0.0.xyzw ) while (8) null null null -2 { Align16, Q1 }"},
        {"while comparing a replicated scalar (component 2) with the constant", loopEnd,
         "while.l (8) null r20.2<0;1,0>:d 0x00000007:d 2 { Align1, Q1 }"},
        {"case comparing with the constant as D, to label 1", caseOf,
         "case.z (8) null r20.0<8;8,1>:d 0x00000004:d 7 { Align1, Q1 }"},
        {"loop start comparing two registers as D, to label 0", loopStart,
         "if.ge (8) null (abs)r20.0<8;8,1>:d r21.0<8;8,1>:d 8 { Align1, Q1 }"},
        {"loop start comparing a replicated vector with the constant, channel-parallel", vector,
         "if.z (8) null r20.0<0>.xxxx:d 0x00000005:d 3 { Align16, Q1 }"},
        {"break: JIP and UIP", Flow6(GEN4_COMMONIL_BREAK, false, 8, {3, 5}), "break (8) 3 5 { Align1, Q1 }"},
        {"predicated cont, channel-parallel",
         OnFlag(Flow6(GEN4_COMMONIL_CONTINUE_F, true, 8, {1, 4}), 1, 0xFF, true),
         "(-f0.1.w ) cont (8) 1 4 { Align16, Q1 }"},
    };
    for (const SCase& c : cases)
    {
        // A fresh context per case, so that the listing holds exactly the one line to compare.
        lirtest::CContextHolder holder(8);
        ASSERT_NE(nullptr, c.instruction) << c.name;
        EXPECT_EQ(1u, c.instruction->Convert(holder.Context())) << c.name;
        EXPECT_EQ(std::vector<std::string>{c.line}, Lines(holder)) << c.name;
        CGen6CommonFlowControlInstruction* i = c.instruction;
        Drop(i);
    }
}

TEST(LIRFlowControl, Gen6BreakCarriesJipLowAndUipHigh)
{
    lirtest::CContextHolder holder(8);
    CGen6CommonFlowControlInstruction* i = Flow6(GEN4_COMMONIL_BREAK, false, 8, {3, 5});
    EXPECT_EQ(1u, i->Convert(holder.Context()));
    Drop(i);
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(1u, listing.size());
    // JIP 3 fills the low 16 bits and UIP 5 the high ones: 5 x 0x10000 + 3.
    EXPECT_EQ(0x00050003u, listing[0].native.DW[3]);
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_ARF), listing[0].Get(EUField::DstRegFile));
    EXPECT_EQ(0xA0u, listing[0].Get(EUField::DstRegNum));
    EXPECT_EQ(uint32_t(EU_REGISTER_TYPE_UD), listing[0].Get(EUField::Src0Type));
    // The two distances take the last dword, the place of a source 1 immediate, and source 1 is
    // declared as one of type D.
    EXPECT_EQ(uint32_t(EU_REGISTER_FILE_IMM), listing[0].Get(EUField::Src1RegFile));
    EXPECT_EQ(uint32_t(EU_REGISTER_TYPE_D), listing[0].Get(EUField::Src1Type));
}

TEST(LIRFlowControl, Gen6ForkReadsTheStateRegisterByTheSelector)
{
    struct SCase
    {
        uint32_t selector;
        uint32_t file, reg, byte, type;
    };
    // Selector 0 reads register 0, the null register, as UD. The others read one byte of register
    // 0x70, and the bytes tested fit 6 + 2 x selector: 8, 10 and 14 for selectors 1, 2 and 4.
    for (const SCase& c : {SCase{0, EU_REGISTER_FILE_ARF, 0x00, 0, EU_REGISTER_TYPE_UD},
                           SCase{1, EU_REGISTER_FILE_ARF, 0x70, 8, EU_REGISTER_TYPE_UB},
                           SCase{2, EU_REGISTER_FILE_ARF, 0x70, 10, EU_REGISTER_TYPE_UB},
                           SCase{4, EU_REGISTER_FILE_ARF, 0x70, 14, EU_REGISTER_TYPE_UB}})
    {
        lirtest::CContextHolder holder(8);
        // Made in the channel-parallel form and at size 16 on purpose, so that the Align1 access
        // mode and the missing compression checked below are seen to be the fork's own, not taken
        // over from the form or the size.
        CGen6CommonFlowControlInstruction* fork =
            OnFlag(Flow6(GEN4_COMMONIL_FORK_F, true, 16, {c.selector, 12}), 1, 0xE4, true);
        EXPECT_EQ(1u, fork->Convert(holder.Context()));
        Drop(fork);
        const kerneltest::SKernelListing listing = holder.Listing();
        ASSERT_EQ(1u, listing.size());
        const kerneltest::SListedInstruction& w = listing[0];
        EXPECT_EQ(uint32_t(EU_OPCODE_FORK), w.Opcode());
        EXPECT_EQ(0u, w.Get(EUField::AccessMode)) << "always Align1";
        EXPECT_EQ(c.file, w.Get(EUField::Src0RegFile));
        EXPECT_EQ(c.reg, w.Get(EUField::SrcField(0, EUField::Src::RegNum))) << c.selector;
        EXPECT_EQ(c.byte, w.Get(EUField::SrcField(0, EUField::Src::SubReg))) << c.selector;
        EXPECT_EQ(c.type, w.Get(EUField::Src0Type)) << c.selector;
        EXPECT_EQ(EUVertStrideCode(16), w.Get(EUField::SrcField(0, EUField::Src::VertStride)));
        EXPECT_EQ(EUWidthCode(16), w.Get(EUField::SrcField(0, EUField::Src::Width)));
        // The label is immediate 1, behind the selector.
        EXPECT_EQ(12u, w.Get(EUField::Gen6JIP));
        EXPECT_EQ(0u, w.Get(EUField::QtrControl)) << "no compression";
        EXPECT_EQ(1u, w.Get(EUField::PredicateControl));
        EXPECT_EQ(1u, w.Get(EUField::PredicateInverse));
    }
    lirtest::CContextHolder holder(8);
    // Selector 5 gives 0, which is neither the success value 1 nor the codes 2 and 8 used
    // elsewhere, and the stream stays empty.
    CGen6CommonFlowControlInstruction* fork = Flow6(GEN4_COMMONIL_FORK, false, 8, {5, 12});
    EXPECT_EQ(0u, fork->Convert(holder.Context())) << "a selector above 4: no success bit";
    EXPECT_EQ(0u, holder.Listing().size());
    Drop(fork);
}

TEST(LIRFlowControl, Gen6CallsAndReturns)
{
    struct SCase
    {
        const char* name;
        GEN4_COMMONIL_OPCODE opcode;
        std::vector<uint32_t> immediates;
        std::vector<std::string> lines;
    };
    // This value in the last given immediate asks for the stack form. Another value there is a
    // dword of the pointer register: 2 makes call and return use r12.2.
    const uint32_t stack = CGen6CommonFunctionInstruction::kStackForm;
    // Entries are 8 bytes on this core, because a call writes two dwords. The stack call stores at
    // the old pointer, after moving the pointer up by 8. The return first takes off 8 (0xFFF8 is
    // -8) and reads that entry; its last add stands behind the ret, so it acts only where
    // execution runs on past the ret, and puts the 8 back.
    const SCase cases[] = {
        {"call over the stack",
         GEN4_COMMONIL_CALL,
         {30, stack},
         {"mov (1) a0.7<1>:uw r12.0<0;1,0>:uw { Align1, NoMask }",
          "add (1) r12.0<1>:w r12.0<0;1,0>:w 0x0008:w { Align1, NoMask }",
          "call (2) r[a0.7,0]<1>:d null 30 { Align1, NoMask }"}},
        {"call through a register", GEN4_COMMONIL_CALL, {30, 2}, {"call (2) r12.2<1>:d null 30 { Align1 }"}},
        {"return over the stack",
         GEN4_COMMONIL_RET,
         {stack},
         {"add (1) r12.0<1>:w r12.0<0;1,0>:w 0xFFF8:w { Align1, NoMask }",
          "mov (1) a0.7<1>:uw r12.0<0;1,0>:uw { Align1, NoMask }",
          "ret (2) null.0<1>:d r[a0.7,0]<0;1,0>:d { Align1 }",
          "add (1) r12.0<1>:w r12.0<0;1,0>:w 0x0008:w { Align1, NoMask }"}},
        {"return through a register",
         GEN4_COMMONIL_RET,
         {2},
         {"ret (2) null.0<1>:d r12.2<2;2,1>:d { Align1 }"}},
        {"function start", GEN4_COMMONIL_FUNC, {}, {}},
    };
    for (const SCase& c : cases)
    {
        lirtest::CContextHolder holder(8);
        // Both flags are set although no handler is expected. On core 7 they would put overflow
        // words into the function start and underflow words before the return; on core 8 the lines
        // stay the same.
        holder.Context().SetFuncIStackOverflow(true);
        holder.Context().SetFuncLStackOverflow(true);
        ConvertAll(holder,
                   std::vector<CGen4LIRFunctionInstruction*>{Function(8, c.opcode, 30, 12, c.immediates)});
        EXPECT_EQ(c.lines, Lines(holder)) << c.name;
    }
}

// Core 8 after label resolution: the loop start label at byte 0, a break to the label after the loop
// at 0, the while at 16 and that label at 32. The break's JIP stops at the while (4 - 2), its UIP
// reaches the label (4); the while goes back 2.
TEST(LIRFlowControl, Gen6LoopWithABreakResolvesItsLabels)
{
    lirtest::CContextHolder holder(8);
    // Label 1 and the break share byte 0, because the loop start adds no word. Both immediates of
    // the break name label 2, so the differing distances found afterwards are the work of label
    // resolution.
    std::vector<CGen4LIRInstruction*> program = {
        Label(8, 1),
        Flow6(GEN4_COMMONIL_LOOP, false),
        Flow6(GEN4_COMMONIL_BREAK, false, 8, {2, 2}),
        Flow6(GEN4_COMMONIL_ENDLOOP, false, 8, {1}),
        Label(8, 2),
    };
    ConvertAll(holder, program);
    // Has to follow the conversion of the whole program, as the break refers to a label that is
    // placed only at the end.
    ASSERT_EQ(1u, holder.Context().ResolveLabels(&holder.Context()));
    const kerneltest::SKernelListing listing = holder.Listing();
    ASSERT_EQ(2u, listing.size()) << listing.Text();
    EXPECT_EQ(uint32_t(EU_OPCODE_BREAK), listing[0].Opcode());
    // Distances count units of 8 bytes: from 0 to 16 is 2 for the JIP in the low half, from 0 to
    // 32 is 4 for the UIP in the high half.
    EXPECT_EQ(0x00040002u, listing[0].native.DW[3]);
    EXPECT_EQ(uint32_t(EU_OPCODE_WHILE), listing[1].Opcode());
    // From byte 16 back to 0 is -2 units, which is 0xFFFE in 16 bits.
    EXPECT_EQ(0xFFFEu, listing[1].Get(EUField::Gen6JIP));
}

TEST(LIRFlowControl, CreateUnderEveryAllocationFailureAnswers8WithNullOrSucceeds)
{
    // Runs one creation again and again, making its n-th allocation fail each time, and accepts
    // just two outcomes: success with an instruction, or 8 with null.
    const auto check = [](const char* what, const std::function<RETVAL(CGen4LIRInstruction*&)>& create)
    {
        unsigned int refused = 0;
        kstd_test::ForEachAllocationFailure(
            [&](uint64_t n)
            {
                CGen4LIRInstruction* made = reinterpret_cast<CGen4LIRInstruction*>(1);
                kstd_test::FailNthAllocation fail(n);
                const RETVAL result = create(made);
                EXPECT_TRUE(result == 1u || result == 8u) << what << ", allocation " << n << ": " << result;
                // Ties the two results together in both directions: no null on success, and no
                // half-made instruction handed out on failure.
                EXPECT_EQ(result == 8u, made == nullptr) << what << ", allocation " << n;
                refused += result == 8u ? 1 : 0;
                Drop(made);
                // Tells the driver whether the n-th allocation was reached at all. If it was not,
                // the creation ran through undisturbed.
                return fail.Fired();
            });
        // The object, its size block and its operand block.
        EXPECT_GE(refused, 3u) << what;
    };
    check("generation 4 flow control",
          [](CGen4LIRInstruction*& out)
          {
              CGen4CommonFlowControlInstruction* i = nullptr;
              const RETVAL result =
                  CGen4CommonFlowControlInstruction::Create(Platform(7), GEN4_COMMONIL_BREAK_F, 8, 0, i);
              // Create needs a pointer of the exact class, so the base pointer is set from it
              // afterwards, on failure too; without this the check would see its own starting
              // value.
              out = i;
              return result;
          });
    check("generation 6 flow control",
          [](CGen4LIRInstruction*& out)
          {
              CGen6CommonFlowControlInstruction* i = nullptr;
              const RETVAL result = CGen6CommonFlowControlInstruction::CreateCS(
                  Platform(8), GEN4_COMMONIL_IF_F_CMP_REG, 16, 2, i);
              out = i;
              return result;
          });
    for (uint32_t core : {7u, 8u})
    {
        // Execution size 4 gives a call its larger operand layout, 10 register sources on core 7
        // and 18 on core 8. The lambda captures the core because the factory picks a different
        // class for each.
        check("function",
              [core](CGen4LIRInstruction*& out)
              {
                  CGen4LIRFunctionInstruction* i = nullptr;
                  const RETVAL result =
                      CGen4CommonFunctionInstruction::Create(Platform(core), GEN4_COMMONIL_CALL, 4, 0, 9, i);
                  out = i;
                  return result;
              });
    }
}

} // namespace
