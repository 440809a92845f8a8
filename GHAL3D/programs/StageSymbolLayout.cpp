// Shared payload layout and register numbering of the stage programs.
#include "GHAL3D/programs/StageSymbolLayout.h"

#include "GHAL3D/decomposer/Gen4ShaderSymbolTable.h"
#include "GHAL3D/programs/KernelCompileFrame.h"

#include <initializer_list>

namespace GHAL3D
{

void LayOutConstantPairs(const CShaderDecl* constants, CGen4ShaderSymbolTable& t, uint32_t& next, uint32_t& offset,
                         uint32_t& length, uint32_t* pushedPairs)
{
    if (constants == nullptr || !constants->HasDeclarations())
    {
        return;
    }
    for (unsigned int pair = 0; 2 * pair <= constants->GetHighest(); ++pair)
    {
        const bool declared = constants->IsDeclared(2 * pair) || constants->IsDeclared(2 * pair + 1);
        if (!declared && length == 0)
        {
            ++offset;
            continue;
        }
        const uint32_t reg = next++;
        ++length;
        if (pushedPairs != nullptr && pair < 32)
        {
            *pushedPairs |= 1u << pair;
        }
        for (unsigned int k = 2 * pair; k < 2 * pair + 2 && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
        {
            t.m_ConstantRegisterMap[k] = reg;
            t.m_PushedConstants.SetGrowing(k);
        }
    }
}

uint32_t ReturnAddressRegisterCount(const CShader* shader, const S3DKernelHardwareCapabilities& caps,
                                    unsigned int bytesPerEntry)
{
    const unsigned int depth = MainFunctionCallDepth(shader);
    const unsigned int perRegister = caps.GrfRegisterSize / bytesPerEntry != 0 ? caps.GrfRegisterSize / bytesPerEntry : 1;
    return (depth + perRegister - 1) / perRegister;
}

void NumberVertexWorkingRegisters(CGen4VertexShaderSymbolTable& t, uint32_t& next)
{
    const auto take = [&next]() { return next++; };
    for (uint32_t& header : t.m_VertexHeaderRegisters)
    {
        header = header != 0 ? header : take();
    }
    for (unsigned int p = 0; p < CGen4ChannelParallelShaderSymbolTable::kOperandPools; ++p)
    {
        for (unsigned int s = 0; t.m_pOperandPools[p] != nullptr && s < t.m_OperandPoolSize; ++s)
        {
            t.m_pOperandPools[p][s] = take();
        }
    }
    for (auto& pool : t.m_TemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = take();
        }
    }
    for (uint32_t& flag : t.m_FlagRegisters)
    {
        flag = take();
    }
    for (auto& pool : t.m_IndexTemporaryPools)
    {
        for (uint32_t& entry : pool)
        {
            entry = take();
        }
    }
    t.m_PredicateRegister = take();
    for (uint32_t& reg : t.m_IntermediateRegisters)
    {
        reg = take();
    }
    for (uint32_t* reg : {&t.m_KeyPayloadRegister, &t.m_NDCPositionRegister, &t.m_PrimitiveIDRegister})
    {
        *reg = *reg != 0 ? *reg : take();
    }
}

} // namespace GHAL3D
