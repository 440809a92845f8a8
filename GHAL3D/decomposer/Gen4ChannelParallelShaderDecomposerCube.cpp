// CGen4ChannelParallelShaderDecomposer: cube-map coordinates. The coordinates divided by the major
// magnitude; for gradient sampling the face selection, 1/|major|, and per face the face position and
// its derivatives along x and y.
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPComparisonInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace cplowering;

// Per face: major, s, t and their negations; the positive faces negate the major component.
const CGen4ChannelParallelShaderDecomposer::SCubeMapDerivatives
    CGen4ChannelParallelShaderDecomposer::s_CubeMapFaces[6] = {
        {0, 2, 1, true, true, true},   // +X: (-z, -y)
        {0, 2, 1, false, false, true}, // -X: (z, -y)
        {1, 0, 2, true, false, false}, // +Y: (x, z)
        {1, 0, 2, false, false, true}, // -Y: (x, -z)
        {2, 0, 1, true, false, true},  // +Z: (x, -y)
        {2, 0, 1, false, true, true},  // -Z: (-x, -y)
};

namespace
{

// The swizzle repeating selector `c`.
constexpr uint32_t Replicated(unsigned int c)
{
    // The byte holds four two-bit selectors, and multiplying by 0x55 (binary 01010101) copies `c`
    // into each of them: 1 gives 0x55, 2 gives 0xAA and 3 gives 0xFF. The & 3 keeps a larger value
    // from spilling into neighbouring selectors.
    return (c & 3u) * 0x55u;
}

} // namespace

