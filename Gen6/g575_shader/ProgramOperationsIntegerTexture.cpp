// Integer-format textures are not filtered by the sampler: doIntSampling does in the shader what a
// nearest-filtered lookup does (normalised coordinate and offsets, level of detail from the
// derivatives or the given level and bias, LOD range, nearest level, wrap modes, border colour)
// and reads one texel with a load, then applies the swizzle of the alpha, luminance,
// luminance-alpha and intensity formats. A fetch adds the base level, clamps the layer, answers
// (0, 0, 0, 1) outside the level and loads.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramOperationSequence.h"
#include "Gen6/g575_shader/ProgramTextureOperations.h"

using namespace GHAL3D;

namespace
{

// Emits the shader instructions for one lookup in an integer texture. doIntSampling derives the
// number of coordinates and the array flag from the target, takes the scratch temporaries and
// calls Run, which emits the stages in a fixed order. The stages pass values to each other through
// numbered temporaries: t0 ends as the load address, t1.x is the level, t5.x the outside flag and
// t6 the size. An IF on t5.x then chooses between Outside and Load when the shader runs. A stage
// returns false as soon as an emit fails.
constexpr uint32_t kHalfAndABit = 0x3F000810; // 0.5 + 2064 ulp: the nearest-level rounding
constexpr uint8_t kXXXX = 0x00, kYYYY = 0x55, kWWWW = 0xFF;

uint8_t Replicate(unsigned c)
{
    return SShaderSwizzle::Make(c, c, c, c).Value;
}

// A swizzle that reads only the components of `mask`: the others repeat the last one before them.
uint8_t MaskSwizzle(unsigned mask)
{
    // Starts at the lowest component in the mask, so leading gaps are filled too: mask 3 gives
    // xyyy, mask 6 gives yyzz and mask 4 gives zzzz. An empty mask ends at wwww.
    unsigned sel[4], last = 0;
    while (last < 3 && !((mask >> last) & 1u))
        ++last;
    for (unsigned c = 0; c < 4; ++c)
    {
        if ((mask >> c) & 1u)
            last = c;
        sel[c] = last;
    }
    return SShaderSwizzle::Make(sel[0], sel[1], sel[2], sel[3]).Value;
}

// Wrap codes of the key: 1 repeat, 2 clamp, 3 clamp to edge, 4 clamp to border, 5 mirrored repeat.
enum : uint32_t
{
    kWrapRepeat = 1,
    kWrapClamp = 2,
    kWrapClampToEdge = 3,
    kWrapBorder = 4,
    kWrapMirror = 5,
};

enum : unsigned
{
    // The order is part of the allocation: doIntSampling fills the first eight entries with
    // scratch temporaries, and the ninth, kLayer, only for arrays. kCoordinate and kAuxiliary come
    // from the caller, and kResult is no register at all.
    kT0 = 0, kT1, kT2, kT3, kT4, kT5, kT6, kT7, kLayer, kCoordinate, kAuxiliary, kResult
};

// State of one lookup while its instructions are emitted. Operands built by S name registers, not
// values, so an operand made early reads whatever the register holds when the instruction using it
// runs.
struct IntSampling
{
    GLROperationStep& step;
    const GLRTextureInstruction& tex;
    // Has no entry for kResult, which is 11 and so one past the end: E tests for it before
    // indexing, and S must not be given it.
    uint16_t reg[11] = {};
    unsigned taken = 0;
    unsigned dims = 1;
    bool array = false;
    bool fetch = false;

    shdrSourceRegister S(unsigned i, uint8_t swizzle = 0xE4, int flags = 0) const
    {
        shdrSourceRegister s;
        initSourceRegisterUsingTemporary(&s, reg[i], swizzle, flags | kShdrSourceComposeSwizzle);
        return s;
    }
    static shdrSourceRegister K(float v) { return GLRSequence::K(v); }
    static shdrSourceRegister U(uint32_t v) { return GLRSequence::U(v); }
    static shdrSourceRegister U4(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return GLRSequence::U4(x, y, z, w); }
    shdrSourceRegister Resource() const { return glrSlotOperand(tex.slot, SHADER_FILE_RESOURCE); }

