// Code the translation driver adds around a program for the GL state of the variant: the
// fixed-function position with the window position of a smoothed point, the eye position and
// distances of user clip planes, the broadcast colour default, fragment point-smoothing coverage,
// the point size and the closing END.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramDriver.h"

using namespace GHAL3D;

namespace
{

// Builds one instruction and appends it to the shader. A null d leaves out the destination, which
// IF, ELSE, ENDIF and DISCARD need. The sources take slots 0, 1, 2 and so on in list order, so the
// order inside a caller's braces is the operand order. It returns false when AddInstruction fails,
// and callers chain on that result, so nothing further is emitted after a failure.
bool Emit(CShader* shader, unsigned opcode, const shdrDestinationRegister* d,
          std::initializer_list<const shdrSourceRegister*> s, unsigned comparison = 0, unsigned test = 0)
{
    CShaderInstruction ins;
    SShaderOpcodeToken token = {0};
    token.SetOpcode(opcode);
    token.SetComparison(comparison);
    token.SetTest(test);
    ins.Init();
    ins.SetHeader(token);
    if (d)
        setupDestination(ins, d, 0);
    unsigned short slot = 0;
    for (const shdrSourceRegister* src : s)
        setupSource(ins, src, slot++);
    return Succeeded(shader->AddInstruction(ins));
}

void Temporary(shdrDestinationRegister* d, int32_t t, unsigned mask)
{
    initDestinationRegisterUsingTemporary(d, t);
    d->token.SetWriteMask(mask);
}

// The register is first set up as a temporary and then moved to the output file, so r is the plain
// register number within that file. Nothing here checks that r was declared.
void Output(shdrDestinationRegister* d, unsigned r, unsigned mask)
{
    initDestinationRegisterUsingTemporary(d, int(r));
    d->token.SetFile(SHADER_FILE_OUTPUT);
    d->token.SetWriteMask(mask);
}

void Input(shdrSourceRegister* s, unsigned r)
{
    initSourceRegisterUsingTemporary(s, int(r), 0, 0);
    s->token.SetFile(SHADER_FILE_INPUT);
}

// A swizzle holds two bits for each of four lanes, so multiplying by 0x55 puts the same component
// in all four: component 1 gives 0x55 (yyyy) and component 3 gives 0xFF (wwww). The component must
// be 0 to 3.
void Replicate(shdrSourceRegister* s, int32_t t, unsigned component)
{
    initSourceRegisterUsingTemporary(s, t, int(component * 0x55u), kShdrSourceComposeSwizzle);
}

// DP4 into component `component` of temporary t: the position input with table entry `row`.
bool PositionDot(GLRDriver& d, int32_t t, unsigned component, int32_t row)
{
    // The write mask is a single bit, 1 << component, so four calls with components 0 to 3 fill
    // the whole vector and none disturbs another's result. The row is an absolute table entry and
    // is not checked here; callers test it with MatrixRows first.
    shdrDestinationRegister dst;
    shdrSourceRegister pos, c;
    Temporary(&dst, t, 1u << component);
    Input(&pos, unsigned(d.program->translation.positionInput));
    glrConstantSource(d.variant, uint32_t(row), &c);
    return Emit(d.shader, SHADER_OPCODE_DP4, &dst, {&pos, &c});
}

// First table entry of a matrix's rows: the program's own rows or the generated ones.
bool MatrixRows(const GLRDriver& d, int32_t first)
{
    // Tests that four rows starting at first lie inside the variant's constant table. With 8
    // entries, first = 4 passes and first = 5 fails. The sign test must come first, because -1
    // would turn into a huge unsigned value whose sum wraps round to 3.
    return first >= 0 && uint32_t(first) + 4 <= d.variant->constantEntries;
}

// The vertex's window position into output 14: t holds the clip position, u is free.
bool WindowPosition(GLRDriver& d, uint16_t t, uint16_t u)
{
    // Computes xy / w * scale + offset, with the scale in entry vertexWindowConstant and the
    // offset in the one after it. Clip x = 2 with w = 4 gives 0.5; a scale and offset of 320 then
    // give 480. The xy of t are overwritten on the way, so the clip position must already be in
    // output 0 before this runs.
    const GLRProgramTranslation& f = d.program->translation;
    const uint32_t window = uint32_t(d.compiler->vertexWindowConstant);
    shdrDestinationRegister dst;
    shdrSourceRegister a, b;
    Temporary(&dst, u, SHADER_MASK_XYZW);
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    if (!Emit(d.shader, SHADER_OPCODE_RCP, &dst, {&a}))
        return false;
    // Only u.w, which is 1 / w, is used from the reciprocal. The mask keeps z and w of t out of
    // the divide, scale and offset.
    Temporary(&dst, t, SHADER_MASK_XY);
    Replicate(&b, u, 3);
    if (!Emit(d.shader, SHADER_OPCODE_MUL, &dst, {&a, &b}))
        return false;
    glrConstantSource(d.variant, window, &b);
    if (!Emit(d.shader, SHADER_OPCODE_MUL, &dst, {&a, &b}))
        return false;
    glrConstantSource(d.variant, window + 1, &b);
    if (!Emit(d.shader, SHADER_OPCODE_ADD, &dst, {&a, &b}))
        return false;
    // Mirrors y as windowHeight - y: a height of 600 turns 150 into 450. It must follow the scale
    // and offset, because the height is in window units.
    if (f.flipWindowY)
    {
        Temporary(&dst, t, SHADER_MASK_Y);
        initSourceRegisterUsingTemporary(&a, t, 0, kShdrSourceInvertNegate);
        initSourceRegisterFloat(&b, float(f.windowHeight));
        if (!Emit(d.shader, SHADER_OPCODE_ADD, &dst, {&a, &b}))
            return false;
    }
    // This writes z and w too, still as clip values. When the program has a point size,
    // glrEmitClosingCode later replaces them with the radius and its square, which the fragment
    // side reads.
    Output(&dst, 14, SHADER_MASK_XYZW);
    initSourceRegisterUsingTemporary(&a, t, 0, 0);
    return Emit(d.shader, SHADER_OPCODE_MOV, &dst, {&a});
}

// Builds the point-smoothing coverage of a fragment; T6-T11 are t + 0 .. t + 5.
class Smoothing
{
public:
    Smoothing(GLRDriver& d, uint16_t t) : m_D(d), m_T(t) {}

