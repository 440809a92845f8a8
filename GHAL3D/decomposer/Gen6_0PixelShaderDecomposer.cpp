// CGen6_0PixelShaderDecomposer: the object, the key and declaration questions, the payload roles, the
// prolog and the inputs (interpolation, position, face, sample index) and the register loads.
#include "GHAL3D/decomposer/Gen6_0PixelShaderDecomposer.h"

#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

// Emits the low-level instructions that open a pixel shader kernel and that fetch its registers,
// and answers small questions from the cache key and the symbol table. AddProlog drives most of it
// in a fixed sequence: payload fix-ups first, then inputs, fog, output defaults and temporaries.
// Input handlers build a value in destination group 0, a scratch area reused from one input
// register to the next, so a value must be stored before the next one is built. Per-pixel work is
// emitted once per half, with the half index mapped to a payload pass to find its registers.
// Builders set flags and quarter control through EmitHalf and append to the caller's list; a
// failed result stops the sequence.
constexpr uint32_t kOne = 0x3F800000u;
// Both constants are IEEE single-precision bit patterns, 1.0 above and 0.5 here, because
// immediates are handed to instructions as raw 32-bit words.
constexpr uint32_t kOneHalf = 0x3F000000u;
// Stands in where a half has no register to name. It has four entries so that it can replace a
// register list of up to four.
constexpr uint32_t kNoRegister[4] = {0, 0, 0, 0};
// Workaround bits: the centroid barycentric copy.
constexpr uint32_t kCentroidCopyByte = 25, kCentroidCopyBit = 5;
// Key flag word: fog enable, fog function (1-2), fog source (3-4), register (5-9), component (10-11),
// the y-inversion of the first render target (28).
constexpr uint32_t kYInversionBit = 28;

// Tells which half of a coefficient register a component uses. Coefficient packs two components
// into one register, x with y and z with w, so x and z sit in the low half while y and w sit in
// the high half.
bool IsXOrZ(unsigned int c)
{
    return c == SHADER_CHANNEL_X || c == SHADER_CHANNEL_Z;
}

} // namespace

CGen6_0PixelShaderDecomposer::CGen6_0PixelShaderDecomposer(const void* globalData, PLATFORM_STR platform,
                                                           unsigned int executionSize, const CPixelShader* shader,
                                                           const SGen6PixelShaderKernelProgramCacheKey* key,
                                                           const CGen4PixelShaderSymbolTable* symbols)
    : TGen6StageLabelSlots<CGen4_5PixelShaderDecomposer>(globalData, platform, executionSize, shader, key, symbols)
{
}

// The pointer starts as null and GetCacheKey fills it in, so callers test the result before
// reading a field.
const SGen6PixelShaderKernelProgramCacheKey* CGen6_0PixelShaderDecomposer::Key() const
{
    const SGen6PixelShaderKernelProgramCacheKey* key = nullptr;
    GetCacheKey(key);
    return key;
}

// Key and declaration questions.

bool CGen6_0PixelShaderDecomposer::GetSamplerColorSpaceConversionEnable(unsigned int sampler) const
{
    // The enables occupy bits 12 to 27 of the flag word, one per sampler. Sampler 15 reads bit 27,
    // directly below the y-inversion bit 28, so the limit of 15 keeps a larger index from reading
    // an unrelated flag.
    return sampler <= 15 && Key() != nullptr && (Key()->Flags >> (12 + sampler) & 1u) != 0;
}

unsigned int CGen6_0PixelShaderDecomposer::GetSamplerColorSpaceConversionMode(unsigned int sampler) const
{
    // One bit per sampler, so the mode is 0 or 1. A missing key or a sampler above 15 also gives
    // 0, which a caller can't tell from a real mode 0.
    return sampler <= 15 && Key() != nullptr ? Key()->ColorSpaceConversionModes >> sampler & 1u : 0;
}

bool CGen6_0PixelShaderDecomposer::GetSamplerChromaKeyEnable(unsigned int sampler) const
{
    return sampler <= 15 && Key() != nullptr && (Key()->ChromaKeyEnables >> sampler & 1u) != 0;
}

unsigned int CGen6_0PixelShaderDecomposer::GetSamplerChromaKeyMode(unsigned int sampler) const
{
    // Modes are two bits wide here, hence the doubled shift: sampler 5 reads bits 10 and 11, and
    // sampler 15 reads the top two bits of a 32-bit word.
    return sampler <= 15 && Key() != nullptr ? Key()->ChromaKeyModes >> (2 * sampler) & 3u : 0;
}

bool CGen6_0PixelShaderDecomposer::GetForceSampleInstruction(unsigned int sampler) const
{
    // The generation 6 key keeps its force-sample bits in the reserved half-word.
    return sampler <= 15 && Key() != nullptr && (Key()->Reserved0 >> sampler & 1u) != 0;
}

