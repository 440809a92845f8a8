// CGen6_0ChannelSerialShaderDecomposer: resource queries and buffer loads. The size query (resinfo
// message) with its float conversions and reciprocals, the sample-count query and the sample
// position (sampleinfo message, then the 2x or 4x table), and the untyped raw and structured loads
// of one word per written channel.
#include "GHAL3D/decomposer/ChannelSerialDecomposerSamplingSteps.h"

#include "GHAL3D/decomposer/Gen6ChannelSerialShaderDecomposer.h"
#include "GHAL3D/lir/instructions/Gen6CSLdInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CommonFlowControlInstruction.h"

namespace GHAL3D
{

using namespace cslowering;

namespace
{

// Lowers resource queries and buffer loads through a CSampling object and the step emitter it
// holds. Size, sample-count and sample-position queries share QueryMessages, which sends one
// message per dispatch half and leaves the result in source group 0. Their callers then convert or
// correct the result, or use it to pick a table row, before anything is written back. Buffer loads
// take another path: they compute a byte address and send one load per written channel and half.
// Opcodes and operands that cannot be handled are refused before the first step is emitted.
constexpr unsigned int kRasterizerFile = SHADER_FILE_SAMPLE_INFO;

// Sample offsets from the pixel centre: x, y, 0, 0 per sample.
const float samplePositions2X[2][4] = {{0.25f, 0.25f, 0.0f, 0.0f}, {-0.25f, -0.25f, 0.0f, 0.0f}};
// The row number is the sample index. Sample 2 lies at -0.375 and 0.125, which is -6 and 2
// sixteenths of a pixel. The two zeros fill the z and w channels of the result.
const float samplePositions4X[4][4] = {{-0.125f, -0.375f, 0.0f, 0.0f},
                                       {0.375f, -0.125f, 0.0f, 0.0f},
                                       {-0.375f, 0.125f, 0.0f, 0.0f},
                                       {0.125f, 0.375f, 0.0f, 0.0f}};

// An indexed operand has no fixed register number at this point. The callers put that number
// straight into the message, so they refuse such operands.
bool IsIndexed(const SShaderSourceRegisterToken& token)
{
    return token.HasIndirectRegister() || token.HasIndirectOffset();
}

// The size components a reciprocal query inverts (bit k: component k); false for another type.
bool ReciprocalComponents(SHADER_RESOURCE_TYPE type, unsigned int& mask)
{
    // The element count of an array is left out of the mask, so it is never inverted: a 2D array
    // gives 0x3, covering width and height, and component 2 stays a count. For a type not listed,
    // `mask` is left unchanged.
    switch (type)
    {
    case SHADER_RESOURCE_1D:
    case SHADER_RESOURCE_1D_ARRAY: mask = 0x1; return true;
    case SHADER_RESOURCE_2D:
    case SHADER_RESOURCE_2D_ARRAY:
    case SHADER_RESOURCE_CUBE:
    case SHADER_RESOURCE_CUBE_ARRAY: mask = 0x3; return true;
    case SHADER_RESOURCE_3D: mask = 0x7; return true;
    default: return false;
    }
}

SStep UnaryStep(uint32_t opcode, const SOperand& to, const SOperand& from)
{
    SStep step = Alu(opcode);
    step.dest[0] = to;
    step.source[0] = from;
    return step;
}

// The result goes to flag 0 and to no register. The OnFlag moves that follow read the same flag,
// so no other comparison may come between the two.
SStep Compare(uint32_t opcode, uint32_t comparison, const SOperand& a, const SOperand& b)
{
    SStep step = Step(EFamily::Compare, opcode);
    step.comparison = comparison;
    step.flagDest = 0;
    step.source[0] = a;
    step.source[1] = b;
    return step;
}

// The components of the result the written channels read through the swizzle of IR source `of`.
unsigned int ReadComponents(const CShaderInstruction& instruction, unsigned int of, unsigned int mask)
{
    // For a write mask of 0x3 and a swizzle of wzyx, channel x reads w and channel y reads z, so
    // the result is 0xC.
    unsigned int read = 0;
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(of).GetSwizzle();
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((mask & (1u << c)) != 0)
        {
            read |= 1u << swizzle.Get(c);
        }
    }
    return read;
}

// One query message per half into S0.x-w, then its split (pruning with the header).
void QueryMessages(CGen6_0ChannelSerialShaderDecomposer& d, CSampling& s, const CShaderInstruction& instruction,
                   uint32_t opcode, unsigned int coordinates, unsigned int mask, unsigned int resource,
                   bool addressModifiers, unsigned int atomic)
{
    const unsigned int size = d.GetExecutionSize(), width = s.Width(), halves = s.Passes();
    bool headers[2] = {false, false};
    for (unsigned int h = 0; h < halves && h < 2 && s.Ok(); ++h)
    {
        CGen6CSSampleInstruction* message = nullptr;
        const RETVAL made = CGen6CSSampleInstruction::Create(
            d.GetPlatform(), GEN4_CSIL_OPCODE(opcode), coordinates, false, size, width, halves * width, false, false,
            long(instruction.GetSourceAddressOffset(0)), long(instruction.GetSourceAddressOffset(1)),
            long(instruction.GetSourceAddressOffset(2)), mask, false, SHADER_CHANNEL_X, message);
        // A success status without a message still counts as a failure, so that the CSampling
        // object records it and the null pointer is never used.
        if (!Succeeded(made) || message == nullptr)
        {
            s.Call(Succeeded(made) ? RETVAL_FAILURE : made);
            return;
        }
        // The messages of both halves carry the same id, as the caller advances the counter once
        // per query.
        message->SetAtomicId(atomic);
        message->SetAddressNegate(addressModifiers && instruction.GetSourceRegister(0).GetNegate());
        message->SetAddressAbsolute(addressModifiers && instruction.GetSourceRegister(0).GetAbsolute());
        message->SetResourceIndex(resource);
        std::vector<CRegisters> sources;
        // A sampleinfo query passes 0 coordinates and so has no address operand, nor does it ask
        // for address modifiers.
        if (coordinates != 0)
        {
            sources.push_back(s.Group(0, 0, h, width));
        }
        // Whether a header is needed is asked once the message is fully set up. The answer is kept
        // per half because the split further down needs it too.
        headers[h] = message->IsHeaderRequired();
        if (headers[h])
        {
            sources.push_back({s.Header(h)});
        }
        s.Finish(message, {s.Channels(h, width)}, sources, CSampling::PassQuarter(h, size), false);
    }
    for (unsigned int h = 0; h < halves && h < 2; ++h)
    {
        s.Split(GEN4_COMMONIL_SPLITREG, size, s.Channels(h, width), width, CSampling::PassQuarter(h, size), false,
                true, headers[h]);
    }
}

// The sampleinfo message of the resource in source 0 (colour buffer 0 for the rasterizer).
void SampleInfoMessages(CGen6_0ChannelSerialShaderDecomposer& d, CSampling& s, const CShaderInstruction& instruction,
                        unsigned int atomic)
{
    const SShaderSourceRegisterToken& source = instruction.GetSourceRegister(0);
    const bool rasterizer = source.GetFile() == kRasterizerFile;
    // Asks for all four components, since the callers read both x and w. The rasterizer has an
    // opcode of its own and uses resource 0 instead of the register number.
    QueryMessages(d, s, instruction, rasterizer ? GEN4_CSIL_MSG_SAMPLEINFO_RT : GEN4_CSIL_MSG_SAMPLEINFO, 0, 15,
                  rasterizer ? 0 : source.GetRegister(), false, atomic);
}

} // namespace

