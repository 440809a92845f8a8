// LG2's power-2.2 form: the nine-instruction stream sequence LG2 LG2 LG2 MUL EX2 EX2 EX2 MAD MUL
// that raises three channels to the power of a literal 2.2 is recognised at its first LG2, and its
// first seven instructions are replaced by the binomial series of v^2.2 around v = 1. The literal
// is I3's second source and the accumulated value is read through I8's first source. The
// replacement does not write V, the register of I3's product, so it is taken only where nothing
// reads V afterwards.
#include <cstring>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"

using namespace GHAL3D;

namespace
{

enum : uint32_t
{
    kMaskX = 1,
    kMaskY = 2,
    kMaskZ = 4,
    kMaskW = 8,
};

// c_0 .. c_17 of the series; c_18 and c_19 start the evaluation.
constexpr float kCoefficients[18] = {
    1.0f,
    2.200000047683716f,
    1.3200000524520874f,
    0.08799999952316284f,
    -0.01759999990463257f,
    0.006335999816656113f,
    -0.002956999931484461f,
    0.0016049999976530671f,
    -0.0009629999985918403f,
    0.0006210000137798488f,
    -0.0004220000118948519f,
    0.000299000006634742f,
    -0.00021899999410379678f,
    0.00016500000492669642f,
    -0.00012799999967683107f,
    9.999999747378752e-05f,
    -7.999999797903001e-05f,
    6.500000017695129e-05f,
};
constexpr uint32_t kCoefficient19 = 0x383CBE62u, kCoefficient18 = 0xB8627E0Fu;

struct Instruction
{
    const _PPStreamToken* p;

    uint32_t Opcode() const { return (p[0].Lo() >> 6) & 0xFFu; }
    // Write mask with x in bit 0.
    uint32_t Mask() const { return glrStreamWriteMask(p); }
    uint32_t Destination() const { return p[1].Hi() >> 16; }
    uint32_t Source(unsigned s) const { return p[2 + s].Hi() >> 16; }
    // The destination, or source s, is a temporary addressed directly.
    bool PlainDestination() const
    {
        return ((p[1].Lo() >> 12) & 7u) == kPPStreamRegisterTemporary && (p[1].Hi() & 1u) == 0;
    }
    bool PlainSource(unsigned s) const
    {
        return ((p[2 + s].Lo() >> 6) & 7u) == kPPStreamRegisterTemporary && (p[2 + s].Lo() & 1u) == 0;
    }
    uint32_t Selector(unsigned s, unsigned c) const { return (p[2 + s].Lo() >> (9 + 2 * c)) & 3u; }
    // Writes every component of `on` and none of `off`.
    bool Writes(uint32_t on, uint32_t off) const { return (Mask() & on) == on && (Mask() & off) == 0; }
    unsigned Sources() const { return p[0].Lo() & 7u; }
};

// Instruction i of the sequence, from the lengths of those before it.
Instruction At(const GLROperationStep& step, unsigned i)
{
    Instruction x{step.instruction};
    for (unsigned k = 0; k < i; ++k)
        x.p += x.Sources() + 2;
    return x;
}

// A literal parameter whose y component lies within 1e-5 of 2.2.
bool LiteralNear22(const GLROperationStep& step, const _PPStreamToken& word)
{
    if (((word.Lo() >> 6) & 7u) != kPPStreamRegisterParameter)
        return false;
    const uint32_t index = word.Hi() >> 16;
    if (index >= step.variant->constantEntries || step.variant->constants == nullptr)
        return false;
    const GLRConstantEntry& entry = step.variant->constants[index];
    const PPStreamReader& reader = step.variant->program->streamReader;
    const uint32_t at = entry.offset / 8, base = reader.GetHeader().LiteralOffset;
    uint32_t v[4];
    if (entry.kind != 2 || entry.offset % 8 != 0 || at < base || (at - base) % 2 != 0 ||
        !reader.GetLiteral((at - base) / 2, v))
        return false;
    float y;
    std::memcpy(&y, &v[1], 4);
    const float difference = float(double(y) + -2.2);
    return difference >= -1e-05f && difference <= 1e-05f;
}

// Whether temporary `v` may be read after the replaced instructions first to first + 6: by a later
// instruction, by one of the loop around them (a later pass), or by any instruction of a program that
// branches or calls (control may come back from anywhere).
bool ReadAfterwards(const GLROperationStep& step, uint32_t v)
{
    const PPStreamReader& reader = step.variant->program->streamReader;
    const uint32_t first = step.instructionIndex, last = first + 6;
    uint32_t from = last + 1, depth = 0, outermost = 0;
    bool anywhere = false;
    PPStreamCursor cursor;
    PPStreamInstruction ins;
    while (reader.NextInstruction(cursor, ins))
    {
        const uint32_t op = ins.Opcode;
        anywhere = anywhere || op == PPSTREAM_BRA || op == PPSTREAM_CAL;
        if (op == kPPOpLOOP || op == kPPOpREP || op == kPPOpWHILE)
        {
            outermost = depth++ == 0 ? ins.Number : outermost;
        }
        else if ((op == kPPOpENDLOOP || op == kPPOpENDREP || op == kPPOpENDWHILE) && depth > 0)
        {
            --depth;
        }
        if (ins.Number == first && depth > 0)
            from = outermost;
    }
    cursor = {};
    while (reader.NextInstruction(cursor, ins))
    {
        if ((!anywhere && ins.Number < from) || (ins.Number >= first && ins.Number <= last))
            continue;
        for (uint32_t k = 0; k < ins.SourceCount && k < 7; ++k)
        {
            const PPStreamSource& src = ins.Sources[k];
            if (src.Role == kPPStreamSourceRegister && src.Kind == kPPStreamRegisterTemporary &&
                (src.Relative || src.Index == v))
                return true;
        }
    }
    return false;
}

} // namespace

