// The state processor's public and private interfaces, as far as the HAL context and its objects call
// them. The generation classes derive from CPrivateStateProcessor and are chosen by its Create factory.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicStateProcessor : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // The presentation step; the command transport's Present passes its result on.
    virtual RETVAL Present() = 0;
    // Give cached GPU or system memory back; true when something was freed.
    virtual bool FreeVideoMemory() = 0;
    virtual bool FreeSystemMemory() = 0;
    // Discards the indirect state so that it is rebuilt.
    virtual void ResetIndirectState() = 0;
};

class CPrivateStateProcessor : public CPublicStateProcessor
{
public:
    // Chooses the processor for the context's render core, takes the first reference and initialises it.
    // Defined with the generation classes.
    static RETVAL Create(CContext* context, CPrivateStateProcessor*& out);

    static void Delete(CPrivateStateProcessor*& processor) { DeleteObject(processor); }

    // Runs Initialize again; on failure finalises, drops the reference and nulls the pointer.
    static RETVAL Reset(CContext* context, CPrivateStateProcessor*& processor)
    {
        (void)context;
        if (processor == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        const RETVAL result = processor->Initialize();
        if (Failed(result))
        {
            processor->Finalize();
            DeleteObject(processor);
        }
        return result;
    }

    // Undoes what Initialize built.
    virtual void Finalize() = 0;
};

} // namespace GHAL3D