// Emits code that scales the coordinates in S(0, 0) so that the largest magnitude becomes 1. The
// magnitude and then its reciprocal are built in D(1, 0).x, which this overwrites. For (2, -4, 1)
// the magnitude is 4, the reciprocal 0.25 and the result (0.5, -1, 0.25). On failure it returns at
// once, and instructions appended before that stay in the list.
RETVAL CGen4ChannelParallelShaderDecomposer::CubeMapTextureCoordinates(const CShaderInstruction& instruction,
                                                                       bool projective, CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(0);
    const SShaderSwizzle swizzle = token.GetSwizzle();
    const bool native = IsNativeFMAXSupported();
    // The second part exists only when the width is at least 2; otherwise its entry is 0 and is
    // not to be used as a register.
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    uint32_t coordinates[2] = {S(0, 0), n >= 2 ? S(0, 1) : 0};
    RETVAL result = RETVAL_SUCCESS;
    // m = max(|x'|, |y'|), then max(m, |z'|), into D(1, 0).x.
    for (unsigned int step = 0; step < 2 && Succeeded(result); ++step)
    {
        // The second step reads back the maximum that the first step left in D(1, 0).x, so the two
        // steps cannot be swapped or merged. That value sits in x whatever the source swizzle is,
        // hence the plain 0x00 selector.
        const uint32_t first = step == 0 ? S(0, 0) : D(1, 0);
        const uint32_t firstSwizzle = step == 0 ? Replicated(swizzle.Get(0)) : 0x00;
        const uint32_t secondSwizzle = Replicated(swizzle.Get(step == 0 ? 1 : 2));
        if (!native)
        {
            CGen4CPComparisonInstruction* compare = nullptr;
            result = NewSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_GE, compare);
            if (!Succeeded(result))
            {
                return result;
            }
            // Without a native maximum, |first| >= |second| goes into F(0) and the select below
            // takes its first source where the flag is set. Both instructions must use the same
            // absolute modifiers, or the select would return a signed value.
            SetSource(*compare, 0, first, firstSwizzle, false, true);
            SetSource(*compare, 1, S(0, 0), secondSwizzle, false, true);
            result = AddToList(compare, list);
        }
        CGen4CPALUInstruction* select = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(native ? GEN4_CPIL_FMAX : GEN4_CPIL_FSEL, n, select);
        }
        // One check covers both a failed append of the compare and a failed creation of the
        // select, since `select` is still null in either case.
        if (!Succeeded(result))
        {
            return result;
        }
        if (!native)
        {
            SetFlag(*select, F(0), false);
        }
        SetDest(*select, 0, staging, 0x1);
        SetSource(*select, 0, first, firstSwizzle, false, true);
        SetSource(*select, 1, S(0, 0), secondSwizzle, false, true);
        result = AddToList(select, list);
    }
    if (Succeeded(result) && projective)
    {
        // The divisor takes the sign of the modified w: -m where w < 0.
        const uint32_t w = Replicated(swizzle.Get(3));
        CGen4CPComparisonInstruction* compare = nullptr;
        result = NewSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_GE, compare);
        if (!Succeeded(result))
        {
            return result;
        }
        SetSource(*compare, 0, S(0, 0), w, token.GetNegate(), token.GetAbsolute());
        // Testing w >= -w is the same as testing w >= 0, and the source's own modifiers still
        // apply to both operands. For w = -2 the test is -2 >= 2, which fails, so the divisor
        // becomes -m. The size of w is not needed: dividing x, y, z and their maximum by |w|
        // cancels out, and only the sign survives.
        SetSource(*compare, 1, S(0, 0), w, !token.GetNegate(), token.GetAbsolute());
        result = AddToList(compare, list);
        CGen4CPALUInstruction* select = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FSEL, n, select);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        SetFlag(*select, F(0), false);
        SetDest(*select, 0, staging, 0x1);
        SetSource(*select, 0, D(1, 0), 0x00);
        // The same register is read again with negation, so the select only flips the sign of the
        // maximum already computed.
        SetSource(*select, 1, D(1, 0), 0x00, true);
        result = AddToList(select, list);
    }
    if (Succeeded(result) && n >= 2)
    {
        // The reciprocal is created for the full execution size, while the surrounding
        // instructions work on the separate parts. The parts are therefore joined before it and
        // split again after it; with a single part neither is needed.
        result = EmitJoinParts(staging, n, list);
    }
    CGen4CPALUInstruction* reciprocal = nullptr;
    if (Succeeded(result))
    {
        result = CreateMathInstruction(GEN4_CPIL_FRCP, GetExecutionSize(), n, false, reciprocal);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The reciprocal replaces the magnitude in the same component, so from here on D(1, 0).x holds
    // 1/m.
    SetDest(*reciprocal, 0, staging, 0x1);
    SetSource(*reciprocal, 0, D(1, 0));
    result = AddToList(reciprocal, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    // The swizzle is applied in place only now, because the maximum and the w test above pick
    // their components through the swizzle from the unswizzled S(0, 0). Moving this earlier would
    // apply the swizzle twice. An identity swizzle needs no move.
    if (Succeeded(result) && !swizzle.IsIdentity())
    {
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, coordinates, kAll);
            SetSource(*move, 0, S(0, 0), swizzle.Value);
            result = AddToList(move, list);
        }
    }
    CGen4CPALUInstruction* multiply = nullptr;
    if (Succeeded(result))
    {
        result = NewSamplingALU(GEN4_CPIL_FMUL, n, multiply);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // Mask 0x7 scales x, y and z and leaves the fourth component as it was.
    SetDest(*multiply, 0, coordinates, 0x7);
    SetSource(*multiply, 0, S(0, 0));
    SetSource(*multiply, 1, D(1, 0), 0x00);
    return AddToList(multiply, list);
}

