// CGen4PSALUInstruction: the pixel-only values of a pixel kernel in Align1 code, one channel per
// pixel (SIMD8 or SIMD16): SIMD32 header merges, pixel positions, position deltas, barycentric and
// plane interpolation. Render core 8 gets CGen6PSALUInstruction.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4PSALUInstruction : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 7: this class, 8: the generation 6 class, else 8 and null; an opcode without
    // a layout: 2 and null. `size` is the registers per per-pixel value (1 SIMD8, 2 SIMD16).
    static RETVAL Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize, unsigned int size,
                         CGen4PSALUInstruction*& out);
    static void Delete(CGen4PSALUInstruction*& instruction);

    bool ExtendSourceLiveRanges() const override;
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    // The fog blend and the linear interpolation read their sources as they are.
    bool SupportsReplicateSource() const override
    {
        return m_Opcode != GEN4_PSIL_APPLYFOG && m_Opcode != GEN4_PSIL_FLRP;
    }

    using CGen4LIRInstruction::Initialize;
    virtual RETVAL Initialize(unsigned int size);

    GEN4_PSIL_OPCODE GetOpcode() const { return m_Opcode; }
    uint32_t GetFogComponent() const { return m_FogComponent; }
    // Values above 3 are ignored.
    void SetFogComponent(unsigned int component)
    {
        if (component < 4)
        {
            m_FogComponent = component;
        }
    }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }

protected:
    CGen4PSALUInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize);

    // Render cores 8 and above convert positions to floats with a move first and write `line` with
    // accumulator write enable.
    bool LaterCore() const { return m_Platform.RenderCore >= GFXCORE_GEN6; }
    bool AnyReplicated() const;

    RETVAL Convert_SIMD32PAYLOAD(bool second, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_UW(bool y, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_F(bool y, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FDELTA(bool y, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FDELTAXY(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FWMULTIPLE(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FBARYCENTRICCOORDINATE(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FLINEARINTERPOLATE(uint32_t plane, CGen4CodeGeneratorContext& context) const;
    // Gen4PSALUFog.cpp: linear fog, fog blend, lrp, facing, float to unsigned, NaN clean-up.
    RETVAL Convert_PIXELFOGLINEAR(CGen4CodeGeneratorContext& context) const;
    // Exponential fog: 2^(−|z|·e6) (squared: 2^(−(|z|·e7)²)), saturated; math-box sends before
    // render core 8, the math instruction from it on.
    RETVAL Convert_PIXELFOGEXP(bool squared, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_Gen6PIXELFOGEXP(bool squared, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_APPLYFOG(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_LRP(CGen4CodeGeneratorContext& context) const;
    // Coverage from the 8-bit (`eightBit`) or 4-bit values of source 0 into destination 0, with
    // destination 1 as word scratch; clears bit 26 of dword 6 of source 1.
    RETVAL Convert_FANTIALIASALPHA(bool eightBit, CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FRONTFACING(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_FTOUD(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_CLAMPNAN(CGen4CodeGeneratorContext& context) const;
    // acc0 = s1·s0 − t·s1 (t: source 2 at `element`, or per pixel when `element` < 0), then
    // d = acc + t into the destination or its message registers.
    RETVAL ConvertBlend(int element, CGen4CodeGeneratorContext& context) const;

    uint32_t SourceReg(unsigned int i) const { return m_pSourceSlots[m_pSourceFirstSlot[RegSource(i)]]; }
    uint32_t DestReg(unsigned int j) const { return m_pDestSlots[m_pDestFirstSlot[RegDest(j)]]; }
    bool DirectMRF() const { return m_DirectMRFSlotCount != 0; }
    uint32_t FlagDestReg() const { return m_pDestSlots[m_pDestFirstSlot[0]]; }

private:
    GEN4_PSIL_OPCODE m_Opcode;
    uint32_t m_FogComponent = 0;
    PLATFORM_STR m_Platform;
};

// The render core 8 form (Gen6PSALUInstruction.cpp): lrp as one native three-source instruction,
// the NaN test masked by a pixel-mask word, the pixel-mask copy into a flag and the sample index.
class CGen6PSALUInstruction : public CGen4PSALUInstruction
{
public:
    CGen6PSALUInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize)
        : CGen4PSALUInstruction(platform, opcode, executionSize)
    {
    }
    using CGen4PSALUInstruction::Initialize;
    RETVAL Initialize(unsigned int size) override;
    bool ExtendSourceLiveRanges() const override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;

protected:
    RETVAL Convert_LRP(CGen4CodeGeneratorContext& context) const override;
    RETVAL Convert_CLAMPNAN(CGen4CodeGeneratorContext& context) const override;
    virtual RETVAL Convert_COPYPIXELMASK(CGen4CodeGeneratorContext& context) const;
    RETVAL Convert_SAMPLEINDEX(CGen4CodeGeneratorContext& context) const;
};

} // namespace GHAL3D
