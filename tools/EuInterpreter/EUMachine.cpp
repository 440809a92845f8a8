// EU interpreter: loading a kernel through the decoder (compacted words expanded first), the register
// files, and the run loop that fetches, masks and dispatches each instruction.
#include "tools/EuInterpreter/EUMachine.h"

#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/InstCompaction.h"

#include <cstdio>
#include <cstring>

using namespace G4HDL;

namespace eutest
{

// Turns kernel bytes into a list of instructions indexed by byte address, then executes them one
// at a time until the thread ends, faults or runs out of steps. Load fills a new kernel through
// AddWord, and Run looks up m_Ip in it and hands the instruction to Execute. Execute has Prepare
// work out the channel masks, passes the instruction to the flow, send or ALU handler and then
// advances m_Ip. Errors travel back as false, with the text in m_LoadError or m_FaultMessage.
// Registers and surfaces must be set before Run, which resets control flow and logs but leaves
// their contents alone.
float SEUSend::PayloadFloat(unsigned reg, unsigned dword) const
{
    const uint32_t bits = PayloadDword(reg, dword);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

CEUMachine::CEUMachine(uint32_t renderCore) : m_RenderCore(renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    if (GHAL3D::CGen4EUInstructionDecoder::Create(platform, m_pDecoder) != 1)
    {
        // A null decoder marks an unsupported render core; the constructor reports nothing, and
        // the next Load fails with the message.
        m_pDecoder = nullptr;
    }
}

CEUMachine::~CEUMachine()
{
    if (m_pDecoder != nullptr)
    {
        GHAL3D::CGen4EUInstructionDecoder::Delete(m_pDecoder);
    }
}

std::string CEUMachine::Hex(uint32_t v)
{
    // The longest text is 0x plus eight digits and the terminator, 11 characters.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", v);
    return text;
}

// Appends one instruction to the kernel. The caller must have at least 8 bytes at this address,
// which Load ensures by accepting only sizes that are multiples of 8. On failure nothing is
// appended and m_LoadError names the address.
bool CEUMachine::AddWord(SKernel& kernel, const unsigned char* bytes, uint32_t address, uint32_t available)
{
    uint32_t dw0;
    std::memcpy(&dw0, bytes, 4);
    SInstruction inst = {};
    inst.Address = address;
    // Bit 29 of the first dword marks a compacted instruction, which takes 8 bytes instead of 16.
    if ((dw0 >> 29) & 1)
    {
        if (m_RenderCore != 6 && m_RenderCore != 7 && m_RenderCore != 8)
        {
            m_LoadError = "compacted instruction at " + Hex(address) + " on a render core without compaction";
            return false;
        }
        // Only 8 bytes may remain in the kernel, so just those are copied and the rest of the
        // buffer stays zero.
        unsigned char word[16] = {};
        std::memcpy(word, bytes, 8);
        PLATFORM_STR platform = {};
        platform.RenderCore = m_RenderCore;
        GHAL3D::CBasicInstCompaction* item = nullptr;
        if (GHAL3D::CBasicInstCompaction::Create(platform, word, item) != 1 || item == nullptr)
        {
            m_LoadError = "cannot expand the compacted instruction at " + Hex(address);
            return false;
        }
        // The expanded word is stored by value before the item is deleted. Size stays 8, the
        // length in the kernel, because Load and Execute step by it to reach the next address.
        inst.Word = item->UnCompact();
        GHAL3D::CBasicInstCompaction::Delete(item);
        inst.Size = 8;
    }
    else
    {
        if (available < 16)
        {
            m_LoadError = "truncated instruction at " + Hex(address);
            return false;
        }
        std::memcpy(inst.Word.DW, bytes, 16);
        inst.Size = 16;
    }
    // The index is taken before push_back, so it is that of the new element. A compacted
    // instruction at 0 followed by two full ones gives addresses 0, 8 and 24 with indices 0, 1 and
    // 2.
    kernel.ByAddress[address] = kernel.Program.size();
    kernel.Program.push_back(inst);
    return true;
}

bool CEUMachine::Load(const void* bytes, size_t size)
{
    // A fresh kernel: one another machine shares is never changed.
    auto kernel = std::make_shared<SKernel>();
    // The new kernel is installed before any check, so a failed load does not keep the previous
    // one. Without a decoder it stays empty, and Run then stops before Prepare would use the null
    // pointer.
    m_Kernel = kernel;
    m_LoadError.clear();
    if (m_pDecoder == nullptr)
    {
        m_LoadError = "render core " + std::to_string(m_RenderCore) + " has no decoder";
        return false;
    }
    if (size % 8 != 0)
    {
        m_LoadError = "kernel size " + std::to_string(size) + " is not a multiple of 8 bytes";
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t offset = 0;
    while (offset < size)
    {
        if (!AddWord(*kernel, p + offset, offset, uint32_t(size - offset)))
        {
            return false;
        }
        // Each step is 8 or 16 bytes and AddWord refuses a full word with fewer than 16 left, so
        // offset ends exactly at size.
        offset += kernel->Program.back().Size;
    }
    return true;
}

// Packs the instructions back into a byte stream, keeping only the first 8 bytes of those with bit
// 29 set, so that addresses and checks match a load from raw bytes.
bool CEUMachine::Load(const std::vector<SEUInstruction>& program)
{
    std::vector<unsigned char> bytes;
    for (const SEUInstruction& inst : program)
    {
        const unsigned size = inst.GetBit(29) ? 8 : 16;
        const unsigned char* b = reinterpret_cast<const unsigned char*>(inst.DW);
        bytes.insert(bytes.end(), b, b + size);
    }
    return Load(bytes.data(), bytes.size());
}

// Both machines then point at the same constant kernel, while registers, masks and run state stay
// separate. On a mismatch this machine keeps its own kernel and load error.
bool CEUMachine::ShareKernel(const CEUMachine& loaded)
{
    if (loaded.m_RenderCore != m_RenderCore)
    {
        return false;
    }
    m_Kernel = loaded.m_Kernel;
    m_LoadError.clear();
    return true;
}

std::vector<uint32_t> CEUMachine::InstructionAddresses() const
{
    std::vector<uint32_t> out;
    for (const SInstruction& inst : m_Kernel->Program)
    {
        out.push_back(inst.Address);
    }
    return out;
}

std::vector<uint32_t> CEUMachine::Unvisited(const std::set<uint32_t>& visited) const
{
    std::vector<uint32_t> out;
    for (const SInstruction& inst : m_Kernel->Program)
    {
        if (visited.count(inst.Address) == 0)
        {
            out.push_back(inst.Address);
        }
    }
    return out;
}

void CEUMachine::SetGrf(unsigned reg, const uint32_t (&dwords)[8])
{
    for (unsigned i = 0; i < 8; ++i)
    {
        SetGrfDword(reg, i, dwords[i]);
    }
}

void CEUMachine::SetGrfDword(unsigned reg, unsigned dword, uint32_t value)
{
    // Out-of-range writes are dropped silently, and the matching reads in GrfDword give 0.
    if (reg >= EU_GRF_COUNT || dword >= 8)
    {
        return;
    }
    std::memcpy(&m_Grf[reg * 32 + dword * 4], &value, 4);
    // Written state is kept per byte, so all four bytes of the dword are marked. This is what lets
    // payload registers pass the unwritten-read check.
    for (unsigned i = 0; i < 4; ++i)
    {
        m_GrfWritten[reg * 32 + dword * 4 + i] = true;
    }
}

void CEUMachine::SetGrfFloat(unsigned reg, unsigned dword, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    SetGrfDword(reg, dword, bits);
}

uint32_t CEUMachine::GrfDword(unsigned reg, unsigned dword) const
{
    uint32_t v = 0;
    if (reg < EU_GRF_COUNT && dword < 8)
    {
        std::memcpy(&v, &m_Grf[reg * 32 + dword * 4], 4);
    }
    return v;
}

float CEUMachine::GrfFloat(unsigned reg, unsigned dword) const
{
    const uint32_t bits = GrfDword(reg, dword);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t CEUMachine::MrfDword(unsigned reg, unsigned dword) const
{
    uint32_t v = 0;
    if (reg < MrfCount() && dword < 8)
    {
        std::memcpy(&v, &m_Mrf[reg * 32 + dword * 4], 4);
    }
    return v;
}

void CEUMachine::SetSurface(unsigned bindingTableIndex, std::vector<uint32_t> dwords)
{
    m_Surfaces[bindingTableIndex] = std::move(dwords);
}

void CEUMachine::SetWritableSurface(unsigned bindingTableIndex, std::vector<uint32_t> dwords)
{
    m_Surfaces[bindingTableIndex] = std::move(dwords);
    m_WritableSurfaces.insert(bindingTableIndex);
}

void CEUMachine::SetStreamSurface(unsigned bindingTableIndex, SEUStreamSurface surface)
{
    m_StreamSurfaces[bindingTableIndex] = surface;
}

const std::vector<uint32_t>& CEUMachine::Surface(unsigned bindingTableIndex) const
{
    // The static empty vector gives unknown indices a reference that outlives the call. A caller
    // cannot tell a missing surface from an empty one.
    static const std::vector<uint32_t> kNone;
    const auto it = m_Surfaces.find(bindingTableIndex);
    return it == m_Surfaces.end() ? kNone : it->second;
}

const std::vector<uint32_t>& CEUMachine::StreamBuffer(unsigned buffer) const
{
    static const std::vector<uint32_t> kNone;
    const auto it = m_StreamBuffers.find(buffer);
    return it == m_StreamBuffers.end() ? kNone : it->second;
}

void CEUMachine::SetTexture(unsigned bindingTableIndex, SEUTexture texture)
{
    m_Textures[bindingTableIndex] = std::move(texture);
}

// Keeps only the first message of a run, so a later fault raised while unwinding cannot hide the
// cause. It returns false so that callers can fail and report in one statement.
bool CEUMachine::Fault(const std::string& what)
{
    if (m_FaultMessage.empty())
    {
        m_FaultMessage = what + " " + Where();
    }
    return false;
}

std::string CEUMachine::Where() const
{
    // Run sets m_Current to the program size when m_Ip matches no instruction, so there is nothing
    // to disassemble.
    if (m_Current >= m_Kernel->Program.size())
    {
        return "(outside the kernel)";
    }
    std::string text = "at " + Hex(m_Kernel->Program[m_Current].Address);
    if (m_pDecoder != nullptr)
    {
        std::string line;
        // The decoder is shared with Prepare. Pointing it at the current instruction leaves it on
        // the same word the handlers are working with.
        m_pDecoder->SetInstruction(&m_Kernel->Program[m_Current].Word);
        m_pDecoder->InitializeTernaryFlag();
        m_pDecoder->Print(line);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        {
            line.pop_back();
        }
        size_t start = line.find_first_not_of(' ');
        text += ": " + (start == std::string::npos ? line : line.substr(start));
    }
    return text;
}

SEURunResult CEUMachine::Run()
{
    SEURunResult result;
    m_FaultMessage.clear();
    m_Ended = false;
    m_Ip = 0;
    m_Sends.clear();
    m_Visited.clear();
    // All ones means no channel is switched off by control flow; the dispatch mask is applied
    // separately in Prepare.
    m_IfMask = m_LoopMask = m_ContMask = m_HaltMask = 0xFFFFFFFFu;
    m_IfStack.clear();
    m_LoopStack.clear();
    m_Gen6Active = 0xFFFFFFFFu;
    m_Waiting = m_WokenNow = 0;
    // The result status starts as Fault, so only the message needs setting here.
    if (m_Kernel->Program.empty())
    {
        result.Message = "no kernel loaded";
        return result;
    }
    while (true)
    {
        const auto it = m_Kernel->ByAddress.find(m_Ip);
        const SInstruction& lastInstruction = m_Kernel->Program.back();
        // The end address is one past the last instruction: 40 when that one starts at 24 and
        // takes 16 bytes. This must be tested before the lookup failure below, which would report
        // the same address as a fault.
        if (it == m_Kernel->ByAddress.end() && m_EndAtProgramEnd && m_Ip == lastInstruction.Address + lastInstruction.Size)
        {
            result.Status = EEURunStatus::Ended;
            return result;
        }
        if (it == m_Kernel->ByAddress.end())
        {
            m_Current = m_Kernel->Program.size();
            result.Status = EEURunStatus::Fault;
            result.Message = "execution reached " + Hex(m_Ip) + ", which is not the start of an instruction";
            return result;
        }
        // Checked before execution, so exactly m_StepLimit instructions can run. A thread that
        // ends on the last permitted one is still Ended, not Hang.
        if (result.Steps >= m_StepLimit)
        {
            result.Status = EEURunStatus::Hang;
            result.Message = "no end of thread after " + std::to_string(result.Steps) + " instructions";
            return result;
        }
        m_Current = it->second;
        m_Visited.insert(m_Ip);
        ++result.Steps;
        if (!Execute(m_Kernel->Program[m_Current]))
        {
            result.Status = EEURunStatus::Fault;
            // A handler may return false without calling Fault, in which case the location alone
            // is reported.
            result.Message = m_FaultMessage.empty() ? "fault " + Where() : m_FaultMessage;
            return result;
        }
        if (m_Ended)
        {
            result.Status = EEURunStatus::Ended;
            return result;
        }
    }
}

unsigned CEUMachine::MrfCount() const
{
    // m_Mrf has room for 24 registers on every core; this is the bound that MrfDword applies.
    return m_RenderCore == 8 ? 24 : 16;
}

// Channel masks of the executing instruction.
bool CEUMachine::Prepare(const SInstruction& inst, SExec& x)
{
    const SEUInstruction& w = inst.Word;
    m_pDecoder->SetInstruction(&w);
    m_pDecoder->InitializeTernaryFlag();
    x.W = &w;
    x.Inst = &inst;
    x.Opcode = w.Get(EUField::Opcode);
    x.Align16 = w.Get(EUField::AccessMode) == 1;
    x.Ternary = m_pDecoder->IsTernary();
    const uint32_t code = w.Get(EUField::ExecSize);
    if (code > 4)
    {
        return Fault("execution size code " + std::to_string(code) + " is not supported");
    }
    // The field holds a power of two: code 3 gives 8 channels and code 4 gives 16.
    x.ExecSize = 1u << code;
    // First channel of the masks and flags this instruction covers.
    unsigned quarter = 0;
    if (Gen6())
    {
        quarter = m_pDecoder->GetQtrControl();
        // The quarter counts in groups of the execution size up to 8 channels, so quarter 3 at
        // size 8 starts at channel 24. Size 16 can start only at 0 or 16, and sizes 1 and 2 start
        // at 0.
        x.ChannelOffset = x.ExecSize >= 16 ? (quarter >= 2 ? 16 : 0) : quarter * x.ExecSize;
        if (x.ExecSize == 1 || x.ExecSize == 2)
        {
            x.ChannelOffset = 0;
        }
    }
    else
    {
        x.ChannelOffset = (w.Get(EUField::CompressionControl) == 1 && x.ExecSize <= 8) ? 8 : 0;
    }
    if (x.ChannelOffset + x.ExecSize > 32)
    {
        return Fault("channels beyond 32");
    }
    // Eight channels at offset 8 give 0xFF00.
    const uint32_t execBits = x.ExecSize >= 32 ? 0xFFFFFFFFu : ((1u << x.ExecSize) - 1u) << x.ChannelOffset;
    x.ExecBits = execBits;
    uint32_t enabled;
    bool noMask;
    if (Gen6())
    {
        noMask = m_pDecoder->GetWrEnControl() == 1;
        enabled = m_DispatchMask & m_Gen6Active;
    }
    else
    {
        const unsigned mc = m_pDecoder->GetMaskControl();
        noMask = (mc & 1) != 0;
        enabled = m_DispatchMask & m_IfMask & m_LoopMask & m_HaltMask;
        // The continue mask is the only one this mask control value lifts; the if, loop and halt
        // masks still apply.
        if (mc != EU_MASK_CONTROL_NOCMASK)
        {
            enabled &= m_ContMask;
        }
    }
    x.NoMask = noMask;
    // With no-mask set, every covered channel is enabled, even one outside the dispatch mask.
    // Predication is kept apart in PredicateBits and is not removed by it.
    x.Enabled = (noMask ? 0xFFFFFFFFu : enabled) & execBits;
    // Predication.
    x.Predicated = w.Get(EUField::PredicateControl) != 0;
    // Without predication all bits stay set, so combining this with Enabled changes nothing.
    x.PredicateBits = 0xFFFFFFFFu;
    if (x.Predicated && !PredicateMask(x))
    {
        return false;
    }
    return true;
}

// Evaluates the predicate for each covered channel and stores the result at the channel's absolute
// position. Bits outside the covered range stay 0.
bool CEUMachine::PredicateMask(SExec& x)
{
    const SEUInstruction& w = *x.W;
    const unsigned control = w.Get(EUField::PredicateControl);
    const bool inverse = w.Get(EUField::PredicateInverse) != 0;
    const unsigned flagReg = m_pDecoder->GetFlagRegisterNumber();
    if (flagReg > 1)
    {
        return Fault("flag register f1 does not exist on this generation");
    }
    const uint32_t flag = m_Flag[flagReg];
    // A flag register holds 16 bits, so channel 20 reads bit 4.
    auto bit = [&](unsigned channel) { return ((flag >> (channel & 15)) & 1u) != 0; };
    uint32_t bits = 0;
    for (unsigned c = 0; c < x.ExecSize; ++c)
    {
        const unsigned ch = c + x.ChannelOffset;
        bool p = false;
        if (x.Align16)
        {
            const unsigned group = ch & ~3u;
            switch (control)
            {
            case EU_PREDICATE_CONTROL_ALIGN16_NORMAL:
                p = bit(ch);
                break;
            case EU_PREDICATE_CONTROL_ALIGN16_X:
            case EU_PREDICATE_CONTROL_ALIGN16_Y:
            case EU_PREDICATE_CONTROL_ALIGN16_Z:
            case EU_PREDICATE_CONTROL_ALIGN16_W:
                // One component's flag is replicated across its group of four: for the Y control,
                // channel 6 is in group 4 and reads bit 5.
                p = bit(group + control - EU_PREDICATE_CONTROL_ALIGN16_X);
                break;
            case EU_PREDICATE_CONTROL_ALIGN16_ANY4H:
            case EU_PREDICATE_CONTROL_ALIGN16_ALL4H:
            {
                const bool any = control == EU_PREDICATE_CONTROL_ALIGN16_ANY4H;
                // An any test starts false and an all test starts true, the neutral values for the
                // or and the and below.
                p = !any;
                for (unsigned k = 0; k < 4; ++k)
                {
                    p = any ? (p || bit(group + k)) : (p && bit(group + k));
                }
                break;
            }
            default:
                return Fault("Align16 predicate control " + std::to_string(control) + " is reserved");
            }
        }
        else if (control == EU_PREDICATE_CONTROL_ALIGN1_NORMAL)
        {
            p = bit(ch);
        }
        else if (control >= EU_PREDICATE_CONTROL_ALIGN1_ANY2H && control <= EU_PREDICATE_CONTROL_ALIGN1_ALL16H)
        {
            // The controls from ANY2H to ALL16H alternate any and all while the group size doubles
            // every two. An offset of 2 from ANY2H gives an any test over 4 channels, so channel 5
            // tests flag bits 4 to 7.
            const unsigned n = 2u << ((control - EU_PREDICATE_CONTROL_ALIGN1_ANY2H) / 2);
            const bool any = (control - EU_PREDICATE_CONTROL_ALIGN1_ANY2H) % 2 == 0;
            const unsigned group = ch - ch % n;
            p = !any;
            for (unsigned k = 0; k < n; ++k)
            {
                p = any ? (p || bit(group + k)) : (p && bit(group + k));
            }
        }
        else
        {
            return Fault("Align1 predicate control " + std::to_string(control) + " is not supported");
        }
        // Inversion applies to the finished group result, so an inverted any holds only when no
        // flag in the group is set.
        if (p != inverse)
        {
            bits |= 1u << ch;
        }
    }
    x.PredicateBits = bits;
    return true;
}

bool CEUMachine::Execute(const SInstruction& inst)
{
    if (Gen6())
    {
        // Parked channels must be woken before Prepare, which reads m_Gen6Active to build the
        // enabled mask.
        WakeGen6(inst.Address);
    }
    SExec x;
    if (!Prepare(inst, x))
    {
        return false;
    }
    // Preset to the following instruction before dispatch, so a handler that leaves m_NextIp alone
    // falls through.
    m_NextIp = inst.Address + inst.Size;
    bool ok;
    if (IsFlowOpcode(x.Opcode))
    {
        // Flow opcodes are tested first, and whatever is neither flow nor send goes to the ALU.
        // Sendc counts as a send only on render core 8.
        ok = ExecuteFlow(x);
    }
    else if (x.Opcode == EU_OPCODE_SEND || (Gen6() && x.Opcode == EU_OPCODE_SENDC))
    {
        ok = ExecuteSend(x);
    }
    else
    {
        ok = ExecuteAlu(x);
    }
    // After a failure m_Ip stays on the faulting instruction.
    if (ok)
    {
        m_Ip = m_NextIp;
    }
    return ok;
}

} // namespace eutest
