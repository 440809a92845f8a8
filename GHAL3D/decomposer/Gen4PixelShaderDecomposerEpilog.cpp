// CGen4PixelShaderDecomposer: the epilog. The fog factor and blend, the alpha test, line
// antialiasing and the render-target writes chosen from the forms' opcode tables. Exactly one write
// of a kernel, the last one emitted, clears the pixel scoreboard and ends the thread, and every
// write carries the operands its opcode's state row names.
#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonSplitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSWriteRTInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

#include <vector>

namespace GHAL3D
{

// The row index is destination depth + 2 x source depth + 4 x colour + 8 x antialiasing, as
// AddEpilog computes it. Source depth and colour without the other two give 2 + 4 = 6, the _C_SD
// entry. Reordering entries changes which operands a write carries, because EmitWrites takes its
// operand list from the opcode's state row.
const GEN4_PSIL_OPCODE CGen4_0PixelShaderDecomposer::s_cWriteRTOpcodeTable[kWriteTableRows] = {
    GEN4_PSIL_WRITERT,       GEN4_PSIL_WRITERT_DD,       GEN4_PSIL_WRITERT_SD,       GEN4_PSIL_WRITERT_SD_DD,
    GEN4_PSIL_WRITERT_C,     GEN4_PSIL_WRITERT_C_DD,     GEN4_PSIL_WRITERT_C_SD,     GEN4_PSIL_WRITERT_C_SD_DD,
    GEN4_PSIL_WRITERT_AA,    GEN4_PSIL_WRITERT_AA_DD,    GEN4_PSIL_WRITERT_AA_SD,    GEN4_PSIL_WRITERT_AA_SD_DD,
    GEN4_PSIL_WRITERT_AA_C,  GEN4_PSIL_WRITERT_AA_C_DD,  GEN4_PSIL_WRITERT_AA_C_SD,  GEN4_PSIL_WRITERT_AA_C_SD_DD,
};

// Same index order as the 4.0 table. The eight rows without colour (0-3 and 8-11) hold the same
// opcodes as there; the eight with colour name the _COMPR opcodes.
const GEN4_PSIL_OPCODE CGen4_5PixelShaderDecomposer::s_cWriteRTOpcodeTable[kWriteTableRows] = {
    GEN4_PSIL_WRITERT,
    GEN4_PSIL_WRITERT_DD,
    GEN4_PSIL_WRITERT_SD,
    GEN4_PSIL_WRITERT_SD_DD,
    GEN4_PSIL_WRITERT_C_COMPR,
    GEN4_PSIL_WRITERT_C_DD_COMPR,
    GEN4_PSIL_WRITERT_C_SD_COMPR,
    GEN4_PSIL_WRITERT_C_SD_DD_COMPR,
    GEN4_PSIL_WRITERT_AA,
    GEN4_PSIL_WRITERT_AA_DD,
    GEN4_PSIL_WRITERT_AA_SD,
    GEN4_PSIL_WRITERT_AA_SD_DD,
    GEN4_PSIL_WRITERT_AA_C_COMPR,
    GEN4_PSIL_WRITERT_AA_C_DD_COMPR,
    GEN4_PSIL_WRITERT_AA_C_SD_COMPR,
    GEN4_PSIL_WRITERT_AA_C_SD_DD_COMPR,
};

// The index is source depth + 2 x colour + 4 x antialiasing, so source depth with colour gives 3,
// the _C_SD entry. There is no destination-depth digit, since AddEpilog rejects a clear that asks
// for it.
const GEN4_PSIL_OPCODE g_cClearWriteRTOpcodeTable[CGen4PixelShaderDecomposer::kClearTableRows] = {
    GEN4_PSIL_CLEARWRITERT,    GEN4_PSIL_CLEARWRITERT_SD,    GEN4_PSIL_CLEARWRITERT_C,    GEN4_PSIL_CLEARWRITERT_C_SD,
    GEN4_PSIL_CLEARWRITERT_AA, GEN4_PSIL_CLEARWRITERT_AA_SD, GEN4_PSIL_CLEARWRITERT_AA_C, GEN4_PSIL_CLEARWRITERT_AA_C_SD,
};

// The index is destination depth + 2 x source depth + 4 x antialiasing. Colour is no digit here
// because each of these opcodes carries it; antialiasing with source depth gives 6, the _AA_C_SD
// entry.
const GEN4_PSIL_OPCODE g_cDualSourceBlendingWriteRTOpcodeTable[CGen4PixelShaderDecomposer::kDualSourceTableRows] = {
    GEN4_PSIL_DUALSRCWRITERT_C,       GEN4_PSIL_DUALSRCWRITERT_C_DD,       GEN4_PSIL_DUALSRCWRITERT_C_SD,
    GEN4_PSIL_DUALSRCWRITERT_C_SD_DD, GEN4_PSIL_DUALSRCWRITERT_AA_C,       GEN4_PSIL_DUALSRCWRITERT_AA_C_DD,
    GEN4_PSIL_DUALSRCWRITERT_AA_C_SD, GEN4_PSIL_DUALSRCWRITERT_AA_C_SD_DD,
};

namespace
{

constexpr uint32_t kBit(unsigned int b)
{
    // The shift needs b below 32; the bits tested in the epilog go up to 24, and the alpha
    // function is shifted out separately.
    return 1u << b;
}

// The subtraction is unsigned, so an opcode below the first write opcode wraps to a huge row and
// the one comparison rejects both ends of the range. The all-zero row then answers that the opcode
// has no optional operand, which leaves a write with just the header and the dispatch register.
const SWriteRTState& RowOf(GEN4_PSIL_OPCODE opcode)
{
    static const SWriteRTState kNone{};
    const uint32_t row = uint32_t(opcode) - kWriteRTFirstOpcode;
    return row < kWriteRTStateRows ? g_cWriteRTStateTable[row] : kNone;
}

// Alpha-test function 2-7 to its comparison.
const SHADER_COMPARISON kAlphaComparison[8] = {
    SHADER_COMPARISON_NONE, SHADER_COMPARISON_NONE, SHADER_COMPARISON_LT, SHADER_COMPARISON_EQ,
    SHADER_COMPARISON_LE,   SHADER_COMPARISON_GT,   SHADER_COMPARISON_NE, SHADER_COMPARISON_GE,
};

// IEEE single-precision bit patterns of 255.0 and 0.5, written as integers because
// ConvertRegSourceToImmediate is given raw bits in AlphaTest.
constexpr uint32_t k255 = 0x437F0000;
constexpr uint32_t kOneHalf = 0x3F000000;

} // namespace

// The one-argument override would hide the base's four-argument overload of the same name; the
// using declaration in the class keeps it visible, so this call reaches the shared epilog and not
// itself. The unqualified write table is the 4.0 form's own.
RETVAL CGen4_0PixelShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    return AddEpilog(s_cWriteRTOpcodeTable, g_cClearWriteRTOpcodeTable, g_cDualSourceBlendingWriteRTOpcodeTable, list);
}

