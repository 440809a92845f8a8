// CGen6_0ChannelSerialShaderDecomposer: sampling in the generation 6 sampler messages. Texel loads,
// the plain, bias, level, compare, gather and level-query samples per dispatch half; the compare
// samples with a bias or level and the chroma-keyed sample as eight-pixel pieces; the sample with
// derivatives (cube faces per half); the array-index clamp.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSamplingSteps.h"

#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen6CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

#include <set>
#include <utility>

namespace GHAL3D
{

using namespace cslowering;

namespace
{

using CGroup = std::pair<unsigned int, unsigned int>; // (source slot, component)

// Two bits per channel, x in the lowest pair: 0xE4 is binary 11 10 01 00, which selects 0, 1, 2, 3
// for x, y, z, w.
constexpr uint32_t kIdentitySwizzle = 0xE4;

// The coordinates of a resource type without its array index (which follows them), and its offsets.
struct SGen6Shape
{
    unsigned int c = 0;
    bool array = false, cube = false, buffer = false;
    int64_t offsets[3] = {0, 0, 0};
    // The array index sits at component c, directly behind the coordinates. A 2D array has c = 2,
    // so its index is component 2 and Count() is 3.
    unsigned int Count() const { return c + (array ? 1 : 0); }
};

// Types not listed give false, which the decompose methods turn into a failure before they emit
// anything. Buffers and cubes keep three zero offsets.
bool Gen6ShapeOf(const CShaderInstruction& instruction, SHADER_RESOURCE_TYPE type, SGen6Shape& shape)
{
    unsigned int offsets = 0;
    switch (type)
    {
    case SHADER_RESOURCE_BUFFER: shape.c = 1, shape.buffer = true; break;
    case SHADER_RESOURCE_1D: shape.c = 1, offsets = 1; break;
    case SHADER_RESOURCE_1D_ARRAY: shape.c = 1, shape.array = true, offsets = 1; break;
    case SHADER_RESOURCE_2D: shape.c = 2, offsets = 2; break;
    case SHADER_RESOURCE_2D_ARRAY: shape.c = 2, shape.array = true, offsets = 2; break;
    case SHADER_RESOURCE_3D: shape.c = 3, offsets = 3; break;
    case SHADER_RESOURCE_CUBE: shape.c = 3, shape.cube = true; break;
    case SHADER_RESOURCE_CUBE_ARRAY: shape.c = 3, shape.cube = true, shape.array = true; break;
    default: return false;
    }
    // An array index takes no offset: a 2D array reads two values and leaves the third at 0. The
    // message is created with three offsets whatever the type, so the unread ones must stay zero.
    for (unsigned int k = 0; k < offsets; ++k)
    {
        shape.offsets[k] = instruction.GetSourceAddressOffset(k);
    }
    return true;
}

// The message stores the resource and sampler as plain numbers fixed at this stage. An operand
// that is addressed relative to a register has no such number, so the callers refuse it.
bool IsIndexed(const SShaderSourceRegisterToken& token)
{
    return token.HasIndirectRegister() || token.HasIndirectOffset();
}

bool IsTexelLoad(unsigned int ir)
{
    return ir == SHADER_OPCODE_LD || ir == SHADER_OPCODE_LD_MS;
}

// One IR sample's message: CSIL, the extra sources after the coordinates, the reference's slot.
struct SGen6Form
{
    uint32_t opcode = 0;
    std::vector<CGroup> extras;
    bool projective = false, compare = false, killPixel = false;
    // The level is 0 (S0.w set, not loaded).
    bool zeroLevel = false;
    // Read only when compare is set. It names the IR source whose x component is the comparison
    // reference, and that source's modifiers travel in the message instead of being applied in
    // place.
    unsigned int referenceSource = 3;
};

// The per-half messages; `forced` lowers the bias and level samples as plain ones.
bool HalfFormOf(unsigned int ir, const SGen6Shape& shape, bool forced, SGen6Form& form)
{
    const CGroup s0w{0, 3}, s2w{2, 3}, s3x{3, 0};
    // The projective opcodes keep q in source 0 w. That is why 144 and 145 below take their bias
    // or level from source 3 x, while the plain bias and level samples take it from source 0 w.
    form.projective = ir == 138 || (ir >= 143 && ir <= 145);
    switch (ir)
    {
    case SHADER_OPCODE_LD:
        if (shape.cube)
        {
            return false;
        }
        // A buffer load sends its coordinate alone. The other loads add source 0 w behind the
        // coordinates, so a 2D load sends x, y and w.
        form.opcode = shape.buffer ? GEN4_CSIL_GEN6_LD_BUFFER : GEN4_CSIL_MSG_LD;
        if (!shape.buffer)
        {
            form.extras = {s0w};
        }
        return true;
    case SHADER_OPCODE_LD_MS:
        if (shape.cube || shape.buffer)
        {
            return false;
        }
        form.opcode = GEN4_CSIL_MSG_LD_MS;
        // Source 2 is an ordinary operand of this load, not a sampler. The caller must therefore
        // not read its register number as a sampler index or test it for indexing.
        form.extras = {s0w, s2w};
        return true;
    case SHADER_OPCODE_SAMPLE:
    case 138: form.opcode = GEN4_CSIL_MSG_SAMPLE; break;
    case SHADER_OPCODE_SAMPLE_B:
    case SHADER_OPCODE_SAMPLE_L:
        form.opcode = forced ? GEN4_CSIL_MSG_SAMPLE
                             : (ir == SHADER_OPCODE_SAMPLE_B ? GEN4_CSIL_MSG_SAMPLE_B : GEN4_CSIL_MSG_SAMPLE_L);
        // A forced sample drops the extra source along with the opcode. Keeping it would leave a
        // parameter in the list that the plain message does not take, and would also load source 0
        // w for nothing.
        if (!forced)
        {
            form.extras = {s0w};
        }
        break;
    case 144: form.opcode = GEN4_CSIL_MSG_SAMPLE_B, form.extras = {s3x}; break;
    case 145: form.opcode = GEN4_CSIL_MSG_SAMPLE_L, form.extras = {s3x}; break;
    case SHADER_OPCODE_SAMPLE_C:
    case 143: form.opcode = GEN4_CSIL_MSG_SAMPLE_C, form.extras = {s3x}, form.compare = true; break;
    case 155: form.opcode = GEN4_CSIL_MSG_TYPE8; break;
    case 156: form.opcode = GEN4_CSIL_MSG_TYPE9; break;
    default: return false;
    }
    // Both load cases have returned by now, so this refuses a buffer for the sampling opcodes
    // alone.
    return !shape.buffer;
}

// The eight-pixel messages: the compare samples with a bias or level, and the chroma-keyed sample.
bool PieceFormOf(unsigned int ir, const SGen6Shape& shape, SGen6Form& form)
{
    const CGroup s0w{0, 3}, s3x{3, 0}, s4x{4, 0};
    // Opcodes 146 and 147 are projective compare samples. With q in source 0 w, their bias or
    // level moves to source 3 x and the reference to source 4 x.
    form.projective = ir == 138 || ir == 146 || ir == 147;
    switch (ir)
    {
    case SHADER_OPCODE_SAMPLE:
    case 138: form.opcode = GEN4_CSIL_MSG_SAMPLE_KILLPIX, form.killPixel = true; break;
    // Opcode 140 shares the level message. Source 0 w stays in the extras because the message
    // still needs a register in that position, and zeroLevel makes the caller fill it with 0
    // instead of loading it.
    case 140:
    case SHADER_OPCODE_SAMPLE_C_L: form.opcode = GEN4_CSIL_MSG_SAMPLE_L_C, form.extras = {s3x, s0w}; break;
    case SHADER_OPCODE_SAMPLE_C_B: form.opcode = GEN4_CSIL_MSG_SAMPLE_B_C, form.extras = {s3x, s0w}; break;
    case 146: form.opcode = GEN4_CSIL_MSG_SAMPLE_B_C, form.extras = {s4x, s3x}; break;
    case 147: form.opcode = GEN4_CSIL_MSG_SAMPLE_L_C, form.extras = {s4x, s3x}; break;
    default: return false;
    }
    // Apart from the chroma-keyed sample, the opcodes accepted here all compare, so the two flags
    // are opposites.
    form.compare = !form.killPixel;
    form.zeroLevel = ir == 140;
    form.referenceSource = ir == 146 || ir == 147 ? 4 : 3;
    return !shape.buffer;
}

// The components the final moves read: the resource swizzle's selectors of the written channels.
unsigned int ReadComponents(const CShaderInstruction& instruction, unsigned int mask)
{
    // The swizzle maps a written channel to the component it reads. With mask 0011 (x and y) and a
    // swizzle of zwxy, channel x reads component 2 and y reads component 3, so the result is 1100.
    unsigned int read = 0;
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(1).GetSwizzle();
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            read |= 1u << swizzle.Get(c);
        }
    }
    return read;
}