    // The test works on squared distances, so no square root is needed. With radius r and distance
    // d, T8.x becomes r*r - d*d, and T11 holds the values it is compared with at the coverage
    // steps. T9.x is the last difference, T9.y the current condition and T9.z the resulting
    // coverage. The program's colour must already be in color0Replacement.
    bool Run()
    {
        const GLRProgramTranslation& f = m_D.program->translation;
        const ShaderInfoRec* v = m_D.variant;
        shdrSourceRegister a, b;
        // With key bit 10 clear, the squared radius and the thresholds come ready-made from two
        // constant entries. Otherwise they are derived in each fragment from the radius in input
        // 14. Both branches must leave the same layout in T10.x and T11.
        if (!glrKeyBit(v, 10))
        {
            const uint32_t window = uint32_t(m_D.compiler->fragmentWindowConstant);
            glrConstantSource(v, window, &a);
            glrConstantSource(v, window + 1, &b);
            if (!Op(SHADER_OPCODE_MOV, T(10), SHADER_MASK_XYZW, {&a}) ||
                !Op(SHADER_OPCODE_MOV, T(11), SHADER_MASK_XYZW, {&b}))
                return false;
        }
        else
        {
            // Input 14 carries the radius r in z and r*r in w. The thresholds come from expanding
            // (r - 0.5)², (r + 0.5)², (r + 0.25)² and (r - 0.25)², each compared with d*d. For r =
            // 2, T10.x is 4 and T11 is (1.75, -2.25, -1.0625, 0.9375).
            shdrSourceRegister z, negZ, w, quarter, half, sixteenth, t10w, negT10w;
            In14(&w, 3, 0);
            In14(&z, 2, 0);
            In14(&negZ, 2, kShdrSourceInvertNegate);
            initSourceRegisterFloat(&quarter, -0.25f);
            initSourceRegisterFloat(&half, 0.5f);
            initSourceRegisterFloat(&sixteenth, -0.0625f);
            Replicate(&t10w, T(10), 3);
            initSourceRegisterUsingTemporary(&negT10w, T(10), 0xFF, kShdrSourceComposeSwizzle | kShdrSourceInvertNegate);
            // T10.w receives r / 2 and is read by the two instructions after it, so this order
            // must stay.
            if (!Op(SHADER_OPCODE_MOV, T(10), SHADER_MASK_X, {&w}) ||
                !Op(SHADER_OPCODE_ADD, T(11), SHADER_MASK_X, {&z, &quarter}) ||
                !Op(SHADER_OPCODE_ADD, T(11), SHADER_MASK_Y, {&negZ, &quarter}) ||
                !Op(SHADER_OPCODE_MUL, T(10), SHADER_MASK_W, {&z, &half}) ||
                !Op(SHADER_OPCODE_ADD, T(11), SHADER_MASK_Z, {&negT10w, &sixteenth}) ||
                !Op(SHADER_OPCODE_ADD, T(11), SHADER_MASK_W, {&t10w, &sixteenth}))
                return false;
        }
        // The fragment position comes from input 0 and the point centre from the xy of input 14.
        // In14 replicates one component, so the identity swizzle is put back to subtract x and y
        // separately. The z and w of the difference mean nothing, which is why the length uses
        // DP2.
        shdrSourceRegister pos, neg14, t6;
        Input(&pos, 0);
        In14(&neg14, 0, kShdrSourceInvertNegate);
        neg14.token.SetSwizzle(g_cIdentityShaderSwizzle);
        initSourceRegisterUsingTemporary(&t6, T(6), 0, 0);
        // T7.x is d*d and T8.x is r*r - d*d. If T8.x is at least T11.x, the fragment is no farther
        // than r - 0.5 from the centre and gets full coverage.
        if (!Op(SHADER_OPCODE_ADD, T(6), SHADER_MASK_XYZW, {&pos, &neg14}) ||
            !Op(SHADER_OPCODE_DP2, T(7), SHADER_MASK_X, {&t6, &t6}) || !Difference(T(8), 10, 0, 7, 0) ||
            !Difference(T(9), 8, 0, 11, 0) || !Select(SHADER_COMPARISON_GE, 9, 0, 1.0f, 0.0f) ||
            !If(SHADER_TEST_NONZERO) || !Set(1.0f) || !Else())
            return false;
        shdrSourceRegister t9y;
        Replicate(&t9y, T(9), 1);
        // Beyond r + 0.5 the fragment is discarded, and the IF on zero tests the same T9.y so that
        // the rest is skipped for it. Nearer fragments are graded in bands a quarter wide: 0.125
        // and 0.375 outside the radius, 0.5 exactly on it, 0.625 and 0.875 inside. For r = 2 and d
        // = 1.6, T8.x is 1.44: below 1.75, above 0 and above 0.9375, so the coverage is 0.875.
        if (!Difference(T(9), 8, 0, 11, 1) || !Select(SHADER_COMPARISON_LT, 9, 0, 1.0f, 0.0f) ||
            !Emit(m_D.shader, SHADER_OPCODE_DISCARD, nullptr, {&t9y}, 0, SHADER_TEST_NONZERO) ||
            !If(SHADER_TEST_ZERO) || !Select(SHADER_COMPARISON_LT, 8, 0, 1.0f, 0.0f) || !If(SHADER_TEST_NONZERO) ||
            !Difference(T(9), 8, 0, 11, 2) || !Coverage(0.125f, 0.375f) || !Else() ||
            !Select(SHADER_COMPARISON_GT, 8, 0, 1.0f, 0.0f) || !If(SHADER_TEST_NONZERO) ||
            !Difference(T(9), 8, 0, 11, 3) || !Coverage(0.625f, 0.875f) || !Else() || !Set(0.5f))
            return false;
        // Closes the four IF blocks opened above. Adding or removing an If() there means changing
        // this count as well.
        for (unsigned k = 0; k < 4; ++k)
            if (!Emit(m_D.shader, SHADER_OPCODE_ENDIF, nullptr, {}))
                return false;
        shdrDestinationRegister dst;
        shdrSourceRegister colour, alpha, coverage;
        // The whole colour is copied first, then alpha alone is written again as alpha * coverage.
        // In the other order the copy would undo the scaling.
        Output(&dst, 0, SHADER_MASK_XYZW);
        initSourceRegisterUsingTemporary(&colour, f.color0Replacement, 0, 0);
        if (!Emit(m_D.shader, SHADER_OPCODE_MOV, &dst, {&colour}))
            return false;
        Output(&dst, 0, SHADER_MASK_W);
        Replicate(&alpha, f.color0Replacement, 3);
        Replicate(&coverage, T(9), 2);
        return Emit(m_D.shader, SHADER_OPCODE_MUL, &dst, {&alpha, &coverage});
    }

private:
    // Maps the names T6 to T11 onto the allocated block: with m_T = 12, T(6) is 12 and T(9) is 15.
    int32_t T(unsigned n) const { return int32_t(m_T) + int32_t(n) - 6; }

