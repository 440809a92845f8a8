// CGen6_0ChannelParallelShaderDecomposer: resource queries and buffer loads. The size query (the
// resinfo message, shared with the earlier generations' form), the sample count and the sample
// position (the sampleinfo message, then the count corrections or the 2x and 4x position tables), and
// the raw and structured loads: one data-port read of four words at per-component byte addresses.
// Every result reaches the destination through the resource swizzle, the write mask, the saturate
// flag and the predicate of the IR instruction.
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/decomposer/Gen6ChannelParallelShaderDecomposer.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPLdInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"
#include "GHAL3D/shader/ShaderInstruction.h"

#include <bit>

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Lowers the size, sample-count and sample-position queries and the raw and structured buffer
// loads into LIR instructions appended to the caller's list. The size query is delegated whole;
// the others reject an opcode or operand they cannot encode before emitting anything, load their
// sources into S registers, load the destination as well when the write is partial, and let one
// message fill R1. The count and position queries share the sampleinfo helper and then patch R1 in
// place with predicated moves before EmitSampleResult takes it over. Status is chained through
// `result`, so the first failure stops all later emission, but nothing here takes back what was
// already appended.
constexpr unsigned int kGen6 = 60;
constexpr unsigned int kLastResource = 255;
// A swizzle packs two bits per component with x lowest, so 0xFF selects component 3 four times.
constexpr uint32_t kSwizzleW = 0xFF;

// Sample offsets from the pixel centre: x, y per sample.
const float samplePositions2X[2][2] = {{0.25f, 0.25f}, {-0.25f, -0.25f}};
// The sample index picks the row: index 2 of four gives x = -0.375 and y = 0.125.
const float samplePositions4X[4][2] = {{-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}};

// A resource or buffer operand the messages can name: register file 5, not indexed (the messages
// have no operand for a run-time index), a binding index to 255.
bool Nameable(const SShaderSourceRegisterToken& token)
{
    return token.GetFile() == SHADER_FILE_RESOURCE && !token.HasIndirectRegister() && !token.HasIndirectOffset() &&
           token.GetRegister() <= kLastResource;
}

// The components of a result that the written channels read through the swizzle of IR source `of`.
uint32_t ReadComponents(const CShaderInstruction& instruction, unsigned int of)
{
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(of).GetSwizzle();
    uint32_t read = 0;
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((WriteMask(instruction) & (1u << c)) != 0)
        {
            // With x and y written, x taking w and y taking x, the result is 0x8 | 0x1 = 0x9. The
            // sample-count query uses this to leave out fix-ups of components that do not reach
            // the destination.
            read |= 1u << swizzle.Get(c);
        }
    }
    return read;
}

constexpr uint32_t Replicated(unsigned int c)
{
    // The factor 0x55 copies the two-bit selector into all four fields, so c = 2 gives 0xAA. The
    // mask keeps a larger c from spilling into neighbouring fields.
    return (c & 3u) * 0x55u;
}

} // namespace

unsigned int CGen6_0ChannelParallelShaderDecomposer::GetShaderResourceStride(unsigned int index,
                                                                            SHADER_REGISTER_FILE file) const
{
    // The stride is known only to the parent. Without one the answer is 0, and a structured load
    // then addresses by its byte offset alone, whatever the element.
    return GetParent() != nullptr ? GetParent()->GetShaderResourceStride(index, file) : 0;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    return LowerSizeQuery(instruction, kGen6, list);
}