// The message's channel mask: all four under byte 25 bit 0, else the components the moves read.
unsigned int ChannelMask(const CGen6_0ChannelSerialShaderDecomposer& d, CSampling& s,
                         const CShaderInstruction& instruction)
{
    return d.IsWorkaroundSet(25, 0) ? 15u : ReadComponents(instruction, s.E().Mask());
}

// What one generation 6 message takes besides its registers.
struct SGen6Message
{
    uint32_t opcode = 0;
    unsigned int coordinates = 0;
    bool array = false;
    unsigned int size = 8, width = 1;
    // SendGen6 reads three values through this pointer without testing it, so it must be set
    // before the first send. It points into the caller's SGen6Shape, which has to outlive the
    // message description.
    const int64_t* offsets = nullptr;
    unsigned int mask = 15;
    unsigned int resource = 0, sampler = 0;
    // Cleared for the size query of the multisample load, whose single source is not a coordinate
    // and must not pick up the coordinates' modifiers.
    bool addressModifiers = true;
    // A negative value means the message has no reference. Otherwise it is the IR source whose
    // negate and absolute flags are copied into the message.
    int referenceSource = -1;
    unsigned int atomic = 0;
};

// Creates, fills and appends one message; `header` tells whether it took the header register.
void SendGen6(CGen6_0ChannelSerialShaderDecomposer& d, CSampling& s, const CShaderInstruction& instruction,
              const SGen6Message& m, const CRegisters& destination, std::vector<CRegisters> sources,
              uint32_t headerRegister, unsigned int quarter, bool secondHalf, bool& header)
{
    // Cleared before the first early return, so that a caller that goes on to its splits after a
    // failure reads a defined value.
    header = false;
    if (!s.Ok())
    {
        return;
    }
    const unsigned int halves = s.Passes();
    CGen6CSSampleInstruction* message = nullptr;
    const RETVAL made = CGen6CSSampleInstruction::Create(
        d.GetPlatform(), GEN4_CSIL_OPCODE(m.opcode), m.coordinates, m.array, m.size, m.width, halves * m.width,
        false, false, long(m.offsets[0]), long(m.offsets[1]), long(m.offsets[2]), m.mask, false, SHADER_CHANNEL_X,
        message);
    // A successful return with a null message is turned into a failure as well, so that s.Ok()
    // stops the steps that follow.
    if (!Succeeded(made) || message == nullptr)
    {
        s.Call(Succeeded(made) ? RETVAL_FAILURE : made);
        return;
    }
    message->SetAtomicId(m.atomic);
    const SShaderSourceRegisterToken& address = instruction.GetSourceRegister(0);
    // The instruction passed in is the caller's copy. Where the modifiers were already applied to
    // the registers, that copy has none left on source 0, so they cannot take effect twice.
    message->SetAddressNegate(m.addressModifiers && address.GetNegate());
    message->SetAddressAbsolute(m.addressModifiers && address.GetAbsolute());
    if (m.referenceSource >= 0)
    {
        const SShaderSourceRegisterToken& reference = instruction.GetSourceRegister(unsigned(m.referenceSource));
        message->SetReferenceNegate(reference.GetNegate());
        message->SetReferenceAbsolute(reference.GetAbsolute());
    }
    message->SetResourceIndex(m.resource);
    message->SetSamplerIndex(m.sampler);
    // The header register goes in as the last source, behind the coordinates and extras, and only
    // if the finished message asks for it. The answer is handed back because the split of the
    // result has to be told the same thing.
    header = message->IsHeaderRequired();
    if (header)
    {
        sources.push_back({headerRegister});
    }
    s.Finish(message, {destination}, sources, quarter, secondHalf);
}

