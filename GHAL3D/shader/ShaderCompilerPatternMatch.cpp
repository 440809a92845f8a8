// Pattern matching: a MUL followed by an ADD of its product becomes a MAD, a select written as
// IF/ELSE with two moves becomes one MOVC, and a discard that always fires inside an IF becomes a
// conditional discard. Predicated instructions are never fused: their predicate would be lost.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{
using namespace ShaderPass;

namespace
{
// Compares file and number only; swizzles, modifiers and addressing are left to the callers.
bool SameRegister(const SShaderSourceRegisterToken& s, const SShaderDestinationRegisterToken& d)
{
    return s.GetFile() == d.GetFile() && s.GetRegister() == d.GetRegister();
}

bool SameRegister(const SShaderSourceRegisterToken& a, const SShaderSourceRegisterToken& b)
{
    return a.GetFile() == b.GetFile() && a.GetRegister() == b.GetRegister();
}

// Saturation is not compared, as the fused MAD takes over the ADD's destination in any case.
bool SameDestination(const SShaderDestinationRegisterToken& a, const SShaderDestinationRegisterToken& b)
{
    return a.GetFile() == b.GetFile() && a.GetRegister() == b.GetRegister() &&
           a.HasIndirectRegister() == b.HasIndirectRegister() &&
           a.HasIndirectOffset() == b.HasIndirectOffset() && a.GetWriteMask() == b.GetWriteMask();
}

// Canonical swizzle of a write mask, false when the mask has none.
bool CanonicalSwizzle(unsigned mask, SShaderSwizzle& sw)
{
    // Only masks that start at x and have no gap qualify. Unused positions repeat the last written
    // channel, so xy gives xyyy; a mask such as xz is refused.
    switch (mask)
    {
    case SHADER_MASK_X:
        sw = SShaderSwizzle::Make(0, 0, 0, 0);
        return true;
    case SHADER_MASK_XY:
        sw = SShaderSwizzle::Make(0, 1, 1, 1);
        return true;
    case SHADER_MASK_XYZ:
        sw = SShaderSwizzle::Make(0, 1, 2, 2);
        return true;
    case SHADER_MASK_XYZW:
        sw = g_cIdentityShaderSwizzle;
        return true;
    default:
        return false;
    }
}

bool InMask(unsigned channel, unsigned mask)
{
    return (mask >> channel) & 1u;
}

bool HasAddressing(const SShaderSourceRegisterToken& t)
{
    return t.HasAddressOffsets() || t.HasIndirectRegister() || t.HasIndirectOffset() ||
           t.HasAccessRegister() || t.HasAccessOffset();
}

// Pattern A on I (MUL) and N (ADD); builds the MAD.
bool MatchMultiplyAdd(const CShaderInstruction& mul, const CShaderInstruction& add, CShaderInstruction& mad)
{
    if (IsPredicated(mul) || IsPredicated(add))
    {
        return false;
    }
    const SShaderDestinationRegisterToken& d = mul.GetDestinationRegister(0);
    const unsigned m = d.GetWriteMask();
    SShaderSwizzle canonical;
    // A saturated MUL clamps the product before the addition, and a MAD has no place for a clamp
    // between its two steps.
    if (!CanonicalSwizzle(m, canonical) || d.GetSaturate())
    {
        return false;
    }
    const SShaderSourceRegisterToken& a0 = add.GetSourceRegister(0);
    const SShaderSourceRegisterToken& a1 = add.GetSourceRegister(1);
    // In a sum such as t + t only one addend can be replaced by the factors. The other would still
    // read the product register, which does not hold the product once the MUL is dropped.
    if (SameRegister(a0, a1) && InMask(a0.GetSwizzle().Get(0), m) && InMask(a1.GetSwizzle().Get(0), m))
    {
        return false;
    }
    // When the ADD overwrites exactly what the MUL wrote, the caller drops the MUL and the MAD
    // reads the factors untouched. Otherwise the MUL stays in front of the MAD, and a factor it
    // overwrites would be read changed: after MUL r0.x = r0.x * r1.x, a MAD reading r0.x would
    // multiply the product again.
    const bool replaces = SameDestination(add.GetDestinationRegister(0), d);
    for (unsigned s = 0; s < 2 && !replaces; ++s)
    {
        const SShaderSourceRegisterToken& t = mul.GetSourceRegister(s);
        if (!SameRegister(t, d) || t.HasIndirectRegister() != d.HasIndirectRegister() ||
            t.HasIndirectOffset() != d.HasIndirectOffset())
        {
            continue;
        }
        for (unsigned c = 0; c < 4; ++c)
        {
            if (InMask(t.GetSwizzle().Get(c), m))
            {
                return false;
            }
        }
    }
    // The value 2 means that no addend qualifies. An addend must read the product channel for
    // channel, so a product written to r0.xy has to be read as r0.xyyy, without any addressing.
    unsigned fused = 2;
    for (unsigned s = 0; s < 2 && fused == 2; ++s)
    {
        const SShaderSourceRegisterToken& t = add.GetSourceRegister(s);
        if (SameRegister(t, d) && t.GetSwizzle().Value == canonical.Value && !HasAddressing(t))
        {
            fused = s;
        }
    }
    if (fused == 2)
    {
        return false;
    }
    const SShaderSourceRegisterToken& f = add.GetSourceRegister(fused);
    mad.Init();
    SShaderOpcodeToken token = mul.GetHeader();
    token.SetOpcode(SHADER_OPCODE_MAD);
    mad.SetHeader(token);
    mad.CopyDestination(add, 0, 0);
    mad.CopySourceWithSwizzle(mul, 0, 0, f.GetSwizzle());
    mad.CopySourceWithSwizzle(mul, 1, 1, f.GetSwizzle());
    // The addend that was not fused becomes the third source; with fused = 1 that is source 0 of
    // the ADD.
    mad.CopySource(add, 1 - fused, 2);
    // Modifiers on the product move to the factors: |a * b| = |a| * |b|, -|a * b| = -|a| * |b| and
    // -(a * b) = -a * b. For a = -2 and b = 3, the second gives -2 * 3 = -6, which equals -|-6|.
    // Negating both factors would cancel out.
    if (f.GetAbsolute())
    {
        if (f.GetNegate())
        {
            mad.ForceNegativeSource(0);
        }
        else
        {
            mad.ForcePositiveSource(0);
        }
        mad.ForcePositiveSource(1);
    }
    else if (f.GetNegate())
    {
        mad.NegateSource(0);
    }
    return true;
}
} // namespace

