// The Align16 word building shared by the channel-parallel ALU conversions: encoder reset and execution
// controls from the instruction flags, predication from flag source 0, destinations and sources of
// allocated registers, accumulator and null operands, immediates, the carry-over move of unwritten
// channels, the dependency read, and the append of a finished word.
#pragma once

#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CCPALUEmitter
{
public:
    static constexpr uint32_t kAcc0 = 0x20;
    static constexpr uint32_t kAcc1 = 0x21;
    static constexpr uint32_t kNull = 0x00;

    CCPALUEmitter(const CGen4CPALUInstruction& instruction, CGen4CodeGeneratorContext& context);

    bool Ready() const { return m_pEncoder != nullptr; }
    CGen4EUInstructionEncoder_Align16& Encoder() { return *m_pEncoder; }
    G4HDL::SEUInstruction& Word();
    CGen4CodeGeneratorContext& Context() { return m_Context; }
    const CGen4CPALUInstruction& Instruction() const { return m_I; }

    // Reset (Init or InitSend), opcode, execution size and, unless `controls` is false, the compression
    // and mask control of the instruction flags.
    void Begin(uint32_t opcode, uint32_t executionSize, bool send = false, bool controls = true);
    // The compression (second half from the instruction flags) and mask control of any encoder.
    void Controls(CGen4EUInstructionEncoder& encoder) const;
    // Predicate control, inversion and flag register from flag source 0.
    void Predicate();
    // Register destination j: GRF (or, for the direct-MRF form, the message register of word 0), its
    // written channels and saturate flag. Returns whether the direct-MRF form was taken.
    bool Destination(unsigned int j, uint32_t type, bool allowDirectMRF = true);
    // A GRF destination at an allocated register with a write mask.
    void GrfDestination(uint32_t reg, uint32_t type, uint32_t mask);
    // An architecture-register destination (acc0, acc1, null) at element sub-register `sub`, xyzw.
    void ArfDestination(uint32_t arf, uint32_t sub, uint32_t type);
    // Register source i in position p, with its modifiers, swizzle and replication.
    void Source(unsigned int p, unsigned int i, uint32_t type);
    // A plain GRF source (identity swizzle, stride 4, no modifiers) at an allocated register.
    void GrfSource(unsigned int p, uint32_t reg, uint32_t type, bool withSubRegister = true);
    void ArfSource(unsigned int p, uint32_t arf, uint32_t sub, uint32_t type);
    void Immediate(unsigned int p, uint32_t type, uint32_t value);
    RETVAL Append();

    // The carry-over move of added source k into register destination j (rule: only when the added
    // source has registers and lives elsewhere); `wide` sets execution size 8 for a two-register
    // source. `dependency` is written into the move's dependency control.
    bool NeedsCarryOver(unsigned int k, unsigned int j) const;
    RETVAL CarryOver(unsigned int k, unsigned int j, uint32_t type, uint32_t dependency = 0);
    // mov (n) null.xyzw:ud reg:ud; `controls` applies compression and (normal) mask control.
    RETVAL DependencyRead(uint32_t reg, uint32_t executionSize, bool compression);

    uint32_t DestReg(unsigned int j, unsigned int r = 0) const;
    uint32_t SourceReg(unsigned int i) const;
    uint32_t Written(unsigned int j) const { return m_I.CombinedMask(m_I.RegDest(j)); }
    uint32_t Family() const;

private:
    const CGen4CPALUInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align16* m_pEncoder;
};

} // namespace GHAL3D
