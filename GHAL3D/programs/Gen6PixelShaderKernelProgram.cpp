// The generation 6 pixel kernel program: input analysis, the width compiles, the payload layout and
// linking.
#include "GHAL3D/programs/Gen6PixelShaderKernelProgram.h"

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"
#include "GHAL3D/kernel/StageCodeGeneratorContexts.h"
#include "GHAL3D/programs/KernelCompileFrame.h"
#include "GHAL3D/programs/StageSymbolLayout.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

// These codes are compared with the usage of single components, so one input register can carry
// several of them.
constexpr unsigned int kUsagePosition = 1;
constexpr unsigned int kUsageDepth = 2;
constexpr unsigned int kUsageTexture = 8;
constexpr unsigned int kUsageColor = 12;
constexpr unsigned int kUsageSecondaryColor = 13;
constexpr unsigned int kUsageFog = 15;
constexpr unsigned int kUsageFace = 21;
constexpr unsigned int kUsageSampleIndex = 28;
constexpr unsigned int kUsageCoverage = 29;

// An input declared with this mode takes its real mode from the cache key, chosen by component
// usage in AnalyseInputDecl.
constexpr unsigned int kModeDefault = 1;
constexpr unsigned int kModeNonPerspectiveCentroid = 6;

// The barycentric set of a resolved mode (3 to 8); -1 for constant interpolation.
int BarycentricSet(unsigned int mode)
{
    // The result indexes m_bBarycentric and sets the order in which LoadShaderSymbolTable lays out
    // the barycentric registers. It does not follow the mode numbers (mode 7 is set 2, mode 5 is
    // set 3), so renumbering a case would shift the payload.
    switch (mode)
    {
    case 3: return 0;
    case 4: return 1;
    case 7: return 2;
    case 5: return 3;
    case 6: return 4;
    case 8: return 5;
    default: return -1;
    }
}

} // namespace

RETVAL CGen6_0PixelShaderKernelProgram::Create(const void* globalData, PLATFORM_STR platform,
                                               const S3DKernelHardwareCapabilities& caps, const CPixelShader* shader,
                                               const SGen6PixelShaderKernelProgramCacheKey* key,
                                               CGen6PixelShaderKernelProgram*& out)
{
    // Cleared before the checks, so an early return leaves the caller with null.
    out = nullptr;
    if (shader == nullptr || globalData == nullptr || key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (platform.RenderCore != GFXCORE_GEN6)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CompleteCreate(new CGen6_0PixelShaderKernelProgram(globalData, platform, caps, shader, *key), out);
}

CGen6_0PixelShaderKernelProgram::CGen6_0PixelShaderKernelProgram(const void* globalData, PLATFORM_STR platform,
                                                                 const S3DKernelHardwareCapabilities& caps,
                                                                 const CPixelShader* shader,
                                                                 const SGen6PixelShaderKernelProgramCacheKey& key)
    : CGen6PixelShaderKernelProgram(globalData, platform, caps), m_pShader(shader), m_Key(key)
{
}

// Also cleans up after a Prepare that failed halfway. When Link has already released the streams
// their pointers are null and the second call does nothing.
CGen6_0PixelShaderKernelProgram::~CGen6_0PixelShaderKernelProgram()
{
    CGen4PixelShaderCodeGeneratorContext::Delete(m_pContext);
    DestroyWidthStreams();
}

void CGen6_0PixelShaderKernelProgram::DestroyWidthStreams()
{
    // The loop variable refers to the array element itself, so setting it to null makes a repeated
    // call harmless.
    for (auto*& stream : m_pStreams)
    {
        if (stream != nullptr)
        {
            stream->Release();
            stream = nullptr;
        }
    }
}

bool CGen6_0PixelShaderKernelProgram::WorkaroundSet(uint32_t byte, uint32_t bit) const
{
    return IsWorkaroundSet(static_cast<const GhalInterface*>(m_pGlobalData), byte, bit);
}

// Build uses the context and the streams without creating them, so it runs only once Prepare has
// succeeded.
RETVAL CGen6_0PixelShaderKernelProgram::Initialize()
{
    const RETVAL result = Prepare();
    return Succeeded(result) ? Build() : result;
}

RETVAL CGen6_0PixelShaderKernelProgram::Prepare()
{
    RETVAL result = CGen6PixelShaderKernelProgram::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    // The context comes before the width compiles because it holds the state they share, and the
    // binding table indices copied below are read from it.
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
            return RETVAL_OUT_OF_MEMORY;
        }
        // Takes the reference that DestroyWidthStreams gives back with Release.
        stream->AddRef();
    }
    for (unsigned int k = 0; k < kColorBufferSlots; ++k)
    {
        m_ColorBufferIndices[k] = m_pContext->GetColorBufferBindingTableIndex(k);
    }
    m_bOMaskOutput = m_pShader->HasOutputMask();
    return RETVAL_SUCCESS;
}