    // One instruction into register i (kResult: the result destination) with a write mask.
    bool E(unsigned op, unsigned i, unsigned mask, std::initializer_list<const shdrSourceRegister*> s,
           unsigned comparison = 0)
    {
        shdrDestinationRegister d;
        if (i == kResult)
        {
            if (!step.ResultDestination(&d))
                return false;
        }
        else
        {
            initDestinationRegisterUsingTemporary(&d, reg[i]);
            d.token.SetWriteMask(mask);
        }
        return step.Emit(op, &d, s, comparison);
    }
    bool Branch(unsigned op, std::initializer_list<const shdrSourceRegister*> s, unsigned comparison = 0)
    {
        return step.Emit(op, nullptr, s, comparison);
    }

    bool Run();
    bool Coordinate(const shdrSourceRegister& L);
    bool Level(const shdrSourceRegister* L);
    bool Wrap(unsigned mask, uint32_t code, uint8_t swizzle, uint8_t borderSwizzle);
    bool Outside(const shdrSourceRegister& border);
    bool Load();
};

bool IntSampling::Coordinate(const shdrSourceRegister& Lw)
{
    const unsigned m = (1u << dims) - 1u;
    const uint8_t M = MaskSwizzle(m);
    const shdrSourceRegister res = Resource();
    const bool offsets = tex.offsets[0] != 0 || tex.offsets[1] != 0 || tex.offsets[2] != 0;
    const shdrSourceRegister o =
        U4(uint32_t(tex.offsets[0]), uint32_t(tex.offsets[1]), uint32_t(tex.offsets[2]), 0);
    if (!fetch)
    {
        const shdrSourceRegister zero = U(0), T = S(kCoordinate, M), size = S(kT6, M), off = S(kT1, M);
        // Leaves the size of level 0 in t6.xyz and the number of levels in t6.w; Level needs both,
        // so Coordinate has to run first.
        if (!E(kIRResinfoFloat, kT6, SHADER_MASK_XYZW, {&zero, &res}))
            return false;
        // Rectangle coordinates count texels; dividing by the size brings them to the 0 to 1 range
        // that the later stages expect, so 32 of 128 becomes 0.25.
        if (tex.rectangle && !E(SHADER_OPCODE_DIV, kCoordinate, m, {&T, &size}))
            return false;
        return !offsets || (E(SHADER_OPCODE_ITOF, kT1, m, {&o}) && E(SHADER_OPCODE_DIV, kT1, m, {&off, &size}) &&
                            E(SHADER_OPCODE_ADD, kCoordinate, m, {&T, &off}));
    }
    if (tex.explicitLOD)
    {
        shdrSourceRegister level;
        const shdrSourceRegister Tw = S(kCoordinate, kWWWW);
        // The given level goes through w of the coordinate and is added to the base level as an
        // integer: level 2 with base 1 puts 3 in t1.
        if (!step.Source(&level, 0, 0, 3) || !E(SHADER_OPCODE_MOV, kCoordinate, SHADER_MASK_W, {&level}) ||
            !E(SHADER_OPCODE_IADD, kT1, SHADER_MASK_XYZW, {&Tw, &Lw}))
            return false;
    }
    else
    {
        const shdrSourceRegister zero = U(0);
        if (!E(SHADER_OPCODE_MOV, kT1, SHADER_MASK_XYZW, {&zero}))
            return false;
    }
    const shdrSourceRegister T = S(kCoordinate, M);
    return !offsets || E(SHADER_OPCODE_IADD, kCoordinate, m, {&T, &o});
}

// Derivatives, level of detail and the selected level's size (sampling operations).
bool IntSampling::Level(const shdrSourceRegister* L)
{
    const unsigned m = (1u << dims) - 1u;
    const shdrSourceRegister T = S(kCoordinate), Tw = S(kCoordinate, kWWWW), res = Resource();
    const shdrSourceRegister t0 = S(kT0), t1 = S(kT1), t2 = S(kT2), t3 = S(kT3), t4 = S(kT4), t6 = S(kT6);
    const shdrSourceRegister t0w = S(kT0, kWWWW), t2w = S(kT2, kWWWW), t3w = S(kT3, kWWWW);
    const shdrSourceRegister zero = K(0.0f), uzero = U(0);
    // A program without an object counts as not being a fragment program; unless gradients are
    // given, its derivatives are then taken as 0.
    const bool fragment =
        step.variant->program->object && step.variant->program->object->stage == kGLRStageFragment;
    if (tex.gradients)
    {
        shdrSourceRegister dx, dy;
        if (!step.Source(&dx, 0, 0, 3) || !step.Source(&dy, 0, 0, 4) ||
            !E(SHADER_OPCODE_MOV, kT2, SHADER_MASK_XYZW, {&dx}) || !E(SHADER_OPCODE_MOV, kT3, SHADER_MASK_XYZW, {&dy}))
            return false;
    }
    else if (fragment)
    {
        if (!E(SHADER_OPCODE_DDX, kT2, SHADER_MASK_XYZW, {&T}) || !E(SHADER_OPCODE_DDY, kT3, SHADER_MASK_XYZW, {&T}))
            return false;
        if (tex.projective)
        {
            // The derivatives of T / q by the quotient rule.
            const shdrSourceRegister nt1 = S(kT1, 0xE4, kShdrSourceInvertNegate), nt4 = S(kT4, 0xE4, kShdrSourceInvertNegate);
            // t0.w holds 1 / q, and both derivatives become (T' - T q' / q) / q. T = 6, q = 2, T'
            // = 1 and q' = 0.5 give T q' = 3, then 1 - 1.5 = -0.5, then -0.25.
            if (!E(SHADER_OPCODE_RCP, kT0, SHADER_MASK_W, {&Tw}) || !E(SHADER_OPCODE_MUL, kT1, SHADER_MASK_XYZW, {&T, &t2w}) ||
                !E(SHADER_OPCODE_MUL, kT4, SHADER_MASK_XYZW, {&T, &t3w}) ||
                !E(SHADER_OPCODE_MAD, kT1, SHADER_MASK_XYZW, {&t0w, &nt1, &t2}) ||
                !E(SHADER_OPCODE_MAD, kT4, SHADER_MASK_XYZW, {&t0w, &nt4, &t3}) ||
                !E(SHADER_OPCODE_MUL, kT2, SHADER_MASK_XYZW, {&t1, &t0w}) ||
                !E(SHADER_OPCODE_MUL, kT3, SHADER_MASK_XYZW, {&t4, &t0w}))
                return false;
        }
    }
    else if (!E(SHADER_OPCODE_MOV, kT2, SHADER_MASK_XYZW, {&zero}) || !E(SHADER_OPCODE_MOV, kT3, SHADER_MASK_XYZW, {&zero}))
        return false;
    // Components past the coordinates (the layer, stale z and w) take no part in the level.
    if ((fragment || tex.gradients) && dims < 4 &&
        (!E(SHADER_OPCODE_MOV, kT2, 0xFu & ~m, {&zero}) || !E(SHADER_OPCODE_MOV, kT3, 0xFu & ~m, {&zero})))
        return false;
    // Scales the derivatives to texels of level 0: a step of 0.01 across a width of 256 is 2.56
    // texels.
    if (!E(SHADER_OPCODE_MUL, kT2, SHADER_MASK_XYZW, {&t6, &t2}) || !E(SHADER_OPCODE_MUL, kT3, SHADER_MASK_XYZW, {&t6, &t3}))
        return false;
    // Must follow the derivative code, which needs the undivided T, and precede the next step,
    // which may overwrite q in w.
    if (tex.projective && !E(SHADER_OPCODE_DIV, kCoordinate, SHADER_MASK_XYZW, {&T, &Tw}))
        return false;
    // A GLSL program gives the level or bias as an operand; assembly programs carry it in w.
    if ((tex.bias || tex.explicitLOD) && step.glsl)
    {
        shdrSourceRegister v;
        if (!step.Source(&v, 0, 0, 3) || !E(SHADER_OPCODE_MOV, kCoordinate, SHADER_MASK_W, {&v}))
            return false;
    }
    if (tex.rectangle)
    {
        if (!E(SHADER_OPCODE_MOV, kT1, SHADER_MASK_XYZW, {&uzero}))
            return false;
    }
    else
    {
        // As used below, Lx and Ly are the lower and upper limits of the level of detail, Lz is a
        // float bias, and Lw is the base level as an integer.
        const shdrSourceRegister &Lx = L[0], &Ly = L[1], &Lz = L[2], &Lw = L[3];
        if (!tex.explicitLOD)
        {
            const shdrSourceRegister half = K(0.5f);
            // Halving the logarithm of the squared length saves the square root: a derivative 8
            // texels long gives 64, then 6, then λ = 3. With zero derivatives λ ends at the lower
            // limit Lx.
            if (!E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZW, {&uzero}) || !E(SHADER_OPCODE_MOV, kT1, SHADER_MASK_XYZW, {&uzero}) ||
                !E(SHADER_OPCODE_DP4, kT0, m, {&t2, &t2}) || !E(SHADER_OPCODE_DP4, kT1, m, {&t3, &t3}) ||
                !E(SHADER_OPCODE_MAX, kT0, SHADER_MASK_XYZW, {&t0, &t1}) || !E(SHADER_OPCODE_LOG2, kT0, SHADER_MASK_XYZW, {&t0}) ||
                !E(SHADER_OPCODE_MUL, kT0, SHADER_MASK_XYZW, {&t0, &half}))
                return false;
        }
        else if (!E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZW, {&Tw}))
            return false;
        const shdrSourceRegister low = K(-16.0f), high = K(16.0f);
        // The bias is clamped to -16 .. 16 before it is added, and the limits are applied after
        // it: λ = 3 with a bias of 20 becomes 19, which Ly = 5 then lowers to 5.
        if (!(tex.bias ? E(SHADER_OPCODE_ADD, kT1, SHADER_MASK_XYZW, {&Tw, &Lz}) : E(SHADER_OPCODE_MOV, kT1, SHADER_MASK_XYZW, {&Lz})) ||
            !E(SHADER_OPCODE_MAX, kT1, SHADER_MASK_XYZW, {&t1, &low}) || !E(SHADER_OPCODE_MIN, kT1, SHADER_MASK_XYZW, {&t1, &high}) ||
            !E(SHADER_OPCODE_ADD, kT0, SHADER_MASK_XYZW, {&t0, &t1}) || !E(SHADER_OPCODE_MAX, kT0, SHADER_MASK_XYZW, {&t0, &Lx}) ||
            !E(SHADER_OPCODE_MIN, kT0, SHADER_MASK_XYZW, {&t0, &Ly}))
            return false;
        // Level = base + ceil(λ + 0.500123) - 1, at most the last level; the base level when λ <= 0.5.
        const shdrSourceRegister rounding = GLRSequence::Bits(kHalfAndABit);
        const shdrSourceRegister t1x = S(kT1, kXXXX), t1y = S(kT1, kYYYY), minusOne = U(0xFFFFFFFFu);
        const shdrSourceRegister t6w = S(kT6, kWWWW), t0x = S(kT0, kXXXX), half = K(0.5f);
        // For λ = 1.6, base level 2 and 8 levels, t1.x is 2.100123, plus 2 is 4.100123, rounded up
        // 5, minus 1 is 4, and the minimum with 8 - 1 = 7 keeps 4. The final MOVC is needed
        // because λ = 0.5 would otherwise give base + 1, and λ = -3 a level below the base.
        if (!E(SHADER_OPCODE_ADD, kT1, SHADER_MASK_XYZW, {&t0, &rounding}) || !E(SHADER_OPCODE_ITOF, kT1, SHADER_MASK_Y, {&Lw}) ||
            !E(SHADER_OPCODE_ADD, kT1, SHADER_MASK_XYZW, {&t1x, &t1y}) ||
            !E(SHADER_OPCODE_ROUND_PI, kT1, SHADER_MASK_XYZW, {&t1}) || !E(SHADER_OPCODE_FTOI, kT1, SHADER_MASK_XYZW, {&t1}) ||
            !E(SHADER_OPCODE_IADD, kT1, SHADER_MASK_XYZW, {&t1, &minusOne}) ||
            !E(SHADER_OPCODE_FTOI, kT6, SHADER_MASK_W, {&t6}) || !E(SHADER_OPCODE_IADD, kT6, SHADER_MASK_W, {&t6, &minusOne}) ||
            !E(SHADER_OPCODE_IMIN, kT1, SHADER_MASK_X, {&t1, &t6w}) ||
            !E(SHADER_OPCODE_MOVC, kT1, SHADER_MASK_XYZW, {&t0x, &half, &Lw, &t1x}, SHADER_COMPARISON_LE))
            return false;
    }
    const shdrSourceRegister t1x = S(kT1, kXXXX);
    // Replaces the level 0 size in t6 by that of the selected level, still as floats; Load scales
    // the wrapped coordinates by it.
    return E(kIRResinfoFloat, kT6, SHADER_MASK_XYZW, {&t1x, &res});
}