// Differs from the 4.0 form in the write table alone: the unqualified name finds this class's
// table with the _COMPR colour rows, while the clear and dual-source tables are shared.
RETVAL CGen4_5PixelShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    return AddEpilog(s_cWriteRTOpcodeTable, g_cClearWriteRTOpcodeTable, g_cDualSourceBlendingWriteRTOpcodeTable, list);
}

// Setup register of one channel of the colour input. The scan does not stop at a match, so with
// several colour inputs the highest register wins, and without one the answer is 0. Table() is
// dereferenced unchecked: AddEpilog has already refused a null table, and a new caller must do the
// same.
uint32_t CGen4PixelShaderDecomposer::ClearColorSetup(unsigned int channel) const
{
    const CShaderInputDecl* inputs = m_pShader != nullptr ? m_pShader->GetInputDeclarations() : nullptr;
    uint32_t setup = 0;
    for (unsigned int r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest() && r < 32; ++r)
    {
        if (inputs->IsDeclared(r) && inputs->GetRecord(r).GetUsage(0) == SHADER_USAGE_COLOR)
        {
            setup = Table()->m_InputSetupRegisters[r][channel];
        }
    }
    return setup;
}

// Builds the whole epilog: it picks one opcode from the key, computes the fog factor once, then
// for each written output runs line antialiasing, alpha test, fog, the operand loads and the
// write. The opcode is the same for every output of the kernel. A step that fails ends the loop,
// and its result is returned with the instructions emitted so far left in the list.
RETVAL CGen4PixelShaderDecomposer::AddEpilog(const GEN4_PSIL_OPCODE* writeTable, const GEN4_PSIL_OPCODE* clearTable,
                                             const GEN4_PSIL_OPCODE* dualSourceTable, CGen4LIRInstructionList* list)
{
    if (m_pShader == nullptr || Table() == nullptr || writeTable == nullptr || clearTable == nullptr ||
        dualSourceTable == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t flags = KeyFlags();
    const bool clear = (flags & kBit(22)) != 0;
    const bool dual = (flags & kBit(19)) != 0;
    // Without key bit 21 or 23 the count is 0 whatever the shader declares, and the kernel then
    // writes no colour but still emits a write.
    const unsigned int count = (flags & (kBit(21) | kBit(23))) != 0 ? m_pShader->GetRenderTargetCount() : 0;
    // Two-source blending sends both colours in one write to one target, so the count collapses to
    // 1. Below, this value serves as a yes or no for colour.
    const unsigned int loop = dual && count != 0 ? 1 : count;
    const SOutputRoles roles = ScanOutputs();
    // This and the following selectors are exactly 0 or 1 because they act as binary digits of the
    // table index; a raw masked flag such as 4 would index past the tables.
    const unsigned int dd = (flags & kBit(2)) != 0 ? 1 : 0;
    const unsigned int sd = (flags & kBit(1)) != 0 ? 1 : 0;
    const unsigned int colour = loop != 0 ? 1 : 0;
    const unsigned int aa = (flags & kBit(3)) != 0 ? 1 : 0;
    // Ordinary writes take the antialiasing opcodes for bit 3 or bit 5, whereas clear and
    // dual-source writes look at bit 3 alone.
    const unsigned int aaWrite = (flags & (kBit(3) | kBit(5))) != 0 ? 1 : 0;
    // Clear takes precedence over dual source, and dual source over the ordinary table. An
    // ordinary write with destination depth and colour gives 1 + 0 + 4 + 0 = 5, the _C_DD row. The
    // largest indices are 7, 7 and 15, the last rows of the three tables, so the lookup stays in
    // bounds even for the combinations refused just below.
    GEN4_PSIL_OPCODE opcode = clear  ? clearTable[sd + 2 * colour + 4 * aa]
                              : dual ? dualSourceTable[dd + 2 * sd + 4 * aa]
                                     : writeTable[dd + 2 * sd + 4 * colour + 8 * aaWrite];
    // A clear writes no destination depth and blends no second source; its colour comes from a
    // colour input.
    if (clear && (dd != 0 || dual))
    {
        return RETVAL_FAILURE;
    }
    if (clear && colour != 0)
    {
        bool input = false;
        const CShaderInputDecl* inputs = m_pShader->GetInputDeclarations();
        for (unsigned int r = 0; inputs != nullptr && inputs->HasDeclarations() && r <= inputs->GetHighest() && r < 32;
             ++r)
        {
            input = input || (inputs->IsDeclared(r) && inputs->GetRecord(r).GetUsage(0) == SHADER_USAGE_COLOR);
        }
        // ClearColorSetup answers 0 when no colour input is declared, so without this refusal the
        // clear would be emitted with register 0 as its colour setup.
        if (!input)
        {
            return RETVAL_FAILURE;
        }
    }
    const bool computed = ComputesDepth(m_pShader);
    // Runs once, ahead of the per-output loop. The factor is left in Interpolation(4), where
    // ApplyFog reads it for each output. With fog source 2 that same register also holds the
    // coordinate, so a second run would take the factor for a coordinate.
    RETVAL result = ComputeFogFactor(list, roles.depthRegister, roles.depthComponent);
    // The outputs written, in register order.
    std::vector<unsigned int> written;
    const CShaderOutputDecl* outputs = m_pShader->GetOutputDeclarations();
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest(); ++r)
    {
        bool write = m_pShader->GetRenderTargetActive(r);
        // With no colour to send, an inactive output can still carry the write: the depth output
        // if the shader computes depth, otherwise output 0.
        if (!write && loop == 0)
        {
            write = computed ? roles.hasDepth && r == roles.depthRegister : r == 0;
        }
        if (write)
        {
            written.push_back(r);
            // The first output found stands for the single dual-source write; the colours
            // themselves come from the two colour roles and not from this register.
            if (dual)
            {
                break;
            }
        }
    }
    // A kernel must still emit one write, since the write is what clears the scoreboard and ends
    // the thread. Output 0 stands in when no output qualified.
    if (written.empty())
    {
        written.push_back(0);
    }
    // Targets are numbered by position among the written outputs, not by register: with outputs 0
    // and 2 written, register 2 goes to target 1.
    unsigned int target = 0;
    for (size_t k = 0; k < written.size() && Succeeded(result); ++k)
    {
        const unsigned int r = written[k];
        // The order matters twice. The coverage is multiplied into the alpha of output 0 before
        // the alpha test reads it, so the test sees the scaled alpha. And these three steps use
        // slot 0 as working space, so the colour may be loaded into source slot 0 only after them.
        result = LineAntiAliasing(list, target);
        if (Succeeded(result))
        {
            result = AlphaTest(list, target);
        }
        if (Succeeded(result))
        {
            result = ApplyFog(list, r);
        }
        for (unsigned int c = 0; loop != 0 && c < 4 && Succeeded(result); ++c)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, dual ? roles.colorRegister[0] : r, SHADER_CHANNEL(c), 0,
                                  SHADER_CHANNEL(c));
        }
        // The second colour goes to source slot 2 because slot 1 is kept for the depth;
        // EmitDualSourceWrites reads the slots by these numbers.
        for (unsigned int c = 0; loop != 0 && dual && c < 4 && Succeeded(result); ++c)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, roles.colorRegister[1], SHADER_CHANNEL(c), 2,
                                  SHADER_CHANNEL(c));
        }
        // Needed only when the opcode has a source-depth operand and the shader supplies the
        // value. If the shader computes no depth, the write takes the payload's depth and slot 1
        // stays unused.
        if (Succeeded(result) && sd != 0 && computed)
        {
            result = LoadRegister(list, SHADER_FILE_OUTPUT, roles.depthRegister, SHADER_CHANNEL(roles.depthComponent),
                                  1, SHADER_CHANNEL_X);
        }
        if (Succeeded(result))
        {
            // The last flag is set for the final entry of the list, and the write functions narrow
            // it further to the final pass.
            const SWrite write{opcode, r, target, computed, roles.depthRegister, dual, k + 1 == written.size()};
            result = dual ? EmitDualSourceWrites(write, list) : EmitWrites(write, list);
        }
        ++target;
    }
    return result;
}

