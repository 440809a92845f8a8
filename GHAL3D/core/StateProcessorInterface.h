// CStateProcessorInterface: what the HAL core calls on the context's state processor. The HAL context holds
// the processor through it; the state processor's interface and generation classes derive from it in the
// state folder above.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/FormatInfo.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;
class CBufferResource;
class CSurfaceState;

class CStateProcessorInterface : public kSTD::CObject<CAllocator>
{
public:
    // Vertex-fetch and constant-buffer streams: the bindings they upload into.
    virtual bool SetVertexBuffer(unsigned slot, CBufferResource* resource) = 0;
    virtual bool SetVertexBufferAddressOffset(unsigned slot, unsigned offset) = 0;
    virtual bool SetVertexBufferPitch(unsigned slot, unsigned pitch) = 0;
    virtual bool SetIndexBuffer(CBufferResource* resource) = 0;
    virtual bool SetIndexBufferAddressOffset(unsigned offset) = 0;
    virtual bool SetIndexBufferFormat(SURFACE_FORMAT format) = 0;
    virtual HANDLE_TYPE CreateSurfaceState(CSurfaceState* state) = 0;
    virtual void DeleteSurfaceState(HANDLE_TYPE state) = 0;
    virtual bool SetConstantBufferState(HANDLE_TYPE state, SHADER_TYPE stage, unsigned slot) = 0;

    // Primitive and query processors.
    virtual unsigned GetMaxNumOfThreadsWritingToSO() const = 0;
    virtual bool SetStatisticsEnable(bool enable) = 0;
    virtual void DecrementQueryCount() = 0;
    virtual void IncrementQueryCount() = 0;

    // Command transport and the HAL context's lifecycle.
    virtual void ResetIndirectState() = 0;
    virtual RETVAL Present() = 0;
    virtual bool FreeSystemMemory() = 0;
    virtual bool FreeVideoMemory() = 0;
    virtual RETVAL Initialize() = 0;
    virtual void Finalize() = 0;

    // Finalises and drops one reference; the pointer is nulled. Null does nothing.
    template <class T>
    static void Delete(T*& processor)
    {
        if (processor == nullptr)
        {
            return;
        }
        processor->Finalize();
        DeleteObject(processor);
    }

    // Runs Initialize again; on failure finalises, drops the reference and nulls the pointer.
    template <class T>
    static RETVAL Reset(CContext* context, T*& processor)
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
};

} // namespace GHAL3D
