// CGen4PixelShaderDecomposer: the prolog. Payload positions and deltas, 1/w and w, barycentrics, the
// interpolated inputs (texture coordinates first), the fog coordinate, the start values of outputs and
// temporaries, the return stack and the user clip planes; and the register loads and stores that the
// epilog shares.
#include "GHAL3D/decomposer/Gen4PixelShaderDecomposer.h"

#include "GHAL3D/kernel/KernelProgramCacheKeys.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CSComparisonInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonDataMovementInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonFunctionInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "GHAL3D/lir/instructions/Gen4InitInstruction.h"
#include "GHAL3D/lir/instructions/Gen4PSALUInstruction.h"
#include "GHAL3D/shader/StageShaders.h"

#include <initializer_list>

namespace GHAL3D
{

namespace
{

// Immediates are handed to the instructions as raw 32-bit patterns, so the floats are spelled as
// bits: 0x3F000000 is 0.5 and 0x3F800000 is 1.0. An integer move can therefore load 1.0 unchanged.
constexpr uint32_t kOneHalf = 0x3F000000;
constexpr uint32_t kOne = 0x3F800000;

// Setup registers are read by halves: X and Z use the low half, Y and W the high half. The answer
// picks the _LO or _HI opcode for a channel and, for constant inputs, component 3 or 7 of the
// register.
bool FirstChannelForm(unsigned int c)
{
    return c == SHADER_CHANNEL_X || c == SHADER_CHANNEL_Z;
}

} // namespace

// Emits the prolog in numbered steps, and the order is a data dependency: positions feed deltas,
// deltas feed 1/w, its inverse feeds the barycentrics, and all of these feed the inputs. Each loop
// also tests the running result, so the first failure stops further emission and is returned,
// while instructions already emitted stay in the list. A missing symbol table or shader fails
// before anything is emitted.
RETVAL CGen4PixelShaderDecomposer::AddProlog(CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || m_pShader == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    const unsigned int size = GetExecutionSize();
    const PLATFORM_STR platform = GetPlatform();
    RETVAL result = RETVAL_SUCCESS;
    // 1. Depth pairs that start at an odd register are joined into one value.
    const uint32_t(*pairs[2])[2][2] = {&t->m_DepthPayload, &t->m_SecondPayload};
    // Only a width of 2 has a register pair per pass to join. The width test sits in the loop
    // condition, so at width 1 the whole step is skipped.
    for (unsigned int k = 0; n == 2 && k < 2 && Succeeded(result); ++k)
    {
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            const uint32_t* pair = Payload(*pairs[k], p);
            // A pair that starts at an even register is left as it is. For example, a pair
            // starting at register 4 is skipped, while one starting at 5 gets a join.
            if ((pair[0] & 1) == 0)
            {
                continue;
            }
            CGen4CommonJoinInstruction* join = nullptr;
            result = CGen4CommonJoinInstruction::Create(platform, GEN4_COMMONIL_JOINREG, size, 1, 2, join);
            if (Succeeded(result))
            {
                // The destination names the same pair that the two sources name one by one, so
                // later code can go on using the payload entry from the symbol table without
                // knowing whether a join took place.
                SetDest(*join, 0, pair);
                SetSource(*join, 0, &pair[0]);
                SetSource(*join, 1, &pair[1]);
                result = Emit(join, p, list);
            }
        }
    }
    // The symbol table decides which payload belongs to a pass, so the pass number must not index
    // the dispatch registers directly. The mask keeps the index to 0 or 1.
    const auto positionOf = [&](unsigned int p) { return &t->m_DispatchRegisters[t->GetPassForPayload(p) & 1]; };
    // Builds one pixel shader ALU instruction and emits it for pass p. List order is operand
    // order: the first entry of each list becomes operand 0. The register count is a parameter
    // because it is not always Width(): the payload steps use 1 and the combined XY delta uses 2 *
    // n.
    const auto psALU = [&](GEN4_PSIL_OPCODE opcode, unsigned int registers, unsigned int p,
                           std::initializer_list<const uint32_t*> dests,
                           std::initializer_list<const uint32_t*> sources) -> RETVAL {
        CGen4PSALUInstruction* instruction = nullptr;
        const RETVAL made = CGen4PSALUInstruction::Create(platform, opcode, size, registers, instruction);
        if (!Succeeded(made))
        {
            return made;
        }
        unsigned int k = 0;
        for (const uint32_t* d : dests)
        {
            SetDest(*instruction, k++, d);
        }
        k = 0;
        for (const uint32_t* s : sources)
        {
            SetSource(*instruction, k++, s);
        }
        return Emit(instruction, p, list);
    };
    // 2. The second half's pixel positions.
    if (Succeeded(result) && Passes() == 2)
    {
        // Pass 1's position register is both source and destination, so it is rewritten in place.
        // This has to come before steps 3 and 4, which read positionOf(p) for both passes, and
        // before step 8, which reads it again for the header.
        result = psALU(GEN4_PSIL_SIMD32PAYLOADR1, 1, 1, {positionOf(1)}, {positionOf(1), positionOf(0)});
    }
    // 3, 4. Unsigned pixel positions, then the deltas from the setup origin.
    const SValue ux = SourceSlot(0, 0);
    // Source slots 0 and 1 serve as scratch space for the integer positions. They are needed only
    // until the deltas below are emitted, after which the slots are free for other use.
    const SValue uy = SourceSlot(1, 0);
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        result = psALU(GEN4_PSIL_UWX, n, p, {ux.pass[p]}, {positionOf(p)});
        if (Succeeded(result))
        {
            result = psALU(GEN4_PSIL_UWY, n, p, {uy.pass[p]}, {positionOf(p)});
        }
    }
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const unsigned int pp = t->GetPassForPayload(p) & 1;
        // Both passes subtract the origin found through positionOf(0), not their own position
        // register. The setup planes have one origin, so using positionOf(p) here would shift the
        // second half's interpolated values.
        result = psALU(GEN4_PSIL_FDELTAX, n, p, {Interpolation(0).pass[p]}, {ux.pass[p], positionOf(0)});
        if (Succeeded(result))
        {
            result = psALU(GEN4_PSIL_FDELTAY, n, p, {Interpolation(1).pass[p]}, {uy.pass[p], positionOf(0)});
        }
        if (Succeeded(result))
        {
            // The same deltas are emitted once more as a combined X and Y operand, which takes
            // twice the registers. The barycentric interpolation opcodes read this form, while the
            // linear ones read the separate values in Interpolation(0) and Interpolation(1).
            result = psALU(GEN4_PSIL_FDELTAXY, 2 * n, p, {t->m_PixelDeltaXYRegisters[pp]},
                           {ux.pass[p], uy.pass[p], positionOf(0)});
        }
    }
    // 5-7. 1/w, w and the barycentrics.
    if (Succeeded(result))
    {
        // Leaves 1/w in Interpolation(2). The inversion below turns that into w in
        // Interpolation(3), which the barycentrics and the perspective correction multiply by.
        // With an interpolated 1/w of 0.25, for instance, w becomes 4.
        result = InterpolateInverseW(list);
    }
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* inverse = nullptr;
        result = CGen4CSALUInstruction::Create(platform, GEN4_CSIL_FINV, size, n, false, inverse);
        if (Succeeded(result))
        {
            SetDest(*inverse, 0, Interpolation(3).pass[p]);
            SetSource(*inverse, 0, Interpolation(2).pass[p]);
            result = Emit(inverse, p, list);
        }
    }
    if (Succeeded(result))
    {
        // Comes after the inversion because the perspective barycentrics are scaled by w from
        // Interpolation(3).
        result = ComputeBarycentricB0B1(list);
    }
    // 8. The second half's header.
    if (Succeeded(result) && Passes() == 2)
    {
        // With the control flow flag set, the result goes back into the common header register,
        // which is also the second source. Otherwise pass 1 gets a header register of its own. The
        // step precedes the inputs because storing an indexed input writes scratch memory with the
        // header of its pass.
        const uint32_t* header = t->m_Gen6SIMD32WithControlFlow != 0 ? &t->m_HeaderRegister : &t->m_PassHeaderRegisters[1];
        result = psALU(GEN4_PSIL_SIMD32PAYLOADR0, 1, 1, {header}, {positionOf(1), &t->m_HeaderRegister});
    }
    // 9. Inputs: texture coordinates first, then every other declared register.
    const CShaderInputDecl* inputs = m_pShader->GetInputDeclarations();
    // The declared registers are walked twice, and each is handled in exactly one round. Round 0
    // takes the pure texture coordinate registers, round 1 the rest, so the instructions for
    // texture coordinates come first in the list.
    for (unsigned int round = 0; round < 2 && inputs != nullptr && inputs->HasDeclarations(); ++round)
    {
        for (unsigned int r = 0; r <= inputs->GetHighest() && Succeeded(result); ++r)
        {
            if (!inputs->IsDeclared(r))
            {
                continue;
            }
            const SShaderInputDeclType record = inputs->GetRecord(r);
            // A register counts as texture coordinates only if its mask is not empty and each
            // channel in the mask has that usage. Mask 0011 with TEXCOORD on X and Y goes into
            // round 0. Mask 0101 with TEXCOORD on X and FOG on Z goes into round 1, as does an
            // empty mask, for which nothing is emitted.
            bool coordinates = record.GetMask() != 0;
            for (unsigned int c = 0; c < 4; ++c)
            {
                coordinates = coordinates && ((record.GetMask() >> c & 1) == 0 || record.GetUsage(c) == SHADER_USAGE_TEXCOORD);
            }
            if (coordinates == (round == 0))
            {
                result = ComputeInterpolatedAttribute(r, inputs, list);
            }
        }
    }
    // 10. The fog coordinate.
    const uint32_t flags = KeyFlags();
    if (Succeeded(result) && FogEnabled() && (FogMode() == 0 || FogSource() == 2))
    {
        // InputSelection is a packed word: bits 0 to 4 give the fog register and bits 5 and 6 its
        // channel. A value of 0x65 means register 5 (0x65 & 31) and channel 3, which is W (0x65 >>
        // 5 & 3).
        const unsigned int reg = InputSelection() & 31;
        const SHADER_CHANNEL channel = SHADER_CHANNEL(InputSelection() >> 5 & 3);
        const SHADER_USAGE usage = FogMode() == 0 ? SHADER_USAGE_FOG : SHADER_USAGE_FOG_COORD;
        // Bits 28 to 31 of the key flags supply the mode when the shader does not declare the fog
        // register. A declaration with a non-empty mask takes precedence, so that fog is
        // interpolated in the mode the shader asked for.
        SHADER_INTERPOLATION_MODE mode = SHADER_INTERPOLATION_MODE(flags >> 28 & 15);
        if (inputs != nullptr && inputs->IsDeclared(reg) && inputs->GetRecord(reg).GetMask() != 0)
        {
            mode = SHADER_INTERPOLATION_MODE(inputs->GetRecord(reg).GetInterpolationMode());
        }
        result = InterpolateComponent(list, reg, channel, usage, mode);
        if (Succeeded(result))
        {
            result = PerspectiveCorrectComponent(list, channel, usage, mode);
        }
        if (Succeeded(result))
        {
            // The value was built in destination slot 0, which the next step overwrites with the
            // start values of the outputs. Copying it to Interpolation(4) keeps it available
            // beyond that.
            result = EmitCopy(list, Interpolation(4), DestinationSlot(0, channel));
        }
    }
    // 11, 12. Every output starts as (0, 0, 0, 1).
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            CGen4CSALUInstruction* move = nullptr;
            result = CGen4CSALUInstruction::Create(platform, GEN4_CSIL_MOV_I, size, n, false, move);
            if (Succeeded(result))
            {
                // An integer move writes the bit pattern, so W receives 1.0 and the other channels
                // 0. The four values are built once in destination slot 0 and then copied to every
                // declared output, so nothing may write that slot between the two loops.
                move->m_pImmediates[0] = c == SHADER_CHANNEL_W ? kOne : 0;
                SetDest(*move, 0, DestinationSlot(0, c).pass[p]);
                result = Emit(move, p, list);
            }
        }
    }
    const CShaderOutputDecl* outputs = m_pShader->GetOutputDeclarations();
    // GetHighest() is inclusive and is meaningful only when there are declarations, hence
    // HasDeclarations() is tested first. The register count of the symbol table is a second limit
    // that keeps ArrayEntry within the registers set aside for outputs.
    for (unsigned int r = 0; outputs != nullptr && outputs->HasDeclarations() && r <= outputs->GetHighest() &&
                             r < t->m_OutputRegisterCount && Succeeded(result);
         ++r)
    {
        for (unsigned int c = 0; c < 4 && outputs->IsDeclared(r) && Succeeded(result); ++c)
        {
            result = EmitCopy(list, ArrayEntry(SHADER_FILE_OUTPUT, r, c), DestinationSlot(0, c));
        }
    }
    // 13. Every temporary gets a definition.
    const CShaderDecl* temporaries = m_pShader->GetTemporaryDeclarations();
    for (unsigned int r = 0; temporaries != nullptr && temporaries->HasDeclarations() &&
                             r <= temporaries->GetHighest() && r < t->m_TemporaryRegisterCount && Succeeded(result);
         ++r)
    {
        for (unsigned int c = 0; c < 4 && temporaries->IsDeclared(r) && Succeeded(result); ++c)
        {
            for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
            {
                // The init instruction gets a destination and no source or immediate, so it
                // defines the temporary without choosing a value for it. It is emitted per channel
                // and per pass, because each of those has its own registers.
                CGen4InitInstruction* init = nullptr;
                result = CGen4InitInstruction::Create(platform, GEN4_INITIL_REG, n, init);
                if (Succeeded(result))
                {
                    SetDest(*init, 0, ArrayEntry(SHADER_FILE_TEMPORARY, r, c).pass[p]);
                    result = Emit(init, p, list);
                }
            }
        }
    }
    // 14. The subroutine return stack, once for the kernel.
    if (Succeeded(result))
    {
        result = CGen4StageDecomposerCommon::AppendIPStackSetup(platform, size, t, list);
    }
    // Clip planes come last because they compute their distances in destination slot 0, which
    // still holds the output start values until step 12 has copied them. An earlier failure is
    // returned without emitting any plane.
    return Succeeded(result) ? UserClipPlanes(list) : result;
}

