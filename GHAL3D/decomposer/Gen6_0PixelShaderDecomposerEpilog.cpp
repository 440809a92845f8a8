// CGen6_0PixelShaderDecomposer: the function drivers (the fork passes of a SIMD32 shader with flow
// control), the epilog of render-target writes and the conservative-depth clamp.
#include "GHAL3D/decomposer/Gen6_0PixelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4LabelInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"
#include "GHAL3D/lir/instructions/Gen6PSWriteRTInstruction.h"
#include "GHAL3D/shader/ShaderFunction.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

namespace
{

// Workaround bits: source-0 alpha for colour 0 too (23.1), the header of depth writes (23.5).
constexpr uint32_t kWorkaroundByte = 23, kSource0AlphaBit = 1, kDepthHeaderBit = 5;

// The two conservative usages count as depth here, so they take the same message layout as plain
// depth; they differ only in the clamp that WriteRenderTarget adds before loading the value.
bool IsDepthUsage(unsigned int usage)
{
    return usage == SHADER_USAGE_DEPTH || usage == SHADER_USAGE_DEPTH_GREATER_EQUAL ||
           usage == SHADER_USAGE_DEPTH_LESS_EQUAL;
}

} // namespace

// Indexed by the row that WriteRenderTarget adds up: 1 for depth, 2 for an output mask, 4 when
// Width() is not 1, 8 for source-0 alpha. Depth and mask at Width() 1 give row 3, opcode 90. The
// row sum and the order of these entries must change together.
const GEN4_PSIL_OPCODE CGen6_0PixelShaderDecomposer::s_cWriteRTOpcodeTable[kWriteRTRows] = {
    GEN4_PSIL_OPCODE(84), GEN4_PSIL_OPCODE(86), GEN4_PSIL_OPCODE(88), GEN4_PSIL_OPCODE(90),
    GEN4_PSIL_OPCODE(66), GEN4_PSIL_OPCODE(68), GEN4_PSIL_OPCODE(70), GEN4_PSIL_OPCODE(72),
    GEN4_PSIL_OPCODE(85), GEN4_PSIL_OPCODE(87), GEN4_PSIL_OPCODE(89), GEN4_PSIL_OPCODE(91),
    GEN4_PSIL_OPCODE(67), GEN4_PSIL_OPCODE(69), GEN4_PSIL_OPCODE(71), GEN4_PSIL_OPCODE(73),
};

// Same row sum as the table above, chosen when the shader has no render targets. Depth alone with
// Width() other than 1 gives row 5, opcode 94.
const GEN4_PSIL_OPCODE CGen6_0PixelShaderDecomposer::s_cWriteRTOpcodeTableNoColorOutput[kWriteRTRows] = {
    GEN4_PSIL_OPCODE(102), GEN4_PSIL_OPCODE(104), GEN4_PSIL_OPCODE(106), GEN4_PSIL_OPCODE(108),
    GEN4_PSIL_OPCODE(92),  GEN4_PSIL_OPCODE(94),  GEN4_PSIL_OPCODE(96),  GEN4_PSIL_OPCODE(98),
    GEN4_PSIL_OPCODE(103), GEN4_PSIL_OPCODE(105), GEN4_PSIL_OPCODE(107), GEN4_PSIL_OPCODE(109),
    GEN4_PSIL_OPCODE(93),  GEN4_PSIL_OPCODE(95),  GEN4_PSIL_OPCODE(97),  GEN4_PSIL_OPCODE(99),
};

// Odd entries write colour and even ones do not; the upper pair adds the output mask. There is no
// depth entry, which is why a clear shader that outputs depth takes the ordinary tables instead.
const GEN4_PSIL_OPCODE CGen6_0PixelShaderDecomposer::s_cWriteRTOpcodeTableRepData[4] = {
    GEN4_PSIL_OPCODE(100), GEN4_PSIL_OPCODE(74), GEN4_PSIL_OPCODE(101), GEN4_PSIL_OPCODE(75)};

// Functions.

RETVAL CGen6_0PixelShaderDecomposer::CompleteOperands(CGen4LIRInstructionList* list) const
{
    // Runs over a finished list and stops at the first failure. A null list succeeds without work,
    // and without a symbol table only the register assignment is left out.
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int k = 0; list != nullptr && k < list->GetInstructionCount() && Succeeded(result); ++k)
    {
        CGen4LIRInstruction* instruction = list->GetInstruction(k);
        instruction->AddUnwrittenDestinationsAsSources();
        result = instruction->OptimizePayloadHeader();
        if (Succeeded(result) && Table() != nullptr)
        {
            result = instruction->AssignIntermediateDestinationRegisters(Table());
        }
    }
    return result;
}

