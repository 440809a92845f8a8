// The generation 4 family's pixel kernel program: the width rules, the compiles and the post-compile
// steps. The payload layout is in Gen4PixelShaderKernelProgramPayload.cpp, linking in
// Gen4PixelShaderKernelProgramLink.cpp.
#include "GHAL3D/programs/Gen4PixelShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/StageShaders.h"

#include <cstring>

namespace GHAL3D
{

namespace
{

// Compiles one pixel shader at up to three widths (8, 16 and 32 pixels) and finishes the kernels
// for linking. Initialize creates the code generator context and one stream per width, then Build
// runs the compiles, three passes over the compiled widths and the link. The 8-wide kernel is the
// required one and may spill; the wider ones are attempted without spilling and dropped when they
// do not qualify. m_bCompiled records which widths were kept, and the register and scratch counts
// of the 16-wide compile decide whether 32 is tried. The single context is shared by every width,
// so its stream, block ends and scheduling parameter must be set before each use.
constexpr uint32_t kBit(unsigned int n)
{
    return 1u << n;
}

// Declared extent of a declaration: highest + 1, 0 without declarations.
constexpr unsigned int kWidthSizes[3] = {8, 16, 32};

} // namespace

// Clears `out` before choosing, so an unknown render core leaves the caller with null. Three of
// the cores share one class; GEN5_75 has its own.
RETVAL CGen4PixelShaderCompiledProgram::Create(const void* globalData, PLATFORM_STR platform,
                                               const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                               const SGen4PixelShaderKernelProgramCacheKey* key,
                                               CGen4PixelShaderKernelProgram*& out)
{
    out = nullptr;
    CGen4PixelShaderCompiledProgram* program = nullptr;
    switch (platform.RenderCore)
    {
    case GFXCORE_GEN4_0:
    case GFXCORE_GEN4_5:
    case GFXCORE_GEN5:
        program = new CGen4_0PixelShaderKernelProgram(globalData, platform, caps, shader, key);
        break;
    case GFXCORE_GEN5_75:
        program = new CGen5_75PixelShaderKernelProgram(globalData, platform, caps, shader, key);
        break;
    default:
        // An unknown render core: 10 (failure and out of memory), as the state caches expect.
        return RETVAL_FAILURE | RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(program, out);
}

CGen4PixelShaderCompiledProgram::CGen4PixelShaderCompiledProgram(const void* globalData, PLATFORM_STR platform,
                                                                 const S3DKernelHardwareCapabilities& caps,
                                                                 const CPixelShader* shader,
                                                                 const SGen4PixelShaderKernelProgramCacheKey* key)
    : CGen4PixelShaderKernelProgram(globalData, platform, caps, key), m_pShader(shader)
{
}

// Copes with an Initialize that stopped early, since streams that were not created are still null
// and are passed over.
CGen4PixelShaderCompiledProgram::~CGen4PixelShaderCompiledProgram()
{
    CGen4PixelShaderCodeGeneratorContext::Delete(m_pContext);
    DestroyWidthStreams();
}

// Drops the reference taken in Initialize and nulls the pointer, so a second call releases nothing
// twice.
void CGen4PixelShaderCompiledProgram::DestroyWidthStreams()
{
    for (auto*& stream : m_pStreams)
    {
        if (stream != nullptr)
        {
            stream->Release();
            stream = nullptr;
        }
    }
}

// Requires m_pGlobalData to point to a GhalInterface, as the cast does no checking.
bool CGen4PixelShaderCompiledProgram::WorkaroundSet(uint32_t byte, uint32_t bit) const
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

// Reads the key as 32-bit words, giving 0 for a word that is not wholly inside it. Word 5 covers
// bytes 20 to 23. The memcpy avoids reading the key through a pointer of another type.
uint32_t CGen4PixelShaderCompiledProgram::KeyWord(unsigned int word) const
{
    uint32_t value = 0;
    if ((word + 1) * 4 <= sizeof(m_Key))
    {
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&m_Key) + 4 * word, 4);
    }
    return value;
}

