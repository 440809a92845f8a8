// Hardware-state start-up and teardown over the HAL stand-ins: the trace event and identifier, the
// workaround table, the HAL context's platform, the vertex elements, the exact initial-state calls,
// the hardware-context identifiers, the software-vertex switch, the first patch entry, the closing
// tokens and the render surfaces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GHAL3D/core/Context.h"
#include "Gen6/context/ConfigData.h"
#include "Gen6/context/Dispatch.h"
#include "Gen6/submission/CommandBuffer.h"
#include "Gen6/submission/KernelObject.h"
#include "kstd/GfxMem.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{
namespace
{

using ksim::CallKind;

class HardwareStartup : public GLContextTest
{
};

// The last element calls after the initial state: every element below the count disabled, then
// element 0 made the position.
void ExpectElementsDisabledThenPosition(const CRecordingStateProcessor& state, uint32_t count)
{
    const std::vector<std::string> calls = state.CallsOf("SetVertexElement");
    // Guards the iterator arithmetic below, which would step before the beginning of a shorter
    // log. A failed ASSERT leaves only this helper, so the calling test carries on.
    ASSERT_GE(calls.size(), count + 1);
    // Earlier element calls belong to the initial state and are skipped. With a count of 18, the
    // last 19 calls are kept: indices 0 to 17 for the disabled elements and 18 for the position.
    const std::vector<std::string> tail(calls.end() - (count + 1), calls.end());
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(tail[i], std::string("SetVertexElement(").append(std::to_string(i)).append(", {0, 0, 0, 0, 0, 0})"));
    EXPECT_EQ(tail[count], "SetVertexElement(0, {1, 0, 5, 0, 0, 1})");
    // The same call must also end the complete log, so no state call of another kind may follow
    // the vertex elements.
    EXPECT_EQ(state.Calls().back(), "SetVertexElement(0, {1, 0, 5, 0, 0, 1})");
}

// Repeats start-up on the 575 device. The device goes to the base constructor because it must be
// chosen before a test body calls Create.
class HardwareStartup575 : public GLContextTest
{
public:
    HardwareStartup575() : GLContextTest(ksim::kDeviceGen575) {}
};

TEST_F(HardwareStartup, TraceEventIdentifierAndWorkaroundTable)
{
    // Bytes 1 to 70 are all different and none is zero, so a shifted, shortened or skipped copy
    // cannot compare equal.
    std::vector<uint8_t> table(70);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<uint8_t>(i + 1);
    ksim::SetWorkaroundTable(table);
    ksim::SetNextTraceId(77);
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);

    const std::vector<ksim::TraceEvent> events = ksim::TraceEvents();
    ASSERT_FALSE(events.empty());
    // Only the first event is pinned down; creation may trace more after it.
    EXPECT_EQ(events[0].number, 180);
    EXPECT_EQ(events[0].code, 0x06129060u);
    for (uintptr_t arg : events[0].args)
        EXPECT_EQ(arg, 0u);
    EXPECT_EQ(context->hw.traceTag, 77u);

