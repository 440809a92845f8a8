// CStateProcessorStream, the base of the streams through which a state processor writes its indirect
// state; the generation streams derive from it.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

namespace GHAL3D
{

class CPrivateStateProcessor;
class CGen6StateProcessorStream;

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
    // The render core 8 stream this is, else null (answers as a downcast would, without its lookup).
    virtual CGen6StateProcessorStream* AsGen6Stream() { return nullptr; }
    virtual const CGen6StateProcessorStream* AsGen6Stream() const { return nullptr; }

    CPrivateStateProcessor* GetStateProcessor() const { return m_pStateProcessor; }

protected:
    CPrivateStateProcessor* m_pStateProcessor;
};

inline CGen6StateProcessorStream* AsGen6Stream(CStateProcessorStream* p)
{
    return p != nullptr ? p->AsGen6Stream() : nullptr;
}

inline const CGen6StateProcessorStream* AsGen6Stream(const CStateProcessorStream* p)
{
    return p != nullptr ? p->AsGen6Stream() : nullptr;
}

} // namespace GHAL3D