// Emits one write per pass, with the full width of the pass in each. Operands are appended in a
// fixed order: antialias payload, colour, source depth, destination depth, header, dispatch
// register. The state row decides which of the first four are present, so k must advance only for
// operands really set. Expects the table and shader checked by AddEpilog and the colour and depth
// already in source slots 0 and 1.
RETVAL CGen4PixelShaderDecomposer::EmitWrites(const SWrite& write, CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    const SWriteRTState& row = RowOf(write.opcode);
    const unsigned int n = Width();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        // Payload arrays are indexed by the payload half that belongs to this pass, which need not
        // equal p, while operand slots are indexed by p itself. The mask keeps the index inside
        // the two entries.
        const unsigned int pp = t->GetPassForPayload(p) & 1;
        CGen4PSWriteRTInstruction* rt = nullptr;
        result = CGen4PSWriteRTInstruction::Create(GetPlatform(), write.opcode, GetExecutionSize(), n, rt);
        if (!Succeeded(result))
        {
            break;
        }
        unsigned int k = 0;
        if (row.HasDestinationStencilAntialiasAlpha != 0)
        {
            SetSource(*rt, k++, &t->m_AntialiasPayload[pp]);
        }
        // A clear passes one operand made of the setup registers for channels 0 and 2, in place of
        // the four per-pixel colour operands.
        if (row.HasColor != 0 && row.IsClearPrimitive != 0)
        {
            const uint32_t setup[2] = {ClearColorSetup(0), ClearColorSetup(2)};
            SetSource(*rt, k++, setup);
        }
        else if (row.HasColor != 0)
        {
            for (unsigned int c = 0; c < 4; ++c)
            {
                SetSource(*rt, k++, SourceSlot(0, c).pass[p]);
            }
        }
        if (row.HasSourceDepth != 0)
        {
            SetSource(*rt, k++, write.computedDepth ? SourceSlot(1, 0).pass[p] : t->m_DepthPayload[pp]);
        }
        if (row.HasDestinationDepth != 0)
        {
            SetSource(*rt, k++, t->m_SecondPayload[pp]);
        }
        const uint32_t header = PassHeader(p);
        SetSource(*rt, k++, &header);
        SetSource(*rt, k++, &t->m_DispatchRegisters[pp]);
        rt->SetColorBufferIndex(write.target);
        // True for a single write of the kernel: with two targets and two passes, the fourth.
        // Setting it earlier would end the thread before the remaining writes.
        const bool ends = write.last && p + 1 == Passes();
        rt->SetPixelScoreboardClear(ends);
        rt->SetLastWrite(ends);
        // Saturation belongs to the output register, so it is looked up by r and not by the target
        // number, which can differ when outputs are skipped.
        rt->SetColorSaturate(m_pShader->GetOutputSaturate(write.r));
        if (write.computedDepth)
        {
            rt->SetDepthSaturate(m_pShader->GetOutputSaturate(write.depthRegister));
        }
        result = Emit(rt, p, list);
    }
    return result;
}

