// The Align1 word building shared by the channel-serial ALU conversions: the parts a SIMD16 operation
// is written in (one compressed word, or two SIMD8 halves into non-consecutive message registers),
// execution controls from the instruction flags, predication from flag source 0, destinations and
// sources of allocated registers with the half's register offset, immediates, the copy of a
// predicated destination's previous value, and the append of a finished word.
#pragma once

#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4EUInstructionEncoder_Align1;

// One EU instruction of an operation: the whole width, or half 0 or 1 of a split SIMD16 one.
struct SCSALUPart
{
    static constexpr int kWhole = -1;
    uint32_t ExecutionSize;
    int Half;
    bool Whole() const { return Half == kWhole; }
    uint32_t Offset() const { return Half == 1 ? 1 : 0; }
};

class CCSALUEmitter
{
public:
    static constexpr uint32_t kAcc0 = 0x20;
    static constexpr uint32_t kAcc1 = 0x21;
    static constexpr uint32_t kNull = 0x00;

    CCSALUEmitter(const CGen4CSALUInstruction& instruction, CGen4CodeGeneratorContext& context);

    bool Ready() const { return m_pEncoder != nullptr; }
    CGen4EUInstructionEncoder_Align1& Encoder() { return *m_pEncoder; }
    G4HDL::SEUInstruction& Word();
    const CGen4CSALUInstruction& Instruction() const { return m_I; }

    // Whether the destination was placed in message registers by the allocator.
    bool DirectMRF() const;
    // The parts of the operation on destination registers: halves only for a SIMD16 operation into
    // non-consecutive message registers. Returns the count (1 or 2).
    unsigned int Parts(SCSALUPart parts[2]) const;
    SCSALUPart WholePart() const { return {m_I.m_ExecutionSize, SCSALUPart::kWhole}; }

    // Reset (Init or InitSend), opcode, execution size, compression of the part and mask control.
    void Begin(uint32_t opcode, const SCSALUPart& part, bool send = false);
    // Predicate control 1, the inverse field and the flag register of flag source 0.
    void Predicate();
    // Register destination j (or its message registers when the allocator placed it there),
    // saturate from the instruction unless `saturate` is false.
    void Destination(unsigned int j, uint32_t type, const SCSALUPart& part, bool saturate = true);
    void GrfDestination(uint32_t reg, uint32_t type);
    // A message-register destination at a physical message register.
    void MrfDestination(uint32_t mrf, uint32_t type);
    void ArfDestination(uint32_t arf, uint32_t type);
    // Register source i in position p: the half's register, the replicated component, modifiers and
    // the region of the part's execution size (<0;1,0> for a replicated scalar).
    void Source(unsigned int p, unsigned int i, uint32_t type, const SCSALUPart& part);
    // The same with the register of the part given (a replicated scalar reads its own register).
    void SourceAt(unsigned int p, unsigned int i, uint32_t reg, uint32_t type, const SCSALUPart& part);
    // Register source i read per subspan: one element replicated to each group of four channels
    // (<4;4,0>), the given negate and the source's absolute; a replicated scalar reads <0;1,0>.
    void SubspanSource(unsigned int p, unsigned int i, uint32_t element, bool negate, const SCSALUPart& part);
    // Register source i read as words: the low 16 bits of each dword channel (<8;8,2>), or of the
    // replicated component (<0;1,0>), with the source's modifiers.
    void LowWordSource(unsigned int p, unsigned int i, uint32_t type, const SCSALUPart& part);
    // Register source i at one float element broadcast to every channel (<0;1,0>), its modifiers.
    void ElementSource(unsigned int p, unsigned int i, uint32_t element);
    void GrfSource(unsigned int p, uint32_t reg, uint32_t type, const SCSALUPart& part);
    void ArfSource(unsigned int p, uint32_t arf, uint32_t type, const SCSALUPart& part);
    void Immediate(unsigned int p, uint32_t type, uint32_t value);
    RETVAL Append();

    // Source p of an operation with `count` source positions: an immediate when that source index is
    // one, else the next register source (`reg` counts them).
    void SourceOrImmediate(unsigned int p, unsigned int& reg, uint32_t type, const SCSALUPart& part);

    // The appended register source that holds destination j's previous value, or false.
    bool PreviousValueSource(unsigned int j, unsigned int& source) const;
    // For a predicated instruction: the unpredicated whole-width mov of destination j's previous
    // value into it, when that value lives elsewhere (always, with `always`).
    RETVAL CopyPrevious(unsigned int j, uint32_t type, bool always = false);

    uint32_t DestReg(unsigned int j, unsigned int r = 0) const;
    uint32_t SourceReg(unsigned int i) const;

private:
    const CGen4CSALUInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
};

// The copy of a predicated destination's previous value (typed `copyType`), then the operation in
// each of its parts: Begin, the predicate when `predicate`, the body, the append.
template <class Body>
RETVAL CSALUEmitOperation(const CGen4CSALUInstruction& i, CGen4CodeGeneratorContext& context, uint32_t opcode,
                     uint32_t copyType, bool predicate, Body body)
{
    if (i.m_ExecutionSize != 8 && i.m_ExecutionSize != 16)
    {
        return RETVAL_FAILURE;
    }
    CCSALUEmitter e(i, context);
    if (!e.Ready())
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = e.CopyPrevious(0, copyType);
    if (Failed(result))
    {
        return result;
    }
    SCSALUPart parts[2];
    const unsigned int count = e.Parts(parts);
    for (unsigned int k = 0; k < count; ++k)
    {
        e.Begin(opcode, parts[k]);
        if (predicate)
        {
            e.Predicate();
        }
        body(e, parts[k]);
        result = e.Append();
        if (Failed(result))
        {
            return result;
        }
    }
    return result;
}


} // namespace GHAL3D
