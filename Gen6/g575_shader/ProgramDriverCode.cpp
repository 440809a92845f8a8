// Code the translation driver adds around a program for the GL state of the variant: the
// fixed-function position, the eye position and distances of user clip planes, the broadcast colour
// default, the point size and the closing END.
#include "GHAL3D/shader/Shader.h"
#include "Gen6/g575_shader/ProgramDriver.h"

using namespace GHAL3D;

namespace
{

bool Emit(CShader* shader, unsigned opcode, const shdrDestinationRegister* d,
          std::initializer_list<const shdrSourceRegister*> s)
{
    CShaderInstruction ins;
    SShaderOpcodeToken token = {0};
    token.SetOpcode(opcode);
    ins.Init();
    ins.SetHeader(token);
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

void Replicate(shdrSourceRegister* s, int32_t t, unsigned component)
{
    initSourceRegisterUsingTemporary(s, t, int(component * 0x55u), kShdrSourceComposeSwizzle);
}

// DP4 into component `component` of temporary t: the position input with table entry `row`.
bool PositionDot(GLRDriver& d, int32_t t, unsigned component, int32_t row)
{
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
    return first >= 0 && uint32_t(first) + 4 <= d.variant->constantEntries;
}

} // namespace

bool glrEmitFixedFunctionPosition(GLRDriver& d)
{
    GLRProgramTranslation& f = d.program->translation;
    if (!(f.optionFlags & kGLROptionPositionInvariant))
        return true;
    if (d.stage != kGLRStageVertex || f.positionInput < 0 || !MatrixRows(d, f.mvpFirstRow))
        return false;
    // The window position for point smoothing is not produced here yet: such variants fall back.
    if (glrKeyBit(d.variant, 9))
        return false;
    const uint16_t t = allocTemporaryRegister(d.shader, d.variant, 0);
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
    for (unsigned r = 4; r-- > 0;)
        if (!PositionDot(d, f.clipTemporary, r, f.modelViewFirstRow + int32_t(r)))
            return false;
    return true;
}

bool addUserClipPlanesVertexGeometryShader(_GLRKorvaCompiler* compiler, CShader* shader, ShaderInfoRec* variant,
                                           bool)
{
    const GLRProgramTranslation& f = variant->program->translation;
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
            if (plane.constantIndex < 0 || uint32_t(plane.constantIndex) >= variant->constantEntries)
                return false;
            glrConstantSource(variant, uint32_t(plane.constantIndex), &a);
            initSourceRegisterUsingTemporary(&b, f.clipTemporary, 0, 0);
            ok = Emit(shader, SHADER_OPCODE_DP4, &dst, {&a, &b});
        }
        else
        {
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
    if (d.stage != kGLRStageFragment && glrClipPlaneBits(v))
    {
        v->opcodeHash = v->opcodeHash * 65599u + glrClipPlaneBits(v);
        if (!addUserClipPlanesVertexGeometryShader(d.compiler, d.shader, v, d.stage == kGLRStageGeometry))
            return false;
    }
    if (d.stage == kGLRStageFragment && ((v->key.words[0] >> 27) & 0x1FFu) == 0x100u && f.broadcastColorTemporary >= 0)
    {
        Temporary(&dst, f.broadcastColorTemporary, SHADER_MASK_XYZW);
        initSourceRegisterFloat(&a, 1.0f);
        if (!Emit(d.shader, SHADER_OPCODE_MOV, &dst, {&a}))
            return false;
    }
    // Point smoothing of fragments is not produced here yet: such variants fall back.
    if (d.stage == kGLRStageFragment && glrKeyBit(v, 9))
        return false;
    if (f.pointSizeReplacement >= 0)
    {
        const int32_t p = f.pointSizeReplacement;
        Output(&dst, 1, SHADER_MASK_XYZW);
        initSourceRegisterUsingTemporary(&a, p, 0, 0);
        initSourceRegisterFloat(&b, 1.5f);
        if (!Emit(d.shader, SHADER_OPCODE_ADD, &dst, {&a, &b}))
            return false;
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
    CShaderInstruction end;
    end.Init();
    SShaderOpcodeToken token = {0};
    token.SetOpcode(SHADER_OPCODE_END);
    end.SetHeader(token);
    return Succeeded(d.shader->AddInstruction(end));
}