    void In14(shdrSourceRegister* s, unsigned component, int flags) const
    {
        Input(s, 14);
        s->token.SetSwizzle(SShaderSwizzle{uint8_t(component * 0x55u)});
        s->token.SetNegate((flags & kShdrSourceInvertNegate) != 0);
    }
    bool Op(unsigned opcode, int32_t t, unsigned mask, std::initializer_list<const shdrSourceRegister*> s)
    {
        shdrDestinationRegister dst;
        Temporary(&dst, t, mask);
        return Emit(m_D.shader, opcode, &dst, s);
    }
    // t.x = T(a).ca - T(b).cb
    bool Difference(int32_t t, unsigned a, unsigned ca, unsigned b, unsigned cb)
    {
        shdrSourceRegister x, y;
        Replicate(&x, T(a), ca);
        initSourceRegisterUsingTemporary(&y, T(b), int(cb * 0x55u), kShdrSourceComposeSwizzle | kShdrSourceInvertNegate);
        return Op(SHADER_OPCODE_ADD, t, SHADER_MASK_X, {&x, &y});
    }
    // T9.y = (T(a).ca compared with 0) ? yes : no
    bool Select(unsigned comparison, unsigned a, unsigned ca, float yes, float no)
    {
        // T9.y is shared by every Select call, so each result has to be used by If or DISCARD
        // before the next Select.
        shdrSourceRegister x, zero, y, n;
        Replicate(&x, T(a), ca);
        initSourceRegisterFloat(&zero, 0.0f);
        initSourceRegisterFloat(&y, yes);
        initSourceRegisterFloat(&n, no);
        shdrDestinationRegister dst;
        Temporary(&dst, T(9), SHADER_MASK_Y);
        return Emit(m_D.shader, SHADER_OPCODE_MOVC, &dst, {&x, &zero, &y, &n}, comparison);
    }
    // T9.z = (T9.x < 0) ? below : above
    bool Coverage(float below, float above)
    {
        // Writes z rather than y, leaving the condition in T9.y untouched. The caller must have
        // put the band's difference in T9.x with Difference just before.
        shdrSourceRegister x, zero, y, n;
        Replicate(&x, T(9), 0);
        initSourceRegisterFloat(&zero, 0.0f);
        initSourceRegisterFloat(&y, below);
        initSourceRegisterFloat(&n, above);
        shdrDestinationRegister dst;
        Temporary(&dst, T(9), SHADER_MASK_Z);
        return Emit(m_D.shader, SHADER_OPCODE_MOVC, &dst, {&x, &zero, &y, &n}, SHADER_COMPARISON_LT);
    }
    bool Set(float value)
    {
        shdrSourceRegister s;
        initSourceRegisterFloat(&s, value);
        return Op(SHADER_OPCODE_MOV, T(9), SHADER_MASK_Z, {&s});
    }
    bool If(unsigned test)
    {
        shdrSourceRegister y;
        Replicate(&y, T(9), 1);
        return Emit(m_D.shader, SHADER_OPCODE_IF, nullptr, {&y}, 0, test);
    }
    bool Else() { return Emit(m_D.shader, SHADER_OPCODE_ELSE, nullptr, {}); }