bool IntSampling::Wrap(unsigned mask, uint32_t code, uint8_t swizzle, uint8_t borderSwizzle)
{
    // The wrapped coordinate goes to t0 under the mask, and only the border mode touches t5. A
    // replicated borderSwizzle spreads the flag of one axis over the whole of t5.
    const shdrSourceRegister T = S(kCoordinate, swizzle), Tb = S(kCoordinate, borderSwizzle);
    const shdrSourceRegister t0 = S(kT0, swizzle), t2 = S(kT2), t5 = S(kT5);
    const shdrSourceRegister zero = K(0.0f), one = K(1.0f);
    switch (code)
    {
    case kWrapClamp:
    case kWrapClampToEdge:
        // Within [0, 1]; the index of 1.0 (size) is clamped to the last texel with the others.
        return E(SHADER_OPCODE_MAX, kT2, mask, {&T, &zero}) && E(SHADER_OPCODE_MIN, kT0, mask, {&t2, &one});
    case kWrapBorder:
        // Where the coordinate is inside, t5 keeps its old value, so a flag raised for an earlier
        // axis survives. The range is half open: 0.0 is inside and 1.0 is outside.
        if (!E(SHADER_OPCODE_MAX, kT2, mask, {&T, &zero}) || !E(SHADER_OPCODE_MIN, kT0, mask, {&t2, &one}) ||
            !E(SHADER_OPCODE_MOVC, kT5, SHADER_MASK_XYZW, {&Tb, &zero, &one, &t5}, SHADER_COMPARISON_LT) ||
            !E(SHADER_OPCODE_MOVC, kT5, SHADER_MASK_XYZW, {&Tb, &one, &one, &t5}, SHADER_COMPARISON_GE))
            return false;
        if (mask == SHADER_MASK_XYZ)
        {
            // Folds the flags of the three axes into t5.x, the component Run tests: flags (0, 1,
            // 0) give 1.
            const shdrSourceRegister v = S(kT5, SShaderSwizzle::Make(0, 1, 2, 2).Value);
            return E(SHADER_OPCODE_DP3, kT5, SHADER_MASK_X, {&v, &v});
        }
        if (mask == SHADER_MASK_XY)
        {
            // The two-component product leaves out t5.z, which was set from a component that is no
            // texture coordinate here.
            const shdrSourceRegister v = S(kT5, SShaderSwizzle::Make(0, 1, 1, 1).Value);
            return E(SHADER_OPCODE_DP2, kT5, SHADER_MASK_X, {&v, &v});
        }
        return true;
    case kWrapMirror:
    {
        // mirror(x) = |1 - 2 frac(|x - 1| / 2)|
        const shdrSourceRegister minusOne = K(-1.0f), half = K(0.5f), minusTwo = K(-2.0f);
        const shdrSourceRegister a0 = S(kT0, swizzle, kShdrSourceAbsolute);
        // x = 1.25 gives 0.25, then 0.125, and 1 - 0.25 = 0.75. x = -0.25 gives -1.25, then 0.625,
        // and 1 - 1.25 = -0.25, which the last MOV turns into 0.25.
        return E(SHADER_OPCODE_ADD, kT0, mask, {&T, &minusOne}) && E(SHADER_OPCODE_MUL, kT0, mask, {&a0, &half}) &&
               E(SHADER_OPCODE_FRC, kT0, mask, {&t0}) && E(SHADER_OPCODE_MAD, kT0, mask, {&t0, &minusTwo, &one}) &&
               E(SHADER_OPCODE_MOV, kT0, mask, {&a0});
    }
    default: // repeat, and codes without a wrap of their own
        return E(SHADER_OPCODE_FRC, kT0, mask, {&T});
    }
}

