// CGen4KernelFunctionList: release of the kernel functions and the two look-ups by shader function
// number. Positions of the function array may be empty (bodies, unreachable functions); every walk
// skips them.
#include "GHAL3D/lir/Gen4KernelFunctionList.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/shader/Shader.h"

namespace GHAL3D
{

void CGen4KernelFunctionList::Delete(CGen4KernelFunctionList*& list)
{
    DeleteObject(list);
}

void CGen4KernelFunctionList::FreeMembers()
{
    for (unsigned int i = m_Functions.GetUsedExtent(); i-- > 0;)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(i);
        CGen4KernelFunction::Delete(function);
        m_Functions.SetElement(i, nullptr);
    }
    while (m_FunctionBodies.Begin() != m_FunctionBodies.End())
    {
        const auto first = m_FunctionBodies.Begin();
        CGen4KernelFunction* body = first->GetElement();
        m_FunctionBodies.Remove(first);
        CGen4KernelFunction::Delete(body);
    }
    m_FlagSourceValues.Create(0);
    m_Functions.Delete();
}

CGen4KernelFunction* CGen4KernelFunctionList::GetFunctionByNumber(unsigned int number) const
{
    for (unsigned int i = 1; i < m_Functions.GetUsedExtent(); ++i)
    {
        CGen4KernelFunction* function = m_Functions.GetElement(i);
        if (function != nullptr && function->m_pShaderFunction != nullptr &&
            function->m_pShaderFunction->GetIndex() == number)
        {
            return function;
        }
    }
    return nullptr;
}

CGen4KernelFunction* CGen4KernelFunctionList::GetFunctionByLabel(unsigned int label) const
{
    // A shader's calls name functions by label; a list without a label map numbers them directly.
    unsigned int index = label;
    if (m_pShader != nullptr && !m_pShader->FindFunctionIndex(label, index))
    {
        index = label;
    }
    return GetFunctionByNumber(index);
}

CGen4KernelFunction* CGen4KernelFunctionList::GetFunctionBodyByNumber(unsigned int number) const
{
    CGen4KernelFunction* body = nullptr;
    return m_FunctionBodies.Get(number, body) ? body : nullptr;
}

} // namespace GHAL3D