// Evaluates the 1/w plane, taken from the high half of setup register 3, at the combined XY deltas
// of each pass. The result goes to Interpolation(2). Without a symbol table nothing is emitted and
// the result is still success; AddProlog has ruled that case out before the call.
RETVAL CGen4PixelShaderDecomposer::InterpolateInverseW(CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; t != nullptr && p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* plane = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI, GetExecutionSize(),
                                               Width(), false, plane);
        if (Succeeded(result))
        {
            SetDest(*plane, 0, Interpolation(2).pass[p]);
            SetSource(*plane, 0, &t->m_SetupRegisters[3]);
            SetSource(*plane, 1, t->m_PixelDeltaXYRegisters[t->GetPassForPayload(p) & 1]);
            result = Emit(plane, p, list);
        }
    }
    return result;
}

// Yields the same Interpolation(2) as the other form but reads the separate X and Y deltas. That
// is why AddProlog must fill Interpolation(0) and Interpolation(1) before this call. The operand
// order differs too: here the deltas come first and the setup register last.
RETVAL CGen4_0PixelShaderDecomposer::InterpolateInverseW(CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; t != nullptr && p < Passes() && Succeeded(result); ++p)
    {
        CGen4PSALUInstruction* lerp = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FLINEARINTERPOLATE_HI, GetExecutionSize(),
                                               Width(), lerp);
        if (Succeeded(result))
        {
            SetDest(*lerp, 0, Interpolation(2).pass[p]);
            SetSource(*lerp, 0, Interpolation(0).pass[p]);
            SetSource(*lerp, 1, Interpolation(1).pass[p]);
            SetSource(*lerp, 2, &t->m_SetupRegisters[3]);
            result = Emit(lerp, p, list);
        }
    }
    return result;
}

