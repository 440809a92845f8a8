// The generation 6 clear processor over the GL layer's GhalInterface while the simulated GPU lags behind the
// hand-over: a stencil clear whose colour-calculator slot the buffer being filled still uses submits that
// buffer, waits for its stamp in the kernel driver and then clears; with a GPU that stays busy past the
// driver's time-out the clear is refused and the slot left as the GPU reads it.
#include "GHAL3D/clear/Gen6ClearProcessor.h"
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/ResourceManager.h"
#include "GHAL3D/core/SurfaceState.h"
#include "Gen6/context/Context.h"
#include "Gen6/records/GhalRecords.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"
#include "tests/integration/support/HalOverGlContext.h"
#include "tests/state/support/TestStateProcessor.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace GHAL3D;
using namespace integrationTest;

namespace
{

// Nothing handed over in a test completes by itself.
constexpr uint32_t kLag = 1000;

RETVAL MakeStateProcessor(CContext* context, CStateProcessorInterface*& out)
{
    return CompleteCreate(static_cast<CPrivateStateProcessor*>(new stateTest::CTestStateProcessor(context)),
                          out);
}

class Gen6ClearBusyGpu : public CHalOverGlContextFixture
{
protected:
    Gen6ClearBusyGpu() : CHalOverGlContextFixture(ksim::kDeviceGen6, GFXCORE_GEN6, &MakeStateProcessor) {}

    void SetUp() override
    {
        CHalOverGlContextFixture::SetUp();
        // The GL layer's submission goes through the HAL context's transport, as the wiring binds it.
        m_Binder = glrHalTransportBinder();
        m_Gl->hw.transport = m_Binder.bind(m_Hal, m_Gl);
        ASSERT_NE(nullptr, m_Gl->hw.transport);
        m_Clear = static_cast<CGen6ClearProcessor*>(ConstructGen6ClearProcessor(m_Hal));
        ASSERT_NE(nullptr, m_Clear);
        ASSERT_TRUE(Succeeded(m_Clear->Initialize()));
        m_Clear->SetSleepFunction(&Gen6ClearBusyGpu::Sleep, this);

        // A drawable's stencil buffer of 32 x 32 without hierarchical depth.
        std::memset(&m_Target, 0, sizeof m_Target);
        m_Target.drawable = 1;
        m_Target.depth = 1;
        m_Target.bufferNumber = 2;
        m_Target.width = 32;
        m_Target.height = 32;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DResource::Create(nullptr, 0, 32 * 32 * 4, 0, 0, 32, 32, 1, 1, 1, 0,
                                                             RESOURCE_BINDING_DEPTH_STENCIL, m_Resource));
        m_Resource->m_Identity = 7;
        m_Resource->m_pKernelObject = &m_Target;
        ASSERT_EQ(RETVAL_SUCCESS, CSurface2DState::Create(static_cast<SURFACE_FORMAT>(36), 0, 32, 32, 0, 0, 0, 0, 0,
                                                          0, SSurfaceFlags(), m_Resource, m_View));
        ksim::SetCompletionPolicy(ksim::Completion::Lagged, kLag);
    }
    void TearDown() override
    {
        ksim::CompleteAll();
        CSurface2DState::Delete(m_View);
        CSurface2DResource::Delete(m_Resource);
        delete m_Clear;
        if (m_Gl != nullptr && m_Gl->hw.transport != nullptr)
        {
            m_Binder.unbind(m_Gl->hw.transport);
            m_Gl->hw.transport = nullptr;
        }
        CHalOverGlContextFixture::TearDown();
    }

    static void Sleep(void* user, uint32_t)
    {
        ++static_cast<Gen6ClearBusyGpu*>(user)->m_Polls;
    }

