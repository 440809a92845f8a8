// The channel-parallel resource-size queries of generations 4.0, 4.5, 5.75 and 6: the level of
// detail into the component the message reads, the size message, the return-format conversion, the
// reciprocal sizes by resource type and the result move. A predicated query keeps the channels its
// predicate excludes: it preloads the destination and predicates the move. Generation 6 refuses the
// resources its message cannot name (indexed ones, and indices above 255).
#include "GHAL3D/decomposer/Gen4ChannelParallelShaderDecomposer.h"
#include "GHAL3D/decomposer/Gen4ChannelParallelLowering.h"

#include "GHAL3D/lir/Gen4LIRInstructionList.h"
#include "GHAL3D/lir/instructions/Gen4CPALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"

namespace GHAL3D
{

using namespace cplowering;

namespace
{

// The values are labels, not a scale: 575 is numerically above 60 although generation 6 is the
// later one. Compare them for equality, as the code below does, and not with less-than or
// greater-than.
constexpr unsigned int kGen40 = 40;
constexpr unsigned int kGen575 = 575;
constexpr unsigned int kGen6 = 60;

// The channels of a reciprocal size: 0 for a type without sizes to invert (a cube array has them
// from generation 6).
uint32_t ReciprocalMask(unsigned int type, bool gen6)
{
    // A zero mask doubles as a refusal: the caller turns it into RETVAL_FAILURE when the query
    // asks for reciprocals. The bits run from x upward, so 0x3 inverts x and y and leaves z and w
    // as they were.
    switch (type)
    {
    case 2:
    case 3: return 0x1;
    case 4:
    case 5:
    case 7: return 0x3;
    case 8: return gen6 ? 0x3 : 0;
    case 6: return 0x7;
    default: return 0;
    }
}

} // namespace

// Builds the query in stages, each running only while result is still a success. Registers D(1, p)
// carry the answer from the message through the optional conversions to the final move, so the
// order of the stages matters.
RETVAL CGen4ChannelParallelShaderDecomposer::LowerSizeQuery(const CShaderInstruction& instruction,
                                                            unsigned int generation, CGen4LIRInstructionList* list)
{
    const SGen4LIRInstructionFlags& init = g_cInitGen4LIRInstructionFlags;
    const unsigned int opcode = instruction.GetOpcode();
    const unsigned int n = Width();
    const bool known = opcode == 148 || opcode == SHADER_OPCODE_RESINFO || opcode == 150;
    const bool gen6 = generation == kGen6;
    // True for both 40 and 45, since it is defined by excluding the other two. An opcode outside
    // the three known ones passes the next check when this holds and is refused by the switch
    // further down.
    const bool gen4 = generation != kGen575 && !gen6;
    if (!gen4 && !known)
    {
        return RETVAL_FAILURE;
    }
    const SShaderSourceRegisterToken& resource = instruction.GetSourceRegister(1);
    const unsigned int type = GetShaderResourceType(resource.GetRegister());
    // These refusals come before anything is added to the list. The reciprocal test repeats the
    // one made near the end, so on generation 6 an unsuitable type fails here, ahead of the
    // message.
    if (gen6 && (resource.HasIndirectRegister() || resource.HasIndirectOffset() || resource.GetRegister() > 255 ||
                 (opcode == 150 && ReciprocalMask(type, true) == 0)))
    {
        return RETVAL_FAILURE;
    }
    uint32_t staging[2] = {D(1, 0), n >= 2 ? D(1, 1) : 0};
    RETVAL result = LoadSourceRegister(init, instruction, 0, {0xF}, list);
    if (Succeeded(result) && !IsFullWrite(instruction))
    {
        result = LoadDestinationRegister(init, instruction, 0, list);
        if (Succeeded(result) && (gen4 || gen6) && n >= 2)
        {
            result = EmitJoinParts(staging, n, list);
        }
    }
    // The level of detail is source 0's x; the generation 4 message reads it from w, 5.75 from x.
    const SShaderSourceRegisterToken& lod = instruction.GetSourceRegister(0);
    // Example: with the swizzle selecting x, selected is 0. Generation 4 needs component 3, so a
    // move follows; 5.75 and 6 need component 0, so none does.
    const unsigned int component = gen4 ? 3 : 0;
    const unsigned int selected = lod.GetSwizzle().Get(0);
    bool moved = selected != component;
    if (lod.GetFile() == SHADER_FILE_IMMEDIATE)
    {
        // An immediate is loaded unswizzled: a scalar fills every channel.
        moved = lod.GetRegister() != 1 &&
                instruction.GetSourceImmediateValue(0, selected) != instruction.GetSourceImmediateValue(0, component);
    }
    // An immediate is compared by value, so one whose selected and required components hold the
    // same number skips the move even though the component numbers differ.
    if (Succeeded(result) && moved)
    {
        uint32_t parts[2] = {S(0, 0), n >= 2 ? S(0, 1) : 0};
        CGen4CPALUInstruction* move = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FMOV, n, move);
        if (Succeeded(result))
        {
            SetDest(*move, 0, parts, 1u << component);
            // Multiplying by 0x55 repeats the two-bit selector in all four swizzle fields: 2
            // becomes 0xAA. Generation 4 writes w, whose own field may select something else; the
            // others write x, whose field already holds the selector.
            SetSource(*move, 0, S(0, 0), gen4 ? selected * 0x55u : lod.GetSwizzle().Value);
            result = AddToList(move, list);
        }
    }
    if (!Succeeded(result))
    {
        return result;
    }
    // With this workaround the opcode that wants integers is sent as the plain message, and its
    // float result is turned back into integers after the query.
    const bool floatResinfo = generation == kGen40 && IsWorkaroundSet(18, 6);
    // This default stays in force for 5.75, which skips the switch. Generation 6 ignores the
    // variable and passes its own opcode to its own instruction class.
    GEN4_CPIL_OPCODE message = GEN4_CPIL_GEN6_RESINFO;
    if (gen4)
    {
        switch (opcode)
        {
        case 148: message = GEN4_CPIL_RESINFO; break;
        case SHADER_OPCODE_RESINFO: message = floatResinfo ? GEN4_CPIL_RESINFO : GEN4_CPIL_RESINFO_UINT; break;
        case 150: message = GEN4_CPIL_RESINFO_RCPFLOAT; break;
        default: return RETVAL_FAILURE;
        }
    }
    CGen4CPSampleInstruction* query = nullptr;
    if (gen6)
    {
        CGen6CPSampleInstruction* sized = nullptr;
        result = CGen6CPSampleInstruction::Create(GetPlatform(), GEN4_CPIL_RESINFO_UINT, 1, false, GetExecutionSize(),
                                                  n, sized);
        // The assignment also runs when Create fails; the check after both branches returns before
        // query is used.
        query = sized;
    }
    else
    {
        result = CGen4CPSampleInstruction::Create(GetPlatform(), message, GetExecutionSize(), n, query);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    SetDest(*query, 0, staging, kAll);
    SetSource(*query, 0, S(0, 0));
    for (unsigned int p = 0; p < n; ++p)
    {
        // Gives each register part its own consecutive register: for n = 2 these are H() and H() +
        // 1.
        Src(*query, 1, p) = H() + p;
    }
    // The level's sign modifiers are set here, on the message. The move above sets neither, so
    // keep them in one place.
    query->SetAddressNegate(lod.GetNegate());
    query->SetAddressAbsolute(lod.GetAbsolute());
    query->SetResourceIndex(instruction.GetSourceRegister(1).GetRegister());
    query->m_Flags = FlagBit(instruction);
    result = AddToList(query, list);
    if (Succeeded(result) && n >= 2)
    {
        result = EmitSplitParts(staging, n, list);
    }
    // A 1D resource reports height 0.
    if (Succeeded(result) && gen4 && IsWorkaroundSet(18, 1) && type == 2 && (WriteMask(instruction) & 0x2) != 0)
    {
        // Zero has the same bits as an integer and as a float, so this holds in either return
        // format. The reciprocal mask of type 2 is 0x1, so this y is not inverted later.
        result = EmitMoveImmediate(init, false, D(1, 0), 0, 0x2, list);
    }
    if (Succeeded(result) && generation == kGen40 && floatResinfo && opcode == SHADER_OPCODE_RESINFO)
    {
        CGen4CPALUInstruction* convert = nullptr;
        result = NewSamplingALU(GEN4_CPIL_FTOU, 1, convert);
        if (Succeeded(result))
        {
            SetDest(*convert, 0, D(1, 0), kAll);
            SetSource(*convert, 0, D(1, 0));
            result = AddToList(convert, list);
        }
    }
    // Must come before the reciprocal, which works on floats: a width of 256 becomes 256.0 here
    // and 1/256 below. Generation 4.0 goes without this step for both opcodes.
    if (Succeeded(result) && generation != kGen40 && (opcode == 148 || opcode == 150))
    {
        CGen4CPALUInstruction* convert = nullptr;
        result = NewSamplingALU(GEN4_CPIL_UTOF, n, convert);
        if (Succeeded(result))
        {
            SetDest(*convert, 0, staging, kAll);
            SetSource(*convert, 0, D(1, 0));
            result = AddToList(convert, list);
        }
    }
    if (Succeeded(result) && opcode == 150)
    {
        // Components outside the mask keep their converted value: for type 3, an x of 256 and a y
        // of 4 come out as 1/256 and 4.
        const uint32_t mask = ReciprocalMask(type, gen6);
        if (mask == 0)
        {
            // Reached on the generations before 6, after the message has been added to the list,
            // so a failure here leaves those instructions in it.
            return RETVAL_FAILURE;
        }
        // Generation 6 takes the reciprocals at the register width.
        const unsigned int size = gen6 ? n : 1;
        // Joining and splitting go together around the reciprocal: both run at size 2 or more, and
        // neither at size 1.
        if (size >= 2)
        {
            result = EmitJoinParts(staging, size, list);
        }
        CGen4CPALUInstruction* reciprocal = nullptr;
        if (Succeeded(result))
        {
            result = NewSamplingALU(GEN4_CPIL_FRCP, size, reciprocal);
        }
        if (Succeeded(result))
        {
            SetDest(*reciprocal, 0, staging, mask);
            SetSource(*reciprocal, 0, D(1, 0));
            result = AddToList(reciprocal, list);
        }
        if (Succeeded(result) && size >= 2)
        {
            result = EmitSplitParts(staging, size, list);
        }
    }
    // The result move is emitted only if every stage succeeded; otherwise the first failure is
    // passed on.
    return Succeeded(result) ? EmitSampleResult(instruction, true, list) : result;
}

RETVAL CGen4_0ChannelParallelShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    // This value alone can turn on the float message workaround, and it alone skips the
    // integer-to-float conversion.
    return LowerSizeQuery(instruction, kGen40, list);
}

RETVAL CGen4_5ChannelParallelShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    // 45 equals none of the named constants, so it takes the generation 4 paths, with the level in
    // w, and also the integer-to-float conversion.
    return LowerSizeQuery(instruction, 45, list);
}

RETVAL CGen5_75ChannelParallelShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                            CGen4LIRInstructionList* list)
{
    // Takes the level from x and refuses an unknown opcode before any instruction is emitted.
    return LowerSizeQuery(instruction, kGen575, list);
}

} // namespace GHAL3D