    GLRDriver& m_D;
    uint16_t m_T;
};

} // namespace

// Returns true without emitting anything when the program is not position invariant, so false
// means a real failure. It relies on positionInput, which the vertex input declarations set.
bool glrEmitFixedFunctionPosition(GLRDriver& d)
{
    GLRProgramTranslation& f = d.program->translation;
    if (!(f.optionFlags & kGLROptionPositionInvariant))
        return true;
    if (d.stage != kGLRStageVertex || f.positionInput < 0 || !MatrixRows(d, f.mvpFirstRow))
        return false;
    const bool window = glrKeyBit(d.variant, 9);
    if (window && d.compiler->vertexWindowConstant < 0)
        return false;
    // The position is built in a temporary because it is needed twice: for output 0 and, with key
    // bit 9 set, as the input to WindowPosition, which then changes it. From here on failures go
    // through ok, so the temporary is released on each path.
    const uint16_t t = allocTemporaryRegister(d.shader, d.variant, 1);
    if (t == kShdrNoTemporary)
        return false;
    bool ok = true;
    for (unsigned r = 0; r < 4 && ok; ++r)
        ok = PositionDot(d, t, r, f.mvpFirstRow + int32_t(r));
    shdrDestinationRegister dst;
    shdrSourceRegister s;
    Output(&dst, 0, SHADER_MASK_XYZW);
    initSourceRegisterUsingTemporary(&s, t, 0, 0);
    ok = ok && Emit(d.shader, SHADER_OPCODE_MOV, &dst, {&s});
    if (ok && window)
        ok = WindowPosition(d, t, uint16_t(t + 1));
    releaseTemporaryRegister(d.variant, t);
    return ok;
}