template <class TMember>
unsigned int CGen6_0PixelShaderDecomposer::GetDeclarationMember(unsigned int index, SHADER_REGISTER_FILE file,
                                                                unsigned int member) const
{
    // The shared helper does the lookup from the shader's declarations; member selects which field
    // of the declaration comes back.
    return CGen4StageDecomposerCommon::GetResourceDeclarationMember(GetShader(), index, file, member);
}

// The template body lives in this source file, so this explicit instantiation is what lets other
// translation units link against the member for this type.
template unsigned int CGen6_0PixelShaderDecomposer::GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(
    unsigned int, SHADER_REGISTER_FILE, unsigned int) const;

unsigned int CGen6_0PixelShaderDecomposer::GetShaderResourceStride(unsigned int index, SHADER_REGISTER_FILE file) const
{
    // Declarations are consulted for the resource file alone. Other files get the fixed value
    // 0x7FFFFFFF without a lookup.
    return file == SHADER_FILE_RESOURCE ? GetDeclarationMember<SHADER_RESOURCE_RETURN_TYPE>(index, file, 1)
                                        : 0x7FFFFFFFu;
}

// Payload roles.

unsigned int CGen6_0PixelShaderDecomposer::PayloadPass(unsigned int h) const
{
    // Without a symbol table the half index is used as the pass. With one, the table may map a
    // half to a different pass, and a result above 1 means there is no entry in the two-pass
    // register arrays, which callers must check.
    return Table() != nullptr ? Table()->GetPassForPayload(h) : h;
}

const uint32_t* CGen6_0PixelShaderDecomposer::PixelMask(unsigned int h) const
{
    const unsigned int pass = PayloadPass(h);
    // Points into the symbol table, so the pointer is valid no longer than the table is. Null
    // means no table or a pass above 1.
    return Table() != nullptr && pass < 2 ? &Table()->m_DispatchRegisters[pass] : nullptr;
}

// Picks the register pair for the pass that half h runs. The table itself isn't tested here, since
// the caller has already read it to supply the array; null reports a pass above 1.
const uint32_t* CGen6_0PixelShaderDecomposer::PassRegisters(const uint32_t (&perPass)[2][2], unsigned int h) const
{
    const unsigned int pass = PayloadPass(h);
    return pass < 2 ? perPass[pass] : nullptr;
}

namespace
{

// The barycentric set of a mode (3 to 8), -1 for the others.
int BarycentricSet(unsigned int mode)
{
    // The sets don't follow the numeric order of the modes: mode 7 takes set 2, ahead of modes 5
    // and 6 at sets 3 and 4. The result indexes m_Gen6BarycentricRegisters, so this order must
    // match the table's layout.
    switch (mode)
    {
    case 3: return 0; // perspective pixel
    case 4: return 1; // perspective centroid
    case 7: return 2; // perspective sample
    case 5: return 3; // non-perspective pixel
    case 6: return 4; // non-perspective centroid
    case 8: return 5; // non-perspective sample
    default: return -1;
    }
}

} // namespace

const uint32_t* CGen6_0PixelShaderDecomposer::Barycentrics(SHADER_INTERPOLATION_MODE mode, unsigned int h) const
{
    const int set = BarycentricSet(mode);
    const unsigned int pass = PayloadPass(h);
    // A mode without a barycentric set yields null, as do a missing table and a pass above 1. The
    // set is tested before it is used as an index because it can be -1.
    return Table() != nullptr && set >= 0 && pass < 2 ? Table()->m_Gen6BarycentricRegisters[set][pass] : nullptr;
}

uint32_t CGen6_0PixelShaderDecomposer::GetAttribute(SHADER_INTERPOLATION_MODE mode, unsigned int h,
                                                    unsigned int k) const
{
    const uint32_t* set = Barycentrics(mode, h);
    // Names the k-th register of the barycentric set. Missing sets and k above 3 give register 0,
    // so this function reports no error and callers have to check the pass beforehand.
    return set != nullptr && k < 4 ? set[k] : 0;
}

uint32_t CGen6_0PixelShaderDecomposer::Coefficient(unsigned int r, unsigned int c) const
{
    // Two components share one register, selected by c / 2: x and y use entry 0, z and w use entry
    // 1. For w of input 3 that is m_AttributeCoefficientRegisters[3][1]. Out-of-range requests
    // return 0.
    return Table() != nullptr && r < kCoefficientInputs && c < 4 ? Table()->m_AttributeCoefficientRegisters[r][c / 2]
                                                                  : 0;
}

// Instruction builders.

