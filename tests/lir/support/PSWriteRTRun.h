// What the render-target write tests share: the payload registers, a write whose source registers
// are set as allocation would set them, and the per-pixel colours the runs write and read back.
#pragma once

#include "tests/lir/support/LIRConversionRun.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace lirtest
{
namespace pswrite
{

using Lines = std::vector<std::string>;

inline uint32_t Bits(float v)
{
    uint32_t bits = 0;
    memcpy(&bits, &v, 4);
    return bits;
}

constexpr uint32_t kHeader = 0; // thread-payload header register
constexpr uint32_t kMasks = 1;  // payload register with the pixel masks
constexpr uint32_t kM = 1;      // first message register

// A write of `TInstruction` (deleted at the end), source i set from register `reg` on.
template <typename TInstruction>
class CWriteOf
{
public:
    ~CWriteOf() { TInstruction::Delete(m_pI); }
    CWriteOf(const CWriteOf&) = delete;
    CWriteOf& operator=(const CWriteOf&) = delete;

    GHAL3D::RETVAL Result() const { return m_Result; }
    TInstruction& I() { return *m_pI; }
    TInstruction* Ptr() { return m_pI; }

    CWriteOf& Src(unsigned int i, uint32_t reg)
    {
        const unsigned int s = m_pI->RegSource(i);
        for (unsigned int k = 0; k < m_pI->m_pSourceSize[s]; ++k)
        {
            m_pI->m_pSourceSlots[m_pI->m_pSourceFirstSlot[s] + k] = reg + k;
        }
        return *this;
    }
    CWriteOf& InPlace(unsigned int slot)
    {
        m_pI->m_DirectMRFSlotMask[slot / 32] |= 1u << (slot % 32);
        return *this;
    }
    CWriteOf& InPlace(const std::vector<unsigned int>& slots)
    {
        for (unsigned int slot : slots)
        {
            InPlace(slot);
        }
        return *this;
    }
    // As message-register allocation leaves a write: the elements at `slots` written in place and
    // their slots dropped from the sources (the in-place bits stay where they were).
    CWriteOf& InPlaceDropped(const std::vector<unsigned int>& slots)
    {
        InPlace(slots);
        m_pI->RemoveUnusedRegSources();
        return *this;
    }

protected:
    CWriteOf() = default;
    // The creation's answer; the first message register is kM.
    void Created(GHAL3D::RETVAL result)
    {
        m_Result = result;
        if (m_pI != nullptr)
        {
            m_pI->m_FirstMRF = kM;
        }
    }

    TInstruction* m_pI = nullptr;
    GHAL3D::RETVAL m_Result = 0;
};

// The lines the conversion of `instruction` writes before its last one (the send, into `send`); a
// failed conversion or one that writes nothing fails the test and gives none.
template <typename TInstruction>
Lines MovesBeforeSend(CConversionRun& run, const TInstruction& instruction, std::string* send = nullptr)
{
    if (run.Convert(instruction) != 1)
    {
        ADD_FAILURE() << "the write does not convert";
        return {};
    }
    Lines lines = run.Lines();
    if (lines.empty())
    {
        ADD_FAILURE() << "the conversion writes nothing";
        return {};
    }
    if (send != nullptr)
    {
        *send = lines.back();
    }
    lines.pop_back();
    return lines;
}

// The thread payload of a run: header r0, pixel masks r1, each dword a recognisable value.
inline void SetHeaders(eutest::CEUMachine& m)
{
    for (unsigned int d = 0; d < 8; ++d)
    {
        m.SetGrfDword(kHeader, d, 0x100 + d);
        m.SetGrfDword(kMasks, d, 0x200 + d);
    }
}

// Per-pixel colour component c of pixel p as the runs write it.
inline float Colour(unsigned int c, unsigned int p)
{
    return 0.125f * static_cast<float>(p) + static_cast<float>(c);
}

// Colour channel c of `pixels` pixels from register reg on (eight a register).
inline void SetColourChannel(eutest::CEUMachine& m, unsigned int c, uint32_t reg, unsigned int pixels)
{
    for (unsigned int p = 0; p < pixels; ++p)
    {
        m.SetGrfFloat(reg + p / 8, p % 8, Colour(c, p));
    }
}

inline const eutest::SEUSend* OnlySend(const eutest::CEUMachine& m)
{
    return m.Sends().size() == 1 ? &m.Sends()[0] : nullptr;
}

} // namespace pswrite
} // namespace lirtest
