// The test transport and the real-core context.
#include "tests/hal/support/TestTransport.h"

#include "GHAL3D/core/PrivateResource.h"

#include <string.h>

namespace halTest
{

using namespace GHAL3D;

// Both pointers start at the raw storage, which need not lie on a 64-byte line. The alignment
// holds only once Reset has run, and CHalContext calls it as soon as the context exists.
CTestTransport::CTestTransport(CContext* context)
    : CPrivateCommandTransport(context), m_Storage{}, m_pBuffer(m_Storage), m_pCursor(m_Storage)
{
}

RETVAL CTestTransport::Initialize()
{
    return CCommandProcessor::Create(this, m_pCommandProcessor);
}

void CTestTransport::Reset(uint32_t skew)
{
    // The fill replaces commands of an earlier run, so stale bytes cannot pass for newly written
    // ones.
    memset(m_Storage, 0xCD, sizeof(m_Storage));
    // The object's allocator need not honour the member's alignment: find the line in the storage.
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_Storage);
    // The outer modulo turns a padding of 64 into 0 when the storage is already aligned. With the
    // storage 16 bytes past a line and a skew of 4, the buffer starts at 48 + 4 = 52. The largest
    // shift is 63 + 63 = 126, so the 128 spare bytes leave kBufferBytes usable.
    m_pBuffer = m_Storage + ((64 - at % 64) % 64) + (skew % 64);
    m_pCursor = m_pBuffer;
}

std::vector<cmdDecode::SCommand> CTestTransport::Decoded(CTestClient& client) const
{
    std::vector<uint32_t> tokens;
    for (const SToken& t : client.m_Tokens)
    {
        // The client records tokens wherever they were written. Only those in the written range
        // count, and the decoder gets them as offsets from the buffer start.
        if (t.cursor >= m_pBuffer && t.cursor < m_pCursor)
        {
            tokens.push_back(static_cast<uint32_t>(t.cursor - m_pBuffer));
        }
    }
    const bool gen6 = m_pContext->GetRenderCore() == GFXCORE_GEN6;
    return cmdDecode::Decode(m_pBuffer, Written(),
                             gen6 ? cmdDecode::EGeneration::Gen6 : cmdDecode::EGeneration::Gen4, tokens);
}

RETVAL CTestTransport::Flush()
{
    CPrivateResourceManager* manager = m_pContext->GetResourceManager();
    manager->UnlockPersistentResources();
    // The tag has to be in the commands before the hand-over, while the stamp that UpdateTagValues
    // needs exists only after it. The buffer lent by the client is not used: writing goes on at
    // m_pCursor.
    manager->SendPipelineTag(m_pCursor, false);
    uint8_t* commands = nullptr;
    uint8_t* token = nullptr;
    uint32_t stamp = 0;
    uint32_t size = 0;
    if (m_pContext->GetClient()->getCommandBuffer(&commands, &token, &stamp, &size) != 0)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    manager->UpdateTagValues(stamp);
    manager->AdvanceIssuedTag();
    manager->LockPersistentResources();
    return RETVAL_SUCCESS;
}

namespace
{

RETVAL MakeTestTransport(CContext* context, CPrivateCommandTransport*& out)
{
    return CompleteCreate(static_cast<CPrivateCommandTransport*>(new CTestTransport(context)), out);
}

// A step that creates no object and succeeds.
template <class T>
RETVAL NoObject(CContext*, T*& out)
{
    out = nullptr;
    return RETVAL_SUCCESS;
}

} // namespace

// The table is copied before the body overwrites it, and the destructor puts that copy back, so
// nested instances must end in reverse order.
CRealCoreFactories::CRealCoreFactories() : m_Saved(ContextFactories())
{
    SContextFactories& f = ContextFactories();
    f.pCommandTransport = &MakeTestTransport;
    f.pPrimitiveProcessor = &NoObject<CPrivatePrimitiveProcessor>;
    f.pResourceManager = &CPrivateResourceManager::Create;
    f.pQueryProcessor = &NoObject<CPrivateQueryProcessor>;
    f.pStateProcessor = &NoObject<CStateProcessorInterface>;
    f.pVertexFetchStream = &NoObject<CPrivateVertexFetchStream>;
    f.pClearProcessor = &NoObject<CClearProcessorInterface>;
    f.pConstantBufferStream = &NoObject<CPrivateConstantBufferStream>;
    f.pComputeGroupProcessor = &NoObject<CPrivateComputeGroupProcessor>;
}

CRealCoreFactories::~CRealCoreFactories()
{
    ContextFactories() = m_Saved;
}

CHalContext::CHalContext(uint32_t renderCore, GHAL3D_CONTEXT_TYPE type, bool workaround15)
{
    if (workaround15)
    {
        // The workaround bit must be set before the context is created, so that creation already
        // sees it.
        client.SetWorkaround(15, 0);
    }
    // The client hands out a first buffer so that hand-overs deliver tags.
    uint8_t* commands = nullptr;
    uint8_t* token = nullptr;
    uint32_t stamp = 0;
    uint32_t size = 0;
    client.getCommandBuffer(&commands, &token, &stamp, &size);
    created = CContext::Create(&client, PLATFORM_STR{1, 0, 0, renderCore}, GHAL3D_CLIENT_GL,
                               GHAL3D_DRIVER_MODEL_1, type, MEMORY_ALLOCATION_HINT_NONE, context);
    // After a failed creation the context stays null, and Transport() would dereference it.
    if (context != nullptr)
    {
        Transport().Reset();
    }
}

CHalContext::~CHalContext()
{
    // This runs before the members are destroyed, so the client and the installed factories
    // outlive the context.
    CContext::Delete(context);
}

CTestTransport& CHalContext::Transport() const
{
    return *static_cast<CTestTransport*>(context->GetCommandTransport());
}

uint8_t* CHalContext::TagPage() const
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(Manager().GetTagPage()->m_CpuAddress));
}

void CHalContext::WriteCompletedTag(uint64_t tag) const
{
    memcpy(TagPage(), &tag, sizeof(tag));
}

} // namespace halTest