RETVAL CGen6_0PixelShaderDecomposer::EmitHalf(CGen4LIRInstruction* instruction, unsigned int h, uint8_t flags,
                                              CGen4LIRInstructionList* list) const
{
    // The flags are reset to the defaults before the requested bits are added, so any flags set on
    // the instruction earlier are lost. Quarter control is overwritten as well.
    instruction->m_Flags = g_cInitGen4LIRInstructionFlags;
    instruction->m_Flags.Value |= flags;
    // The second half of a split dispatch must follow the execution mask of its own pixels. At 16
    // wide, half 0 gets control 0 and half 1 gets control 2; instructions wider than 16 get 0.
    instruction->m_QuarterControl = h == 1 && instruction->m_ExecutionSize <= 16 ? 2 : 0;
    if (list == nullptr)
    {
        // Ownership passes to this function with the call. With no list to take the instruction,
        // it is released here, and the caller must not touch it again after that failure.
        instruction->Release();
        return RETVAL_FAILURE;
    }
    return list->AddInstruction(instruction);
}

RETVAL CGen6_0PixelShaderDecomposer::EmitALU(const SALU& alu, CGen4LIRInstructionList* list) const
{
    RETVAL result = RETVAL_SUCCESS;
    // One instruction is built per half, with the same operation and that half's registers. The
    // loop ends at the first failure, leaving the instructions already appended in the list.
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4CSALUInstruction* made = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), alu.opcode, GetExecutionSize(), Width(), false, made);
        if (!Succeeded(result))
        {
            return result;
        }
        SetDest(*made, 0, alu.to.pass[h]);
        // Operations without a register source, such as the immediate move, pass an empty operand.
        // The null test keeps that from being read as a register list.
        if (made->m_RegSourceCount > 0 && alu.a.pass[h] != nullptr)
        {
            SetSource(*made, 0, alu.a.pass[h]);
        }
        if (alu.hasB && made->m_RegSourceCount > 1)
        {
            // Source 1 is given a register even when it will be an immediate, because the
            // conversion below works on a source slot that is already filled in. Callers that want
            // a constant can therefore pass any valid operand as b.
            SetSource(*made, 1, alu.b.pass[h] != nullptr ? alu.b.pass[h] : kNoRegister);
            if (alu.negateB)
            {
                made->SetSourceNegate(1, true);
            }
            if (alu.immediate)
            {
                made->ConvertRegSourceToImmediate(1, alu.value, 0);
            }
        }
        // The immediate move keeps its constant in the instruction's immediate array and not in a
        // source slot, so it ignores the hasB and immediate fields of the description.
        if (alu.opcode == GEN4_CSIL_MOV_I)
        {
            made->m_pImmediates[0] = alu.value;
        }
        result = EmitHalf(made, h, 0, list);
    }
    return result;
}

RETVAL CGen6_0PixelShaderDecomposer::EmitReplicate(const SValue& to, const uint32_t* from, unsigned int component,
                                                   CGen4LIRInstructionList* list) const
{
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4CommonDataMovementInstruction* replicate = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                            GetExecutionSize(), Width(), replicate);
        if (!Succeeded(result))
        {
            return result;
        }
        SetDest(*replicate, 0, to.pass[h]);
        // Both halves read the same source register, since the value is one scalar shared by the
        // whole dispatch. The chosen component is spread over the channels of each half's
        // destination.
        SetSource(*replicate, 0, from);
        replicate->m_pReplicatedComponent[0] = component;
        result = EmitHalf(replicate, h, 0, list);
    }
    return result;
}

// Object.

RETVAL CGen6_0PixelShaderDecomposer::Initialize()
{
    const RETVAL result = CGen4_5PixelShaderDecomposer::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    const SShaderPrivateBlock* block = GetShader() != nullptr ? GetShader()->GetPrivateBlock() : nullptr;
    // Table() hands out a const pointer, but the mode chosen below has to be recorded in the
    // table, so the constness is removed for that one call.
    auto* table = const_cast<CGen4PixelShaderSymbolTable*>(Table());
    // Two 16-wide passes together cover 32 pixels. When such a shader also has flow control, the
    // decomposer's flag, the fork pass count and the table must change together. A missing shader,
    // private block or table leaves the mode off and still returns the base class's result.
    if (GetExecutionSize() == 16 && table != nullptr && table->m_PassCount == 2 && block != nullptr &&
        block->HasFlowControl)
    {
        m_bSIMD32ControlFlow = 1;
        m_ForkPasses = table->m_PassCount;
        table->SetGen6SIMD32WithControlFlow();
    }
    return result;
}

// Prolog.