// Asks the parent for the stride and gives 0 when there is no parent.
unsigned int CGen6_0ChannelSerialShaderDecomposer::GetShaderResourceStride(unsigned int index,
                                                                           SHADER_REGISTER_FILE file) const
{
    return GetParent() != nullptr ? GetParent()->GetShaderResourceStride(index, file) : 0;
}

// The three accepted opcodes differ in what happens to the integer sizes: SHADER_OPCODE_RESINFO
// copies them, 148 converts them to float, and 150 converts them and inverts those that
// ReciprocalComponents names. The resource type therefore matters for 150 alone, and an
// unsupported type fails before anything is emitted.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeResinfoInstruction(const CShaderInstruction& instruction,
                                                                         CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    if ((ir != 148 && ir != SHADER_OPCODE_RESINFO && ir != 150) || IsIndexed(instruction.GetSourceRegister(1)))
    {
        return RETVAL_FAILURE;
    }
    const unsigned int resource = instruction.GetSourceRegister(1).GetRegister();
    unsigned int reciprocals = 0;
    if (ir == 150 && !ReciprocalComponents(GetShaderResourceType(resource), reciprocals))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    CStepEmitter& e = s.E();
    e.LoadSource(0, 0);
    s.LoadDestinations();
    // Normally the message returns just the components that the written channels read through the
    // swizzle. With the workaround set it returns all four, and the unused ones are simply not
    // read.
    const unsigned int mask = IsWorkaroundSet(25, 0) ? 15u : ReadComponents(instruction, 1, e.Mask());
    QueryMessages(*this, s, instruction, GEN4_CSIL_GEN6_RESINFO, 1, mask, resource, true, m_AtomicIdCounter);
    ++m_AtomicIdCounter;
    const SShaderSwizzle swizzle = instruction.GetSourceRegister(1).GetSwizzle();
    // Conversion happens per returned component, in place, so a swizzle that repeats a component
    // still converts it once. The predicate must not act until the final moves, which need
    // finished values.
    if (e.Predicated())
    {
        // The results in place, then the predicated moves.
        for (unsigned int k = 0; k < 4; ++k)
        {
            if ((mask & (1u << k)) == 0 || ir == SHADER_OPCODE_RESINFO)
            {
                continue;
            }
            // The conversion has to precede the reciprocal, which works on floats: a width of 256
            // becomes 256.0 and then 0.00390625.
            e.Round(UnaryStep(GEN4_CSIL_UD2F, Src(0, k), Src(0, k)));
            if ((reciprocals & (1u << k)) != 0)
            {
                e.Round(UnaryStep(GEN4_CSIL_FINV, Src(0, k), Src(0, k)));
            }
        }
        s.WriteBack(true, false);
        return s.Final();
    }
    for (unsigned int h = 0; h < s.Passes(); ++h)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((e.Mask() & (1u << c)) == 0)
            {
                continue;
            }
            // The plain query keeps integer sizes, so the bits are copied without conversion.
            if (ir == SHADER_OPCODE_RESINFO)
            {
                SStep copy = Step(EFamily::Copy, GEN4_COMMONIL_COPYREG);
                copy.dest[0] = Dst(0, c);
                copy.source[0] = Src(0, swizzle.Get(c));
                e.Emit(copy, h);
            }
            else
            {
                e.Emit(UnaryStep(GEN4_CSIL_UD2F, Dst(0, c), Src(0, swizzle.Get(c))), h);
            }
        }
    }
    for (unsigned int h = 0; h < s.Passes(); ++h)
    {
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The test uses the component the swizzle picks, not the destination channel. For a 2D
            // array with an identity swizzle, channel z reads component 2, which is not in 0x3, so
            // the element count stays as it is.
            if ((e.Mask() & (1u << c)) != 0 && (reciprocals & (1u << swizzle.Get(c))) != 0)
            {
                e.Emit(UnaryStep(GEN4_CSIL_FINV, Dst(0, c), Dst(0, c)), h);
            }
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((e.Mask() & (1u << c)) != 0)
        {
            e.Store(0, c);
        }
    }
    return s.Final();
}