// The loads of step 4: coordinates and array index, the old destination when predicated, q, the
// extras (each group once).
void LoadOperands(CSampling& s, const SGen6Shape& shape, const SGen6Form& form, bool destination)
{
    CStepEmitter& e = s.E();
    // Remembers what has been loaded, since one group can be asked for twice, for instance as a
    // coordinate and again as an extra.
    std::set<CGroup> loaded;
    const auto load = [&](CGroup g) {
        if (loaded.insert(g).second)
        {
            e.LoadSource(g.first, g.second);
        }
    };
    for (unsigned int c = 0; c < shape.Count(); ++c)
    {
        load({0, c});
    }
    if (destination)
    {
        s.LoadDestinations();
    }
    if (form.projective)
    {
        load({0, 3});
    }
    for (const CGroup& g : form.extras)
    {
        // For opcode 140 the level is a constant that DecomposeSampleInstructionSIMD8 writes into
        // this group later, so loading source 0 w would be wasted.
        if (!(form.zeroLevel && g == CGroup{0, 3}))
        {
            load(g);
        }
    }
}

// The address modifiers are the coordinates' own. When the message carries a parameter besides the
// coordinates and the reference (a bias, level, sample index or derivatives, which may come from
// another source or from source 0 w), source 0's modifiers are applied to its groups in place
// instead, and the handler works on a copy without them.
bool NeedsModifiedCoordinates(const CShaderInstruction& instruction, const SGen6Form& form, bool gradient)
{
    const SShaderSourceRegisterToken& address = instruction.GetSourceRegister(0);
    if (!address.GetNegate() && !address.GetAbsolute())
    {
        return false;
    }
    // A plain compare sample has source 3 x as its only extra, which is the reference, so the
    // modifiers can stay in the message. A bias sample has source 0 w as an extra and needs them
    // applied in place. So does a compare with bias, because source 0 w accompanies the reference.
    bool other = gradient;
    for (const CGroup& g : form.extras)
    {
        other = other || !(form.compare && g.first == form.referenceSource);
    }
    return other;
}

// The result is a copy in either case. Callers must keep the original as well, because
// ApplyModifiers and ModifyInPlace read the negate and absolute flags that are cleared here.
CShaderInstruction WithoutAddressModifiers(const CShaderInstruction& instruction, bool clear)
{
    CShaderInstruction plain = instruction;
    if (clear)
    {
        SShaderSourceRegisterToken address = instruction.GetSourceRegister(0);
        address.SetNegate(false);
        address.SetAbsolute(false);
        plain.SetSourceRegister(0, address);
    }
    return plain;
}

// Group (slot, c) := itself with the modifiers of IR source `of`, in every half, if it has any.
void ModifyInPlace(CSampling& s, const CShaderInstruction& instruction, unsigned int of, CGroup g, bool integer)
{
    const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(of);
    if (!token.GetNegate() && !token.GetAbsolute())
    {
        return;
    }
    // Texel loads have integer coordinates. A float move would negate 5 (0x00000005) by flipping
    // the sign bit to 0x80000005, while the integer move gives the intended 0xFFFFFFFB.
    SStep move = Alu(integer ? GEN4_CSIL_MOV_D : GEN4_CSIL_MOV_F);
    move.dest[0] = Src(g.first, g.second);
    move.source[0] = Modified(Src(g.first, g.second), token.GetNegate(), token.GetAbsolute());
    s.E().Round(move);
}

// The in-place modifiers: source 0's on its loaded groups when `coordinates`, and the own modifiers of
// every other source but the reference.
void ApplyModifiers(CSampling& s, const CShaderInstruction& instruction, const SGen6Shape& shape,
                    const SGen6Form& form, bool coordinates, bool integer)
{
    // Collects the groups already handled. Each must be modified once at most, because a second
    // negate would cancel the first.
    std::set<CGroup> done;
    if (coordinates)
    {
        for (unsigned int c = 0; c < shape.Count(); ++c)
        {
            done.insert({0, c});
        }
        if (form.projective)
        {
            done.insert({0, 3});
        }
        for (const CGroup& g : form.extras)
        {
            if (g.first == 0)
            {
                done.insert(g);
            }
        }
        for (const CGroup& g : done)
        {
            ModifyInPlace(s, instruction, 0, g, integer);
        }
    }
    for (const CGroup& g : form.extras)
    {
        // Groups of source 0 are left out here. If source 0 has modifiers and supplies an extra,
        // NeedsModifiedCoordinates has returned true and the block above has dealt with them. The
        // reference is left out because SendGen6 puts its modifiers into the message.
        if (g.first != 0 && !(form.compare && g.first == form.referenceSource) && done.insert(g).second)
        {
            ModifyInPlace(s, instruction, g.first, g, integer);
        }
    }
}

