// The texture operations of processOperations: TEX, TXP, TXB, TXPB, TXL, TXPL, TXD, TXPD,
// TEXEL_FETCH and TEXTURE_SIZE. Decodes the texture operand, the texel offsets and the sampler,
// declares the resource and sampler once per unit, chooses the IR sampling opcode from the
// operation, target, stage and bound texture, prepares the coordinate in a scratch temporary and
// emits the sampling form; integer formats go to doIntSampling.
#include <cstring>

#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramTextureOperations.h"

using namespace GHAL3D;

namespace
{

// Parameter kind whose Data is the index of a program local parameter.
constexpr uint32_t kParameterLocal = 1;

uint32_t Stage(const ShaderInfoRec* variant)
{
    // Without a program object the stage counts as vertex, which makes Classify choose the forms
    // with an explicit level.
    const GLDPipelineProgramObjectRec* object = variant->program->object;
    return object ? uint32_t(object->stage) : uint32_t(kGLRStageVertex);
}

// Resource type declared for a target; NONE for the targets that cannot be sampled.
SHADER_RESOURCE_TYPE ResourceType(uint32_t target)
{
    static const SHADER_RESOURCE_TYPE kTypes[16] = {
        SHADER_RESOURCE_CUBE,     SHADER_RESOURCE_3D,       SHADER_RESOURCE_2D,       SHADER_RESOURCE_2D,
        SHADER_RESOURCE_1D,       SHADER_RESOURCE_2D,       SHADER_RESOURCE_2D,       SHADER_RESOURCE_1D,
        SHADER_RESOURCE_CUBE,     SHADER_RESOURCE_1D_ARRAY, SHADER_RESOURCE_2D_ARRAY, SHADER_RESOURCE_1D_ARRAY,
        SHADER_RESOURCE_2D_ARRAY, SHADER_RESOURCE_BUFFER,   SHADER_RESOURCE_2D,       SHADER_RESOURCE_2D_ARRAY};
    // The target field has five bits, so values 16 to 31 can arrive here and must not index the
    // table.
    return target < 16 ? kTypes[target] : SHADER_RESOURCE_NONE;
}

bool ShadowTarget(uint32_t target)
{
    // A shadow target alone does not settle the comparison: for some operations Classify also asks
    // for a bound depth texture.
    return target == kPPTargetShadowRect || target == kPPTargetShadow2D || target == kPPTargetShadow1D ||
           target == kPPTargetShadowCube || target == kPPTargetShadowArray1D || target == kPPTargetShadowArray2D;
}

// The parameter a register word names, when it is a parameter.
bool WordParameter(const GLROperationStep& step, uint32_t word, PPStreamParameter& p)
{
    // The register file is in bits 6 to 8 of the low half, the parameter index in the top 16 bits
    // of the high half.
    const _PPStreamToken& w = step.instruction[word];
    if (((w.Lo() >> 6) & 7u) != kPPStreamRegisterParameter)
        return false;
    return step.variant->program->streamReader.GetParameter(w.Hi() >> 16, p);
}

// The first `count` 32-bit words of a program local parameter's current value.
bool LocalWords(const GLROperationStep& step, uint32_t local, uint32_t* out, unsigned count)
{
    const GLDPipelineProgramObjectRec* object = step.variant->program->object;
    if (object == nullptr || object->locals == nullptr)
        return false;
    // Each local takes four words, so local 5 starts at element 20, and count must stay within 4.
    // The value is read now, at translation, and becomes part of the emitted code.
    std::memcpy(out, object->locals + 4 * size_t(local & 0x3FFFu), 4 * size_t(count));
    return true;
}

// Texel offsets (header bit 18): a literal, or a local parameter's value; each in -8 .. 7.
bool DecodeOffsets(const GLROperationStep& step, uint32_t n, GLRTextureInstruction& tex)
{
    // Cleared first because Tail passes the offsets on for instructions without any, too.
    tex.offsets[0] = tex.offsets[1] = tex.offsets[2] = 0;
    const uint32_t lo = step.instruction[0].Lo();
    if (!((lo >> 18) & 1u))
        return true;
    // A sampler parameter occupies the last source word and moves the offsets one back: with n = 3
    // they are in word 2 when bit 17 is set, in word 3 otherwise.
    const uint32_t word = ((lo >> 17) & 1u) ? n - 1 : n;
    PPStreamParameter p;
    // Word 1 is the coordinate, so offsets cannot come before word 2; this also stops n - 1 from
    // reaching the header.
    if (word < 2 || !WordParameter(step, word, p))
        return false;
    uint32_t v[4];
    if (p.Kind == kPPStreamParameterLiteral ? !step.variant->program->streamReader.GetLiteral(p.Data, v)
                                            : !LocalWords(step, p.Data, v, 3))
        return false;
    for (unsigned k = 0; k < 3; ++k)
    {
        // The words are read as signed: 0xFFFFFFFF is -1 and passes, 8 is refused. All three must
        // be in range, whatever the dimensions of the target.
        const int32_t o = int32_t(v[k]);
        if (o < -8 || o > 7)
            return false;
        tex.offsets[k] = o;
    }
    return true;
}

// Unit: the texture operand's, or (header bit 17) the first word of the local parameter that
// names the sampler; a sampler in a temporary is not known at translation.
bool DecodeUnit(const GLROperationStep& step, uint32_t n, GLRTextureInstruction& tex)
{
    // The texture operand follows the n source words, with the unit in the low seven bits of its
    // high half.
    tex.unit = step.instruction[n + 1].Hi() & 0x7Fu;
    if ((step.instruction[0].Lo() >> 17) & 1u)
    {
        PPStreamParameter p;
        if (n < 2 || !WordParameter(step, n, p) || p.Kind != kParameterLocal || !LocalWords(step, p.Data, &tex.unit, 1))
            return false;
    }
    // Must precede the remap lookup: the field can hold up to 127, and a local parameter any
    // 32-bit value.
    if (tex.unit >= kGLRProgramUnits)
        return false;
    const ShaderInfoRec* v = step.variant;
    // From here on the unit selects per-unit state such as masks and constants, while the slot
    // names the declared resource and sampler registers.
    tex.slot = v->samplerRemapFlag ? v->samplerRemap[tex.unit] : tex.unit;
    return tex.slot < kGLRProgramUnits;
}

// The operation's IR opcode and working flags.
void Classify(const GLROperationStep& step, uint32_t n, GLRTextureInstruction& tex, unsigned& opcode)
{
    const uint32_t op = step.opcode;
    const bool fragment = Stage(step.variant) == kGLRStageFragment;
    // The range test keeps the shift within the 64 bits of the mask.
    const bool depthBound = tex.unit < 64 && ((step.variant->depthTextureUnitMask >> tex.unit) & 1u);
    const bool shadowClass = ShadowTarget(tex.target);
    const bool offsetFlag = (step.instruction[0].Lo() >> 18) & 1u;
    tex.projective = op == PPSTREAM_TXP || op == PPSTREAM_TXPB || op == PPSTREAM_TXPL || op == PPSTREAM_TXPD;
    switch (op)
    {
    case PPSTREAM_TEX:
    case PPSTREAM_TXP:
        tex.copy = tex.normalised = tex.samplerForm = true;
        // Only the fragment stage has the derivatives for an implicit level. The other stages
        // sample at an explicit level, which lodZero makes Emit write as 0 into w.
        if (fragment)
        {
            tex.shadow = shadowClass && depthBound;
            opcode = tex.shadow ? SHADER_OPCODE_SAMPLE_C : SHADER_OPCODE_SAMPLE;
        }
        else
        {
            tex.shadow = shadowClass;
            tex.lodZero = true;
            opcode = tex.shadow ? SHADER_OPCODE_SAMPLE_C_L : SHADER_OPCODE_SAMPLE_L;
        }
        break;
    case PPSTREAM_TXB:
    case PPSTREAM_TXPB:
        tex.copy = tex.normalised = tex.samplerForm = tex.bias = true;
        tex.shadow = shadowClass;
        opcode = tex.shadow ? SHADER_OPCODE_SAMPLE_C_B : SHADER_OPCODE_SAMPLE_B;
        break;
    case PPSTREAM_TXL:
    case PPSTREAM_TXPL:
        tex.copy = tex.normalised = tex.samplerForm = tex.explicitLOD = true;
        // Outside the fragment stage the shadow target is enough; in it, a depth texture must be
        // bound as well, or the texel is returned without comparison.
        tex.shadow = shadowClass && (!fragment || depthBound);
        opcode = tex.shadow ? SHADER_OPCODE_SAMPLE_C_L : SHADER_OPCODE_SAMPLE_L;
        break;
    case PPSTREAM_TXD:
    case PPSTREAM_TXPD:
        tex.copy = tex.normalised = tex.samplerForm = tex.gradients = true;
        tex.shadow = shadowClass;
        // Used for shadow targets too: Emit then samples plainly and leaves the comparison to
        // addMADInstruction.
        opcode = SHADER_OPCODE_SAMPLE_D;
        break;
    case PPSTREAM_TEXEL_FETCH:
        tex.copy = true;
        opcode = tex.multisample ? SHADER_OPCODE_LD_MS : SHADER_OPCODE_LD;
        if (!tex.buffer)
        {
            // The extra operand is there when n is 4, or 5 with an offset word. It is the sample
            // index for a multisample target and the level for the others.
            const bool level = n == (offsetFlag ? 5u : 4u);
            tex.explicitLOD = level && !tex.multisample;
            tex.sampleOperand = level && tex.multisample;
            tex.lodZero = !tex.explicitLOD;
        }
        if (tex.rectangle)
        {
            // Rectangle textures have a single level, so a level given by the program is replaced
            // by 0.
            tex.lodZero = true;
            tex.explicitLOD = false;
        }
        break;
    default: // TEXTURE_SIZE
        // A buffer's size comes from a constant, so a MOV replaces the resource query.
        opcode = tex.buffer ? unsigned(SHADER_OPCODE_MOV) : unsigned(SHADER_OPCODE_RESINFO);
        tex.normalised = !tex.multisample || tex.buffer;
        tex.copy = !tex.buffer && !offsetFlag && n == 3;
        if (tex.copy)
            tex.normalised = true;
        break;
    }
    // A cube coordinate is a direction, so the division by w is left out and Emit takes the plain
    // copy path.
    if (tex.cube)
        tex.projective = false;
    if (tex.rectangle)
        tex.explicitLOD = false;
    // Must come last, as the earlier flags are still used by doIntSampling. A size query returns
    // no texels and stays on the common path whatever the format.
    tex.integer = tex.kind != 0 && !tex.cube && op != PPSTREAM_TEXTURE_SIZE;
}

// Emits one texture instruction from the decoded description. It holds references only, so step
// and tex must outlive it.
struct Texture
{
    GLROperationStep& step;
    GLRTextureInstruction& tex;
    unsigned opcode;

