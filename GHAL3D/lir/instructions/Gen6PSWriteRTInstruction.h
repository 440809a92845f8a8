// CGen6PSWriteRTInstruction: the render-target write of render core 8. It keeps the fields, flags
// and folding of the older write and replaces its state table, operand layouts and conversion: the
// payload has no implied move (the header, when the write needs one, is moved explicitly), may carry
// source-0 alpha and an output mask but no destination depth or stencil, keeps a 16-wide colour
// channel in two consecutive registers and goes out with sendc. Payload from the first message
// register M: [header: 2 registers], [source-0 alpha], [output mask], colour (4N registers, a second
// colour after the first), [source depth].
#pragma once

#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

// One row of the render core 8 write state table: each byte 0 or 1.
struct SWriteRTStateGen6
{
    uint8_t HasSource0Alpha;
    uint8_t HasSourceDepth;
    uint8_t HasOMask;
    uint8_t HasColor;
    uint8_t IsClearPrimitive;
    uint8_t DualSourceBlending;
};
static_assert(sizeof(SWriteRTStateGen6) == 6, "a state row is six bytes");

inline constexpr unsigned int kWriteRTFirstOpcodeGen6 = GEN4_PSIL_WRITERT_SIMD16_C;
inline constexpr unsigned int kWriteRTStateRowsGen6 = 44;
// Row = opcode - 66, for opcodes 66 to 109.
extern const SWriteRTStateGen6 g_cWriteRTStateTable_Gen6[kWriteRTStateRowsGen6];

class CGen6PSWriteRTInstruction : public CGen4PSWriteRTInstruction
{
public:
    // Render core 8 only (else 8 and null); an opcode outside 66..109: 2 and null. `size` is the
    // registers of a per-pixel value (1 for 8 channels, 2 for 16).
    static RETVAL Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, unsigned int colorBufferIndex, bool headerForced,
                         CGen6PSWriteRTInstruction*& out);
    static void Delete(CGen6PSWriteRTInstruction*& instruction);

    ~CGen6PSWriteRTInstruction() override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // Source-0 alpha, a colour buffer other than 0 or a forced header.
    bool IsHeaderRequired() const override;
    // The columns of the render core 8 table (false outside 66..109); no destination depth and no
    // stencil / antialias alpha.
    bool HasSourceDepth() const override;
    bool HasDestinationDepth() const override { return false; }
    bool HasColor() const override;
    bool HasDestinationStencilAntialiasAlpha() const override { return false; }
    bool IsClearPrimitive() const override;
    bool DualSourceBlending() const override;
    bool UsesTRMessageFormat() const override { return true; }
    void SetSIMD32SecondHalf() override { m_bSIMD32SecondHalf = true; }
    bool IsSIMD32SecondHalf() const override { return m_bSIMD32SecondHalf; }
    using CGen4PSWriteRTInstruction::Initialize;
    RETVAL Initialize(unsigned int size) override;

    virtual bool HasSource0Alpha() const;
    virtual bool HasOMask() const;
    bool IsHeaderForced() const { return m_bHeaderForced; }

protected:
    CGen6PSWriteRTInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize,
                              unsigned int colorBufferIndex, bool headerForced);

    // The converters by payload form (each refuses an execution size it does not write with 2).
    virtual RETVAL Convert_SIMD16(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_SIMD16_REPDATA(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_SIMD8(CGen4CodeGeneratorContext& context) const;
    virtual RETVAL Convert_SIMD8_DUALSRC(bool lower, CGen4CodeGeneratorContext& context) const;
    // or (1) M.0:UD = hdr.0:UD | 0x800: the source-0-alpha-present bit of the header.
    RETVAL SetSrc0AlphaInHeader(unsigned int firstMessageRegister, unsigned int headerRegister,
                                CGen4CodeGeneratorContext& context) const;

    const SWriteRTStateGen6* Gen6StateRow() const;

private:
    // The 16-wide and 8-wide single-source forms: `simd16` chooses the register count per element.
    RETVAL ConvertSingleSource(bool simd16, CGen4CodeGeneratorContext& context) const;

    bool m_bHeaderForced;
    bool m_bSIMD32SecondHalf = false;
};

} // namespace GHAL3D
