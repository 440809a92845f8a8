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
//   components they do not normalise. XPD gives the cross product of x, y, z (each product rounded,
//   then the difference) and 0 in w, which the IR leaves open.
// - SETP writes 0xFFFFFFFF where the comparison holds and 0 elsewhere (to a register or the
//   predicate); a predicate component enables a write when it is not 0.
// - IF, RETC and DISCARD test component x of their (swizzled) source; IF_CMP and its integer forms
//   compare component x; the zero tests look at the 32-bit word; DISCARD_CMP and its integer forms discard when any component compares true.
// - An indirect register supplies its selected component as a signed 32-bit integer; a temporary
//   index register with its own offset is that element of the indexed temporary array of its number.
// - An indexed temporary array (file 1 with indexing; its number is the register number) is storage
//   of its own, apart from the plain temporaries; an element outside its declared size is a fault.
// - SWZ takes result component c from component c of source c; LRP is a × b + (1 - a) × c.
// - IDIV and UDIV by zero are faults. IMUL and UMUL write the high half to destination 0 and the low
//   half to destination 1; IDIV and UDIV the quotient, then the remainder.
// - MOVCND takes source 1 where the 32-bit word of source 0 passes its test (1 zero, 2 not zero),
//   else source 2; opcode 50 writes the sine to destination 0 and the cosine to destination 1;
//   opcode 67 is the two's-complement negation; FSGN gives -1, 0 or 1 (0 for both zeros and NaN);
//   SCS gives (cos x, sin x, 0, 1) of component x; TAN the tangent.
// - DDX and DDY need a quad: lanes 0 1 / 2 3 are the upper and lower rows; DDX is right minus left
//   of the lane's row, DDY lower minus upper of its column.
// - A LABEL met in sequence, END and the end of the stream end the running function (main ends the
//   run); RET ends the function for the active lanes.
// - Texture instructions need a declared resource (and, for the SAMPLE forms, a declared sampler);
//   a fake texture given for the slot must have the declared type. Source 0 is read only in the
//   components the resource type uses (coordinates, with the array layer; w for the level of LD,
//   LD_MS, SAMPLE_L, SAMPLE_C_L, the bias of SAMPLE_B, SAMPLE_C_B; x for RESINFO, 148 and 150). The
//   result passes through the resource operand's swizzle. LD and LD_MS add the address offsets
//   (u for 1D types, u v for 2D types, u v w for 3D, none for buffers); a level, texel or sample
//   outside the texture is a fault, as the IR gives it no value. RESINFO (unsigned) and 148
//   (floats) answer (width, height or 1D layers, depth or 2D layers, level count), 0 in the sizes
//   a type lacks and in every size of a level past the last; 150 answers as 148 with the width,
//   height and depth the type has replaced by their reciprocals (the layers and levels are not).
// - Loops (IRInterpreterFlow.cpp) run lane by lane: FOR writes its start (source 0 x) to every
//   component its destination writes and runs while counter < limit (source 1 x, signed); ENDFOR
//   adds the step (source 2 x, read again there) and tests again. WHILE tests source 0 at its
//   swizzle's x (test 1: runs while zero, otherwise while not zero) at the top and again at
//   ENDWHILE; LOOP runs until every lane has left it; DO runs until the condition of its ENDDO,
//   tested as IF tests, holds at the end of a pass. BREAK leaves the innermost loop or switch,
//   CONTINUE goes to the innermost loop's end; BREAKC and CONTINUEC test their source as IF does,
//   BREAK_CMP compares the x components of its sources as floats, as IF_CMP does.
//   A loop that runs more iterations than the limit is a fault (it would not end).
// - SWITCH compares its source's x with each CASE's first immediate value (as unsigned words);
//   matching lanes start at their CASE and fall through later labels, lanes that match no CASE
//   start at DEFAULT.
// - A predicated BREAK, CALL, RET or discard acts in the lanes whose predicate component (the
//   predicate swizzle's x selector) is not 0 (0 when the predicate is negated).
// - EMIT and CUT (and EMIT_THEN_CUT) are recorded in order, an EMIT with every output component
//   written so far; outputs keep their values after an EMIT.
// - A geometry input read through an access offset or access register reads the input of that
//   vertex; a vertex the test gave no value for is a fault.
#pragma once

#include <cstdint>
#include <functional>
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

// Fake textures and the sampler the test gives (IRInterpreterSampling.cpp). A level holds four
// 32-bit words per texel (per sample), x fastest, then y, then z; the layer of a 1D array is its
// y, of a 2D array its z. LD, LD_MS, RESINFO and 148 read the texture; the SAMPLE forms are
// answered by the test's function.
struct SIRTextureLevel
{
    uint32_t width = 1, height = 1, depth = 1;
    std::vector<uint32_t> texels;
};

struct SIRTexture
{
    GHAL3D::SHADER_RESOURCE_TYPE type = GHAL3D::SHADER_RESOURCE_2D;
    uint32_t samples = 1;
    std::vector<SIRTextureLevel> levels;

