// The vertex corpus: small vertex programs in the stream assembler's text, translated once into the
// stage shader and front-end compiled, run per vertex on the IR interpreter and, compiled by the
// vertex kernel program of render cores 7 and 8, as the vertex-pair kernel on the EU interpreter;
// the URB entry the kernel writes must equal the IR results channel by channel for both vertices.
#include "tests/integration/support/VertexCorpusRun.h"

#include "GHAL3D/shader/ShaderCompiler.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/PPStreamText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GHAL3D;
using integrationtest::CheckVertexCorpus;
using integrationtest::SVertexCorpusOptions;
using integrationtest::SVertexCorpusValues;
using shadertest::SIRVec4;

namespace
{

// A vertex program translated for one render core and front-end compiled as the state processor's
// CreateVertexShader compiles it; its parameters set through the variant's constant table.
class CVertexProgram
{
public:
    explicit CVertexProgram(uint32_t core) : m_Core(core) {}
    ~CVertexProgram()
    {
        ShaderObjectDelete(m_pShader);
        if (m_Variant.program != nullptr)
        {
            glrReleaseTranslation(&m_Variant);
        }
    }
    CVertexProgram(const CVertexProgram&) = delete;
    CVertexProgram& operator=(const CVertexProgram&) = delete;

    bool Build(const std::string& text, bool version2)
    {
        std::vector<uint64_t> raw;
        std::string error;
        if (!shadertest::AssemblePPStream(text, &raw, &error))
        {
            ADD_FAILURE() << "stream: " << error;
            return false;
        }
        for (uint64_t w : raw)
        {
            m_Words.push_back(_PPStreamToken{w});
        }
        if (m_Program.streamReader.Open(m_Words.data(), m_Words.size() * sizeof(_PPStreamToken)) != kPPStreamOK)
        {
            ADD_FAILURE() << "the stream reader refuses the stream";
            return false;
        }
        m_Program.stream = m_Words.data();
        m_Object.stage = uint8_t(kGLRStageVertex);
        m_Program.object = &m_Object;
        m_Variant.program = &m_Program;
        m_Variant.version2 = version2 ? 1 : 0;
        m_pShader = PPStreamToGHAL(nullptr, nullptr, &m_Variant);
        if (m_pShader == nullptr)
        {
            ADD_FAILURE() << "the program does not translate";
            return false;
        }
        RETVAL result = RETVAL_FAILURE;
        if (m_Core == 8)
        {
            CGen6ShaderCompiler* compiler = nullptr;
            result = CGen6ShaderCompiler::Create(compiler);
            if (Succeeded(result))
            {
                result = compiler->Compile(m_pShader, g_cInitShaderCompilerControls);
            }
            CGen6ShaderCompiler::Delete(compiler);
        }
        else
        {
            CGen4ShaderCompiler* compiler = nullptr;
            result = CGen4ShaderCompiler::Create(compiler);
            if (Succeeded(result))
            {
                result = compiler->Compile(m_pShader, g_cInitShaderCompilerControls);
            }
            CGen4ShaderCompiler::Delete(compiler);
        }
        if (Failed(result))
        {
            ADD_FAILURE() << "the front end refuses the shader (" << result << ")";
            return false;
        }
        return true;
    }

    bool SetParameter(uint32_t p, const SIRVec4& value)
    {
        if (p >= m_Variant.constantEntries || m_Variant.constants[p].kind != 0)
        {
            ADD_FAILURE() << "parameter " << p << " is not read from a constant register";
            return false;
        }
        m_Constants[m_Variant.constants[p].index] = value;
        return true;
    }

    const std::map<unsigned, SIRVec4>& ConstantRegisters() const { return m_Constants; }
    CVertexShader* VertexShader() const { return static_cast<CVertexShader*>(m_pShader); }

private:
    uint32_t m_Core;
    std::vector<_PPStreamToken> m_Words;
    GLDPipelineProgramObjectRec m_Object = {};
    GLDPipelineProgramRec m_Program = {};
    ShaderInfoRec m_Variant = {};
    CShader* m_pShader = nullptr;
    std::map<unsigned, SIRVec4> m_Constants;
};

// One corpus program: the body after the common declarations, its local parameters' values (P[0]
// on, before any literal the body declares), the version-2 flag and the tolerance.
struct SCorpusCase
{
    const char* name;
    std::string body;
    std::vector<SIRVec4> locals;
    bool version2 = false;
    float tolerance = 0.0f;
};

// Position, an attribute and a colour: the second vertex has a negative x in both inputs.
const std::string kCommon = "input p position\ninput a attrib 1\noutput o position\noutput c color\ntemps 4\n";

std::string Locals(size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
    {
        text += "local " + std::to_string(i) + "\n";
    }
    return text;
}

class VertexCorpus : public ::testing::TestWithParam<uint32_t>
{
protected:
    void RunCases(const std::vector<SCorpusCase>& cases)
    {
        for (const SCorpusCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            CVertexProgram program(GetParam());
            if (!program.Build(kCommon + Locals(c.locals.size()) + c.body, c.version2))
            {
                continue;
            }
            bool parameters = true;
            for (size_t i = 0; i < c.locals.size(); ++i)
            {
                parameters = program.SetParameter(uint32_t(i), c.locals[i]) && parameters;
            }
            if (!parameters)
            {
                continue;
            }
            SVertexCorpusValues values;
            values.constants = program.ConstantRegisters();
            integrationtest::FillVertexInputs(*program.VertexShader(), values);
            SVertexCorpusOptions options;
            options.tolerance = c.tolerance;
            EXPECT_EQ("", CheckVertexCorpus(GetParam(), *program.VertexShader(), values, options)) << c.body;
        }
    }
};

TEST_P(VertexCorpus, MovesSwizzlesNegateAndAbsolute)
{
    RunCases({
        {"moves", "MOV.MAIN O[o], I[p]\nMOV O[c], I[a]", {}},
        {"swizzle", "MOV.MAIN O[o], I[p]\nMOV O[c], I[a].wzyx", {}},
        {"replicating swizzle", "MOV.MAIN O[o], I[p]\nMOV O[c], I[a].yyxw", {}},
        {"negate", "MOV.MAIN O[o], I[p]\nMOV O[c], -I[a].zxwy", {}},
        {"absolute", "MOV.MAIN O[o], I[p]\nMOV O[c], |I[a]|", {}},
        {"negated absolute", "MOV.MAIN O[o], I[p]\nMOV O[c], -|I[a].xxzz|", {}},
        {"ABS", "MOV.MAIN O[o], I[p]\nABS O[c], I[a]", {}},
        {"masked writes", "MOV.MAIN O[o], I[p]\nMOV O[c].xz, I[a]\nMOV O[c].yw, -I[p].xxzz", {}},
    });
}

INSTANTIATE_TEST_SUITE_P(RenderCores, VertexCorpus, ::testing::Values(7u, 8u),
                         [](const ::testing::TestParamInfo<uint32_t>& info)
                         { return "Core" + std::to_string(info.param); });

} // namespace
