// Texture coordinate and result fixes: rectangle coordinates scaled to normalised ones, the GL_CLAMP
// emulation, alpha 1.0 for RGB signed-normalised textures, and the shadow result: the comparison
// by the unit's GL function chosen at run time from a constant, then the depth-mode scale and bias.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_shader/ProgramTextureOperations.h"

using namespace GHAL3D;

namespace
{

// GL comparison functions in the order of the run-time test, with the comparison each uses
// (0: never, 7: always).
struct Function
{
    // The GL enum value as it appears in the unit's run-time constant.
    uint32_t value;
    unsigned comparison;
};
// addMADInstruction branches on 0 and 7 before using MOVC, so no SHADER_COMPARISON value listed
// here may equal either.
constexpr Function kFunctions[8] = {
    {0x0200, 0},
    {0x0207, 7},
    {0x0201, SHADER_COMPARISON_LT},
    {0x0203, SHADER_COMPARISON_LE},
    {0x0202, SHADER_COMPARISON_EQ},
    {0x0205, SHADER_COMPARISON_NE},
    {0x0204, SHADER_COMPARISON_GT},
    {0x0206, SHADER_COMPARISON_GE},
};

// Each repeats one 2-bit selector four times: 0x55 is 01 01 01 01, which is y everywhere.
constexpr uint8_t kReplicateX = 0x00, kReplicateY = 0x55, kReplicateW = 0xFF;

shdrSourceRegister Temporary(uint16_t t, uint8_t swizzle = 0xE4)
{
    shdrSourceRegister s;
    initSourceRegisterUsingTemporary(&s, t, swizzle, kShdrSourceComposeSwizzle);
    return s;
}

} // namespace

bool glrUnitConstant(const GLROperationStep& step, int32_t entry, shdrSourceRegister* s, uint8_t swizzle)
{
    // A negative index, an index past the table, a missing table or an entry of kind 2 or more
    // makes the caller's step fail.
    if (entry < 0 || entry >= int32_t(step.variant->constantEntries) || step.variant->constants == nullptr ||
        step.variant->constants[entry].kind > 1)
        return false;
    glrConstantSource(step.variant, uint32_t(entry), s);
    // Set after glrConstantSource, which fills in the operand.
    s->token.SetSwizzle(SShaderSwizzle{swizzle});
    return true;
}

shdrSourceRegister glrSlotOperand(uint32_t slot, unsigned file)
{
    shdrSourceRegister s;
    // The temporary form only initialises the token; file and register are then replaced.
    initSourceRegisterUsingTemporary(&s, 0, 0, 0);
    s.token.SetFile(file);
    s.token.SetRegister(slot);
    return s;
}

bool glrEmitTexture(GLROperationStep& step, unsigned opcode, const shdrDestinationRegister* d,
                    std::initializer_list<const shdrSourceRegister*> s, unsigned comparison, const int32_t* offsets)
{
    SShaderOpcodeToken token = {0};
    token.SetOpcode(opcode);
    token.SetComparison(comparison);
    step.ins.Init();
    step.ins.SetHeader(token);
    setupDestination(step.ins, d, 0);
    unsigned short slot = 0;
    // Operand slots follow the order of the list, so callers must pass the sources in the order
    // the opcode expects.
    for (const shdrSourceRegister* src : s)
        setupSource(step.ins, src, slot++);
    if (offsets)
        step.ins.SetSourceAddressOffset(offsets[0], offsets[1], offsets[2]);
    return Succeeded(step.shader->AddInstruction(step.ins));
}

bool scaleRectTexCoord(GLROperationStep& step, uint32_t unit, shdrSourceRegister* coordinate)
{
    shdrSourceRegister scale;
    if (unit >= kGLRProgramUnits || !glrUnitConstant(step, step.variant->program->translation.rectangleConstant[unit], &scale))
        return false;
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    initDestinationRegisterUsingTemporary(&d, t);
    const bool done = step.Emit(SHADER_OPCODE_MUL, &d, {coordinate, &scale});
    step.Release(t);
    // The coordinate is redirected only on success. It names t after the release, so it must be
    // read before t is reused for another value.
    if (done)
        *coordinate = Temporary(t);
    return done;
}

// The emulation clamps x, y and z to [0, 1] and keeps w, which holds 1.0 after a projective
// division, or the level or bias the sampler reads.
bool checkTexClampWorkAround(GLROperationStep& step, uint32_t unit, shdrSourceRegister* coordinate, bool)
{
    // Only units 0 to 15 have a key bit: unit 3 is bit 14. Without the bit the coordinate passes
    // through unchanged.
    if (unit >= 16 || !((step.variant->key.words[0] >> (11 + unit)) & 1u))
        return true;
    const uint16_t t = step.Scratch();
    if (t == kShdrNoTemporary)
        return false;
    shdrDestinationRegister d;
    initDestinationRegisterUsingTemporary(&d, t, true);
    // Two moves are needed because saturation applies to a whole instruction: (1.3, -0.2, 0.5, 2)
    // becomes (1, 0, 0.5, 2). The masks do not overlap, so w is still intact for the second move
    // even if the coordinate already lives in t.
    d.token.SetWriteMask(SHADER_MASK_X | SHADER_MASK_Y | SHADER_MASK_Z);
    bool done = step.Emit(SHADER_OPCODE_MOV, &d, {coordinate});
    if (done)
    {
        initDestinationRegisterUsingTemporary(&d, t);
        d.token.SetWriteMask(SHADER_MASK_W);
        done = step.Emit(SHADER_OPCODE_MOV, &d, {coordinate});
    }
    step.Release(t);
    if (done)
        *coordinate = Temporary(t);
    return done;
}

