// CStateProcessorStream, the base of the streams through which a state processor writes its indirect
// state; the generation streams derive from it.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/core/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CPrivateStateProcessor;

class CStateProcessorStream : public kSTD::CObject<CAllocator>
{
public:
    explicit CStateProcessorStream(CPrivateStateProcessor* owner) : m_pStateProcessor(owner) {}
    ~CStateProcessorStream() override { m_pStateProcessor = nullptr; }

    static void Delete(CStateProcessorStream*& stream) { DeleteObject(stream); }

    // Give back memory the pipeline does not use; true when something was freed.
    virtual bool FreeSystemMemory() = 0;
    virtual bool FreeVideoMemory() = 0;
    // Gives back the stream's blocks of general state when the caches ran out of it.
    virtual bool FreeGeneralStateMemory() { return false; }
    virtual void DebugPrint() const {}
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    CPrivateStateProcessor* GetStateProcessor() const { return m_pStateProcessor; }

protected:
    CPrivateStateProcessor* m_pStateProcessor;
};

} // namespace GHAL3D