// Produces the sample count in x and 0 in the other channels. The count starts as component x of
// the message and is then corrected by tests on x and w. Opcode 151 returns it as a float and 152
// as an integer.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSampleinfoInstruction(const CShaderInstruction& instruction,
                                                                            CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    if ((ir != 151 && ir != 152) || IsIndexed(instruction.GetSourceRegister(0)))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    CStepEmitter& e = s.E();
    s.LoadDestinations();
    SampleInfoMessages(*this, s, instruction, m_AtomicIdCounter);
    ++m_AtomicIdCounter;
    const bool shifted = IsWorkaroundSet(45, 6);
    // Where the comparison holds for a lane, x of that lane is overwritten with `count`; other
    // lanes keep their value. Later calls can thus override earlier ones, which makes their order
    // significant.
    const auto when = [&](uint32_t comparison, unsigned int component, uint32_t value, uint32_t count) {
        e.Round(Compare(GEN4_CSIL_CMP_D, comparison, Src(0, component), Imm(value)));
        e.Round(OnFlag(MoveImmediate(Src(0, 0), count), 0, false));
    };
    if (shifted)
    {
        // Has to run first. It turns an x of 2 into 4, and the next test may itself write 2 into
        // x, which must stay 2.
        when(SHADER_COMPARISON_EQ, 0, 2, 4);
    }
    when(SHADER_COMPARISON_GE, 3, shifted ? 4 : 3, 2);
    if (IsWorkaroundSet(53, 1))
    {
        // The value tested is one below the threshold of the test above, 2 against 3 or, shifted,
        // 3 against 4. The two therefore never apply to the same lane.
        when(SHADER_COMPARISON_EQ, 3, shifted ? 3 : 2, 0);
    }
    if (ir == 151)
    {
        // Converted after the tests, because they write integer counts into x.
        e.Round(UnaryStep(GEN4_CSIL_UD2F, Src(0, 0), Src(0, 0)));
    }
    for (unsigned int k = 1; k < 4; ++k)
    {
        // Clearing must wait until here, as the tests above read w.
        e.Round(MoveImmediate(Src(0, k), 0));
    }
    s.WriteBack(true, false, 0);
    return s.Final();
}

