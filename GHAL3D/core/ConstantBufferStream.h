// The constant-buffer stream: streams constant data into GPU buffers.
// Declared as far as the HAL context calls it; the implementing classes derive from
// CPrivateConstantBufferStream.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicConstantBufferStream : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Give cached GPU or system memory back; true when something was freed.
    virtual bool FreeVideoMemory() = 0;
    virtual bool FreeSystemMemory() = 0;
};

class CPrivateConstantBufferStream : public CPublicConstantBufferStream
{
public:
    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateConstantBufferStream*& out);

    static void Delete(CPrivateConstantBufferStream*& object) { DeleteObject(object); }
};

} // namespace GHAL3D
