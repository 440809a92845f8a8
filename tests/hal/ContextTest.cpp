// CContext: the nine creation steps, failure unwinding, deletion order, rebuild and free-memory requests.
#include "GHAL3D/clear/Gen6ClearProcessor.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/StateProcessor.h"
#include "tests/hal/support/ContextStandIns.h"
#include "tests/hal/support/TestClient.h"

#include "kstd/GfxMem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using halTest::StandInLog;

namespace
{

// This is not the creation order reversed: the query object is made after the transport but also
// goes after it, and clear goes before constant-buffer. Compute has no entry, because its step
// never makes an object.
const std::vector<std::string> kDeletionOrder = {
    "delete clear",     "delete vertex-fetch",     "delete constant-buffer", "delete state",
    "delete primitive", "delete resource-manager", "delete transport",       "delete query",
};

PLATFORM_STR Platform(uint32_t renderCore)
{
    return PLATFORM_STR{1, 0, 0, renderCore};
}

class ContextTest : public ::testing::Test
{
protected:
    // Fixes the arguments that the tests do not vary. The context comes back through the
    // reference, and the result code is returned unchanged.
    RETVAL Create(uint32_t renderCore, CContext*& out, GHAL3D_CLIENT_TYPE clientType = GHAL3D_CLIENT_GL)
    {
        return CContext::Create(&m_Client, Platform(renderCore), clientType, GHAL3D_DRIVER_MODEL_1,
                                GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, out);
    }

    // Declared before the client, so the factories are constructed first and destroyed last.
    halTest::CStandInFactories m_Factories;
    halTest::CTestClient m_Client;
};

} // namespace

TEST_F(ContextTest, CreatesInOrderAndDeletesInTheStatedOrder)
{
    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(7, context));
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(1u, context->GetRefCount());
    // Nine steps run, although the last one yields no object: the compute getter below returns
    // null after a successful creation.
    const std::vector<std::string> created = {
        "create transport",    "create primitive", "create resource-manager", "create query",  "create state",
        "create vertex-fetch", "create clear",     "create constant-buffer",  "create compute"};
    EXPECT_EQ(created, StandInLog().events);
    EXPECT_EQ(nullptr, context->GetComputeGroupProcessor());
    EXPECT_EQ(&m_Client, context->GetClient());
    // Stored in the order client type, context type, driver model, hint.
    EXPECT_EQ(GHAL3D_CLIENT_GL, context->GetClientType());
    EXPECT_EQ(GHAL3D_DRIVER_MODEL_1, context->GetDriverModel());
    EXPECT_EQ(GHAL3D_CONTEXT_NORMAL, context->GetContextType());
    EXPECT_EQ(17u, context->ReadRegistry("anything", 17));

    // Clears the creation events so that the next comparison sees deletions only.
    StandInLog().events.clear();
    CContext::Delete(context);
    // Delete takes the pointer by reference and sets it to null.
    EXPECT_EQ(nullptr, context);
    EXPECT_EQ(kDeletionOrder, StandInLog().events);
}

TEST_F(ContextTest, EachStepFailingInTurn)
{
    // The failing result keeps its high half; later steps are not attempted; earlier objects go in the
    // deletion order.
    const RETVAL results[] = {0x10002, 8, 0x40010, 2, 10, 0x10000, 6, 20, 2};
    // Each pass makes one step fail with its own result. The value 0x10000, used for step 5, has a
    // low half of zero and must still count as a failure.
    for (int step = 0; step < halTest::STEP_COUNT; ++step)
    {
        SCOPED_TRACE(halTest::StepName(step));
        StandInLog().events.clear();
        StandInLog().failStep = step;
        StandInLog().failResult = results[step];
        // Starts as a non-null pointer that is never followed, so the null check below proves that
        // a failed Create clears the output.
        CContext* context = reinterpret_cast<CContext*>(&m_Client);
        EXPECT_EQ(results[step], Create(7, context));
        EXPECT_EQ(nullptr, context);

        std::vector<std::string> expected;
        for (int s = 0; s <= step; ++s)
        {
            expected.push_back(std::string("create ") + halTest::StepName(s));
        }
        // Filters the deletion order down to the steps that finished; s < step leaves out the
        // failing one. If query (step 3) fails, the result is primitive, resource-manager,
        // transport.
        for (const std::string& d : kDeletionOrder)
        {
            for (int s = 0; s < step; ++s)
            {
                if (d == std::string("delete ") + halTest::StepName(s))
                {
                    expected.push_back(d);
                }
            }
        }
        EXPECT_EQ(expected, StandInLog().events);
    }
}

TEST_F(ContextTest, ContextAllocationFailureCreatesNothing)
{
    CContext* context = reinterpret_cast<CContext*>(&m_Client);
    // The failure switch is global, so it is turned off straight after the call; left on, it would
    // reach into later allocations. No create event may appear, as the context itself is allocated
    // before the first step.
    kSTD::SetAllocationFailure(1);
    EXPECT_EQ(8u, Create(7, context));
    kSTD::SetAllocationFailure(0);
    EXPECT_EQ(nullptr, context);
    EXPECT_TRUE(StandInLog().events.empty());
}