    RETVAL ClearStencil(uint8_t value)
    {
        return m_Clear->ClearDepthBuffer(static_cast<HANDLE_TYPE>(static_cast<CSurfaceState*>(m_View)),
                                         {0, 32, 0, 32}, 1.0f, value, 255, false, true);
    }
    // Fifteen references in the buffer being filled: the next one comes back to slot 0, which that
    // buffer uses.
    void FillTheColourCalculatorRing()
    {
        for (uint32_t v = 1; v < 16; ++v)
        {
            ASSERT_TRUE(m_Clear->SetStencilValue(v));
        }
        ASSERT_EQ(15u, m_Clear->GetColorCalcRingIndex());
    }
    std::vector<cmdDecode::SCommand> Decode(const ksim::SubmittedBuffer& buffer) const
    {
        std::vector<SChainToken> tokens;
        EXPECT_TRUE(DecodeChain(buffer, tokens));
        std::vector<uint32_t> offsets;
        for (const SChainToken& t : tokens)
        {
            offsets.push_back(t.offset);
        }
        const uint32_t end = tokens.empty() ? 0 : tokens.back().offset + 4;
        return cmdDecode::Decode(buffer.bytes.data() + kGLRBufferHeaderBytes, end, cmdDecode::EGeneration::Gen6,
                                 offsets);
    }

    GLRTransportBinder m_Binder = {};
    CGen6ClearProcessor* m_Clear = nullptr;
    RenderTargetPatchHeaderData m_Target;
    CSurface2DResource* m_Resource = nullptr;
    CSurface2DState* m_View = nullptr;
    uint32_t m_Polls = 0;
};

TEST_F(Gen6ClearBusyGpu, BusySlotIsWaitedForInTheKernelDriverAndTheClearHappens)
{
    FillTheColourCalculatorRing();
    const uint32_t stamp = kSTD::Load32(m_Gl->bufferHeader + kGLRBufferStamp);
    const uint64_t page = m_Clear->GetPageGpuAddress();
    const uint32_t slot0 = static_cast<uint32_t>(page) + 2816;
    ksim::ClearSubmittedBuffers();

    ASSERT_EQ(RETVAL_SUCCESS, ClearStencil(200));
    EXPECT_EQ(999u, m_Polls);
    // The buffer that used the slot was handed over and has completed: the kernel driver's wait ran it.
    EXPECT_TRUE(m_Client->CheckTimeStamp(stamp));
    EXPECT_EQ(0u, m_Clear->GetColorCalcRingIndex());
    EXPECT_EQ(200u, m_Clear->GetPageCpuAddress()[2816 + 3]);

    // The clear went into the next buffer: it points the colour calculator at slot 0 and draws.
    ASSERT_EQ(RETVAL_SUCCESS, m_Hal->GetCommandTransport()->FlushCommandBuffer(FLUSH_TYPE(0), kGLRTokenEndClient));
    const std::vector<ksim::SubmittedBuffer> submitted = ksim::SubmittedBuffers();
    ASSERT_EQ(2u, submitted.size());
    EXPECT_EQ(stamp, submitted[0].stamp);
    const std::vector<cmdDecode::SCommand> commands = Decode(submitted[1]);
    int pointers = 0;
    int draws = 0;
    for (const cmdDecode::SCommand& c : commands)
    {
        if (c.name == "ColorCalculatorStatePointers")
        {
            ++pointers;
            EXPECT_EQ(slot0, c.Get("colorCalculator")) << "pointer " << pointers;
        }
        if (c.name == "3DPrimitive" && c.Get("vertexCount") == 3)
        {
            ++draws;
            EXPECT_EQ(3u, c.Get("startVertex"));
        }
    }
    EXPECT_EQ(2, pointers);
    EXPECT_EQ(1, draws);
}

TEST_F(Gen6ClearBusyGpu, GpuBusyPastTheDriversWaitRefusesTheClear)
{
    // Nothing completes by itself and the driver's wait gives up at once.
    ksim::SetCompletionPolicy(ksim::Completion::Busy);
    FillTheColourCalculatorRing();
    const std::vector<uint8_t> slot0(m_Clear->GetPageCpuAddress() + 2816, m_Clear->GetPageCpuAddress() + 2880);
    EXPECT_EQ(RETVAL_FAILURE, ClearStencil(200));
    EXPECT_EQ(999u, m_Polls);
    EXPECT_EQ(0, std::memcmp(slot0.data(), m_Clear->GetPageCpuAddress() + 2816, 64));
    EXPECT_EQ(15u, m_Clear->GetColorCalcRingIndex());
    EXPECT_FALSE(m_Clear->IsClearCommandOpen());
    EXPECT_EQ(0u, m_Hal->GetCommandTransport()->GetReservedBytes());
}

} // namespace
