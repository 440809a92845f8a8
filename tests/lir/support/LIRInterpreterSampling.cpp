// The fake sampler of the LIR interpreter: the channel-parallel sampler messages by their definitions.
// The render core 8 messages (CGen6CPSampleInstruction) carry after the coordinates (m1, with the
// address modifiers; integers for 90 and 108): 90 the level in the coordinates' w (without the
// negate), 91 the level from the coordinates' w, 92 the level from x of the second operand, 93 the
// reference (x of the second operand, with the reference modifiers) at level 0, 111 the reference
// and the level from the coordinates' w, 95 the reference (x of the second operand) and the level
// (x of the third), 94 the x and y derivatives of each coordinate (second and third operands), 112
// nothing; levels and derivatives take no modifiers. 108's sample index is not run. 98 (resinfo) is
// an integer message whose level is the first operand's x (with the address modifiers); 109
// (sampleinfo) has the header alone and no coordinates.
// The raw and structured loads (CGen6CPLdInstruction) read, per component c, the buffer dword at the
// byte address in component c of the address operand shifted right by 2 (a dword scattered read of
// the resource's surface).
#include "tests/lir/support/LIRInterpreterSampling.h"

#include "GHAL3D/lir/instructions/Gen4CPSampleInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPLdInstruction.h"
#include "GHAL3D/lir/instructions/Gen6CPSampleInstruction.h"
#include "tests/lir/support/LIRInterpreterFlow.h"

#include <string>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

constexpr uint32_t kFloat = G4HDL::EU_REGISTER_TYPE_F;
constexpr uint32_t kInteger = G4HDL::EU_REGISTER_TYPE_D;

// Register operands before the header, per opcode; 0 for an opcode that is no message here.
unsigned int Operands(unsigned int opcode)
{
    switch (opcode)
    {
    case 90: case 91: case 97: case 98: case 99: case 101: case 106:
        return 1;
    case 93: case 96: case 102: case 103: case 105:
        return 2;
    case 94: case 104:
        return 3;
    default:
        return 0;
    }
}

// Register operands before the header of a render core 8 message; false for one that is not run.
bool Gen6Operands(unsigned int opcode, unsigned int& operands)
{
    switch (opcode)
    {
    case 109:
        operands = 0;
        return true;
    case 90: case 91: case 98: case 112:
        operands = 1;
        return true;
    case 92: case 93: case 111:
        operands = 2;
        return true;
    case 94: case 95:
        operands = 3;
        return true;
    default:
        return false;
    }
}

class CMessage
{
public:
    CMessage(const CGen4CPSampleInstruction& i, ICPArithmeticMachine& m) : m_I(i), m_M(m) {}

    // Register source n (counted among the register sources) through its swizzle.
    CLIRWords Source(unsigned int n)
    {
        const unsigned int k = m_I.RegSource(n);
        if (m_I.m_pSourceSize[k] == 0)
        {
            m_M.FailRun("a sampler operand without registers");
        }
        if (m_I.m_pReplicateVector[n] != 0 || m_I.m_pReplicateScalar[n] != 0)
        {
            m_M.FailRun("replicated sampler operands are not run");
        }
        const CLIRWords raw = m_M.ReadOperand(m_I, k, 0);
        CLIRWords out;
        for (unsigned int c = 0; c < 4; ++c)
        {
            out[c] = raw[(m_I.m_pSwizzle[k] >> (2 * c)) & 3u];
        }
        return out;
    }
    static SLIRWord Modified(SLIRWord w, uint32_t type, bool negate, bool absolute)
    {
        return {ModifiedWord(w.value, type, negate, absolute), w.defined};
    }
    CLIRWords Address(unsigned int n, uint32_t type)
    {
        CLIRWords words = Source(n);
        for (SLIRWord& w : words)
        {
            w = Modified(w, type, m_I.GetAddressNegate(), m_I.GetAddressAbsolute());
        }
        return words;
    }
    SLIRWord Reference(SLIRWord w) const
    {
        return Modified(w, kFloat, m_I.GetReferenceNegate(), m_I.GetReferenceAbsolute());
    }

private:
    const CGen4CPSampleInstruction& m_I;
    ICPArithmeticMachine& m_M;
};

