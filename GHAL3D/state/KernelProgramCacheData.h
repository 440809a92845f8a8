// What the kernel entries of both generations share, and the resource entry. A kernel entry compiles its
// program when it is created, pads the program stream with zeros and copies the whole stream into its
// general-state block on Allocate, and again from the kept program on Reallocate (never compiling
// twice). The resource entry holds a zero-filled buffer wrapped as a constant-buffer state and its
// surface-state handle: the system routine's scratch buffer. It has no block and is never lost.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/state/StateCacheData.h"

#include <cstring>
#include <stdint.h>

namespace GHAL3D
{

class CConstantBufferState;
class CPrivateResource;
class CPrivateStateProcessor;

// Base is the generation's state-cache entry over the key and a Program* value.
template <class Base, class Program>
class CKernelProgramCacheDataT : public Base
{
public:
    using Base::Base;

    // The program goes with the entry; the base then returns the block.
    ~CKernelProgramCacheDataT() override
    {
        CKernelProgram* program = GetKernelProgram();
        DeleteObject(program);
        this->m_Value = nullptr;
    }

    RETVAL Allocate() override
    {
        const void* address = ProgramAddress();
        if (address == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        return this->CreateIndirectState(address, this->m_Size);
    }

    RETVAL Reallocate() override
    {
        RETVAL result = this->Reinitialize();
        if (Failed(result))
        {
            return result;
        }
        const void* address = ProgramAddress();
        if (address == nullptr)
        {
            return (result & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
        }
        return this->RecreateIndirectState(address, this->m_Size);
    }

    RETVAL Reinitialize() override { return RETVAL_SUCCESS; }
    void DebugIndirectState(const void*) override {}

    Program* GetProgram() const { return this->m_Value; }
    // The program as its generation's kernel-program base, or null.
    auto GetKernelProgram() const -> decltype(AsKernelProgram(static_cast<Program*>(nullptr)))
    {
        return this->m_Value != nullptr ? AsKernelProgram(this->m_Value) : nullptr;
    }

protected:
    // After the factory: on success, paddingBytes zero bytes at the end of the program stream and the
    // entry's size set to the whole stream; no space gives 8 without the success bit.
    RETVAL FinishProgram(RETVAL compiled, unsigned paddingBytes)
    {
        if (Failed(compiled))
        {
            return compiled;
        }
        CKernelProgram* program = GetKernelProgram();
        kSTD::CStream<CAllocator>* stream = program != nullptr ? program->GetProgram() : nullptr;
        unsigned char* padding = stream != nullptr ? stream->GetSpace(paddingBytes) : nullptr;
        if (padding == nullptr)
        {
            return (compiled & ~RETVAL_SUCCESS) | RETVAL_OUT_OF_MEMORY;
        }
        std::memset(padding, 0, paddingBytes);
        this->m_Size = stream->GetTotal();
        return compiled;
    }

    const void* ProgramAddress() const
    {
        CKernelProgram* program = GetKernelProgram();
        kSTD::CStream<CAllocator>* stream = program != nullptr ? program->GetProgram() : nullptr;
        return stream != nullptr ? stream->GetLinearAddress() : nullptr;
    }
};

// The zero-filled buffer of key.Size bytes; a size of 0 makes nothing.
class CResourceStateCacheData : public CPrivateStateCacheData<SResourceStateCacheKey, HANDLE_TYPE>
{
    using Base = CPrivateStateCacheData<SResourceStateCacheKey, HANDLE_TYPE>;

public:
    static RETVAL Create(CStateProcessorCache* owner, const SResourceStateCacheKey& key,
                         CResourceStateCacheData*& out);
    static void Delete(CResourceStateCacheData*& entry) { DeleteObject(entry); }

    ~CResourceStateCacheData() override;

    bool IsLost() const override { return false; }
    void SetIndirectStateActive() const override {}
    RETVAL Allocate() override { return RETVAL_SUCCESS; }
    RETVAL Reallocate() override { return Reinitialize(); }
    RETVAL Initialize() override;
    RETVAL Reinitialize() override { return RETVAL_SUCCESS; }
    void DebugIndirectState(const void*) override {}

    CConstantBufferState* GetBufferState() const { return m_pState; }
    // The buffer's resource, or null.
    CPrivateResource* GetResource() const;

private:
    CResourceStateCacheData(CStateProcessorCache* owner, const SResourceStateCacheKey& key) : Base(owner, key) {}

    CPrivateStateProcessor* Processor() const;

    CConstantBufferState* m_pState = nullptr; // owned
};

} // namespace GHAL3D