// Only the main function gets a prolog and an epilog; other functions contribute just their
// instructions. The fork driver completes the operands itself, so that path returns directly.
RETVAL CGen6_0PixelShaderDecomposer::DecomposeFunction(CShaderFunction* function, CGen4LIRInstructionList* list)
{
    // DecomposingMainFunction takes no argument, so the current function has to be set before it
    // is asked.
    StageCommon().SetCurrentFunction(function);
    const bool main = DecomposingMainFunction();
    if (main && IsSIMD32WithControlFlow())
    {
        return DecomposeFunctionSIMD32ControlFlow(function, list);
    }
    // The prolog is an argument, so it is already in the list when the body is lowered, and its
    // result is handed on as the starting result.
    RETVAL result = CGen4StageDecomposerCommon::DecomposeInstructions(*this, function, list,
                                                                      main ? AddProlog(list) : RETVAL_SUCCESS);
    if (Succeeded(result) && main)
    {
        result = AddEpilog(list);
    }
    return Succeeded(result) ? CompleteOperands(list) : result;
}

// Appends the whole shader once per fork pass, each time as FORK, prolog, body, epilog, label,
// ENDFORK. Every step is guarded by the result so far, so a failure leaves the later steps out and
// ends the loop.
RETVAL CGen6_0PixelShaderDecomposer::DecomposeFunctionSIMD32ControlFlow(CShaderFunction* function,
                                                                        CGen4LIRInstructionList* list)
{
    // The pass number lives in the symbol table, which is otherwise read as const, hence the cast.
    // WriteRenderTarget reads the number back from there, and the table keeps the last pass number
    // after the loop.
    auto* table = const_cast<CGen4PixelShaderSymbolTable*>(Table());
    if (table == nullptr || list == nullptr)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < m_ForkPasses && Succeeded(result); ++p)
    {
        table->SetGen6CurrentDecomposerPass(p);
        // Each pass has its own label. It must stay pushed until the label instruction below has
        // taken its id, because FORK and label both ask GetJIPLabel and have to get the same one.
        result = PushOneJIPLabel();
        CGen6CommonFlowControlInstruction* fork = nullptr;
        if (Succeeded(result))
        {
            result = CGen6CommonFlowControlInstruction::CreateCS(GetPlatform(), GEN4_COMMONIL_FORK, GetExecutionSize(),
                                                                 Width(), fork);
        }
        if (Succeeded(result))
        {
            // The first immediate counts passes from 1, so p = 0 stores 1; the second is the label
            // that closes this pass.
            fork->m_pImmediates[0] = p + 1;
            fork->m_pImmediates[1] = GetJIPLabel();
            result = list->AddInstruction(fork);
        }
        if (Succeeded(result))
        {
            result = CGen4StageDecomposerCommon::DecomposeInstructions(*this, function, list, AddProlog(list));
        }
        if (Succeeded(result))
        {
            result = AddEpilog(list);
        }
        CGen4LabelInstruction* label = nullptr;
        if (Succeeded(result))
        {
            result = CGen4LabelInstruction::Create(GetPlatform(), label);
        }
        if (Succeeded(result))
        {
            // The label stands after the epilog and directly before ENDFORK, so a jump to it skips
            // this pass's prolog, body and render-target writes but still meets the ENDFORK.
            label->SetLabelId(GetJIPLabel());
            result = list->AddInstruction(label);
        }
        if (Succeeded(result))
        {
            result = PopOneJIPLabel();
        }
        CGen6CommonFlowControlInstruction* end = nullptr;
        if (Succeeded(result))
        {
            result = CGen6CommonFlowControlInstruction::CreateCS(GetPlatform(), GEN4_COMMONIL_ENDFORK,
                                                                 GetExecutionSize(), Width(), end);
        }
        if (Succeeded(result))
        {
            result = list->AddInstruction(end);
        }
    }
    // Done once after the loop, since it walks the list from the start; inside the loop it would
    // process the earlier passes again.
    return Succeeded(result) ? CompleteOperands(list) : result;
}

// Epilog.

