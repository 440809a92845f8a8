// CGen4ChannelSerialShaderDecomposer: cube-map coordinates. The projection of the direction onto the
// unit cube for plain sampling; for gradient sampling the face selection, the projection of the
// direction and both derivative vectors, and per face the face position and its four derivatives.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSteps.h"

#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <initializer_list>

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Builds the steps that turn a cube direction in Src(0) into a position on the unit cube.
// Intermediate values live in source slots, and each select depends on the F flag left by the
// compare before it, so the steps can't be reordered freely. The gradient path has two stages: the
// first picks the face and scales the direction and both derivative vectors by 1/|major|, the
// second reads those scaled values to form the face position and its derivatives. Failures
// gathered by the step emitter come back through Result.
constexpr uint32_t kZero = 0x00000000u;

// Writes F (flag 0), the same flag Select reads, so a second compare replaces the condition for
// every select emitted after it.
SStep Compare(uint32_t comparison, const SOperand& a, const SOperand& b)
{
    SStep step = Step(EFamily::Compare, GEN4_CSIL_CMP_F);
    step.comparison = comparison;
    step.flagDest = 0;
    step.source[0] = a;
    step.source[1] = b;
    return step;
}

// A select of `a` where F is set, `b` elsewhere.
SStep Select(uint32_t opcode, const SOperand& to, const SOperand& a, const SOperand& b)
{
    SStep step = Binary(opcode, to, a, b);
    step.flagSource = 0;
    return step;
}

SOperand Abs(const SOperand& operand)
{
    return Modified(operand, false, true);
}

} // namespace

// The scale stays in a source slot no sampling caller reads: the destination slots may hold the old
// value of a predicated write-back.
RETVAL CGen4ChannelSerialShaderDecomposer::CubeMapTextureCoordinates(const CShaderInstruction& instruction,
                                                                     bool signFromW, CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const SOperand scale = Src(8, 3);
    const bool native = IsNativeFMAXSupported();
    // Two rounds find the largest magnitude: max(|x|, |y|) into scale, then max(scale, |z|). The
    // second round reads what the first wrote. For (1, -4, 2) scale ends as 4, and the final
    // multiplies give (0.25, -1, 0.5).
    const SOperand pairs[2][2] = {{Abs(Src(0, 0)), Abs(Src(0, 1))}, {scale, Abs(Src(0, 2))}};
    for (const auto& pair : pairs)
    {
        if (native)
        {
            e.Round(Binary(GEN4_CSIL_MAX_F, scale, pair[0], pair[1]));
            continue;
        }
        e.Round(Compare(SHADER_COMPARISON_GE, pair[0], pair[1]));
        e.Round(Select(GEN4_CSIL_SEL_F, scale, pair[0], pair[1]));
    }
    if (signFromW)
    {
        const bool negate = instruction.GetSourceRegister(0).GetNegate();
        const bool absolute = instruction.GetSourceRegister(0).GetAbsolute();
        // Tests w >= -w, which holds when w, with the operand's own modifiers applied, is zero or
        // positive. Flipping only the negate bit builds the opposite value. For w = -2 the test is
        // -2 >= 2, which fails, so the select below takes -scale.
        e.Round(Compare(SHADER_COMPARISON_GE, Modified(Src(0, 3), negate, absolute),
                        Modified(Src(0, 3), !negate, absolute)));
        e.Round(Select(GEN4_CSIL_SEL_F, scale, scale, Modified(scale, true, false)));
    }
    // The sign is applied before the reciprocal: 1/(-s) equals -(1/s), so one multiply per
    // component both scales and flips.
    SStep reciprocal = Step(EFamily::Math, GEN4_CSIL_FINV);
    reciprocal.dest[0] = scale;
    reciprocal.source[0] = scale;
    e.Round(reciprocal);
    for (unsigned int c = 0; c < 3; ++c)
    {
        e.Round(Binary(GEN4_CSIL_MUL_F, Src(0, c), Src(0, c), scale));
    }
    return e.Result();
}

RETVAL CGen4ChannelSerialShaderDecomposer::CubeMapGradientTextureCoordinates(const CShaderInstruction& instruction,
                                                                             bool, CGen4LIRInstructionList* list)
{
    return CubeMapGradientTextureCoordinatesInPass(instruction, 0, list);
}

