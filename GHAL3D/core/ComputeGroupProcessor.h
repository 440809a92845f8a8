// The compute-group processor: its factory never creates an object, so a HAL context holds none.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicComputeGroupProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }
};

class CPrivateComputeGroupProcessor : public CPublicComputeGroupProcessor
{
public:
    explicit CPrivateComputeGroupProcessor(CContext* context) : m_pContext(context) {}

    // Answers 1 with a null object for a non-compute client, and for a compute client on render cores 1, 2,
    // 3, 4, 6, 7 and 8; 2 with a null object for a compute client on any other core.
    static RETVAL Create(CContext* context, CPrivateComputeGroupProcessor*& out);

    static void Delete(CPrivateComputeGroupProcessor*& object) { DeleteObject(object); }

    RETVAL Initialize() override { return RETVAL_SUCCESS; }

protected:
    CContext* m_pContext;
};

} // namespace GHAL3D