RETVAL CGen6_0PixelShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || GetShader() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    // 1. The second half's copy of the payload header.
    if (Passes() == 2)
    {
        // The header is one full register and not per-pixel data, so it is copied 8 wide with the
        // execution mask ignored. Under the mask, channels for unlit pixels would leave parts of
        // the copy undefined.
        CGen4CommonDataMovementInstruction* copy = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG, 8, 1, copy);
        if (Succeeded(result))
        {
            SetDest(*copy, 0, &t->m_PassHeaderRegisters[1]);
            SetSource(*copy, 0, &t->m_HeaderRegister);
            result = EmitHalf(copy, 0, SGen4LIRInstructionFlags::kNoMask, list);
        }
    }
    // 2. Centroid barycentrics outside the mask.
    if (Succeeded(result) && IsWorkaroundSet(kCentroidCopyByte, kCentroidCopyBit) &&
        GetShader()->UsesCentroidInterpolation())
    {
        // This has to come before the inputs, because centroid-interpolated inputs read the
        // registers that are patched here.
        result = CopyCentroidBarys(list, SHADER_CHANNEL_X);
    }
    // 3. The declared inputs, each component into destination group 0, then into the input.
    const CShaderInputDecl* inputs = GetShader()->GetInputDeclarations();
    // GetHighest gives an index and not a count, hence the inclusive bound. Gaps in the declared
    // range are skipped inside the loop.
    for (unsigned int r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest() &&
                             Succeeded(result);
         ++r)
    {
        if (!inputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderInputDeclType record = inputs->GetRecord(r);
        const auto mode = SHADER_INTERPOLATION_MODE(record.GetInterpolationMode());
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            // Components outside the declared mask cost no instructions. A mask of 0xB handles x,
            // y and w and skips z.
            if ((record.GetMask() >> c & 1u) == 0)
            {
                continue;
            }
            const auto channel = SHADER_CHANNEL(c);
            switch (record.GetUsage(c))
            {
            case SHADER_USAGE_POSITION: result = PositionInput(list, channel); break;
            case SHADER_USAGE_SECONDARY_COLOR: result = SecondaryColorInput(list, r, channel, mode); break;
            case SHADER_USAGE_FRONT_FACE: result = VFaceInput(list, r, channel); break;
            case SHADER_USAGE_SAMPLE_INDEX: result = SampleIndexInput(list, r, channel); break;
            case SHADER_USAGE_OUTPUT_MASK: result = SampleMaskInput(list, r, channel); break;
            default: result = InterpolateComponent(list, r, channel, SHADER_USAGE(record.GetUsage(c)), mode); break;
            }
        }
        // Storing is done inside the loop over r because the next input register builds its
        // components in the same destination group and would overwrite these.
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            if ((record.GetMask() >> c & 1u) != 0)
            {
                result = StoreRegister(list, 0, SHADER_CHANNEL(c), SHADER_FILE_INPUT, r, SHADER_CHANNEL(c));
            }
        }
    }
    // 4. The fog coordinate.
    if (Succeeded(result))
    {
        // The fog value passes through destination group 0 too. It therefore runs after the inputs
        // have been stored and before that group is loaded with the output defaults.
        result = FogCoordinate(list);
    }
    // 5, 6. Destination group 0 = (0, 0, 0, 1), into every declared output.
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        // The group is loaded once and then copied to the outputs, so a component the shader
        // leaves unwritten still has a defined value: 0 for x, y and z, and 1.0 for w.
        result = EmitALU({GEN4_CSIL_MOV_I, DestinationSlot(0, c), {}, {}, false, false, false,
                          c == SHADER_CHANNEL_W ? kOne : 0},
                         list);
    }
    const CShaderOutputDecl* outputs = GetShader()->GetOutputDeclarations();
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest() &&
                             Succeeded(result);
         ++r)
    {
        for (unsigned int c = 0; c < 4 && outputs->IsDeclared(r) && Succeeded(result); ++c)
        {
            result = EmitCopy(list, ArrayEntry(SHADER_FILE_OUTPUT, r, c), DestinationSlot(0, c));
        }
    }
    // 7. Every temporary gets a definition.
    const CShaderDecl* temporaries = GetShader()->GetTemporaryDeclarations();
    for (unsigned int r = 0; temporaries != nullptr && temporaries->HasDeclarations() &&
                             r <= temporaries->GetHighest() && Succeeded(result);
         ++r)
    {
        for (unsigned int c = 0; c < 4 && temporaries->IsDeclared(r) && Succeeded(result); ++c)
        {
            for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
            {
                CGen4InitInstruction* init = nullptr;
                result = CGen4InitInstruction::Create(GetPlatform(), GEN4_INITIL_REG, Width(), init);
                if (Succeeded(result))
                {
                    // Done per component and per half, so that a path which reads a temporary
                    // before writing it still finds a definition for the register.
                    SetDest(*init, 0, ArrayEntry(SHADER_FILE_TEMPORARY, r, c).pass[h]);
                    result = EmitHalf(init, h, 0, list);
                }
            }
        }
    }
    // 8. The subroutine return stack, per half.
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        result = CGen4StageDecomposerCommon::AppendIPStackSetup(
            GetPlatform(), GetExecutionSize(), t != nullptr ? t->m_CallRegisterCount : 0,
            t != nullptr ? t->m_FirstCallRegister : 0, list);
    }
    return Succeeded(result) ? UserClipPlanes(list) : result;
}

RETVAL CGen6_0PixelShaderDecomposer::UserClipPlanes(CGen4LIRInstructionList*)
{
    return RETVAL_SUCCESS;
}