uint32_t CGen6_0PixelShaderKernelProgram::GetResourceBindingTableIndex(unsigned int resource)
{
    // Yields 0 as long as Prepare has not created the context.
    return m_pContext != nullptr ? m_pContext->GetResourceBindingTableIndex(resource) : 0;
}

uint32_t CGen6_0PixelShaderKernelProgram::GetConstantBufferBindingTableIndex(unsigned int buffer)
{
    return m_pContext != nullptr ? m_pContext->GetConstantBufferBindingTableIndex(buffer) : 0;
}

uint32_t CGen6_0PixelShaderKernelProgram::GetFunctionCount() const
{
    return ShaderFunctionCount(m_pShader);
}

bool CGen6_0PixelShaderKernelProgram::FunctionIsRecursive(unsigned int function, unsigned int& label) const
{
    return ShaderFunctionIsRecursive(m_pShader, function, label);
}

// A true result rules out the wider kernels: Compile16 skips its work unless forced, Compile32
// counts the shader as ineligible, and LoadShaderSymbolTable passes the choice on just for the
// single-half, one-register layout. All of them must agree, so the condition lives here alone.
bool CGen6_0PixelShaderKernelProgram::CanUseAddressRegisterForIndirectInputs() const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    return inputs != nullptr && inputs->HasIndexed() && inputs->GetMaxIndexedInputRegisterNum() <= 15;
}

// Modes 1 to 8 are accepted, and 1 and 2 set no flag. A four-bit key field can also hold 0 or 9 to
// 15, which is reported as false and becomes a failure in AnalyseInputDecl.
bool CGen6_0PixelShaderKernelProgram::SetModeFlag(unsigned int mode)
{
    if (mode == 0 || mode > 8)
    {
        return false;
    }
    const int set = BarycentricSet(mode);
    if (set >= 0)
    {
        m_bBarycentric[set] = true;
    }
    // These two modes evaluate at sample positions, so the whole shader is marked per sample.
    if (mode == 7 || mode == 8)
    {
        m_bPerSample = true;
    }
    return true;
}

