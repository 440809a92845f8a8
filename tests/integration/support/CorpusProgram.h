// Corpus support: a GL program (a token stream from the stream assembler's text or PPStreamWriter)
// translated once by the GL layer's PPStreamToGHAL into the stage shader, front-end compiled by the
// generation's shader compiler with the controls the state processor's Create*Shader uses, then run
// per invocation on the IR interpreter. The program's parameters land in the constant registers the
// variant's constant table names; a point-sampled fake texture answers the IR interpreter's SAMPLE
// forms and, through the sampler-message reader, the EU interpreter's sampler messages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/ProgramRecords.h"
#include "kstd/Stream.h"
#include "tests/shader/support/IRInterpreter.h"
#include "tools/EuInterpreter/EUMachine.h"

namespace corpustest
{

using shadertest::SIRVec4;

// An RGBA float texture sampled at the nearest texel: texel (floor(u * width), floor(v * height)),
// each clamped to the texture; rows from v = 0.
struct SCorpusTexture
{
    unsigned width = 0, height = 0;
    std::vector<std::array<float, 4>> texels; // width x height

    // A texture whose every texel differs from every other in each channel.
    static SCorpusTexture Pattern(unsigned width, unsigned height);
    // The texel coordinate u or v of the centre of texel `i` of `size`.
    static float Centre(unsigned i, unsigned size) { return (float(i) + 0.5f) / float(size); }
    std::array<float, 4> Sample(float u, float v) const;
};

// What one invocation read and wrote on the IR interpreter.
struct SCorpusInvocation
{
    std::map<unsigned, SIRVec4> inputs; // by IR input register
};

struct SCorpusResult
{
    std::map<unsigned, SIRVec4> outputs;        // by IR output register (written components only)
    std::map<unsigned, unsigned> writtenMasks;  // by IR output register, bit c component c
    // By IR output register, an absolute error bound per component where the value is not exact.
    std::map<unsigned, std::array<float, 4>> bounds;
    bool discarded = false;
};

class CCorpusProgram
{
public:
    // The program of render core 7 (generation 5.75) or 8 (generation 6).
    explicit CCorpusProgram(uint32_t renderCore);
    ~CCorpusProgram();
    CCorpusProgram(const CCorpusProgram&) = delete;
    CCorpusProgram& operator=(const CCorpusProgram&) = delete;

    // Translates the stream for `stage` with variant key word 0 `key0` (a fragment program with no
    // key given: draw buffer 0 only) and front-end compiles it; false with a test failure naming
    // the step that failed.
    bool Build(const std::vector<uint64_t>& words, uint32_t stage, bool version2 = false, uint64_t key0 = kDefaultKey,
               const GHAL3D::SShaderCompilerControls& controls = GHAL3D::g_cInitShaderCompilerControls);
    // The same from the stream assembler's text.
    bool Build(const std::string& text, uint32_t stage, bool version2 = false, uint64_t key0 = kDefaultKey,
               const GHAL3D::SShaderCompilerControls& controls = GHAL3D::g_cInitShaderCompilerControls);
    // A stage shader made as the translation makes it, declared by `declare` and filled from an IR
    // listing (the test-only IR assembler) instead of a translated stream, then front-end compiled:
    // the instruction forms no GL program translates into. Its constants are set with
    // SetConstantRegister.
    bool BuildIR(uint32_t stage, const std::string& listing,
                 const std::function<void(GHAL3D::CShader&)>& declare,
                 const GHAL3D::SShaderCompilerControls& controls = GHAL3D::g_cInitShaderCompilerControls);
    static constexpr uint64_t kDefaultKey = ~uint64_t(0);

    uint32_t RenderCore() const { return m_RenderCore; }
    GHAL3D::CShader* Shader() const { return m_pShader; }
    GHAL3D::CPixelShader* PixelShader() const;
    GHAL3D::CVertexShader* VertexShader() const;
    GHAL3D::CGeometryShader* GeometryShader() const;

