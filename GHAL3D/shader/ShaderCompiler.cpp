// CShaderCompiler: creation of the generation compilers, the shader's own pre- and post-compile
// steps, the size estimate, and the pass helpers of ShaderCompilerPass.h.
#include "GHAL3D/shader/ShaderCompiler.h"

#include "GHAL3D/shader/ShaderCompilerPass.h"

namespace GHAL3D
{

// Drives the compile steps of a shader and gives compiler passes small building blocks for
// rewriting its instructions. The base compiler forwards its pre- and post-compile steps to the
// shader's virtual methods. The helpers in ShaderPass add temporaries, build operand tokens, turn
// a predicate into an IF and look up functions. They keep no state of their own: results go into
// the shader, the instruction passed in or the return value.
uint32_t g_CompilerInlineFunctionPolicy = 1;

// The base version ignores both arguments and succeeds even for a null shader, unlike the two
// steps below, which fail on null.
RETVAL CShaderCompiler::Compile(CShader*, const SShaderCompilerControls&)
{
    return RETVAL_SUCCESS;
}

RETVAL CShaderCompiler::PreCompile(CShader* shader)
{
    return shader ? shader->PreCompile() : RETVAL_FAILURE;
}

RETVAL CShaderCompiler::PostCompile(CShader* shader)
{
    return shader ? shader->PostCompile() : RETVAL_FAILURE;
}

// The estimate is the plain number of instructions, not bytes. A null function or one without a
// list gives 0, the same as an empty list.
unsigned CShaderCompiler::CompiledFunctionSizeEstimator(CShaderFunction* f) const
{
    return f && f->GetInstructionList() ? f->GetInstructionList()->GetInstructionCount() : 0;
}

RETVAL CGen4ShaderCompiler::Create(CGen4ShaderCompiler*& out)
{
    return ShaderObjectCreate(new CGen4ShaderCompiler(), out);
}

RETVAL CGen6ShaderCompiler::Create(CGen6ShaderCompiler*& out)
{
    return ShaderObjectCreate(new CGen6ShaderCompiler(), out);
}

namespace ShaderPass
{

// A missing shader or temporary set gives RETVAL_OUT_OF_MEMORY and leaves r untouched. When no
// register is free, r has already been overwritten with an unusable number, so callers may use it
// only on success.
RETVAL AddTemporary(CShader* shader, unsigned& r)
{
    CShaderDecl* temporaries = shader ? shader->GetTemporaryDeclarations() : nullptr;
    if (temporaries == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    r = temporaries->GetNextUndeclared(0);
    // A register number is 15 bits: with every one taken there is nothing left to add.
    if (r >= kMaxTemporaryRegisters || r >= temporaries->GetCapacity())
    {
        return RETVAL_FAILURE;
    }
    shader->DeclareTemporaryRegister(r);
    // DeclareTemporaryRegister() returns nothing, so looking the register up again is the way to
    // learn whether it was added.
    return temporaries->IsDeclared(r) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

SShaderDestinationRegisterToken TemporaryDestination(unsigned r, unsigned mask)
{
    SShaderDestinationRegisterToken t = g_cInitShaderDestinationRegisterToken;
    t.SetRegister(r);
    t.SetFile(SHADER_FILE_TEMPORARY);
    t.SetWriteMask(mask);
    return t;
}

SShaderSourceRegisterToken TemporarySource(unsigned r, SShaderSwizzle swizzle)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetRegister(r);
    t.SetFile(SHADER_FILE_TEMPORARY);
    t.SetSwizzle(swizzle);
    return t;
}

// Call this before setting operands, as BuildPredicateIf() does, because it initializes the
// instruction again. Header fields other than the three set here stay zero.
void Begin(CShaderInstruction& ins, unsigned op, unsigned test, unsigned comparison)
{
    ins.Init();
    SShaderOpcodeToken token = {0};
    token.SetOpcode(op);
    token.SetTest(test);
    token.SetComparison(comparison);
    ins.SetHeader(token);
}

void SetImmediate(CShaderInstruction& ins, unsigned s, uint32_t v)
{
    SShaderSourceRegisterToken t = g_cInitShaderSourceRegisterToken;
    t.SetFile(SHADER_FILE_IMMEDIATE);
    // For an immediate operand the register field tells how many values it holds:
    // IsImmediateValue() reads 4 as four values and anything else as one. Here it is one value,
    // stored in channel X.
    t.SetRegister(1);
    ins.SetSourceRegister(s, t);
    ins.SetSourceImmediateValue(s, SHADER_CHANNEL_X, &v);
}

bool IsImmediateValue(const CShaderInstruction& ins, unsigned s, uint32_t v)
{
    const SShaderSourceRegisterToken& t = ins.GetSourceRegister(s);
    if (t.GetFile() != SHADER_FILE_IMMEDIATE)
    {
        return false;
    }
    const unsigned n = t.GetRegister() == 4 ? 4 : 1;
    for (unsigned c = 0; c < n; ++c)
    {
        // The comparison is on raw 32-bit values, so for a float 1.0 the caller passes 0x3F800000.
        // A four-value immediate of 0, 0, 0, 1 tested against 0 fails at c = 3.
        if (ins.GetSourceImmediateValue(s, c) != v)
        {
            return false;
        }
    }
    return true;
}

void BuildPredicateIf(const CShaderInstruction& predicated, CShaderInstruction& out)
{
    SShaderSourceRegisterToken p = predicated.GetPredicateRegister();
    // The negate flag and the channel must be read before the token is changed below. The
    // inversion moves from the operand to the IF test: a negated predicate with Z as its first
    // channel becomes a test for zero on ZZZZ without negate.
    const bool inverted = p.GetNegate();
    const unsigned channel = p.GetSwizzle().Get(0);
    p.SetNegate(false);
    p.SetSwizzle(SShaderSwizzle::Make(channel, channel, channel, channel));
    Begin(out, SHADER_OPCODE_IF, inverted ? SHADER_TEST_ZERO : SHADER_TEST_NONZERO);
    out.SetSourceRegister(0, p);
}

// Run BuildPredicateIf() first if the predicate is still needed, since it reads the register that
// is reset here. The header is read, changed and written back so that the opcode and its other
// fields survive.
void DropPredicate(CShaderInstruction& ins)
{
    SShaderOpcodeToken token = ins.GetHeader();
    token.SetPredicated(false);
    ins.SetHeader(token);
    ins.SetPredicateRegister(g_cInitShaderSourceRegisterToken);
}

CShaderFunction* GetFunction(const CShader* shader, unsigned index)
{
    const kSTD::CArray<CShaderFunction*, CAllocator>* functions = shader ? shader->GetFunctions() : nullptr;
    return functions ? functions->GetElement(index) : nullptr;
}

unsigned GetFunctionCount(const CShader* shader)
{
    const kSTD::CArray<CShaderFunction*, CAllocator>* functions = shader ? shader->GetFunctions() : nullptr;
    // A null shader or a missing array counts as 0, so a loop over the functions simply does not
    // run.
    return functions ? functions->GetCount() : 0;
}

CShaderFunction* FindFunctionByLabel(const CShader* shader, unsigned label)
{
    unsigned index = 0;
    if (shader == nullptr || !shader->FindFunctionIndex(label, index))
    {
        return nullptr;
    }
    // A label is not an array position. It has to be translated to an index first, and null is
    // returned when it names no function.
    return GetFunction(shader, index);
}

} // namespace ShaderPass
} // namespace GHAL3D