// Looks up the offset of a sample from the pixel centre. Component w of the sampleinfo message
// tells which table applies, and channel x of source 1 is the sample index. Each lane is resolved
// by comparison, so lanes may ask for different samples.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeSampleposInstruction(const CShaderInstruction& instruction,
                                                                           CGen4LIRInstructionList* list)
{
    if (instruction.GetOpcode() != SHADER_OPCODE_SAMPLEPOS || IsIndexed(instruction.GetSourceRegister(0)))
    {
        return RETVAL_FAILURE;
    }
    CSampling s(*this, instruction, list);
    CStepEmitter& e = s.E();
    e.LoadSource(1, 0);
    s.LoadDestinations();
    // The result in S2.x-w.
    for (unsigned int k = 0; k < 4; ++k)
    {
        // The zeros are the default. A lane whose w matches neither table, or whose index is
        // beyond the table, is touched by no later move and returns 0.
        e.Round(MoveImmediate(Src(2, k), 0));
    }
    SampleInfoMessages(*this, s, instruction, 0);
    ++m_AtomicIdCounter;
    const bool shifted = IsWorkaroundSet(45, 6);
    const SShaderSourceRegisterToken& index = instruction.GetSourceRegister(1);
    const unsigned int size = GetExecutionSize(), width = s.Width();
    for (unsigned int h = 0; h < s.Passes() && s.Ok(); ++h)
    {
        for (unsigned int table = 0; table < 2 && s.Ok(); ++table)
        {
            const unsigned int samples = table == 0 ? 2 : 4;
            // The code in w is 3 for two samples and 1 for four, or 4 and 2 when shifted. This
            // agrees with the thresholds in the sample-count query.
            const uint32_t code = (table == 0 ? 3u : 1u) + (shifted ? 1u : 0u);
            const CRegisters w = s.Group(0, 3, h, width);
            s.Call(AppendImmediateIf(w.data(), GEN4_COMMONIL_IF_D_CMP_IMM, SHADER_COMPARISON_EQ, code,
                                     CSampling::PassQuarter(h, size), list));
            for (unsigned int sample = 0; sample < samples; ++sample)
            {
                // Compares the index with each row number in turn. In the 4x table, a lane with
                // index 2 matches on the third round alone and receives -0.375 and 0.125. The
                // compare carries the index's modifiers, so no separate move is needed.
                e.Emit(Compare(GEN4_CSIL_CMP_D, SHADER_COMPARISON_EQ,
                               Modified(Src(1, 0), index.GetNegate(), index.GetAbsolute()), Imm(sample)),
                       h);
                const float* row = table == 0 ? samplePositions2X[sample] : samplePositions4X[sample];
                for (unsigned int k = 0; k < 4; ++k)
                {
                    e.Emit(OnFlag(MoveImmediate(Src(2, k), FloatBits(row[k])), 0, false), h);
                }
            }
            if (s.Ok())
            {
                // Closes the IF of this table before the one for the next table opens, so the two
                // blocks stay side by side and are not nested.
                s.Call(CreateEndifInstruction(list));
            }
        }
    }
    s.WriteBack(true, false, 0, 2);
    return s.Final();
}