// Bits 7 and 8 of InputSelection choose what is prepared: 1 gives linear barycentrics, 2
// perspective ones, 3 both. With 0 nothing is emitted, and inputs are interpolated from the deltas
// and multiplied by w one at a time. InterpolateComponent tests the same bits before it uses the
// registers written here, so the two must agree.
RETVAL CGen4PixelShaderDecomposer::ComputeBarycentricB0B1(CGen4LIRInstructionList* list)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int b = InputSelection() >> 7 & 3;
    RETVAL result = RETVAL_SUCCESS;
    if (b == 2 || b == 3)
    {
        // The two coordinates are first interpolated in their divided form, one from each half of
        // the setup data: k = 0 uses the low form and k = 1 the high form. Source slots 2 and 3
        // hold them until the multiply below.
        for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
        {
            for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
            {
                CGen4CSALUInstruction* plane = nullptr;
                result = CGen4CSALUInstruction::Create(GetPlatform(),
                                                       k == 0 ? GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO
                                                              : GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI,
                                                       GetExecutionSize(), Width(), false, plane);
                if (Succeeded(result))
                {
                    SetDest(*plane, 0, SourceSlot(2 + k, 0).pass[p]);
                    SetSource(*plane, 0, &t->m_BarycentricRegisters[0][k]);
                    SetSource(*plane, 1, t->m_PixelDeltaXYRegisters[t->GetPassForPayload(p) & 1]);
                    result = Emit(plane, p, list);
                }
            }
        }
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            CGen4PSALUInstruction* multiple = nullptr;
            result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FWMULTIPLE, GetExecutionSize(), Width(),
                                                   multiple);
            if (Succeeded(result))
            {
                // One instruction multiplies both coordinates by w from Interpolation(3) and
                // writes them as a single operand. Inputs evaluated with this operand are already
                // perspective correct and need no multiply of their own.
                SetDest(*multiple, 0, t->m_PerspectiveBarycentricRegisters[t->GetPassForPayload(p) & 1]);
                SetSource(*multiple, 0, SourceSlot(2, 0).pass[p]);
                SetSource(*multiple, 1, SourceSlot(3, 0).pass[p]);
                SetSource(*multiple, 2, Interpolation(3).pass[p]);
                result = Emit(multiple, p, list);
            }
        }
    }
    if (b == 1 || b == 3)
    {
        for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
        {
            CGen4PSALUInstruction* linear = nullptr;
            result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FBARYCENTRICCOORDINATE, GetExecutionSize(),
                                                   Width(), linear);
            if (Succeeded(result))
            {
                const unsigned int pp = t->GetPassForPayload(p) & 1;
                // Linear coordinates take no part in the perspective division, so they are
                // computed straight from the deltas in one instruction, with no source slots and
                // no w.
                SetDest(*linear, 0, t->m_LinearBarycentricRegisters[pp]);
                SetSource(*linear, 0, &t->m_BarycentricRegisters[1][0]);
                SetSource(*linear, 1, t->m_PixelDeltaXYRegisters[pp]);
                result = Emit(linear, p, list);
            }
        }
    }
    return result;
}