// Step 7: 1/q with the address modifiers where it is used, the coordinates but the array index times
// it unless a cube, the reference times it for a comparison.
void ProjectiveDivide(CSampling& s, const SGen6Shape& shape, const SGen6Form& form)
{
    // A cube is addressed by a direction, and scaling that direction by 1/q selects the same
    // point. For cubes the division therefore matters only to a comparison reference.
    if (!form.projective || (shape.cube && !form.compare))
    {
        return;
    }
    // From here on, source 0 w holds 1/q instead of q. The reference multiplication below relies
    // on that, so this must come first.
    s.Reciprocal();
    if (!shape.cube)
    {
        // Passes c and not Count(), so that the array index stays unscaled: a 2D array scales
        // components 0 and 1 and leaves component 2 alone.
        s.Scale(shape.c);
    }
    if (form.compare)
    {
        const SOperand reference = Src(form.referenceSource, 0);
        s.E().Round(Binary(GEN4_CSIL_MUL_F, reference, reference, Src(0, 3)));
    }
}

// The result splits of one message (SPLITREG of the generation 6 class, pruning with the header);
// `noMask`: whatever the pixels (a reply that carries a one-word kill mask).
void SplitResult(CSampling& s, unsigned int size, const CRegisters& result, unsigned int part, unsigned int quarter,
                 bool secondHalf, bool header, bool noMask = false)
{
    s.Split(GEN4_COMMONIL_SPLITREG, size, result, part, quarter, secondHalf, true, header, noMask);
}

} // namespace

// Loads and samples share one path. DecomposeSampleInstruction recognises a load by its opcode,
// then leaves out the sampler and applies source modifiers with integer moves.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeLoadInstruction(const CShaderInstruction& instruction,
                                                                      CGen4LIRInstructionList* list)
{
    return DecomposeSampleInstruction(instruction, list);
}

RETVAL CGen6_0ChannelSerialShaderDecomposer::ClampArrayIndexWA(CGen4LIRInstructionList* list,
                                                               SHADER_RESOURCE_TYPE type,
                                                               const SShaderSourceRegisterToken& coordinate)
{
    switch (type)
    {
    case SHADER_RESOURCE_1D_ARRAY: return ClampIndexBelow(*this, list, 1, 511.0f, coordinate);
    case SHADER_RESOURCE_2D_ARRAY: return ClampIndexBelow(*this, list, 2, 511.0f, coordinate);
    case SHADER_RESOURCE_CUBE_ARRAY: return ClampIndexBelow(*this, list, 3, 84.0f, coordinate);
    default: return RETVAL_FAILURE;
    }
}

// Opens a block for the pixels whose register value compares true against the immediate. The
// caller has to close it with CreateEndifInstruction, since a jump label is pushed here for that
// block.
RETVAL CGen6_0ChannelSerialShaderDecomposer::AppendImmediateIf(const uint32_t* regs, GEN4_COMMONIL_OPCODE opcode,
                                                               SHADER_COMPARISON comparison, uint32_t value,
                                                               unsigned int quarter, CGen4LIRInstructionList* list)
{
    // The label must be pushed before the instruction is filled in, because GetJIPLabel() below
    // supplies it as the jump target in immediate 1. Immediate 0 is the value compared against.
    RETVAL result = PushOneJIPLabel();
    CGen6CommonFlowControlInstruction* flow = nullptr;
    if (Succeeded(result))
    {
        result = m_Flow.NewFlow(opcode, flow);
    }
    if (!Succeeded(result))
    {
        return result;
    }
    CGen6FlowControlBuilder::SetRegisterSource(*flow, 0, regs, kIdentitySwizzle, false, false);
    flow->SetComparison(comparison);
    flow->m_QuarterControl = G4HDL::EU_QTR_CONTROL(quarter);
    result = CGen6FlowControlBuilder::SetImmediate(*flow, 0, value);
    if (Succeeded(result))
    {
        result = CGen6FlowControlBuilder::SetImmediate(*flow, 1, GetJIPLabel());
    }
    // Until Append takes it, the instruction belongs to this method, so a failed immediate
    // releases it here. The comma expression then yields the error code.
    return Succeeded(result) ? CGen6FlowControlBuilder::Append(flow, list) : (flow->Release(), result);
}

