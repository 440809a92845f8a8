// CClearProcessorInterface: what the HAL core calls on the context's clear processor. The HAL context holds
// the processor through it; the clear processor's interface and generation classes derive from it in the
// clear folder above.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CClearProcessorInterface : public kSTD::CObject<CAllocator>
{
public:
    // Called by the command transport after each flush of the command buffer.
    virtual void NotifyFlush() = 0;
    virtual RETVAL Initialize() = 0;

    // Drops one reference; the pointer is nulled. Null does nothing.
    template <class T>
    static void Delete(T*& processor)
    {
        DeleteObject(processor);
    }
};

} // namespace GHAL3D
