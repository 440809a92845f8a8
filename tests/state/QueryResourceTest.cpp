// The query resources of the current state context on the real state processors of render cores 7 and 8:
// the query buffers bound with SetQueryBuffer, as the command transport's query writers find them.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/StateProcessorServices.h"
#include "GHAL3D/core/SurfaceState.h"
#include "GHAL3D/state/StateProcessor.h"
#include "tests/hal/support/RealContext.h"
#include "tests/hal/support/TestClient.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stateTest
{
namespace
{

using namespace GHAL3D;

constexpr uint32_t kBufferBytes = 4096;
constexpr uint64_t kHandle = 0x5A5A0123;    // the buffer's driver handle
constexpr uint64_t kGpuAddress = 0x1234000; // its GPU address

// A HAL context on the render core whose objects are all real but the clear processor (none), with the
// state processor the real factory chooses, and one query buffer over a 4 KB page.
class QueryResources : public ::testing::TestWithParam<uint32_t>
{
protected:
    void SetUp() override
    {
        ContextFactories().pStateProcessor = &CPrivateStateProcessor::Create;
        client.SetGeneration6(GetParam() == GFXCORE_GEN6);
        ASSERT_EQ(RETVAL_SUCCESS, CContext::Create(&client, PLATFORM_STR{1, 0, 0, GetParam()}, GHAL3D_CLIENT_GL,
                                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL,
                                                   MEMORY_ALLOCATION_HINT_NONE, context));
        processor = static_cast<CPrivateStateProcessor*>(context->GetStateProcessor());
        services = StateServicesOf(context);
        ASSERT_NE(services, nullptr);
        ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(reinterpret_cast<const void*>(uintptr_t(kHandle)), 0,
                                                          kBufferBytes, 0, resource));
        resource->m_GpuAddress = kGpuAddress;
        ASSERT_EQ(RETVAL_SUCCESS, CBufferState::Create(0, 0, kBufferBytes, resource, state));
        handle = processor->CreateQueryBuffer(state);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override
    {
        if (processor != nullptr)
        {
            processor->DeleteQueryBuffer(handle);
        }
        CBufferState::Delete(state);
        CBufferResource::Delete(resource);
        CContext::Delete(context);
    }

    // The resource of each kind, or none.
    bool Occlusion(SQueryResource& out) const { return services->GetOcclusionQueryResource(out); }
    bool Completion(SQueryResource& out) const { return services->GetCompletionQueryResource(out); }

    // The commands one query writer leaves in the transport's buffer (no-operations left out), and its answer.
    std::vector<cmdDecode::SCommand> Written(RETVAL (CPrivateCommandTransport::*send)(uint64_t), uint64_t value,
                                             RETVAL& answer)
    {
        CPrivateCommandTransport& t = *context->GetCommandTransport();
        client.m_Tokens.clear();
        uint8_t* start = t.GetCursor();
        answer = (t.*send)(value);
        std::vector<uint32_t> tokens;
        for (const halTest::SToken& tk : client.m_Tokens)
        {
            tokens.push_back(static_cast<uint32_t>(tk.cursor - start));
        }
        std::vector<cmdDecode::SCommand> out;
        const uint32_t written = static_cast<uint32_t>(t.GetCursor() - start);
        for (const cmdDecode::SCommand& c :
             cmdDecode::Decode(start, written,
                               GetParam() == GFXCORE_GEN6 ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4,
                               tokens))
        {
            if (c.name != "Noop")
            {
                out.push_back(c);
            }
        }
        return out;
    }

    halTest::CRealContextFactories factories;
    halTest::CTestClient client;
    CContext* context = nullptr;
    CPrivateStateProcessor* processor = nullptr;
    CStateProcessorServices* services = nullptr;
    CBufferResource* resource = nullptr;
    CBufferState* state = nullptr;
    HANDLE_TYPE handle = nullptr;
};

// Bound as the occlusion query buffer (type 2) with a slot's write offset, the buffer is the occlusion
// resource at that offset: the occlusion and timer writers put their two pipe controls there, the
// count or timestamp at the offset and the value 8 bytes on. Nothing makes it the completion resource.
TEST_P(QueryResources, TheOcclusionBufferTakesTheTwoPipeControlsAtItsWriteOffset)
{
    SQueryResource r;
    EXPECT_FALSE(Occlusion(r));
    RETVAL answer = 0;
    EXPECT_TRUE(Written(&CPrivateCommandTransport::SendOcclusionQuery, 1, answer).empty());
    EXPECT_EQ(RETVAL_FAILURE, answer);

    resource->m_WriteOffset = 32 + 48;
    resource->m_OffsetValid = 1;
    ASSERT_TRUE(processor->SetQueryBuffer(2, handle));
    ASSERT_TRUE(Occlusion(r));
    EXPECT_EQ(uint32_t(kHandle), r.PageHandle);
    EXPECT_EQ(80u, r.Offset);
    EXPECT_EQ(kGpuAddress, r.GpuAddress);
    EXPECT_FALSE(Completion(r));

    const struct
    {
        const char* what;
        RETVAL (CPrivateCommandTransport::*send)(uint64_t);
        uint64_t postSync;
        bool depthStall;
    } rows[] = {{"occlusion", &CPrivateCommandTransport::SendOcclusionQuery, 2, true},
                {"timer", &CPrivateCommandTransport::SendTimerQuery, 3, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<cmdDecode::SCommand> writes;
        for (const cmdDecode::SCommand& c : Written(row.send, 0x900000007ull, answer))
        {
            EXPECT_EQ("PipeControl", c.name);
            if (c.Get("postSync") != 0)
            {
                writes.push_back(c);
            }
        }
        EXPECT_EQ(RETVAL_SUCCESS, answer);
        ASSERT_EQ(2u, writes.size());
        EXPECT_EQ(row.postSync, writes[0].Get("postSync"));
        EXPECT_EQ(kGpuAddress + 80, writes[0].Get("address"));
        EXPECT_EQ(row.depthStall, writes[0].Get("depthStall") != 0);
        EXPECT_EQ(1u, writes[1].Get("postSync"));
        EXPECT_EQ(kGpuAddress + 88, writes[1].Get("address"));
        EXPECT_EQ(0x900000007ull, writes[1].Get("value"));
    }
}

// Bound as the completion query buffer (type 1), the buffer is the completion resource: the completion
// writer stores its value through the buffer's handle at the offset.
TEST_P(QueryResources, TheCompletionBufferTakesTheStoreThroughItsHandle)
{
    resource->m_WriteOffset = 40;
    ASSERT_TRUE(processor->SetQueryBuffer(1, handle));
    SQueryResource r;
    ASSERT_TRUE(Completion(r));
    EXPECT_EQ(uint32_t(kHandle), r.PageHandle);
    EXPECT_EQ(40u, r.Offset);
    EXPECT_FALSE(Occlusion(r));
    RETVAL answer = 0;
    const std::vector<cmdDecode::SCommand> c = Written(&CPrivateCommandTransport::SendCompletionQuery, 0x77, answer);
    EXPECT_EQ(RETVAL_SUCCESS, answer);
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ("Token", c[c.size() - 2].name);
    EXPECT_EQ(uint32_t(kHandle), c[c.size() - 2].Get("pageHandle"));
    EXPECT_EQ(40u, c[c.size() - 2].Get("pageOffset"));
    EXPECT_EQ("StoreDataImmediate", c.back().name);
    EXPECT_EQ(0x77u, c.back().Get("value"));
}

// The resources are the current state context's: a new context made current has none, the first has
// its binding again once current; unbinding or deleting the buffer leaves none.
TEST_P(QueryResources, TheCurrentStateContextHoldsTheResources)
{
    ASSERT_TRUE(processor->SetQueryBuffer(2, handle));
    SQueryResource r;
    ASSERT_TRUE(Occlusion(r));
    const HANDLE_TYPE first = processor->GetDefaultSWStateHandle();
    const HANDLE_TYPE other = processor->CreateSWStateContext();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(processor->SetSWStateContext(other));
    EXPECT_FALSE(Occlusion(r));
    RETVAL answer = 0;
    EXPECT_TRUE(Written(&CPrivateCommandTransport::SendTimerQuery, 1, answer).empty());
    EXPECT_EQ(RETVAL_FAILURE, answer);
    ASSERT_TRUE(processor->SetSWStateContext(first));
    EXPECT_TRUE(Occlusion(r));
    processor->DeleteSWStateContext(other);

    ASSERT_TRUE(processor->SetQueryBuffer(2, nullptr));
    EXPECT_FALSE(Occlusion(r));
    ASSERT_TRUE(processor->SetQueryBuffer(2, handle));
    // The handle's last reference goes: the binding is cleared with it.
    CBufferState::Delete(state);
    processor->DeleteQueryBuffer(handle);
    handle = nullptr;
    EXPECT_FALSE(Occlusion(r));
}

// The GPU writes 16 bytes at an occlusion resource and 8 at a completion resource: a slot whose writes
// would pass the buffer's end (the state's offset counts with the write offset) is no resource, and the
// writers write nothing.
TEST_P(QueryResources, ASlotPastTheBufferIsNoResource)
{
    const struct
    {
        uint32_t stateOffset, writeOffset;
        bool occlusion, completion;
    } rows[] = {
        {0, kBufferBytes - 16, true, true},     {0, kBufferBytes - 15, false, true},
        {0, kBufferBytes - 8, false, true},     {0, kBufferBytes - 7, false, false},
        {16, kBufferBytes - 32, true, true},    {16, kBufferBytes - 24, false, true},
        {0, 0xFFFFFFF8u, false, false},         {0xFFFFFFF0u, 0x20, false, false},
    };
    ASSERT_TRUE(processor->SetQueryBuffer(1, handle));
    ASSERT_TRUE(processor->SetQueryBuffer(2, handle));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.stateOffset) + " + " + std::to_string(row.writeOffset));
        state->m_Offset = row.stateOffset;
        resource->m_WriteOffset = row.writeOffset;
        SQueryResource r;
        EXPECT_EQ(row.occlusion, Occlusion(r));
        EXPECT_EQ(row.completion, Completion(r));
        if (row.occlusion)
        {
            EXPECT_EQ(row.stateOffset + row.writeOffset, r.Offset);
        }
        RETVAL answer = 0;
        const std::vector<cmdDecode::SCommand> written =
            Written(&CPrivateCommandTransport::SendOcclusionQuery, 1, answer);
        EXPECT_EQ(row.occlusion ? RETVAL_SUCCESS : RETVAL_FAILURE, answer);
        EXPECT_EQ(row.occlusion, !written.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, QueryResources, ::testing::Values(GFXCORE_GEN5_75, GFXCORE_GEN6),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "RenderCore" + std::to_string(info.param); });

} // namespace
} // namespace stateTest