// Emits dual-source writes in eight-pixel pieces. Each per-pixel value occupies n registers; with
// n = 2 it is first split into single registers and then written by two instructions per pass, so
// two passes make four writes. The operand order matches EmitWrites, with the second colour
// following the first.
RETVAL CGen4PixelShaderDecomposer::EmitDualSourceWrites(const SWrite& write, CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    const SWriteRTState& row = RowOf(write.opcode);
    const unsigned int n = Width();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const unsigned int pp = t->GetPassForPayload(p) & 1;
        // The per-pixel values, each n registers; the coverage is one register and is not split.
        std::vector<const uint32_t*> values;
        for (unsigned int c = 0; c < 4; ++c)
        {
            values.push_back(SourceSlot(0, c).pass[p]);
        }
        for (unsigned int c = 0; c < 4; ++c)
        {
            values.push_back(SourceSlot(2, c).pass[p]);
        }
        if (row.HasSourceDepth != 0)
        {
            values.push_back(write.computedDepth ? SourceSlot(1, 0).pass[p] : t->m_DepthPayload[pp]);
        }
        if (row.HasDestinationDepth != 0)
        {
            values.push_back(t->m_SecondPayload[pp]);
        }
        // The split names the same two registers as source and as destinations, turning the pair
        // into two values that can be read one at a time. It has to precede the slices, whose
        // operands are single registers.
        for (size_t v = 0; n == 2 && v < values.size() && Succeeded(result); ++v)
        {
            CGen4CommonSplitInstruction* split = nullptr;
            result = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG_FIXED, GetExecutionSize(), 2, 1,
                                                         split);
            if (Succeeded(result))
            {
                SetSource(*split, 0, values[v]);
                SetDest(*split, 0, &values[v][0]);
                SetDest(*split, 1, &values[v][1]);
                result = Emit(split, p, list);
            }
        }
        for (unsigned int slice = 0; slice < n && Succeeded(result); ++slice)
        {
            CGen4PSWriteRTInstruction* rt = nullptr;
            // Created for eight pixels and one register per value regardless of the kernel's
            // execution size, which is why each value is addressed by slice below.
            result = CGen4PSWriteRTInstruction::Create(GetPlatform(), write.opcode, 8, 1, rt);
            if (!Succeeded(result))
            {
                break;
            }
            unsigned int k = 0;
            if (row.HasDestinationStencilAntialiasAlpha != 0)
            {
                // The antialias payload is a single register, so every slice reads the same one.
                SetSource(*rt, k++, &t->m_AntialiasPayload[pp]);
            }
            for (const uint32_t* value : values)
            {
                SetSource(*rt, k++, &value[slice]);
            }
            const uint32_t header = PassHeader(p);
            SetSource(*rt, k++, &header);
            SetSource(*rt, k++, &t->m_DispatchRegisters[pp]);
            rt->SetColorBufferIndex(write.target);
            // The slice takes part in the condition here: with n = 2, the first half of the last
            // pass must not end the thread, as its second half is still to be written.
            const bool ends = write.last && p + 1 == Passes() && slice + 1 == n;
            rt->SetPixelScoreboardClear(ends);
            rt->SetLastWrite(ends);
            rt->SetColorSaturate(m_pShader->GetOutputSaturate(write.r));
            if (write.computedDepth)
            {
                rt->SetDepthSaturate(m_pShader->GetOutputSaturate(write.depthRegister));
            }
            // Flags and quarter control are set by hand and the instruction goes to the list
            // directly, because Emit derives the quarter from the pass alone and cannot tell the
            // two slices apart.
            rt->m_Flags = g_cInitGen4LIRInstructionFlags;
            if (n == 2 && slice == 1)
            {
                rt->m_Flags.Value |= SGen4LIRInstructionFlags::kSecondHalf;
            }
            // With n = 2, pass 0 covers quarters 0 and 1 and pass 1 covers quarters 2 and 3.
            rt->m_QuarterControl = 2 * p + slice;
            // No list has taken the instruction yet, so it is released here before failing.
            if (list == nullptr)
            {
                rt->Release();
                return RETVAL_FAILURE;
            }
            result = list->AddInstruction(rt);
        }
    }
    return result;
}

