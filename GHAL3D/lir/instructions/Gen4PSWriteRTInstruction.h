// CGen4PSWriteRTInstruction: the render-target write that ends a pixel kernel on render cores 3 to 7.
// It gathers the pixel outputs (stencil / antialias alpha, colour, computed and pass-through depth)
// into its message registers and sends them to the data port as one write, the last of which ends
// the thread. What a write carries follows from its opcode through g_cWriteRTStateTable; the render
// core 8 class derives from it and replaces table, layouts and conversion. The conversion lives in
// Gen4PSWriteRTConversion.cpp.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4SSAMappingTable;
class CGen4RegImmedMap;

// One row of the write state table: each byte 0 or 1.
struct SWriteRTState
{
    uint8_t HasDestinationDepth;
    uint8_t HasSourceDepth;
    uint8_t HasColor;
    uint8_t HasDestinationStencilAntialiasAlpha;
    uint8_t IsClearPrimitive;
    uint8_t DualSourceBlending;
};
static_assert(sizeof(SWriteRTState) == 6, "a state row is six bytes");

inline constexpr unsigned int kWriteRTFirstOpcode = GEN4_PSIL_WRITERT;
inline constexpr unsigned int kWriteRTStateRows = 42;
// Row = opcode - 24, for opcodes 24 to 65.
extern const SWriteRTState g_cWriteRTStateTable[kWriteRTStateRows];

// The row of a write state table for `opcode`, the table starting at `firstOpcode`; null outside it.
template <class Row, unsigned int Rows>
const Row* WriteRTStateRow(const Row (&table)[Rows], uint32_t opcode, uint32_t firstOpcode)
{
    const uint32_t row = opcode - firstOpcode;
    return row < Rows ? &table[row] : nullptr;
}

// A column of a state row; false without a row.
template <class Row>
bool WriteRTStateColumn(const Row* row, uint8_t Row::*column)
{
    return row != nullptr && row->*column != 0;
}

class CGen4PSWriteRTInstruction : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 7 only (else 8 and null); an opcode outside 24..65: 2 and null. `size` is the
    // registers of a per-pixel value (1 for an 8-wide write, 2 for a 16-wide one).
    static RETVAL Create(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int size, CGen4PSWriteRTInstruction*& out);
    static void Delete(CGen4PSWriteRTInstruction*& instruction);

    ~CGen4PSWriteRTInstruction() override {}
    bool IsOutputInstruction() const override { return true; }
    bool IsEndOfThreadInstruction() const override { return m_bLastWrite; }
    void PrintCFG(CLIRString&) const override {}
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // A constant alpha turns WRITERT_C (WRITERT_C_COMPR) into WRITERT_C_IMMALPHA (its compressed form)
    // with the alpha as immediate 0; every other opcode answers 1 with a null replacement.
    RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable* ssa,
                           CGen4RegImmedMap* map) override;
    // A write never joins an atomic group.
    uint32_t GetAtomicId() const override { return 0; }
    void SetAtomicId(unsigned int) override {}
    bool IsAtomic() const override { return false; }
    void SetAtomic(bool) override {}

    // The columns of the state table for the opcode (false outside 24..65).
    virtual bool HasSourceDepth() const;
    virtual bool HasDestinationDepth() const;
    virtual bool HasColor() const;
    virtual bool HasDestinationStencilAntialiasAlpha() const;
    virtual bool IsClearPrimitive() const;
    virtual bool DualSourceBlending() const;
    virtual bool UsesTRMessageFormat() const { return false; }
    virtual void SetSIMD32SecondHalf() {}
    virtual bool IsSIMD32SecondHalf() const { return false; }
    // Operand layout of the opcode and the message-register count; 2 for an opcode outside 24..65.
    using CGen4LIRInstruction::Initialize;
    virtual RETVAL Initialize(unsigned int size);

    void SetColorBufferIndex(unsigned int index) { m_ColorBufferIndex = index; }
    void SetPixelScoreboardClear(bool on) { m_bPixelScoreboardClear = on; }
    void SetLastWrite(bool on) { m_bLastWrite = on; }
    void SetColorSaturate(bool on) { m_bColorSaturate = on; }
    void SetDepthSaturate(bool on) { m_bDepthSaturate = on; }
    bool GetColorSaturate() const { return m_bColorSaturate; }
    bool GetDepthSaturate() const { return m_bDepthSaturate; }

    GEN4_PSIL_OPCODE GetOpcode() const { return m_Opcode; }
    uint32_t GetColorBufferIndex() const { return m_ColorBufferIndex; }
    bool GetPixelScoreboardClear() const { return m_bPixelScoreboardClear; }
    bool GetLastWrite() const { return m_bLastWrite; }
    const PLATFORM_STR& GetPlatform() const { return m_Platform; }

protected:
    CGen4PSWriteRTInstruction(PLATFORM_STR platform, GEN4_PSIL_OPCODE opcode, unsigned int executionSize);

    // The payload moves and the send; `compressedColor` (opcodes 57 to 65) moves a 16-wide colour
    // channel with one compressed move into the message registers four apart.
    RETVAL Convert_WRITERT(bool compressedColor, CGen4CodeGeneratorContext& context) const;

    // The state row of the opcode, or null outside 24..65.
    const SWriteRTState* StateRow() const;
    // Register source i: its first slot, the register there, and whether that slot is in place.
    uint32_t SourceFirstSlot(unsigned int i) const { return m_pSourceFirstSlot[RegSource(i)]; }
    uint32_t SourceReg(unsigned int i) const { return m_pSourceSlots[SourceFirstSlot(i)]; }
    bool SlotInPlace(uint32_t slot) const
    {
        return slot < 64 && (m_DirectMRFSlotMask[slot / 32] >> (slot % 32) & 1) != 0;
    }
    // The number of marked immediates.
    unsigned int ImmediateSourceCount() const;
    // `count` register sources of sizes[i] registers each, no flags and no destinations; the size and
    // operand arrays allocated.
    RETVAL AllocateRegSources(const uint32_t* sizes, unsigned int count);

    GEN4_PSIL_OPCODE m_Opcode;
    uint32_t m_ColorBufferIndex = 0;
    bool m_bPixelScoreboardClear = false;
    bool m_bLastWrite = false;
    bool m_bColorSaturate = false;
    bool m_bDepthSaturate = false;
    PLATFORM_STR m_Platform;
};

} // namespace GHAL3D
