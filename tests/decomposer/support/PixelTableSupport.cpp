// The shared naming and claiming of a pixel table's register maps, and the stage shaders of the
// stage fixtures.
#include "tests/decomposer/support/PixelTableSupport.h"

#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace decomposertest
{

unsigned int ExecutionSizeOf(const SPixelTableOptions& options)
{
    return options.executionSize != 0 ? options.executionSize : (options.width == 2 ? 16 : 8);
}

std::string Passed(const std::string& prefix, unsigned int pass)
{
    std::string name = prefix;
    name.append("/p").append(std::to_string(pass));
    return name;
}

std::string MapEntryName(const char* prefix, unsigned int index, unsigned int component, unsigned int pass)
{
    std::string name = prefix;
    name += std::to_string(index);
    name += '.';
    name += "xyzw"[component];
    return Passed(name, pass);
}

void ClaimRegisterMaps(CGen4PixelShaderSymbolTable& t,
                       const std::function<void(const std::string& name, uint32_t* registers)>& claim)
{
    const struct
    {
        const char* prefix;
        uint32_t* map;
        unsigned int count;
    } maps[] = {
        {"r", t.m_pTemporaryRegisterMap, t.m_TemporaryRegisterCount},
        {"v", t.m_pInputRegisterMap, t.m_InputRegisterCount},
        {"o", t.m_pOutputRegisterMap, t.m_OutputRegisterCount},
    };
    for (const auto& m : maps)
    {
        for (unsigned int r = 0; m.map != nullptr && r < m.count; ++r)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                for (unsigned int p = 0; p < t.m_PassCount; ++p)
                {
                    claim(MapEntryName(m.prefix, r, c, p), &m.map[t.MapIndex(r, c, p, 0)]);
                }
            }
        }
    }
}

namespace
{

bool AddFunction(CShader& shader, bool main, unsigned int index, unsigned int label, const std::string& listing)
{
    CShaderFunction* function = nullptr;
    if (CShaderFunction::Create(main, !main, index, label, function) != RETVAL_SUCCESS || function == nullptr)
    {
        ADD_FAILURE() << "no shader function";
        return false;
    }
    const std::vector<uint8_t> bytes = shadertest::AssembleBytes(listing);
    CShaderInstructionList* list = function->GetInstructionList();
    bool ok = list != nullptr;
    if (ok && !bytes.empty())
    {
        ok = list->AddToken(bytes.data(), unsigned(bytes.size())) == RETVAL_SUCCESS &&
             list->FindInstructionPointers() == RETVAL_SUCCESS;
    }
    ok = ok && shader.AddFunction(function) == RETVAL_SUCCESS;
    CShaderFunction::Delete(function);
    EXPECT_TRUE(ok) << "function " << index << " not added";
    return ok;
}

} // namespace

bool BuildStageShader(CShader& shader, const std::string& main, const std::string& function)
{
    std::string error;
    const std::string stream = function.empty() ? main : main + "\n" + function;
    if (!stream.empty() && shadertest::AssembleInto(shader, stream, &error) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "listing does not assemble: " << error;
        return false;
    }
    if (shader.PreCompile() != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "shader does not compile";
        return false;
    }
    // The functions before PostCompile, which drops an empty function list.
    if (!AddFunction(shader, true, 0, 0, main) || (!function.empty() && !AddFunction(shader, false, 1, 7, function)))
    {
        return false;
    }
    if (shader.PostCompile() != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "shader does not compile";
        return false;
    }
    return true;
}

CShaderFunction* StageShaderFunction(const CShader* shader, unsigned int k)
{
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    return functions != nullptr && k < functions->GetCount() ? functions->GetElement(k) : nullptr;
}

} // namespace decomposertest
