// Corpus support: translation, front-end compile and IR runs of a GL program; the fake texture.
#include "tests/integration/support/CorpusProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "GHAL3D/shader/ShaderDecl.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_shader/ProgramTranslation.h"
#include "tests/shader/support/IRText.h"
#include "tests/shader/support/PPStreamText.h"
#include "tools/EuInterpreter/EUSamplerMessage.h"

using namespace GHAL3D;

namespace corpustest
{

SCorpusTexture SCorpusTexture::Pattern(unsigned width, unsigned height)
{
    SCorpusTexture t;
    t.width = width;
    t.height = height;
    for (unsigned y = 0; y < height; ++y)
    {
        for (unsigned x = 0; x < width; ++x)
        {
            // In a 4 x 4 pattern, texel (1, 2) has i = 9 and holds (0.140625, 0.9296875, 1.125,
            // 2.375). The third channel is unique only up to 16 rows, since y / 16 must stay below
            // 1.
            const float i = float(y * width + x);
            t.texels.push_back({i / 64.0f, 1.0f - i / 128.0f, float(x) + float(y) / 16.0f, i * 0.25f + 0.125f});
        }
    }
    return t;
}

std::array<float, 4> SCorpusTexture::Sample(float u, float v) const
{
    const auto index = [](float c, unsigned size) {
        const float f = std::floor(c * float(size));
        // The negated comparison also catches NaN, which would fail a plain "less than 0" test;
        // both NaN and negative coordinates take texel 0.
        if (!(f >= 0.0f))
        {
            return 0u;
        }
        // Compared before the conversion: an infinite or huge coordinate takes the last texel.
        return f >= float(size) ? size - 1 : unsigned(f);
    };
    // The size check guards the index below, because width, height and texels are public and can
    // be set out of step. The product is taken in size_t so that it cannot wrap at 32 bits.
    if (width == 0 || height == 0 || texels.size() != size_t(width) * height)
    {
        ADD_FAILURE() << "the fake texture has no texels";
        return {0, 0, 0, 0};
    }
    return texels[size_t(index(v, height)) * width + index(u, width)];
}

CCorpusProgram::CCorpusProgram(uint32_t renderCore) : m_RenderCore(renderCore) {}

CCorpusProgram::~CCorpusProgram()
{
    Release();
}

// Returns the object to its state before a build, in an order that matters: the translation is
// released while m_Variant still points at m_Program, and only then are the records cleared.
// Textures and the geometry setting are kept, so they may be set before Build; constants are
// dropped and must be set after it.
void CCorpusProgram::Release()
{
    ShaderObjectDelete(m_pShader);
    m_pShader = nullptr;
    // Only Translate sets this pointer, so a shader made by BuildIR has no translation to release.
    if (m_Variant.program != nullptr)
    {
        glrReleaseTranslation(&m_Variant);
    }
    m_Variant = {};
    m_Program = {};
    m_Object = {};
    m_ConstantRegisters.clear();
    m_BufferElements.clear();
}

bool CCorpusProgram::Build(const std::string& text, uint32_t stage, bool version2, uint64_t key0,
                           const SShaderCompilerControls& controls)
{
    std::vector<uint64_t> raw;
    std::string error;
    // A text that does not assemble returns before Release, so the previously built program stays
    // in place.
    if (!shadertest::AssemblePPStream(text, &raw, &error))
    {
        ADD_FAILURE() << "stream: " << error;
        return false;
    }
    return Build(raw, stage, version2, key0, controls);
}

bool CCorpusProgram::Build(const std::vector<uint64_t>& words, uint32_t stage, bool version2, uint64_t key0,
                           const SShaderCompilerControls& controls)
{
    // The old program record points into m_Words, so it is released before the words are replaced.
    Release();
    m_Words.clear();
    for (uint64_t w : words)
    {
        m_Words.push_back(_PPStreamToken{w});
    }
    // The all-ones value serves as "no key given", so it cannot itself be requested as a key.
    // Stages other than fragment get 0.
    if (key0 == kDefaultKey)
    {
        // A fragment program draws into colour buffer 0 alone.
        key0 = stage == kGLRStageFragment ? uint64_t(1) << 27 : 0;
    }
    return Translate(stage, version2, key0) && FrontEnd(controls);
}

bool CCorpusProgram::BuildIR(uint32_t stage, const std::string& listing,
                             const std::function<void(CShader&)>& declare,
                             const SShaderCompilerControls& controls)
{
    Release();
    m_Words.clear();
    // ConstantBuffer and the typed shader accessors go by this stage, so it is needed here even
    // though no stream is translated. The constant table stays empty, which makes SetParameter
    // refuse each parameter of such a shader.
    m_Object.stage = uint8_t(stage);
    m_pShader = glrCreateStageShader(stage, true);
    if (m_pShader == nullptr)
    {
        ADD_FAILURE() << "no stage shader for stage " << stage;
        return false;
    }
    declare(*m_pShader);
    std::string error;
    if (shadertest::AssembleInto(*m_pShader, listing, &error) != RETVAL_SUCCESS)
    {
        ADD_FAILURE() << "the IR listing does not assemble: " << error;
        return false;
    }
    return FrontEnd(controls);
}

// Fills the records that PPStreamToGHAL reads and keeps the shader it returns. The records hold
// raw pointers to each other and into m_Words, all members of this object, which is why the class
// must not be copied and why m_Words must not change while the program is in use.
bool CCorpusProgram::Translate(uint32_t stage, bool version2, uint64_t key0)
{
    // The reader takes the length in bytes, not in tokens.
    if (m_Program.streamReader.Open(m_Words.data(), m_Words.size() * sizeof(_PPStreamToken)) != kPPStreamOK)
    {
        ADD_FAILURE() << "the stream reader refuses the stream";
        return false;
    }
    m_Program.stream = m_Words.data();
    m_Object.stage = uint8_t(stage);
    m_Program.object = &m_Object;
    m_Variant.program = &m_Program;
    m_Variant.key.words[0] = key0;
    m_Variant.version2 = version2 ? 1 : 0;
    m_pShader = PPStreamToGHAL(nullptr, nullptr, &m_Variant);
    if (m_pShader == nullptr)
    {
        ADD_FAILURE() << "the translation fails";
        return false;
    }
    if (stage == kGLRStageGeometry)
    {
        CGeometryShader* geometry = static_cast<CGeometryShader*>(m_pShader);
        geometry->DeclareInputPrimitive(m_Geometry.inputPrimitive);
        geometry->DeclareOutputTopology(m_Geometry.outputTopology);
        geometry->DeclareMaxOutputVertexCount(m_Geometry.maxVertices);
    }
    return true;
}

// Compiles m_pShader in place, so RunIR later interprets the shader as the front end left it, not
// as translated. Any render core other than 8 takes the CGen4ShaderCompiler branch. The compiler
// is deleted on failure as well as on success.
bool CCorpusProgram::FrontEnd(const SShaderCompilerControls& controls)
{
    // The compiler of the generation's state processor.
    RETVAL result = RETVAL_FAILURE;
    if (m_RenderCore == 8)
    {
        CGen6ShaderCompiler* compiler = nullptr;
        result = CGen6ShaderCompiler::Create(compiler);
        if (Succeeded(result))
        {
            result = compiler->Compile(m_pShader, controls);
        }
        CGen6ShaderCompiler::Delete(compiler);
    }
    else
    {
        CGen4ShaderCompiler* compiler = nullptr;
        result = CGen4ShaderCompiler::Create(compiler);
        if (Succeeded(result))
        {
            result = compiler->Compile(m_pShader, controls);
        }
        CGen4ShaderCompiler::Delete(compiler);
    }
    if (!Succeeded(result))
    {
        ADD_FAILURE() << "the front-end compile answers " << result;
        return false;
    }
    return true;
}

CPixelShader* CCorpusProgram::PixelShader() const
{
    // The cast is unchecked, so the recorded stage is what makes it valid; for another stage the
    // caller gets null.
    return m_Object.stage == kGLRStageFragment ? static_cast<CPixelShader*>(m_pShader) : nullptr;
}

CVertexShader* CCorpusProgram::VertexShader() const
{
    return m_Object.stage == kGLRStageVertex ? static_cast<CVertexShader*>(m_pShader) : nullptr;
}

CGeometryShader* CCorpusProgram::GeometryShader() const
{
    return m_Object.stage == kGLRStageGeometry ? static_cast<CGeometryShader*>(m_pShader) : nullptr;
}

bool CCorpusProgram::SetParameter(uint32_t p, const SIRVec4& value)
{
    // The table exists only after a successful translation, so a call before Build ends here too.
    if (p >= m_Variant.constantEntries || m_Variant.constants == nullptr)
    {
        ADD_FAILURE() << "parameter " << p << " has no constant-table entry";
        return false;
    }
    const GLRConstantEntry& e = m_Variant.constants[p];
    // The kind picks the storage: kind 0 is a constant register by its index, kind 1 a buffer
    // element counted from bufferBase, so base 4 and index 2 set element 6. A second call for the
    // same parameter replaces the value.
    if (e.kind == 0)
    {
        m_ConstantRegisters[e.index] = value;
    }
    else if (e.kind == 1)
    {
        m_BufferElements[e.bufferBase + e.index] = value;
    }
    else
    {
        ADD_FAILURE() << "parameter " << p << " is folded into the code";
        return false;
    }
    return true;
}

namespace
{

template <class Decl>
std::vector<unsigned> Declared(const Decl* decl)
{
    std::vector<unsigned> r;
    // GetHighest is inclusive and is asked only when something is declared. Gaps are skipped and
    // the registers come out in ascending order, which PixelCorpusPlanes relies on for repeatable
    // planes.
    for (unsigned i = 0; decl != nullptr && decl->HasDeclarations() && i <= decl->GetHighest(); ++i)
    {
        if (decl->IsDeclared(i))
        {
            r.push_back(i);
        }
    }
    return r;
}

} // namespace

std::vector<unsigned> CCorpusProgram::Inputs() const
{
    return m_pShader != nullptr ? Declared(m_pShader->GetInputDeclarations()) : std::vector<unsigned>{};
}

std::vector<unsigned> CCorpusProgram::Outputs() const
{
    return m_pShader != nullptr ? Declared(m_pShader->GetOutputDeclarations()) : std::vector<unsigned>{};
}

bool CCorpusProgram::RunIR(const SCorpusInvocation& invocation, SCorpusResult& result) const
{
    // The result is cleared first, so after a failed run it holds nothing from an earlier
    // invocation.
    result = {};
    if (m_pShader == nullptr)
    {
        ADD_FAILURE() << "no shader was built";
        return false;
    }
    shadertest::CIRInterpreter ir(*m_pShader);
    for (const auto& [r, v] : invocation.inputs)
    {
        ir.SetInput(r, v);
    }
    for (const auto& [r, v] : m_ConstantRegisters)
    {
        ir.SetConstantRegister(r, v);
    }
    for (const auto& [element, v] : m_BufferElements)
    {
        ir.SetConstantBuffer(ConstantBuffer(), element, v);
    }
    const std::map<unsigned, SCorpusTexture>& textures = m_Textures;
    // Textures are found by the access's resource number, which must equal the unit given to
    // SetTexture. A missing one records a failure but returns zeros, so the interpreter runs on to
    // the end.
    ir.SetSampleFunction([&textures](const shadertest::SIRTextureAccess& a) {
        const auto t = textures.find(a.resource);
        if (t == textures.end())
        {
            ADD_FAILURE() << "no fake texture for resource " << a.resource;
            return SIRVec4{{0, 0, 0, 0}};
        }
        const std::array<float, 4> texel = t->second.Sample(a.coordinate.F(0), a.coordinate.F(1));
        return SIRVec4::Floats(texel[0], texel[1], texel[2], texel[3]);
    });
    if (!ir.Run())
    {
        return false;
    }
    result.discarded = ir.Discarded(0);
    for (unsigned r : Outputs())
    {
        const unsigned mask = ir.OutputWrittenMask(r);
        // A register that was declared but never written is absent from both maps, which keeps
        // "not written" distinct from "written as 0".
        if (mask == 0)
        {
            continue;
        }
        SIRVec4 v = {{0, 0, 0, 0}};
        for (unsigned c = 0; c < 4; ++c)
        {
            if ((mask >> c) & 1u)
            {
                // Components outside the mask stay 0: mask 0x5 copies x and z only. The bits are
                // copied unchanged, so NaN payloads and the sign of zero survive for comparison.
                v.w[c] = std::bit_cast<uint32_t>(ir.OutputComponent(r, c));
            }
        }
        result.outputs[r] = v;
        result.writtenMasks[r] = mask;
    }
    return true;
}

bool WordsAgree(uint32_t expected, uint32_t got, float tolerance)
{
    // Equal bits settle the matter first, so equal infinities agree although the test further down
    // rejects infinities.
    if (expected == got)
    {
        return true;
    }
    const float e = std::bit_cast<float>(expected), g = std::bit_cast<float>(got);
    // At tolerance 0 only a pair of NaNs still agrees; +0 and -0 then differ, while any positive
    // tolerance accepts them.
    if (tolerance <= 0.0f || std::isnan(e) || std::isnan(g))
    {
        return std::isnan(e) && std::isnan(g);
    }
    if (std::isinf(e) || std::isinf(g))
    {
        return false;
    }
    // With tolerance 0.01, an expected 100 allows an error of 1, and an expected 0.5 allows 0.01
    // rather than 0.005.
    const float scale = std::fabs(e) > 1.0f ? std::fabs(e) : 1.0f;
    return std::fabs(e - g) <= tolerance * scale;
}

bool WithinBound(uint32_t expected, uint32_t got, float bound)
{
    const float e = std::bit_cast<float>(expected), g = std::bit_cast<float>(got);
    // The difference is taken in double, where two finite floats of opposite sign cannot overflow.
    // A bound of 0 rejects even equal words, so callers need WordsAgree for exact values.
    return bound > 0.0f && std::isfinite(e) && std::isfinite(g) && std::fabs(double(e) - double(g)) <= double(bound);
}

eutest::CEUMachine::Responder SamplerResponder(uint32_t renderCore, const std::map<unsigned, SCorpusTexture>& textures,
                                               std::map<unsigned, unsigned> bindingTable)
{
    // The textures are captured by reference, so the map must outlive the responder; the binding
    // table is copied and may be a temporary.
    return [renderCore, &textures, bindingTable](const eutest::SEUSend& send, std::vector<uint32_t>& response,
                                                 std::string& error) {
        eutest::SEUSamplerMessage m;
        error = eutest::ReadSamplerMessage(renderCore, send, m);
        if (!error.empty())
        {
            return false;
        }
        const SCorpusTexture* texture = nullptr;
        // The loop does not stop at a match, so if two units with textures share an index, the
        // higher unit answers.
        for (const auto& [unit, index] : bindingTable)
        {
            if (index == m.bindingTable && textures.count(unit) != 0)
            {
                texture = &textures.at(unit);
            }
        }
        // The fake texture has one level: a sample at level 0, or with any bias, is a plain sample.
        const bool levelZero = m.form == eutest::EEUSampleForm::Lod &&
                               std::all_of(m.extra.begin(), m.extra.end(), [](uint32_t w) { return w == 0; });
        // Level zero is tested on the raw words, so -0.0 does not count. Other explicit levels,
        // the remaining forms and kill-pixel messages are refused rather than answered with a
        // texel that would hide the difference.
        const bool plain = m.form == eutest::EEUSampleForm::Sample || m.form == eutest::EEUSampleForm::Bias || levelZero;
        if (texture == nullptr || !plain || m.killPixel)
        {
            error = "a sampler message of binding-table index " + std::to_string(m.bindingTable) +
                    " that no plain fake texture answers";
            return false;
        }
        std::vector<std::array<uint32_t, 4>> texels(m.channels);
        for (unsigned c = 0; c < m.channels; ++c)
        {
            // The coordinates arrive as raw words for each channel; elements 0 and 1 are u and v.
            const std::array<float, 4> t = texture->Sample(std::bit_cast<float>(m.coordinates[c][0]),
                                                           std::bit_cast<float>(m.coordinates[c][1]));
            for (unsigned k = 0; k < 4; ++k)
            {
                texels[c][k] = std::bit_cast<uint32_t>(t[k]);
            }
        }
        // The response holds what its registers held: a channel the send leaves off keeps its value.
        eutest::WriteSamplerResponse(m, send, texels, response);
        return true;
    };
}

void DumpKernelProgram(kSTD::CStream<GHAL3D::CAllocator>& program, const std::string& part)
{
    const char* directory = std::getenv("KORVA_KERNEL_DUMP_DIR");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // No directory, an empty one or a call outside a running test makes this a no-op, so callers
    // need no condition of their own.
    if (directory == nullptr || *directory == 0 || test == nullptr)
    {
        return;
    }
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + "." + part;
    // Parameterised test names contain '/', which would otherwise be taken as a directory
    // separator.
    std::replace(name.begin(), name.end(), '/', '_');
    // A test that compiles the same part again gets the next free number.
    std::string path = std::string(directory) + "/" + name + ".bin";
    // Opening for reading probes whether the name is taken: the sequence is name.bin, name-1.bin,
    // name-2.bin. Files of an earlier run count too, so a comparison needs an empty directory for
    // each build.
    for (unsigned k = 1; FILE* existing = std::fopen(path.c_str(), "rb"); ++k)
    {
        std::fclose(existing);
        path = std::string(directory) + "/" + name + "-" + std::to_string(k) + ".bin";
    }
    const uint64_t bytes = program.GetTotal();
    const unsigned char* data = program.GetLinearAddress();
    FILE* file = std::fopen(path.c_str(), "wb");
    // An empty program counts as written and leaves an empty file, even when its data pointer is
    // null; otherwise a short write is a failure.
    const bool written = file != nullptr && (bytes == 0 || (data != nullptr && std::fwrite(data, 1, bytes, file) == bytes));
    // Buffered bytes may reach the disk only at the close, so its result is checked separately
    // from the write.
    if (file != nullptr && std::fclose(file) != 0)
    {
        ADD_FAILURE() << "cannot close " << path;
    }
    EXPECT_TRUE(written) << "cannot write " << path;
}

} // namespace corpustest