// Leaves the message result in all four components of R1: D(1, 0) and, at a width of two parts,
// D(1, 1). The resource index is taken from source 0 unchecked, so callers must have passed it
// through Nameable first, and for a partial write they must already have loaded the destination.
RETVAL CGen6_0ChannelParallelShaderDecomposer::EmitSampleinfoMessage(const CShaderInstruction& instruction,
                                                                     CGen4LIRInstructionList* list)
{
    const unsigned int n = Width();
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    RETVAL result = RETVAL_SUCCESS;
    // The join before the message is needed only for a partial write, the case in which the
    // callers have loaded the destination; the split after the message follows at every two-part
    // width.
    if (n >= 2 && !IsFullWrite(instruction))
    {
        result = EmitJoinParts(staging, n, list);
    }
    CGen6CPSampleInstruction* message = nullptr;
    if (Succeeded(result))
    {
        result = CGen6CPSampleInstruction::Create(GetPlatform(), GEN4_CPIL_SAMPLEINFO, 0, false, GetExecutionSize(), n,
                                                  message);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // The header is the only register operand this code fills in. The message is not in a list
    // yet, so this path has to release it itself.
    if (message->m_RegSourceCount != 1)
    {
        message->Release();
        return RETVAL_FAILURE;
    }
    const SShaderSourceRegisterToken& resource = instruction.GetSourceRegister(0);
    SetDest(*message, 0, staging, kAll);
    for (unsigned int p = 0; p < n; ++p)
    {
        // Each part gets its own header register, counted up from H().
        Src(*message, 0, p) = H() + p;
    }
    message->SetResourceIndex(resource.GetRegister());
    message->m_Flags = FlagBit(instruction);
    result = AddToList(message, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    return result;
}

namespace
{

// A move of `value` into `reg` under `mask`, predicated on `flag`.
RETVAL NewPredicatedImmediate(PLATFORM_STR platform, unsigned int executionSize, uint32_t flag, uint32_t reg,
                              uint32_t value, uint32_t mask, CGen4CPALUInstruction*& out)
{
    const RETVAL result = CGen4CPALUInstruction::Create(platform, GEN4_CPIL_MOV_I, executionSize, 1, true, out);
    if (Succeeded(result) && out != nullptr)
    {
        SetFlag(*out, flag, false);
        SetDest(*out, 0, reg, mask);
        out->m_pImmediates[0] = value;
    }
    return result;
}

} // namespace

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSampleinfoInstruction(const CShaderInstruction& instruction,
                                                                              CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int ir = instruction.GetOpcode();
    // Opcodes 151 and 152 differ in one step below: 151 has the count converted to float, 152
    // keeps the integer.
    if ((ir != 151 && ir != 152) || !Nameable(instruction.GetSourceRegister(0)))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (!IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = EmitSampleinfoMessage(instruction, list);
    }
    // The result (count, 0, 0, 0) in the components the destination reads.
    const uint32_t read = ReadComponents(instruction, 0);
    // With this workaround the codes tested in w are one higher: the limits 3 and 2 below become 4
    // and 3. The position lowering shifts its table codes in the same way.
    const bool shifted = IsWorkaroundSet(45, 6);
    // Compares one component of R1 with `value` and stores `count` in R1.x where the test holds.
    // Only x is written, so the code in w is still there for the next call.
    const auto correct = [&](SHADER_COMPARISON comparison, unsigned int component, uint32_t value, uint32_t count) {
        RETVAL r = EmitSamplingCompare(GEN4_CPIL_ICMP, comparison, D(1, 0), Replicated(component), value, list);
        CGen4CPALUInstruction* move = nullptr;
        if (Succeeded(r))
        {
            r = NewPredicatedImmediate(GetPlatform(), GetExecutionSize(), F(0), D(1, 0), count, 0x1, move);
        }
        return Succeeded(r) ? AddToList(move, list) : r;
    };
    // If no written channel reads x, the count is never seen, and neither the corrections nor the
    // conversion is emitted.
    if ((read & 0x1) != 0)
    {
        if (Succeeded(result) && shifted)
        {
            // This test of x has to come before the tests of w: placed after them, it would take
            // the 2 they store for a raw count and turn it into 4.
            result = correct(SHADER_COMPARISON_EQ, 0, 2, 4);
        }
        if (Succeeded(result))
        {
            result = correct(SHADER_COMPARISON_GE, 3, shifted ? 4 : 3, 2);
        }
        if (Succeeded(result) && IsWorkaroundSet(53, 1))
        {
            // The two tests of w exclude each other: without the shift one wants at least 3 and
            // the other exactly 2, so no channel has its count rewritten by both.
            result = correct(SHADER_COMPARISON_EQ, 3, shifted ? 3 : 2, 0);
        }
        if (Succeeded(result) && ir == 151)
        {
            const unsigned int n = Width();
            uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
            CGen4CPALUInstruction* convert = nullptr;
            // The conversion comes last because the corrections compare and store integers. A
            // count of 4 converted earlier would be 0x40800000, which no integer test above would
            // recognise.
            result = NewSamplingALU(GEN4_CPIL_UTOF, n, convert);
            if (Succeeded(result))
            {
                SetDest(*convert, 0, staging, 0x1);
                SetSource(*convert, 0, D(1, 0));
                result = AddToList(convert, list);
            }
        }
    }
    unsigned int zero = 0;
    if (Succeeded(result) && (read & 0xE) != 0 && MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 0.0f, zero))
    {
        // The zeros wait until the corrections are done, since clearing w earlier would destroy
        // the code they test. With an identity swizzle and a full mask, read is 0xF and the move
        // covers y, z and w (0xE); the count in x is never in this mask.
        result = EmitMoveImmediate(init, true, D(1, 0), zero, read & 0xE, list);
    }
    return Succeeded(result)
               ? EmitSampleResult(instruction, true, list, instruction.GetSourceRegister(0).GetSwizzle().Value)
               : result;
}

// The position is looked up at run time. The message delivers a code in R1.w, an IF block per
// table tests that code, and inside the block one compare per sample matches the index from source
// 1 and stores the row's x and y.
RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeSampleposInstruction(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLEPOS || !Nameable(instruction.GetSourceRegister(0)))
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    if (!IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    if (Succeeded(result))
    {
        result = LoadSourceRegister(init, instruction, 1, {0xF}, list);
    }
    if (Succeeded(result))
    {
        result = EmitSampleinfoMessage(instruction, list);
    }
    // The position into R1.xy, zero in z and (after the tables have read the code in w) in w; a code
    // or index outside the tables leaves (0, 0, 0, 0).
    unsigned int zero = 0;
    if (!MakeRestrictedVec4f(0.0f, 0.0f, 0.0f, 0.0f, zero))
    {
        return RETVAL_FAILURE;
    }
    if (Succeeded(result))
    {
        // Mask 0x7 spares w, which both IF tests below still have to read.
        result = EmitMoveImmediate(init, true, D(1, 0), zero, 0x7, list);
    }
    const SShaderSourceRegisterToken& index = instruction.GetSourceRegister(1);
    const bool shifted = IsWorkaroundSet(45, 6);
    for (unsigned int table = 0; table < 2 && Succeeded(result); ++table)
    {
        const unsigned int samples = table == 0 ? 2 : 4;
        // The 2x table answers to code 3 and the 4x table to code 1, or to 4 and 2 with the
        // workaround. The two codes always differ, so a channel enters at most one of the blocks.
        const uint32_t code = (table == 0 ? 3u : 1u) + (shifted ? 1u : 0u);
        // The label has to be pushed before the IF is built, because the IF takes GetJIPLabel() as
        // its jump target.
        result = PushOneJIPLabel();
        if (Succeeded(result))
        {
            result = AppendCompareFlow(GEN4_COMMONIL_IF_D_CMP_IMM, D(1, 0), kSwizzleW, false, false,
                                       SHADER_COMPARISON_EQ, code, GetJIPLabel(), list);
        }
        for (unsigned int s = 0; s < samples && Succeeded(result); ++s)
        {
            // The compare applies the index's own negate and absolute. For index 1 in the 4x table
            // only the pass s = 1 matches, and its two moves store 0.375 in x and -0.125 in y.
            result = EmitSamplingCompare(GEN4_CPIL_ICMP, SHADER_COMPARISON_EQ, S(1, 0),
                                         ReplicatedXSwizzle(instruction, 1), s, list, index.GetNegate(),
                                         index.GetAbsolute());
            const float* row = table == 0 ? samplePositions2X[s] : samplePositions4X[s];
            for (unsigned int k = 0; k < 2 && Succeeded(result); ++k)
            {
                CGen4CPALUInstruction* move = nullptr;
                // The move takes a bit pattern, so the float is reinterpreted and not converted:
                // 0.25f goes out as 0x3E800000. Both moves of a row rely on the flag of the one
                // compare above, and nothing may change F(0) between them.
                result = NewPredicatedImmediate(GetPlatform(), GetExecutionSize(), F(0), D(1, 0),
                                                std::bit_cast<uint32_t>(row[k]), 1u << k, move);
                if (Succeeded(result))
                {
                    result = AddToList(move, list);
                }
            }
        }
        if (Succeeded(result))
        {
            result = CreateEndifInstruction(list);
        }
    }
    if (Succeeded(result))
    {
        result = EmitMoveImmediate(init, true, D(1, 0), zero, 0x8, list);
    }
    return Succeeded(result)
               ? EmitSampleResult(instruction, true, list, instruction.GetSourceRegister(0).GetSwizzle().Value)
               : result;
}

RETVAL CGen6_0ChannelParallelShaderDecomposer::DecomposeLdRawOrStructuredInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int ir = instruction.GetOpcode();
    const bool structured = ir == SHADER_OPCODE_LD_STRUCTURED;
    if (ir != SHADER_OPCODE_LD_RAW && !structured)
    {
        return RETVAL_FAILURE;
    }
    // A raw load has its address in source 0 and the buffer in source 1; a structured load has the
    // element in 0, the byte offset in 1 and the buffer in 2.
    const SShaderSourceRegisterToken& buffer = instruction.GetSourceRegister(structured ? 2 : 1);
    if (!Nameable(buffer))
    {
        return RETVAL_FAILURE;
    }
    const unsigned int n = Width();
    RETVAL result = LoadSourceRegister(init, instruction, 0, {0xF}, list);
    if (Succeeded(result) && structured)
    {
        result = LoadSourceRegister(init, instruction, 1, {0xF}, list);
    }
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
    }
    // The byte address (or offset) of IR source `a` in every component of `reg`, with its modifiers;
    // then the word each written channel reads through the buffer swizzle: + 4k in component c.
    const unsigned int a = structured ? 1 : 0;
    const SShaderSourceRegisterToken& offset = instruction.GetSourceRegister(a);
    const uint32_t reg = S(a, 0);
    if (Succeeded(result))
    {
        // The address is spread over all four components so that each can carry its own word. The
        // modifiers must be applied before the adds: a negated 16 with word 1 has to give -16 + 4
        // = -12, not -(16 + 4) = -20.
        result = EmitIntegerMove(init, reg, reg, ReplicatedXSwizzle(instruction, a), offset.GetNegate(),
                                 offset.GetAbsolute(), list);
    }
    for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
    {
        const unsigned int k = buffer.GetSwizzle().Get(c);
        // A component that is not written keeps the base address, as the write mask drops its word
        // anyway, and word 0 has nothing to add.
        if ((WriteMask(instruction) & (1u << c)) == 0 || k == 0)
        {
            continue;
        }
        CGen4CPALUInstruction* add = nullptr;
        result = NewSamplingALU(GEN4_CPIL_IADD_I, 1, add);
        if (Succeeded(result))
        {
            SetDest(*add, 0, reg, 1u << c);
            SetSource(*add, 0, reg);
            // For base 64 and an identity swizzle the addresses become 64, 68, 72 and 76; a
            // swizzle of yyyy gives 68 in each written component.
            add->m_pImmediates[0] = 4 * k;
            result = AddToList(add, list);
        }
    }
    if (Succeeded(result) && structured)
    {
        // S0 := stride x element + S1, the element being source 0's x with its modifiers.
        const SShaderSourceRegisterToken& element = instruction.GetSourceRegister(0);
        // S2 is free to hold the stride: source 2 of a structured load is the buffer, which is
        // named by index and was not loaded into a register.
        result = EmitMoveImmediate(init, false, S(2, 0),
                                   GetShaderResourceStride(buffer.GetRegister(), SHADER_REGISTER_FILE(buffer.GetFile())),
                                   kAll, list);
        CGen4CPALUInstruction* mad = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_IMAD, 1, mad);
        }
        if (Succeeded(result))
        {
            // With stride 32, element 3, offset 8 and an identity swizzle, S1 holds 8, 12, 16, 20
            // and S0 becomes 104, 108, 112, 116. From here on raw and structured loads both have
            // their final addresses in S0.
            SetDest(*mad, 0, S(0, 0), kAll);
            SetSource(*mad, 0, S(2, 0));
            SetSource(*mad, 1, S(0, 0), ReplicatedXSwizzle(instruction, 0), element.GetNegate(), element.GetAbsolute());
            SetSource(*mad, 2, S(1, 0));
            result = AddToList(mad, list);
        }
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    if (Succeeded(result) && n >= 2)
    {
        result = EmitJoinParts(staging, n, list);
    }
    CGen6CPLdInstruction* load = nullptr;
    if (Succeeded(result))
    {
        result = CGen6CPLdInstruction::Create(structured ? GEN4_CPIL_LD_STRUCTURED : GEN4_CPIL_LD_RAW,
                                              GetExecutionSize(), n, false, false, load);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*load, 0, staging, kAll);
    SetSource(*load, 0, S(0, 0));
    // The load takes one header register whatever the width, unlike the sampler message above with
    // its header per part.
    Src(*load, 1) = H();
    load->SetResourceIndex(buffer.GetRegister());
    result = AddToList(load, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    // The buffer swizzle is in the addresses.
    return Succeeded(result) ? EmitSampleResult(instruction, true, list, kIdentity) : result;
}

} // namespace GHAL3D