// Brings one declared register into its input entry in three sweeps over the channels: interpolate
// into destination slot 0, correct for perspective in place, then store. Slot 0 is shared by all
// registers, so the stores must finish before the next call. A register that is not declared is a
// success with nothing emitted.
RETVAL CGen4PixelShaderDecomposer::ComputeInterpolatedAttribute(unsigned int r, const CShaderInputDecl* inputs,
                                                                CGen4LIRInstructionList* list)
{
    if (inputs == nullptr || !inputs->HasDeclarations() || r > inputs->GetHighest() || !inputs->IsDeclared(r))
    {
        return RETVAL_SUCCESS;
    }
    const SShaderInputDeclType record = inputs->GetRecord(r);
    const SHADER_INTERPOLATION_MODE mode = SHADER_INTERPOLATION_MODE(record.GetInterpolationMode());
    // Bits 9 to 14 of InputSelection name the register that carries the pixel position. A value of
    // 0x0600, for example, selects register 3.
    const unsigned int positionRegister = InputSelection() >> 9 & 63;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((record.GetMask() >> c & 1) == 0)
        {
            continue;
        }
        unsigned int usage = record.GetUsage(c);
        // A channel without a usage in the position register is treated as position. It then takes
        // its value from the payload through PositionInput instead of from setup data.
        if (usage == SHADER_USAGE_NONE && r == positionRegister)
        {
            usage = SHADER_USAGE_POSITION;
        }
        const SHADER_CHANNEL channel = SHADER_CHANNEL(c);
        switch (usage)
        {
        case SHADER_USAGE_FRONT_FACE: result = VFaceInput(list, r, channel); break;
        case SHADER_USAGE_SECONDARY_COLOR: result = SecondaryColorInput(list, r, channel, mode); break;
        case SHADER_USAGE_POSITION: result = PositionInput(list, r, channel); break;
        default: result = InterpolateComponent(list, r, channel, SHADER_USAGE(usage), mode); break;
        }
    }
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((record.GetMask() >> c & 1) != 0)
        {
            result = PerspectiveCorrectComponent(list, SHADER_CHANNEL(c), SHADER_USAGE(record.GetUsage(c)), mode);
        }
    }
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        if ((record.GetMask() >> c & 1) != 0)
        {
            // StoreRegister is used rather than a plain copy because an indexed input may also
            // need its value in scratch memory. The channel is the same on both sides, so channels
            // outside the mask stay untouched.
            result = StoreRegister(list, 0, SHADER_CHANNEL(c), SHADER_FILE_INPUT, r, SHADER_CHANNEL(c));
        }
    }
    return result;
}

RETVAL CGen4PixelShaderDecomposer::SecondaryColorInput(CGen4LIRInstructionList* list, unsigned int r,
                                                       SHADER_CHANNEL c, SHADER_INTERPOLATION_MODE mode)
{
    // The usage passed on matters: DefaultMode gives W of the secondary color a different mode
    // field from X, Y and Z.
    return InterpolateComponent(list, r, c, SHADER_USAGE_SECONDARY_COLOR, mode);
}