// Prepares S(5, 0) for the per-face code: x receives the face index 0 to 5 and z receives
// 1/|major|, while y is working space. It then divides the coordinates in S(0, 0) and the
// gradients in S(3, 0) and S(4, 0) by |major|. For (1, -3, 2) the major component is y, the face
// index is 3 and the scale is 1/3.
RETVAL CGen4ChannelParallelShaderDecomposer::CubeMapGradientTextureCoordinates(const CShaderInstruction& instruction,
                                                                               CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(0).GetSwizzle();
    const uint32_t x = Replicated(swizzle.Get(0));
    const uint32_t y = Replicated(swizzle.Get(1));
    const uint32_t z = Replicated(swizzle.Get(2));
    uint32_t face[2] = {S(5, 0), n >= 2 ? S(5, 1) : 0};
    // The index starts at 4, the even face of the z pair, and the selects below lower it to 2 or 0
    // when y or x turns out to be major.
    RETVAL result = EmitMoveImmediate(g_cInitGen4LIRInstructionFlags, false, S(5, 0), 4, 0x1, list);
    // Compare of |a| > |b| into F(0).
    auto greater = [&](uint32_t a, uint32_t aSwizzle, uint32_t bSwizzle) -> RETVAL {
        CGen4CPComparisonInstruction* compare = nullptr;
        RETVAL r = NewSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_GT, compare);
        if (!Succeeded(r))
        {
            return r;
        }
        SetSource(*compare, 0, a, aSwizzle, false, true);
        SetSource(*compare, 1, S(0, 0), bSwizzle, false, true);
        return AddToList(compare, list);
    };
    // An ALU instruction on the face parts under `mask` with F(0) as its flag where it takes one.
    auto emit = [&](GEN4_CPIL_OPCODE opcode, uint32_t mask, uint32_t a, uint32_t aSwizzle, uint32_t b,
                    uint32_t bSwizzle, bool immediate, uint32_t value) -> RETVAL {
        CGen4CPALUInstruction* alu = nullptr;
        RETVAL r = NewSamplingALU(opcode, n, alu);
        if (!Succeeded(r))
        {
            return r;
        }
        // The selects read the flag, but the add used here for the odd index does not, so the flag
        // is attached according to what the instruction itself declares.
        if (alu->m_FlagSourceCount != 0)
        {
            SetFlag(*alu, F(0), false);
        }
        SetDest(*alu, 0, face, mask);
        SetSource(*alu, 0, a, aSwizzle);
        if (immediate)
        {
            // The immediate takes the place of the second source, so `b` and `bSwizzle` are
            // ignored in this form.
            alu->m_pImmediates[0] = value;
        }
        else
        {
            SetSource(*alu, 1, b, bSwizzle);
        }
        return AddToList(alu, list);
    };
    if (Succeeded(result))
    {
        // The comparison is strict, so a tie goes to the later candidate: y wins over z, and x
        // wins over both. (1, 1, 1) therefore lands on face 0.
        result = greater(S(0, 0), z, y);
    }
    if (Succeeded(result))
    {
        // The signed component is kept, not its magnitude, because its sign later decides between
        // the even and the odd face.
        result = emit(GEN4_CPIL_FSEL, 0x4, S(0, 0), z, S(0, 0), y, false, 0);
    }
    if (Succeeded(result))
    {
        // This select must follow the same compare as the one above, before F(0) is overwritten:
        // it keeps 4 where z won and takes 2 where y won.
        result = emit(GEN4_CPIL_USEL_I, 0x1, S(5, 0), 0x00, 0, 0, true, 2);
    }
    if (Succeeded(result))
    {
        // The winner of the first round, held in z of S(5, 0), now competes with x. In the (1, -3,
        // 2) example, 3 > 1 holds, so the value -3 and the index 2 both stay.
        result = greater(S(5, 0), 0xAA, x);
    }
    if (Succeeded(result))
    {
        result = emit(GEN4_CPIL_FSEL, 0x4, S(5, 0), 0xAA, S(0, 0), x, false, 0);
    }
    if (Succeeded(result))
    {
        result = emit(GEN4_CPIL_USEL_I, 0x1, S(5, 0), 0x00, 0, 0, true, 0);
    }
    if (Succeeded(result))
    {
        // The odd neighbour of the face goes into y, so that the sign test only has to choose
        // between two ready values: with index 2 in x, y holds 3.
        result = emit(GEN4_CPIL_IADD_I, 0x2, S(5, 0), 0x00, 0, 0, true, 1);
    }
    if (Succeeded(result))
    {
        // A negative major coordinate takes the odd face.
        result = EmitSamplingCompare(GEN4_CPIL_FCMP, SHADER_COMPARISON_LT, S(5, 0), 0xAA, 0, list);
    }
    if (Succeeded(result))
    {
        result = emit(GEN4_CPIL_USEL, 0x1, S(5, 0), 0x55, S(5, 0), 0x00, false, 0);
    }
    if (Succeeded(result) && n >= 2)
    {
        result = EmitJoinParts(face, n, list);
    }
    CGen4CPALUInstruction* magnitude = nullptr;
    if (Succeeded(result))
    {
        result = CreateMoveInstruction(GEN4_CPIL_FMOV, GetExecutionSize(), n, magnitude);
    }
    if (Succeeded(result) && magnitude != nullptr)
    {
        // S(6, 0) only serves as working space here; the per-face code later writes the derivative
        // along x over it. The magnitude is not split into parts again, since the reciprocal is
        // its only reader.
        uint32_t parts[2] = {S(6, 0), n >= 2 ? S(6, 1) : 0};
        SetDest(*magnitude, 0, parts, kAll);
        SetSource(*magnitude, 0, S(5, 0), 0xAA, false, true);
        result = AddToList(magnitude, list);
    }
    CGen4CPALUInstruction* reciprocal = nullptr;
    if (Succeeded(result))
    {
        result = CreateMathInstruction(GEN4_CPIL_FRCP, GetExecutionSize(), n, false, reciprocal);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // 1/|major| replaces the signed major component in z. This is possible only after the sign has
    // been turned into the face index, so the reciprocal must stay behind the select of the odd
    // face.
    SetDest(*reciprocal, 0, face, 0x4);
    if (magnitude != nullptr)
    {
        SetSource(*reciprocal, 0, S(6, 0));
    }
    else
    {
        // Here the absolute value is taken on the source itself, which gives the reciprocal the
        // same operand as the separate move.
        SetSource(*reciprocal, 0, S(5, 0), 0xAA, false, true);
    }
    result = AddToList(reciprocal, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(face, n, list);
    }
    // The coordinates and both gradients swizzled and divided by |major|.
    for (unsigned int k : {0u, 3u, 4u})
    {
        const SShaderSwizzle sourceSwizzle = instruction.GetSourceRegister(k).GetSwizzle();
        uint32_t parts[2] = {S(k, 0), n >= 2 ? S(k, 1) : 0};
        // After this move the components lie in x, y, z order, which the component numbers in the
        // face table rely on. The face selection above read the coordinates through the swizzle,
        // so it had to come first.
        if (Succeeded(result) && !sourceSwizzle.IsIdentity())
        {
            CGen4CPALUInstruction* move = nullptr;
            result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
            if (Succeeded(result))
            {
                SetDest(*move, 0, parts, kAll);
                SetSource(*move, 0, S(k, 0), sourceSwizzle.Value);
                result = AddToList(move, list);
            }
        }
        CGen4CPALUInstruction* multiply = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FMUL, n, multiply);
        }
        if (!Succeeded(result))
        {
            return result;
        }
        SetDest(*multiply, 0, parts, 0x7);
        SetSource(*multiply, 0, S(k, 0));
        // All three vectors share one scale. The major coordinate becomes 1 or -1, and the
        // gradients become g/|major|, the form that the quotient rule in the per-face code
        // expects.
        SetSource(*multiply, 1, S(5, 0), 0xAA);
        result = AddToList(multiply, list);
    }
    return result;
}

