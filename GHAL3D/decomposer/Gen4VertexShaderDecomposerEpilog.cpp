// CGen4VertexShaderDecomposer: the epilog (URB writes of the header, primitive ID and outputs), the
// vertex header (position in normalized device coordinates, point size, clip and cull flags, default
// depth) and the 4D position of generation 5.75.
#include "GHAL3D/decomposer/Gen4VertexShaderDecomposer.h"

#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"
#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4VSInstructions.h"
#include "GHAL3D/shader/StageShaders.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// Write masks carry one bit per channel, x in bit 0 to w in bit 3, so 0x4 is z, 0x8 is w and 0x7
// is xyz.
constexpr uint32_t kMaskZ = 0x4, kMaskW = 0x8, kMaskXYZ = 0x7;
// Swizzles replicating one channel.
constexpr uint32_t kReplicate[4] = {0x00, 0x55, 0xAA, 0xFF};
constexpr uint32_t kFloatZero = 0;
// Header 0.w: the negative-w mark of the marking variant.
constexpr uint32_t kNegativeWMark = 128;
// URB write sizes: the message's limit and the smaller one of workaround 41.0.
constexpr unsigned int kURBWriteRegisters = 14;
constexpr unsigned int kSmallURBWriteRegisters = 9;
// Position conversion variants (byte 16 bits 2 and 3) and the add of 0.0 (byte 17 bit 1).
constexpr uint32_t kPositionByte = 16, kMarkingBit = 2, kZeroingBit = 3;
constexpr uint32_t kPositiveZeroByte = 17, kPositiveZeroBit = 1;

bool IsClipOrCull(unsigned int usage)
{
    return usage == SHADER_USAGE_CLIP_DISTANCE || usage == SHADER_USAGE_CULL_DISTANCE;
}

} // namespace

// Returns -1 for a register that was not found, and callers test for >= 0 before using it. The
// scan has no early exit, so with several matches the highest register wins.
CGen4VertexShaderDecomposer::SHeaderOutputs CGen4VertexShaderDecomposer::ScanHeaderOutputs() const
{
    SHeaderOutputs found{-1, -1, 0};
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    for (unsigned int r = 0; outputs != nullptr && r <= outputs->GetHighest(); ++r)
    {
        if (!IsDeclaredOutput(r))
        {
            continue;
        }
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        // The position counts only as a whole register: the mask must be 0xF and the four channels
        // must carry the position usage. A partly declared position leaves found.position at -1,
        // and CreateVertexHeader then skips both the default depth and the position.
        bool position = record.GetMask() == 0xF;
        for (unsigned int c = 0; c < 4; ++c)
        {
            position = position && record.GetUsage(c) == SHADER_USAGE_POSITION;
            // Point size needs just one channel, which may share its register with other usages,
            // so the channel is recorded next to the register.
            if ((record.GetMask() >> c & 1u) != 0 && record.GetUsage(c) == SHADER_USAGE_POINT_SIZE)
            {
                found.pointSize = int(r);
                found.pointSizeChannel = c;
            }
        }
        if (position)
        {
            found.position = int(r);
        }
    }
    return found;
}

