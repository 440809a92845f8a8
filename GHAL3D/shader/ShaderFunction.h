// CShaderFunction: one function of a shader (the main program or a subroutine) with its own
// instruction list and the call-graph fields the compiler passes and the back end read.
#pragma once

#include "GHAL3D/shader/ShaderInstructionList.h"

namespace GHAL3D
{

class CShaderFunction : public kSTD::CObject<CAllocator>
{
public:
    using CFunctionArray = kSTD::CArray<CShaderFunction*, CAllocator>;

    static RETVAL Create(bool main, bool body, unsigned index, unsigned label, CShaderFunction*& out)
    {
        return ShaderObjectCreate(new CShaderFunction(main, body, index, label), out);
    }
    static void Delete(CShaderFunction*& p) { ShaderObjectDelete(p); }
    // Appends f to the array unless it is there already; 8 when the array cannot hold it.
    static RETVAL AddFunction(CShaderFunction* f, CFunctionArray& array);

    // Depth-first call-graph analysis from this function entered at `depth`: sets the reached,
    // analysed, on-cycle and recursion flags, depth below and cycle distance of every function it
    // reaches. Walks an explicit stack, so a deep call graph costs heap, not thread stack; 8 when
    // that stack cannot grow.
    RETVAL AnalyzeCallGraph(unsigned depth, unsigned& cycleOut, unsigned& deepestOut, bool& recursionOut);

    ~CShaderFunction() override { CShaderInstructionList::Delete(m_pInstructions); }
    virtual RETVAL Initialize() { return CShaderInstructionList::Create(m_pInstructions); }
    void Print() const {}

    bool IsMain() const { return m_Main; }
    bool IsFunctionBody() const { return m_FunctionBody; }
    unsigned GetIndex() const { return m_Index; }
    unsigned GetLabel() const { return m_Label; }
    CShaderInstructionList* GetInstructionList() const { return m_pInstructions; }
    // Replaces the function's list (the function owns the new one and deletes the old one).
    void SetInstructionList(CShaderInstructionList* list)
    {
        if (list != m_pInstructions)
        {
            CShaderInstructionList::Delete(m_pInstructions);
            m_pInstructions = list;
        }
    }

    bool m_Main;
    bool m_FunctionBody;
    unsigned m_Index;
    unsigned m_Label;
    bool m_Analysed = false;
    bool m_OnCycle = false;
    bool m_Recursion = false;
    bool m_Reached = false;
    // A set flag keeps a function body from becoming a kernel function.
    bool m_Excluded = false;
    unsigned m_DepthBelow = 0;
    unsigned m_CycleDistance = 0;
    unsigned m_PathDepth = 0;
    CFunctionArray m_Callers;
    CFunctionArray m_Callees;
    unsigned m_CallSites = 0;
    CShaderInstructionList* m_pInstructions = nullptr;

protected:
    CShaderFunction(bool main, bool body, unsigned index, unsigned label)
        : m_Main(main), m_FunctionBody(body), m_Index(index), m_Label(label)
    {
    }
};

inline RETVAL CShaderFunction::AddFunction(CShaderFunction* f, CFunctionArray& array)
{
    const unsigned n = array.GetCount();
    for (unsigned i = 0; i < n; ++i)
    {
        if (array.GetElement(i) == f)
        {
            return RETVAL_SUCCESS;
        }
    }
    return array.SetElement(n, f) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

} // namespace GHAL3D