// Turns the declarations and the key into the flags that decide the payload. It must run before
// the first compile, because LoadShaderSymbolTable reads those flags for each width.
RETVAL CGen6_0PixelShaderKernelProgram::AnalyseInputDecl()
{
    RETVAL result = RETVAL_SUCCESS;
    // A bad mode is remembered but does not stop the analysis. No later valid mode turns the
    // result back into success.
    const auto flag = [&](unsigned int mode) {
        if (!SetModeFlag(mode))
        {
            result = RETVAL_FAILURE;
        }
    };
    // The low four bits hold the color mode and the bits above them the fog mode: 0x53 means color
    // mode 3 and fog mode 5.
    const unsigned int colorModes = m_Key.ColorFogModes;
    const unsigned int textureMode = m_Key.TextureModes & 15u;
    bool inputCarriesPosition = false;
    const CShaderInputDecl* inputs = m_pShader->GetInputDeclarations();
    for (unsigned int r = 0; inputs != nullptr && r < 32; ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        ++m_SfInputVertexAttributeCount;
        const SShaderInputDeclType record = inputs->GetRecord(r);
        const unsigned int declared = record.GetInterpolationMode();
        // An explicit mode covers the whole register, so it is flagged once here; the default mode
        // is resolved per component below.
        if (declared != kModeDefault)
        {
            flag(declared);
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((record.GetMask() >> c & 1u) == 0)
            {
                continue;
            }
            const unsigned int usage = record.GetUsage(c);
            if (declared == kModeDefault)
            {
                switch (usage)
                {
                case kUsagePosition: flag(5); break;
                case kUsageTexture: flag(textureMode); break;
                case kUsageColor: flag(colorModes & 15u); break;
                // The fourth component of the secondary color follows the fog mode, while the
                // other three follow the color mode.
                case kUsageSecondaryColor: flag(c == 3 ? colorModes >> 4 : colorModes & 15u); break;
                case kUsageFog: flag(colorModes >> 4); break;
                default: break;
                }
            }
            if (usage == kUsagePosition)
            {
                // The declared mode is kept unresolved, so a default position stays at 1 and later
                // selects pixel-centre evaluation unless the shader runs per sample.
                inputCarriesPosition = true;
                m_PositionMode = declared;
                if (c < 2)
                {
                    m_bUsesPositionXY = true;
                }
                else if (c == 2)
                {
                    m_bUsesSourceDepth = true;
                }
                else
                {
                    m_bUsesSourceW = true;
                }
            }
            else if (usage == kUsageSampleIndex)
            {
                m_bPerSample = true;
            }
            else if (usage == kUsageCoverage)
            {
                m_bUsesInputCoverageMask = true;
            }
        }
    }
    // The outputs are scanned before the fog block, which needs to know whether the shader writes
    // its own depth.
    const CShaderOutputDecl* outputs = m_pShader->GetOutputDeclarations();
    for (unsigned int r = 0; outputs != nullptr && r < 10; ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        for (unsigned int c = 0; c < 4; ++c)
        {
            m_bComputesDepth = m_bComputesDepth || record.GetUsage(c) == kUsageDepth;
        }
    }
    if (inputCarriesPosition)
    {
        // Position was counted in the loop above but takes no attribute slot of its own: three
        // declared inputs, one of them position, leave a count of 2.
        --m_SfInputVertexAttributeCount;
    }
    const uint32_t flags = m_Key.Flags;
    if ((flags & 1u) != 0)
    {
        // The fog mode comes from the key unless the fog source register declares its own. A mode
        // of 0 is replaced by 3 below, so an unset key field does not fail the analysis.
        unsigned int mode = colorModes >> 4;
        const unsigned int source = GetFogSourceIndex();
        if (inputs != nullptr && inputs->IsDeclared(source) &&
            inputs->GetRecord(source).GetInterpolationMode() != kModeDefault)
        {
            mode = inputs->GetRecord(source).GetInterpolationMode();
        }
        flag(mode == 0 ? 3 : mode);
        // Bits 1 and 2 say whether fog is computed here and bits 3 and 4 name its source. Flags of
        // 0x0B give source 1, which needs W; source 0 needs the interpolated depth, unless the
        // shader computes depth itself.
        if ((flags >> 1 & 3u) != 0)
        {
            const unsigned int from = flags >> 3 & 3u;
            if (from == 1)
            {
                m_bUsesSourceW = true;
            }
            else if (from == 0 && !m_bComputesDepth)
            {
                m_bUsesSourceDepth = true;
            }
        }
    }
    // The value is 2 for sample, 1 for centroid and 0 for pixel evaluation. It is worked out this
    // late because the fog mode above can still turn on per-sample shading.
    const uint32_t positionMode = m_bPerSample ? 2 : (m_PositionMode == kModeNonPerspectiveCentroid ? 1 : 0);
    if (m_bUsesSourceDepth && m_bUsesSourceW)
    {
        m_PositionZWInterpolationMode = positionMode;
    }
    if (m_bUsesPositionXY)
    {
        m_PositionZWInterpolationMode = positionMode;
        // A nonzero value makes LoadShaderSymbolTable reserve one more payload register per half.
        m_PositionXYOffset = positionMode;
    }
    if (WorkaroundSet(25, 5) && m_pShader->UsesCentroidInterpolation())
    {
        // Set 0 is requested even if no input uses it, which lengthens the payload by its
        // registers.
        m_bBarycentric[0] = true;
    }
    return result;
}

// Follows the nesting from one instruction to the next through the two depth references, so the
// caller must feed the main instructions in program order and start with both depths at zero.
RETVAL CGen6_0PixelShaderKernelProgram::CheckInstructionFor16PixelDispatch(const CShaderInstruction& instruction,
                                                                          unsigned int& ifDepth,
                                                                          unsigned int& loopDepth,
                                                                          bool& eligible) const
{
    const unsigned int opcode = instruction.GetOpcode();
    // The depths are updated first, so the test below sees the nesting with this instruction
    // included.
    TrackFlowDepth(opcode, ifDepth, loopDepth);
    const bool inFlow = ifDepth != 0 || loopDepth != 0;
    switch (opcode)
    {
    case SHADER_OPCODE_CALL:
        // A call rules out this width anywhere, whereas the opcodes below do so only inside an if
        // or a loop.
        eligible = false;
        break;
    case SHADER_OPCODE_SAMPLE_D:
    case 140:
    case 141:
    case 142:
    case 146:
    case 147:
        eligible = eligible && !inFlow;
        break;
    default:
        break;
    }
    return RETVAL_SUCCESS;
}