RETVAL CShaderCompiler::PatternMatch(CShader* shader) const
{
    return ForEachFunctionDown(shader, [&](CShaderFunction* f) { return FuncPatternMatch(f, shader); });
}

RETVAL CShaderCompiler::FuncPatternMatch(CShaderFunction* f, CShader* shader) const
{
    return RunFunctionLevel(f,
                            [&](CShaderInstructionList* in, CShaderInstructionList* out, bool& changed)
                            {
                                // Set without looking at the matches, so a successful run replaces
                                // the function's list even when no pattern was found.
                                changed = true;
                                return ListPatternMatch(in, out, shader);
                            });
}

RETVAL CShaderCompiler::ListPatternMatch(CShaderInstructionList* in, CShaderInstructionList* out,
                                         CShader*) const
{
    const unsigned n = in ? in->GetInstructionCount() : 0;
    CShaderInstruction ins, made;
    CShaderInstruction seq[5];
    SListWriter w(out);
    // The next instruction not yet consumed. While a pattern is tried, ins is the one before p and
    // seq starts at p; p moves past seq only on a match, so after a failed match those
    // instructions are examined again as possible pattern starts.
    unsigned p = 0;
    // Reads `count` instructions from p into seq.
    auto readAhead = [&](unsigned count) -> bool
    {
        // Too few instructions left is an ordinary mismatch and leaves w.Result alone, whereas a
        // failed read is stored there and ends the pass.
        if (p + count > n)
        {
            return false;
        }
        for (unsigned k = 0; k < count && w.Ok(); ++k)
        {
            w.Result = in->ReadInstruction(p + k, seq[k]);
        }
        return w.Ok();
    };
    while (p < n && w.Ok())
    {
        w.Result = in->ReadInstruction(p++, ins);
        if (!w.Ok())
        {
            break;
        }
        const unsigned op = ins.GetOpcode();
        // A: MUL, ADD -> MAD.
        if (op == SHADER_OPCODE_MUL && readAhead(1) && seq[0].GetOpcode() == SHADER_OPCODE_ADD &&
            MatchMultiplyAdd(ins, seq[0], made))
        {
            // The product may still be read further on, so the MUL is left out only when the ADD
            // overwrites the same channels of the same register.
            if (!SameDestination(seq[0].GetDestinationRegister(0), ins.GetDestinationRegister(0)))
            {
                w.Put(ins);
            }
            w.Put(made);
            p += 1;
            continue;
        }
        // B: MOVC t.x <- (a >= 0) ? 1.0 : 0.0; IF.nz t.xxxx; MOV d, p; ELSE; MOV d, q; ENDIF.
        if (op == SHADER_OPCODE_MOVC && !IsPredicated(ins) &&
            ins.GetHeader().GetComparison() == SHADER_COMPARISON_GE && IsImmediateValue(ins, 1, 0) &&
            IsImmediateValue(ins, 2, kFloatOne) && IsImmediateValue(ins, 3, 0) &&
            ins.GetDestinationRegister(0).GetWriteMask() == SHADER_MASK_X && readAhead(5))
        {
            const SShaderDestinationRegisterToken& t = ins.GetDestinationRegister(0);
            const CShaderInstruction& iff = seq[0];
            const CShaderInstruction& mov1 = seq[1];
            const CShaderInstruction& mov2 = seq[3];
            // The zero test would select the other way round; a selector overwritten by the MOVC
            // itself would be read changed.
            bool match =
                iff.GetOpcode() == SHADER_OPCODE_IF && iff.GetHeader().GetTest() == SHADER_TEST_NONZERO &&
                SameRegister(iff.GetSourceRegister(0), t) &&
                iff.GetSourceRegister(0).GetSwizzle().Value == kSwizzleXXXX.Value &&
                !SameRegister(ins.GetSourceRegister(0), t) && mov1.GetOpcode() == SHADER_OPCODE_MOV &&
                seq[2].GetOpcode() == SHADER_OPCODE_ELSE && mov2.GetOpcode() == SHADER_OPCODE_MOV &&
                mov2.GetDestinationRegister(0).Value == mov1.GetDestinationRegister(0).Value &&
                seq[4].GetOpcode() == SHADER_OPCODE_ENDIF;
            for (unsigned k = 0; k < 5 && match; ++k)
            {
                match = !IsPredicated(seq[k]);
            }
            if (match)
            {
                // Builds MOVC d <- (a >= 0) ? p : q, with the comparison taken from the first
                // MOVC's header. For a = 3 the old code set t to 1.0 and ran the first move, and
                // the new one picks p directly.
                made.Init();
                made.SetHeader(ins.GetHeader());
                made.CopyDestination(mov1, 0, 0);
                made.CopySource(ins, 0, 0);
                SetImmediate(made, 1, 0);
                made.CopySource(mov1, 0, 2);
                made.CopySource(mov2, 0, 3);
                // The first MOVC is kept because t may be read later, and it stays in front so
                // that a move whose source is t still sees the new value.
                w.Put(ins);
                w.Put(made);
                p += 5;
                continue;
            }
        }
        // C: IF c; DISCARD_CMP.lt l(-1.0), l(0); ENDIF -> DISCARD_CMP on c.
        if (op == SHADER_OPCODE_IF && !IsPredicated(ins) &&
            ins.GetSourceRegister(0).GetFile() != SHADER_FILE_PREDICATE && readAhead(2) &&
            seq[0].GetOpcode() == SHADER_OPCODE_DISCARD_CMP && !IsPredicated(seq[0]) &&
            seq[0].GetHeader().GetComparison() == SHADER_COMPARISON_LT &&
            IsImmediateValue(seq[0], 0, kFloatMinusOne) && IsImmediateValue(seq[0], 1, 0) &&
            seq[1].GetOpcode() == SHADER_OPCODE_ENDIF)
        {
            // Since -1.0 < 0 holds every time, the discard fires exactly when the IF is entered,
            // so the IF's condition can move into the discard itself.
            SShaderOpcodeToken token = ins.GetHeader();
            token.SetOpcode(SHADER_OPCODE_DISCARD_CMP);
            // The IF's test turns into a comparison with the zero taken from the old discard: a
            // zero test becomes c == 0 and a non-zero test c != 0. The test field is then cleared,
            // since the comparison now carries the condition.
            if (token.GetTest() == SHADER_TEST_ZERO)
            {
                token.SetComparison(SHADER_COMPARISON_EQ);
            }
            else if (token.GetTest() == SHADER_TEST_NONZERO)
            {
                token.SetComparison(SHADER_COMPARISON_NE);
            }
            token.SetTest(0);
            made.Init();
            made.SetHeader(token);
            made.CopySource(ins, 0, 0);
            made.CopySource(seq[0], 1, 1);
            w.Put(made);
            p += 2;
            continue;
        }
        w.Put(ins);
    }
    return w.Result;
}

} // namespace GHAL3D
