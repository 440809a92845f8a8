// The channel-serial sampler messages (render cores 3 to 7) and the register join in the lane model,
// as the instruction definitions give them:
// - a message's register sources are positional: the m coordinates, then by form the bias or level
//   (69-71, 74-76, 80-84) and the reference (77-84: after the bias or level, else after the
//   coordinates), last the header; the generation 6 layout (97-100: one to four parameter slots;
//   107-111: four slots, then the reference of 108, 110, 111, then the bias or level of 107, 109,
//   110, 111) likewise; lane j of an execution size E message is pixel 8q + j (q its
//   quarter control), read from lane j of each source;
// - the address modifiers apply to the coordinates (float, on the sign bit), the reference modifiers
//   to the reference; the texel offsets, resource and sampler come from the instruction;
// - the setup's sampler answers each pixel; channel c of pixel lane j goes to lane 8Nc + j of the
//   reply (N registers per channel: the paired forms two, whatever the register width), the other
//   lanes are not written; an undefined bias, level or reference makes that pixel's reply undefined,
//   the coordinates reach the sampler with their definedness (it reads those its resource has);
// - texel loads (88-91, 95, 96: integer coordinates with integer address modifiers, then the level
//   but for buffers) and size queries (92, 94, 112: the level) go to the sampler the same way, the
//   message's opcode telling them apart;
// - the gradient forms carry after the coordinates all d/dx then all d/dy (72, 73) or, after the
//   four slots, d/dx and d/dy per coordinate (101-103);
// - the kill-pixel forms (85-87, 104-106: the coordinates, then the header; eight pixels) answer
//   the four channels and, in a fifth register, the sampler's kill mask: bit j of dword 0 for pixel
//   lane j, from the setup's killBit; the rest of that word is not the mask and is written as junk,
//   the other lanes of the register stay as they were;
// - a message without a sampler is not run;
// - the render core 8 messages (96, 112 to 137) carry their parameters in order: the coordinates
//   (the coordinate count, array index last), then by opcode the level (96 none, 112 the level
//   alone, 113 and 118), the level and sample index (114), the bias (116), the reference (120),
//   the reference and then the bias or level (122, 123), or all x then all y derivatives of the
//   coordinates but the array index (117); 133 and 134 none; last the header, present when an offset
//   is non-zero, the requested channel mask is not 15, or the opcode is 133 or 134. The address
//   modifiers apply to the coordinates (integers for 96, 112 to 114), the reference ones to the
//   reference. Only the requested channels are written (channel c at registers N c of the reply);
//   the kill-pixel sample (129), the sample index (114) and the sample information (133, 134) are
//   not run;
// - a register join (COMMONIL 30) copies its sources' registers, in order, into its destination.
#include "GHAL3D/lir/instructions/Gen4CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CSSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen4CommonJoinInstruction.h"
#include "tests/lir/support/LIRInterpreterLanes.h"
#include "tests/lir/support/LIRInterpreterSampling.h"

using namespace GHAL3D;

