// A small command transport for the HAL's own tests: it creates the real command processor, lends a
// 64-byte-aligned buffer to write into, and performs the flush bracket (tag, hand-over to the test client,
// tag values) the way the transport does at a flush. With it, CHalContext builds a context whose resource
// manager and command processor are the real classes and that has no other objects.
#pragma once

#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "GHAL3D/core/ResourceManager.h"
#include "tests/hal/support/TestClient.h"
#include "tools/CommandDecoder/CommandDecoder.h"

#include <stdint.h>
#include <vector>

namespace halTest
{

class CTestTransport : public GHAL3D::CPrivateCommandTransport
{
public:
    static constexpr uint32_t kBufferBytes = 4096;

    explicit CTestTransport(GHAL3D::CContext* context);
    GHAL3D::RETVAL Initialize() override;

    // Where writers write; Reset puts the cursor back at 'skew' bytes past a 64-byte line.
    uint8_t* Begin() { return m_pBuffer; }
    uint8_t*& Cursor() { return m_pCursor; }
    void Reset(uint32_t skew = 0);
    uint32_t Written() const { return static_cast<uint32_t>(m_pCursor - m_pBuffer); }
    // Decodes what was written since Reset, with the client's tokens written in that range.
    std::vector<cmdDecode::SCommand> Decoded(CTestClient& client) const;

    // End of buffer: the manager's tag, hand-over (the client then delivers the tag into the tag page),
    // the tag values and the next issued tag.
    GHAL3D::RETVAL Flush();
    // Takes over the processor's reference and releases the previous one.
    void ReplaceCommandProcessor(GHAL3D::CCommandProcessor* processor)
    {
        GHAL3D::CCommandProcessor::Delete(m_pCommandProcessor);
        m_pCommandProcessor = processor;
    }

private:
    uint8_t m_Storage[kBufferBytes + 128]; // a 64-byte line, the skew and the buffer
    uint8_t* m_pBuffer;
    uint8_t* m_pCursor;
};

// Installs the test transport and the real resource manager while it lives; the other steps create
// nothing.
class CRealCoreFactories
{
public:
    CRealCoreFactories();
    ~CRealCoreFactories();
    CRealCoreFactories(const CRealCoreFactories&) = delete;
    CRealCoreFactories& operator=(const CRealCoreFactories&) = delete;

private:
    GHAL3D::SContextFactories m_Saved;
};

// A client and a context over one render core with the real resource manager and command processor.
struct CHalContext
{
    explicit CHalContext(uint32_t renderCore,
                         GHAL3D::GHAL3D_CONTEXT_TYPE type = GHAL3D::GHAL3D_CONTEXT_NORMAL,
                         bool workaround15 = false);
    ~CHalContext();
    CHalContext(const CHalContext&) = delete;
    CHalContext& operator=(const CHalContext&) = delete;

    CTestTransport& Transport() const;
    GHAL3D::CPrivateResourceManager& Manager() const { return *context->GetResourceManager(); }
    GHAL3D::CCommandProcessor& Processor() const { return *Transport().GetCommandProcessor(); }
    // The tag page as the GPU sees it.
    uint8_t* TagPage() const;
    void WriteCompletedTag(uint64_t tag) const;

    CRealCoreFactories factories;
    CTestClient client;
    GHAL3D::CContext* context = nullptr;
    GHAL3D::RETVAL created = 0;
};

} // namespace halTest