bool Defined(const SLIRSampleMessage& s)
{
    for (const SLIRWord& w : s.coordinates)
    {
        if (!w.defined)
        {
            return false;
        }
    }
    for (unsigned int c = 0; c < 3; ++c)
    {
        if (s.hasGradients && (!s.ddx[c].defined || !s.ddy[c].defined))
        {
            return false;
        }
    }
    return (!s.hasLevel || s.level.defined) && (!s.hasReference || s.reference.defined);
}

} // namespace

bool ExecuteCPSample(const CGen4LIRInstruction& instruction, ICPArithmeticMachine& machine, const LIRSampler& sampler,
                     unsigned int channel)
{
    const auto* sample = dynamic_cast<const CGen4CPSampleInstruction*>(&instruction);
    if (sample == nullptr)
    {
        return false;
    }
    const CGen4CPSampleInstruction& i = *sample;
    const unsigned int opcode = static_cast<unsigned int>(i.GetOpcode());
    const bool gen6 = dynamic_cast<const CGen6CPSampleInstruction*>(&instruction) != nullptr;
    unsigned int operands = gen6 ? 0 : Operands(opcode);
    if (gen6 ? !Gen6Operands(opcode, operands) : operands == 0)
    {
        machine.FailRun("sampler message " + std::to_string(opcode) + " is not run");
    }
    if (i.m_RegSourceCount != operands + 1 || i.m_RegDestCount != 1)
    {
        machine.FailRun("sampler message " + std::to_string(opcode) + " without its operands and header");
    }
    const unsigned int size = i.m_pSourceSize[i.RegSource(operands)];
    const unsigned int d = i.RegDest(0);
    // Two registers per value take two header registers and two destination registers; the SIMD8
    // response is laid out for one.
    if (size < 1 || size > (opcode == 96 ? 1u : 2u) || i.m_pDestSize[d] != (opcode == 96 ? 4u : size))
    {
        machine.FailRun("sampler message " + std::to_string(opcode) + " at a register width it does not take");
    }
    if (!sampler)
    {
        machine.FailRun("the run has no sampler function");
    }
    CMessage m(i, machine);
    SLIRSampleMessage s;
    s.opcode = opcode;
    s.channel = channel;
    s.resource = i.GetResourceIndex();
    s.sampler = i.GetSamplerIndex();
    s.offsets[0] = i.GetOffsetU();
    s.offsets[1] = i.GetOffsetV();
    s.offsets[2] = i.GetOffsetR();
    const bool integer = opcode == 90 || (gen6 && opcode == 98) ||
                         (!gen6 && (opcode == 101 || (opcode >= 97 && opcode <= 99) || opcode == 106));
    if (operands > 0)
    {
        s.coordinates = m.Address(0, integer ? kInteger : kFloat);
    }
    else
    {
        s.coordinates.fill(SLIRWord{0, true});
    }
    if ((opcode == 90 || opcode == 91) && i.GetAddressNegate())
    {
        s.coordinates[3] = m.Source(0)[3];
    }
    const auto answer = [&](const SLIRSampleMessage& message) {
        const bool defined = Defined(message);
        const std::array<uint32_t, 4> words = sampler(message);
        CLIRWords out;
        for (unsigned int c = 0; c < 4; ++c)
        {
            out[c] = {words[c], defined};
        }
        return out;
    };
    if (gen6)
    {
        const SLIRWord zero{0, true};
        switch (opcode)
        {
        case 90:
            s.hasLevel = true;
            s.level = s.coordinates[3];
            break;
        case 98:
            s.hasLevel = true;
            s.level = s.coordinates[0];
            break;
        case 91: case 111:
            s.hasLevel = true;
            s.level = m.Source(0)[3];
            break;
        case 92: case 95:
            s.hasLevel = true;
            s.level = m.Source(opcode == 92 ? 1 : 2)[0];
            break;
        case 93:
            s.hasLevel = true;
            s.level = zero;
            break;
        case 94:
        {
            const CLIRWords x = m.Source(1), y = m.Source(2);
            s.hasGradients = true;
            for (unsigned int c = 0; c < 3; ++c)
            {
                s.ddx[c] = x[c];
                s.ddy[c] = y[c];
            }
            break;
        }
        default:
            break;
        }
        if (opcode == 93 || opcode == 95 || opcode == 111)
        {
            s.hasReference = true;
            s.reference = m.Reference(m.Source(1)[0]);
        }
        const CLIRWords words = answer(s);
        for (unsigned int r = 0; r < size; ++r)
        {
            machine.MergeResult(i, d, r, words);
        }
        return true;
    }
    switch (opcode)
    {
    case 90: case 91: case 101:
        s.hasLevel = true;
        s.level = s.coordinates[3];
        break;
    case 93:
        s.hasReference = true;
        s.reference = m.Reference(m.Source(1)[3]);
        s.coordinates[3] = s.reference;
        break;
    case 94:
    {
        const CLIRWords x = m.Source(1), y = m.Source(2);
        s.hasGradients = true;
        for (unsigned int c = 0; c < 3; ++c)
        {
            s.ddx[c] = x[c];
            s.ddy[c] = y[c];
        }
        break;
    }
    case 97: case 98: case 99:
        s.hasLevel = true;
        s.level = s.coordinates[3];
        break;
    case 106:
        s.hasLevel = true;
        s.level = s.coordinates[0];
        break;
    case 102:
        s.hasLevel = true;
        s.level = m.Address(1, kFloat)[0];
        break;
    case 103: case 104:
    {
        const CLIRWords g = m.Source(1);
        s.hasGradients = true;
        s.ddx = {g[0], g[2], SLIRWord{0, true}};
        s.ddy = {g[1], g[3], SLIRWord{0, true}};
        if (opcode == 104)
        {
            const CLIRWords r = m.Source(2);
            s.ddx[2] = r[0];
            s.ddy[2] = r[1];
        }
        break;
    }
    case 105:
    {
        const CLIRWords lr = m.Address(1, kFloat);
        s.hasReference = true;
        s.reference = lr[0];
        s.hasLevel = true;
        s.level = lr[1];
        break;
    }
    case 96:
    {
        if (i.GetChannelMask() != 15)
        {
            machine.FailRun("a SIMD8 sampler message with a channel mask is not run");
        }
        const CLIRWords r = m.Source(1);
        std::array<CLIRWords, 4> results;
        for (unsigned int k = 0; k < 4; ++k)
        {
            SLIRSampleMessage sub = s;
            sub.subChannel = k;
            sub.coordinates[3] = m.Source(0)[3];
            sub.hasLevel = true;
            sub.level = sub.coordinates[3];
            sub.hasReference = true;
            sub.reference = m.Reference(r[k]);
            results[k] = answer(sub);
        }
        for (unsigned int reg = 0; reg < 4; ++reg)
        {
            CLIRWords out;
            for (unsigned int k = 0; k < 4; ++k)
            {
                out[k] = results[k][reg];
            }
            machine.MergeResult(i, d, reg, out);
        }
        return true;
    }
    default:
        break;
    }
    const CLIRWords words = answer(s);
    for (unsigned int r = 0; r < size; ++r)
    {
        machine.MergeResult(i, d, r, words);
    }
    return true;
}