    // The default swizzle 0xE4 selects x, y, z, w in order.
    shdrSourceRegister Temporary(uint16_t t, uint8_t swizzle = 0xE4) const
    {
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, t, swizzle, kShdrSourceComposeSwizzle);
        return s;
    }
    shdrDestinationRegister Into(uint16_t t, unsigned mask = SHADER_MASK_XYZW, bool saturate = false) const
    {
        shdrDestinationRegister d;
        initDestinationRegisterUsingTemporary(&d, t, saturate);
        d.token.SetWriteMask(mask);
        return d;
    }
    shdrSourceRegister Resource() const { return glrSlotOperand(tex.slot, SHADER_FILE_RESOURCE); }
    shdrSourceRegister Sampler() const { return glrSlotOperand(tex.slot, SHADER_FILE_SAMPLER); }
    // 0xFF replicates w and 0xAA replicates z. The choice must match the component Emit writes the
    // reference to: cubes and 2D arrays use z for the lookup itself, so theirs is in w.
    uint8_t ReferenceSwizzle() const { return (tex.cube || tex.wReference) ? 0xFF : 0xAA; }

    // Rectangle scaling and clamp emulation on the coordinate, then the instruction.
    bool Tail(const shdrDestinationRegister* d, shdrSourceRegister coordinate,
              std::initializer_list<const shdrSourceRegister*> rest, unsigned op)
    {
        // Scaling has to come before clamping: texel 300 of a 600 wide rectangle scales to 0.5,
        // but clamped first it would become 1. The coordinate is a by-value copy, so the fixes can
        // redirect it without changing the caller's operand.
        if (tex.normalised)
        {
            if (tex.rectangle && !scaleRectTexCoord(step, tex.unit, &coordinate))
                return false;
            if (!checkTexClampWorkAround(step, tex.unit, &coordinate, tex.projective))
                return false;
        }
        // The coordinate is operand 0 and rest follows in order. Gradient sampling is the longest
        // form with five: coordinate, resource, sampler and two gradients.
        const shdrSourceRegister* s[6] = {&coordinate};
        unsigned k = 1;
        for (const shdrSourceRegister* r : rest)
            s[k++] = r;
        const shdrSourceRegister* const* e = s;
        // An initializer list has a fixed length at compile time, hence one call for each operand
        // count.
        switch (k)
        {
        case 2: return glrEmitTexture(step, op, d, {e[0], e[1]}, 0, tex.offsets);
        case 3: return glrEmitTexture(step, op, d, {e[0], e[1], e[2]}, 0, tex.offsets);
        case 4: return glrEmitTexture(step, op, d, {e[0], e[1], e[2], e[3]}, 0, tex.offsets);
        case 5: return glrEmitTexture(step, op, d, {e[0], e[1], e[2], e[3], e[4]}, 0, tex.offsets);
        default: return false;
        }
    }