// The value outside the texture: (0, 0, 0, 1) for a fetch, the border colour of the format.
bool IntSampling::Outside(const shdrSourceRegister& B)
{
    if (fetch)
    {
        const shdrSourceRegister v = U4(0, 0, 0, 1);
        return E(SHADER_OPCODE_MOV, kResult, 0, {&v});
    }
    const shdrSourceRegister t0 = S(kT0);
    shdrSourceRegister b = B;
    // The cases follow the kinds in kSwizzles of Load, so that border and texel share one layout:
    // kind 4 repeats one component over xyz and sets w apart in both. The constants are integers,
    // so kind 3 has 1 in w, not 1.0.
    switch (tex.kind)
    {
    case 2:
    {
        const shdrSourceRegister zero = U(0);
        return E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZW, {&zero}) && E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_W, {&B}) &&
               E(SHADER_OPCODE_MOV, kResult, 0, {&t0});
    }
    case 3:
    {
        const shdrSourceRegister one = U(1);
        b.token.SetSwizzle(SShaderSwizzle{kXXXX});
        return E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZW, {&one}) && E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZ, {&b}) &&
               E(SHADER_OPCODE_MOV, kResult, 0, {&t0});
    }
    case 4:
        b.token.SetSwizzle(SShaderSwizzle::Make(0, 0, 0, 3));
        return E(SHADER_OPCODE_MOV, kResult, 0, {&b});
    case 5:
        b.token.SetSwizzle(SShaderSwizzle{kXXXX});
        return E(SHADER_OPCODE_MOV, kResult, 0, {&b});
    default:
        return E(SHADER_OPCODE_MOV, kResult, 0, {&B});
    }
}