// Turns the fog coordinate into a blend factor, one instruction per pass, and leaves it in
// Interpolation(4) for ApplyFog. The depth arguments are used only when the shader computes depth
// and the source is neither 1 nor 2.
RETVAL CGen4PixelShaderDecomposer::ComputeFogFactor(CGen4LIRInstructionList* list, unsigned int depthRegister,
                                                    unsigned int depthComponent)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    // Mode 0 computes nothing and succeeds. ApplyFog tests only whether fog is enabled, so in that
    // mode it blends with the value Interpolation(4) already holds.
    if (!FogEnabled() || FogMode() == 0 || t == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const uint32_t source = FogSource();
    // Source 3 names no coordinate and is refused; without this it would fall through to depth in
    // the selection below.
    if (source == 3)
    {
        return RETVAL_FAILURE;
    }
    const GEN4_PSIL_OPCODE opcode = FogMode() == 1   ? GEN4_PSIL_PIXELFOGEXP
                                    : FogMode() == 2 ? GEN4_PSIL_PIXELFOGEXP2
                                                     : GEN4_PSIL_PIXELFOGLINEAR;
    const bool computed = ComputesDepth(m_pShader);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        // Source 1 reads Interpolation(3) and source 2 Interpolation(4). What remains is depth:
        // the shader's own output if it computes one, so that fog follows the depth written,
        // otherwise the payload's.
        const uint32_t* coordinate = source == 1   ? Interpolation(3).pass[p]
                                     : source == 2 ? Interpolation(4).pass[p]
                                     : computed    ? ArrayEntry(SHADER_FILE_OUTPUT, depthRegister, depthComponent).pass[p]
                                                   : Payload(t->m_DepthPayload, p);
        CGen4PSALUInstruction* fog = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), Width(), fog);
        if (Succeeded(result))
        {
            SetDest(*fog, 0, Interpolation(4).pass[p]);
            SetSource(*fog, 0, coordinate);
            SetSource(*fog, 1, &t->m_FogAlphaTestRegister);
            result = Emit(fog, p, list);
        }
    }
    return result;
}

