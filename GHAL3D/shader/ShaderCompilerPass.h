// Helpers shared by the front-end passes: the operand forms the passes build, the pass's own
// temporaries, predicated-instruction conditions, a plain-value stack and the shader and function
// levels that every rewriting pass runs its list level under.
#pragma once

#include "GHAL3D/shader/ShaderCompiler.h"

namespace GHAL3D
{
namespace ShaderPass
{

constexpr unsigned kMaxTemporaryRegisters = 32768;
constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kFloatMinusOne = 0xBF800000u;

// The lowest undeclared temporary, declared. 2 when every temporary is taken.
RETVAL AddTemporary(CShader* shader, unsigned& r);

// Temporary destination r with the given write mask (all other fields from the template).
SShaderDestinationRegisterToken TemporaryDestination(unsigned r, unsigned mask);
// Temporary source r with the given swizzle.
SShaderSourceRegisterToken TemporarySource(unsigned r, SShaderSwizzle swizzle);
constexpr SShaderSwizzle kSwizzleXXXX = {0x00};

// Scratch instruction: Init, then the opcode (and test selector).
void Begin(CShaderInstruction& ins, unsigned op, unsigned test = 0, unsigned comparison = 0);
// One-value immediate v in source s.
void SetImmediate(CShaderInstruction& ins, unsigned s, uint32_t v);
// Source s is an immediate whose every value is v.
bool IsImmediateValue(const CShaderInstruction& ins, unsigned s, uint32_t v);

inline bool IsPredicated(const CShaderInstruction& ins)
{
    return ins.GetHeader().IsPredicated();
}
// An IF that holds exactly when the predicate of `predicated` lets it run: the predicate's first
// selected channel, non-zero test, or zero test when the predicate is inverted.
void BuildPredicateIf(const CShaderInstruction& predicated, CShaderInstruction& out);
// The instruction without its predicate.
void DropPredicate(CShaderInstruction& ins);

// Appends to a list, keeping the first failure.
struct SListWriter
{
    CShaderInstructionList* Out;
    RETVAL Result = RETVAL_SUCCESS;
    unsigned Count = 0;

    explicit SListWriter(CShaderInstructionList* out) : Out(out) {}
    bool Put(CShaderInstruction& ins)
    {
        if (!Succeeded(Result))
        {
            return false;
        }
        Result = Out->AddInstruction(ins);
        Count += Succeeded(Result) ? 1 : 0;
        return Succeeded(Result);
    }
    bool Ok() const { return Succeeded(Result); }
};

// Last-in-first-out stack of plain values on the heap.
template <class T>
class CValueStack
{
public:
    bool Push(const T& v) { return m_Items.SetElement(m_Size, v) && (++m_Size, true); }
    void Pop()
    {
        if (m_Size != 0)
        {
            --m_Size;
        }
    }
    T& Top() { return m_Items.GetData()[m_Size - 1]; }
    bool Empty() const { return m_Size == 0; }
    unsigned Size() const { return m_Size; }
    T& At(unsigned i) { return m_Items.GetData()[i]; }

private:
    kSTD::CDynamicArray<T, CAllocator> m_Items;
    unsigned m_Size = 0;
};

// Function level: the list level writes a new list; when it succeeded and changed something the
// new list replaces the function's list and its address table is built.
template <class F>
RETVAL RunFunctionLevel(CShaderFunction* f, F listLevel)
{
    CShaderInstructionList* fresh = nullptr;
    RETVAL r = CShaderInstructionList::Create(fresh);
    if (!Succeeded(r))
    {
        return r;
    }
    bool changed = false;
    r = listLevel(f->GetInstructionList(), fresh, changed);
    if (Succeeded(r) && changed)
    {
        f->SetInstructionList(fresh);
        return fresh->FindInstructionPointers();
    }
    CShaderInstructionList::Delete(fresh);
    return r;
}

// Shader level: functions from the highest index down to 0, stopping at the first failure.
template <class F>
RETVAL ForEachFunctionDown(CShader* shader, F functionLevel)
{
    kSTD::CArray<CShaderFunction*, CAllocator>* functions = shader ? shader->GetFunctions() : nullptr;
    if (functions == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    RETVAL r = RETVAL_SUCCESS;
    for (unsigned i = functions->GetCount(); i-- > 0 && Succeeded(r);)
    {
        CShaderFunction* f = functions->GetElement(i);
        if (f != nullptr)
        {
            r = functionLevel(f);
        }
    }
    return r;
}

// The function that a label names, or null.
CShaderFunction* FindFunctionByLabel(const CShader* shader, unsigned label);
CShaderFunction* GetFunction(const CShader* shader, unsigned index);
unsigned GetFunctionCount(const CShader* shader);

} // namespace ShaderPass
} // namespace GHAL3D