    const std::vector<ksim::Call> wa = ksim::CallsOf(CallKind::Method, 1, 23);
    ASSERT_EQ(wa.size(), 1u);
    // The request carries 70 bytes of 0xFF, while the context ends up with the driver's table. The
    // bytes sent in are therefore not what is kept after a successful call.
    EXPECT_EQ(wa[0].structIn, std::vector<uint8_t>(70, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(context->hw.waTable, context->hw.waTable + 70), table);
    ASSERT_NE(context->hw.ghal, nullptr);
    // Pointer equality, not content: the client object refers to the table inside the context
    // record, so that record has to stay in place for as long as the client object uses it.
    EXPECT_EQ(context->hw.ghal->m_pWaTable, context->hw.waTable);
    EXPECT_EQ(context->hw.ghal->m_pContext, context);
}

// The identifier and the table are both optional for start-up. Each failure leaves a fixed
// fallback, and creation still succeeds with a HAL context.
TEST_F(HardwareStartup, FailedIdentifierAndTableDoNotStopStartup)
{
    // A nonzero table is offered so that the zeros found later can only come from the failed call,
    // not from the driver's data.
    ksim::SetWorkaroundTable(std::vector<uint8_t>(70, 0x5A));
    ksim::FailCall(CallKind::Method, 1, 27, 1, kIOReturnError);
    ksim::FailCall(CallKind::Method, 1, 23, 1, kIOReturnError);
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    // A refused identifier reads as all ones, which keeps it apart from small values such as the
    // 77 used above.
    EXPECT_EQ(context->hw.traceTag, 0xFFFFFFFFu);
    EXPECT_EQ(std::vector<uint8_t>(context->hw.waTable, context->hw.waTable + 70),
              std::vector<uint8_t>(70, 0));
    EXPECT_NE(context->hw.hal, nullptr);
}

TEST_F(HardwareStartup, HalContextForGeneration6)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    GHAL3D::CContext* hal = context->hw.hal;
    ASSERT_NE(hal, nullptr);
    const GHAL3D::PLATFORM_STR& p = hal->GetPlatform();
    EXPECT_EQ(p.ProductFamily, 11u);
    EXPECT_EQ(p.SecondFamily, 0u);
    EXPECT_EQ(p.DisplayCore, 8u);
    EXPECT_EQ(p.RenderCore, 8u);
    EXPECT_EQ(hal->GetClientType(), 2u);
    EXPECT_EQ(hal->GetDriverModel(), 1u);
    EXPECT_EQ(hal->GetContextType(), 0u);
    EXPECT_EQ(hal->GetMemoryHint(), 0u);
    // This closes a loop between the objects: the HAL context refers to the client object, whose
    // m_pContext refers back to the context.
    EXPECT_EQ(hal->GetClient(), context->hw.ghal);
    // Creation also publishes the context through a global, so this is process-wide state and not
    // a per-context field.
    EXPECT_EQ(gCounterHack, context);
}

TEST_F(HardwareStartup575, VertexSlotsOfTheGeneration4Family)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    EXPECT_EQ(context->hw.vertexSlotMask, 0x1FFFFull); // 17 slots
    // One element more than there are vertex-buffer slots: 17 slots give 18 here, as 33 give 34 on
    // the default device.
    EXPECT_EQ(context->hw.vertexElementCount, 18u);
    ExpectElementsDisabledThenPosition(*State(), 18);
}

// Product family and both cores are one lower than on the default device (10, 7, 7 against 11, 8,
// 8), while the second family stays 0.
TEST_F(HardwareStartup575, HalContextForGeneration575)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    const GHAL3D::PLATFORM_STR& p = context->hw.hal->GetPlatform();
    EXPECT_EQ(p.ProductFamily, 10u);
    EXPECT_EQ(p.SecondFamily, 0u);
    EXPECT_EQ(p.DisplayCore, 7u);
    EXPECT_EQ(p.RenderCore, 7u);
}

TEST_F(HardwareStartup, StartValuesAndVertexElements)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    const GLRHardwareContext& hw = context->hw;
    EXPECT_EQ(hw.vertexStride, 16u);
    EXPECT_EQ(hw.elementsInUse, 0u);
    EXPECT_EQ(hw.lastVertexEnd, 0x80000000u);
    // 33 vertex-buffer slots: the mask needs the 64-bit shift.
    EXPECT_EQ(hw.vertexSlotMask, 0x1FFFFFFFFull);
    EXPECT_EQ(hw.vertexElementCount, 34u);
    ASSERT_NE(hw.vertexElementArrays[0], nullptr);
    ASSERT_NE(hw.vertexElementArrays[1], nullptr);
    uint32_t bits;
    // The stored bits are compared exactly, so even a change in the lowest bit fails. Copying them
    // out avoids reading the field through a pointer of another type.
    std::memcpy(&bits, &hw.limits[4], 4);
    EXPECT_EQ(bits, 0x437FFFBEu);
    EXPECT_EQ(hw.compareWords[0], 0x207u);
    EXPECT_EQ(hw.compareWords[1], 0x207u);
    EXPECT_EQ(hw.presetWords[11], 0x11u);
    // An entry far into the array is sampled, so a fill that stops before index 47 is caught.
    EXPECT_EQ(hw.vectorDefaults[47][3], 1.0f);
    EXPECT_EQ(hw.primitiveGroupId, 0x200u);
    EXPECT_EQ(hw.unsetFields[17], ~uint64_t(0));
    EXPECT_EQ(hw.resolveWord, 0xFFFF);
    EXPECT_EQ(hw.syncWord, 0x80000000u);
    ASSERT_NE(hw.samplerTable, nullptr);

    // The last element calls after the initial state: every element disabled, then the position.
    ExpectElementsDisabledThenPosition(*State(), 34);
}

