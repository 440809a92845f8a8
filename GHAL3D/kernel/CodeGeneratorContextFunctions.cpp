// CGen4CodeGeneratorContext dynamic function linkage: the offsets from recorded calls to recorded
// function bodies, written into the current jump slot of the shader's function tables.
#include "GHAL3D/kernel/CodeGeneratorContext.h"

#include "GHAL3D/shader/Shader.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// Marks a body whose call site was never recorded.
constexpr uint32_t kNoCallSite = 0xFFFFFFFFu;

} // namespace

// Builds, for each declared interface, a map from body id to the distance between call and body,
// then writes those distances into the shader's function tables. An interface's map is finished
// before its tables are touched, so a failure there writes nothing for that interface, while the
// tables of earlier interfaces are already written. A null shader, or one without interface
// declarations, succeeds with nothing to do.
RETVAL CGen4CodeGeneratorContext::ResolveFunctionCalls(const CShader* shader)
{
    const CShaderInterfaceDecl* interfaces = shader != nullptr ? shader->GetInterfaceDeclarations() : nullptr;
    const CShaderFunctionTableDecl* tables =
        shader != nullptr ? shader->GetFunctionTableDeclarations() : nullptr;
    const CShaderFunctionBodyDecl* bodies =
        shader != nullptr ? shader->GetFunctionBodyDeclarations() : nullptr;
    if (interfaces == nullptr || !interfaces->HasDeclarations())
    {
        return RETVAL_SUCCESS;
    }
    for (unsigned int i = interfaces->GetLowest(); i <= interfaces->GetHighest(); ++i)
    {
        SShaderInterfaceDeclType declaration = {};
        if (!interfaces->IsDeclared(i) || !interfaces->GetInterface(i, declaration))
        {
            continue;
        }
        kSTD::CHashTable<unsigned int, unsigned int, CAllocator> offsets(kLabelTableBuckets);
        if (!offsets.HasBuckets())
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        for (unsigned int site = 0; site < declaration.NumMethods; ++site)
        {
            uint32_t call = 0;
            const bool recorded = GetFunctionCallPosition(i, site, call);
            for (unsigned int t = 0; t < declaration.NumTables; ++t)
            {
                // The call matrix is stored by rows, one row per call site and one column per
                // table: with 3 tables, site 2 and table 1 read index 7.
                const uint32_t body = declaration.pCallMatrix[site * declaration.NumTables + t];
                uint32_t position = 0;
                if (bodies == nullptr || !bodies->IsDeclared(body) ||
                    (recorded && !GetFunctionBodyPosition(body, position)))
                {
                    return RETVAL_FAILURE;
                }
                // The subtraction is unsigned, so a body placed before its call wraps to a two's
                // complement distance: position 64 and call 256 give 0xFFFFFF40.
                if (!offsets.Add(body, recorded ? position - call : kNoCallSite))
                {
                    return RETVAL_OUT_OF_MEMORY;
                }
            }
        }
        for (unsigned int t = 0; t < declaration.NumTables; ++t)
        {
            SShaderFunctionTableDeclType table = {};
            if (tables == nullptr || !tables->GetFunctionTable(declaration.pTables[t], table))
            {
                continue;
            }
            for (unsigned int k = 0; k < table.NumEntries; ++k)
            {
                // An entry spans four 32-bit words and the jump slot picks one of them: slot 1 of
                // entry 2 lies at byte 4 * (1 + 8) = 36.
                uint8_t* word = table.pEntries + 4 * (m_VFuncJumpSlot + 4 * k);
                uint32_t value = 0, offset = 0;
                memcpy(&value, word, sizeof(value));
                if (!offsets.Get(table.pBodies[k], offset))
                {
                    value = 0;
                }
                else if (offset != kNoCallSite)
                {
                    value = offset;
                }
                else if (value == 0)
                {
                    // Without a recorded call site a nonzero word already in the slot is kept;
                    // just a zero is replaced.
                    value = 2;
                }
                memcpy(word, &value, sizeof(value));
            }
        }
    }
    return RETVAL_SUCCESS;
}

} // namespace GHAL3D
