// The pixel program fixture: a pixel shader declared by the test and assembled from an IR listing, a
// pixel key set byte by byte, the workaround table, the capability block of a render core and the
// program compiled from them through the product's factory.
#pragma once

#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/shader/StageShaders.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace programstest
{

// The reduced controls: MRF allocation only.
constexpr GHAL3D::SKernelCompilerControls kReducedControls = {{0x80, 0, 0}, 0};

// Sets the compile controls of every compile in its scope (the test hook); the override of an
// enclosing scope comes back at its end.
class CControlsOverride
{
public:
    explicit CControlsOverride(const GHAL3D::SKernelCompilerControls& controls)
        : m_Controls(controls), m_pOuter(GHAL3D::g_pKernelCompilerControlsOverride)
    {
        GHAL3D::g_pKernelCompilerControlsOverride = &m_Controls;
    }
    ~CControlsOverride() { GHAL3D::g_pKernelCompilerControlsOverride = m_pOuter; }
    CControlsOverride(const CControlsOverride&) = delete;
    CControlsOverride& operator=(const CControlsOverride&) = delete;

private:
    GHAL3D::SKernelCompilerControls m_Controls;
    const GHAL3D::SKernelCompilerControls* m_pOuter;
};

// Bit `bit` of 32-bit word `word` (the first word is 1) of a key.
template <class Key>
void SetKeyBit(Key& key, unsigned int word, unsigned int bit)
{
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&key);
    const size_t byte = 4 * (word - 1) + bit / 8;
    if (word == 0 || byte >= sizeof(Key))
    {
        ADD_FAILURE() << "key word " << word << " bit " << bit << " is outside the key";
        return;
    }
    bytes[byte] = static_cast<unsigned char>(bytes[byte] | (1u << (bit % 8)));
}

// Assembles the listing into the shader's stream and runs the front end's framing passes on it
// (functions from the labels, the call graph) as the shader compiler does; false with a test failure
// when a step fails.
bool CompileShader(GHAL3D::CShader& shader, const std::string& listing);

// The sends of a listing, in order.
std::vector<kerneltest::SListedInstruction> ListedSends(const kerneltest::SKernelListing& listing);
// Whether one of the listing's lines is `line`.
bool ListingContains(const kerneltest::SKernelListing& listing, const std::string& line);
// The listed line of an unsigned immediate move into a message register:
// "mov (W) mN.0<1>:ud IMM:ud { OPTIONS }".
std::string ImmediateMoveLine(unsigned int width, unsigned int mrf, const char* immediate, const char* options);
// The constant colour (1, 0, 0, 1) as the listed bits of each channel.
extern const char* const kConstantColourBits[4];

// Loads the kernel at byte `offset` of `program` into the EU interpreter: "" or what went wrong. The
// GPU fetches past a kernel's end, which a thread never reaches: a compacted kernel padded with zeros
// may end in a lone 8-byte half of zeros, which gets its other half here.
// `end`, when not 0, is where the kernel's bytes stop (the start of the kernel after it): a kernel
// that ends in a compacted half is padded to the next one, which would be read out of step.
inline std::string LoadKernelAt(eutest::CEUMachine& machine, kSTD::CStream<GHAL3D::CAllocator>* stream,
                                uint32_t offset, uint32_t end = 0)
{
    if (stream == nullptr || offset >= stream->GetTotal())
    {
        return "no kernel at byte " + std::to_string(offset);
    }
    if (end == 0 || end <= offset || end > stream->GetTotal())
    {
        end = stream->GetTotal();
    }
    const unsigned char* bytes = stream->GetLinearAddress();
    std::vector<unsigned char> code(bytes + offset, bytes + end);
    bool loaded = machine.Load(code.data(), code.size());
    const bool zeroTail =
        code.size() >= 8 && std::all_of(code.end() - 8, code.end(), [](unsigned char b) { return b == 0; });
    if (!loaded && zeroTail && machine.LoadError().rfind("truncated instruction", 0) == 0)
    {
        code.resize(code.size() + 8, 0);
        loaded = machine.Load(code.data(), code.size());
    }
    return loaded ? "" : "load: " + machine.LoadError();
}

// The pixel kernel at byte `offset` of `program` run on the EU interpreter of `renderCore` for `pixels`
// pixels (8, 16, or 32 as two 16-pixel halves): r0 the header, each half's coordinate register
// `dispatch[h]` set, every other register below `start` zero, and any read above it a fault. "" or
// what went wrong; the sends in `sends`.
std::string RunPixelKernel(kSTD::CStream<GHAL3D::CAllocator>* program, uint32_t renderCore, uint32_t offset,
                           unsigned int pixels, const uint32_t (&dispatch)[2], uint32_t start,
                           std::vector<eutest::SEUSend>& sends);

class CPixelProgramFixture
{
public:
    explicit CPixelProgramFixture(uint32_t renderCore);
    ~CPixelProgramFixture();
    CPixelProgramFixture(const CPixelProgramFixture&) = delete;
    CPixelProgramFixture& operator=(const CPixelProgramFixture&) = delete;

    GHAL3D::CPixelShader& Shader() { return *m_pShader; }
    GHAL3D::SGen4PixelShaderKernelProgramCacheKey& Key() { return m_Key; }
    kerneltest::CTestGlobalData& GlobalData() { return m_GlobalData; }
    GHAL3D::S3DKernelHardwareCapabilities& Caps() { return m_Caps; }

    // The shader from the listing (CompileShader).
    bool Assemble(const std::string& listing);
    // The product's factory; the result (the program is kept on success).
    GHAL3D::RETVAL Compile();
    GHAL3D::CGen4PixelShaderCompiledProgram* Program() const { return m_pProgram; }
    // Deletes the compiled program.
    void Release();
    // The linked program stream, listed.
    kerneltest::SKernelListing Listing() const;
    // The kernel at byte `offset` of the program run on the EU interpreter for `pixels` pixels (8,
    // 16, or 32 as two 16-pixel halves): r0 the header, each half's coordinate register (where the
    // program's layout puts it) set, every other register below the first constant register zero,
    // and any read above it a fault. "" or what went wrong; the sends in `sends`.
    std::string Run(uint32_t offset, unsigned int pixels, std::vector<eutest::SEUSend>& sends) const;

private:
    uint32_t m_RenderCore;
    kerneltest::CTestGlobalData m_GlobalData;
    GHAL3D::S3DKernelHardwareCapabilities m_Caps;
    GHAL3D::SGen4PixelShaderKernelProgramCacheKey m_Key{};
    GHAL3D::CPixelShader* m_pShader = nullptr;
    GHAL3D::CGen4PixelShaderCompiledProgram* m_pProgram = nullptr;
};

} // namespace programstest