// These calls come first in the log, before any software state context is created. No entry
// depends on a capability count, so the list takes no parameters. Order matters because the caller
// compares the complete sequence; the constant registers, for instance, run downwards from 3 to 0.
std::vector<std::string> DefaultContextTable()
{
    return {
        "SetIndependentAlphaBlendEnable(false)",
        "SetDepthBufferCoordinateOffsetEnable(false)",
        "SetColorBlendClampRange(2)",
        "SetColorBlendPreClampEnable(0, true)",
        "SetColorBlendPostClampEnable(0, false)",
        "SetStencilTestMask(255)",
        "SetStencilWriteMask(255)",
        "SetLogicOpFunction(12)",
        "SetBackfaceStencilTestMask(255)",
        "SetBackfaceStencilWriteMask(255)",
        "SetLineEndCapAntialiasingRegionWidth(1)",
        "SetLineAntialiasingRegionWidth(2)",
        "SetDefaultTextureCoordinateInterpolationMode(1)",
        "SetDefaultPointWidth(1)",
        "SetLineWidth(1)",
        "SetDefaultColorInterpolationMode(3)",
        "SetCullMode(1)",
        "SetDepthTestFunction(0)",
        "SetColorBlendDestinationFactor(0)",
        "SetEarlyDepthTestEnable(true)",
        "SetFogSource(2)",
        "SetPixelShaderConstantRegister(3, (0, 0, 0, 0))",
        "SetPixelShaderConstantRegister(2, (1, 1, 1, 1))",
        "SetPixelShaderConstantRegister(1, (0, 0, 0, 1))",
        "SetPixelShaderConstantRegister(0, (0.5, 1, 2, 4))",
    };
}

// Builds the calls made while the third software state context is current. Length follows from the
// counts: 5 elements and 3 render targets give 5 + 2 + 7 + 3 + 17 = 34 calls.
std::vector<std::string> PixelPathTable(uint32_t elements, uint32_t renderTargets)
{
    std::vector<std::string> t;
    for (uint32_t i = 0; i < elements; ++i)
        t.push_back("SetVertexElement(" + std::to_string(i) + ", {0, 0, 0, 0, 0, 0})");
    t.push_back("SetVertexElement(0, {1, 0, 5, 0, 0, 1})");
    // Only elements 0 and 2 are set again after the loop, so element 1 stays disabled. The element
    // count has to be above 2 for the loop to have covered element 2 first.
    t.push_back("SetVertexElement(2, {12, 0, 5, 0, 16, 1})");
    for (const char* c :
         {"SetCullMode(1)", "SetAlphaTestEnable(false)", "SetFogEnable(false)", "DisableLogicOp()",
          "SetColorDitherEnable(false)", "SetFrontWindingMode(1)", "SetDefaultColorInterpolationMode(2)"})
        t.push_back(c);
    // One blend switch for each colour buffer slot, which is why the render target count is a
    // parameter.
    for (uint32_t rt = 0; rt < renderTargets; ++rt)
        t.push_back("SetColorBlendEnable(" + std::to_string(rt) + ", false)");
    for (const char* c :
         {"SetDepthRange(0, (0, 1))", "SetDepthTestEnable(false)", "SetDepthTestFunction(0)",
          "SetGlobalDepthOffsetEnable(false)", "SetEarlyDepthTestEnable(true)", "SetStencilWriteMask(255)",
          "SetStencilReferenceValue(0)", "SetStencilTestFunction(0)", "SetStencilPassDepthPassOperation(2)",
          "SetStencilPassDepthFailOperation(2)", "SetStencilFailOperation(2)", "SetVertexBufferState(0, 0)",
          "SetVertexShader(0)", "SetVertexPositionSpace(1)", "SetClipGuardBandTestEnable(false)",
          "SetClipViewportXYTestEnable(false)", "SetClipViewportZTestEnable(false)"})
        t.push_back(c);
    return t;
}