    // A texture of the type with one level per size ({width, height, depth}); texel (x, y, z) of
    // level l holds the integers (x, y, z, l) in every sample until Set changes it.
    static SIRTexture Make(GHAL3D::SHADER_RESOURCE_TYPE type, std::vector<std::vector<uint32_t>> sizes,
                           uint32_t samples = 1);
    void Set(uint32_t level, uint32_t x, uint32_t y, uint32_t z, const SIRVec4& v, uint32_t sample = 0);
};

// Coordinates a resource type has, the array layer included.
unsigned ResourceCoordinates(unsigned type);

// One texture instruction of one lane as the texture unit saw it: the coordinate components the
// opcode reads (others 0), the address offsets, the reference of the comparison forms, the
// derivatives of SAMPLE_D, and for the loads the level and sample read.
struct SIRTextureAccess
{
    unsigned opcode = 0, lane = 0, resource = 0, sampler = 0;
    SIRVec4 coordinate = {{0, 0, 0, 0}};
    int64_t offsets[3] = {0, 0, 0};
    bool hasReference = false;
    float reference = 0.0f;
    SIRVec4 ddx = {{0, 0, 0, 0}}, ddy = {{0, 0, 0, 0}};
    int32_t level = 0;
    uint32_t sample = 0;
};

using SIRSampleFunction = std::function<SIRVec4(const SIRTextureAccess&)>;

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
    // Register r of input vertex `vertex` of a geometry invocation.
    void SetVertexInput(unsigned vertex, unsigned r, const SIRVec4& v)
    {
        for (auto& lane : m_VertexInputs)
            lane[{vertex, r}] = v;
    }
    // Iterations of one loop before the run fails as not ending.
    void SetLoopLimit(unsigned iterations) { m_LoopLimit = iterations; }
    void SetPrimitiveId(uint32_t id)
    {
        m_PrimitiveId = id;
        m_HasPrimitiveId = true;
    }

    // Runs from the first instruction; false after a fault (reported as a test failure).
    bool Run();

    // Fake texture of resource slot `slot`; the sampler function answers the SAMPLE forms.
    void SetTexture(unsigned slot, const SIRTexture& t) { m_Textures[slot] = t; }
    void SetSampleFunction(SIRSampleFunction f) { m_Sample = std::move(f); }
    const std::vector<SIRTextureAccess>& TextureAccesses() const { return m_TextureAccesses; }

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
    // Bit c: component c of the output was written.
    unsigned OutputWrittenMask(unsigned r, unsigned lane = 0) const;
    bool Discarded(unsigned lane = 0) const { return (m_Discarded >> lane) & 1u; }
    unsigned Executed() const { return m_Executed; }

    // EMIT and CUT in the order they ran, lane by lane.
    struct SStreamEvent
    {
        bool cut;
        unsigned lane;
        std::map<unsigned, SIRVec4> outputs; // the components written when the vertex was emitted
        std::map<unsigned, uint8_t> written;
    };
    const std::vector<SStreamEvent>& StreamEvents() const { return m_StreamEvents; }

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
        size_t blockDepth;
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
    // LD, LD_MS, the SAMPLE forms and the size queries (IRInterpreterSampling.cpp).
    static bool IsTextureOpcode(unsigned op);
    bool Texture(const GHAL3D::CShaderInstruction& ins);
    bool TextureLane(const GHAL3D::CShaderInstruction& ins, unsigned lane, unsigned type, SIRVec4& out);

    // Loops and switches (IRInterpreterFlow.cpp).
    struct SBlock
    {
        unsigned op;      // the opening opcode
        size_t pc;        // the opening instruction
        unsigned before;  // lanes active at the opening
        unsigned broken;  // lanes that left the block
        unsigned continued;
        size_t ifDepth;
        unsigned iterations;
        std::vector<uint32_t> selector; // SWITCH: the lanes' selectors
        unsigned unmatched;             // SWITCH: lanes no CASE matches
    };
    // Whether op is modelled there; `handled` says it ran (false leaves it to the caller).
    bool FlowStep(const GHAL3D::CShaderInstruction& ins, bool& handled);
    bool LoopEnd(const GHAL3D::CShaderInstruction& ins);
    bool CounterStep(const GHAL3D::CShaderInstruction& forIns, unsigned lane, bool start, bool& runs);
    bool WhileHolds(const GHAL3D::CShaderInstruction& whileIns, unsigned lane, bool& holds);
    bool PredicateLanes(const GHAL3D::CShaderInstruction& ins, unsigned& lanes);
    bool Innermost(bool loopOnly, SBlock*& block);
    unsigned Parked() const;
    bool VertexInput(const GHAL3D::CShaderInstruction& ins, unsigned i, int64_t reg, unsigned lane,
                     unsigned components, SIRVec4& out);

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

    std::map<unsigned, SIRTexture> m_Textures;
    SIRSampleFunction m_Sample;
    std::vector<SIRTextureAccess> m_TextureAccesses;
    std::vector<SBlock> m_Blocks;
    std::vector<SStreamEvent> m_StreamEvents;
    std::vector<std::map<std::pair<unsigned, unsigned>, SIRVec4>> m_VertexInputs =
        std::vector<std::map<std::pair<unsigned, unsigned>, SIRVec4>>(4);
    unsigned m_LoopLimit = 10000;
};

} // namespace shadertest