    bool Emit();
};

bool Texture::Emit()
{
    // These operands name registers, not values, so they can be built before the temporaries are
    // written.
    const shdrSourceRegister C = Temporary(tex.coordinate), A = Temporary(tex.auxiliary);
    const shdrSourceRegister res = Resource(), smp = Sampler();
    shdrDestinationRegister d;
    shdrSourceRegister s0, s1, s2;
    const bool fetch = step.opcode == PPSTREAM_TEXEL_FETCH, size = step.opcode == PPSTREAM_TEXTURE_SIZE;

    // The level 0 of a size query without a level, and the sample index of a multisample fetch.
    if (size && !tex.buffer && !tex.copy)
    {
        if (tex.multisample)
            initSourceRegisterUnsigned(&s0, 0);
        else
            initSourceRegisterFloat(&s0, 0.0f);
        d = Into(tex.coordinate);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
            return false;
    }
    if (fetch && tex.multisample)
    {
        // Sample 0 when the fetch names none.
        d = Into(tex.auxiliary);
        if (!tex.sampleOperand)
            initSourceRegisterUnsigned(&s0, 0);
        else if (!step.Source(&s0, 0, 0, 3))
            return false;
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
            return false;
    }

    // Coordinate.
    if (tex.projective && !tex.integer)
    {
        // All four components are divided, the reference in z included: (2, 4, 1, 2) becomes (1,
        // 2, 0.5, 1). Integer formats skip this and take the undivided copy to doIntSampling.
        d = Into(tex.coordinate);
        if (!step.Source(&s0) || !step.Source(&s1, kShdrSourceComposeSwizzle, 0xFF) ||
            !step.Emit(SHADER_OPCODE_DIV, &d, {&s0, &s1}))
            return false;
    }
    else if (tex.buffer)
    {
        if (size)
        {
            // Writes the result directly; no later step applies, and the function ends at the
            // buffer test below. A unit without a size constant fails.
            if (!glrUnitConstant(step, step.variant->program->translation.bufferSizeConstant[tex.unit], &s0) ||
                !step.ResultDestination(&d) || !step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
                return false;
        }
        else if (fetch && tex.integer)
        {
            // Only prepares the coordinate; doIntSampling does the fetch.
            d = Into(tex.coordinate);
            if (!step.Source(&s0) || !step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
                return false;
        }
        else if (fetch)
            return step.Source(&s0) && step.ResultDestination(&d) && step.Emit(SHADER_OPCODE_LD, &d, {&s0, &res});
    }
    else if (tex.copy)
    {
        // The copy is needed because later steps overwrite w, which must not change the program's
        // own register.
        d = Into(tex.coordinate);
        if (!step.Source(&s0) || !step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
            return false;
    }

    // The comparison reference, saturated.
    if (tex.shadow)
    {
        // Has to run before the level, bias or zero is written to w, since cubes and 2D arrays
        // carry the reference there. It follows the division, so a projective reference is already
        // divided.
        d = Into(tex.reference, (tex.cube || tex.wReference) ? SHADER_MASK_W : SHADER_MASK_Z, true);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&C}))
            return false;
    }
    // The level or bias of a GLSL program (assembly programs carry it in w of the coordinate).
    if (step.glsl && (tex.explicitLOD || tex.bias) && !tex.integer)
    {
        // The last argument 3 selects the second source; the gradients below use 3 and 4 for the
        // second and third.
        d = Into(tex.coordinate, SHADER_MASK_W);
        if (!step.Source(&s0, 0, 0, 3) || !step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
            return false;
    }
    if (tex.lodZero && !tex.integer)
    {
        // w is where both SAMPLE_L and LD take the level from.
        d = Into(tex.coordinate, SHADER_MASK_W);
        initSourceRegisterFloat(&s0, 0.0f);
        if (!step.Emit(SHADER_OPCODE_MOV, &d, {&s0}))
            return false;
    }

    // By now the coordinate, the reference and any sample index are in their temporaries, ready
    // for doIntSampling.
    if (tex.integer)
        return doIntSampling(step, tex);

    const shdrSourceRegister R = Temporary(tex.reference, ReferenceSwizzle());
    if (tex.gradients)
    {
        if (tex.shadow)
        {
            // Spreads the reference over all components, because addMADInstruction reads it from w
            // while 2D targets keep it in z.
            d = Into(tex.reference);
            if (!step.Emit(SHADER_OPCODE_MOV, &d, {&R}))
                return false;
        }
        d = Into(tex.auxiliary);
        if (!step.Source(&s1, 0, 0, 3) || !step.Source(&s2, 0, 0, 4) ||
            !Tail(&d, C, {&res, &smp, &s1, &s2}, SHADER_OPCODE_SAMPLE_D))
            return false;
        if (tex.shadow)
        {
            const shdrSourceRegister reference = Temporary(tex.reference);
            // SAMPLE_D returned the stored depth, so the comparison is requested here, with the
            // reference.
            return checkRGBSNORMWorkAround(step, tex.unit) &&
                   addMADInstruction(step, tex.unit, tex.auxiliary, true, &reference);
        }
        // The alpha fix comes after the move, which would otherwise overwrite the 1.0.
        return step.ResultDestination(&d) && step.Emit(SHADER_OPCODE_MOV, &d, {&A}) &&
               checkRGBSNORMWorkAround(step, tex.unit);
    }
    if (tex.shadow)
    {
        // The sampler has already compared, so addMADInstruction only scales and biases the
        // auxiliary temporary into the result.
        d = Into(tex.auxiliary);
        return Tail(&d, C, {&res, &smp, &R}, opcode) && checkRGBSNORMWorkAround(step, tex.unit) &&
               addMADInstruction(step, tex.unit, tex.auxiliary, false, nullptr);
    }
    if (tex.buffer)
        return true;
    if (!step.ResultDestination(&d))
        return false;
    if (tex.samplerForm)
        return Tail(&d, C, {&res, &smp}, opcode) && checkRGBSNORMWorkAround(step, tex.unit);
    if (fetch && tex.multisample)
        return Tail(&d, C, {&res, &A}, SHADER_OPCODE_LD_MS) && checkRGBSNORMWorkAround(step, tex.unit);
    // Left for this form are LD and RESINFO, which read the resource without a sampler.
    return Tail(&d, C, {&res}, opcode) && checkRGBSNORMWorkAround(step, tex.unit);
}

} // namespace