    // The primitive a geometry program works on, which the GL layer declares on the translated shader
    // before the front end (HAL numbers: input primitive 2 triangles, output topology 0 points).
    struct SGeometry
    {
        unsigned inputPrimitive = 2, outputTopology = 0, maxVertices = 1;
    };
    // Before Build.
    void SetGeometry(const SGeometry& geometry) { m_Geometry = geometry; }
    const ShaderInfoRec& Variant() const { return m_Variant; }

    // Stream parameter `p` (a local, state or matrix row) holds `value`: its constant-table entry
    // names the constant register (or the stage's buffer element) it is read from. False with a test
    // failure for a folded literal or a parameter past the table.
    bool SetParameter(uint32_t p, const SIRVec4& value);
    // Constant register `r` of an IR-built shader holds `value`.
    void SetConstantRegister(unsigned r, const SIRVec4& value) { m_ConstantRegisters[r] = value; }
    // The constant buffer of the stage's buffer elements (the translation gives each stage its own).
    uint32_t ConstantBuffer() const { return m_Object.stage; }
    // Constant registers and buffer elements as the parameters set them.
    const std::map<unsigned, SIRVec4>& ConstantRegisters() const { return m_ConstantRegisters; }
    const std::map<unsigned, SIRVec4>& BufferElements() const { return m_BufferElements; }

    // The fake texture of texture unit `unit`.
    void SetTexture(unsigned unit, SCorpusTexture texture) { m_Textures[unit] = std::move(texture); }
    const std::map<unsigned, SCorpusTexture>& Textures() const { return m_Textures; }

    // Declared IR input and output registers of the shader.
    std::vector<unsigned> Inputs() const;
    std::vector<unsigned> Outputs() const;

    // One invocation on the IR interpreter; false (with a test failure) when the run faults.
    bool RunIR(const SCorpusInvocation& invocation, SCorpusResult& result) const;

private:
    bool Translate(uint32_t stage, bool version2, uint64_t key0);
    bool FrontEnd(const GHAL3D::SShaderCompilerControls& controls);
    void Release();

    uint32_t m_RenderCore;
    SGeometry m_Geometry;
    std::vector<_PPStreamToken> m_Words;
    GLDPipelineProgramObjectRec m_Object = {};
    GLDPipelineProgramRec m_Program = {};
    ShaderInfoRec m_Variant = {};
    GHAL3D::CShader* m_pShader = nullptr;
    std::map<unsigned, SIRVec4> m_ConstantRegisters, m_BufferElements;
    std::map<unsigned, SCorpusTexture> m_Textures;
};

// Float words that agree: bit-equal, both NaN, or (tolerance above 0) finite and within `tolerance`
// relative to the expected value (absolute where it lies within 1).
bool WordsAgree(uint32_t expected, uint32_t got, float tolerance);
// A finite float word within `bound` (above 0) of the expected value.
bool WithinBound(uint32_t expected, uint32_t got, float bound);

// The EU interpreter's shared function of sampler messages.
constexpr unsigned kSamplerFunction = 2;

// A responder for the EU interpreter's sampler (shared function 2): every message read by its
// definition on `renderCore`, answered by the fake texture of the unit whose binding-table index
// `bindingTable` gives (unit -> index), with float texels. A message the reader refuses, or one of
// an index no texture has, fails the run.
eutest::CEUMachine::Responder SamplerResponder(uint32_t renderCore, const std::map<unsigned, SCorpusTexture>& textures,
                                               std::map<unsigned, unsigned> bindingTable);

// With KORVA_KERNEL_DUMP_DIR set, writes the program's bytes to DIR/<test>.<part>.bin (the running
// test's suite and name, '/' as '_'; numbered when the test dumps the same part again), so two builds' kernels can be compared with diff -r; otherwise
// nothing. A failed write fails the test.
void DumpKernelProgram(kSTD::CStream<GHAL3D::CAllocator>& program, const std::string& part);

} // namespace corpustest
