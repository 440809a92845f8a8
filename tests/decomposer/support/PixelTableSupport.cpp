// The shared naming and claiming of a pixel table's register maps, and the stage shaders of the
// stage fixtures.
#include "tests/decomposer/support/PixelTableSupport.h"

#include "GHAL3D/shader/ShaderFunction.h"
#include "tests/shader/support/IRText.h"

#include <gtest/gtest.h>

using namespace GHAL3D;

namespace decomposertest
{

// Picks the execution size of a pixel table, builds the names its registers go by, and walks the
// table's three register maps, passing each entry and its name to a callback. The names come from
// one place, so whatever the callback records matches what a test writes in its listing. The
// function lookup at the end stands apart and serves the stage fixtures.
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
    // The component indexes the four letters directly, so it must be 0 to 3; ("v", 1, 0, 1) gives
    // v1.x/p1.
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
        // A table without one of the maps holds null there, and that map is passed over.
        for (unsigned int r = 0; m.map != nullptr && r < m.count; ++r)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                for (unsigned int p = 0; p < t.m_PassCount; ++p)
                {
                    // The callback gets the address of the half 0 entry, so it can write the
                    // register number straight into the map.
                    claim(MapEntryName(m.prefix, r, c, p), &m.map[t.MapIndex(r, c, p, 0)]);
                }
            }
        }
    }
}

CShaderFunction* StageShaderFunction(const CShader* shader, unsigned int k)
{
    const auto* functions = shader != nullptr ? shader->GetFunctions() : nullptr;
    return functions != nullptr && k < functions->GetCount() ? functions->GetElement(k) : nullptr;
}

} // namespace decomposertest