namespace
{

// The key's default mode for a usage (0 for a usage without one).
uint32_t DefaultMode(uint32_t flags, unsigned int usage, unsigned int c, bool& known)
{
    // Each field is 4 bits wide: color starts at bit 11, texture coordinates at bit 15, and fog at
    // bit 28, which W of the secondary color shares. Flags of 0x18000 give mode 3 for texture
    // coordinates and 0 for color. A usage without a field clears known and yields the constant
    // mode; PerspectiveCorrectComponent takes that as nothing to correct.
    known = true;
    switch (usage)
    {
    case SHADER_USAGE_TEXCOORD: return flags >> 15 & 15;
    case SHADER_USAGE_COLOR: return flags >> 11 & 15;
    case SHADER_USAGE_SECONDARY_COLOR: return c == SHADER_CHANNEL_W ? flags >> 28 & 15 : flags >> 11 & 15;
    case SHADER_USAGE_FOG: return flags >> 28 & 15;
    default: known = false; return SHADER_INTERPOLATION_CONSTANT;
    }
}

} // namespace

// Writes one channel of an input register to destination slot 0 for each pass, in one of three
// ways: replicate the constant, evaluate with prepared barycentrics, or evaluate with the X and Y
// deltas. The value may still need a multiply by w, so callers follow up with
// PerspectiveCorrectComponent.
RETVAL CGen4PixelShaderDecomposer::InterpolateComponent(CGen4LIRInstructionList* list, unsigned int r,
                                                        SHADER_CHANNEL c, SHADER_USAGE usage,
                                                        SHADER_INTERPOLATION_MODE mode)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr)
    {
        return RETVAL_FAILURE;
    }
    bool known = false;
    // Only the default mode is looked up in the key; an explicit mode from the shader is used
    // unchanged.
    const uint32_t effective = mode == SHADER_INTERPOLATION_DEFAULT ? DefaultMode(KeyFlags(), usage, c, known) : mode;
    const uint32_t setup = r < 32 && c < 4 ? t->m_InputSetupRegisters[r][c] : 0;
    const unsigned int b = InputSelection() >> 7 & 3;
    const bool first = FirstChannelForm(c);
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const unsigned int pp = t->GetPassForPayload(p) & 1;
        const uint32_t* to = DestinationSlot(0, c).pass[p];
        const uint32_t* barycentrics = nullptr;
        // Modes 3 and 4 go with the perspective barycentrics, 5 and 6 with the linear ones, each
        // only if the selection bits say ComputeBarycentricB0B1 produced them. If not, the pointer
        // stays null and the deltas are used, since reading those registers would read values that
        // nothing has written.
        if ((effective == 3 || effective == 4) && (b == 2 || b == 3))
        {
            barycentrics = t->m_PerspectiveBarycentricRegisters[pp];
        }
        else if ((effective == 5 || effective == 6) && (b == 1 || b == 3))
        {
            barycentrics = t->m_LinearBarycentricRegisters[pp];
        }
        if (effective == SHADER_INTERPOLATION_CONSTANT)
        {
            CGen4CommonDataMovementInstruction* replicate = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                                GetExecutionSize(), Width(), replicate);
            if (Succeeded(result))
            {
                SetDest(*replicate, 0, to);
                SetSource(*replicate, 0, &setup);
                // The constant sits in the fourth float of the half that belongs to the channel. X
                // or Z therefore replicates component 3, and Y or W component 7.
                replicate->m_pReplicatedComponent[0] = first ? 3 : 7;
                result = Emit(replicate, p, list);
            }
        }
        else if (effective >= 3 && effective <= 6 && barycentrics != nullptr)
        {
            CGen4CSALUInstruction* plane = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(),
                                                   first ? GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO
                                                         : GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI,
                                                   GetExecutionSize(), Width(), false, plane);
            if (Succeeded(result))
            {
                SetDest(*plane, 0, to);
                SetSource(*plane, 0, &setup);
                SetSource(*plane, 1, barycentrics);
                result = Emit(plane, p, list);
            }
        }
        else if (effective >= 3 && effective <= 6)
        {
            result = EmitLinearInterpolation(first, to, setup, p, list);
        }
        else
        {
            // The mode is the same for every pass, so an unsupported one fails in the first pass,
            // before this call has emitted anything.
            return RETVAL_FAILURE;
        }
    }
    return result;
}

// Multiplies the channel in destination slot 0 by w, undoing the division that lets a perspective
// value be interpolated linearly on the screen. If the plane gives 0.5 where 1/w is 0.25, then w
// is 4 and the input becomes 2.0. The multiply works in place, so it must run once per
// interpolated value.
RETVAL CGen4PixelShaderDecomposer::PerspectiveCorrectComponent(CGen4LIRInstructionList* list, SHADER_CHANNEL c,
                                                               SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode)
{
    // Position and facing do not come from attribute planes, so they have nothing to multiply. The
    // last test leaves the multiply out whenever barycentrics are selected; with selections 2 and
    // 3, w has already gone into the perspective coordinates and a second multiply would apply it
    // twice.
    if (usage == SHADER_USAGE_POSITION || usage == SHADER_USAGE_FRONT_FACE ||
        (usage == SHADER_USAGE_SECONDARY_COLOR && c == SHADER_CHANNEL_W) || (InputSelection() >> 7 & 3) != 0)
    {
        return RETVAL_SUCCESS;
    }
    uint32_t effective = mode;
    if (mode == SHADER_INTERPOLATION_DEFAULT)
    {
        bool known = false;
        effective = DefaultMode(KeyFlags(), usage, c, known);
        if (!known)
        {
            return RETVAL_SUCCESS;
        }
    }
    // Modes 2, 5 and 6 need no multiply and succeed at once. Only 3 and 4 go on to it, and any
    // other mode is an error.
    if (effective == 2 || effective == 5 || effective == 6)
    {
        return RETVAL_SUCCESS;
    }
    if (effective != 3 && effective != 4)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        CGen4CSALUInstruction* multiply = nullptr;
        result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MUL_F, GetExecutionSize(), Width(), false,
                                               multiply);
        if (Succeeded(result))
        {
            SetDest(*multiply, 0, DestinationSlot(0, c).pass[p]);
            SetSource(*multiply, 0, DestinationSlot(0, c).pass[p]);
            SetSource(*multiply, 1, Interpolation(3).pass[p]);
            result = Emit(multiply, p, list);
        }
    }
    return result;
}