// Blends red, green and blue of one output with the fog colour and stores them back into the
// output register. Each channel passes through the same slots: colour in source slot 0 x, clamped
// factor in destination slot 0 y, result in destination slot 0 x. Whatever source slot 0 x held
// before is lost, so AddEpilog loads the write's colour afterwards.
RETVAL CGen4PixelShaderDecomposer::ApplyFog(CGen4LIRInstructionList* list, unsigned int outputRegister)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (!FogEnabled() || t == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int n = Width();
    const bool later = RenderCore8Or9();
    // A move with destination saturate, which clamps the value to 0 to 1. Source and destination
    // may be the same registers.
    const auto saturatedMove = [&](unsigned int p, const uint32_t* to, const uint32_t* from) -> RETVAL {
        CGen4CSALUInstruction* move = nullptr;
        const RETVAL made = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_F, GetExecutionSize(), n, false,
                                                          move);
        if (!Succeeded(made))
        {
            return made;
        }
        SetDest(*move, 0, to);
        SetSource(*move, 0, from);
        move->SetDestinationSaturate(0, true);
        return Emit(move, p, list);
    };
    const auto split = [&](unsigned int p, const uint32_t* value) -> RETVAL {
        CGen4CommonSplitInstruction* s = nullptr;
        const RETVAL made = CGen4CommonSplitInstruction::Create(GetPlatform(), GEN4_COMMONIL_SPLITREG_FIXED,
                                                                GetExecutionSize(), 2, 1, s);
        if (!Succeeded(made))
        {
            return made;
        }
        SetSource(*s, 0, value);
        SetDest(*s, 0, &value[0]);
        SetDest(*s, 1, &value[1]);
        return Emit(s, p, list);
    };
    const SValue factor = DestinationSlot(0, SHADER_CHANNEL_Y);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        // The clamped factor goes to a slot of its own, so Interpolation(4) stays as computed for
        // the next output.
        result = saturatedMove(p, factor.pass[p], Interpolation(4).pass[p]);
        // The factor is split once here because all three channels read its halves; the colour is
        // reloaded for each channel and therefore split inside the loop.
        if (Succeeded(result) && later && n == 2)
        {
            result = split(p, factor.pass[p]);
        }
    }
    // Alpha is not fogged.
    for (unsigned int c = 0; c < 3 && Succeeded(result); ++c)
    {
        result = LoadRegister(list, SHADER_FILE_OUTPUT, outputRegister, SHADER_CHANNEL(c), 0, SHADER_CHANNEL_X);
        const SValue colour = SourceSlot(0, SHADER_CHANNEL_X);
        const SValue blended = DestinationSlot(0, SHADER_CHANNEL_X);
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            // A saturating output must be clamped before the blend, not just at the write. Colour
            // 1.5 with factor 0.5 and fog colour 0 gives 0.5 when clamped first, but 0.75
            // otherwise.
            if (m_pShader->GetOutputSaturate(outputRegister))
            {
                result = saturatedMove(p, colour.pass[p], colour.pass[p]);
            }
            if (!Succeeded(result))
            {
                break;
            }
            // Other cores blend a whole pass with one instruction, where the component number c
            // selects the fog colour's element; render cores 8 and 9 go on to the interpolation
            // below.
            if (!later)
            {
                CGen4PSALUInstruction* fog = nullptr;
                result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_APPLYFOG, GetExecutionSize(), n, fog);
                if (Succeeded(result))
                {
                    SetDest(*fog, 0, blended.pass[p]);
                    SetSource(*fog, 0, colour.pass[p]);
                    SetSource(*fog, 1, factor.pass[p]);
                    SetSource(*fog, 2, &t->m_FogAlphaTestRegister);
                    fog->SetFogComponent(c);
                    result = Emit(fog, p, list);
                }
                continue;
            }
            // f x colour + (1 - f) x fog colour, in eight-pixel pieces.
            const SValue fogColour = DestinationSlot(0, SHADER_CHANNEL_Z);
            CGen4CommonDataMovementInstruction* replicate = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                                GetExecutionSize(), n, replicate);
            if (Succeeded(result))
            {
                SetDest(*replicate, 0, fogColour.pass[p]);
                SetSource(*replicate, 0, &t->m_FogAlphaTestRegister);
                replicate->m_pReplicatedComponent[0] = c;
                result = Emit(replicate, p, list);
            }
            if (Succeeded(result) && n == 2)
            {
                result = split(p, colour.pass[p]);
            }
            // One blend per eight pixels. With factor 0.25, colour 0.8 and fog colour 0.4 the
            // result is 0.2 + 0.3 = 0.5. As in the dual-source writes, the quarter is set by hand
            // because it depends on the slice.
            for (unsigned int slice = 0; slice < n && Succeeded(result); ++slice)
            {
                CGen4PSALUInstruction* lerp = nullptr;
                result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FLRP, 8, 1, lerp);
                if (Succeeded(result))
                {
                    SetDest(*lerp, 0, &blended.pass[p][slice]);
                    SetSource(*lerp, 0, &factor.pass[p][slice]);
                    SetSource(*lerp, 1, &colour.pass[p][slice]);
                    // The fog colour is element c of the pixel constant register, read as one value for
                    // every channel: the replicated copy is written only in the enabled channels.
                    SetSource(*lerp, 2, &t->m_FogAlphaTestRegister);
                    lerp->SetFogComponent(c);
                    lerp->m_Flags = g_cInitGen4LIRInstructionFlags;
                    lerp->m_QuarterControl = 2 * p + slice;
                    result = list != nullptr ? list->AddInstruction(lerp) : (lerp->Release(), RETVAL_FAILURE);
                }
            }
            // Puts the two halves together again as one two-register value, the form in which
            // StoreRegister takes destination slot 0.
            if (Succeeded(result) && n == 2)
            {
                CGen4CommonJoinInstruction* join = nullptr;
                result = CGen4CommonJoinInstruction::Create(GetPlatform(), GEN4_COMMONIL_JOINREG, GetExecutionSize(), 1,
                                                            2, join);
                if (Succeeded(result))
                {
                    SetDest(*join, 0, blended.pass[p]);
                    SetSource(*join, 0, &blended.pass[p][0]);
                    SetSource(*join, 1, &blended.pass[p][1]);
                    result = Emit(join, p, list);
                }
            }
        }
        // Stands outside the pass loop because StoreRegister has no pass argument: the blended
        // value of every pass must be ready first.
        if (Succeeded(result))
        {
            result = StoreRegister(list, 0, SHADER_CHANNEL_X, SHADER_FILE_OUTPUT, outputRegister, SHADER_CHANNEL(c));
        }
    }
    return result;
}