// Texel indices, level and layer into t0, then the load and the swizzle of the format.
bool IntSampling::Load()
{
    const unsigned m = (1u << dims) - 1u;
    const shdrSourceRegister res = Resource();
    if (!fetch)
    {
        // Texel indices, kept within 0 .. size - 1: a wrapped 1.0 (clamp, mirrored repeat) or a
        // fraction whose float value is 1.0 reaches index size.
        const shdrSourceRegister t0 = S(kT0, MaskSwizzle(m)), t6 = S(kT6, MaskSwizzle(m)), t7 = S(kT7, MaskSwizzle(m));
        const shdrSourceRegister uzero = U(0), minusOne = U(0xFFFFFFFFu);
        // With size 64, a coordinate of 0.5 gives index 32, and 1.0 gives 64, which the last IMIN
        // lowers to 63.
        if (!E(SHADER_OPCODE_MUL, kT0, m, {&t0, &t6}) || !E(SHADER_OPCODE_FTOI, kT0, m, {&t0}) ||
            !E(SHADER_OPCODE_IMAX, kT0, m, {&t0, &uzero}) || !E(SHADER_OPCODE_FTOI, kT7, m, {&t6}) ||
            !E(SHADER_OPCODE_IADD, kT7, m, {&t7, &minusOne}) || !E(SHADER_OPCODE_IMIN, kT0, m, {&t0, &t7}))
            return false;
    }
    const shdrSourceRegister t1x = S(kT1, kXXXX), layer = S(kLayer, kXXXX), t0 = S(kT0);
    // The load address carries the level in w. The layer goes into the component after the
    // coordinates: y for a one-dimensional array, z for a two-dimensional one.
    if (!E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_W, {&t1x}) ||
        (array && !E(SHADER_OPCODE_MOV, kT0, 1u << dims, {&layer})))
        return false;
    if (tex.multisample)
    {
        // The caller supplies the sample index in the auxiliary register; the swizzle by kind is
        // not applied on this path.
        const shdrSourceRegister sample = S(kAuxiliary);
        return E(SHADER_OPCODE_LD_MS, kResult, 0, {&t0, &res, &sample});
    }
    if (tex.kind == 1)
        return E(SHADER_OPCODE_LD, kResult, 0, {&t0, &res});
    static const uint8_t kSwizzles[6] = {0xE4, 0xE4, 0x15, 0xC0, 0x40, 0x00}; // yyyx xxxw xxxy xxxx
    const shdrSourceRegister texel = S(kT1, tex.kind < 6 ? kSwizzles[tex.kind] : 0xE4);
    // The texel can take over t1 because the level has already been copied to t0. Kind 2 turns a
    // texel (7, 0, 0, 1) into (0, 0, 0, 7).
    return E(SHADER_OPCODE_LD, kT1, SHADER_MASK_XYZW, {&t0, &res}) && E(SHADER_OPCODE_MOV, kResult, 0, {&texel});
}