// Builds one channel of the pixel position in destination slot 0. The register number is ignored
// because the value comes from the payload and the interpolation values, not from setup data. Z
// and W are plain copies, while X and Y are computed from the dispatch registers.
RETVAL CGen4PixelShaderDecomposer::PositionInput(CGen4LIRInstructionList* list, unsigned int, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || c > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    if (c == SHADER_CHANNEL_Z)
    {
        // Both entries are filled whatever the pass count, so the value handed to EmitCopy has no
        // unset pass.
        SValue depth{};
        for (unsigned int p = 0; p < 2; ++p)
        {
            depth.pass[p] = Payload(t->m_DepthPayload, p);
        }
        return EmitCopy(list, DestinationSlot(0, c), depth);
    }
    if (c == SHADER_CHANNEL_W)
    {
        // The W channel of the position is 1/w, so it is copied from Interpolation(2) and not from
        // Interpolation(3), which holds w.
        return EmitCopy(list, DestinationSlot(0, c), Interpolation(2));
    }
    // Only Y can be flipped, and only when bit 0 of SurfaceFlag is set. The Gen6 test must come
    // before the cast, because the key has this type only when m_bGen6Key is false.
    const bool flip = c == SHADER_CHANNEL_Y && m_pKey != nullptr && !m_bGen6Key &&
                      (static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->SurfaceFlag & 1) != 0;
    // Emits a + b, a - b or a + 0.5 into the slot of channel c. For the half, b is set as a
    // register first and then replaced by the immediate, so the value passed for b has no effect
    // on the sum.
    const auto add = [&](unsigned int p, const uint32_t* a, const uint32_t* b, bool negateB, bool half) -> RETVAL {
        CGen4CSALUInstruction* sum = nullptr;
        const RETVAL made = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_ADD_F, GetExecutionSize(), Width(),
                                                          false, sum);
        if (!Succeeded(made))
        {
            return made;
        }
        SetDest(*sum, 0, DestinationSlot(0, c).pass[p]);
        SetSource(*sum, 0, a);
        SetSource(*sum, 1, b);
        if (negateB)
        {
            sum->SetSourceNegate(1, true);
        }
        if (half)
        {
            sum->ConvertRegSourceToImmediate(1, kOneHalf, 0);
        }
        return Emit(sum, p, list);
    };
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const uint32_t* value = DestinationSlot(0, c).pass[p];
        CGen4PSALUInstruction* position = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), c == SHADER_CHANNEL_X ? GEN4_PSIL_FX : GEN4_PSIL_FY,
                                               GetExecutionSize(), Width(), position);
        if (Succeeded(result))
        {
            SetDest(*position, 0, value);
            SetSource(*position, 0, &t->m_DispatchRegisters[t->GetPassForPayload(p) & 1]);
            result = Emit(position, p, list);
        }
        if (Succeeded(result) && flip)
        {
            const uint32_t* reference = SourceSlot(0, SHADER_CHANNEL_Y).pass[p];
            CGen4CommonDataMovementInstruction* replicate = nullptr;
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_REPLICATECOMPONENT,
                                                                GetExecutionSize(), Width(), replicate);
            if (Succeeded(result))
            {
                SetDest(*replicate, 0, reference);
                SetSource(*replicate, 0, &t->m_PositionRegister);
                replicate->m_pReplicatedComponent[0] = 0;
                result = Emit(replicate, p, list);
            }
            if (Succeeded(result))
            {
                // Mirrors Y as reference - y, with the reference taken from component 0 of the
                // position register. With a reference of 479 and y = 10 this gives 469, and the
                // half added below makes it 469.5.
                result = add(p, reference, value, true, false);
            }
        }
        if (Succeeded(result))
        {
            // Integer pixel positions become pixel centers. The half is added after the flip;
            // added before it, the subtraction would turn it into minus one half.
            result = add(p, value, value, false, true);
        }
    }
    return result;
}

// Turns the facing bit into an integer mask: all ones where the flag is set and 0 elsewhere. It
// takes three instructions per pass: set the flag, load all ones, then select. The register number
// is not used, since facing comes from the dispatch register.
RETVAL CGen4PixelShaderDecomposer::VFaceInput(CGen4LIRInstructionList* list, unsigned int, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || c > SHADER_CHANNEL_W)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const uint32_t flag = t->m_FlagRegisters[0][p];
        const uint32_t* value = DestinationSlot(0, c).pass[p];
        CGen4PSALUInstruction* facing = nullptr;
        result = CGen4PSALUInstruction::Create(GetPlatform(), GEN4_PSIL_FRONTFACING, GetExecutionSize(), Width(), facing);
        if (Succeeded(result))
        {
            SetFlagDest(*facing, 0, flag);
            SetSource(*facing, 0, &t->m_DispatchRegisters[t->GetPassForPayload(p) & 1]);
            result = Emit(facing, p, list);
        }
        CGen4CSALUInstruction* move = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_MOV_I, GetExecutionSize(), Width(), false,
                                                   move);
        }
        if (Succeeded(result))
        {
            // All ones goes into the register first because the select below takes it as source 0,
            // while its immediate is placed in source 1.
            move->m_pImmediates[0] = 0xFFFFFFFFu;
            SetDest(*move, 0, value);
            result = Emit(move, p, list);
        }
        CGen4CSALUInstruction* select = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_SEL_D, GetExecutionSize(), Width(), false,
                                                   select);
        }
        if (Succeeded(result))
        {
            SetFlagSource(*select, 0, flag);
            SetDest(*select, 0, value);
            SetSource(*select, 0, value);
            SetSource(*select, 1, value);
            // Source 1 is given a register and then converted to the immediate 0. The select keeps
            // the all-ones value in lanes whose flag is set and writes 0 to the others.
            select->ConvertRegSourceToImmediate(1, 0, 0);
            result = Emit(select, p, list);
        }
    }
    return result;
}