TEST_F(HardwareStartup, InitialStateCallsInOrder)
{
    // The hook shrinks the reported capabilities before creation reads them. Small and different
    // counts, 5 and 3, keep the expected list short and expose a loop that uses the wrong one.
    CRecordingStateProcessorFactory::CapsAdjustment() = [](SStateProcessorCaps& caps)
    {
        caps.VertexElementSlots = 5;
        caps.ColorBufferSlots = 3;
    };
    GLDContextRec* context = nullptr;
    const GLDError error = Create(&context);
    // Removed before the assertion, since a failed ASSERT returns at once and would leave the
    // altered capabilities to later tests.
    CRecordingStateProcessorFactory::CapsAdjustment() = nullptr;
    ASSERT_EQ(error, kGLDNoError);

    std::vector<std::string> expected = DefaultContextTable();
    // Three contexts are created but only the third is made current, so the pixel path calls that
    // follow are recorded into #3.
    for (const char* c : {"CreateSWStateContext()", "CreateSWStateContext()", "CreateSWStateContext()",
                          "SetSWStateContext(#3)"})
        expected.push_back(c);
    for (const std::string& c : PixelPathTable(5, 3))
        expected.push_back(c);
    // Switching back to the default context comes before the remaining calls; without it they
    // would change #3 instead.
    for (const char* c : {"GetDefaultSWStateHandle()", "SetSWStateContext(#default)",
                          "SetDefaultSecondaryColor((0, 0, 0, 0))", "SetSampleMask(1)",
                          "SetAlphaToCoverageEnable(false)", "SetAlphaToOneEnable(false)"})
        expected.push_back(c);
    // The elements are set once more after the switch. These last six calls, five disabled
    // elements and the position, have the shape that ExpectElementsDisabledThenPosition looks for.
    for (uint32_t i = 0; i < 5; ++i)
        expected.push_back("SetVertexElement(" + std::to_string(i) + ", {0, 0, 0, 0, 0, 0})");
    expected.push_back("SetVertexElement(0, {1, 0, 5, 0, 0, 1})");
    // The complete log is compared, so a missing, extra or reordered call fails. The parts add up
    // to 25 + 4 + 34 + 6 + 6 = 75 calls.
    EXPECT_EQ(State()->Calls(), expected);

    EXPECT_EQ(State()->HandleName(context->hw.swStateContexts[0]), "#1");
    EXPECT_EQ(State()->HandleName(context->hw.swStateContexts[1]), "#2");
    EXPECT_EQ(State()->HandleName(context->hw.swStateContexts[2]), "#3");
    // Three contexts are created, so the fourth slot must stay null.
    EXPECT_EQ(context->hw.swStateContexts[3], nullptr);
    EXPECT_EQ(State()->GetCurrentSWStateHandle(), State()->DefaultHandle());
    EXPECT_NE(context->hw.textureState, nullptr);
}

TEST_F(HardwareStartup, TeardownGoesWithTheHalContext)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    EXPECT_EQ(HalStandIns::LiveTransports(), 1);
    // Drops the start-up calls so that the log handed on at destruction holds teardown alone.
    State()->ClearCalls();
    Destroy(context);
    // The log is read through a static accessor because the processor that recorded it is gone by
    // now. The three created contexts are deleted in creation order, and no deletion of the
    // default one appears.
    EXPECT_EQ(CRecordingStateProcessor::CallsOfDestroyed(),
              (std::vector<std::string>{"DeleteSWStateContext(#1)", "DeleteSWStateContext(#2)",
                                        "DeleteSWStateContext(#3)"}));
    // The state processor went with the HAL context, the transport view before it.
    EXPECT_EQ(State(), nullptr);
    EXPECT_EQ(HalStandIns::LiveTransports(), 0);
}