// Loads up to four words from a raw or structured buffer. Source 0 holds the byte address of a raw
// load; a structured load has the element index there, the byte offset in source 1 and the buffer
// in source 2. Structured addresses are first reduced to a byte address in S0.x, after which both
// forms share the same code.
RETVAL CGen6_0ChannelSerialShaderDecomposer::DecomposeLdRawOrStructuredInstruction(
    const CShaderInstruction& instruction, CGen4LIRInstructionList* list)
{
    const unsigned int ir = instruction.GetOpcode();
    if (ir != SHADER_OPCODE_LD_RAW && ir != SHADER_OPCODE_LD_STRUCTURED)
    {
        return RETVAL_FAILURE;
    }
    const bool structured = ir == SHADER_OPCODE_LD_STRUCTURED;
    const SShaderSourceRegisterToken& buffer = instruction.GetSourceRegister(structured ? 2 : 1);
    // A buffer the load cannot name would read buffer 0.
    if (buffer.GetFile() != SHADER_FILE_RESOURCE || IsIndexed(buffer) ||
        buffer.GetRegister() > CGen6CSLdInstruction::kLastResourceIndex)
    {
        return RETVAL_FAILURE;
    }
    const GEN4_CSIL_OPCODE opcode = structured ? GEN4_CSIL_LD_STRUCTURED : GEN4_CSIL_LD_RAW;
    CSampling s(*this, instruction, list);
    CStepEmitter& e = s.E();
    const unsigned int sources = structured ? 2 : 1;
    for (unsigned int j = 0; j < sources; ++j)
    {
        e.LoadSource(j, 0);
        const SShaderSourceRegisterToken& token = instruction.GetSourceRegister(j);
        // Addresses are integers, so the modifiers are applied by an integer move, in place and
        // before any arithmetic reads the value.
        if (token.GetNegate() || token.GetAbsolute())
        {
            SStep move = UnaryStep(GEN4_CSIL_MOV_D, Src(j, 0), Modified(Src(j, 0), token.GetNegate(), token.GetAbsolute()));
            e.Round(move);
        }
    }
    s.LoadDestinations();
    // S3.y the stride, S3.x each word's address.
    const SOperand stride = Src(3, 1), address = Src(3, 0);
    if (structured)
    {
        e.Round(MoveImmediate(stride, GetShaderResourceStride(buffer.GetRegister(), SHADER_REGISTER_FILE(buffer.GetFile()))));
        // Computes stride times index plus offset into S0.x. A stride of 16, index 3 and offset 4
        // give byte 52.
        SStep mad = Alu(GEN4_CSIL_MAD_32_D);
        mad.dest[0] = Src(0, 0);
        mad.source[0] = stride;
        mad.source[1] = Src(0, 0);
        mad.source[2] = Src(1, 0);
        e.Round(mad);
    }
    const unsigned int size = GetExecutionSize(), width = s.Width(), halves = s.Passes();
    const SShaderSwizzle swizzle = buffer.GetSwizzle();
    for (unsigned int c = 0; c < 4 && s.Ok(); ++c)
    {
        if ((e.Mask() & (1u << c)) == 0)
        {
            continue;
        }
        const unsigned int k = swizzle.Get(c);
        // Words are 4 bytes apart, so with a base of 52 and a swizzle that picks z, k is 2 and the
        // address is 60. The sum goes to S3.x because S0.x must keep the base for the remaining
        // channels.
        e.Round(Binary(GEN4_CSIL_ADD_D, address, Src(0, 0), Imm(4 * k)));
        // A predicated load lands in S4.c and moves under the predicate.
        const SOperand into = e.Predicated() ? Src(4, c) : Dst(0, c);
        for (unsigned int h = 0; h < halves && s.Ok(); ++h)
        {
            CGen6CSLdInstruction* load = nullptr;
            const RETVAL made = CGen6CSLdInstruction::Create(opcode, size, width, halves * width, false, load);
            if (!Succeeded(made) || load == nullptr)
            {
                s.Call(Succeeded(made) ? RETVAL_FAILURE : made);
                break;
            }
            load->SetResourceIndex(buffer.GetRegister());
            load->SetRegFile(SHADER_REGISTER_FILE(buffer.GetFile()));
            const uint32_t* to = e.OperandRegisters(into, h);
            const uint32_t* from = e.OperandRegisters(address, h);
            // The load reads the address registers of this half and then its header, and fills one
            // register set for a single channel.
            s.Finish(load, {CRegisters(to, to + width)}, {CRegisters(from, from + width), {s.Header(h)}},
                     CSampling::PassQuarter(h, size), false);
        }
        if (e.Predicated())
        {
            // Lanes with the predicate off keep the destination value loaded earlier. The integer
            // move passes the loaded bits on unchanged, whatever type they hold.
            e.LoadPredicate(c);
            SStep move = e.LikeIR(Alu(GEN4_CSIL_MOV_D));
            move.dest[0] = Dst(0, c);
            move.source[0] = into;
            e.Round(move);
        }
    }
    for (unsigned int c = 0; c < 4; ++c)
    {
        if ((e.Mask() & (1u << c)) != 0)
        {
            // Storing waits until the loads of all channels are emitted, so the results reach the
            // destination together at the end.
            e.Store(0, c);
        }
    }
    return s.Final();
}

} // namespace GHAL3D