bool checkRGBSNORMWorkAround(GLROperationStep& step, uint32_t unit)
{
    // Must run after the texel has been written, since it replaces only alpha.
    if (unit >= 32 || !((step.variant->rgbSnormUnitMask >> unit) & 1u))
        return true;
    shdrDestinationRegister d;
    if (step.destinationFlags != 0)
    {
        // The texel's alpha in the intermediate temporary, which the write-back copies.
        initDestinationRegisterUsingTemporary(&d, step.intermediate);
        d.token.SetWriteMask(SHADER_MASK_W);
    }
    else if (!initDestinationRegister(&d, step.instruction, step.variant, 3, kShdrDestinationOneComponent))
        return false;
    shdrSourceRegister one;
    initSourceRegisterFloat(&one, 1.0f);
    return step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&one});
}

bool addMADInstruction(GLROperationStep& step, uint32_t unit, uint16_t texel, bool compare,
                       const shdrSourceRegister* reference)
{
    if (unit >= kGLRProgramUnits)
        return false;
    // Three constants per unit: scale, bias, and a third with the GL function in x and the value
    // for a failed comparison in y.
    const int32_t* rows = step.variant->program->translation.depthModeConstant[unit];
    shdrSourceRegister scale, bias;
    if (!glrUnitConstant(step, rows[0], &scale) || !glrUnitConstant(step, rows[1], &bias))
        return false;
    shdrDestinationRegister d;
    if (compare)
    {
        shdrSourceRegister function, fail;
        if (!glrUnitConstant(step, rows[2], &function, kReplicateX) || !glrUnitConstant(step, rows[2], &fail, kReplicateY))
            return false;
        const uint16_t r = step.Scratch();
        if (r == kShdrNoTemporary)
            return false;
        // Works on a copy, stripped of modifiers and reading w, so the caller must have the
        // reference there.
        shdrSourceRegister ref = *reference;
        ref.token.SetNegate(false);
        ref.token.SetAbsolute(false);
        ref.token.SetSwizzle(SShaderSwizzle{kReplicateW});
        initDestinationRegisterUsingTemporary(&d, r, true);
        bool done = step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&ref});
        const shdrSourceRegister rx = Temporary(r, kReplicateX), tx = Temporary(texel, kReplicateX);
        shdrSourceRegister one;
        initSourceRegisterFloat(&one, 1.0f);
        // Emits eight separate IF blocks, one per function. The values are distinct, so at most
        // one block runs and none compares a texel.x that another has replaced.
        for (const Function& fn : kFunctions)
        {
            if (!done)
                break;
            shdrSourceRegister value;
            initSourceRegisterUnsigned(&value, fn.value);
            // An integer comparison, because x of the constant holds the enum itself.
            done = step.Emit(step.FloatOnly(SHADER_OPCODE_IF_ICMP), nullptr, {&function, &value}, SHADER_COMPARISON_EQ);
            initDestinationRegisterUsingTemporary(&d, texel);
            if (done && fn.comparison == 0)
                done = step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&fail});
            else if (done && fn.comparison == 7)
                done = step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&one});
            else if (done)
            {
                d.token.SetWriteMask(SHADER_MASK_X);
                // The reference is the left operand: with LE, a reference of 0.4 against a depth
                // of 0.5 gives 1.0, and 0.6 gives the fail value.
                done = step.Emit(step.FloatOnly(SHADER_OPCODE_MOVC), &d, {&rx, &tx, &one, &fail}, fn.comparison);
            }
            done = done && step.Emit(SHADER_OPCODE_ENDIF, nullptr, {});
        }
        step.Release(r);
        initDestinationRegisterUsingTemporary(&d, texel);
        // The comparison wrote only x; this spreads it over the four components for the MAD.
        if (!done || !step.Emit(step.FloatOnly(SHADER_OPCODE_MOV), &d, {&tx}))
            return false;
    }
    const shdrSourceRegister t = Temporary(texel);
    // With destination flags the result goes to the intermediate temporary, the same choice
    // checkRGBSNORMWorkAround makes.
    if (step.destinationFlags != 0)
        initDestinationRegisterUsingTemporary(&d, step.intermediate);
    else if (!initDestinationRegister(&d, step.instruction, step.variant, 0, 0))
        return false;
    // Scale and bias shape the depth mode: scale (1, 1, 1, 0) with bias (0, 0, 0, 1) turns 0.5
    // into (0.5, 0.5, 0.5, 1).
    return step.Emit(SHADER_OPCODE_MAD, &d, {&t, &scale, &bias});
}