RETVAL CGen4ChannelSerialShaderDecomposer::CubeMapGradientTextureCoordinatesInPass(
    const CShaderInstruction& instruction, unsigned int pass, CGen4LIRInstructionList* list)
{
    CStepEmitter e(*this, instruction, list);
    const SOperand face = Src(5, 0), next = Src(5, 1), major = Src(5, 2), magnitude = Src(6, 2);
    // Faces are numbered +x 0, -x 1, +y 2, -y 3, +z 4, -z 5. The guess starts at z and drops to y,
    // then x. For (1, -4, 2), |z| > |y| fails, giving major -4 and face 2; |-4| > |1| keeps both;
    // the negative major then selects face + 1 = 3.
    e.Emit(MoveImmediate(face, 4), pass);
    // The strict test sends a tie to y here and to x in the next round, so (1, 1, 1) ends on face
    // 0. Both selects that follow share this one flag result.
    e.Emit(Compare(SHADER_COMPARISON_GT, Abs(Src(0, 2)), Abs(Src(0, 1))), pass);
    e.Emit(Select(GEN4_CSIL_SEL_F, major, Src(0, 2), Src(0, 1)), pass);
    e.Emit(Select(GEN4_CSIL_SEL_UD, face, face, Imm(2)), pass);
    e.Emit(Compare(SHADER_COMPARISON_GT, Abs(major), Abs(Src(0, 0))), pass);
    e.Emit(Select(GEN4_CSIL_SEL_F, major, major, Src(0, 0)), pass);
    e.Emit(Select(GEN4_CSIL_SEL_UD, face, face, Imm(0)), pass);
    e.Emit(Binary(GEN4_CSIL_ADD_D, next, face, Imm(1)), pass);
    e.Emit(Compare(SHADER_COMPARISON_LT, major, Imm(kZero)), pass);
    e.Emit(Select(GEN4_CSIL_SEL_UD, face, next, face), pass);
    // The move of |major| exists only where the form makes one.
    bool moved = false;
    if (e.Ok())
    {
        CGen4CSALUInstruction* probe = nullptr;
        // Made only to learn whether a move exists for this form: success with a null probe means
        // none. The probe is deleted and the real move goes out as a step.
        const RETVAL made = CreateMoveInstruction(GEN4_CSIL_MOV_F, GetExecutionSize(), RegistersPerOperand(), probe);
        if (!Succeeded(made))
        {
            return made;
        }
        moved = probe != nullptr;
        if (moved)
        {
            CGen4LIRInstruction* made = probe;
            CGen4LIRInstruction::Delete(made);
            SStep move = Step(EFamily::Move, GEN4_CSIL_MOV_F);
            move.dest[0] = magnitude;
            move.source[0] = Abs(major);
            e.Emit(move, pass);
        }
    }
    SStep reciprocal = Step(EFamily::Math, GEN4_CSIL_FINV);
    reciprocal.dest[0] = major;
    // Replaces the signed major with 1/|major|, so the face must already be settled from its sign.
    // Using the magnitude keeps the signs of the components scaled below.
    reciprocal.source[0] = moved ? magnitude : Abs(major);
    e.Emit(reciprocal, pass);
    for (unsigned int s : {0u, 3u, 4u})
    {
        for (unsigned int c = 0; c < 3; ++c)
        {
            e.Emit(Binary(GEN4_CSIL_MUL_F, Src(s, c), Src(s, c), major), pass);
        }
    }
    return e.Result();
}

RETVAL CGen4ChannelSerialShaderDecomposer::ComputeSecondDerivatives(SCubeMapDerivatives& face,
                                                                    CGen4LIRInstructionList* list)
{
    return ComputeSecondDerivativesInPass(face, 0, 2, false, list);
}

// Expects slots 0, 3 and 4 already scaled by 1/|major|. `into` must not name one of these slots,
// because the loop still reads them after writing its first result. With `predicated` set the
// steps run on F, which must hold the wanted lanes beforehand.
RETVAL CGen4ChannelSerialShaderDecomposer::ComputeSecondDerivativesInPass(const SCubeMapDerivatives& face,
                                                                          unsigned int pass, unsigned int into,
                                                                          bool predicated,
                                                                          CGen4LIRInstructionList* list)
{
    const CShaderInstruction none;
    CStepEmitter e(*this, none, list);
    const auto emit = [&](const SStep& step) { e.Emit(predicated ? OnFlag(step, 0, false) : step, pass); };
    SStep s = Alu(GEN4_CSIL_MOV_F);
    s.dest[0] = Src(3, 3);
    s.source[0] = Modified(Src(0, face.s), face.sNegate, false);
    emit(s);
    SStep t = Alu(GEN4_CSIL_MOV_F);
    t.dest[0] = Src(4, 3);
    t.source[0] = Modified(Src(0, face.t), face.tNegate, false);
    emit(t);
    // d(face coordinate) = major' x coordinate + coordinate'; the order ds/dx, ds/dy, dt/dx, dt/dy.
    const uint32_t axes[2] = {face.s, face.t};
    const bool negates[2] = {face.sNegate, face.tNegate};
    for (unsigned int k = 0; k < 4; ++k)
    {
        const unsigned int axis = axes[k / 2], derivative = k % 2 == 0 ? 3 : 4;
        const bool negate = negates[k / 2];
        SStep mad = Alu(GEN4_CSIL_MAD_F);
        mad.dest[0] = Src(into, k);
        // The quotient rule on scaled values is s' - s * |major|', so majorNegate has to supply
        // the minus when major is positive. With s = 0.5, s' = 0.3, major' = 0.2 and majorNegate
        // set, the result is -0.2 * 0.5 + 0.3 = 0.2. Setting sNegate as well flips s and s'
        // together and gives -0.2.
        mad.source[0] = Modified(Src(derivative, face.major), face.majorNegate, false);
        mad.source[1] = Modified(Src(0, axis), negate, false);
        mad.source[2] = Modified(Src(derivative, axis), negate, false);
        emit(mad);
    }
    return e.Result();
}

} // namespace GHAL3D