// Discards pixels whose alpha fails the comparison with the reference in the fog and alpha-test
// register. It always reads the alpha of output 0 and runs for target 0 alone, so later targets do
// not repeat it. It needs key bit 23 and bit 19 or 20; otherwise it emits nothing and succeeds.
RETVAL CGen4PixelShaderDecomposer::AlphaTest(CGen4LIRInstructionList* list, unsigned int renderTarget)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    const uint32_t flags = KeyFlags();
    // The shift binds tighter than the mask, so this is bits 25 to 27. With only bit 26 of them
    // set the function is 2, a less-than test; function 0 means no test.
    const unsigned int function = flags >> 25 & 7;
    if ((flags & kBit(23)) == 0 || renderTarget != 0 || (flags & (kBit(19) | kBit(20))) == 0 || function == 0 ||
        t == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    const unsigned int n = Width();
    RETVAL result = RETVAL_SUCCESS;
    // Function 1 passes no pixel, so no alpha is read and each pass gets an unconditional discard
    // whose one operand is the header.
    if (function == 1)
    {
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            CGen4CSComparisonInstruction* kill = nullptr;
            result = CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_KILLALL, GetExecutionSize(),
                                                          n, kill);
            if (Succeeded(result))
            {
                const uint32_t header = PassHeader(p);
                SetSource(*kill, 0, &header);
                result = Emit(kill, p, list);
            }
        }
        return result;
    }
    const SValue alpha = DestinationSlot(0, SHADER_CHANNEL_X);
    const SValue scaled = DestinationSlot(0, SHADER_CHANNEL_Y);
    const SValue whole = DestinationSlot(0, SHADER_CHANNEL_Z);
    const SValue output = ArrayEntry(SHADER_FILE_OUTPUT, 0, SHADER_CHANNEL_W);
    // Clamps a copy of the alpha. The output register keeps its own value, which the render-target
    // write still needs.
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* move = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_F, GetExecutionSize(), n, false, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, alpha.pass[p]);
            SetSource(*move, 0, output.pass[p]);
            move->SetDestinationSaturate(0, true);
            result = Emit(move, p, list);
        }
    }
    // Bit 24 compares the clamped alpha as a float. Without it the alpha is scaled to the range 0
    // to 255 and compared as an unsigned integer, which takes the two extra loops below.
    const bool floats = (flags & kBit(24)) != 0;
    for (unsigned int p = 0; !floats && p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* mad = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MAD_F, GetExecutionSize(), n, false, mad);
        if (Succeeded(result))
        {
            SetDest(*mad, 0, scaled.pass[p]);
            SetSource(*mad, 0, alpha.pass[p]);
            SetSource(*mad, 1, alpha.pass[p]);
            // Sources 1 and 2 get a register only to be turned into immediates right after, which
            // leaves alpha x 255 + 0.5. The half makes the conversion round to nearest: alpha 0.5
            // becomes 127.5 + 0.5 = 128.
            SetSource(*mad, 2, alpha.pass[p]);
            mad->ConvertRegSourceToImmediate(2, kOneHalf, 0);
            mad->ConvertRegSourceToImmediate(1, k255, 0);
            result = Emit(mad, p, list);
        }
    }
    for (unsigned int p = 0; !floats && p < Passes() && Succeeded(result); ++p)
    {
        CGen4PSALUInstruction* convert = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FTOUD, GetExecutionSize(), n, convert);
        if (Succeeded(result))
        {
            SetDest(*convert, 0, whole.pass[p]);
            SetSource(*convert, 0, scaled.pass[p]);
            result = Emit(convert, p, list);
        }
    }
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSComparisonInstruction* test = nullptr;
        result = CGen4CSComparisonInstruction::Create(
            GetPlatform(), floats ? GEN4_CSIL_DISCARD_FALPHATEST : GEN4_CSIL_DISCARD_UDALPHATEST, GetExecutionSize(),
            n, test);
        if (Succeeded(result))
        {
            const uint32_t header = PassHeader(p);
            SetFlagDest(*test, 0, t->m_FlagRegisters[0][p]);
            // The operand has to match the opcode chosen above: the clamped float for the float
            // test, the converted integer for the other.
            SetSource(*test, 0, floats ? alpha.pass[p] : whole.pass[p]);
            SetSource(*test, 1, &t->m_FogAlphaTestRegister);
            SetSource(*test, 2, &header);
            test->SetComparison(kAlphaComparison[function]);
            result = Emit(test, p, list);
        }
    }
    return result;
}