CGen6_0PixelShaderDecomposer::SEpilogRoles CGen6_0PixelShaderDecomposer::ScanEpilogRoles() const
{
    // Roles that are not found keep a false flag and register 0, component 0. If several
    // components carry the same role, the last one in register and component order wins.
    SEpilogRoles roles{};
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        if (!outputs->IsDeclared(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The usage of a component outside the mask is not looked at, so it cannot claim a
            // role.
            if ((record.GetMask() >> c & 1u) == 0)
            {
                continue;
            }
            const unsigned int usage = record.GetUsage(c);
            if (IsDepthUsage(usage))
            {
                roles.hasDepth = true;
                roles.depthRegister = r;
                roles.depthComponent = c;
                roles.depthUsage = usage;
            }
            else if (usage == SHADER_USAGE_COLOR && record.GetUsageIndex(c) == 0)
            {
                // Only usage index 0 qualifies, because this register supplies the alpha that goes
                // along with the writes of the other colours.
                roles.hasColor0 = true;
                roles.color0Register = r;
            }
            else if (usage == SHADER_USAGE_OUTPUT_MASK)
            {
                roles.hasOMask = true;
                roles.oMaskRegister = r;
                roles.oMaskComponent = c;
            }
        }
    }
    return roles;
}

bool CGen6_0PixelShaderDecomposer::ClearColorInput(unsigned int& input) const
{
    const CShaderInputDecl* inputs = GetShader() != nullptr ? GetShader()->GetInputDeclarations() : nullptr;
    bool found = false;
    // The limit of kCoefficientInputs matters because the caller uses the result to index the
    // coefficient registers. When nothing matches, the argument is left as it was.
    for (unsigned int r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest() &&
                             r < kCoefficientInputs;
         ++r)
    {
        const SShaderInputDeclType record = inputs->GetRecord(r);
        if (inputs->IsDeclared(r) && (record.GetMask() & 1u) != 0 && record.GetUsage(0) == SHADER_USAGE_COLOR)
        {
            input = r;
            found = true;
        }
    }
    return found;
}

// Computes the fog factor once, then walks the output registers in ascending order and lets
// WriteRenderTarget append the messages for each one that needs a write.
RETVAL CGen6_0PixelShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    const CPixelShader* shader = GetShader();
    if (shader == nullptr || Table() == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const SEpilogRoles roles = ScanEpilogRoles();
    // Every fork pass writes the same targets: the index starts again.
    m_RenderTargetIndex = 0;
    RETVAL result = ComputeFogFactor(list, roles.depthRegister, roles.depthComponent);
    const unsigned int targets = shader->GetRenderTargetCount();
    const CShaderOutputDecl* outputs = shader->GetOutputDeclarations();
    // Without declared outputs this is 0, so the loop still runs once for r = 0 and can make the
    // write of a shader that outputs nothing.
    const unsigned int highest = outputs != nullptr && outputs->HasDeclarations() ? outputs->GetHighest() : 0;
    for (unsigned int r = 0; r <= highest && Succeeded(result); ++r)
    {
        bool depthRegister = false;
        if (outputs != nullptr && outputs->HasDeclarations() && outputs->IsDeclared(r))
        {
            const SShaderOutputDeclType record = outputs->GetRecord(r);
            for (unsigned int c = 0; c < 4; ++c)
            {
                depthRegister = depthRegister || ((record.GetMask() >> c & 1u) != 0 && IsDepthUsage(record.GetUsage(c)));
            }
        }
        // With no render targets one write is still made: at the register that holds depth, or at
        // register 0 when there is no depth. With 0 targets and depth in register 1, r = 0 is
        // passed over and r = 1 writes.
        const bool write = shader->GetRenderTargetActive(r) || (targets == 0 && roles.hasDepth && depthRegister) ||
                           (targets == 0 && !roles.hasDepth && r == 0);
        if (write)
        {
            result = WriteRenderTarget(roles, r, list);
        }
    }
    return result;
}

