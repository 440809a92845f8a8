// A small strict kernel builder for tests: instruction words made with the landed Align1 and Align16
// encoders of a render core, operands and flow fields given by the test. Anything it cannot encode
// (a region value without a code, a register out of range, a field on a generation without it) throws
// std::invalid_argument naming the instruction, so that a mistyped test kernel fails loudly.
#pragma once

#include "GHAL3D/isa/EUInstructionEncoder.h"

#include <stdint.h>

#include <vector>

namespace eutest
{

// An operand: register file, number, sub-register in elements, type, region or swizzle, modifiers.
struct SEUOperand
{
    unsigned File = G4HDL::EU_REGISTER_FILE_ARF;
    unsigned Reg = 0;
    unsigned Sub = 0; // elements of Type (Align16: 0 or 4 for the upper half of a 32-bit register)
    unsigned Type = G4HDL::EU_REGISTER_TYPE_F;
    bool HasRegion = false;
    unsigned VertStride = 0, Width = 1, HorzStride = 0;
    bool HasSwizzle = false;
    unsigned Swizzle[4] = {0, 1, 2, 3};
    unsigned WriteMask = 0xF;
    unsigned DstStride = 1;
    bool Negate = false, Abs = false;
    uint32_t Value = 0; // immediates

    SEUOperand& Region(unsigned vs, unsigned w, unsigned hs)
    {
        HasRegion = true;
        VertStride = vs;
        Width = w;
        HorzStride = hs;
        return *this;
    }
    SEUOperand& Stride(unsigned vs) // Align16 vertical stride
    {
        HasRegion = true;
        VertStride = vs;
        return *this;
    }
    SEUOperand& Swz(unsigned x, unsigned y, unsigned z, unsigned w)
    {
        HasSwizzle = true;
        Swizzle[0] = x;
        Swizzle[1] = y;
        Swizzle[2] = z;
        Swizzle[3] = w;
        return *this;
    }
    SEUOperand& Mask(unsigned m)
    {
        WriteMask = m;
        return *this;
    }
    SEUOperand& HStride(unsigned s)
    {
        DstStride = s;
        return *this;
    }
    SEUOperand operator-() const
    {
        SEUOperand o = *this;
        o.Negate = !o.Negate;
        return o;
    }
    SEUOperand Absolute() const
    {
        SEUOperand o = *this;
        o.Abs = true;
        return o;
    }
};

SEUOperand R(unsigned reg, unsigned type = G4HDL::EU_REGISTER_TYPE_F, unsigned sub = 0);
SEUOperand M(unsigned reg, unsigned type = G4HDL::EU_REGISTER_TYPE_F, unsigned sub = 0);
SEUOperand Null(unsigned type = G4HDL::EU_REGISTER_TYPE_F);
// acc0, or acc1 with `number` 1.
SEUOperand Acc(unsigned type = G4HDL::EU_REGISTER_TYPE_F, unsigned number = 0);
SEUOperand Ip();
SEUOperand Address(unsigned sub);
SEUOperand Flag(unsigned sub, unsigned type = G4HDL::EU_REGISTER_TYPE_UW);
SEUOperand Imm(unsigned type, uint32_t value);
SEUOperand ImmF(float value);
SEUOperand ImmD(int32_t value);
SEUOperand ImmUD(uint32_t value);
SEUOperand None();

class CEUKernelBuilder
{
public:
    explicit CEUKernelBuilder(uint32_t renderCore);
    ~CEUKernelBuilder();
    CEUKernelBuilder(const CEUKernelBuilder&) = delete;
    CEUKernelBuilder& operator=(const CEUKernelBuilder&) = delete;

    // Modifiers of the last instruction added.
    class CInstruction
    {
    public:
        CInstruction(CEUKernelBuilder& b, size_t index) : m_B(b), m_Index(index) {}
        CInstruction& Pred(unsigned flagSub = 0, unsigned control = 1, bool inverse = false);
        CInstruction& Cond(unsigned modifier, unsigned flagSub = 0);
        CInstruction& Sat();
        CInstruction& NoMask();
        CInstruction& NoCMask();
        CInstruction& AccWr();
        CInstruction& Compr(unsigned control); // generations 4 to 5.75 compression, generation 6 quarter
        G4HDL::SEUInstruction& Word();

    private:
        CEUKernelBuilder& m_B;
        size_t m_Index;
    };

    // ALU instruction, Align1 or (Align16 = true) Align16.
    CInstruction Op(unsigned opcode, unsigned exec, const SEUOperand& dst, const SEUOperand& src0,
                    const SEUOperand& src1 = None(), bool align16 = false);
    CInstruction Op16(unsigned opcode, unsigned exec, const SEUOperand& dst, const SEUOperand& src0,
                      const SEUOperand& src1 = None())
    {
        return Op(opcode, exec, dst, src0, src1, true);
    }
    // Generation 6 math instruction.
    CInstruction Math(unsigned function, unsigned exec, const SEUOperand& dst, const SEUOperand& src0,
                      const SEUOperand& src1 = None());
    // Generation 6 mad or lrp (Align16, float registers; swizzles from the operands).
    CInstruction Ternary(unsigned opcode, unsigned exec, const SEUOperand& dst, const SEUOperand& s0,
                         const SEUOperand& s1, const SEUOperand& s2);

    // Flow, generations 4 to 5.75: jump count (in the generation's unit) and pop count.
    CInstruction Flow(unsigned opcode, unsigned exec, int jumpCount, unsigned popCount);
    // Flow, generation 6: JIP (if, else, endif, while) or JIP and UIP (break, cont, halt), 8-byte units.
    CInstruction Flow6(unsigned opcode, unsigned exec, int jip, int uip = 0);
    // jmpi with its count (relative to the next instruction, in the generation's unit).
    CInstruction Jmpi(int count);

    // send: generations 4 to 5.75 from message register msgReg (source 0 = src, moved there first
    // when it is a GRF register); generation 6 from msgReg itself. SFID by the generation's place.
    CInstruction Send(unsigned exec, const SEUOperand& dst, unsigned msgReg, unsigned sfid, uint32_t descriptor,
                      const SEUOperand& src = Null(G4HDL::EU_REGISTER_TYPE_UD), unsigned opcode = 49);

    const std::vector<G4HDL::SEUInstruction>& Program() const { return m_Program; }
    std::vector<unsigned char> Bytes() const;
    size_t Count() const { return m_Program.size(); }

private:
    [[noreturn]] void Reject(const char* what) const;
    void Destination(G4HDL::SEUInstruction& inst, const SEUOperand& dst, bool align16);
    void Source(unsigned index, const SEUOperand& src, bool align16);
    void Exec(unsigned exec);
    void IpOperands(G4HDL::SEUInstruction& inst, unsigned type);
    CInstruction Push(const G4HDL::SEUInstruction& inst);

    uint32_t m_RenderCore;
    GHAL3D::CGen4EUInstructionEncoder_Align1* m_pAlign1 = nullptr;
    GHAL3D::CGen4EUInstructionEncoder_Align16* m_pAlign16 = nullptr;
    GHAL3D::CGen4EUInstructionEncoder* m_pCurrent = nullptr;
    std::vector<G4HDL::SEUInstruction> m_Program;
};

} // namespace eutest