TEST_F(HardwareStartup, HardwareContextIdentifiersRiseAcrossGroups)
{
    // The counter belongs to the process and earlier tests have moved it. Resetting it makes the
    // exact values 1, 2 and 3 below predictable.
    gUniqueHwContextId = 0;
    GLDContextRec* first = nullptr;
    ASSERT_EQ(Create(&first), kGLDNoError);
    GLDSharedRec* other = nullptr;
    ASSERT_EQ(gldCreateShared(&other, displays, 0), kGLDNoError);
    GLDContextRec* second = nullptr;
    GLDPixelFormatRec f = Format();
    // The second context goes into another share group and the third returns to the first group,
    // so a counter kept per group would give the third a 2 instead of a 3.
    ASSERT_EQ(gldCreateContext(&second, &f, other, nullptr, nullptr, nullptr), kGLDNoError);
    GLDContextRec* third = nullptr;
    ASSERT_EQ(Create(&third), kGLDNoError);
    EXPECT_EQ(first->hw.hwContextId, 1);
    EXPECT_EQ(second->hw.hwContextId, 2);
    EXPECT_EQ(third->hw.hwContextId, 3);
    // This context was not made through the fixture's Create, so it is destroyed here, and before
    // the share group it belongs to.
    gldDestroyContext(second);
    gldDestroyShared(other);

    // At the top of the range the next identifier is 1, not a negative number and not 0; counting
    // then goes on with 2.
    gUniqueHwContextId = INT32_MAX;
    EXPECT_EQ(glrNextHwContextId(), 1);
    EXPECT_EQ(glrNextHwContextId(), 2);
}

TEST_F(HardwareStartup, SoftwareVertexProcessingSwitch)
{
    setenv("__GL_SW_TCL", "", 1);
    testing::internal::CaptureStdout();
    GLDContextRec* first = nullptr;
    GLDContextRec* second = nullptr;
    const GLDError a = Create(&first);
    const GLDError b = Create(&second);
    const std::string out = testing::internal::GetCapturedStdout();
    // Environment and capture are both restored before the first ASSERT, so a failure cannot leave
    // software processing switched on for other tests.
    unsetenv("__GL_SW_TCL");
    ASSERT_EQ(a, kGLDNoError);
    ASSERT_EQ(b, kGLDNoError);
    // The line appears twice for two contexts, so it is printed at each creation and not once per
    // process.
    EXPECT_EQ(out, "*** Using SW TCL ***\n*** Using SW TCL ***\n");
    EXPECT_EQ(first->processingMode & 0x20u, 0x20u);
    EXPECT_EQ(config[0x58], 0);

    // The variable is gone, and the third context comes up without the software bit or the
    // message. The switch is therefore read at each creation and not remembered, and the shared
    // configuration byte returns to 1.
    testing::internal::CaptureStdout();
    GLDContextRec* third = nullptr;
    ASSERT_EQ(Create(&third), kGLDNoError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(third->processingMode & 0x20u, 0u);
    EXPECT_EQ(config[0x58], 1);
}

TEST_F(HardwareStartup, FirstPatchEntryOfTheTransportsBuffer)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    // Patch entries begin right behind the segment header. The second word is the entry's length
    // in words, 3 here.
    const uint32_t* entry = reinterpret_cast<const uint32_t*>(context->segment + kGLRSegmentHeaderBytes);
    EXPECT_EQ(entry[0], 0u);
    EXPECT_EQ(entry[1], 3u);
    EXPECT_EQ(entry[2], 0u);
    // Three words of 4 bytes put the cursor 12 bytes past the header, where the next entry will be
    // written.
    EXPECT_EQ(context->patchCursor, context->segment + kGLRSegmentHeaderBytes + 12);
    // The chain starts at the transport's buffer, not at the creation-time one.
    EXPECT_EQ(context->lastToken, reinterpret_cast<uint32_t*>(context->bufferHeader + kGLRBufferFirstToken));
}

// A finish that hands the buffer over, so that the closing tokens reach the driver.
uint32_t SubmitFinish(GLDContextRec* context)
{
    // The token given here ends the buffer and shows up as the last entry checked in the decoded
    // patch list.
    g575SubmitPacketsToken(context, kGLRTokenEndClient);
    return 0;
}