namespace lirtest
{

namespace
{

struct SForm
{
    unsigned int coordinates = 0;
    bool level = false, reference = false;
    bool referenceFirst = false;
    bool integer = false; // integer coordinates (texel loads)
    // Gradients: none, all d/dx then all d/dy (generation 4), or per coordinate d/dx, d/dy (generation 6
    // layout), for `gradients` coordinates.
    enum EGradients : uint8_t
    {
        kNone,
        kBlocks,
        kPairs,
    } order = kNone;
    unsigned int gradients = 0;
    bool killPixel = false; // a fifth reply register with the kill mask
};

bool FormOf(uint32_t op, SForm& f)
{
    if (op >= GEN4_CSIL_SAMPLE1 && op <= GEN4_CSIL_SAMPLE3)
    {
        f = {op - GEN4_CSIL_SAMPLE1 + 1, false, false};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_B && op <= GEN4_CSIL_SAMPLE3_B)
    {
        f = {op - GEN4_CSIL_SAMPLE1_B + 1, true, false};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_L && op <= GEN4_CSIL_SAMPLE3_L)
    {
        f = {op - GEN4_CSIL_SAMPLE1_L + 1, true, false};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_C && op <= GEN4_CSIL_SAMPLE3_C)
    {
        f = {op - GEN4_CSIL_SAMPLE1_C + 1, false, true};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_BC && op <= GEN4_CSIL_SAMPLE2_BC)
    {
        f = {op - GEN4_CSIL_SAMPLE1_BC + 1, true, true};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_LC && op <= GEN4_CSIL_SAMPLE3_LC)
    {
        f = {op - GEN4_CSIL_SAMPLE1_LC + 1, true, true};
    }
    else if (op >= GEN4_CSIL_GEN6_SAMPLE1 && op <= GEN4_CSIL_GEN6_SAMPLE4)
    {
        f = {op - GEN4_CSIL_GEN6_SAMPLE1 + 1, false, false};
    }
    else if (op >= GEN4_CSIL_GEN6_SAMPLE_B && op <= GEN4_CSIL_GEN6_SAMPLE_LC)
    {
        const bool level = op != GEN4_CSIL_GEN6_SAMPLE_C;
        const bool reference = op == GEN4_CSIL_GEN6_SAMPLE_C || op >= GEN4_CSIL_GEN6_SAMPLE_BC;
        f = {4, level, reference, reference};
    }
    else if (op == GEN4_CSIL_SAMPLE2_G || op == GEN4_CSIL_SAMPLE3_G)
    {
        const unsigned int n = op == GEN4_CSIL_SAMPLE2_G ? 2 : 3;
        f = {n, false, false, false, false, SForm::kBlocks, n};
    }
    else if (op >= GEN4_CSIL_GEN6_SAMPLE1_G && op <= GEN4_CSIL_GEN6_SAMPLE3_G)
    {
        f = {4, false, false, false, false, SForm::kPairs, op - GEN4_CSIL_GEN6_SAMPLE1_G + 1};
    }
    else if (op >= GEN4_CSIL_LOAD1 && op <= GEN4_CSIL_LOAD3)
    {
        f = {op - GEN4_CSIL_LOAD1 + 1, true, false, false, true};
    }
    else if (op == GEN4_CSIL_LOAD_BUFFER || op == GEN4_CSIL_GEN6_LD_BUFFER)
    {
        f = {1, false, false, false, true};
    }
    else if (op == GEN4_CSIL_GEN6_LD)
    {
        f = {3, true, false, false, true};
    }
    else if (op == GEN4_CSIL_RESINFO_F || op == GEN4_CSIL_RESINFO_UD || op == GEN4_CSIL_GEN6_RESINFO)
    {
        f = {0, true, false, false, true};
    }
    else if (op >= GEN4_CSIL_SAMPLE1_KILLPIX && op <= GEN4_CSIL_SAMPLE3_KILLPIX)
    {
        f = {op - GEN4_CSIL_SAMPLE1_KILLPIX + 1, false, false};
        f.killPixel = true;
    }
    else if (op >= GEN4_CSIL_GEN6_SAMPLE1_KILLPIX && op <= GEN4_CSIL_GEN6_SAMPLE3_KILLPIX)
    {
        f = {op - GEN4_CSIL_GEN6_SAMPLE1_KILLPIX + 1, false, false};
        f.killPixel = true;
    }
    else
    {
        return false;
    }
    return true;
}

// Integer modifiers: absolute value first, then the negation, in two's complement.
SLIRWord IntegerModified(SLIRWord word, bool negate, bool absolute)
{
    int32_t v = int32_t(word.value);
    v = absolute && v < 0 ? int32_t(0u - uint32_t(v)) : v;
    word.value = negate ? 0u - uint32_t(v) : uint32_t(v);
    return word;
}

SLIRWord Modified(SLIRWord word, bool negate, bool absolute)
{
    word.value = absolute ? word.value & 0x7FFFFFFFu : word.value;
    word.value = negate ? word.value ^ 0x80000000u : word.value;
    return word;
}

// The parameters of a render core 8 message after its coordinates, by opcode; false for one not run.
struct SGen6Form
{
    bool integer = false, level = false, reference = false, gradients = false;
    bool levelOnly = false; // the size query: the level is the one parameter
};

bool Gen6FormOf(uint32_t op, SGen6Form& f)
{
    switch (op)
    {
    case GEN4_CSIL_GEN6_LD_BUFFER: f.integer = true; return true;
    case GEN4_CSIL_GEN6_RESINFO: f.integer = f.level = f.levelOnly = true; return true;
    case GEN4_CSIL_MSG_LD: f.integer = f.level = true; return true;
    case GEN4_CSIL_MSG_SAMPLE:
    case GEN4_CSIL_MSG_TYPE8:
    case GEN4_CSIL_MSG_TYPE9: return true;
    case GEN4_CSIL_MSG_SAMPLE_B:
    case GEN4_CSIL_MSG_SAMPLE_L: f.level = true; return true;
    case GEN4_CSIL_MSG_SAMPLE_C: f.reference = true; return true;
    case GEN4_CSIL_MSG_SAMPLE_B_C:
    case GEN4_CSIL_MSG_SAMPLE_L_C: f.reference = f.level = true; return true;
    case GEN4_CSIL_MSG_SAMPLE_D: f.gradients = true; return true;
    default: return false;
    }
}

void RunGen6Sample(const CGen6CSSampleInstruction& i, ILIRLaneMachine& m)
{
    SGen6Form form;
    if (!Gen6FormOf(i.GetOpcode(), form))
    {
        m.FailRun(LaneName(i) + ": sampler message " + std::to_string(unsigned(i.GetOpcode())) + " is not run");
    }
    const unsigned int n = form.levelOnly ? 0 : i.GetCoordinateCount();
    const unsigned int spatial = i.GetArrayFlag() && n > 0 ? n - 1 : n;
    int64_t offsets[3] = {0, 0, 0};
    i.GetAddressOffsetImmediate(offsets[0], offsets[1], offsets[2]);
    const unsigned int mask = i.GetRequestedChannelMask();
    const bool header = offsets[0] != 0 || offsets[1] != 0 || offsets[2] != 0 || mask != 15;
    const unsigned int parameters =
        n + (form.level ? 1 : 0) + (form.reference ? 1 : 0) + (form.gradients ? 2 * spatial : 0);
    if (n > 4 || i.m_RegSourceCount != parameters + (header ? 1 : 0) || i.m_RegDestCount != 1)
    {
        m.FailRun(LaneName(i) + " has " + std::to_string(i.m_RegSourceCount) + " sources, its message takes " +
                  std::to_string(parameters + (header ? 1 : 0)));
    }
    if (!m.Setup().sampler)
    {
        m.FailRun(LaneName(i) + " without a sampler");
    }
    const unsigned int registers = i.GetChannelRegisterCount();
    if (i.m_pDestSize[i.RegDest(0)] != 4 * registers || i.m_ExecutionSize > 8 * registers)
    {
        m.FailRun(LaneName(i) + " has a reply that does not hold four channels of its pixels");
    }
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        SLIRSampleMessage message;
        message.opcode = i.GetOpcode();
        message.channel = 8 * unsigned(i.m_QuarterControl) + lane;
        message.resource = i.GetResourceIndex();
        message.sampler = i.GetSamplerIndex();
        bool defined = true;
        for (unsigned int c = 0; c < n; ++c)
        {
            const SLIRWord word = m.Source(i, c, lane);
            message.coordinates[c] = form.integer ? IntegerModified(word, i.GetAddressNegate(), i.GetAddressAbsolute())
                                                  : Modified(word, i.GetAddressNegate(), i.GetAddressAbsolute());
        }
        unsigned int next = n;
        if (form.reference)
        {
            message.hasReference = true;
            message.reference = Modified(m.Source(i, next++, lane), i.GetReferenceNegate(), i.GetReferenceAbsolute());
            defined = defined && message.reference.defined;
        }
        if (form.level)
        {
            message.hasLevel = true;
            message.level = m.Source(i, next++, lane);
            defined = defined && message.level.defined;
        }
        message.hasGradients = form.gradients;
        for (unsigned int k = 0; form.gradients && k < spatial && k < 3; ++k)
        {
            message.ddx[k] = m.Source(i, n + k, lane);
            message.ddy[k] = m.Source(i, n + spatial + k, lane);
        }
        for (unsigned int k = 0; k < 3; ++k)
        {
            message.offsets[k] = offsets[k];
        }
        const std::array<uint32_t, 4> answer = defined ? m.Setup().sampler(message) : std::array<uint32_t, 4>{};
        for (unsigned int c = 0; c < 4; ++c)
        {
            if ((mask & (1u << c)) != 0)
            {
                m.Write(i, 0, 8 * registers * c + lane, SLIRWord{answer[c], defined});
            }
        }
    }
}

bool RunSample(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    if (const auto* six = dynamic_cast<const CGen6CSSampleInstruction*>(&instruction))
    {
        RunGen6Sample(*six, m);
        return true;
    }
    const auto& i = static_cast<const CGen4CSSampleInstruction&>(instruction);
    SForm form;
    if (!FormOf(i.GetOpcode(), form))
    {
        m.FailRun(LaneName(i) + ": sampler message " + std::to_string(unsigned(i.GetOpcode())) + " is not run");
    }
    const unsigned int sources =
        form.coordinates + (form.level ? 1 : 0) + (form.reference ? 1 : 0) + 2 * form.gradients + 1;
    if (i.m_RegSourceCount != sources || i.m_RegDestCount != 1)
    {
        m.FailRun(LaneName(i) + " has " + std::to_string(i.m_RegSourceCount) + " sources, its form takes " +
                  std::to_string(sources));
    }
    if (!m.Setup().sampler)
    {
        m.FailRun(LaneName(i) + " without a sampler");
    }
    const unsigned int n = i.GetChannelRegisterCount();
    if (i.m_pDestSize[i.RegDest(0)] != (form.killPixel ? 5 : 4) * n || i.m_ExecutionSize > 8 * n)
    {
        m.FailRun(LaneName(i) + " has a reply that does not hold the channels of its pixels");
    }
    if (form.killPixel && (i.m_ExecutionSize != 8 || n != 1 || !m.Setup().killBit))
    {
        m.FailRun(LaneName(i) + ": a pixel-kill sample is one register of eight pixels, answered by a kill bit");
    }
    uint32_t killMask = 0;
    bool killDefined = true;
    int64_t offsets[3] = {0, 0, 0};
    i.GetAddressOffsetImmediate(offsets[0], offsets[1], offsets[2]);
    for (unsigned int lane = 0; lane < i.m_ExecutionSize; ++lane)
    {
        SLIRSampleMessage message;
        message.opcode = i.GetOpcode();
        message.channel = 8 * unsigned(i.m_QuarterControl) + lane;
        message.resource = i.GetResourceIndex();
        message.sampler = i.GetSamplerIndex();
        bool defined = true;
        for (unsigned int c = 0; c < form.coordinates; ++c)
        {
            const SLIRWord word = m.Source(i, c, lane);
            message.coordinates[c] = form.integer ? IntegerModified(word, i.GetAddressNegate(), i.GetAddressAbsolute())
                                                  : Modified(word, i.GetAddressNegate(), i.GetAddressAbsolute());
        }
        const unsigned int level = form.coordinates + (form.referenceFirst ? 1 : 0);
        const unsigned int reference = form.coordinates + (form.level && !form.referenceFirst ? 1 : 0);
        if (form.level)
        {
            message.hasLevel = true;
            message.level = m.Source(i, level, lane);
            defined = defined && message.level.defined;
        }
        if (form.reference)
        {
            message.hasReference = true;
            message.reference =
                Modified(m.Source(i, reference, lane), i.GetReferenceNegate(), i.GetReferenceAbsolute());
            defined = defined && message.reference.defined;
        }
        for (unsigned int k = 0; k < 3; ++k)
        {
            message.offsets[k] = offsets[k];
        }
        message.hasGradients = form.gradients != 0;
        for (unsigned int k = 0; k < form.gradients; ++k)
        {
            const bool pairs = form.order == SForm::kPairs;
            message.ddx[k] = m.Source(i, form.coordinates + (pairs ? 2 * k : k), lane);
            message.ddy[k] = m.Source(i, form.coordinates + (pairs ? 2 * k + 1 : form.gradients + k), lane);
        }
        message.killPixel = form.killPixel;
        const std::array<uint32_t, 4> answer = defined ? m.Setup().sampler(message) : std::array<uint32_t, 4>{};
        for (unsigned int c = 0; c < 4; ++c)
        {
            m.Write(i, 0, 8 * n * c + lane, SLIRWord{answer[c], defined});
        }
        if (form.killPixel)
        {
            killDefined = killDefined && defined;
            killMask |= defined && m.Setup().killBit(message) ? 1u << lane : 0u;
        }
    }
    if (form.killPixel)
    {
        m.Write(i, 0, 8 * 4, SLIRWord{killMask | 0xA55A5A00u, killDefined});
    }
    return true;
}

bool RunJoin(const CGen4LIRInstruction& i, ILIRLaneMachine& m)
{
    const auto* join = dynamic_cast<const CGen4CommonJoinInstruction*>(&i);
    if (join == nullptr || join->GetOpcode() != GEN4_COMMONIL_JOINREG || i.m_RegDestCount != 1)
    {
        return false;
    }
    const unsigned int d = i.RegDest(0);
    unsigned int next = 0;
    for (unsigned int s = 0; s < i.m_RegSourceCount; ++s)
    {
        const unsigned int operand = i.RegSource(s);
        for (unsigned int r = 0; r < i.m_pSourceSize[operand]; ++r, ++next)
        {
            if (next >= i.m_pDestSize[d])
            {
                m.FailRun(LaneName(i) + " has more part registers than destination registers");
            }
            m.SetRegister(i.m_pDestSlots[i.m_pDestFirstSlot[d] + next],
                          m.Register(i.m_pSourceSlots[i.m_pSourceFirstSlot[operand] + r]));
        }
    }
    return true;
}

[[maybe_unused]] const bool kAdded = AddLaneHandler(GEN4_LIR_CS_SAMPLE, kAnyLaneOpcode, &RunSample) &&
                                     AddLaneHandler(GEN4_LIR_JOIN, kAnyLaneOpcode, &RunJoin);

} // namespace

} // namespace lirtest
