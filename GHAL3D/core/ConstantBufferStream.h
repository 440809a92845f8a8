// The constant-buffer stream: copies client constant data into one resource stream per (shader type,
// slot) and points that pair's constant-buffer state at the copy.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/Types.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CContext;
class CResourceStreamManager;
class CConstantBufferState;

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
    static constexpr uint32_t kShaderTypes = 6;
    static constexpr uint32_t kSlots = 16;
    static constexpr uint32_t kStreamSize = 0x80000; // 512 KB

    explicit CPrivateConstantBufferStream(CContext* context = nullptr);
    ~CPrivateConstantBufferStream() override;

    static RETVAL Create(CContext* context, CPrivateConstantBufferStream*& out);
    static void Delete(CPrivateConstantBufferStream*& object) { DeleteObject(object); }

    // Copies registers * 16 bytes into the (type, slot) stream and binds its state; 0 bytes or more than
    // 512 KB unbind the slot and answer 1.
    virtual RETVAL SetConstantBuffer(uint32_t type, uint32_t slot, const void* data, uint32_t registers,
                                     void** cpu = nullptr);
    RETVAL Initialize() override;
    virtual void DebugPrint() const {}

    bool FreeConstantBuffers();
    bool FreeVideoMemory() override;
    bool FreeSystemMemory() override;

    CResourceStreamManager* GetStream(uint32_t type, uint32_t slot) const
    {
        return type < kShaderTypes && slot < kSlots ? m_Slots[type][slot].pStream : nullptr;
    }
    CConstantBufferState* GetState(uint32_t type, uint32_t slot) const
    {
        return type < kShaderTypes && slot < kSlots ? m_Slots[type][slot].pState : nullptr;
    }
    HANDLE_TYPE GetHandle(uint32_t type, uint32_t slot) const
    {
        return type < kShaderTypes && slot < kSlots ? m_Slots[type][slot].Handle : nullptr;
    }
    bool IsInUse(uint32_t type, uint32_t slot) const
    {
        return type < kShaderTypes && slot < kSlots && m_Slots[type][slot].InUse != 0;
    }

private:
    struct SSlot
    {
        CResourceStreamManager* pStream;
        CConstantBufferState* pState;
        HANDLE_TYPE Handle; // the state processor's handle of pState
        uint8_t InUse;
    };

    CContext* m_pContext;
    SSlot m_Slots[kShaderTypes][kSlots];
};

} // namespace GHAL3D