bool glrPowerFormMatches(const GLROperationStep& step)
{
    if (step.instructionsLeft < 9 || step.destinationFlags != 0)
        return false;
    static constexpr uint32_t kOpcodes[9] = {kPPOpLG2, kPPOpLG2, kPPOpLG2, kPPOpMUL, kPPOpEX2,
                                             kPPOpEX2, kPPOpEX2, kPPOpMAD, kPPOpMUL};
    // Sources each instruction needs for the words the conditions read.
    static constexpr uint32_t kSources[9] = {1, 1, 1, 2, 1, 1, 1, 0, 1};
    Instruction in[9];
    for (unsigned i = 0; i < 9; ++i)
    {
        in[i] = At(step, i);
        if (in[i].Opcode() != kOpcodes[i] || in[i].Sources() < kSources[i])
            return false;
    }
    const uint32_t t = in[0].Destination(), v = in[0].Source(0);
    // Every instruction replaced writes T or V and reads V or T, each a temporary addressed directly,
    // so that T ends as the polynomial leaves it (I4 included: it writes T.x).
    const auto channel = [&](const Instruction& x, unsigned c)
    {
        const uint32_t own = 1u << c, others = (kMaskX | kMaskY | kMaskZ) & ~own;
        return x.Writes(own, others) && x.Selector(0, c) == c && x.Destination() == t && x.Source(0) == v &&
               x.PlainDestination() && x.PlainSource(0);
    };
    const Instruction& mul = in[3];
    // The replacement leaves V as it was before I3's product: nothing may read V afterwards.
    return channel(in[0], 0) && channel(in[1], 1) && channel(in[2], 2) &&
           mul.Writes(kMaskX | kMaskY | kMaskZ | kMaskW, 0) && mul.Destination() == v && mul.Source(0) == t &&
           mul.PlainDestination() && mul.PlainSource(0) &&
           mul.Selector(0, 0) == 0 && mul.Selector(0, 1) == 1 && mul.Selector(0, 2) == 2 &&
           mul.Selector(1, 0) == 1 && mul.Selector(1, 1) == 1 && mul.Selector(1, 2) == 1 &&
           channel(in[4], 0) && channel(in[5], 1) && channel(in[6], 2) &&
           in[7].Writes(kMaskW, kMaskX | kMaskY | kMaskZ) && in[7].Destination() == t &&
           in[8].Writes(kMaskX | kMaskY | kMaskZ, kMaskW) && in[8].Destination() == t &&
           in[8].Source(0) == t && in[8].PlainSource(0) && LiteralNear22(step, mul.p[3]) && !ReadAfterwards(step, v);
}

bool glrTranslatePowerForm(GLROperationStep& step)
{
    GLRSequence q{step};
    shdrSourceRegister v, accumulated;
    shdrDestinationRegister d, t;
    if (!step.Source(&v) || !initSourceRegister(&accumulated, At(step, 8).p, step.variant, 2, 0, 0, 0) ||
        !initDestinationRegister(&d, step.instruction, step.variant, 0, 0) || !q.Take(1))
        return false;
    v.token.SetSwizzle(SShaderSwizzle{0xE4});
    accumulated.token.SetSwizzle(SShaderSwizzle{0xE4});
    d.token.SetWriteMask(SHADER_MASK_X | SHADER_MASK_Y | SHADER_MASK_Z);
    initDestinationRegisterUsingTemporary(&t, q.t[0]);
    t.token.SetWriteMask(SHADER_MASK_X | SHADER_MASK_Y | SHADER_MASK_Z);
    shdrSourceRegister minusOne, x = q.T(0), c19 = GLRSequence::Bits(kCoefficient19),
                                 c18 = GLRSequence::Bits(kCoefficient18);
    initSourceRegisterFloat4(&minusOne, -1.0f, -1.0f, -1.0f, -1.0f);
    if (!step.Emit(SHADER_OPCODE_ADD, &t, {&v, &minusOne}) ||
        !step.Emit(SHADER_OPCODE_MAD, &d, {&x, &c19, &c18}))
        return false;
    for (int k = 17; k >= 0; --k)
    {
        const shdrSourceRegister c = GLRSequence::K(kCoefficients[k]);
        if (!step.Emit(SHADER_OPCODE_MAD, &d, {&accumulated, &x, &c}))
            return false;
    }
    q.Give();
    step.wordsAfterHeader = 21;
    step.extraInstructions = 6;
    return true;
}