RETVAL CGen4ChannelParallelShaderDecomposer::ComputeSecondDerivatives(SCubeMapDerivatives& face,
                                                                      CGen4LIRInstructionList* list)
{
    return ComputeSecondDerivativesInto(face, 2, list);
}

// Emits the projection onto one face, from coordinates and gradients already divided by |major|.
// It reads S(0, 0), S(3, 0) and S(4, 0) and writes x and y of S(position, 0), S(6, 0) and S(7, 0),
// so `position` must name none of those other slots. The position keeps the range -1 to 1; it is
// not remapped to 0 to 1 here.
RETVAL CGen4ChannelParallelShaderDecomposer::ComputeSecondDerivativesInto(const SCubeMapDerivatives& face,
                                                                          unsigned int position,
                                                                          CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    const uint32_t m = Replicated(face.major);
    const uint32_t s = Replicated(face.s);
    const uint32_t t = Replicated(face.t);
    RETVAL result = RETVAL_SUCCESS;
    // The face position (s, t) into S(position, 0).xy.
    for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
    {
        uint32_t parts[2] = {S(position, 0), n >= 2 ? S(position, 1) : 0};
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
        if (!Succeeded(result))
        {
            return result;
        }
        SetDest(*move, 0, parts, 1u << k);
        SetSource(*move, 0, S(0, 0), k == 0 ? s : t, k == 0 ? face.sNegate : face.tNegate);
        result = AddToList(move, list);
    }
    // d/dx into S(6, 0), d/dy into S(7, 0): g.m * c.s + g.s with the face's negations.
    for (unsigned int g = 0; g < 2 && Succeeded(result); ++g)
    {
        const uint32_t gradient = S(g == 0 ? 3 : 4, 0);
        const unsigned int target = g == 0 ? 6 : 7;
        uint32_t parts[2] = {S(target, 0), n >= 2 ? S(target, 1) : 0};
        for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
        {
            const uint32_t component = k == 0 ? s : t;
            const bool negate = k == 0 ? face.sNegate : face.tNegate;
            CGen4CPALUInstruction* mad = nullptr;
            result = CreateFMADInstruction(GetExecutionSize(), n, false, mad);
            if (!Succeeded(result))
            {
                return result;
            }
            SetDest(*mad, 0, parts, 1u << k);
            // By the quotient rule the derivative of s/|m| is ds/|m| - (s/|m|) * (d|m|/|m|). On a
            // positive face d|m| is dm, so the major gradient is negated; on a negative face d|m|
            // is -dm and the two signs cancel.
            SetSource(*mad, 0, gradient, m, face.majorNegate);
            SetSource(*mad, 1, S(0, 0), component, negate);
            // The face's sign goes on both the coordinate and its gradient. On +X with coordinates
            // (2, 0, 1) and gradient (2, 0, 0), the scaled values are (1, 0, 0.5) and (1, 0, 0),
            // so s gives (-1) * (-0.5) - 0 = 0.5.
            SetSource(*mad, 2, gradient, component, negate);
            result = AddToList(mad, list);
        }
    }
    return result;
}

