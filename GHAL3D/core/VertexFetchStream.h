// The vertex-fetch stream: streams client vertex data into GPU buffers.
// Declared as far as the HAL context calls it; the implementing classes derive from
// CPrivateVertexFetchStream.
#pragma once

#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/core/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CContext;

class CPublicVertexFetchStream : public kSTD::CObject<CAllocator>
{
public:
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Give cached GPU or system memory back; true when something was freed.
    virtual bool FreeVideoMemory() = 0;
    virtual bool FreeSystemMemory() = 0;
};

class CPrivateVertexFetchStream : public CPublicVertexFetchStream
{
public:
    // Chooses the class for the context's render core, takes the first reference and initialises it.
    static RETVAL Create(CContext* context, CPrivateVertexFetchStream*& out);

    static void Delete(CPrivateVertexFetchStream*& object) { DeleteObject(object); }
};

} // namespace GHAL3D