// The order matters: the context must exist before its color buffer indices are copied, and both
// context and streams before Build. On failure whatever was created stays in the members for the
// destructor.
RETVAL CGen4PixelShaderCompiledProgram::Initialize()
{
    if (m_pShader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = CGen4PixelShaderKernelProgram::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    result = CGen4PixelShaderCodeGeneratorContext::Create(m_pGlobalData, m_Platform, *m_pCapabilities, m_pShader,
                                                          GetSystemThreadBindingTableEntryCount(), m_pContext);
    if (!Succeeded(result))
    {
        return result;
    }
    for (auto*& stream : m_pStreams)
    {
        stream = new kSTD::CStream<CAllocator>();
        if (stream == nullptr)
        {
            return (result & RETVAL_CODE_MASK) | RETVAL_OUT_OF_MEMORY;
        }
        // Takes the reference that DestroyWidthStreams later releases.
        stream->AddRef();
    }
    for (unsigned int k = 0; k < kColorBufferSlots; ++k)
    {
        m_ColorBufferIndices[k] = m_pContext->GetColorBufferBindingTableIndex(k);
    }
    return Build();
}

// The context owns the numbering, so the answer is 0 until Initialize has created it.
uint32_t CGen4PixelShaderCompiledProgram::GetResourceBindingTableIndex(unsigned int resource)
{
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen4PixelShaderCompiledProgram::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

// The workaround bit suppresses both this answer and KillsPixel, whatever the shader itself
// declares.
bool CGen4PixelShaderCompiledProgram::ComputesDepth(const CPixelShader* shader) const
{
    return shader != nullptr && shader->ComputesDepth() && !WorkaroundSet(20, 1);
}

bool CGen4PixelShaderCompiledProgram::KillsPixel(const CPixelShader* shader) const
{
    return shader != nullptr && shader->KillsPixel() && !WorkaroundSet(20, 1);
}

// Must run before any compile or start register figure, because GetDispatchGRFStartRegister reads
// m_bUsesSourceDepth. The computed-depth flag is set first since the last test here depends on it.
void CGen4PixelShaderCompiledProgram::SetWindowerStateDescriptorQueries()
{
    m_bComputesDepth = ComputesDepth(m_pShader);
    m_bKillsPixel = KillsPixel(m_pShader);
    const uint32_t flags = m_Key.Flags;
    // Key bit 0 lays the source depth and W into the payload (LoadShaderSymbolTable), so the windower
    // must be told to deliver them.
    m_bUsesSourceDepth = m_pShader->DeclaresInputPosition() || (flags & kBit(0)) != 0;
    // Asks for source depth when bit 6 is set, bits 9 and 10 are clear, bits 7 and 8 are not both
    // clear, and the shader computes no depth. Flags 0xC0 qualify; 0x2C0 fails on bit 9 and 0x40
    // on bits 7 and 8.
    if ((flags & kBit(6)) != 0 && (flags >> 9 & 3u) == 0 && (flags >> 7 & 3u) != 0 && !m_bComputesDepth)
    {
        m_bUsesSourceDepth = true;
    }
}

// True when the inputs are indexed and the highest indexed register is at most 15. Compile16 and
// Compile32 then give up, leaving such a shader with the 8-wide kernel.
bool CGen4PixelShaderCompiledProgram::CanUseAddressRegisterForIndirectInputs() const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    return inputs != nullptr && inputs->HasIndexed() && inputs->GetMaxIndexedInputRegisterNum() <= 15;
}

// Counts one header plus the payload of each half, then rounds up to a granule. Without source
// depth or flags, one half gives 1 + 1 = 2, and two halves give 3, rounded to 4 and halved to 2.
// Any number of halves other than 1 or 2 gives 0.
uint32_t CGen4PixelShaderCompiledProgram::GetDispatchGRFStartRegister(unsigned int halves) const
{
    if (halves != 1 && halves != 2)
    {
        return 0;
    }
    const uint32_t flags = m_Key.Flags;
    uint32_t count = 1;
    for (unsigned int h = 0; h < halves; ++h)
    {
        // Source depth raises a half's share from 1 to 3, bits 3 and 4 together cost one more, and
        // bit 2 costs two. With all of them a half takes 6, so two halves give 13, rounded to 16,
        // and a result of 8.
        count += m_bUsesSourceDepth || (flags & kBit(0)) != 0 ? 3 : 1;
        count += (flags & (kBit(3) | kBit(4))) != 0 ? 1 : 0;
        count += (flags & kBit(2)) != 0 ? 2 : 0;
    }
    const uint32_t granule = 2 * halves;
    return (count + granule - 1) / granule * granule / halves;
}

// Clears `eligible` when an instruction rules out 16-wide code and never sets it, so the caller
// starts with true. The depths carry over between calls, which is why instructions must be passed
// in program order.
RETVAL CGen4PixelShaderCompiledProgram::CheckInstructionFor16PixelDispatch(const CShaderInstruction& instruction,
                                                                          unsigned int& ifDepth,
                                                                          unsigned int& loopDepth,
                                                                          bool& eligible) const
{
    const unsigned int opcode = instruction.GetOpcode();
    TrackFlowDepth(opcode, ifDepth, loopDepth);
    const bool inFlow = ifDepth != 0 || loopDepth != 0;
    switch (opcode)
    {
    case SHADER_OPCODE_CALL:
        eligible = false;
        break;
    case SHADER_OPCODE_SAMPLE:
        if (inFlow)
        {
            // A sample inside flow control is ruled out when key word 5 has the bit for its
            // sampler, counted from bit 16: sampler 3 tests bit 19. Samplers from 16 up have no
            // bit there and are not tested.
            const unsigned int sampler = instruction.GetSourceRegister(2).GetRegister();
            if (sampler < 16 && (KeyWord(5) >> (16 + sampler) & 1u) != 0)
            {
                eligible = false;
            }
        }
        break;
    // These opcodes are ruled out by flow control alone, with no key bit consulted; outside it
    // they leave the shader eligible.
    case SHADER_OPCODE_SAMPLE_D:
    case 140:
    case 141:
    case 142:
    case 146:
    case 147:
        if (inFlow)
        {
            eligible = false;
        }
        break;
    default:
        break;
    }
    return RETVAL_SUCCESS;
}

// Rules out 32-wide code for a SAMPLE_D on a declared cube resource. It keeps no state between
// instructions, so the order of calls does not matter. The declaration is checked before its
// record is read.
RETVAL CGen4PixelShaderCompiledProgram::CheckInstructionFor32PixelDispatch(const CShaderInstruction& instruction,
                                                                          bool& eligible) const
{
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLE_D)
    {
        return RETVAL_SUCCESS;
    }
    const CShaderResourceDecl* resources = m_pShader->GetResourceDeclarations();
    const unsigned int resource = instruction.GetSourceRegister(1).GetRegister();
    if (resources != nullptr && resources->IsDeclared(resource) &&
        resources->GetRecord(resource).GetResourceType() == SHADER_RESOURCE_CUBE)
    {
        eligible = false;
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen4PixelShaderCompiledProgram::Build()
{
    SetWindowerStateDescriptorQueries();
    // Spilling is allowed here because this width has no narrower one to fall back on; a failure
    // ends the build.
    RETVAL result = Compile8(true);
    if (Succeeded(result))
    {
        const RETVAL wide = Compile16(false);
        result = OptionalWidthResult(wide);
        // The 32-wide compile follows only if the 16-wide result came through OptionalWidthResult
        // unchanged and successful, and not on GEN5_75. Success does not mean a 16-wide kernel was
        // kept, so Compile32 checks m_bCompiled itself.
        if (result == wide && Succeeded(result) && m_Platform.RenderCore != GFXCORE_GEN5_75)
        {
            result = OptionalWidthResult(Compile32(false));
        }
    }
    if (Succeeded(result))
    {
        result = OptimizeDependencies();
    }
    if (Succeeded(result))
    {
        result = LocalScheduling();
    }
    if (Succeeded(result))
    {
        result = InstructionCompaction();
    }
    if (Succeeded(result))
    {
        // The figure depends on whether a 32-wide kernel was kept, so it is taken after the
        // compiles have settled that.
        m_URBPayloadStartRegister = GetDispatchGRFStartRegister(m_bCompiled[kSIMD32] ? 2 : 1);
        result = Link();
    }
    // Reached on success and failure alike, so the context does not keep pointing at a stream or
    // block ends of the last width handled.
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetCurrentBlockEnds(nullptr);
    m_pContext->SetSchedulingParameter(0);
    return BuildResult(result);
}

// Prepares the shared context for one width, compiles and stores the figures. On success the
// stored counts are overwritten even if the caller goes on to reject the kernel, so callers save
// the old ones first.
RETVAL CGen4PixelShaderCompiledProgram::CompileWidth(unsigned int width, bool allowSpill, bool& spilled)
{
    const unsigned int size = kWidthSizes[width];
    m_pContext->SetCompiledExecutionSize(size);
    m_pContext->SetProgramStream(m_pStreams[width]);
    m_pContext->SetSchedulingParameter(7 + width);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(size));
    m_pContext->SetSingleProgramFlow(false);
    unsigned int grfCount = 0, scratch = 0;
    // Width 8 compiles as size 8 with one register per channel, and width 16 as size 16 with two.
    // Width 32 is two halves of size 16, also with two registers per channel.
    const RETVAL result = Compile(g_cGen4InitPSKernelCompilerControls, allowSpill, width == kSIMD8 ? 8 : 16,
                                  width == kSIMD32 ? 2 : 1, width == kSIMD8 ? 1 : 2, spilled, grfCount, scratch);
    // Runs after a failed compile too, so the next width does not start from this one's state.
    m_pContext->Reset();
    if (Succeeded(result))
    {
        m_RegisterCounts[width] = grfCount;
        m_ScratchRegisters[width] = scratch;
    }
    return result;
}

// Does nothing once a wider kernel has been kept. `spilled` is not examined, since a spilling
// 8-wide kernel is acceptable.
RETVAL CGen4PixelShaderCompiledProgram::Compile8(bool allowSpill)
{
    if (m_bCompiled[kSIMD16] || m_bCompiled[kSIMD32])
    {
        return RETVAL_SUCCESS;
    }
    bool spilled = false;
    const RETVAL result = CompileWidth(kSIMD8, allowSpill, spilled);
    if (Succeeded(result))
    {
        m_bCompiled[kSIMD8] = true;
    }
    return result;
}

// Success here means that nothing went wrong, not that a kernel exists: an unsuitable or spilling
// shader also returns success, with m_bCompiled left unset.
RETVAL CGen4PixelShaderCompiledProgram::Compile16(bool allowSpill)
{
    const CShaderInstructionList* instructions = MainInstructions(m_pShader);
    bool eligible = true;
    unsigned int ifDepth = 0, loopDepth = 0;
    // Walks forward so the flow depths are right at each instruction, and stops at the first that
    // rules the width out.
    for (unsigned int i = 0; instructions != nullptr && i < instructions->GetInstructionCount() && eligible; ++i)
    {
        CShaderInstruction instruction;
        const RETVAL read = instructions->ReadInstruction(i, instruction);
        if (!Succeeded(read))
        {
            return read;
        }
        CheckInstructionFor16PixelDispatch(instruction, ifDepth, loopDepth, eligible);
    }
    if (!eligible || CanUseAddressRegisterForIndirectInputs())
    {
        return RETVAL_SUCCESS;
    }
    bool spilled = false;
    const uint32_t grf = m_RegisterCounts[kSIMD16], scratch = m_ScratchRegisters[kSIMD16];
    const RETVAL result = CompileWidth(kSIMD16, allowSpill, spilled);
    if (!Succeeded(result))
    {
        return result;
    }
    // A spill that was not allowed yields no usable kernel, so the saved counts are put back and
    // the stream is emptied.
    if (spilled && !allowSpill)
    {
        m_RegisterCounts[kSIMD16] = grf;
        m_ScratchRegisters[kSIMD16] = scratch;
        m_pStreams[kSIMD16]->Reset();
        return RETVAL_SUCCESS;
    }
    m_bCompiled[kSIMD16] = true;
    return result;
}

RETVAL CGen4PixelShaderCompiledProgram::Compile32(bool allowSpill)
{
    const S3DKernelHardwareCapabilities& caps = *m_pCapabilities;
    const uint32_t granule = caps.GrfAllocationGranule != 0 ? caps.GrfAllocationGranule : 1;
    // A thread's share of the registers, rounded down to the allocation granule. With 1000
    // registers, 8 threads and a granule of 16, the share is 125 and the budget 112. Zero threads
    // gives a budget of 0.
    const uint32_t budget = caps.ThreadsPerEu != 0 ? caps.EuGrfRegisterCount / caps.ThreadsPerEu / granule * granule : 0;
    const SShaderPrivateBlock* block = m_pShader->GetPrivateBlock();
    // The 16-wide result is the estimate: it must exist, use no scratch and fit twice into the
    // budget. With a budget of 112, 56 registers pass and 57 do not. Flow control also rules the
    // width out.
    if (!m_bCompiled[kSIMD16] || m_ScratchRegisters[kSIMD16] != 0 || 2 * m_RegisterCounts[kSIMD16] > budget ||
        (block != nullptr && block->HasFlowControl) || CanUseAddressRegisterForIndirectInputs())
    {
        return RETVAL_SUCCESS;
    }
    const CShaderInstructionList* instructions = MainInstructions(m_pShader);
    bool eligible = true;
    // Runs from the last instruction to the first; the test `i-- != 0` handles an empty list
    // without wrapping into the loop.
    for (unsigned int i = instructions != nullptr ? instructions->GetInstructionCount() : 0; i-- != 0 && eligible;)
    {
        CShaderInstruction instruction;
        const RETVAL read = instructions->ReadInstruction(i, instruction);
        if (!Succeeded(read))
        {
            return read;
        }
        CheckInstructionFor32PixelDispatch(instruction, eligible);
    }
    if (!eligible)
    {
        return RETVAL_SUCCESS;
    }
    bool spilled = false;
    const uint32_t grf = m_RegisterCounts[kSIMD32], scratch = m_ScratchRegisters[kSIMD32];
    const RETVAL result = CompileWidth(kSIMD32, allowSpill, spilled);
    if (!Succeeded(result))
    {
        return result;
    }
    // Checks the real figures, since doubling the 16-wide count was an estimate. Any spill or
    // scratch use rejects the kernel, even if the caller allowed spilling. Under the workaround,
    // so does a start register of 8 or more.
    if (m_RegisterCounts[kSIMD32] > budget || m_ScratchRegisters[kSIMD32] != 0 || spilled ||
        (WorkaroundSet(14, 4) && GetDispatchGRFStartRegister(2) >= 8))
    {
        m_RegisterCounts[kSIMD32] = grf;
        m_ScratchRegisters[kSIMD32] = scratch;
        m_pStreams[kSIMD32]->Reset();
        return RETVAL_SUCCESS;
    }
    m_bCompiled[kSIMD32] = true;
    return result;
}

// Compiles once with its own symbol table and decomposer, both deleted before returning. The three
// output figures come from CompileKernel; if an earlier step fails, the register and scratch
// counts keep the caller's values.
RETVAL CGen4PixelShaderCompiledProgram::Compile(const SKernelCompilerControls& controls, bool allowSpill,
                                                unsigned int executionSize, unsigned int halves,
                                                unsigned int registersPerChannel, bool& spilled,
                                                unsigned int& grfCount, unsigned int& scratchRegisters)
{
    spilled = false;
    CGen4PixelShaderSymbolTable* table = nullptr;
    RETVAL result = CGen4PixelShaderSymbolTable::Create(
        halves, registersPerChannel, DeclarationExtent(m_pShader->GetTemporaryDeclarations()),
        DeclarationExtent(m_pShader->GetInputDeclarations()), DeclarationExtent(m_pShader->GetOutputDeclarations()),
        DeclarationExtent(m_pShader->GetIndexedTemporaryArrayDeclarations()), table);
    if (!Succeeded(result))
    {
        return result;
    }
    // Set before LoadShaderSymbolTable, which is given only the table and so cannot receive the
    // half count or execution size as arguments.
    m_CompileHalves = halves;
    m_CompileExecutionSize = executionSize;
    LoadShaderSymbolTable(table);
    CGen4PixelShaderDecomposer* decomposer = nullptr;
    result = CGen4PixelShaderDecomposer::Create(m_pGlobalData, m_Platform, executionSize, m_pShader, &m_Key, table,
                                                decomposer);
    if (Succeeded(result))
    {
        SKernelCompileRequest request;
        request.platform = m_Platform;
        request.shader = m_pShader;
        request.controls = controls;
        request.decomposer = decomposer;
        request.symbols = table;
        request.context = m_pContext;
        request.capabilities = m_pCapabilities;
        request.spillingAllowed = allowSpill;
        request.shaderType = SHADER_TYPE_PIXEL;
        SKernelCompileFigures figures;
        result = CompileKernel(request, figures);
        spilled = figures.spilled;
        grfCount = figures.grfCount;
        scratchRegisters = figures.scratchRegisters;
        // A compile refused for spilling must not mark the program. The flag is only ever raised
        // here, so one width that needs the system thread marks the whole program.
        if (Succeeded(result) && (allowSpill || !spilled) && m_pContext->NeedsSystemThread())
        {
            m_bNeedsSystemThread = true;
        }
    }
    // The decomposer was created with the table, so it goes first. Both calls are also reached
    // when creating the decomposer failed.
    CGen4PixelShaderDecomposer::Delete(decomposer);
    CGen4PixelShaderSymbolTable::Delete(table);
    return result;
}

// Applies a step to the kept widths in rising order, pointing the context at each one's stream
// first, and stops at the first failure. The step is a plain function pointer, so a lambda passed
// here cannot capture and gets the program as an argument.
RETVAL CGen4PixelShaderCompiledProgram::RunOverWidths(RETVAL (*step)(CGen4PixelShaderCompiledProgram&, unsigned int))
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int width = 0; width < 3 && Succeeded(result); ++width)
    {
        if (!m_bCompiled[width])
        {
            continue;
        }
        if (m_pStreams[width] == nullptr)
        {
            return RETVAL_FAILURE;
        }
        m_pContext->SetProgramStream(m_pStreams[width]);
        result = step(*this, width);
    }
    return result;
}

