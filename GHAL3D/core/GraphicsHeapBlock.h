// CGraphicsHeapBlock: one block handed out by a graphics heap manager, with the pipeline tag of the last
// command that uses it.
#pragma once

#include "GHAL3D/base/Types.h"
#include "GHAL3D/core/GraphicsHeapAllocator.h"

#include <stdint.h>

namespace GHAL3D
{

class CGraphicsHeapManager;
class CPrivateResource;

class CGraphicsHeapBlock : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CGraphicsHeapAllocator::CBlockDesc* descriptor, CGraphicsHeapManager* manager,
                         CGraphicsHeapBlock*& out);
    static void Delete(CGraphicsHeapBlock*& block) { DeleteObject(block); }

    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    CGraphicsHeapManager* GetManager() const { return m_pManager; }
    CGraphicsHeapAllocator::CBlockDesc* GetDescriptor() const { return m_pDescriptor; }
    uint64_t GetOffset() const { return m_pDescriptor->GetAddress(); }
    uint32_t GetSize() const { return m_pDescriptor->GetSize(); }
    // Set by the block's user to the tag of the last command that uses it.
    PIPETAG GetTag() const { return m_Tag; }
    void SetTag(PIPETAG tag) { m_Tag = tag; }
    // The manager's chain of busy blocks that no busy list could take.
    CGraphicsHeapBlock* GetNextHeld() const { return m_pNextHeld; }
    void SetNextHeld(CGraphicsHeapBlock* next) { m_pNextHeld = next; }

    // The heap page that holds the block and the block's CPU address (null when not mapped).
    CPrivateResource* GetPage() const;
    uint8_t* GetCpuAddress() const;

private:
    CGraphicsHeapBlock(CGraphicsHeapAllocator::CBlockDesc* descriptor, CGraphicsHeapManager* manager)
        : m_pManager(manager), m_pDescriptor(descriptor), m_Tag(0)
    {
    }

    CGraphicsHeapManager* m_pManager;
    CGraphicsHeapAllocator::CBlockDesc* m_pDescriptor;
    PIPETAG m_Tag;
    CGraphicsHeapBlock* m_pNextHeld = nullptr;
};

} // namespace GHAL3D
