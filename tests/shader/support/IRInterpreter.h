// Test-only interpreter of the shader IR: runs a CShader's stream for one invocation or a 2x2 quad
// on vec4 registers of 32-bit words. Its semantics are those of the IR's definition (the opcode
// table and the back end's lowering), never those of any IR writer. Every fault (an undeclared
// register, a component read before it was written, an opcode it does not model) is a test failure
// naming the instruction, and Run() then returns false.
//
// Choices where the IR leaves a value open (one place):
// - Float arithmetic is IEEE single precision; RSQ of a negative value is NaN, of 0 +inf; NRM of a
//   zero vector is NaN; FRC is x - floor(x).
// - EXP and LN are the natural exponential and logarithm; the transcendental opcodes take the
//   single-precision math-library value. SWZ takes component k of its result from source k.
// - Source modifiers: absolute value before negation; for opcodes with float sources they edit the
//   sign bit, for the others they are two's-complement operations.
// - Saturate clamps float results to [0, 1] (NaN gives 0); integer results are not clamped.
// - DP2, DP3, DP4 and DPH write their scalar to every component; NRM2 and NRM3 give 0 in the
//   components they do not normalise.
// - SETP writes 0xFFFFFFFF where the comparison holds and 0 elsewhere (to a register or the
//   predicate); a predicate component enables a write when it is not 0.
// - IF, RETC and DISCARD test component x of their (swizzled) source; IF_CMP and its integer forms
//   compare component x; the zero tests look at the 32-bit word; DISCARD_CMP and its integer forms discard when any component compares true.
// - An indirect register supplies its selected component as a signed 32-bit integer.
// - An indexed temporary array (file 1 with indexing; its number is the register number) is storage
//   of its own, apart from the plain temporaries; an element outside its declared size is a fault.
// - SWZ takes result component c from component c of source c; LRP is a × b + (1 - a) × c.
// - IDIV and UDIV by zero are faults. IMUL and UMUL write the high half to destination 0 and the low
//   half to destination 1; IDIV and UDIV the quotient, then the remainder.
// - DDX and DDY need a quad: lanes 0 1 / 2 3 are the upper and lower rows; DDX is right minus left
//   of the lane's row, DDY lower minus upper of its column.
// - A LABEL met in sequence, END and the end of the stream end the running function (main ends the
//   run); RET ends the function for the active lanes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "GHAL3D/shader/Shader.h"

namespace shadertest
{

struct SIRVec4
{
    uint32_t w[4];

    static SIRVec4 Floats(float x, float y, float z, float w);
    static SIRVec4 Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return {{x, y, z, w}}; }
    float F(unsigned c) const;
};

class CIRInterpreter
{
public:
    // lanes: 1 (one invocation) or 4 (a 2x2 quad).
    explicit CIRInterpreter(const GHAL3D::CShader& shader, unsigned lanes = 1);

    void SetInput(unsigned r, const SIRVec4& v) { SetAll(m_Inputs, r, v); }
    void SetInput(unsigned r, unsigned lane, const SIRVec4& v) { m_Inputs[lane][r] = Full(v); }
    void SetTemporary(unsigned r, const SIRVec4& v) { SetAll(m_Temps, r, v); }
    void SetOutput(unsigned r, const SIRVec4& v) { SetAll(m_Outputs, r, v); }
    void SetConstantRegister(unsigned r, const SIRVec4& v) { m_ConstantRegisters[r] = v; }
    void SetConstantBuffer(unsigned slot, unsigned element, const SIRVec4& v) { m_Buffers[{slot, element}] = v; }
    void SetPrimitiveId(uint32_t id)
    {
        m_PrimitiveId = id;
        m_HasPrimitiveId = true;
    }

    // Runs from the first instruction; false after a fault (reported as a test failure).
    bool Run();