RETVAL CGen6_0PixelShaderDecomposer::FogCoordinate(CGen4LIRInstructionList* list)
{
    const SGen6PixelShaderKernelProgramCacheKey* key = Key();
    const uint32_t flags = key != nullptr ? key->Flags : 0;
    const uint32_t function = flags >> 1 & 3u;
    // Nothing is emitted when fog is off, or when the function is nonzero and the source field
    // isn't 2. Worked example: flags 0xCB3 decode to enable 1, function 1, source 2, register 5
    // and component 3, so the w component of input 5 is interpolated. With function 0 the source
    // field isn't looked at.
    if ((flags & 1u) == 0 || (function != 0 && (flags >> 3 & 3u) != 2))
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int reg = flags >> 5 & 31u;
    const auto component = SHADER_CHANNEL(flags >> 10 & 3u);
    const CShaderInputDecl* inputs = GetShader()->GetInputDeclarations();
    // The declared input's own mode wins, and the key's fog mode, bits 4 to 7, serves when the
    // register isn't declared. Reading the key without a test is allowed here because a null key
    // gave flags of 0 and returned above.
    uint32_t mode = inputs != nullptr && inputs->HasDeclarations() && reg <= inputs->GetHighest() && inputs->IsDeclared(reg)
                        ? inputs->GetRecord(reg).GetInterpolationMode()
                        : uint32_t(key->ColorFogModes >> 4 & 15u);
    if (mode == 0)
    {
        // Mode 0 has no barycentric set, so it is replaced by mode 3, perspective at the pixel.
        mode = SHADER_INTERPOLATION_MODE(3);
    }
    // The usage matters when the mode is 1: InterpolateComponent resolves FOG through the key's
    // fog mode, while FOG_COORD falls to its default case and takes the constant coefficient.
    const SHADER_USAGE usage = function != 0 ? SHADER_USAGE_FOG_COORD : SHADER_USAGE_FOG;
    RETVAL result = InterpolateComponent(list, reg, component, usage, SHADER_INTERPOLATION_MODE(mode));
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4CommonDataMovementInstruction* copy = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG, GetExecutionSize(),
                                                            Width(), copy);
        if (Succeeded(result))
        {
            // InterpolateComponent has already refused a half whose pass is above 1, so a register
            // pair is expected here. The copy moves fog out of the scratch group to registers of
            // its own before the group is reused.
            const uint32_t* fog = PassRegisters(Table()->m_InterpolationRegisters[4], h);
            SetDest(*copy, 0, fog != nullptr ? fog : kNoRegister);
            SetSource(*copy, 0, DestinationSlot(0, component).pass[h]);
            result = EmitHalf(copy, h, 0, list);
        }
    }
    return result;
}

// Inputs.

