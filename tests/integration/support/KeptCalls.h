// The front end's inlining off while an object lives: every call stays a call into its own kernel
// function.
#pragma once

#include <cstdint>

#include "GHAL3D/shader/ShaderCompiler.h"

namespace integrationtest
{

class CKeptCalls
{
public:
    CKeptCalls() { GHAL3D::g_CompilerInlineFunctionPolicy = 0; }
    ~CKeptCalls() { GHAL3D::g_CompilerInlineFunctionPolicy = m_Saved; }
    CKeptCalls(const CKeptCalls&) = delete;
    CKeptCalls& operator=(const CKeptCalls&) = delete;

private:
    uint32_t m_Saved = GHAL3D::g_CompilerInlineFunctionPolicy;
};

} // namespace integrationtest