// Runs analysis, width compiles, clean-up passes and linking in that order, each step only if the
// previous ones succeeded. The passes work on finished streams, one width at a time through
// RunOverWidths, and Link measures those streams, so nothing may change their size after it.
RETVAL CGen6_0PixelShaderKernelProgram::Build()
{
    m_bKillsPixel = m_pShader->KillsPixel();
    RETVAL result = AnalyseInputDecl();
    if (Succeeded(result))
    {
        // The 8-pixel kernel may spill, since it is the kernel the others fall back on. The
        // 16-pixel one below may not, and is dropped instead.
        result = Compile8(true);
    }
    if (Succeeded(result))
    {
        result = OptionalWidthResult(Compile16(false, false));
    }
    if (Succeeded(result))
    {
        result = RunOverWidths([](CGen6_0PixelShaderKernelProgram& p, unsigned int) {
            p.m_pContext->SetSchedulingParameter(0);
            p.m_pContext->SetCurrentBlockEnds(nullptr);
            // Control byte 0 bit 6 lets the pass move atomic sends.
            return p.m_pContext->OptimizeDependencies(
                (EffectiveCompilerControls(g_cGen6InitPSKernelCompilerControls).Flags[0] & 0x40u) != 0);
        });
    }
    if (Succeeded(result))
    {
        result = RunOverWidths([](CGen6_0PixelShaderKernelProgram& p, unsigned int width) {
            // The same parameter and block ends as in CompileWidth are restored for the width,
            // because the scheduler works from block limits recorded for that stream. The passes
            // before and after run without block ends.
            p.m_pContext->SetSchedulingParameter(7 + width);
            p.m_pContext->SetCurrentBlockEnds(&p.m_pContext->BlockEnds(8u << width));
            return p.m_pContext->LocalScheduling(p.m_pShader,
                                                 EffectiveCompilerControls(g_cGen6InitPSKernelCompilerControls));
        });
    }
    if (Succeeded(result))
    {
        result = RunOverWidths([](CGen6_0PixelShaderKernelProgram& p, unsigned int) {
            p.m_pContext->SetSchedulingParameter(0);
            p.m_pContext->SetCurrentBlockEnds(nullptr);
            return p.m_pContext->InstructionCompaction();
        });
    }
    if (Succeeded(result))
    {
        result = Link();
    }
    // Link has released the streams by now while the context lives on until the destructor, so its
    // pointers must be cleared. This happens after a failure too.
    m_pContext->SetProgramStream(nullptr);
    m_pContext->SetCurrentBlockEnds(nullptr);
    m_pContext->SetSchedulingParameter(0);
    return BuildResult(result);
}

// The step is a plain function pointer, so the lambdas passed in cannot capture and receive the
// program as an argument. Widths without a kept kernel are skipped, and the first failure ends the
// loop.
RETVAL CGen6_0PixelShaderKernelProgram::RunOverWidths(RETVAL (*step)(CGen6_0PixelShaderKernelProgram&, unsigned int))
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int width = kSIMD8; width <= kSIMD32 && Succeeded(result); ++width)
    {
        if (!m_bCompiled[width])
        {
            continue;
        }
        if (m_pStreams[width] == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // Passes work on whatever stream the context holds, so it is switched before the step
        // runs.
        m_pContext->SetProgramStream(m_pStreams[width]);
        result = step(*this, width);
    }
    return result;
}