RETVAL CGen6_0PixelShaderDecomposer::InterpolateComponent(CGen4LIRInstructionList* list, unsigned int r,
                                                          SHADER_CHANNEL c, SHADER_USAGE usage,
                                                          SHADER_INTERPOLATION_MODE mode)
{
    if (Table() == nullptr || r >= kCoefficientInputs || c > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    // The halves are checked before anything is emitted, so a bad pass fails without leaving a
    // half-built interpolation in the list.
    for (unsigned int h = 0; h < Passes(); ++h)
    {
        if (PayloadPass(h) > 1)
        {
            return RETVAL_FAILURE;
        }
    }
    uint32_t resolved = mode;
    bool constant = false;
    // Mode 1 defers the choice to the key, by usage. Usages without a key entry become constant.
    if (mode == SHADER_INTERPOLATION_MODE(1))
    {
        const SGen6PixelShaderKernelProgramCacheKey* key = Key();
        const uint32_t colour = key != nullptr ? key->ColorFogModes & 15u : 0;
        const uint32_t fog = key != nullptr ? key->ColorFogModes >> 4 & 15u : 0;
        switch (usage)
        {
        case SHADER_USAGE_TEXCOORD: resolved = key != nullptr ? key->TextureModes & 15u : 0; break;
        case SHADER_USAGE_COLOR: resolved = colour; break;
        // The w component of the secondary colour follows the fog mode and the other three follow
        // the colour mode. With ColorFogModes at 0x23, colour is 3 and fog is 2, so x, y and z are
        // interpolated per pixel while w takes the constant coefficient.
        case SHADER_USAGE_SECONDARY_COLOR: resolved = c == SHADER_CHANNEL_W ? fog : colour; break;
        case SHADER_USAGE_FOG: resolved = fog; break;
        default: constant = true; break;
        }
    }
    if (constant || resolved == 2)
    {
        return ConstantCoefficient(list, r, c);
    }
    const uint32_t coefficient = Coefficient(r, c);
    const unsigned int n = Width();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        // Two barycentric values of n registers each are gathered, so Width() must not exceed 2
        // for them to fit.
        uint32_t barycentrics[4] = {};
        for (unsigned int k = 0; k < 2 * n; ++k)
        {
            barycentrics[k] = GetAttribute(SHADER_INTERPOLATION_MODE(resolved), h, k);
        }
        if ((barycentrics[0] & 1u) != 0)
        {
            // The plane interpolation reads its barycentrics from an even register: join them there.
            CGen4CommonJoinInstruction* join = nullptr;
            result = CGen4CommonJoinInstruction::Create(GetPlatform(), GEN4_COMMONIL_JOINREG, GetExecutionSize(), n,
                                                        2 * n, join);
            if (!Succeeded(result))
            {
                return result;
            }
            // The joined copy borrows source group 0 from its x slot on. That slot must start at
            // an even register and be followed by 2 * n - 1 consecutive free ones. With n = 2 and
            // a first register of 40, the copy fills 40 to 43.
            const uint32_t first = SourceSlot(0, SHADER_CHANNEL_X).pass[h][0];
            uint32_t joined[4] = {};
            for (unsigned int k = 0; k < 2 * n; ++k)
            {
                joined[k] = first + k;
            }
            SetDest(*join, 0, joined);
            SetSource(*join, 0, barycentrics);
            SetSource(*join, 1, barycentrics + n);
            // The mask is ignored so that the copy is complete for the whole register set,
            // including channels of pixels that are not running.
            result = EmitHalf(join, h, SGen4LIRInstructionFlags::kNoMask, list);
            for (unsigned int k = 0; k < 2 * n; ++k)
            {
                // From here on the plane instruction reads the joined copy and not the odd-aligned
                // payload registers.
                barycentrics[k] = joined[k];
            }
        }
        CGen4CSALUInstruction* plane = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CSALUInstruction::Create(GetPlatform(),
                                                   IsXOrZ(c) ? GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO
                                                             : GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI,
                                                   GetExecutionSize(), n, false, plane);
        }
        if (Succeeded(result))
        {
            SetDest(*plane, 0, DestinationSlot(0, c).pass[h]);
            SetSource(*plane, 0, &coefficient);
            SetSource(*plane, 1, barycentrics);
            result = EmitHalf(plane, h, 0, list);
        }
    }
    return result;
}

RETVAL CGen6_0PixelShaderDecomposer::ConstantCoefficient(CGen4LIRInstructionList* list, unsigned int r,
                                                         SHADER_CHANNEL c)
{
    const uint32_t coefficient = Coefficient(r, c);
    // The constant term is the last of the four values in each half of the register: component 3
    // for x and z, 7 for y and w. For input component y this reads element 7 of the first
    // register, and for z element 3 of the second.
    return EmitReplicate(DestinationSlot(0, c), &coefficient, IsXOrZ(c) ? 3 : 7, list);
}

RETVAL CGen6_0PixelShaderDecomposer::CopyCentroidBarys(CGen4LIRInstructionList* list, SHADER_CHANNEL)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        const uint32_t* mask = PixelMask(h);
        const uint32_t* pixel = Barycentrics(SHADER_INTERPOLATION_MODE(3), h);
        const uint32_t* centroid = Barycentrics(SHADER_INTERPOLATION_MODE(4), h);
        // Mask, pixel and centroid registers are all needed for the patch, so a missing one is a
        // failure and not a skipped step.
        if (mask == nullptr || pixel == nullptr || centroid == nullptr)
        {
            return RETVAL_FAILURE;
        }
        CGen4PSALUInstruction* copyMask = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_COPYPIXELMASK, GetExecutionSize(), Width(),
                                               copyMask);
        if (!Succeeded(result))
        {
            return result;
        }
        // The pixel mask goes into this half's flag register so that the moves below can be
        // predicated by it. VFaceInput reuses the same flag, which is fine as the value isn't
        // needed after these moves.
        SetFlagDest(*copyMask, 0, t->m_FlagRegisters[0][h]);
        SetSource(*copyMask, 0, mask);
        result = EmitHalf(copyMask, h, SGen4LIRInstructionFlags::kNoMask, list);
        // The moves work 8 channels and one register at a time, so a 16-wide half needs four of
        // them and a narrower one needs two.
        const unsigned int count = GetExecutionSize() == 16 ? 4 : 2;
        for (unsigned int k = 0; k < count && Succeeded(result); ++k)
        {
            CGen4CSALUInstruction* move = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_D, 8, 1, true, move);
            if (!Succeeded(result))
            {
                return result;
            }
            SetFlagSource(*move, 0, t->m_FlagRegisters[0][h]);
            // With the predicate inverted, the move acts where the mask bit is clear: pixels
            // outside the mask get the pixel barycentrics, and covered pixels keep their centroid
            // values. The execution mask has to be ignored, since it would disable the very
            // channels being patched.
            move->SetPredicateInverse(true);
            SetDest(*move, 0, &centroid[k]);
            SetSource(*move, 0, &pixel[k]);
            if (k < 2)
            {
                result = EmitHalf(move, h, SGen4LIRInstructionFlags::kNoMask, list);
            }
            else
            {
                result = EmitHalf(move, 0, SGen4LIRInstructionFlags::kNoMask | SGen4LIRInstructionFlags::kSecondHalf,
                                  list);
                move->m_QuarterControl = 1;
            }
        }
    }
    return result;
}