bool glrEmitEyePosition(GLRDriver& d)
{
    GLRProgramTranslation& f = d.program->translation;
    if (d.stage != kGLRStageVertex || !glrClipPlaneBits(d.variant) || !(f.optionFlags & kGLROptionPositionInvariant))
        return true;
    if (f.clipTemporary < 0 || !MatrixRows(d, f.modelViewFirstRow))
        return false;
    // The unsigned counter runs 3, 2, 1, 0 and stops without wrapping into the body. Each DP4
    // writes its own component and reads only the input and the table, so the order does not
    // affect the result.
    for (unsigned r = 4; r-- > 0;)
        if (!PositionDot(d, f.clipTemporary, r, f.modelViewFirstRow + int32_t(r)))
            return false;
    return true;
}

bool addUserClipPlanesVertexGeometryShader(_GLRKorvaCompiler* compiler, CShader* shader, ShaderInfoRec* variant,
                                           bool)
{
    const GLRProgramTranslation& f = variant->program->translation;
    // With no clip vertex, no clip distances and no generated position, there is nothing to
    // measure against a plane. Each enabled plane then gets the constant distance 1.0, which is
    // positive and so clips nothing.
    const bool neverClips = f.clipVertexOutput < 0 && f.clipDistanceOutput < 0 &&
                            !(f.optionFlags & kGLROptionPositionInvariant);
    const bool copies = (f.optionFlags & (kGLROptionNVVertex2 | kGLROptionNVVertex3)) != 0;
    for (unsigned i = 0; i < kGLRClipPlanes; ++i)
    {
        const GLRClipPlaneRec& plane = compiler->clipPlanes[i];
        if (!plane.enabled)
            continue;
        shdrDestinationRegister dst;
        shdrSourceRegister a, b;
        Output(&dst, plane.distanceOutput, plane.componentMask);
        bool ok;
        if (neverClips)
        {
            initSourceRegisterFloat(&a, 1.0f);
            ok = Emit(shader, SHADER_OPCODE_MOV, &dst, {&a});
        }
        else if (f.clipTemporary < 0)
            ok = false;
        else if (!copies)
        {
            // The distance is the dot product of the plane's constant and the position in
            // clipTemporary. For a position-invariant program glrEmitEyePosition fills that
            // temporary, so it has to run first.
            if (plane.constantIndex < 0 || uint32_t(plane.constantIndex) >= variant->constantEntries)
                return false;
            glrConstantSource(variant, uint32_t(plane.constantIndex), &a);
            initSourceRegisterUsingTemporary(&b, f.clipTemporary, 0, 0);
            ok = Emit(shader, SHADER_OPCODE_DP4, &dst, {&a, &b});
        }
        else
        {
            // Here the temporaries already hold distances, packed four to a register: plane 5 is
            // read from clipTemporary + 1, component y.
            Replicate(&a, f.clipTemporary + int32_t(i / 4), i % 4);
            ok = Emit(shader, SHADER_OPCODE_MOV, &dst, {&a});
        }
        if (!ok)
            return false;
    }
    return true;
}