// Evaluates the plane of one clip distance into destination slot 0. Selection 2 uses the
// perspective barycentrics; the other selections use the X and Y deltas. With selection 0, the
// caller's PerspectiveCorrectComponent then supplies the multiply by w.
RETVAL CGen4PixelShaderDecomposer::InterpolateClipDistance(CGen4LIRInstructionList* list, unsigned int group,
                                                           SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const uint32_t setup = group < 2 && c < 4 ? t->m_ClipDistanceRegisters[group][c] : 0;
    const bool first = FirstChannelForm(c);
    const bool perspective = (InputSelection() >> 7 & 3) == 2;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        const uint32_t* to = DestinationSlot(0, c).pass[p];
        if (perspective)
        {
            CGen4CSALUInstruction* plane = nullptr;
            result = CGen4CSALUInstruction::Create(GetPlatform(),
                                                   first ? GEN4_CSIL_FBARYCENTRICINTERPOLATE_LO
                                                         : GEN4_CSIL_FBARYCENTRICINTERPOLATE_HI,
                                                   GetExecutionSize(), Width(), false, plane);
            if (Succeeded(result))
            {
                SetDest(*plane, 0, to);
                SetSource(*plane, 0, &setup);
                SetSource(*plane, 1, t->m_PerspectiveBarycentricRegisters[t->GetPassForPayload(p) & 1]);
                result = Emit(plane, p, list);
            }
            continue;
        }
        result = EmitLinearInterpolation(first, to, setup, p, list);
    }
    return result;
}

// Discards pixels that lie outside a user clip plane. ClipDistanceMasks is part of the key type
// that is in use when m_bGen6Key is false, so with a Gen6 key, or none, the mask is 0 and nothing
// is emitted.
RETVAL CGen4PixelShaderDecomposer::UserClipPlanes(CGen4LIRInstructionList* list)
{
    const uint32_t clip = m_pKey != nullptr && !m_bGen6Key
                              ? static_cast<const SGen4PixelShaderKernelProgramCacheKey*>(m_pKey)->ClipDistanceMasks
                              : 0;
    RETVAL result = RETVAL_SUCCESS;
    // Each group has 4 mask bits, and the first empty group ends the loop, so groups count only
    // while they are filled from 0 upward. A mask of 0x1F gives all four channels of group 0 and X
    // of group 1, which makes five distances.
    for (unsigned int g = 0; g < 8 && (clip >> (4 * g) & 15) != 0 && Succeeded(result); ++g)
    {
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            if ((clip >> (4 * g + c) & 1) == 0)
            {
                continue;
            }
            result = InterpolateClipDistance(list, g, SHADER_CHANNEL(c));
            if (Succeeded(result))
            {
                // The mode is passed explicitly, so the key's default modes play no part in clip
                // distances.
                result = PerspectiveCorrectComponent(list, SHADER_CHANNEL(c), SHADER_USAGE_CLIP_DISTANCE,
                                                     SHADER_INTERPOLATION_LINEAR);
            }
            for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
            {
                CGen4CSComparisonInstruction* discard = nullptr;
                result = CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_CMP_F,
                                                              GetExecutionSize(), Width(), discard);
                if (Succeeded(result))
                {
                    const uint32_t header = PassHeader(p);
                    SetFlagDest(*discard, 0, Table()->m_FlagRegisters[0][p]);
                    SetSource(*discard, 0, DestinationSlot(0, c).pass[p]);
                    SetSource(*discard, 2, &header);
                    discard->ConvertRegSourceToImmediate(1, 0, 0);
                    // The test is distance < 0 against an immediate zero: a pixel at -0.25 is
                    // discarded, while one exactly on the plane, at 0, is kept. The header of the
                    // pass is an operand as well, so each half works with its own.
                    discard->SetComparison(SHADER_COMPARISON_LT);
                    result = Emit(discard, p, list);
                }
            }
        }
    }
    return result;
}