TEST_F(ContextTest, RefusedRenderCoresNeverAskForACommandBuffer)
{
    StandInLog().transportUsesClient = true;
    for (uint32_t core : {5u, 9u})
    {
        SCOPED_TRACE(core);
        StandInLog().events.clear();
        CContext* context = nullptr;
        EXPECT_EQ(2u, Create(core, context));
        EXPECT_EQ(nullptr, context);
        EXPECT_EQ(0u, m_Client.Calls(halTest::ECall::GetCommandBuffer));
        EXPECT_EQ(std::vector<std::string>{"create transport"}, StandInLog().events);
    }
    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(8, context));
    EXPECT_EQ(1u, m_Client.Calls(halTest::ECall::GetCommandBuffer));
    CContext::Delete(context);
}

TEST_F(ContextTest, DeleteOfNullAndOfASharedContext)
{
    CContext* none = nullptr;
    CContext::Delete(none);
    EXPECT_EQ(nullptr, none);

    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(8, context));
    CContext* second = context;
    // Copying the raw pointer takes no reference, so the second owner adds its own.
    second->AddRef();
    StandInLog().events.clear();
    // With two references Delete only drops one: the caller's pointer becomes null, but no part is
    // destroyed. The last Delete then runs the whole deletion order.
    CContext::Delete(context);
    EXPECT_EQ(nullptr, context);
    EXPECT_TRUE(StandInLog().events.empty());
    EXPECT_EQ(1u, second->GetRefCount());
    CContext::Delete(second);
    EXPECT_EQ(kDeletionOrder, StandInLog().events);
}

TEST_F(ContextTest, FreeMemoryAsksAllThreeOwners)
{
    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(7, context));
    // Which of the three owners reports that it freed something. The combined answer is true if at
    // least one did.
    struct Row
    {
        bool state, vertex, constant;
    } rows[] = {{false, false, false},
                {true, false, false},
                {false, true, false},
                {false, false, true},
                {true, true, true}};
    for (const Row& r : rows)
    {
        StandInLog().freesVideo[halTest::STEP_STATE] = r.state;
        StandInLog().freesVideo[halTest::STEP_VERTEX_FETCH] = r.vertex;
        StandInLog().freesVideo[halTest::STEP_CONSTANT_BUFFER] = r.constant;
        StandInLog().freesSystem[halTest::STEP_STATE] = r.state;
        StandInLog().freesSystem[halTest::STEP_VERTEX_FETCH] = r.vertex;
        StandInLog().freesSystem[halTest::STEP_CONSTANT_BUFFER] = r.constant;
        StandInLog().events.clear();
        EXPECT_EQ(r.state || r.vertex || r.constant, context->FreeVideoMemory());
        EXPECT_EQ(r.state || r.vertex || r.constant, context->FreeSystemMemory());
        // The same six events are expected for each row, so a true from the state processor must
        // not cut the others short. Chaining the calls with || would fail the second and last
        // rows.
        const std::vector<std::string> expected = {
            "free-video state",  "free-video vertex-fetch",  "free-video constant-buffer",
            "free-system state", "free-system vertex-fetch", "free-system constant-buffer"};
        EXPECT_EQ(expected, StandInLog().events);
    }
    CContext::Delete(context);
}

TEST_F(ContextTest, ReinitializeRebuildsTheTransportAndResetsTheStateProcessor)
{
    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(7, context));
    StandInLog().events.clear();
    // Only the transport is rebuilt; the state processor is reset in place and the other parts are
    // left alone. The reset has to follow the new transport.
    EXPECT_EQ(1u, CContext::ResetState(context));
    ASSERT_NE(nullptr, context);
    const std::vector<std::string> expected = {"delete transport", "create transport", "reset state"};
    EXPECT_EQ(expected, StandInLog().events);
    CContext::Delete(context);
}

TEST_F(ContextTest, ResetStateFailuresReleaseTheContext)
{
    CContext* none = nullptr;
    EXPECT_EQ(8u, CContext::ResetState(none));

    // The rebuilt transport cannot be created.
    CContext* context = nullptr;
    ASSERT_EQ(1u, Create(7, context));
    // Set after the context was created, so that the first failure is the one during the rebuild.
    StandInLog().failStep = halTest::STEP_TRANSPORT;
    StandInLog().failResult = 2;
    EXPECT_EQ(2u, CContext::ResetState(context));
    // On failure ResetState has already released the context and cleared the pointer, so the test
    // must not call Delete.
    EXPECT_EQ(nullptr, context);

    // The state processor's reset fails: it is finalised and the context released.
    StandInLog().failStep = -1;
    // A fail step of -1 matches no step, so creation works again and only the state reset will
    // fail.
    ASSERT_EQ(1u, Create(7, context));
    StandInLog().stateResetResult = 0x10008;
    StandInLog().events.clear();
    EXPECT_EQ(0x10008u, CContext::ResetState(context));
    EXPECT_EQ(nullptr, context);
    // Events 0 to 2 are the transport's deletion and creation and the reset attempt, so the
    // finalise call is number 3. at() throws if the list is shorter.
    EXPECT_EQ("finalize state", StandInLog().events.at(3));
}

