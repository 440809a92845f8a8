// CShaderConditionalExpressionSimplifier: the per-compilation record of the conditional-expression
// simplification pass, created and deleted by the compiler drivers around that pass.
#pragma once

#include "GHAL3D/shader/ShaderStorage.h"

namespace GHAL3D
{

class CShaderConditionalExpressionSimplifier : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CShaderConditionalExpressionSimplifier*& out)
    {
        return ShaderObjectCreate(new CShaderConditionalExpressionSimplifier(), out);
    }
    static void Delete(CShaderConditionalExpressionSimplifier*& p) { ShaderObjectDelete(p); }

    virtual RETVAL Initialize() { return Reset(); }
    // Forgets everything learnt so far.
    RETVAL Reset() { return RETVAL_SUCCESS; }

protected:
    CShaderConditionalExpressionSimplifier() = default;
};

} // namespace GHAL3D