// Clears the scheduling parameter and block ends, which still hold the values of the last compiled
// width.
RETVAL CGen4PixelShaderCompiledProgram::OptimizeDependencies()
{
    return RunOverWidths([](CGen4PixelShaderCompiledProgram& p, unsigned int) {
        p.m_pContext->SetSchedulingParameter(0);
        p.m_pContext->SetCurrentBlockEnds(nullptr);
        return p.m_pContext->OptimizeDependencies();
    });
}

// Restores the parameter and block ends that CompileWidth used for the same width: 7, 8 or 9, with
// the ends kept for size 8, 16 or 32. Each stream must be scheduled against its own block ends.
RETVAL CGen4PixelShaderCompiledProgram::LocalScheduling()
{
    return RunOverWidths([](CGen4PixelShaderCompiledProgram& p, unsigned int width) {
        p.m_pContext->SetSchedulingParameter(7 + width);
        p.m_pContext->SetCurrentBlockEnds(&p.m_pContext->BlockEnds(kWidthSizes[width]));
        return p.m_pContext->LocalScheduling(p.m_pShader, EffectiveCompilerControls(g_cGen4InitPSKernelCompilerControls));
    });
}

// Clears the scheduling values again, as LocalScheduling leaves those of the last width in the
// context.
RETVAL CGen4PixelShaderCompiledProgram::InstructionCompaction()
{
    return RunOverWidths([](CGen4PixelShaderCompiledProgram& p, unsigned int) {
        p.m_pContext->SetSchedulingParameter(0);
        p.m_pContext->SetCurrentBlockEnds(nullptr);
        return p.m_pContext->InstructionCompaction();
    });
}

} // namespace GHAL3D