// Works in two passes: the first counts the registers to write and loads the outputs into staging,
// the second packs them into URB write messages. What is counted must match what the second pass
// places, since the count alone fixes the size of the messages and which one is last.
RETVAL CGen4VertexShaderDecomposer::AddEpilog(CGen4LIRInstructionList* list)
{
    const bool header = (KeyFlags() & kKeyVertexHeader) != 0;
    const bool primitiveID = (KeyFlags() & kKeyPrimitiveID) != 0;
    unsigned int count = 0;
    RETVAL result = RETVAL_SUCCESS;
    if (header)
    {
        count = 2;
        UpdateNumWritesWith4DNDCSpacePosition(count);
        // The header has to be built before the outputs are loaded below. Its helpers use
        // Staging(0) and Staging(1) as scratch, which would overwrite outputs 0 and 1, and
        // DefaultDepth stores a changed position that the later load must pick up.
        result = CreateVertexHeader(list);
    }
    if (Succeeded(result) && primitiveID)
    {
        ++count;
    }
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    const unsigned int highest = outputs != nullptr ? outputs->GetHighest() : 0;
    for (unsigned int r = 0; outputs != nullptr && Succeeded(result) && r <= highest; ++r)
    {
        if (IsDeclaredOutput(r))
        {
            ++count;
            // Output r goes to staging slot r, which is where the packing loop looks for it.
            result = LoadRegister(list, SHADER_FILE_OUTPUT, r, r);
        }
    }
    // With no header, no primitive ID and no declared output there would be no message to carry
    // the last-write mark, so this is reported as a failure.
    if (Succeeded(result) && count == 0)
    {
        return RETVAL_FAILURE;
    }
    const unsigned int maximum = IsWorkaroundSet(41, 0) ? kSmallURBWriteRegisters : kURBWriteRegisters;
    unsigned int offset = 0;
    unsigned int cursor = 0;
    bool first = true;
    while (Succeeded(result) && count != 0)
    {
        unsigned int n = count < maximum ? count : maximum;
        count -= n;
        // A message that is followed by another must hold an even number of registers, because the
        // offset advances by n / 2. With 20 registers and a limit of 9, the sizes are 8, 8 and 4
        // at offsets 0, 4 and 8; with a limit of 14 they are 14 and 6 at offsets 0 and 7. The
        // final message may be odd.
        if (count > 0 && n % 2 != 0)
        {
            --n;
            ++count;
        }
        CGen4VSWriteURBInstruction* write = nullptr;
        result = CGen4VSWriteURBInstruction::Create(GetPlatform(), GEN4_VSIL_WRITEURB, 8, n, write);
        if (!Succeeded(result))
        {
            return result;
        }
        unsigned int next = 0;
        // The header pair, the copies added by the generation hook and the primitive ID go into
        // the first message, in this order, ahead of the outputs.
        if (first && header)
        {
            Src(*write, next++) = Header(0);
            Src(*write, next++) = Header(1);
            Copy4DNDCSpacePosition(write, next);
        }
        if (first && primitiveID && next < n)
        {
            Src(*write, next++) = Table() != nullptr ? Table()->m_PrimitiveIDRegister : 0;
        }
        first = false;
        // The cursor lives outside the message loop, so the next message resumes after the last
        // output placed. Undeclared registers are skipped and take no slot.
        for (; next < n && outputs != nullptr && cursor <= highest; ++cursor)
        {
            if (IsDeclaredOutput(cursor))
            {
                Src(*write, next++) = Staging(cursor);
            }
        }
        // The payload register sits behind the n data sources, at index n.
        Src(*write, n) = Payload();
        write->SetURBOffset(offset);
        if (count == 0)
        {
            write->SetLastWrite(true);
        }
        else
        {
            offset += n / 2;
        }
        result = Append(write, list);
    }
    return result;
}

// Zeroes both header registers first, because the later steps OR bits into Header(0).w and may
// leave channels of Header(1) unwritten. Without a position output, Header(1) simply stays zero.
RETVAL CGen4VertexShaderDecomposer::CreateVertexHeader(CGen4LIRInstructionList* list)
{
    const SHeaderOutputs found = ScanHeaderOutputs();
    RETVAL result = EmitOperation(Operation(GEN4_CPIL_MOV_I, Header(1)).Immediate(0), list);
    if (Succeeded(result))
    {
        result = EmitOperation(Operation(GEN4_CPIL_MOV_I, Header(0)).Immediate(0), list);
    }
    if (Succeeded(result) && found.pointSize >= 0)
    {
        result = PointSizeVertexHeader(list, SHADER_FILE_OUTPUT, unsigned(found.pointSize),
                                       SHADER_CHANNEL(found.pointSizeChannel));
    }
    const SShaderPrivateBlock* block = GetShader() != nullptr ? GetShader()->GetPrivateBlock() : nullptr;
    if (Succeeded(result) && block != nullptr && (block->DeclaresClipOrCullUsage || block->HasClipCullDistances))
    {
        result = ClipCullDistanceVertexHeader(list);
    }
    // Must precede PositionVertexHeader, which loads the position from the output register again
    // and so sees the replaced z.
    if (Succeeded(result) && found.position >= 0 && (KeyFlags() & kKeyDefaultDepth) != 0)
    {
        result = DefaultDepth(list, SHADER_FILE_OUTPUT, unsigned(found.position));
    }
    if (Succeeded(result) && found.position >= 0)
    {
        result = PositionVertexHeader(list, SHADER_FILE_OUTPUT, unsigned(found.position));
    }
    return result;
}

