// CGen4CommonSplitInstruction and CGen6CommonSplitInstruction: cut one multi-register value into
// equal parts (the halves of a SIMD16 value, the registers of a vector). Dead parts of more than one
// register may be pruned (opcode SPLITREG); after register allocation a part already in place emits
// nothing, any other one a register move.
#pragma once

#include "GHAL3D/lir/Gen4LIRInstruction.h"

namespace GHAL3D
{

class CGen4CommonSplitInstruction : public CGen4LIRInstruction
{
public:
    // Render cores 3 to 9, else 8 and null; a zero part size or another opcode: 2 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int totalSize, unsigned int partSize, CGen4CommonSplitInstruction*& out);

    ~CGen4CommonSplitInstruction() override {}

    bool IsSplitInstruction() const override { return IsSplitOpcode(); }
    bool ExtendSourceLiveRanges() const override
    {
        return IsSplitOpcode() || CGen4LIRInstruction::ExtendSourceLiveRanges();
    }
    void PrintCFG(CLIRString&) const override {}
    bool IsSourceRegPruneable(unsigned int source, unsigned int slot) const override;
    void FindPruneableSources(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;
    void Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;
    RETVAL Convert(CGen4CodeGeneratorContext& context) const override;
    // 2 without writing when the source has more slots than the key holds.
    RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const override;
    void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const override;

    using CGen4LIRInstruction::Initialize;
    RETVAL Initialize(unsigned int totalSize, unsigned int partSize);

    GEN4_COMMONIL_OPCODE GetOpcode() const { return m_Opcode; }
    const CLIRBitSet& PrunableSlots() const { return m_PrunableSlots; }

protected:
    CGen4CommonSplitInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize)
        : CGen4LIRInstruction(GEN4_LIR_SPLIT, executionSize), m_Opcode(opcode)
    {
    }

    template <class T>
    static RETVAL CreateAs(T* split, unsigned int totalSize, unsigned int partSize, T*& out);

    bool IsSplitOpcode() const
    {
        return m_Opcode == GEN4_COMMONIL_SPLITREG || m_Opcode == GEN4_COMMONIL_SPLITREG_FIXED;
    }

    GEN4_COMMONIL_OPCODE m_Opcode;
    CLIRBitSet m_PrunableSlots;
};

class CGen6CommonSplitInstruction final : public CGen4CommonSplitInstruction
{
public:
    // Render cores 8 and 9 only, else 8 and null.
    static RETVAL Create(PLATFORM_STR platform, GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize,
                         unsigned int totalSize, unsigned int partSize, bool pruneEnable,
                         CGen6CommonSplitInstruction*& out);

    void FindPruneableSources(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;
    void Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags) override;

    bool PruneEnable() const { return m_PruneEnable != 0; }

private:
    CGen6CommonSplitInstruction(GEN4_COMMONIL_OPCODE opcode, unsigned int executionSize, bool pruneEnable)
        : CGen4CommonSplitInstruction(opcode, executionSize), m_PruneEnable(pruneEnable ? 1 : 0)
    {
    }

    uint8_t m_PruneEnable;
};

} // namespace GHAL3D