bool IntSampling::Run()
{
    const unsigned m = (1u << dims) - 1u;
    const uint8_t M = MaskSwizzle(m);
    // Row 0 holds the four level parameters and row 1 the border colour.
    const int32_t* rows = step.variant->program->translation.integerTextureConstant[tex.unit];
    shdrSourceRegister L[4], B;
    for (unsigned c = 0; c < 4; ++c)
        if (!glrUnitConstant(step, rows[0], &L[c], Replicate(c)))
            return false;
    if (!glrUnitConstant(step, rows[1], &B))
        return false;
    const shdrSourceRegister zero = K(0.0f), uzero = U(0), minusOne = U(0xFFFFFFFFu);
    // t5 must start at 0, since the later tests only raise flags and wrap modes other than border
    // never write it.
    if (!E(SHADER_OPCODE_MOV, kT5, SHADER_MASK_XYZW, {&zero}))
        return false;
    if (array)
    {
        // With three coordinates the layer sits in w, which Coordinate or Level may overwrite with
        // a level or bias, so it is saved first.
        const shdrSourceRegister c = S(kCoordinate, Replicate(dims));
        if (!E(fetch ? SHADER_OPCODE_MOV : SHADER_OPCODE_FTOI, kLayer, SHADER_MASK_X, {&c}))
            return false;
    }
    if (!Coordinate(L[3]) || (!fetch && !Level(L)))
        return false;
    const shdrSourceRegister t1x = S(kT1, kXXXX), res = Resource();
    if (fetch)
    {
        shdrSourceRegister size;
        // A fetch compares integers, so it reads the size with RESINFO instead of the float form;
        // a buffer takes its size from a constant.
        if (tex.buffer ? (!glrUnitConstant(step, step.variant->program->translation.bufferSizeConstant[tex.unit], &size) ||
                          !E(SHADER_OPCODE_MOV, kT6, SHADER_MASK_XYZW, {&size}))
                       : !E(SHADER_OPCODE_RESINFO, kT6, SHADER_MASK_XYZW, {&t1x, &res}))
            return false;
    }
    if (array)
    {
        const unsigned c = 1u << dims;
        const shdrSourceRegister t6 = S(kT6), layer = S(kLayer, kXXXX), t6c = S(kT6, Replicate(dims));
        // With a layer count of 4 in t6, layer 7 becomes 3 and layer -1 becomes 0. The sampling
        // path holds the size as floats and so converts this component first.
        if ((!fetch && !E(SHADER_OPCODE_FTOI, kT6, c, {&t6})) || !E(SHADER_OPCODE_IMAX, kLayer, SHADER_MASK_X, {&layer, &uzero}) ||
            !E(SHADER_OPCODE_IADD, kT6, c, {&t6, &minusOne}) || !E(SHADER_OPCODE_IMIN, kLayer, SHADER_MASK_X, {&layer, &t6c}))
            return false;
    }
    if (fetch)
    {
        // Outside the level in x and y, and in z for three dimensions.
        const shdrSourceRegister T = S(kCoordinate), t6 = S(kT6), t7 = S(kT7), t5 = S(kT5), one = K(1.0f);
        // t0 receives the load address here, because a fetch does not run Wrap. With a width of
        // 16, x = 15 passes, while 16 and -1 raise the flag.
        if (!E(SHADER_OPCODE_MOV, kT0, SHADER_MASK_XYZW, {&T}) || !E(SHADER_OPCODE_MOV, kT7, SHADER_MASK_XYZW, {&t6}) ||
            !E(SHADER_OPCODE_IMOVC, kT5, SHADER_MASK_XYZW, {&T, &uzero, &one, &t5}, SHADER_COMPARISON_LT) ||
            !E(SHADER_OPCODE_IMOVC, kT5, SHADER_MASK_XYZW, {&T, &t7, &one, &t5}, SHADER_COMPARISON_GE))
            return false;
        if (dims == 2)
        {
            const shdrSourceRegister v = S(kT5, SShaderSwizzle::Make(0, 1, 1, 1).Value);
            if (!E(SHADER_OPCODE_DP2, kT5, SHADER_MASK_X, {&v, &v}))
                return false;
        }
        else if (dims == 3)
        {
            const shdrSourceRegister v = S(kT5, SShaderSwizzle::Make(0, 1, 2, 2).Value);
            if (!E(SHADER_OPCODE_DP3, kT5, SHADER_MASK_X, {&v, &v}))
                return false;
        }
    }
    else
    {
        uint32_t code[3];
        // The key keeps 3 bits per slot and one word per axis: slot 2 reads bits 6 to 8 of words
        // 2, 3 and 4. The wrap modes are therefore fixed when the shader is translated, not read
        // when it runs.
        for (unsigned k = 0; k < 3; ++k)
            code[k] = uint32_t((step.variant->key.words[2 + k] >> (3 * tex.slot)) & 7u);
        // Equal modes on the axes in use need one vector sequence; otherwise each axis gets its
        // own, with its flag replicated so that it reaches t5.x.
        const bool single = dims == 1 || (dims == 2 && code[0] == code[1]) ||
                            (dims == 3 && code[0] == code[1] && code[1] == code[2]);
        if (single)
        {
            if (!Wrap(m, code[0], M, SShaderSwizzle::Make(0, 1, 2, 2).Value))
                return false;
        }
        else
            for (unsigned k = 0; k < dims; ++k)
                if (!Wrap(1u << k, code[k], Replicate(k), Replicate(k)))
                    return false;
    }
    const shdrSourceRegister t5x = S(kT5, kXXXX);
    // t5.x holds 0.0 or a positive float, so comparing it with an integer 0 works: 0.0 has all
    // bits clear.
    return Branch(SHADER_OPCODE_IF_CMP, {&t5x, &uzero}, SHADER_COMPARISON_NE) && Outside(B) &&
           Branch(SHADER_OPCODE_ELSE, {}) && Load() && Branch(SHADER_OPCODE_ENDIF, {});
}

} // namespace