// Brings channel c of an input or output register into channel d of source slot s. Other register
// files and numbers beyond the table's count fail. Inputs are read from their registers even when
// indexed, because StoreRegister keeps those registers up to date besides any scratch copy.
RETVAL CGen4PixelShaderDecomposer::LoadRegister(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                unsigned int r, SHADER_CHANNEL c, unsigned int s, SHADER_CHANNEL d)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || (file != SHADER_FILE_INPUT && file != SHADER_FILE_OUTPUT) ||
        r >= (file == SHADER_FILE_INPUT ? t->m_InputRegisterCount : t->m_OutputRegisterCount))
    {
        return RETVAL_FAILURE;
    }
    const SValue slot = SourceSlot(s, d);
    if (file == SHADER_FILE_INPUT || !IsOutputRegisterIndexed(r))
    {
        return EmitCopy(list, slot, ArrayEntry(file, r, c));
    }
    // An indexed output lives in scratch space.
    const unsigned int n = Width();
    // Scratch space is laid out by register, then channel, then pass, with n units for each pass,
    // after the area reserved for indexed inputs. For r = 1, c = 2, two passes and n = 2, the
    // channel starts at 24 and pass 1 at 26. StoreRegister computes the same places, so the two
    // formulas must change together.
    const unsigned int base =
        t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch] + (c + 4 * r) * Passes() * n;
    RETVAL result = RETVAL_SUCCESS;
    for (unsigned int p = 0; p < Passes() && Succeeded(result); ++p)
    {
        // The scattered read needs an offset for each lane. The ramp supplies the lane numbers,
        // and the shift by 2 turns them into byte offsets for 32-bit values: 0, 4, 8 and so on.
        CGen4CommonDataMovementInstruction* ramp = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_IRAMP_I, GetExecutionSize(),
                                                            n, ramp);
        if (Succeeded(result))
        {
            SetDest(*ramp, 0, slot.pass[p]);
            result = Emit(ramp, p, list);
        }
        CGen4CSALUInstruction* shift = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_SHL_UD, GetExecutionSize(), n, false, shift);
        }
        if (Succeeded(result))
        {
            SetDest(*shift, 0, slot.pass[p]);
            SetSource(*shift, 0, slot.pass[p]);
            SetSource(*shift, 1, slot.pass[p]);
            shift->ConvertRegSourceToImmediate(1, 2, 0);
            result = Emit(shift, p, list);
        }
        CGen4CommonDataMovementInstruction* read = nullptr;
        if (Succeeded(result))
        {
            result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_READSCATTEREDSCRATCHREG,
                                                                GetExecutionSize(), n, read);
        }
        if (Succeeded(result))
        {
            const uint32_t header[2] = {PassHeader(p), PassHeader(p) + 1};
            // The slot holds the offsets as a source and receives the data as the destination, so
            // the offsets are gone after the read and no extra register is needed.
            SetDest(*read, 0, slot.pass[p]);
            SetSource(*read, 0, header);
            SetSource(*read, 1, slot.pass[p]);
            read->m_pImmediates[0] = base + p * n;
            // The read carries the current count of output scratch writes, which StoreRegister
            // adds to. That records where the read stands among those writes.
            read->SetNumOutputScratchSpaceWrites(GetNumOutputScratchSpaceWrites());
            result = Emit(read, p, list);
        }
    }
    return result;
}

// Copies channel d of destination slot s to an input or output register, and for an indexed
// register also writes it to scratch memory, where indexed access can find it. The copy to the
// register is made in every case, so direct reads of inputs remain valid.
RETVAL CGen4PixelShaderDecomposer::StoreRegister(CGen4LIRInstructionList* list, unsigned int s, SHADER_CHANNEL d,
                                                 SHADER_REGISTER_FILE file, unsigned int r, SHADER_CHANNEL c)
{
    const CGen4PixelShaderSymbolTable* t = Table();
    if (t == nullptr || (file != SHADER_FILE_INPUT && file != SHADER_FILE_OUTPUT) ||
        r >= (file == SHADER_FILE_INPUT ? t->m_InputRegisterCount : t->m_OutputRegisterCount))
    {
        return RETVAL_FAILURE;
    }
    const SValue slot = DestinationSlot(s, d);
    RETVAL result = EmitCopy(list, ArrayEntry(file, r, c), slot);
    const bool output = file == SHADER_FILE_OUTPUT;
    // Indexed outputs are written to scratch memory in every case, indexed inputs only when the
    // shader reaches them through scratch space.
    const bool indexed =
        output ? IsOutputRegisterIndexed(r) : IsInputRegisterIndexed(r) && UsesScratchSpaceIndirectInputs();
    const unsigned int n = Width();
    for (unsigned int p = 0; indexed && p < Passes() && Succeeded(result); ++p)
    {
        // Input offsets start at 0, and outputs are moved past the reserved input area. For r = 1,
        // c = 2, pass 1, two passes and n = 2, the offset is ((2 + 4) * 2 + 1) * 2 = 26, the place
        // LoadRegister reads for that pass.
        unsigned int offset = ((c + 4 * r) * Passes() + p) * n;
        if (output)
        {
            offset += t->m_ReservedScratchCounts[CGen4ShaderSymbolTable::kIndexedInputScratch];
            // Counted once per pass, because each pass emits a write of its own. A load that
            // follows passes this count on to its read.
            AddOutputScratchSpaceWrite();
        }
        CGen4CommonDataMovementInstruction* write = nullptr;
        result = CGen4CommonDataMovementInstruction::Create(GetPlatform(), GEN4_COMMONIL_WRITEBLOCKSCRATCHREG_I,
                                                            GetExecutionSize(), n, write);
        if (Succeeded(result))
        {
            const uint32_t header[2] = {PassHeader(p), PassHeader(p) + 1};
            SetSource(*write, 0, header);
            SetSource(*write, 1, slot.pass[p]);
            write->m_pImmediates[0] = offset;
            result = Emit(write, p, list);
        }
    }
    return result;
}

// The linear interpolation of one channel form (low or high) of pass p from setup register `setup`.
RETVAL CGen4PixelShaderDecomposer::EmitLinearInterpolation(bool first, const uint32_t* to, uint32_t setup,
                                                           unsigned int p, CGen4LIRInstructionList* list) const
{
    // Evaluates a plane from the separate deltas, so AddProlog must have filled Interpolation(0)
    // and Interpolation(1) for this pass. The setup register is the last operand here, whereas the
    // barycentric opcodes take it first. The caller applies any multiply by w.
    CGen4PSALUInstruction* lerp = nullptr;
    const RETVAL result = CGen4PSALUInstruction::Create(
        GetPlatform(), first ? GEN4_PSIL_FLINEARINTERPOLATE_LO : GEN4_PSIL_FLINEARINTERPOLATE_HI, GetExecutionSize(),
        Width(), lerp);
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*lerp, 0, to);
    SetSource(*lerp, 0, Interpolation(0).pass[p]);
    SetSource(*lerp, 1, Interpolation(1).pass[p]);
    SetSource(*lerp, 2, &setup);
    return Emit(lerp, p, list);
}

} // namespace GHAL3D
