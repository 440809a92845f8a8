// The clear processor's public and private interfaces, as far as the HAL context and the command
// transport call them. The generation classes derive from CPrivateClearProcessor.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicClearProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Called by the command transport after every command-buffer hand-over.
    virtual void NotifyFlush() = 0;
};

class CPrivateClearProcessor : public CPublicClearProcessor
{
public:
    // Chooses the processor for the context's render core, takes the first reference and initialises it.
    // Defined with the generation classes.
    static RETVAL Create(CContext* context, CPrivateClearProcessor*& out);

    static void Delete(CPrivateClearProcessor*& processor) { DeleteObject(processor); }
};

} // namespace GHAL3D