// Scales the alpha of output 0 in place by the line's coverage, pass by pass. Coverage is produced
// in destination slot 0 x, and the opcode's second destination takes slot 0 y, so neither slot may
// hold a live value on entry. Since the product replaces the alpha, calling this twice would apply
// the coverage twice.
RETVAL CGen4PixelShaderDecomposer::EmitLineAntiAliasing(GEN4_PSIL_OPCODE opcode, unsigned int renderTarget,
                                                        CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const SValue alpha = ArrayEntry(SHADER_FILE_OUTPUT, 0, SHADER_CHANNEL_W);
    const SValue coverage = DestinationSlot(0, SHADER_CHANNEL_X);
    const SValue scratch = DestinationSlot(0, SHADER_CHANNEL_Y);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const unsigned int pp = t->GetPassForPayload(p) & 1;
        // The clamp has to come before the product: alpha 2.0 with coverage 0.5 should yield 0.5,
        // while the unclamped product would be 1.0.
        if (m_pShader != nullptr && m_pShader->GetOutputSaturate(renderTarget))
        {
            CGen4CSALUInstruction* move = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_F, GetExecutionSize(), n, false, move);
            if (Succeeded(result))
            {
                SetDest(*move, 0, alpha.pass[p]);
                SetSource(*move, 0, alpha.pass[p]);
                move->SetDestinationSaturate(0, true);
                result = Emit(move, p, list);
            }
        }
        CGen4PSALUInstruction* antialias = nullptr;
        if (Succeeded(result))
        {
            result = CGen4PSALUInstruction::Create(GetPlatform(), opcode, GetExecutionSize(), n, antialias);
        }
        if (Succeeded(result))
        {
            SetDest(*antialias, 0, coverage.pass[p]);
            SetDest(*antialias, 1, scratch.pass[p]);
            SetSource(*antialias, 0, &t->m_AntialiasPayload[pp]);
            SetSource(*antialias, 1, &t->m_DispatchRegisters[pp]);
            result = Emit(antialias, p, list);
        }
        CGen4CSALUInstruction* multiply = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MUL_F, GetExecutionSize(), n, false,
                                                   multiply);
        }
        if (Succeeded(result))
        {
            SetDest(*multiply, 0, alpha.pass[p]);
            SetSource(*multiply, 0, alpha.pass[p]);
            SetSource(*multiply, 1, coverage.pass[p]);
            result = Emit(multiply, p, list);
        }
    }
    return result;
}

// Emits the 4-bit coverage form when bits 4, 5 and 19 are all set, and nothing otherwise. The core
// test comes first, so on render cores 8 and 9 it fails even when the key asks for no
// antialiasing.
RETVAL CGen4_0PixelShaderDecomposer::LineAntiAliasing(CGen4LIRInstructionList* list, unsigned int renderTarget)
{
    const uint32_t flags = KeyFlags();
    if (RenderCore8Or9())
    {
        return RETVAL_FAILURE;
    }
    if ((flags & (kBit(4) | kBit(5) | kBit(19))) != (kBit(4) | kBit(5) | kBit(19)))
    {
        return RETVAL_SUCCESS;
    }
    return EmitLineAntiAliasing(GEN4_PSIL_FANTIALIASALPHA4, renderTarget, list);
}

// The 8-bit counterpart. AddEpilog calls this for each written output and stops on failure, so a
// form derived from this one for render core 8 or 9 needs its own override even if it never
// antialiases lines.
RETVAL CGen4_5PixelShaderDecomposer::LineAntiAliasing(CGen4LIRInstructionList* list, unsigned int renderTarget)
{
    const uint32_t flags = KeyFlags();
    if (RenderCore8Or9())
    {
        return RETVAL_FAILURE;
    }
    // The mask includes bit 5 but the expected value does not, so bit 5 must be clear: bits 4 and
    // 19 alone match, while bits 4, 5 and 19 together emit nothing here.
    if ((flags & (kBit(4) | kBit(5) | kBit(19))) != (kBit(4) | kBit(19)))
    {
        return RETVAL_SUCCESS;
    }
    return EmitLineAntiAliasing(GEN4_PSIL_FANTIALIASALPHA8, renderTarget, list);
}

} // namespace GHAL3D
