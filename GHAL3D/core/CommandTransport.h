// The command transport: owns the command buffer the HAL context is filling and the context's command
// processor. Declared as far as the HAL context and the command processor call it; the implementing
// classes derive from CPrivateCommandTransport.
#pragma once

#include "GHAL3D/core/CommandProcessor.h"
#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicCommandTransport : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateCommandTransport : public CPublicCommandTransport
{
public:
    explicit CPrivateCommandTransport(CContext* context = nullptr)
        : m_pContext(context), m_pCommandProcessor(nullptr)
    {
    }
    // Releases the command processor.
    ~CPrivateCommandTransport() override { CCommandProcessor::Delete(m_pCommandProcessor); }

    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateCommandTransport*& out);

    static void Delete(CPrivateCommandTransport*& object) { DeleteObject(object); }

    CContext* GetContext() const { return m_pContext; }
    CCommandProcessor* GetCommandProcessor() const { return m_pCommandProcessor; }

protected:
    CContext* m_pContext;                   // owner
    CCommandProcessor* m_pCommandProcessor; // owned; one reference
};

} // namespace GHAL3D