TEST_F(HardwareStartup, TeardownWritesTheClosingTokens)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    // The dispatch entries are process-wide, so they are copied here and put back straight after
    // Destroy, before any assertion can return early.
    GLRDispatchEntries saved = glrDispatchEntries();
    glrDispatchEntries().finish = &SubmitFinish;
    ksim::ClearSubmittedBuffers();
    Destroy(context);
    glrDispatchEntries() = saved;

    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    const std::vector<Entry> entries = DecodeEntries(buffers[0].patchList);
    ASSERT_GE(entries.size(), 4u);
    // The entry written at start-up comes first. The closing tokens follow with their opcode in
    // the top byte, 0x39 and then 0x35, and each second word gives the entry's length: 3, 3 and 5
    // words.
    EXPECT_EQ(entries[0].words, (std::vector<uint32_t>{0, 3, 0}));
    EXPECT_EQ(entries[1].words, (std::vector<uint32_t>{0x39000000u, 3, 0}));
    EXPECT_EQ(entries[2].words, (std::vector<uint32_t>{0x35000000u, 5, 1, 0xFFFFFFFFu, 0}));
    EXPECT_EQ(entries[3].Opcode(), kGLRTokenEndClient);
    std::vector<ChainToken> chain;
    // The command chain is decoded separately from the patch list. Both must name the same two
    // tokens in the same order.
    ASSERT_TRUE(DecodeChain(buffers[0], &chain));
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain[0].opcode, 0x39);
    EXPECT_EQ(chain[1].opcode, 0x35);
}

TEST_F(HardwareStartup, PendingWorkIsSubmittedBeforeTheClosingTokens)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    uint8_t* cursor = nullptr;
    // Reserving and then putting 64 bytes leaves unsubmitted work in the transport, which Destroy
    // has to deal with before it writes anything of its own.
    ASSERT_TRUE(context->hw.transport->GetSpace(64, &cursor));
    std::memset(cursor, 0, 64);
    context->hw.transport->PutSpace(0);
    ksim::ClearSubmittedBuffers();
    Destroy(context);
    const std::vector<ksim::SubmittedBuffer> buffers = ksim::SubmittedBuffers();
    // The pending work, then the closing tokens handed over by the finish entry (gldFinish).
    ASSERT_EQ(buffers.size(), 2u);
    // The end types tell the two submissions apart. Here the finish entry is left as it is, unlike
    // in the test before, and it still closes the second buffer with the client token.
    EXPECT_EQ(buffers[0].endType, kGLRTokenEndInternal);
    EXPECT_EQ(buffers[1].endType, kGLRTokenEndClient);
}

TEST_F(HardwareStartup, EveryRenderSurfaceDropsItsKernelObject)
{
    GLDContextRec* context = nullptr;
    ASSERT_EQ(Create(&context), kGLDNoError);
    // Two surfaces with their own kernel objects.
    sIOClientShared* headers[2] = {};
    unsigned long long address[2] = {}, mapped[2] = {}, identifier = 0;
    unsigned int port[2] = {};
    for (uint32_t i = 0; i < 2; ++i)
    {
        ASSERT_EQ(
            g575CreateTempTexture(context, 4096, &headers[i], &identifier, &port[i], &address[i], &mapped[i]),
            1);
        // Counts the surface as a user of the object. When teardown drops this single user the
        // count reaches zero, which is what sends the release to the driver.
        glrAddKernelUser(headers[i]);
        auto* record =
            static_cast<GLRKernelSurfaceRec*>(gfxAllocMem(sizeof(GLRKernelSurfaceRec), __FILE__, __LINE__));
        record->header = headers[i];
        // Surfaces 0 and 5 are used, with empty ones between them, so a teardown that stops at the
        // first empty surface misses the second object.
        context->hw.renderSurfaces[i * 5].kernel = record;
    }
    // Copied now, because Destroy releases the objects these headers belong to.
    const uint32_t ids[2] = {headers[0]->identifier, headers[1]->identifier};
    ksim::ClearCalls();
    Destroy(context);
    const std::vector<ksim::Call> releases = ksim::CallsOf(CallKind::Method, 4, 6);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].scalarIn, std::vector<uint64_t>{ids[0]});
    EXPECT_EQ(releases[1].scalarIn, std::vector<uint64_t>{ids[1]});
    // Teardown drops only the kernel objects. The memory, its mapping and its port still belong to
    // the test and are freed here.
    for (uint32_t i = 0; i < 2; ++i)
        glrFreeTempTextureMemory(address[i], mapped[i], port[i]);
}