    // Values after the run; a component never written is a test failure (and reads 0).
    SIRVec4 Output(unsigned r, unsigned lane = 0) const { return Get(m_Outputs, r, lane, "output"); }
    SIRVec4 Temporary(unsigned r, unsigned lane = 0) const { return Get(m_Temps, r, lane, "temporary"); }
    // One component (0-3) of an output; only that component must have been written.
    float OutputComponent(unsigned r, unsigned c, unsigned lane = 0) const
    {
        return Get(m_Outputs, r, lane, "output", uint8_t(1u << (c & 3))).F(c & 3);
    }
    SIRVec4 Predicate(unsigned lane = 0) const { return m_Predicate[lane].v; }
    bool OutputWritten(unsigned r, unsigned lane = 0) const;
    bool Discarded(unsigned lane = 0) const { return (m_Discarded >> lane) & 1u; }
    unsigned Executed() const { return m_Executed; }

private:
    struct SValue
    {
        SIRVec4 v = {{0, 0, 0, 0}};
        uint8_t written = 0; // bit c: component c holds a value
    };
    using Bank = std::map<unsigned, SValue>;

    struct SFrame
    {
        size_t returnTo;
        unsigned active;
        unsigned returned;
        size_t ifDepth;
    };
    struct SIf
    {
        unsigned before, condition;
    };

    static SValue Full(const SIRVec4& v) { return SValue{v, 0xF}; }
    void SetAll(std::vector<Bank>& banks, unsigned r, const SIRVec4& v)
    {
        for (Bank& b : banks)
            b[r] = Full(v);
    }
    SIRVec4 Get(const std::vector<Bank>& banks, unsigned r, unsigned lane, const char* what,
                uint8_t needed = 0xF) const;

    bool Fault(const std::string& why);
    bool Decode();
    bool Step(const GHAL3D::CShaderInstruction& ins);
    bool Arithmetic(const GHAL3D::CShaderInstruction& ins);
    bool Compute(const GHAL3D::CShaderInstruction& ins, unsigned lane, const SIRVec4* s, SIRVec4* out,
                 unsigned& outputs);
    bool ReadSource(const GHAL3D::CShaderInstruction& ins, unsigned i, unsigned lane, SIRVec4& out);
    bool ReadRegister(unsigned file, int64_t reg, bool indexed, unsigned lane, unsigned components, SIRVec4& out,
                      const GHAL3D::CShaderInstruction& ins, unsigned i);
    bool IndirectValue(const GHAL3D::SShaderSourceRegisterToken& t, int64_t ownOffset, unsigned lane, int64_t& out);
    bool Write(const GHAL3D::CShaderInstruction& ins, unsigned d, unsigned lane, const SIRVec4& value);
    bool Condition(const GHAL3D::CShaderInstruction& ins, unsigned lane, bool& out);
    // Lanes of the active mask whose condition holds: the one-source test, or the comparison of
    // component x (or of any component).
    bool LaneConditions(const GHAL3D::CShaderInstruction& ins, bool oneSource, bool anyComponent, unsigned& mask);
    unsigned Alive() const;

    const GHAL3D::CShader& m_Shader;
    unsigned m_Lanes;
    std::vector<GHAL3D::CShaderInstruction> m_Code;
    std::map<unsigned, size_t> m_Labels;
    std::vector<Bank> m_Inputs, m_Temps, m_Outputs;
    std::vector<std::map<std::pair<unsigned, int64_t>, SValue>> m_Arrays;
    std::vector<SValue> m_Predicate;
    std::map<unsigned, SIRVec4> m_ConstantRegisters;
    std::map<std::pair<unsigned, unsigned>, SIRVec4> m_Buffers;
    uint32_t m_PrimitiveId = 0;
    bool m_HasPrimitiveId = false;

    size_t m_Pc = 0;
    unsigned m_Active = 0;
    unsigned m_Discarded = 0;
    unsigned m_Returned = 0; // lanes that returned from the running function
    std::vector<SFrame> m_Calls;
    std::vector<SIf> m_Ifs;
    unsigned m_Executed = 0;
    bool m_Faulted = false;
};

} // namespace shadertest
