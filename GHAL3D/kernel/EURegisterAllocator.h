// CGen4EURegisterAllocator: the counting allocator of EU registers that every kernel library owns.
// GRF registers are handed out upwards and never freed; MRF registers in a range that wraps to its
// first register. The fixed-function kernels lay out their registers with it; the LIR MRF
// allocation and the geometry programs use its MRF side.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4EURegisterAllocator : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(uint32_t grfCount, uint32_t mrfCount, CGen4EURegisterAllocator*& out);
    static void Delete(CGen4EURegisterAllocator*& allocator);

    ~CGen4EURegisterAllocator() override {}
    virtual RETVAL Initialize();

    uint32_t AllocateGRFRegister();
    // The first of count consecutive registers.
    uint32_t AllocateGRFRegisters(uint32_t count);
    // As AllocateGRFRegisters, starting at the next multiple of alignment (a power of two); the
    // registers skipped are not handed out later.
    uint32_t AllocateAlignedGRFRegisters(uint32_t count, uint32_t alignment);
    // GRF registers handed out so far (the next free one).
    uint32_t GetGRFRegisterCount() const { return m_NextGRF; }

    uint32_t AllocateMRFRegister();
    // The first of count consecutive MRF registers; a block that does not fit below the MRF count
    // starts again at the first MRF.
    uint32_t AllocateMRFRegisters(uint32_t count);
    uint32_t GetMRFRegisterCount() const { return m_NextMRF; }

    // Next MRF = n when it lies in [first MRF, MRF count), else the first MRF.
    void SetNextMRFRegister(uint32_t n);
    void SetMinMRFRegister(uint32_t n) { m_FirstMRF = n; }
    void SetNumMRFRegisters(uint32_t n) { m_MRFCount = n; }

    uint32_t GetGRFLimit() const { return m_GRFLimit; }
    uint32_t GetNumMRFRegisters() const { return m_MRFCount; }
    uint32_t GetMinMRFRegister() const { return m_FirstMRF; }

protected:
    CGen4EURegisterAllocator(uint32_t grfCount, uint32_t mrfCount)
        : m_GRFLimit(grfCount), m_MRFCount(mrfCount)
    {
    }

private:
    uint32_t m_GRFLimit; // kept; allocation does not check it
    uint32_t m_MRFCount;
    uint32_t m_FirstMRF = 1;
    uint32_t m_NextGRF = 0;
    uint32_t m_NextMRF = 1;
};

} // namespace GHAL3D