RETVAL CGen6_0PixelShaderDecomposer::PositionInput(CGen4LIRInstructionList* list, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || c > SHADER_CHANNEL_W || GetShader() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SValue value = DestinationSlot(0, c);
    RETVAL result = RETVAL_SUCCESS;
    if (c == SHADER_CHANNEL_X || c == SHADER_CHANNEL_Y)
    {
        for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
        {
            CGen4PSALUInstruction* position = nullptr;
            result = CGen4PSALUInstruction::Create(GetPlatform(), c == SHADER_CHANNEL_X ? GEN4_PSIL_FX : GEN4_PSIL_FY,
                                                   GetExecutionSize(), Width(), position);
            if (Succeeded(result))
            {
                SetDest(*position, 0, value.pass[h]);
                // The x and y coordinates are derived from the same dispatch register that
                // supplies the pixel mask.
                SetSource(*position, 0, PixelMask(h) != nullptr ? PixelMask(h) : kNoRegister);
                result = EmitHalf(position, h, 0, list);
            }
        }
        const bool keyInverted = Key() != nullptr && (Key()->Flags >> kYInversionBit & 1u) != 0;
        // A flip asked for by both the key and the shader cancels out, so y is inverted when
        // exactly one of them asks for it.
        if (Succeeded(result) && c == SHADER_CHANNEL_Y && keyInverted != GetShader()->IsYPositionInverted())
        {
            const SValue reference = SourceSlot(0, SHADER_CHANNEL_Y);
            result = EmitReplicate(reference, &t->m_PositionRegister, 0, list);
            if (Succeeded(result))
            {
                // Computes reference minus y, with source group 0 holding the reference spread
                // over the channels. If the reference is 480, y = 10 becomes 470.
                result = EmitALU({GEN4_CSIL_ADD_F, value, reference, value, true, true, false, 0}, list);
            }
        }
        if (Succeeded(result) && GetShader()->IsPositionCenter())
        {
            // The half-pixel offset is added after the flip. In the example above this gives
            // 470.5; adding it first would give 480 - 10.5 = 469.5. The third operand is a
            // placeholder that the immediate replaces.
            result = EmitALU({GEN4_CSIL_ADD_F, value, value, value, true, false, true, kOneHalf}, list);
        }
        return result;
    }
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        const uint32_t* depth = PassRegisters(t->m_DepthPayload, h);
        const uint32_t* w = PassRegisters(t->m_InterpolationRegisters[3], h);
        const uint32_t* inverse = PassRegisters(t->m_InterpolationRegisters[2], h);
        if (depth == nullptr || w == nullptr || inverse == nullptr)
        {
            return RETVAL_FAILURE;
        }
        // The payload carries w, but the input receives its reciprocal, so w = 4 yields 0.25. The
        // result is written to its own register first and then copied, which keeps the payload's w
        // intact.
        if (c == SHADER_CHANNEL_W)
        {
            CGen4CSALUInstruction* reciprocal = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_FINV, GetExecutionSize(), Width(), false,
                                                   reciprocal);
            if (!Succeeded(result))
            {
                return result;
            }
            SetDest(*reciprocal, 0, inverse);
            SetSource(*reciprocal, 0, w);
            result = EmitHalf(reciprocal, h, 0, list);
        }
        CGen4CommonDataMovementInstruction* copy = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_COPYREG, GetExecutionSize(),
                                                                Width(), copy);
        }
        if (Succeeded(result))
        {
            SetDest(*copy, 0, value.pass[h]);
            // For z the payload depth is copied unchanged.
            SetSource(*copy, 0, c == SHADER_CHANNEL_Z ? depth : inverse);
            result = EmitHalf(copy, h, 0, list);
        }
    }
    return result;
}