TEST_F(ContextTest, ComputeGroupFactoryNeverCreatesAnObject)
{
    // A GL client passes with cores 0 and 9, so the compute step looks at the core only for a
    // compute client. There 1, 7 and 8 pass and 0, 5 and 9 give 2.
    struct Row
    {
        GHAL3D_CLIENT_TYPE client;
        uint32_t core;
        RETVAL result;
    } rows[] = {{GHAL3D_CLIENT_GL, 0, 1},      {GHAL3D_CLIENT_GL, 9, 1},      {GHAL3D_CLIENT_COMPUTE, 7, 1},
                {GHAL3D_CLIENT_COMPUTE, 8, 1}, {GHAL3D_CLIENT_COMPUTE, 1, 1}, {GHAL3D_CLIENT_COMPUTE, 0, 2},
                {GHAL3D_CLIENT_COMPUTE, 5, 2}, {GHAL3D_CLIENT_COMPUTE, 9, 2}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.core);
        CContext* context = nullptr;
        const RETVAL created = Create(r.core, context, r.client);
        EXPECT_EQ(r.result, created);
        // The rows with result 2 leave no context, so there is nothing to ask or delete.
        if (context != nullptr)
        {
            EXPECT_EQ(nullptr, context->GetComputeGroupProcessor());
            CContext::Delete(context);
        }
    }
}

TEST(ContextDefaults, TheStateProcessorStepRefusesUntilItsClassesExist)
{
    // The default table holds every core class; the state processor's generation classes are not in this
    // build, so its step refuses and what was made is released again.
    halTest::CTestClient client;
    CContext* context = nullptr;
    EXPECT_EQ(2u, CContext::Create(&client, Platform(7), GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                   GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
    EXPECT_EQ(nullptr, context);
    // One command buffer request shows that the transport was really built before the state step
    // refused. The zero after it shows that the unwinding gave everything back to the client.
    EXPECT_EQ(1u, client.Calls(halTest::ECall::GetCommandBuffer));
    EXPECT_EQ(0u, client.Outstanding());
}

// With the state-processor factory the plug-in hands the core, render cores 8 and 7 get their state
// processors (generation 6, generation 5.75) at the clear step, then their clear processors and a whole
// context. Nothing is left either way.
TEST(ContextDefaults, RenderCoresEightAndSevenGetTheirStateProcessorsAndSevenItsClearProcessor)
{
    // These are static because the factory entry below is filled with a lambda without captures,
    // which can still use static locals.
    static const CPrivateStateProcessor* s_AtClearStep;
    static bool s_Gen6AtClearStep;
    // The factory table is shared by the whole process, so the test works on it and puts the saved
    // copy back at the end.
    const SContextFactories saved = ContextFactories();
    ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
    ContextFactories().pClearProcessor = [](CContext* context, CClearProcessorInterface*& out) -> RETVAL {
        // The state step comes before the clear step, so the state processor can already be looked
        // up here.
        s_AtClearStep = PrivateStateProcessorOf(context);
        s_Gen6AtClearStep = dynamic_cast<const CGen6_0StateProcessor*>(s_AtClearStep) != nullptr;
        return CPrivateClearProcessor::Create(context, out);
    };
    for (uint32_t core : {8u, 7u})
    {
        SCOPED_TRACE(core);
        // Reset for each core; otherwise the values recorded for core 8 could satisfy the checks
        // for core 7.
        s_AtClearStep = nullptr;
        s_Gen6AtClearStep = false;
        halTest::CTestClient client;
        CContext* context = nullptr;
        client.SetGeneration6(core == 8);
        EXPECT_EQ(1u, CContext::Create(&client, Platform(core), GHAL3D_CLIENT_GL, GHAL3D_DRIVER_MODEL_1,
                                       GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE, context));
        ASSERT_NE(nullptr, context);
        CClearProcessorInterface* clear = context->GetClearProcessor();
        // This cast must succeed for both cores, and the next one for core 8 only, so the
        // generation 6 clear processor has to be a CGen5_75ClearProcessor as well.
        EXPECT_NE(nullptr, dynamic_cast<CGen5_75ClearProcessor*>(clear));
        EXPECT_EQ(core == 8, dynamic_cast<CGen6ClearProcessor*>(clear) != nullptr);
        CContext::Delete(context);
        EXPECT_EQ(core == 8, s_Gen6AtClearStep);
        // The context is gone by now, so the recorded pointer is only compared with null and not
        // followed. The class was noted as a bool during the clear step for the same reason.
        EXPECT_NE(nullptr, s_AtClearStep);
        EXPECT_EQ(0u, client.Outstanding());
    }
    ContextFactories() = saved;
}
