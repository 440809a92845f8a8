// The integration tests' GL context over the simulated kernel driver and a HAL context on its
// GhalInterface, with the kill hook, and the token-chain walk of a submitted buffer.
#pragma once

#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/submission/CommandBuffer.h"
#include "kstd/GfxMem.h"
#include "kstd/Unaligned.h"
#include "platform/sim/Driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace integrationTest
{

using namespace GHAL3D;
using kSTD::Load32;

inline std::vector<std::string>& Kills()
{
    static std::vector<std::string> kills;
    return kills;
}

inline void RecordKill(const char* routine, uint32_t)
{
    Kills().push_back(routine);
}

inline RETVAL NoClearProcessor(CContext*, CClearProcessorInterface*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}

// One token of a submitted buffer's chain: offset in the command area and opcode.
struct SChainToken
{
    uint32_t offset;
    uint8_t opcode;
};

// Follows the chain from the header's anchor; false when a link leaves the buffer.
inline bool DecodeChain(const ksim::SubmittedBuffer& buffer, std::vector<SChainToken>& tokens)
{
    const uint8_t* bytes = buffer.bytes.data();
    size_t at = kGLRBufferFirstToken;
    tokens.clear();
    for (;;)
    {
        const uint32_t word = Load32(bytes + at);
        if (at != kGLRBufferFirstToken)
        {
            tokens.push_back(
                {static_cast<uint32_t>(at - kGLRBufferHeaderBytes), static_cast<uint8_t>(word >> 24)});
        }
        const uint32_t distance = word & kGLRTokenDistanceMask;
        if (distance == 0)
        {
            return true;
        }
        at += 4ull * distance;
        if (at + 4 > buffer.bytes.size())
        {
            return false;
        }
    }
}

// A GL context of a device of the simulated driver, as context creation leaves it, with its
// GhalInterface, and a HAL context on it whose objects are real but for the state processor (the given
// factory entry) and the clear processor (none).
class CHalOverGlContextFixture : public ::testing::Test
{
protected:
    typedef RETVAL (*StateProcessorMaker)(CContext*, CStateProcessorInterface*&);
    CHalOverGlContextFixture(uint64_t deviceWord, uint32_t renderCore, StateProcessorMaker maker)
        : m_DeviceWord(deviceWord), m_RenderCore(renderCore), m_Maker(maker)
    {
    }

    void SetUp() override
    {
        ksim::Reset();
        Kills().clear();
        m_PreviousHook = glrSetKillClientHook(&RecordKill);
        ksim::AcceleratorConfig config;
        config.deviceWords[0] = m_DeviceWord;
        config.deviceWords[2] = 256u << 20;
        m_Service = ksim::AddAccelerator(config);
        m_Services[0] = m_Service;
        gldInitializeLibrary(m_Services, m_SharedFlags, 0x1, nullptr, nullptr, 0);
        ASSERT_EQ(kGLDNoError, gldCreateShared(&m_Shared, 0x1, 0));

        m_Gl = static_cast<GLDContextRec*>(gfxAllocMem(sizeof(GLDContextRec), __FILE__, __LINE__));
        ASSERT_NE(nullptr, m_Gl);
        std::memset(m_Gl, 0, sizeof *m_Gl);
        m_Gl->shared = m_Shared;
        m_Gl->deviceFlags = m_Shared->deviceFlags;
        ASSERT_EQ(kIOReturnSuccess,
                  IOServiceOpen(m_Service, mach_task_self(), kGLRConnectionContext, &m_Gl->connection));
        // The first patch segment, as context creation takes it.
        uint64_t zero = 0;
        uint8_t out[24] = {};
        size_t outSize = 12;
        ASSERT_EQ(kIOReturnSuccess, IOConnectCallMethod(m_Gl->connection, 17, &zero, 1, nullptr, 0, nullptr,
                                                        nullptr, out, &outSize));
        uint64_t segment;
        std::memcpy(&segment, out + 4, 8);
        m_Gl->segment = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(segment));
        m_Gl->segmentId = Load32(out);
        m_Gl->patchCursor = m_Gl->segment + kGLRSegmentHeaderBytes;
        m_Gl->patchLimit = m_Gl->segment + 4ull * Load32(m_Gl->segment + kGLRSegmentSize) - 64;
        ASSERT_EQ(kIOReturnSuccess, glrJoinSharedGroup(m_Shared, m_Gl->connection));

        m_Client = std::make_unique<GhalInterface>();
        m_Client->m_pWaTable = m_Gl->hw.waTable;
        m_Client->m_pContext = m_Gl;
        m_Client->m_PipeControlAddress = 0;
        m_Client->m_PipeControlValue = 0;
        m_Gl->hw.ghal = m_Client.get();

        m_SavedFactories = ContextFactories();
        ContextFactories() = DefaultContextFactories();
        ContextFactories().pStateProcessor = m_Maker;
        ContextFactories().pClearProcessor = &NoClearProcessor;
        ASSERT_EQ(RETVAL_SUCCESS,
                  CContext::Create(m_Client.get(), PLATFORM_STR{1, 0, 0, m_RenderCore}, GHAL3D_CLIENT_GL,
                                   GHAL3D_DRIVER_MODEL_1, GHAL3D_CONTEXT_NORMAL, MEMORY_ALLOCATION_HINT_NONE,
                                   m_Hal));
        // The transport took the context's first buffer; its chain and patch list start here, as after
        // every submission of the GL layer.
        ASSERT_NE(nullptr, m_Gl->bufferHeader);
        g575InitPackets(m_Gl);
        ksim::ClearSubmittedBuffers();
        ksim::ClearCalls();
    }

    void TearDown() override
    {
        CContext::Delete(m_Hal);
        ContextFactories() = m_SavedFactories;
        if (m_Gl != nullptr)
        {
            IOServiceClose(m_Gl->connection);
            glrFreeBufferUsers(m_Gl);
            gfxFreeMem(m_Gl, __FILE__, __LINE__);
        }
        m_Client.reset();
        if (m_Shared != nullptr)
        {
            gldDestroyShared(m_Shared);
        }
        gldTerminateLibrary();
        glrSetKillClientHook(m_PreviousHook);
        ksim::Reset();
    }

    io_service_t m_Service = 0;
    uint32_t m_Services[kGLRMaxDisplays] = {};
    uint8_t m_SharedFlags[kGLRMaxDisplays] = {};
    GLDSharedRec* m_Shared = nullptr;
    GLDContextRec* m_Gl = nullptr;
    std::unique_ptr<GhalInterface> m_Client;
    SContextFactories m_SavedFactories = {};
    CContext* m_Hal = nullptr;
    GLRKillClientHook m_PreviousHook = nullptr;

private:
    uint64_t m_DeviceWord;
    uint32_t m_RenderCore;
    StateProcessorMaker m_Maker;
};

} // namespace integrationTest