bool ExecuteCPLoad(const CGen4LIRInstruction& instruction, ICPArithmeticMachine& machine,
                   const std::function<uint32_t(unsigned int, uint32_t)>& buffer)
{
    const auto* load = dynamic_cast<const CGen6CPLdInstruction*>(&instruction);
    if (load == nullptr)
    {
        return false;
    }
    const CGen6CPLdInstruction& i = *load;
    if (i.m_RegSourceCount != 2 || i.m_RegDestCount != 1)
    {
        machine.FailRun("a buffer load without its address, header and destination");
    }
    if (i.GetIndirectResourceEnabled() || i.isActiveChannelUsed())
    {
        machine.FailRun("a buffer load with a run-time resource index is not run");
    }
    const unsigned int a = i.RegSource(0);
    // The conversion reads the address register as it stands: no swizzle, no modifiers.
    if (i.m_pSwizzle[a] != 0xE4 || i.GetSourceNegate(0) || i.GetSourceAbsolute(0) || i.m_pReplicateVector[0] != 0 ||
        i.m_pReplicateScalar[0] != 0)
    {
        machine.FailRun("a buffer load whose address is swizzled, modified or replicated");
    }
    if (!buffer)
    {
        machine.FailRun("the run has no buffer");
    }
    const CLIRWords address = machine.ReadOperand(i, a, 0);
    CLIRWords words;
    for (unsigned int c = 0; c < 4; ++c)
    {
        words[c] = address[c].defined ? SLIRWord{buffer(i.GetResourceIndex(), address[c].value >> 2), true}
                                      : SLIRWord{0, false};
    }
    const unsigned int d = i.RegDest(0);
    for (unsigned int r = 0; r < i.m_pDestSize[d]; ++r)
    {
        machine.MergeResult(i, d, r, words);
    }
    return true;
}

} // namespace lirtest