// Emits the shared preparation and then six separate if blocks, one per face, all writing the same
// result registers. The index lies between 0 and 5, so each channel enters exactly one block and
// keeps that block's result through the others.
RETVAL CGen4ChannelParallelShaderDecomposer::CubeMapGradientFaceBlocks(const CShaderInstruction& instruction,
                                                                       CGen4LIRInstructionList* list)
{
    RETVAL result = CubeMapGradientTextureCoordinates(instruction, list);
    for (unsigned int f = 0; f < 6 && Succeeded(result); ++f)
    {
        // F(0) is computed anew for each face from the index in S(5, 0).x. This works because the
        // face code writes slots 2, 6 and 7 and leaves slot 5 alone.
        result = EmitSamplingCompare(GEN4_CPIL_UCMP, SHADER_COMPARISON_EQ, S(5, 0), 0x00, f, list);
        if (Succeeded(result))
        {
            result = EmitFlowOnFlag(GEN4_COMMONIL_IF_F, 0, kIdentity, false, list);
        }
        // A local copy is needed because the callee takes a non-const reference and the table is
        // constant.
        SCubeMapDerivatives face = s_CubeMapFaces[f];
        if (Succeeded(result))
        {
            result = ComputeSecondDerivatives(face, list);
        }
        if (Succeeded(result))
        {
            result = EmitFlowOnFlag(GEN4_COMMONIL_ENDIF, 0, kIdentity, false, list, false);
        }
    }
    return result;
}

} // namespace GHAL3D
