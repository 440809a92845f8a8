// The geometry instructions of the LIR interpreter (see LIRInterpreterGeometry.h).
#include "tests/lir/support/LIRInterpreterGeometry.h"

#include "GHAL3D/lir/instructions/Gen4GSALUInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSDataContainerInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSSvbWriteInstruction.h"
#include "GHAL3D/lir/instructions/Gen4GSURBInstruction.h"

#include <cstring>

using namespace GHAL3D;

namespace lirtest
{

namespace
{

// Limits the registers that ExecuteURB gathers for one message, header and data counted together:
// 30 pass and 31 fail the run.
constexpr unsigned int kMaxURBRegisters = 30;

// Reinterprets the bits rather than converting the number, so 0x3F800000 becomes 1.0f. memcpy does
// this without breaking the aliasing rules that a pointer cast would.
float AsFloat(uint32_t v)
{
    float f = 0.0f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// Register `reg` of register source `source` through its swizzle.
CLIRWords Swizzled(const CGen4LIRInstruction& i, IGeometryMachine& m, unsigned int source, unsigned int reg)
{
    // RegSource turns a position among the register sources into an operand index. Swizzles, sizes
    // and reads are all indexed by operand, so using `source` directly would pick the wrong entry
    // when a flag operand stands in front.
    const unsigned int k = i.RegSource(source);
    const CLIRWords raw = m.ReadOperand(i, k, reg);
    CLIRWords out;
    for (unsigned int c = 0; c < 4; ++c)
    {
        // Two bits per result component name the component to read. 0xE4 leaves the order as it is
        // (0, 1, 2, 3 from the low bits up), and 0x00 spreads x over all four.
        out[c] = raw[(i.m_pSwizzle[k] >> (2 * c)) & 3u];
    }
    return out;
}

// Takes a position among the register sources, not an operand index; passing the result of
// RegSource here would translate it twice.
unsigned int SourceSize(const CGen4LIRInstruction& i, unsigned int source)
{
    return i.m_pSourceSize[i.RegSource(source)];
}

unsigned int DestSize(const CGen4LIRInstruction& i, unsigned int destination)
{
    return i.m_pDestSize[i.RegDest(destination)];
}

// Runs one GS ALU opcode. Flag operands are addressed as operand 0 directly, register operands
// through RegSource and RegDest. An opcode without a case returns false before anything is read or
// written.
bool ExecuteALU(const CGen4GSALUInstruction& i, IGeometryMachine& m)
{
    const uint32_t immediate = i.m_ImmediateCount != 0 ? i.m_pImmediates[0] : 0;
    // Applies `op` to each destination register in turn. A source with fewer registers than the
    // destination supplies its register 0 instead: with two destination registers and one source
    // register, r = 1 reads register 0 again.
    const auto each = [&](auto op) {
        for (unsigned int r = 0; r < DestSize(i, 0); ++r)
        {
            const CLIRWords a = Swizzled(i, m, 0, r < SourceSize(i, 0) ? r : 0);
            CLIRWords out;
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Definedness follows the source component alone, so an and with 0 of an undefined
                // word stays undefined.
                out[c] = {op(a[c].value), a[c].defined};
            }
            m.MergeResult(i, i.RegDest(0), r, out);
        }
    };
    switch (i.GetOpcode())
    {
    case GEN4_GSIL_FLAGTOREG:
    {
        const CLIRWords flag = m.ReadOperand(i, 0, 0);
        uint32_t value = 0;
        bool defined = true;
        for (unsigned int c = 0; c < 4; ++c)
        {
            // Bit 0 of component c goes to bit c and bit 1 to bit 4 + c, the layout that the
            // comparison below produces. With x = 3, y = 1 and z = w = 0 the value is 0x13.
            value |= (flag[c].value & 1u) << c | (flag[c].value >> 1 & 1u) << (4 + c);
            defined = defined && flag[c].defined;
        }
        CLIRWords out;
        // The four components get the same word, and one undefined flag component makes the whole
        // result undefined.
        out.fill({value, defined});
        m.MergeResult(i, i.RegDest(0), 0, out);
        return true;
    }
    case GEN4_GSIL_MOV_IMMEDIATE:
        for (unsigned int r = 0; r < DestSize(i, 0); ++r)
        {
            CLIRWords out;
            out.fill({immediate, true});
            m.MergeResult(i, i.RegDest(0), r, out);
        }
        return true;
    case GEN4_GSIL_OR_IMMEDIATE:
        each([&](uint32_t v) { return v | immediate; });
        return true;
    case GEN4_GSIL_AND_IMMEDIATE:
        each([&](uint32_t v) { return v & immediate; });
        return true;
    case GEN4_GSIL_MOV:
        each([](uint32_t v) { return v; });
        return true;
    case GEN4_GSIL_CMP_GE_IMMEDIATE:
    {
        // One flag bit per component and register: bit k of component c for register k.
        CLIRWords out;
        // Starts from defined zeros because the loop below ors bits in and can only clear
        // `defined`.
        for (unsigned int c = 0; c < 4; ++c)
        {
            out[c] = {0, true};
        }
        // Stops after two registers, since GEN4_GSIL_FLAGTOREG reads back bits 0 and 1 of a
        // component and no more.
        for (unsigned int r = 0; r < SourceSize(i, 0) && r < 2; ++r)
        {
            const CLIRWords a = Swizzled(i, m, 0, r);
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Compares as floats, so a NaN on either side gives 0 and -0.0 >= 0.0 gives 1. For
                // r = 1 the outcome lands in bit 1.
                out[c].value |= (AsFloat(a[c].value) >= AsFloat(immediate) ? 1u : 0u) << r;
                out[c].defined = out[c].defined && a[c].defined;
            }
        }
        m.MergeResult(i, 0, 0, out);
        return true;
    }
    case GEN4_GSIL_PREDICATED_ADD_IMMEDIATE:
    {
        const CLIRWords flag = m.ReadOperand(i, 0, 0);
        for (unsigned int r = 0; r < DestSize(i, 0); ++r)
        {
            const CLIRWords a = Swizzled(i, m, 0, r < SourceSize(i, 0) ? r : 0);
            // Starting from the current result is what keeps the components whose flag is off.
            CLIRWords out = m.CurrentResult(i, i.RegDest(0), r);
            for (unsigned int c = 0; c < 4; ++c)
            {
                // `a` is already swizzled, but the flag was read raw, so its own swizzle (operand
                // 0) is applied here. Bit 0 decides for both registers of a pair.
                const SLIRWord bit = flag[(i.m_pSwizzle[0] >> (2 * c)) & 3u];
                if (!bit.defined)
                {
                    // With an undefined flag it is unknown whether the sum or the old word
                    // remains, so the component becomes undefined.
                    out[c].defined = false;
                }
                else if (bit.value & 1u)
                {
                    out[c] = {a[c].value + immediate, a[c].defined};
                }
            }
            m.MergeResult(i, i.RegDest(0), r, out);
        }
        return true;
    }
    case GEN4_GSIL_ADD_IMMEDIATE_OVERFLOW:
    {
        const CLIRWords a = Swizzled(i, m, 0, 0);
        CLIRWords sum, carry;
        for (unsigned int c = 0; c < 4; ++c)
        {
            // The 64-bit sum keeps the carry: 0xFFFFFFFF + 1 gives sum 0 and carry 1. The carry
            // sits in bit 0, where GEN4_GSIL_PREDICATED_ADD_IMMEDIATE tests it, so the two opcodes
            // can form a 64-bit addition.
            const uint64_t wide = uint64_t(a[c].value) + immediate;
            sum[c] = {uint32_t(wide), a[c].defined};
            carry[c] = {uint32_t(wide >> 32), a[c].defined};
        }
        m.MergeResult(i, 0, 0, carry);
        m.MergeResult(i, i.RegDest(0), 0, sum);
        return true;
    }
    case GEN4_GSIL_READ_SVBI:
    case GEN4_GSIL_READ_STATISTICS:
    case GEN4_GSIL_READ_PRIMITIVE_ID:
    {
        const SLIRRunSetup& setup = m.RunSetup();
        // The loop below calls dataPort without a further test, so the run has to end here when
        // there is none.
        if (!setup.dataPort)
        {
            m.FailRun("a data-port read the run has no surface for");
        }
        // The buffer index read names its stream buffer. The other two reads pass 1 when the
        // access is indexed by thread ID and 0 otherwise.
        const unsigned int index =
            i.GetOpcode() == GEN4_GSIL_READ_SVBI ? i.GetStreamVertexBufferIndex() : (i.GetDataPortIndexedByThreadid() ? 1u : 0u);
        for (unsigned int r = 0; r < DestSize(i, 0); ++r)
        {
            CLIRWords out;
            for (unsigned int c = 0; c < 4; ++c)
            {
                // Components count on through the registers: z of register 1 is dword 4 * 1 + 2 =
                // 6.
                out[c] = {setup.dataPort(i.GetOpcode(), index, 4 * r + c), true};
            }
            m.MergeResult(i, i.RegDest(0), r, out);
        }
        return true;
    }
    case GEN4_GSIL_WRITE_SVBI:
    case GEN4_GSIL_WRITE_STATISTICS:
    case GEN4_GSIL_WRITE_PRIMITIVE_ID:
    {
        SLIRMessage message;
        message.kind = SLIRMessage::EKind::DataPortWrite;
        message.channel = m.RunChannel();
        // The opcode is stored in `offset` so that a test can tell the three kinds of write apart;
        // no surface is changed here.
        message.offset = i.GetOpcode();
        message.index = i.GetStreamVertexBufferIndex();
        for (unsigned int r = 0; r < SourceSize(i, 1); ++r)
        {
            message.registers.push_back(m.ReadOperand(i, i.RegSource(1), r));
        }
        m.RunMessages().push_back(message);
        return true;
    }
    default:
        return false;
    }
}

// Checks the setup, the message history and the operand sizes before it records or answers
// anything, so a rejected FF_SYNC leaves no message behind.
bool ExecuteFFSync(const CGen4GSURBInstruction& i, IGeometryMachine& m)
{
    const SLIRRunSetup& setup = m.RunSetup();
    if (!setup.ffSync)
    {
        m.FailRun("an FF_SYNC the run has no answer for");
    }
    // The recorded messages serve as the memory of earlier FF_SYNCs. Matching the channel lets
    // another channel send its own.
    for (const SLIRMessage& earlier : m.RunMessages())
    {
        if (earlier.kind == SLIRMessage::EKind::FFSync && earlier.channel == m.RunChannel())
        {
            m.FailRun("a second FF_SYNC of the thread");
        }
    }
    if (i.m_RegSourceCount == 0 || SourceSize(i, 0) != 2 || i.m_RegDestCount == 0 || DestSize(i, 0) != 2)
    {
        m.FailRun("an FF_SYNC without its two-register header and response");
    }
    SLIRMessage message;
    message.kind = SLIRMessage::EKind::FFSync;
    message.channel = m.RunChannel();
    message.allocate = i.GetAllocate();
    for (unsigned int r = 0; r < 2; ++r)
    {
        // The header is read before the response is merged below, so a response that lands in the
        // header's registers does not change what is recorded.
        message.registers.push_back(m.ReadOperand(i, i.RegSource(0), r));
    }
    // Words 0 to 3 of the answer fill the first response register and word 4 goes to x of the
    // second.
    const std::array<uint32_t, 5> answer = setup.ffSync(message.allocate);
    CLIRWords first;
    CLIRWords second;
    for (unsigned int c = 0; c < 4; ++c)
    {
        first[c] = {answer[c], true};
    }
    second[0] = {answer[4], true};
    m.MergeResult(i, i.RegDest(0), 0, first);
    m.MergeResult(i, i.RegDest(0), 1, second);
    m.RunMessages().push_back(message);
    return true;
}

// Byte `b` of a group of registers (16 bytes each, x to w, little-endian).
uint32_t ByteOf(const std::vector<CLIRWords>& group, unsigned int b, bool& defined)
{
    // Byte 37 lies in register 2 (37 / 16), component y (5 / 4), at shift 8 (37 % 4 = 1). The
    // index is not checked here, so callers must keep it below 16 times the group's size.
    const SLIRWord& word = group[b / 16][(b % 16) / 4];
    // Only ever clears the flag, so a caller can collect the definedness of several bytes in one
    // variable.
    defined = defined && word.defined;
    return word.value >> (8 * (b % 4)) & 0xFFu;
}

std::vector<CLIRWords> Group(const CGen4LIRInstruction& i, IGeometryMachine& m, unsigned int source)
{
    std::vector<CLIRWords> group;
    for (unsigned int r = 0; r < SourceSize(i, source); ++r)
    {
        group.push_back(m.ReadOperand(i, i.RegSource(source), r));
    }
    return group;
}

bool ExecuteDataContainer(const CGen4GSDataContainerInstruction& i, IGeometryMachine& m)
{
    switch (i.GetOpcode())
    {
    case GEN4_GSIL_SETBITSET:
    case GEN4_GSIL_GETBITSET:
    {
        const SLIRWord index = m.ReadOperand(i, i.RegSource(0), 0)[0];
        const std::vector<CLIRWords> bits = Group(i, m, 1);
        const std::vector<CLIRWords> masks = Group(i, m, 2);
        const unsigned int bit = index.value & 0xFFFFu;
        // Eight registers hold 128 bytes or 1024 bits: index 1023 reaches byte 127 and passes,
        // 1024 reaches byte 128 and fails. One mask register is enough, because bit % 8 stays
        // below 16.
        if (bits.size() != 8 || bit / 8 >= 16 * bits.size() || masks.empty())
        {
            m.FailRun("a bit-set access past its eight registers");
        }
        bool defined = index.defined;
        const uint32_t byte = ByteOf(bits, bit / 8, defined);
        const uint32_t mask = ByteOf(masks, bit % 8, defined);
        if (i.GetOpcode() == GEN4_GSIL_GETBITSET)
        {
            // Only x is replaced, so the other components must come from the current result.
            CLIRWords out = m.CurrentResult(i, i.RegDest(0), 0);
            // The result is the masked byte, not 0 or 1: byte 0x60 with mask 0x20 gives 0x20.
            out[0] = {byte & mask, defined};
            m.MergeResult(i, i.RegDest(0), 0, out);
            return true;
        }
        std::vector<CLIRWords> out = bits;
        SLIRWord& word = out[bit / 64][(bit / 8 % 16) / 4];
        word = {word.value | (mask << (8 * (bit / 8 % 4))), defined};
        for (unsigned int r = 0; r < out.size(); ++r)
        {
            m.MergeResult(i, i.RegDest(0), r, out[r]);
        }
        return true;
    }
    case GEN4_GSIL_STOREOUTPUTDATA:
    case GEN4_GSIL_LOADOUTPUTDATA:
    {
        const bool store = i.GetOpcode() == GEN4_GSIL_STOREOUTPUTDATA;
        const unsigned int container = store ? 2 : 0;
        const SLIRWord offset = m.ReadOperand(i, i.RegSource(1), 0)[0];
        // The immediate counts registers: offset 32 with immediate 1 is byte 48, register 3. The
        // sum wraps at 16 bits, so offset 0xFFF0 with immediate 1 comes to byte 0.
        const uint32_t byte = (offset.value + 16u * i.m_pImmediates[0]) & 0xFFFFu;
        // An undefined offset ends the run rather than giving an undefined result, since a store
        // could not tell which register to change.
        if (!offset.defined || byte % 16 != 0 || byte / 16 >= SourceSize(i, container))
        {
            m.FailRun("an output-container access outside its registers");
        }
        if (!store)
        {
            m.MergeResult(i, i.RegDest(0), 0, m.ReadOperand(i, i.RegSource(0), byte / 16));
            return true;
        }
        // The container is an operand the instruction rewrites in place.
        m.StoreOperand(i, i.RegSource(2), byte / 16, m.ReadOperand(i, i.RegSource(0), 0));
        return true;
    }
    default:
        return false;
    }
}

bool ExecuteURB(const CGen4GSURBInstruction& i, IGeometryMachine& m)
{
    if (i.GetOpcode() == GEN4_GSIL_FF_SYNC)
    {
        return ExecuteFFSync(i, m);
    }
    SLIRMessage message;
    message.kind = SLIRMessage::EKind::URBWrite;
    message.channel = m.RunChannel();
    message.offset = i.GetURBOffset();
    message.complete = i.GetComplete();
    message.used = i.GetUsed();
    message.allocate = i.GetAllocate();
    message.endOfThread = i.IsEndOfThreadInstruction();
    // The data registers and the header, as the message sends them (not the sources added after).
    const unsigned int sent = i.m_RegSourceCount - i.m_AddedSourceCount;
    // Registers are appended source by source and without swizzles, so their order in the message
    // is the order of the operands.
    for (unsigned int s = 0; s < sent; ++s)
    {
        for (unsigned int r = 0; r < SourceSize(i, s); ++r)
        {
            message.registers.push_back(m.ReadOperand(i, i.RegSource(s), r));
        }
    }
    if (message.registers.size() > kMaxURBRegisters)
    {
        m.FailRun("a URB write of more than 30 registers");
    }
    if (message.allocate)
    {
        const SLIRRunSetup& setup = m.RunSetup();
        unsigned int allocation = 0;
        // Counts the allocating writes recorded so far, whichever channel sent them, to number
        // this allocation. Without a urbHandle callback the handles run 0x1000, 0x1001 and so on.
        for (const SLIRMessage& earlier : m.RunMessages())
        {
            allocation += earlier.kind == SLIRMessage::EKind::URBWrite && earlier.allocate ? 1 : 0;
        }
        const uint32_t handle = setup.urbHandle ? setup.urbHandle(allocation) : 0x1000u + allocation;
        for (unsigned int r = 0; r < DestSize(i, 0); ++r)
        {
            // Everything but x of the first register is merged back as it was found.
            CLIRWords out = m.CurrentResult(i, i.RegDest(0), r);
            if (r == 0)
            {
                out[0] = {handle, true};
            }
            m.MergeResult(i, i.RegDest(0), r, out);
        }
    }
    // Recorded after the count above, so that an allocating write does not count itself.
    m.RunMessages().push_back(message);
    return true;
}

// Records the write without changing a buffer. The form, the reply registers and the pairing of
// sources are checked first, so a failing write is not recorded.
bool ExecuteStreamWrite(const CGen4GSSvbWriteInstruction& i, IGeometryMachine& m)
{
    const GEN4_GSIL_OPCODE opcode = i.GetOpcode();
    if (opcode != GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE && opcode != GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP &&
        opcode != GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT)
    {
        m.FailRun("a streamed vertex buffer write of another form is not run");
    }
    if (opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT && i.m_RegDestCount == 0)
    {
        m.FailRun("a committing streamed vertex buffer write without its reply registers");
    }
    SLIRMessage message;
    message.kind = SLIRMessage::EKind::StreamWrite;
    message.channel = m.RunChannel();
    for (unsigned int k = 0; k < 3; ++k)
    {
        message.control[k] = i.GetControlFlag(k);
    }
    const unsigned int sent = i.m_RegSourceCount - i.m_AddedSourceCount;
    // Sources come as index and data in turn. Two pairs give four message registers, one per
    // source, in the order index, data, index, data.
    if (sent % 2 != 0)
    {
        m.FailRun("a streamed vertex buffer write with an unpaired source");
    }
    for (unsigned int s = 0; s < sent; ++s)
    {
        message.registers.push_back(Swizzled(i, m, s, 0));
    }
    message.offset = opcode;
    // The commit reply carries no value the kernel may read.
    for (unsigned int r = 0; opcode == GEN4_GSIL_STREAMED_VERTEX_BUFFER_WRITE_WITH_BTP_COMMIT && r < DestSize(i, 0); ++r)
    {
        m.MergeResult(i, i.RegDest(0), r, CLIRWords{});
    }
    m.RunMessages().push_back(message);
    return true;
}

} // namespace

// Picks the handler by the instruction's class. The result is also false when the class is known
// but its handler has no case for the opcode.
bool ExecuteGeometry(const CGen4LIRInstruction& i, IGeometryMachine& m)
{
    if (const auto* alu = dynamic_cast<const CGen4GSALUInstruction*>(&i))
    {
        return ExecuteALU(*alu, m);
    }
    if (const auto* urb = dynamic_cast<const CGen4GSURBInstruction*>(&i))
    {
        return ExecuteURB(*urb, m);
    }
    if (const auto* container = dynamic_cast<const CGen4GSDataContainerInstruction*>(&i))
    {
        return ExecuteDataContainer(*container, m);
    }
    if (const auto* write = dynamic_cast<const CGen4GSSvbWriteInstruction*>(&i))
    {
        return ExecuteStreamWrite(*write, m);
    }
    return false;
}

} // namespace lirtest