// Sends one message per dispatch half. The order is fixed: load the operands, apply modifiers,
// turn cube directions into face coordinates, divide by q, clamp the array index, send, split the
// replies, write back. Each step changes in place the register groups that the next one reads.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSampleInstruction(const CShaderInstruction& instruction,
                                                                        CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    const bool load = IsTexelLoad(ir);
    // Texel loads read no sampler state.
    const unsigned int sampler = load ? 0 : instruction.GetSourceRegister(2).GetRegister();
    // A chroma-keyed sample returns a kill mask besides its colour, and only the eight-pixel path
    // handles that reply.
    if (!load && GetSamplerChromaKeyEnable(sampler))
    {
        return DecomposeSampleInstructionSIMD8(instruction, list);
    }
    if (IsIndexed(instruction.GetSourceRegister(1)) || (!load && IsIndexed(instruction.GetSourceRegister(2))))
    {
        return RETVAL_FAILURE;
    }
    const bool forced = !load && GetForceSampleInstruction(sampler);
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SGen6Shape shape;
    SGen6Form form;
    if (!Gen6ShapeOf(instruction, type, shape) || !HalfFormOf(ir, shape, forced, form))
    {
        return RETVAL_FAILURE;
    }
    // Decides where source 0's modifiers go: into the message, or onto the registers. `plain` then
    // drives the emission, while `instruction` stays the place to read the original flags.
    const bool modified = NeedsModifiedCoordinates(instruction, form, false);
    const CShaderInstruction plain = WithoutAddressModifiers(instruction, modified);
    CSampling s(*this, plain, list);
    CStepEmitter& e = s.E();
    if (load)
    {
        s.WithoutSampler();
    }
    LoadOperands(s, shape, form, e.Predicated());
    // Must be given the original instruction, since `plain` may have lost the flags. It runs
    // before the cube and projection steps so that they work on the modified values.
    ApplyModifiers(s, instruction, shape, form, modified, load);
    const unsigned int size = GetExecutionSize(), width = s.Width(), halves = s.Passes();
    const unsigned int mask = ChannelMask(*this, s, instruction);
    SGen6Message m;
    m.coordinates = shape.Count();
    m.array = shape.array;
    m.size = size;
    m.width = width;
    m.offsets = shape.offsets;
    m.mask = mask;
    m.resource = instruction.GetSourceRegister(1).GetRegister();
    m.sampler = sampler;
    m.addressModifiers = true;
    if (ir == SHADER_OPCODE_LD_MS && type == SHADER_RESOURCE_2D_ARRAY && IsWorkaroundSet(22, 6))
    {
        // A non-zero index into a surface without array slices reads outside the surface.
        for (unsigned int h = 0; h < halves && s.Ok(); ++h)
        {
            const unsigned int quarter = CSampling::PassQuarter(h, size);
            const CRegisters index = s.Group(0, 2, h, width);
            // Pixels with index 0 skip the whole block and keep their coordinates.
            s.Call(AppendImmediateIf(index.data(), GEN4_COMMONIL_IF_UD_CMP_IMM, SHADER_COMPARISON_GT, 0, quarter, list));
            SGen6Message info = m;
            info.opcode = GEN4_CSIL_GEN6_RESINFO;
            info.coordinates = 1;
            info.array = false;
            info.addressModifiers = false;
            // The four sizes go into slot 3, which is free here: a multisample load reads sources
            // 0 and 2 only.
            CRegisters sizes;
            for (unsigned int c = 0; c < 4; ++c)
            {
                const CRegisters group = s.Group(3, c, h, width);
                sizes.insert(sizes.end(), group.begin(), group.end());
            }
            bool header = false;
            SendGen6(*this, s, plain, info, sizes, {s.Group(0, 3, h, width)}, s.Header(h), quarter, false,
                     header);
            SplitResult(s, size, sizes, width, quarter, false, header);
            SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_UD);
            compare.comparison = SHADER_COMPARISON_EQ;
            compare.flagDest = 0;
            // Component 2 of the reply is tested for zero. For such a pixel with index 2, say,
            // coordinate x becomes 0xFFFFFFFF and the load that follows falls outside the surface.
            // Pixels that report a non-zero value keep their x.
            compare.source[0] = Src(3, 2);
            compare.source[1] = Imm(0);
            e.Emit(compare, h);
            e.Emit(OnFlag(MoveImmediate(Src(0, 0), 0xFFFFFFFFu), 0, false), h);
            if (s.Ok())
            {
                s.Call(CreateEndifInstruction(list));
            }
        }
    }
    if (shape.cube && s.Ok())
    {
        s.Call(CubeMapTextureCoordinates(plain, false, list));
    }
    // Comes after the cube step, which needs the undivided direction, and before the send, which
    // takes the divided coordinates and reference.
    ProjectiveDivide(s, shape, form);
    if (s.Ok() && shape.array && IsWorkaroundSet(21, 7))
    {
        s.Call(ClampArrayIndexWA(list, type, plain.GetSourceRegister(0)));
    }
    m.opcode = form.opcode;
    m.atomic = m_AtomicIdCounter;
    m.referenceSource = form.compare ? int(form.referenceSource) : -1;
    // The messages of the halves are sent before the first reply is split, so each half's header
    // answer is kept until its split below.
    std::vector<bool> headers(halves, false);
    for (unsigned int h = 0; h < halves && s.Ok(); ++h)
    {
        // The order must match the message: coordinates with the array index, then the extras as
        // the form lists them. SendGen6 adds the header last.
        std::vector<CRegisters> sources;
        for (unsigned int k = 0; k < shape.Count(); ++k)
        {
            sources.push_back(s.Group(0, k, h, width));
        }
        for (const auto& [slot, component] : form.extras)
        {
            sources.push_back(s.Group(slot, component, h, width));
        }
        bool header = false;
        SendGen6(*this, s, plain, m, s.Channels(h, width), sources, s.Header(h), CSampling::PassQuarter(h, size),
                 false, header);
        headers[h] = header;
    }
    // Both halves carry the same id. Raising the counter once per IR instruction keeps the next
    // sample's messages apart from these.
    ++m_AtomicIdCounter;
    for (unsigned int h = 0; h < halves; ++h)
    {
        SplitResult(s, size, s.Channels(h, width), width, CSampling::PassQuarter(h, size), false, headers[h]);
    }
    // Has to follow the splits, which write the same registers and would overwrite the zeros.
    if (ir == 156)
    {
        // The level query returns x and y only.
        for (unsigned int h = 0; h < halves; ++h)
        {
            e.Emit(MoveImmediate(Src(0, 2), 0), h);
            e.Emit(MoveImmediate(Src(0, 3), 0), h);
        }
    }
    s.WriteBack(true, !load);
    return s.Final();
}