bool doIntSampling(GLROperationStep& step, const GLRTextureInstruction& tex)
{
    // The unit indexes the constant tables in Run, so it has to be checked before anything is
    // emitted.
    if (tex.target > kPPTargetShadowArrayCube || tex.unit >= kGLRProgramUnits)
        return false;
    IntSampling s{step, tex};
    switch (tex.target)
    {
    case kPPTarget1D:
    case kPPTargetShadow1D:
    case kPPTargetBuffer:
        s.dims = 1;
        break;
    case kPPTargetArray1D:
    case kPPTargetShadowArray1D:
        s.dims = 1;
        s.array = true;
        break;
    case kPPTargetArray2D:
    case kPPTargetShadowArray2D:
    case kPPTargetMultisampleArray2D:
        s.dims = 2;
        s.array = true;
        break;
    case kPPTarget3D:
    case kPPTargetCube:
    case kPPTargetShadowCube:
        s.dims = 3;
        break;
    case kPPTargetArrayCube:
    case kPPTargetShadowArrayCube:
        s.dims = 3;
        s.array = true;
        break;
    default:
        s.dims = 2;
        break;
    }
    s.fetch = step.opcode == PPSTREAM_TEXEL_FETCH;
    // Coordinate and Level write to this register, so it must be a temporary the caller can spare,
    // not one whose value is needed afterwards.
    s.reg[kCoordinate] = tex.coordinate;
    s.reg[kAuxiliary] = tex.auxiliary;
    const unsigned count = s.array ? 9u : 8u;
    bool done = true;
    for (; s.taken < count && done; ++s.taken)
        done = (s.reg[s.taken] = step.Scratch()) != kShdrNoTemporary;
    done = done && s.Run();
    // Temporaries go back in reverse order of taking, whether Run succeeded or failed.
    while (s.taken > 0)
        step.Release(s.reg[--s.taken]);
    return done;
}