// Works in two stages: first the values are loaded into consecutive source groups, then one
// message per half picks them up. Both stages use the same flags in the same order (source-0
// alpha, output mask, colour, depth), and the opcode is picked from these flags too, so a new
// source has to be added to all of them.
RETVAL CGen6_0PixelShaderDecomposer::WriteRenderTarget(const SEpilogRoles& roles, unsigned int r,
                                                       CGen4LIRInstructionList* list)
{
    const CPixelShader* shader = GetShader();
    const unsigned int targets = shader->GetRenderTargetCount();
    RETVAL result = ApplyFog(list, r);
    const bool clear = shader->IsClearShader() && !roles.hasDepth;
    bool source0Alpha = false;
    // With several targets, each write also carries the alpha of colour 0. Colour 0's own write
    // leaves it out unless the workaround bit is set: with 3 targets and colour 0 in register 0, r
    // = 0 goes without it and r = 1 and 2 carry it.
    if (!clear && targets > 1 &&
        !(roles.hasColor0 && r == roles.color0Register && !IsWorkaroundSet(kWorkaroundByte, kSource0AlphaBit)))
    {
        source0Alpha = true;
        if (Succeeded(result))
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, roles.color0Register, SHADER_CHANNEL_W, 0, SHADER_CHANNEL_X);
        }
    }
    // Groups are handed out only to values that are present. With all four, alpha is group 0, mask
    // 1, colour 2 and depth 3; with colour and depth alone they are 0 and 1.
    unsigned int group = source0Alpha ? 1 : 0;
    const unsigned int oMaskGroup = group;
    if (roles.hasOMask && Succeeded(result))
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, roles.oMaskRegister, SHADER_CHANNEL(roles.oMaskComponent),
                              group++, SHADER_CHANNEL_X);
    }
    const unsigned int colourGroup = group;
    // When no colour is staged the group number does not move, so depth takes the place colour
    // would have had.
    if (targets != 0 && !clear)
    {
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, r, SHADER_CHANNEL(c), group, SHADER_CHANNEL(c));
        }
        ++group;
    }
    const unsigned int depthGroup = group;
    if (roles.hasDepth && Succeeded(result))
    {
        // The clamp rewrites the output register, so it must precede the load below. It is
        // appended again for every target written, which does not change the value, as max(max(o,
        // d), d) equals max(o, d).
        if (roles.depthUsage == SHADER_USAGE_DEPTH_GREATER_EQUAL || roles.depthUsage == SHADER_USAGE_DEPTH_LESS_EQUAL)
        {
            result = AddMinMaxForConservativeOdepth(list, roles.depthRegister, roles.depthComponent,
                                                    SHADER_USAGE(roles.depthUsage));
        }
        if (Succeeded(result))
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, roles.depthRegister, SHADER_CHANNEL(roles.depthComponent),
                                  group, SHADER_CHANNEL_X);
        }
    }
    if (!Succeeded(result))
    {
        return result;
    }
    GEN4_PSIL_OPCODE opcode;
    if (clear)
    {
        // The exclusive-or flips the low bit so that odd entries mean colour: targets without a
        // mask give 0 ^ 1 = 1, opcode 74; no targets but a mask give 3 ^ 1 = 2, opcode 101.
        opcode = s_cWriteRTOpcodeTableRepData[((targets == 0 ? 1u : 0u) + 2u * (roles.hasOMask ? 1u : 0u)) ^ 1u];
    }
    else
    {
        // Depth and source-0 alpha with Width() other than 1 give 4 + 1 + 8 = 13, opcode 69 in the
        // colour table.
        const unsigned int row = (Width() == 1 ? 0u : 4u) + (roles.hasDepth ? 1u : 0u) + 2u * (roles.hasOMask ? 1u : 0u) +
                                 8u * (source0Alpha ? 1u : 0u);
        opcode = targets != 0 ? s_cWriteRTOpcodeTable[row] : s_cWriteRTOpcodeTableNoColorOutput[row];
    }
    unsigned int clearInput = 0;
    // A clear shader's colour is not staged in a group; the message reads the coefficient
    // registers of the colour input directly.
    const bool clearColour = clear && targets != 0 && ClearColorInput(clearInput);
    const CGen4PixelShaderSymbolTable* t = Table();
    // The header sources are what bring the pixel mask into the message, so a shader that kills
    // pixels forces them; depth does so only under the workaround.
    const bool forced = shader->KillsPixel() || GetKillsPixel()
                            ? true
                            : roles.hasDepth && IsWorkaroundSet(kWorkaroundByte, kDepthHeaderBit);
    // The index counts writes made in this epilog, not output registers: with 2 targets the write
    // with index 1 is the last one, whatever register it comes from.
    const bool lastTarget = targets == 0 || m_RenderTargetIndex == targets - 1;
    const unsigned int pass = t->GetGen6CurrentDecomposerPass();
    for (unsigned int h = 0; h < Passes() && Succeeded(result); ++h)
    {
        CGen6PSWriteRTInstruction* write = nullptr;
        result = CGen6PSWriteRTInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), Width(),
                                                   m_RenderTargetIndex, forced, write);
        if (!Succeeded(result))
        {
            return result;
        }
        write->SetAtomicId(m_AtomicId);
        // Under fork passes the half follows from the pass number, as each pass lowers the whole
        // shader; otherwise it is the second message of a 16-wide split.
        if (IsSIMD32WithControlFlow() ? pass == 1 : (h == 1 && GetExecutionSize() == 16))
        {
            write->SetSIMD32SecondHalf();
        }
        unsigned int k = 0;
        if (source0Alpha)
        {
            SetSource(*write, k++, SourceSlot(0, SHADER_CHANNEL_X).pass[h]);
        }
        if (roles.hasOMask)
        {
            SetSource(*write, k++, SourceSlot(oMaskGroup, SHADER_CHANNEL_X).pass[h]);
        }
        if (clearColour)
        {
            SetSource(*write, k++, t->m_AttributeCoefficientRegisters[clearInput]);
        }
        else if (targets != 0 && !clear)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                SetSource(*write, k++, SourceSlot(colourGroup, c).pass[h]);
            }
        }
        if (roles.hasDepth)
        {
            SetSource(*write, k++, SourceSlot(depthGroup, SHADER_CHANNEL_X).pass[h]);
        }
        // The header and pixel mask take the two sources after the data. The count check keeps
        // both inside the instruction's source array.
        if (write->IsHeaderRequired() && k + 2 <= write->m_RegSourceCount)
        {
            const uint32_t header = PassHeader(h);
            const uint32_t* mask = PixelMask(h);
            const uint32_t none = 0;
            SetSource(*write, k++, &header);
            SetSource(*write, k++, mask != nullptr ? mask : &none);
        }
        write->SetColorBufferIndex(m_RenderTargetIndex);
        // Every half of the last target clears the scoreboard, but the last-write mark waits for
        // the end of the kernel: the final half, or under fork passes the final pass. With two
        // halves and no forks, h = 0 gets only the first mark and h = 1 gets both.
        if (lastTarget)
        {
            write->SetPixelScoreboardClear(true);
            if (IsSIMD32WithControlFlow() ? pass + 1 == m_ForkPasses : h + 1 == Passes())
            {
                write->SetLastWrite(true);
            }
        }
        write->SetColorSaturate(shader->GetOutputSaturate(r));
        if (ComputesDepth(shader))
        {
            write->SetDepthSaturate(shader->GetOutputSaturate(roles.depthRegister));
        }
        result = EmitHalf(write, h, 0, list);
    }
    // All halves of one write share an id. AddEpilog restarts the target index but not this id, so
    // two fork passes over two targets use indices 0, 1, 0, 1 and four consecutive ids.
    ++m_AtomicId;
    ++m_RenderTargetIndex;
    return result;
}

RETVAL CGen6_0PixelShaderDecomposer::AddMinMaxForConservativeOdepth(CGen4LIRInstructionList* list,
                                                                    unsigned int outputRegister, unsigned int component,
                                                                    SHADER_USAGE usage)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if ((usage != SHADER_USAGE_DEPTH_GREATER_EQUAL && usage != SHADER_USAGE_DEPTH_LESS_EQUAL) || t == nullptr ||
        outputRegister >= t->m_OutputRegisterCount || component > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    const SValue output = ArrayEntry(SHADER_FILE_OUTPUT, outputRegister, component);
    SValue depth{};
    for (unsigned int h = 0; h < Passes(); ++h)
    {
        // All halves are looked up before anything is emitted, so a half without depth payload
        // registers fails with the list unchanged.
        depth.pass[h] = PassRegisters(t->m_DepthPayload, h);
        if (depth.pass[h] == nullptr)
        {
            return RETVAL_FAILURE;
        }
    }
    return EmitALU({usage == SHADER_USAGE_DEPTH_GREATER_EQUAL ? GEN4_CSIL_MAX_F : GEN4_CSIL_MIN_F, output, output, depth,
                    true, false, false, 0},
                   list);
}

} // namespace GHAL3D