TEST_F(HardwareStartup, ConfigRecordForGeneration6)
{
    GLDContextRec* context = nullptr;
    // Nonzero seeds show that creation really writes these bytes: 0x1B must become 0, and 0xA2
    // with 0xA3 must become 512.
    config[0x1B] = 0x77;
    config[0xA2] = 0x66;
    // Clears the four words from 0x188 to 0x197, so any bit found there later was set by this
    // creation.
    std::memset(config.data() + 0x188, 0, 16);
    ASSERT_EQ(Create(&context), kGLDNoError);
    EXPECT_EQ(ConfigWord(0x08), 8192u);
    EXPECT_EQ(ConfigWord(0x0C), 8192u);
    float c3;
    std::memcpy(&c3, config.data() + 0x90, 4);
    EXPECT_EQ(c3, 16.0f);
    EXPECT_EQ(config[0x1B], 0);
    // The two bytes are joined low byte first: 0x00 and 0x02 give 512, so the seed 0x66 has to be
    // gone.
    EXPECT_EQ(config[0xA2] | (config[0xA3] << 8), 512);
    EXPECT_EQ(config[0xAA], 4);
    EXPECT_EQ(config[0xAB], 4);
    EXPECT_EQ(config[0xAC], 4);
    // The negative bound is stored in two's complement and reads back as 0xFFFFFFF8 through the
    // unsigned accessor.
    EXPECT_EQ(ConfigWord(0x148), static_cast<uint32_t>(-8));
    EXPECT_EQ(ConfigWord(0x14C), 7u);
    EXPECT_EQ(config[0x34], 8);
    EXPECT_EQ(config[0x37], 8);
    EXPECT_EQ(config[0x2D], 1);
    EXPECT_EQ(config[0x61], 1);
    EXPECT_EQ(ConfigWord(0x188), 0x24E00000u | 0x02000000u | 0x181FBFFEu | 0x01000000u);
    EXPECT_EQ(ConfigWord(0x18C), 0x45DFFFDCu | 0x20u | 0xB0000000u);
    EXPECT_EQ(ConfigWord(0x190), 0x80000000u | 0x18C20EFFu | 0x40000000u);
    // The groups combine to 0x35FF. The 575 device gets 0x31DF, without bits 0x400 and 0x20.
    EXPECT_EQ(ConfigWord(0x194), 0x20CDu | 0x102u | 0x1030u | 0x400u);
    EXPECT_EQ(context->integerAttributes, 1);
}

TEST_F(HardwareStartup575, ConfigRecordForGeneration575)
{
    GLDContextRec* context = nullptr;
    // The same seeds as in the test above, but on this device creation has to leave them alone, as
    // the checks after Create show.
    config[0x1B] = 0x77;
    config[0xA2] = 0x66;
    config[0xA3] = 0;
    ksim::SetPreference("com.ostra.driver.OstraKorvaNova700", "enable_nv_programs", 1);
    ASSERT_EQ(Create(&context), kGLDNoError);
    EXPECT_EQ(config[0x1B], 0x77);
    EXPECT_EQ(config[0xA2], 0x66);
    EXPECT_EQ(config[0xAA], 0);
    EXPECT_EQ(config[0xAB], 0);
    EXPECT_EQ(config[0xAC], 0);
    EXPECT_EQ(ConfigWord(0x148), 0u);
    EXPECT_EQ(ConfigWord(0x14C), 0u);
    EXPECT_EQ(ConfigWord(0x74), 3u);
    float f[6];
    // Six floats are copied from 0x40, so index 3 is the value at 0x4C and index 5 the one at
    // 0x54.
    std::memcpy(f, config.data() + 0x40, sizeof f);
    EXPECT_EQ(f[3], 0.5f);
    EXPECT_EQ(f[5], 0.5f);
    // The word comes to 0x3EFFBEFE, which lacks bits 0x01000000 and 0x100 of the default device's
    // 0x3FFFBFFE.
    EXPECT_EQ(ConfigWord(0x188), 0x24E00000u | 0x02000000u | 0x181FBEFEu);
    EXPECT_EQ(ConfigWord(0x190), 0x80000000u | 0x18C20EFFu | 0x1E000u);
    EXPECT_EQ(ConfigWord(0x194), 0x20CDu | 0x102u | 0x1010u);
    EXPECT_EQ(context->integerAttributes, 0);
}

} // namespace
} // namespace gen6test