// Turns the position (x, y, z, w) into (x/w, y/w, z/w, 1/w) in Header(1). For example (2, 4, 6, 2)
// becomes (1, 2, 3, 0.5). Two workaround variants treat vertices with negative w differently.
RETVAL CGen4VertexShaderDecomposer::PositionVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                         unsigned int index)
{
    RETVAL result = LoadRegister(list, file, index, 0);
    if (Succeeded(result))
    {
        // The hook runs while Staging(0) still holds the position as loaded, before the add of 0.0
        // below can change it.
        result = SetVUEHeader4DNDCSpacePosition(list, false);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    const uint32_t p = Staging(0);
    // With this key flag the position goes to the header unchanged, without the division or the
    // workarounds.
    if ((KeyFlags() & kKeyPositionSpace) != 0)
    {
        return EmitOperation(Operation(GEN4_CPIL_FMOV, Header(1)).From(p).TableSize(), list);
    }
    // Marking takes precedence when both workaround bits are set. For w = -2 it sets the mark in
    // Header(0).w and leaves Header(1) at zero, while zeroing clears Header(1).xyz and keeps -0.5
    // in its w.
    const bool marking = IsWorkaroundSet(kPositionByte, kMarkingBit);
    const bool zeroing = !marking && IsWorkaroundSet(kPositionByte, kZeroingBit);
    // The reciprocal of w: into W.w when marking, else into header 1.w.
    const uint32_t reciprocal = marking ? Work(0) : Header(1);
    result = EmitOperation(Operation(GEN4_CPIL_FRCP, reciprocal, kMaskW).From(p), list);
    if (Succeeded(result) && (marking || zeroing))
    {
        // Compares the four channels with 0.0, but the predicates below replicate the w flag, so
        // the sign of w decides for the whole vertex.
        result = EmitCompare(SHADER_COMPARISON_LT, p, kIdentity, true, kFloatZero, kIdentity, list);
    }
    if (Succeeded(result) && IsWorkaroundSet(kPositiveZeroByte, kPositiveZeroBit))
    {
        // Adding 0.0 turns -0.0 into +0.0. It comes after the reciprocal and the compare, which
        // therefore work on the w as loaded.
        result = EmitOperation(Operation(GEN4_CPIL_FADD_I, p).From(p).Immediate(kFloatZero), list);
    }
    if (Succeeded(result) && marking)
    {
        result = EmitOperation(
            Operation(GEN4_CPIL_OR_I, Header(0), kMaskW).From(Header(0)).Immediate(kNegativeWMark).When(kReplicate[3]),
            list);
    }
    if (Succeeded(result) && zeroing)
    {
        result = EmitOperation(Operation(GEN4_CPIL_MOV_I, Header(1), kMaskXYZ).Immediate(0).When(kReplicate[3]), list);
    }
    if (Succeeded(result))
    {
        SOperation scale = Operation(GEN4_CPIL_FMUL, Header(1), kMaskXYZ).From(p).From(reciprocal, kReplicate[3]);
        if (marking || zeroing)
        {
            // The inverted predicate limits the multiply to vertices whose w is not negative; the
            // others keep the zeros already in Header(1).xyz.
            scale.When(kReplicate[3], true);
        }
        result = EmitOperation(scale, list);
    }
    if (Succeeded(result) && marking)
    {
        // When marking, the reciprocal was kept in Work(0) so that it reaches Header(1).w only
        // where w is not negative.
        result = EmitOperation(Operation(GEN4_CPIL_FMOV, Header(1), kMaskW).From(Work(0)).When(kReplicate[3], true),
                               list);
    }
    return result;
}

// Clamps the point size, converts it to fixed point and ORs it into Header(0).w. Overwrites
// Staging(0), Staging(1) and Work(0).
RETVAL CGen4VertexShaderDecomposer::PointSizeVertexHeader(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                          unsigned int index, SHADER_CHANNEL channel)
{
    const uint32_t value = Staging(0);
    const uint32_t limits = Staging(1);
    const uint32_t w = Work(0);
    const uint32_t c = kReplicate[channel & 3u];
    RETVAL result = LoadRegister(list, file, index, 0);
    if (Succeeded(result))
    {
        result = EmitReplicate(limits, PointSizeDepthConstant(), list);
    }
    // W = V.c > minimum ? V.c : minimum, then W.x < maximum ? W.x : maximum.
    struct SClamp
    {
        SHADER_COMPARISON comparison;
        uint32_t reg, swizzle, limit;
    };
    // With limits 1 and 64, a size of 100 passes the first step as 100 and leaves the second as
    // 64. The second step reads W, so the order is fixed. A NaN fails the first compare and
    // becomes the minimum.
    const SClamp steps[2] = {{SHADER_COMPARISON_GT, value, c, kReplicate[0]},
                             {SHADER_COMPARISON_LT, w, kReplicate[0], kReplicate[1]}};
    for (const SClamp& step : steps)
    {
        if (Succeeded(result))
        {
            result = EmitCompare(step.comparison, step.reg, step.swizzle, false, limits, step.limit, list);
        }
        if (Succeeded(result))
        {
            result = EmitOperation(Operation(GEN4_CPIL_FSEL, w)
                                       .From(step.reg, step.swizzle)
                                       .From(limits, step.limit)
                                       .Selector(kReplicate[0])
                                       .TableSize(),
                                   list);
        }
    }
    CGen4VSALUInstruction* fixed = nullptr;
    if (Succeeded(result))
    {
        result = CGen4VSALUInstruction::Create(GetPlatform(), GEN4_VSIL_POINTSIZEFLOATTOFIXED, GetExecutionSize(), fixed);
    }
    if (Succeeded(result))
    {
        SetDest(*fixed, 0, w, kAll);
        SetSource(*fixed, 0, w, kReplicate[0]);
        result = Append(fixed, list);
    }
    if (Succeeded(result))
    {
        // No shift follows the conversion, so its result is merged in the bit positions it already
        // has.
        result = EmitOperation(
            Operation(GEN4_CPIL_OR, Header(0), kMaskW).From(Header(0)).From(w, kReplicate[0]).TableSize(), list);
    }
    return result;
}

// Sets one bit in Header(0).w per declared clip or cull distance that fails the test against zero.
// Bits are numbered by ascending register and then channel, with clip and cull sharing one
// sequence: clip distances in o3.xy and a cull distance in o5.x get the bits 1, 2 and 4.
RETVAL CGen4VertexShaderDecomposer::ClipCullDistanceVertexHeader(CGen4LIRInstructionList* list)
{
    const CShaderOutputDecl* outputs = GetShader() != nullptr ? GetShader()->GetOutputDeclarations() : nullptr;
    const unsigned int highest = outputs != nullptr ? outputs->GetHighest() : 0;
    // The distance channels of output r (in its mask, usage 19 or 22).
    const auto distances = [&](unsigned int r) {
        unsigned int channels = 0;
        const SShaderOutputDeclType record = outputs->GetRecord(r);
        for (unsigned int c = 0; IsDeclaredOutput(r) && c < 4; ++c)
        {
            if ((record.GetMask() >> c & 1u) != 0 && IsClipOrCull(record.GetUsage(c)))
            {
                channels |= 1u << c;
            }
        }
        return channels;
    };
    unsigned int total = 0;
    for (unsigned int r = 0; outputs != nullptr && r <= highest; ++r)
    {
        // Clearing the lowest set bit each round counts the channels: 0b1011 takes three rounds.
        // The total is checked before any instruction is emitted.
        for (unsigned int channels = distances(r); channels != 0; channels &= channels - 1)
        {
            ++total;
        }
    }
    if (total > kMaxClipCullComponents)
    {
        return RETVAL_FAILURE;
    }
    RETVAL result = RETVAL_SUCCESS;
    unsigned int k = 0;
    for (unsigned int r = 0; outputs != nullptr && Succeeded(result) && r <= highest; ++r)
    {
        const unsigned int channels = distances(r);
        if (channels == 0)
        {
            continue;
        }
        result = LoadRegister(list, SHADER_FILE_OUTPUT, r, 0);
        if (Succeeded(result))
        {
            // One compare yields a flag for each of the four channels, and the ORs below pick
            // theirs through kReplicate[c]. They have to be emitted before the next register's
            // compare.
            result = EmitCompare(SHADER_COMPARISON_GE, Staging(0), kIdentity, true, kFloatZero, kIdentity, list);
        }
        for (unsigned int c = 0; c < 4 && Succeeded(result); ++c)
        {
            if ((channels >> c & 1u) == 0)
            {
                continue;
            }
            // The predicate is the inverse of "distance >= 0", so a NaN distance sets its bit just
            // like a negative one.
            result = EmitOperation(Operation(GEN4_CPIL_OR_I, Header(0), kMaskW)
                                       .From(Header(0))
                                       .Immediate(1u << k)
                                       .When(kReplicate[c], true)
                                       .TableSize(),
                                   list);
            ++k;
        }
    }
    return result;
}

// Replaces z of the position output with the z channel of the constant whose x and y
// PointSizeVertexHeader uses as limits. The result is stored back to the output register, so both
// the header and the output written later carry the new depth.
RETVAL CGen4VertexShaderDecomposer::DefaultDepth(CGen4LIRInstructionList* list, SHADER_REGISTER_FILE file,
                                                 unsigned int index)
{
    RETVAL result = LoadRegister(list, file, index, 0);
    if (Succeeded(result))
    {
        result = EmitReplicate(Staging(1), PointSizeDepthConstant(), list);
    }
    if (Succeeded(result))
    {
        result = EmitOperation(Operation(GEN4_CPIL_FMOV, Staging(0), kMaskZ).From(Staging(1)).TableSize(), list);
    }
    if (Succeeded(result))
    {
        result = EmitCopy(Work(0), Staging(0), list);
    }
    return Succeeded(result) ? StoreRegister(list, 0, file, index) : result;
}

RETVAL CGen4VertexShaderDecomposer::DefaultDepthNull(CGen4LIRInstructionList* list)
{
    RETVAL result = EmitReplicate(Staging(1), PointSizeDepthConstant(), list);
    if (Succeeded(result))
    {
        result = EmitOperation(
            Operation(GEN4_CPIL_FMUL, Header(1), kMaskZ).From(Header(1), kReplicate[3]).From(Staging(1)).TableSize(),
            list);
    }
    return result;
}

// The base versions of these three hooks add nothing. An override has to keep them in step: the
// count must grow by exactly the number of sources the copy places, or the message sizes in
// AddEpilog no longer fit.
RETVAL CGen4VertexShaderDecomposer::SetVUEHeader4DNDCSpacePosition(CGen4LIRInstructionList*, bool)
{
    return RETVAL_SUCCESS;
}

void CGen4VertexShaderDecomposer::Copy4DNDCSpacePosition(CGen4VSWriteURBInstruction*, unsigned int&) {}

void CGen4VertexShaderDecomposer::UpdateNumWritesWith4DNDCSpacePosition(unsigned int&) {}

// Generation 5.75: the position as written (after the default depth) twice after the header.

RETVAL CGen5_75VertexShaderDecomposer::CreateVertexHeader(CGen4LIRInstructionList* list)
{
    // Clears the register first because the base class fills it only when a full position output
    // exists; otherwise zeros are written to the URB.
    const RETVAL result = SetVUEHeader4DNDCSpacePosition(list, true);
    return Succeeded(result) ? CGen4VertexShaderDecomposer::CreateVertexHeader(list) : result;
}

RETVAL CGen5_75VertexShaderDecomposer::SetVUEHeader4DNDCSpacePosition(CGen4LIRInstructionList* list, bool clear)
{
    const uint32_t position = Table() != nullptr ? Table()->m_NDCPositionRegister : 0;
    if (!clear)
    {
        // Takes the position from Staging(0), so the caller must have loaded it there.
        return EmitCopy(position, Staging(0), list);
    }
    return EmitOperation(Operation(GEN4_CPIL_MOV_I, position).Immediate(0), list);
}

void CGen5_75VertexShaderDecomposer::Copy4DNDCSpacePosition(CGen4VSWriteURBInstruction* write, unsigned int& next)
{
    const uint32_t position = Table() != nullptr ? Table()->m_NDCPositionRegister : 0;
    // The same register fills two slots, and next advances with them so that AddEpilog continues
    // behind the copies.
    for (unsigned int k = 0; k < 2 && write != nullptr && next < write->m_RegSourceCount; ++k)
    {
        Src(*write, next++) = position;
    }
}

void CGen5_75VertexShaderDecomposer::UpdateNumWritesWith4DNDCSpacePosition(unsigned int& count)
{
    count += 2;
}

} // namespace GHAL3D
