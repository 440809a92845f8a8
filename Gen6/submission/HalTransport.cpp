// The GL layer's view of the HAL context's command transport: reservations, commits, flushes and the
// emptiness test go to the transport the HAL context created. This is the binder the plug-in starts
// with.
#include "GHAL3D/core/CommandTransport.h"
#include "GHAL3D/core/Context.h"
#include "Gen6/context/Context.h"
#include "Gen6/submission/CommandTransport.h"

#include <new>

namespace
{

class HalTransportView : public GLRCommandTransport
{
public:
    explicit HalTransportView(GHAL3D::CPrivateCommandTransport* transport) : m_transport(transport) {}

    bool GetSpace(uint32_t bytes, uint8_t** cursor) override
    {
        uint8_t* out = nullptr;
        if (!GHAL3D::Succeeded(m_transport->GetSpace(bytes, out)) || !out)
            return false;
        *cursor = out;
        return true;
    }
    void PutSpace(uint32_t unused) override { m_transport->PutSpace(unused); }
    uint32_t FlushCommandBuffer(uint32_t flushKind, uint8_t endType) override
    {
        return m_transport->FlushCommandBuffer(static_cast<GHAL3D::FLUSH_TYPE>(flushKind), endType);
    }
    bool IsCmdBufEmpty() override { return m_transport->IsCmdBufEmpty(); }
    uint32_t SendOcclusionQuery(uint64_t value) override { return m_transport->SendOcclusionQuery(value); }
    uint32_t SendTimerQuery(uint64_t value) override { return m_transport->SendTimerQuery(value); }

private:
    GHAL3D::CPrivateCommandTransport* m_transport; // the HAL context's; outlives the view
};

GLRCommandTransport* BindHalTransport(GHAL3D::CContext* hal, GLDContextRec*)
{
    GHAL3D::CPrivateCommandTransport* transport = hal->GetCommandTransport();
    return transport ? new (std::nothrow) HalTransportView(transport) : nullptr;
}

void UnbindHalTransport(GLRCommandTransport* view)
{
    delete view;
}

} // namespace

GLRTransportBinder glrHalTransportBinder()
{
    return {&BindHalTransport, &UnbindHalTransport};
}