// Sends eight-pixel messages whatever the execution size. At width 2 each half's operands are
// split into two pieces, sent separately, and the replies are joined again; at width 1 a half is
// already one piece. Besides being called directly, it receives the chroma-keyed samples from
// DecomposeSampleInstruction.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSampleInstructionSIMD8(const CShaderInstruction& instruction,
                                                                             CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    const unsigned int sampler = instruction.GetSourceRegister(2).GetRegister();
    const bool chromaKey = GetSamplerChromaKeyEnable(sampler);
    const unsigned int chromaMode = GetSamplerChromaKeyMode(sampler);
    if (IsIndexed(instruction.GetSourceRegister(1)) || IsIndexed(instruction.GetSourceRegister(2)))
    {
        return RETVAL_FAILURE;
    }
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SGen6Shape shape;
    SGen6Form form;
    // The compare messages return four registers: they take no chroma key (no kill mask to apply).
    if (!Gen6ShapeOf(instruction, type, shape) || !PieceFormOf(ir, shape, form) || form.killPixel != chromaKey)
    {
        return RETVAL_FAILURE;
    }
    // The shader must be recorded as one that kills pixels before any code is emitted, because a
    // refusal here ends the lowering.
    if (form.killPixel)
    {
        const RETVAL kills = SetKillsPixel();
        if (!Succeeded(kills))
        {
            return kills;
        }
    }
    const bool modified = NeedsModifiedCoordinates(instruction, form, false);
    const CShaderInstruction plain = WithoutAddressModifiers(instruction, modified);
    CSampling s(*this, plain, list);
    CStepEmitter& e = s.E();
    const unsigned int size = GetExecutionSize(), width = s.Width(), halves = s.Passes();
    // Later code relies on this: the split and join handle exactly two pieces, and headers has
    // room for two halves of two.
    if (width != 1 && width != 2)
    {
        return RETVAL_FAILURE;
    }
    LoadOperands(s, shape, form, e.Predicated());
    ApplyModifiers(s, instruction, shape, form, modified, false);
    if (shape.cube && s.Ok())
    {
        s.Call(CubeMapTextureCoordinates(plain, false, list));
    }
    // Written after ApplyModifiers and before the split, so the level stays a plain zero and both
    // pieces receive it.
    if (form.zeroLevel)
    {
        for (unsigned int h = 0; h < halves; ++h)
        {
            e.Emit(MoveImmediate(Src(0, 3), 0), h);
        }
    }
    ProjectiveDivide(s, shape, form);
    std::vector<CGroup> groups;
    for (unsigned int k = 0; k < shape.Count(); ++k)
    {
        groups.push_back({0, k});
    }
    groups.insert(groups.end(), form.extras.begin(), form.extras.end());
    if (s.Ok() && shape.array && IsWorkaroundSet(21, 7))
    {
        s.Call(ClampArrayIndexWA(list, type, plain.GetSourceRegister(0)));
    }
    for (unsigned int h = 0; width == 2 && h < halves; ++h)
    {
        // A group can appear twice in the list. The split rearranges its registers in place, so
        // repeating it would scramble values that are already in piece order.
        std::set<CGroup> split;
        for (const CGroup& g : groups)
        {
            if (split.insert(g).second)
            {
                s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(g.first, g.second, h, 2), 1,
                        CSampling::PassQuarter(h, size));
            }
        }
    }
    SGen6Message m;
    m.opcode = form.opcode;
    m.coordinates = shape.Count();
    m.array = shape.array;
    // Size and width describe one piece, not the dispatch. The mask, offsets and indices are the
    // same for all pieces.
    m.size = 8;
    m.width = 1;
    m.offsets = shape.offsets;
    m.mask = ChannelMask(*this, s, instruction);
    m.resource = instruction.GetSourceRegister(1).GetRegister();
    m.sampler = sampler;
    m.referenceSource = form.compare ? int(form.referenceSource) : -1;
    m.atomic = m_AtomicIdCounter;
    // The keyed sample returns the four channels and then the kill mask. The mask goes to slot 1,
    // which no operand occupies because source 1 is the resource and is never loaded.
    const unsigned int returned = form.killPixel ? 5 : 4;
    const auto reply = [&](unsigned int h, unsigned int r) {
        CRegisters registers;
        for (unsigned int c = 0; c < 4; ++c)
        {
            registers.push_back(s.Slot(0, c, h, r));
        }
        if (returned == 5)
        {
            registers.push_back(s.Slot(1, 0, h, r));
        }
        return registers;
    };
    bool headers[2][2] = {};
    for (unsigned int r = 0; r < width && s.Ok(); ++r)
    {
        for (unsigned int h = 0; h < halves; ++h)
        {
            std::vector<CRegisters> sources;
            for (const CGroup& g : groups)
            {
                sources.push_back({s.Slot(g.first, g.second, h, r)});
            }
            // The quarter is 2 * h + r, so the second piece of half 1 runs in quarter 3. The r !=
            // 0 argument marks the second piece of a half.
            SendGen6(*this, s, plain, m, reply(h, r), sources, s.Header(h), 2 * h + r, r != 0,
                     headers[h & 1][r & 1]);
        }
    }
    ++m_AtomicIdCounter;
    for (unsigned int h = 0; h < halves; ++h)
    {
        for (unsigned int r = 0; r < width; ++r)
        {
            // The kill mask is one word in dword 0: moved whatever the pixels.
            SplitResult(s, 8, reply(h, r), 1, 2 * h + r, r != 0, headers[h & 1][r & 1], form.killPixel);
        }
        // Puts the two pieces of a channel back into one whole group, the layout WriteBack
        // expects. It must wait until both pieces of the half have been split.
        for (unsigned int c = 0; width == 2 && c < 4; ++c)
        {
            s.Join(size, s.Group(0, c, h, 2), CSampling::PassQuarter(h, size));
        }
    }
    const CGen4ChannelSerialShaderSymbolTable* table = GetChannelSerialSymbolTable();
    for (unsigned int r = 0; form.killPixel && r < width; ++r)
    {
        for (unsigned int h = 0; h < halves; ++h)
        {
            const uint32_t mask = s.Slot(1, 0, h, r);
            // In mode 1 the mask has the opposite sense, so it is inverted in its own register
            // before the kill reads it. In other modes it is used as returned.
            if (chromaMode == 1)
            {
                CGen4CSALUInstruction* invert = nullptr;
                const RETVAL made = CGen4CSALUInstruction::Create(GetPlatform(), GEN4_CSIL_NOT_UD, 8, 1, false, invert);
                s.Single(invert, made, {mask}, {{mask}}, 2 * h + r, r != 0, true);
            }
            // The kill acts on the dispatch mask register of the payload that belongs to this
            // half, so a two-half shader clears pixels in the right one.
            const uint32_t pixels =
                table != nullptr ? table->m_DispatchRegisters[table->GetPassForPayload(h) & 1] : 0;
            CGen4CSComparisonInstruction* kill = nullptr;
            const RETVAL made =
                CGen4CSComparisonInstruction::Create(GetPlatform(), GEN4_CSIL_DISCARD_KILLPIX, size, 1, kill);
            s.Single(kill, made, {}, {{pixels}, {mask}}, CSampling::PassQuarter(h, size), r != 0);
        }
    }
    s.WriteBack(true);
    return s.Final();
}