bool glrTranslateTexture(GLROperationStep& step)
{
    ShaderInfoRec* v = step.variant;
    const bool v2Only = step.opcode == PPSTREAM_TXD || step.opcode == PPSTREAM_TXPD ||
                        step.opcode == PPSTREAM_TEXEL_FETCH || step.opcode == PPSTREAM_TEXTURE_SIZE;
    // Programs below version 2 skip these operations: success is reported, nothing is emitted and
    // the instruction is not counted.
    if (v2Only && !v->version2)
        return true;
    ++v->textureInstructions;

    const uint32_t n = step.instruction[0].Lo() & 7u;
    if (n == 0)
        return false;
    // Classify sets only the flags that apply, so the rest must start as false.
    GLRTextureInstruction tex = {};
    tex.target = step.instruction[n + 1].Lo() & 0x1Fu;
    if (!DecodeOffsets(step, n, tex) || !DecodeUnit(step, n, tex))
        return false;

    // The target is checked on every instruction, also when the unit is declared already.
    const SHADER_RESOURCE_TYPE type = ResourceType(tex.target);
    if (type == SHADER_RESOURCE_NONE || (tex.target == kPPTargetShadowCube && !v->version2))
        return false;
    // Only the first use of a unit declares it. The mask is indexed by unit, the declaration by
    // slot, and buffers get no sampler because LD needs none.
    if (!((step.samplerMask >> tex.unit) & 1u))
    {
        step.shader->DeclareResource(tex.slot, type, SHADER_RESOURCE_RETURN_TYPE(0));
        if (tex.target != kPPTargetBuffer)
            step.shader->DeclareSampler(tex.slot);
        step.samplerMask |= uint64_t(1) << tex.unit;
    }

    tex.coordinate = step.Scratch();
    tex.auxiliary = step.Scratch();
    tex.reference = step.Scratch();
    bool done = tex.coordinate != kShdrNoTemporary && tex.auxiliary != kShdrNoTemporary &&
                tex.reference != kShdrNoTemporary;
    if (done)
    {
        // Three bits per slot, so slot 5 uses bits 15 to 17; slots from 16 up have no field and
        // count as kind 0.
        tex.kind = tex.slot < 16 ? uint32_t((v->key.words[1] >> (3 * tex.slot)) & 7u) : 0u;
        tex.cube = tex.target == kPPTargetCube || tex.target == kPPTargetShadowCube;
        tex.rectangle = tex.target == kPPTargetRect || tex.target == kPPTargetShadowRect;
        tex.buffer = tex.target == kPPTargetBuffer;
        tex.multisample = tex.target == kPPTargetMultisample2D || tex.target == kPPTargetMultisampleArray2D;
        tex.wReference = tex.target == kPPTargetShadowArray2D;
        unsigned opcode = 0;
        // Reads the target flags and kind set above, so it must follow them.
        Classify(step, n, tex, opcode);
        Texture t{step, tex, opcode};
        done = t.Emit();
    }
    // Reached on success and failure alike, in the reverse order of allocation.
    step.Release(tex.reference);
    step.Release(tex.auxiliary);
    step.Release(tex.coordinate);
    return done;
}