RETVAL CGen6_0PixelShaderDecomposer::VFaceInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || c > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    const SValue value = DestinationSlot(0, c);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4PSALUInstruction* facing = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FRONTFACING, GetExecutionSize(), Width(), facing);
        if (Succeeded(result))
        {
            const uint32_t header = t->m_HeaderRegister;
            // Each half has its own flag register, so both facing results stay available until the
            // selects further down.
            SetFlagDest(*facing, 0, t->m_FlagRegisters[0][h]);
            SetSource(*facing, 0, &header);
            result = EmitHalf(facing, h, 0, list);
        }
    }
    if (Succeeded(result))
    {
        // An integer move of all ones, the usual true value of shader integer logic. The select
        // below keeps it or replaces it with zero.
        result = EmitALU({GEN4_CSIL_MOV_I, value, {}, {}, false, false, false, 0xFFFFFFFFu}, list);
    }
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4CSALUInstruction* select = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_SEL_D, GetExecutionSize(), Width(), false, select);
        if (Succeeded(result))
        {
            SetFlagSource(*select, 0, t->m_FlagRegisters[0][h]);
            SetDest(*select, 0, value.pass[h]);
            SetSource(*select, 0, value.pass[h]);
            SetSource(*select, 1, value.pass[h]);
            // The flag chooses between the value already in the slot and an immediate 0, so the
            // input ends as 0xFFFFFFFF where the flag is set and 0 elsewhere. Source 1 is first
            // given a register so that there is a slot to convert.
            select->ConvertRegSourceToImmediate(1, 0, 0);
            result = EmitHalf(select, h, 0, list);
        }
    }
    return Succeeded(result) ? StoreRegister(list, 0, c, SHADER_FILE_INPUT, r, c) : result;
}

RETVAL CGen6_0PixelShaderDecomposer::SampleIndexInput(CGen4LIRInstructionList* list, unsigned int r, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || c > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen4PSALUInstruction* sample = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_SAMPLEINDEX, GetExecutionSize(), Width(), sample);
        if (Succeeded(result))
        {
            // The header depends on the half, while the sample index register is shared by both.
            const uint32_t header = PassHeader(h);
            SetDest(*sample, 0, DestinationSlot(0, c).pass[h]);
            SetSource(*sample, 0, &t->m_SampleIndexRegister);
            SetSource(*sample, 1, &header);
            result = EmitHalf(sample, h, 0, list);
        }
    }
    return Succeeded(result) ? StoreRegister(list, 0, c, SHADER_FILE_INPUT, r, c) : result;
}

RETVAL CGen6_0PixelShaderDecomposer::SampleMaskInput(CGen4LIRInstructionList*, unsigned int, SHADER_CHANNEL)
{
    return RETVAL_SUCCESS;
}

// Register loads.

RETVAL CGen6_0PixelShaderDecomposer::LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                  unsigned int r, SHADER_CHANNEL c, unsigned int s, SHADER_CHANNEL sc)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    // A source group past the nine would name no register: refused rather than written to register 0.
    if (t == nullptr || (file != SHADER_FILE_INPUT && file != SHADER_FILE_OUTPUT) || s > 8 || sc > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    const SValue target = SourceSlot(s, sc);
    // An output register that is indexed dynamically lives in scratch memory and not in the
    // register array, so reading it back takes a scattered scratch read.
    if (file == SHADER_FILE_OUTPUT && IsOutputRegisterIndexed(r))
    {
        RETVAL result = RETVAL_SUCCESS;
        for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
        {
            CGen4CommonDataMovementInstruction* ramp = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_IRAMP_I, GetExecutionSize(),
                                                                Width(), ramp);
            if (Succeeded(result))
            {
                // The ramp fills the target with per-channel indices, which the scratch read below
                // takes as its offsets. The target thus serves as address and then as result, so
                // the ramps must be emitted before the reads.
                SetDest(*ramp, 0, target.pass[h]);
                result = EmitHalf(ramp, h, 0, list);
            }
        }
        for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
        {
            CGen4CommonDataMovementInstruction* read = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG,
                                                                GetExecutionSize(), Width(), read);
            if (Succeeded(result))
            {
                const uint32_t header = PassHeader(h);
                SetDest(*read, 0, target.pass[h]);
                SetSource(*read, 0, &header);
                SetSource(*read, 1, target.pass[h]);
                const uint32_t inputs = t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
                // Outputs lie behind the scratch space reserved for indexed inputs. Each component
                // takes Passes() * Width() registers, with the two halves side by side. For r = 2,
                // c = 1, h = 1, two passes and a width of 2, the offset is ((1 + 8) * 2 + 1) * 2 =
                // 38 past the inputs.
                read->m_pImmediates[0] = inputs + ((c + 4 * r) * Passes() + h) * Width();
                // Tags the read with the number of output scratch writes counted so far, which
                // places it relative to those writes.
                read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
                result = EmitHalf(read, h, 0, list);
            }
        }
        return result;
    }
    if (c > SHADER_CHANNEL_W)
    {
        // A component past w is accepted and loads nothing, unlike a bad file or source slot,
        // which fails above.
        return RETVAL_SUCCESS;
    }
    const uint32_t count = file == SHADER_FILE_INPUT ? t->m_InputRegisterCount : t->m_OutputRegisterCount;
    // Registers beyond the table's count also succeed without emitting a copy, so the source slot
    // keeps whatever it held before.
    return r < count ? EmitCopy(list, target, ArrayEntry(file, r, c)) : RETVAL_SUCCESS;
}

} // namespace GHAL3D
