// The resource manager: pipeline tags, persistent resources and deferred deletion.
// Declared as far as the HAL context and the resources call it; the generation classes derive from
// CPrivateResourceManager.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicResourceManager : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateResourceManager : public CPublicResourceManager
{
public:
    explicit CPrivateResourceManager(CContext* context) : m_pContext(context) {}

    // Chooses the manager for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateResourceManager*& out);

    static void Delete(CPrivateResourceManager*& object) { DeleteObject(object); }

    // The owning context; private resources reach the client through it.
    CContext* GetContext() const { return m_pContext; }

protected:
    CContext* m_pContext;
};

} // namespace GHAL3D