// The parameters have no room for the half or the predication, so the gradient sampling sets
// m_FacePass and m_FacePredicated just before the call. The 6 matches the slot that it initialises
// beforehand and sends afterwards.
RETVAL CGen6_0ChannelSerialShaderDecomposer::ComputeSecondDerivatives(SCubeMapDerivatives& face,
                                                                      CGen4LIRInstructionList* list)
{
    return ComputeSecondDerivativesInPass(face, m_FacePass, 6, m_FacePredicated, list);
}

// Sends the derivative sample in eight-pixel pieces. Outside cubes, the sources are the
// coordinates, then source 3, then source 4. The array index has no derivatives, so a 2D array
// sends 3 + 2 + 2 = 7 registers per piece.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSampleInstructionGradient(const CShaderInstruction& instruction,
                                                                                CGen4LIRInstructionList* list)
{
    if (IsIndexed(instruction.GetSourceRegister(1)) || IsIndexed(instruction.GetSourceRegister(2)))
    {
        return RETVAL_FAILURE;
    }
    const SHADER_RESOURCE_TYPE type = GetShaderResourceType(instruction.GetSourceRegister(1).GetRegister());
    SGen6Shape shape;
    // A cube array would need the face, its derivatives and the index in four coordinate slots.
    if (!Gen6ShapeOf(instruction, type, shape) || shape.buffer || (shape.cube && shape.array))
    {
        return RETVAL_FAILURE;
    }
    // The derivatives and the face coordinates take no address modifiers: every source's own are
    // applied in place.
    const CShaderInstruction plain = WithoutAddressModifiers(instruction, true);
    CSampling s(*this, plain, list);
    CStepEmitter& e = s.E();
    const unsigned int size = GetExecutionSize(), width = s.Width(), halves = s.Passes();
    if (width != 1 && width != 2)
    {
        return RETVAL_FAILURE;
    }
    for (unsigned int c = 0; c < shape.Count(); ++c)
    {
        e.LoadSource(0, c);
    }
    for (unsigned int source : {3u, 4u})
    {
        for (unsigned int c = 0; c < shape.c; ++c)
        {
            e.LoadSource(source, c);
        }
    }
    s.LoadDestinations();
    for (unsigned int c = 0; c < shape.Count(); ++c)
    {
        ModifyInPlace(s, instruction, 0, {0, c}, false);
    }
    for (unsigned int source : {3u, 4u})
    {
        for (unsigned int c = 0; c < shape.c; ++c)
        {
            ModifyInPlace(s, instruction, source, {source, c}, false);
        }
    }
    std::vector<CGroup> sources;
    if (shape.cube)
    {
        // Every half selects its own pixels' faces. One half: a compare, IF, transform and ENDIF per
        // face; two halves (a kernel without flow control): each face's transform predicated on the
        // half's own flag.
        const bool blocks = halves == 1;
        for (unsigned int h = 0; h < halves && s.Ok(); ++h)
        {
            s.Call(CubeMapGradientTextureCoordinatesInPass(plain, h, list));
            for (const CGroup& g : std::initializer_list<CGroup>{{3, 3}, {4, 3}, {6, 0}, {6, 1}, {6, 2}, {6, 3}})
            {
                // Each pixel writes these groups only in the pass of its own face, under IF or a
                // predicate. Initialising them first gives the registers a definition that does
                // not depend on a partial write.
                s.Init(s.Group(g.first, g.second, h, width));
            }
            for (unsigned int f = 0; f < 6 && s.Ok(); ++f)
            {
                SStep compare = Step(EFamily::Compare, GEN4_CSIL_CMP_UD);
                compare.comparison = SHADER_COMPARISON_EQ;
                compare.flagDest = 0;
                compare.source[0] = Src(5, 0);
                compare.source[1] = Imm(f);
                // Slot 5 x holds the face number as an integer at this point. A pixel on face 4
                // sets the flag only when f is 4, so exactly one of the six transforms applies to
                // it.
                e.Emit(compare, h);
                if (blocks && s.Ok())
                {
                    s.Call(CreateIf_FInstruction(0, false, list));
                }
                SCubeMapDerivatives face = CGen4ChannelParallelShaderDecomposer::s_CubeMapFaces[f];
                m_FacePass = h;
                m_FacePredicated = !blocks;
                if (s.Ok())
                {
                    s.Call(ComputeSecondDerivatives(face, list));
                }
                // Reset at once, so that a later call of ComputeSecondDerivatives does not inherit
                // this half or its predication.
                m_FacePass = 0;
                m_FacePredicated = false;
                if (blocks && s.Ok())
                {
                    s.Call(CreateEndifInstruction(list));
                }
            }
            // The message takes the face as a float coordinate, so 4 becomes 4.0. This has to wait
            // until the six integer compares are done.
            SStep toFloat = Alu(GEN4_CSIL_D2F);
            toFloat.dest[0] = Src(5, 0);
            toFloat.source[0] = Src(5, 0);
            e.Emit(toFloat, h);
            // Lists each group once. The message list below repeats two of them, so it cannot
            // drive the split without splitting those twice.
            for (const CGroup& g :
                 std::initializer_list<CGroup>{{3, 3}, {4, 3}, {5, 0}, {6, 0}, {6, 1}, {6, 2}, {6, 3}})
            {
                if (width == 2)
                {
                    s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(g.first, g.second, h, 2), 1,
                            CSampling::PassQuarter(h, size));
                }
            }
        }
        // The first three entries are the coordinates, with the face number as the third, matching
        // Count() of 3 for a cube. Two triples of derivatives follow. Only two values exist for
        // each, so the second is repeated to fill the third place.
        sources = {{3, 3}, {4, 3}, {5, 0}, {6, 0}, {6, 2}, {6, 2}, {6, 1}, {6, 3}, {6, 3}};
    }
    else
    {
        for (unsigned int k = 0; k < shape.Count(); ++k)
        {
            sources.push_back({0, k});
        }
        for (unsigned int source : {3u, 4u})
        {
            for (unsigned int c = 0; c < shape.c; ++c)
            {
                sources.push_back({source, c});
            }
        }
        // The cube branch splits inside its own loop over the halves, so only the other shapes are
        // split here. Their list has no repeated group and can be used directly.
        for (unsigned int h = 0; width == 2 && h < halves; ++h)
        {
            for (const CGroup& g : sources)
            {
                s.Split(GEN4_COMMONIL_SPLITREG_FIXED, size, s.Group(g.first, g.second, h, 2), 1,
                        CSampling::PassQuarter(h, size));
            }
        }
    }
    // Cube arrays were refused above, so only 1D and 2D arrays get here.
    if (s.Ok() && shape.array && IsWorkaroundSet(21, 7))
    {
        s.Call(ClampArrayIndexWA(list, type, plain.GetSourceRegister(0)));
    }
    // The address modifiers flag keeps its default of true, which is harmless because `plain` had
    // source 0's flags cleared. No reference is set, since this message does not compare.
    SGen6Message m;
    m.opcode = GEN4_CSIL_MSG_SAMPLE_D;
    m.coordinates = shape.Count();
    m.array = shape.array;
    m.size = 8;
    m.width = 1;
    m.offsets = shape.offsets;
    m.mask = ChannelMask(*this, s, instruction);
    m.resource = instruction.GetSourceRegister(1).GetRegister();
    m.sampler = instruction.GetSourceRegister(2).GetRegister();
    m.atomic = m_AtomicIdCounter;
    const auto reply = [&](unsigned int h, unsigned int r) {
        CRegisters registers;
        for (unsigned int c = 0; c < 4; ++c)
        {
            registers.push_back(s.Slot(0, c, h, r));
        }
        return registers;
    };
    bool headers[2][2] = {};
    for (unsigned int h = 0; h < halves && s.Ok(); ++h)
    {
        for (unsigned int r = 0; r < width; ++r)
        {
            std::vector<CRegisters> registers;
            for (const CGroup& g : sources)
            {
                registers.push_back({s.Slot(g.first, g.second, h, r)});
            }
            SendGen6(*this, s, plain, m, reply(h, r), registers, s.Header(h), 2 * h + r, r != 0,
                     headers[h & 1][r & 1]);
        }
    }
    ++m_AtomicIdCounter;
    // Both pieces of a half are split before its channels are joined, and the joins come before
    // the write-back, which works on whole groups.
    for (unsigned int h = 0; h < halves; ++h)
    {
        for (unsigned int r = 0; r < width; ++r)
        {
            SplitResult(s, 8, reply(h, r), 1, 2 * h + r, r != 0, headers[h & 1][r & 1]);
        }
        for (unsigned int c = 0; width == 2 && c < 4; ++c)
        {
            s.Join(size, s.Group(0, c, h, 2), CSampling::PassQuarter(h, size));
        }
    }
    s.WriteBack(true);
    return s.Final();
}

} // namespace GHAL3D