bool glrEmitClosingCode(GLRDriver& d)
{
    ShaderInfoRec* v = d.variant;
    GLRProgramTranslation& f = d.program->translation;
    shdrDestinationRegister dst;
    shdrSourceRegister a, b;
    // The set of enabled planes is mixed into opcodeHash, so variants that differ only in their
    // planes normally hash differently.
    if (d.stage != kGLRStageFragment && glrClipPlaneBits(v))
    {
        v->opcodeHash = v->opcodeHash * 65599u + glrClipPlaneBits(v);
        if (!addUserClipPlanesVertexGeometryShader(d.compiler, d.shader, v, d.stage == kGLRStageGeometry))
            return false;
    }
    // Matches when, of the nine key bits from bit 27 up, the lower eight are clear and the top one
    // is set. The colour temporary is then overwritten with 1.0. This comes before smoothing, so a
    // coverage multiply that reads the same temporary sees the new value.
    if (d.stage == kGLRStageFragment && ((v->key.words[0] >> 27) & 0x1FFu) == 0x100u && f.broadcastColorTemporary >= 0)
    {
        Temporary(&dst, f.broadcastColorTemporary, SHADER_MASK_XYZW);
        initSourceRegisterFloat(&a, 1.0f);
        if (!Emit(d.shader, SHADER_OPCODE_MOV, &dst, {&a}))
            return false;
    }
    if (d.stage == kGLRStageFragment && glrKeyBit(v, 9))
    {
        // Smoothing needs the colour in a temporary, because it reads it back to scale alpha. The
        // window constants matter only while key bit 10 is clear.
        if (f.color0Replacement < 0 || (!glrKeyBit(v, 10) && d.compiler->fragmentWindowConstant < 0))
            return false;
        const uint16_t t = allocTemporaryRegister(d.shader, v, 5);
        if (t == kShdrNoTemporary)
            return false;
        const bool ok = Smoothing(d, t).Run();
        releaseTemporaryRegister(v, t);
        if (!ok)
            return false;
    }
    // For a size of 4, output 1 gets 5.5, output 14.z the radius 2 and output 14.w its square 4.
    // Smoothing reads that z and w when key bit 10 is set.
    if (f.pointSizeReplacement >= 0)
    {
        const int32_t p = f.pointSizeReplacement;
        Output(&dst, 1, SHADER_MASK_XYZW);
        initSourceRegisterUsingTemporary(&a, p, 0, 0);
        initSourceRegisterFloat(&b, 1.5f);
        if (!Emit(d.shader, SHADER_OPCODE_ADD, &dst, {&a, &b}))
            return false;
        // Halves the size in place, so the sum for output 1 has to be emitted before this while p
        // still holds the full size.
        Temporary(&dst, p, SHADER_MASK_X);
        initSourceRegisterFloat(&b, 0.5f);
        if (!Emit(d.shader, SHADER_OPCODE_MUL, &dst, {&a, &b}))
            return false;
        Output(&dst, 14, SHADER_MASK_Z);
        Replicate(&a, p, 0);
        if (!Emit(d.shader, SHADER_OPCODE_MOV, &dst, {&a}))
            return false;
        Output(&dst, 14, SHADER_MASK_W);
        if (!Emit(d.shader, SHADER_OPCODE_MUL, &dst, {&a, &a}))
            return false;
    }
    // END goes in last, after the clip, colour, smoothing and point-size code, so nothing may be
    // appended to the shader after this function succeeds.
    CShaderInstruction end;
    end.Init();
    SShaderOpcodeToken token = {0};
    token.SetOpcode(SHADER_OPCODE_END);
    end.SetHeader(token);
    return Succeeded(d.shader->AddInstruction(end));
}