// Maps the width index to the compile shape. Indices 0, 1 and 2 stand for 8, 16 and 32 pixels; the
// execution sizes are 8, 16 and 16, so 32 pixels run as two halves of 16, with two registers per
// channel for both wider forms.
RETVAL CGen6_0PixelShaderKernelProgram::CompileWidth(unsigned int width, bool allowSpill, bool& spilled)
{
    if (m_pContext == nullptr || m_pStreams[width] == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int pixels = 8u << width;
    const unsigned int size = width == kSIMD8 ? 8 : 16;
    m_pContext->SetCompiledExecutionSize(pixels);
    m_pContext->SetProgramStream(m_pStreams[width]);
    m_pContext->SetSchedulingParameter(7 + width);
    m_pContext->SetCurrentBlockEnds(&m_pContext->BlockEnds(pixels));
    m_pContext->SetSingleProgramFlow(false);
    unsigned int grfCount = 0, scratch = 0;
    const RETVAL result = Compile(g_cGen6InitPSKernelCompilerControls, allowSpill, size, width == kSIMD32 ? 2 : 1,
                                  width == kSIMD8 ? 1 : 2, spilled, grfCount, scratch);
    // The context is shared by all widths, so it is reset even after a failed compile, before the
    // next width uses it.
    m_pContext->Reset();
    // Figures are stored only for a kernel that can be kept. A rejected spill leaves the earlier
    // values, so it cannot affect the register maximum or the scratch size in Link.
    if (Succeeded(result) && (allowSpill || !spilled))
    {
        m_RegisterCounts[width] = grfCount;
        m_ScratchRegisters[width] = scratch;
    }
    return result;
}

RETVAL CGen6_0PixelShaderKernelProgram::Compile8(bool allowSpill)
{
    bool spilled = false;
    const RETVAL result = CompileWidth(kSIMD8, allowSpill, spilled);
    if (Succeeded(result))
    {
        m_bCompiled[kSIMD8] = true;
    }
    return result;
}

// Success does not mean a kernel exists: an ineligible shader or a rejected spill also returns
// success, and only m_bCompiled tells the cases apart.
RETVAL CGen6_0PixelShaderKernelProgram::Compile16(bool allowSpill, bool force)
{
    // If 8 pixels already needed scratch, 16 pixels with twice the registers per channel would
    // need more, so the attempt is not made.
    bool eligible = !(m_bCompiled[kSIMD8] && m_ScratchRegisters[kSIMD8] != 0);
    const CShaderInstructionList* instructions = MainInstructions(m_pShader);
    unsigned int ifDepth = 0, loopDepth = 0;
    // The scan stops at the first instruction that rules the width out. A shader without a main
    // instruction list passes it.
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
    // Force overrides both the instruction scan and the indirect-input rule, but not the spill
    // check after the compile.
    if ((!eligible || CanUseAddressRegisterForIndirectInputs()) && !force)
    {
        return RETVAL_SUCCESS;
    }
    bool spilled = false;
    const RETVAL result = CompileWidth(kSIMD16, allowSpill, spilled);
    if (!Succeeded(result))
    {
        return result;
    }
    if (spilled && !allowSpill)
    {
        // The partial code is discarded and the compiled flag stays false, so the later passes and
        // Link skip this width.
        m_pStreams[kSIMD16]->Reset();
        return RETVAL_SUCCESS;
    }
    m_bCompiled[kSIMD16] = true;
    return result;
}

RETVAL CGen6_0PixelShaderKernelProgram::CheckInstructionFor32PixelDispatch(const CShaderInstruction& instruction,
                                                                          bool& eligible) const
{
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLE_D)
    {
        return RETVAL_SUCCESS;
    }
    const CShaderResourceDecl* resources = m_pShader->GetResourceDeclarations();
    // The second source operand names the resource. Only a declared cube or cube array rules out
    // 32 pixels; other resource types leave the result unchanged.
    const unsigned int resource = instruction.GetSourceRegister(1).GetRegister();
    if (resources != nullptr && resources->IsDeclared(resource))
    {
        const unsigned int type = resources->GetRecord(resource).GetResourceType();
        if (type == SHADER_RESOURCE_CUBE || type == SHADER_RESOURCE_CUBE_ARRAY)
        {
            eligible = false;
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CGen6_0PixelShaderKernelProgram::Compile32(bool allowSpill, bool force)
{
    const uint32_t budget = m_pCapabilities->GrfCount;
    // The 16-pixel kernel predicts the cost, since 32 pixels need two such halves. With a budget
    // of 128, a count of 64 passes and 65 gives 130 and fails. The product is formed in 64 bits so
    // it cannot wrap.
    bool eligible = m_bCompiled[kSIMD16] && m_ScratchRegisters[kSIMD16] == 0 &&
                    2 * uint64_t(m_RegisterCounts[kSIMD16]) <= budget && !CanUseAddressRegisterForIndirectInputs();
    const CShaderInstructionList* instructions = MainInstructions(m_pShader);
    // Counts down from the last instruction; a missing list starts at 0 and skips the loop. The
    // direction does not matter, because this check carries no nesting state.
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
    if (!eligible && !force)
    {
        return RETVAL_SUCCESS;
    }
    bool spilled = false;
    // Kept for rolling back: CompileWidth may store new figures before the budget test below
    // rejects the kernel.
    const uint32_t grf = m_RegisterCounts[kSIMD32], scratch = m_ScratchRegisters[kSIMD32];
    const RETVAL result = CompileWidth(kSIMD32, allowSpill, spilled);
    if (!Succeeded(result))
    {
        return result;
    }
    // Scratch use rejects this width even when spilling was allowed. The old figures return and
    // the stream is emptied, so a dropped kernel leaves no trace in Link.
    if (m_RegisterCounts[kSIMD32] > budget || m_ScratchRegisters[kSIMD32] != 0 || spilled)
    {
        m_RegisterCounts[kSIMD32] = grf;
        m_ScratchRegisters[kSIMD32] = scratch;
        m_pStreams[kSIMD32]->Reset();
        return RETVAL_SUCCESS;
    }
    m_bCompiled[kSIMD32] = true;
    return result;
}

// Compiles one width: builds the symbol table, lays out the payload in it, creates the decomposer
// on top of it and runs the shared kernel compiler. The outputs are meaningful only on success, as
// an early failure leaves the count and scratch arguments untouched.
RETVAL CGen6_0PixelShaderKernelProgram::Compile(const SKernelCompilerControls& controls, bool allowSpill,
                                                unsigned int executionSize, unsigned int halves,
                                                unsigned int registersPerChannel, bool& spilled,
                                                unsigned int& grfCount, unsigned int& scratchRegisters)
{
    spilled = false;
    CGen4PixelShaderSymbolTable* table = nullptr;
    // The maps are sized by the extent of each declaration, not by the number declared, because
    // register numbers index them directly.
    RETVAL result = CGen4PixelShaderSymbolTable::Create(
        halves, registersPerChannel, DeclarationExtent(m_pShader->GetTemporaryDeclarations()),
        DeclarationExtent(m_pShader->GetInputDeclarations()), DeclarationExtent(m_pShader->GetOutputDeclarations()),
        DeclarationExtent(m_pShader->GetIndexedTemporaryArrayDeclarations()), table);
    if (!Succeeded(result))
    {
        return result;
    }
    m_CompileHalves = halves;
    m_CompileRegistersPerChannel = registersPerChannel;
    // The layout must be complete before the decomposer is created, since it is handed this table.
    result = LoadShaderSymbolTable(table);
    CGen4PixelShaderDecomposer* decomposer = nullptr;
    if (Succeeded(result))
    {
        result = CGen4PixelShaderDecomposer::Create(m_pGlobalData, m_Platform, executionSize, m_pShader, &m_Key, table,
                                                    decomposer);
    }
    if (Succeeded(result))
    {
        m_pContext->SetIsDenormModeSet(true);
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
        // Calls are not resolved for a kernel about to be dropped for spilling. The flow flag
        // comes from the last kernel kept.
        if (Succeeded(result) && (allowSpill || !spilled))
        {
            m_bSingleProgramFlow = figures.singleProgramFlow;
            result = m_pContext->ResolveFunctionCalls(m_pShader);
            // Accumulates over the widths, so one kernel that needs the system thread marks the
            // whole program.
            m_bNeedsSystemThread = m_bNeedsSystemThread || m_pContext->NeedsSystemThread();
        }
    }
    // Reached on failure too, where the decomposer may still be null. It goes first because it was
    // built on the table.
    CGen4PixelShaderDecomposer::Delete(decomposer);
    CGen4PixelShaderSymbolTable::Delete(table);
    return result;
}

// Assigns registers in the order the thread receives them: dispatch payload, pushed state, pushed
// constants, then plane coefficients. A flag from AnalyseInputDecl that adds a register moves
// everything behind it. Numbers are whole registers here, and the return stack and virtual
// registers follow the payload.
RETVAL CGen6_0PixelShaderKernelProgram::LoadShaderSymbolTable(CGen4PixelShaderSymbolTable* table)
{
    if (table == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    CGen4PixelShaderSymbolTable& t = *table;
    const unsigned int halves = t.m_PassCount;
    const unsigned int width = t.m_RegistersPerChannel;
    // The lengths and masks are cleared because this runs again for each width and would otherwise
    // add to the previous result.
    m_ConstantRegisterReadLength = 0;
    m_ConstantRegisterReadMask = 0;
    m_ConstantNOSReadLength = 0;
    m_ConstantNOSReadMask = 0;
    SRegisterCounter physical{0};
    // 1. The header and one pixel-mask register per half.
    t.m_HeaderRegister = physical.Take();
    t.m_PassHeaderRegisters[0] = t.m_HeaderRegister;
    for (unsigned int h = 0; h < halves; ++h)
    {
        t.m_DispatchRegisters[h] = physical.Take();
    }
    // 2. Per half: the barycentric sets, source depth, source W, the XY offset and the coverage mask.
    for (unsigned int h = 0; h < halves; ++h)
    {
        for (unsigned int set = 0; set < 6; ++set)
        {
            if (m_bBarycentric[set])
            {
                // A set holds two coordinates per pixel, hence twice the channel width.
                physical.Fill(t.m_Gen6BarycentricRegisters[set][h], 2 * width);
            }
        }
        if (m_bUsesSourceDepth)
        {
            physical.Fill(t.m_DepthPayload[h], width);
        }
        if (m_bUsesSourceW)
        {
            physical.Fill(t.m_InterpolationRegisters[3][h], width);
        }
        if (m_PositionXYOffset != 0)
        {
            // One register whatever the width. Its number is not stored in the table; it is taken
            // so that what follows lands in the right place.
            physical.Take();
        }
        if (m_bUsesInputCoverageMask)
        {
            physical.Take(width);
        }
    }
    // 3. The dispatch start register of the width.
    m_PayloadRegisters[halves == 2 ? 2 : (width == 2 ? 1 : 0)] = physical.next;
    // 4. Pushed state rows.
    if (m_pShader->DeclaresInputSampleIndex())
    {
        t.m_SampleIndexRegister = physical.Take();
        m_ConstantNOSReadMask |= 1u << 0;
        ++m_ConstantNOSReadLength;
    }
    if (GetFogEnabled() != 0)
    {
        t.m_FogAlphaTestRegister = physical.Take();
        m_ConstantNOSReadMask |= 1u << 1;
        ++m_ConstantNOSReadLength;
    }
    if (m_pShader->DeclaresInputPosition())
    {
        t.m_PositionRegister = physical.Take();
        m_ConstantNOSReadMask |= 1u << 2;
        ++m_ConstantNOSReadLength;
    }
    // 5. Pushed constants: every pair with a declared member.
    const CShaderDecl* constants = m_pShader->GetConstantRegisterDeclarations();
    if (constants != nullptr && constants->HasDeclarations())
    {
        // With registers 1 and 6 declared, pairs 0 and 3 are pushed into two consecutive
        // registers, giving length 2 and mask 9.
        for (unsigned int pair = 0; 2 * pair <= constants->GetHighest(); ++pair)
        {
            if (!constants->IsDeclared(2 * pair) && !constants->IsDeclared(2 * pair + 1))
            {
                continue;
            }
            const uint32_t reg = physical.Take();
            ++m_ConstantRegisterReadLength;
            // The test keeps the shift below 32, beyond which it is undefined for a 32-bit value.
            m_ConstantRegisterReadMask |= pair < 32 ? 1u << pair : 0;
            for (unsigned int k = 2 * pair; k < 2 * pair + 2 && k < CGen4ShaderSymbolTable::kConstantRegisters; ++k)
            {
                // Both members of the pair map to the same register, as one register holds two
                // four-component constants.
                t.m_ConstantRegisterMap[k] = reg;
                t.m_PushedConstants.SetGrowing(k);
            }
        }
        const unsigned int after = constants->GetHighest() / 2 + 1;
        // The state rows count towards the parity. With length 2, one state row and highest
        // register 6, the total of 3 is odd, so pair 4 is added and mask 9 becomes 25. The added
        // register is mapped to no constant.
        if (WorkaroundSet(23, 2) && (m_ConstantRegisterReadLength + m_ConstantNOSReadLength) % 2 != 0 && after < 32)
        {
            physical.Take();
            ++m_ConstantRegisterReadLength;
            m_ConstantRegisterReadMask |= 1u << after;
        }
    }
    // 6. Two plane-coefficient registers per delivered input.
    const uint32_t flags = m_Key.Flags;
    // Fog reads an interpolated attribute when the key asks for no fog computation or names source
    // 2. The other sources come from depth or W and need no coefficients.
    const bool fogFromAttribute =
        GetFogEnabled() != 0 && ((flags >> 1 & 3u) == 0 || (flags >> 3 & 3u) == 2);
    const CShaderInputDecl* inputs = m_pShader->GetInputDeclarations();
    // Registers are visited in ascending order and coefficients packed without gaps. One
    // qualifying component is enough to deliver the whole register.
    for (unsigned int r = 0; r < 32; ++r)
    {
        bool delivered = false;
        if (inputs != nullptr && inputs->IsDeclared(r))
        {
            const SShaderInputDeclType record = inputs->GetRecord(r);
            for (unsigned int c = 0; c < 4; ++c)
            {
                const unsigned int usage = record.GetUsage(c);
                // Components that are masked out, and face, sample index and coverage, need no
                // plane coefficients, so an input made up solely of these takes no registers.
                if ((record.GetMask() >> c & 1u) == 0 || usage == kUsageFace || usage == kUsageSampleIndex ||
                    usage == kUsageCoverage)
                {
                    continue;
                }
                // Position is left out here, except when it shares the register that supplies fog.
                delivered = delivered || usage != kUsagePosition || (fogFromAttribute && r == GetFogSourceIndex());
            }
        }
        else
        {
            // Fog may read a register the shader does not declare, and it still needs its
            // coefficients.
            delivered = fogFromAttribute && r == GetFogSourceIndex();
        }
        if (delivered)
        {
            physical.Fill(t.m_AttributeCoefficientRegisters[r], 2);
        }
    }
    // 7. The return stack and the functions' return-address slots.
    const auto* functions = m_pShader->GetFunctions();
    // The result is returned only at the end, so the counts below are filled in even if this
    // allocation fails.
    const RETVAL result = AllocateGen6IPRegistersForCall(
        *this, functions != nullptr && functions->GetCount() != 0 ? functions->GetElement(0) : nullptr, 1,
        *m_pCapabilities, t, physical);
    t.m_FixedRegisterCount = physical.next;
    // 8. Virtual registers.
    uint32_t next = physical.next;
    // Indirect inputs may go through the address register only in the 8-pixel shape, one half with
    // one register per channel.
    NumberPixelVirtualRegisters(t, m_pShader,
                                CanUseAddressRegisterForIndirectInputs() && halves == 1 && width == 1, next);
    t.m_VirtualRegisterCounter = next - t.m_FixedRegisterCount;
    return result;
}

uint32_t CGen6_0PixelShaderKernelProgram::SetBindingTableEntryCount()
{
    m_BindingTableEntryCount = PixelBindingTableEntryCount(m_pShader, GetSystemThreadBindingTableEntryCount());
    return m_BindingTableEntryCount;
}

void CGen6_0PixelShaderKernelProgram::SetPerThreadScratchSpaceSize()
{
    // All three widths are considered, so one scratch size serves whichever kernel is dispatched.
    const uint32_t bytes = PixelScratchBytes(m_ScratchRegisters, 3, WorkaroundSet(12, 4));
    // Zero stays zero, so a program that did not spill asks for no scratch. Under the workaround
    // the size is used as computed, without the alignment.
    m_PerThreadScratchSpaceSize = WorkaroundSet(12, 4) || bytes == 0 ? bytes : AlignPerThreadScratchSpaceSize(bytes);
}

// Joins the kept kernels into one program in width order, then works out the figures that depend
// on all of them. Afterwards the streams are gone, so any pass over them has to run earlier.
RETVAL CGen6_0PixelShaderKernelProgram::Link()
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int width = kSIMD8; width <= kSIMD32 && Succeeded(result); ++width)
    {
        if (!m_bCompiled[width])
        {
            continue;
        }
        // Rounds up to whole 64-byte blocks, so 200 bytes become 256 and the next kernel starts
        // aligned.
        const uint32_t size = (m_pStreams[width]->GetTotal() + 63) / 64 * 64;
        m_Sizes[width] = size;
        result = AppendPaddedKernel(*this, m_pStreams[width], size);
        // One register count is kept for the program, so it must cover its largest kernel.
        m_GRFRegisterCount = m_RegisterCounts[width] > m_GRFRegisterCount ? m_RegisterCounts[width]
                                                                         : m_GRFRegisterCount;
    }
    // The offsets follow from the padded sizes in the order of appending: sizes of 256 and 384 put
    // the kernels at 0, 256 and 640.
    m_ProgramOffsets[0] = 0;
    m_ProgramOffsets[1] = m_Sizes[0];
    m_ProgramOffsets[2] = m_Sizes[0] + m_Sizes[1];
    if (Succeeded(result))
    {
        SetBindingTableEntryCount();
        SetPerThreadScratchSpaceSize();
    }
    // Released on failure as well. Build then clears the context's stream pointer, which would
    // otherwise dangle.
    DestroyWidthStreams();
    return result;
}

} // namespace GHAL3D
