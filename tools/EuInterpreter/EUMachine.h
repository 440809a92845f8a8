// An EU interpreter for the tests and the GPU model (nothing of the plug-in links it): runs one hardware thread of a kernel (render cores 3, 4, 6, 7 and 8) from
// its instruction bytes, read through the project's decoder (compacted words expanded first), with its
// own implementation of what each instruction does. Tests use it to check what a kernel computes.
//
// Use:
//   CEUMachine m(renderCore);
//   m.Load(bytes, size);                 // false with LoadError() naming the instruction
//   m.SetGrfDword(reg, dword, value);    // the thread payload; SetDispatchMask for the channels
//   SEURunResult r = m.Run();            // Ended (end of thread), Hang (step limit) or Fault (Message
//                                        // names the instruction address and its disassembly)
//   m.Sends()                            // every send: descriptor fields, payload, response
//   m.RenderTargetColor(send, pixel, c)  // a colour channel of a captured render-target write
//   m.VisitedAddresses(), m.Unvisited(s) // run on several payloads: every path reached its end
//
// Shared functions answer from what the test provides, a responder first (SetResponder, for any
// shared function), then the built-in models: the math box (generations 4 to 5.75; operands in the
// first payload registers) and generation 6's math instruction; the sampler (SetTexture: u and v after
// the header, nearest texel, red to alpha back); the data port's oword block, dual-block and dword
// scattered messages by the descriptor's message type (SetSurface by binding-table index for reads;
// index 255 is the scratch space, which writes fill; offsets in bytes, on generation 6 in owords for
// block and dual-block messages and in dwords for scattered ones; SetWritableSurface for scattered
// writes); the streamed vertex buffer write (SetStreamSurface, SetStreamBuffer);
// URB writes and reads (the data after the header at the descriptor's offset, bits 4-9, in registers,
// kept in Urb()); render-target writes (length, width and response checked against the message
// control) and the thread spawner are captured only.
//
// Flow: generations 4 to 5.75 keep an if stack and a loop stack and jump by the encoded counts and pop
// counts; generation 6 parks channels at their JIP or UIP and wakes them there. A generation 6 else
// runs the else side with the channels its if sent there (the if's JIP the else itself or the
// instruction after it) and sends every other channel that reaches it, from the if side or from a
// break or continue whose target it is, to its JIP. Conversions to an
// integer type round toward zero and clamp (NaN gives 0); saturated floats clamp to [0, 1].
#pragma once

#include "GHAL3D/isa/EUInstruction.h"

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GHAL3D
{
class CGen4EUInstructionDecoder;
}

namespace eutest
{

constexpr unsigned EU_GRF_COUNT = 128;
constexpr unsigned EU_ACCUMULATOR_CHANNELS = 16; // acc0 and acc1, 8 channels each
constexpr unsigned EU_REGISTER_BYTES = 32;

enum class EEURunStatus
{
    Ended, // an end of thread was sent
    Hang,  // the step limit ran out without an end of thread
    Fault, // a rule was broken; Message names the instruction
};

struct SEURunResult
{
    EEURunStatus Status = EEURunStatus::Fault;
    std::string Message;
    uint64_t Steps = 0;
};

// One executed send, as the shared function saw it.
struct SEUSend
{
    uint32_t Address = 0;       // byte offset of the send in the kernel
    unsigned ExecSize = 0;      // channels
    uint32_t ChannelMask = 0;   // enabled channels when it was sent
    unsigned ChannelOffset = 0; // the first channel it covers (8 for a second-half SIMD8 send)
    unsigned Sfid = 0;          // shared function
    uint32_t Descriptor = 0;    // the 32-bit message descriptor
    unsigned MessageLength = 0; // registers
    unsigned ResponseLength = 0;
    bool Header = false;      // header present (generations 5.75 and 6; generation 4.0: false)
    bool EndOfThread = false;
    unsigned FirstMessageRegister = 0;
    unsigned ResponseRegister = 0;   // first GRF register of the response
    std::vector<uint32_t> Payload;   // MessageLength x 8 dwords
    std::vector<bool> PayloadWritten; // per payload dword: every byte was written (or set)
    std::vector<uint32_t> Response;  // ResponseLength x 8 dwords written back

    uint32_t PayloadDword(unsigned reg, unsigned dword) const { return Payload.at(reg * 8 + dword); }
    float PayloadFloat(unsigned reg, unsigned dword) const;
};

// A binding-table entry of the streamed vertex buffer write: `Components` dwords of the message's vertex
// data go to dword Offset + index x Pitch of stream buffer `Buffer` (the index in dword 5).
struct SEUStreamSurface
{
    unsigned Buffer = 0;
    unsigned Offset = 0; // dwords
    unsigned Pitch = 0;  // dwords
    unsigned Components = 4;
};

// A small RGBA float texture for the sampler: nearest texel, coordinates clamped.
struct SEUTexture
{
    unsigned Width = 0, Height = 0;
    std::vector<float> Texels; // Width x Height x 4, rows from the top
};

class CEUMachine
{
public:
    explicit CEUMachine(uint32_t renderCore);
    ~CEUMachine();
    CEUMachine(const CEUMachine&) = delete;
    CEUMachine& operator=(const CEUMachine&) = delete;

    // Reads the kernel. Compacted words need a render core with compaction (6, 7, 8).
    bool Load(const void* bytes, size_t size);
    bool Load(const std::vector<G4HDL::SEUInstruction>& program);
    const std::string& LoadError() const { return m_LoadError; }
    // Takes the kernel another machine of the same render core loaded (shared, never changed: a later
    // Load replaces it), as a Load of the same bytes would; nothing else of that machine. False on
    // another render core.
    bool ShareKernel(const CEUMachine& loaded);

    // Thread payload and state before Run.
    void SetGrf(unsigned reg, const uint32_t (&dwords)[8]);
    void SetGrfDword(unsigned reg, unsigned dword, uint32_t value);
    void SetGrfFloat(unsigned reg, unsigned dword, float value);
    void SetDispatchMask(uint32_t mask) { m_DispatchMask = mask; }
    void SetStepLimit(uint64_t steps) { m_StepLimit = steps; }
    // Reading a GRF byte that neither the payload nor the kernel wrote becomes a fault (not in an
    // Align16 channel that a write mask leaves out and no accumulator keeps).
    void SetFaultOnUnwrittenRead(bool on) { m_FaultOnUnwritten = on; }
    // With that on, an ALU instruction's read of an unwritten byte carries an undefined value
    // instead: what is computed from it stays undefined where it lands in the GRF, the MRF or the
    // accumulator, and the fault comes where it would be kept elsewhere (a flag, another architecture
    // register) or read outside the ALU (a send's GRF payload, an address, the accumulator).
    // Sends record which payload dwords hold written values (SEUSend::PayloadWritten).
    void SetUndefinedPropagation(bool on) { m_PropagateUndefined = on; }
    void SetFlag(unsigned subRegister, uint16_t value) { m_Flag[subRegister & 1] = value; }
    // sr0 dword (byte 0 the thread slot, byte 1 the EU, byte 6 the GRF count of the thread).
    void SetState(unsigned dword, uint32_t value) { m_State[dword & 3] = value; }
    // A system routine has no end of thread: it returns from its last instruction. With this set,
    // execution reaching the byte after the last instruction ends the run (Ended).
    void SetEndAtProgramEnd(bool on) { m_EndAtProgramEnd = on; }

    // Shared functions.
    using Responder = std::function<bool(const SEUSend& send, std::vector<uint32_t>& response, std::string& error)>;
    void SetResponder(unsigned sfid, Responder responder) { m_Responders[sfid] = std::move(responder); }
    void SetSurface(unsigned bindingTableIndex, std::vector<uint32_t> dwords);
    // A surface that dword scattered writes may fill (within its size); read back with Surface.
    void SetWritableSurface(unsigned bindingTableIndex, std::vector<uint32_t> dwords);
    // Stream buffers (fixed size: a write past the end faults) and the entries that address them.
    void SetStreamBuffer(unsigned buffer, std::vector<uint32_t> dwords) { m_StreamBuffers[buffer] = std::move(dwords); }
    void SetStreamSurface(unsigned bindingTableIndex, SEUStreamSurface surface);
    void SetUrb(std::vector<uint32_t> dwords) { m_Urb = std::move(dwords); }
    // The thread's scratch space before the run (reads past what it holds fault).
    void SetScratch(std::vector<uint32_t> dwords) { m_Scratch = std::move(dwords); }
    void SetTexture(unsigned bindingTableIndex, SEUTexture texture);

    SEURunResult Run();

    // State after Run.
    uint32_t GrfDword(unsigned reg, unsigned dword) const;
    float GrfFloat(unsigned reg, unsigned dword) const;
    uint32_t MrfDword(unsigned reg, unsigned dword) const;
    uint16_t Flag(unsigned subRegister) const { return m_Flag[subRegister & 1]; }
    uint32_t Control(unsigned dword) const { return m_Control[dword & 3]; }
    const std::vector<SEUSend>& Sends() const { return m_Sends; }
    const std::set<uint32_t>& VisitedAddresses() const { return m_Visited; }
    // Addresses of every instruction of the loaded kernel, and those of them not in a set of visited
    // addresses (gathered over several runs).
    std::vector<uint32_t> InstructionAddresses() const;
    std::vector<uint32_t> Unvisited(const std::set<uint32_t>& visited) const;
    const std::vector<uint32_t>& Scratch() const { return m_Scratch; }
    const std::vector<uint32_t>& Urb() const { return m_Urb; }
    const std::vector<uint32_t>& Surface(unsigned bindingTableIndex) const;
    const std::vector<uint32_t>& StreamBuffer(unsigned buffer) const;

    // Colour channel c (0 red to 3 alpha) of a pixel in a render-target write's payload, by its
    // message control (0 SIMD16 single source, 1 replicated data, 4 SIMD8 single source) and header
    // (always two registers before generation 6); the stencil / antialias-alpha register is not read.
    // Generation 6 dual-source writes (control 2 and 3) carry c = 0 to 7, the second colour from 4.
    bool RenderTargetColor(const SEUSend& send, unsigned pixel, unsigned c, float& value) const;

    // Generation 6 render-target payloads: what the pixel state adds to every write (an output mask
    // register, a source depth of one register per 8 pixels); source-0 alpha is announced by bit 11 of
    // the header's dword 0. Writes are checked against the layout this gives.
    void SetRenderTargetPixelState(bool outputMask, bool sourceDepth)
    {
        m_RtOutputMask = outputMask;
        m_RtSourceDepth = sourceDepth;
    }
    enum class ERenderTargetPart
    {
        Source0Alpha, // a dword per pixel
        OutputMask,   // a word per pixel
        SourceDepth,  // a dword per pixel
    };
    // The raw value of a pixel in that part of a generation 6 write; false when the write has none.
    bool RenderTargetElement(const SEUSend& send, ERenderTargetPart part, unsigned pixel,
                             uint32_t& raw) const;

    uint32_t RenderCore() const { return m_RenderCore; }

    // One decoded instruction of the kernel (the expanded 16-byte form of a compacted word).
    struct SInstruction
    {
        G4HDL::SEUInstruction Word;
        uint32_t Address;
        uint32_t Size;
    };

    // A value in flight: integers as 64-bit, floats as double holding a single-precision value.
    struct SValue
    {
        bool IsFloat = false;
        double F = 0;
        int64_t I = 0;
    };

private:
    // The decoded kernel: instructions in address order and their indices by address.
    struct SKernel
    {
        std::vector<SInstruction> Program;
        std::map<uint32_t, size_t> ByAddress;
    };

    // Operand as the executing instruction reads or writes it.
    struct SOperand
    {
        unsigned File = 0, Type = 0;
        uint32_t Byte = 0; // register-file byte offset
        bool Indirect = false;
        bool Negate = false, Abs = false;
        unsigned VertStride = 0, Width = 1, HorzStride = 0; // Align1, in elements
        unsigned Swizzle[4] = {0, 1, 2, 3};                  // Align16
        unsigned WriteMask = 0xF;                            // Align16 destination
        uint32_t Immediate = 0;
        unsigned Arf = 0, ArfSub = 0; // architecture register number and sub-register byte
        bool PerChannelAddress = false; // <VxH;1,0>: element c at a0.(AddressSub + c) + Byte
        bool Compr4 = false; // MRF destination whose channels 8-15 land four registers further
        unsigned AddressSub = 0;
    };

    // The executing instruction and its channels.
    struct SExec
    {
        const G4HDL::SEUInstruction* W = nullptr;
        const SInstruction* Inst = nullptr;
        unsigned Opcode = 0;
        bool Align16 = false, Ternary = false, NoMask = false, Predicated = false;
        unsigned ExecSize = 1, ChannelOffset = 0;
        uint32_t ExecBits = 0;      // the channels the instruction covers
        uint32_t Enabled = 0;       // of those, the ones the masks enable
        uint32_t PredicateBits = 0; // of those, the ones whose predicate holds
    };

    struct SLoopEntry
    {
        uint32_t LoopMask, ContMask;
        uint32_t IfDepth;
    };

    static std::string Hex(uint32_t v);
    static SValue FromRaw(uint32_t raw, unsigned type);
    static uint32_t ToRaw(const SValue& value, unsigned type, bool saturate);
    static bool CompareValues(unsigned cond, const SValue& a, const SValue& b);

    bool Gen6() const { return m_RenderCore == 8; }
    unsigned MrfCount() const;
    bool Fault(const std::string& what);
    std::string Where() const;
    bool AddWord(SKernel& kernel, const unsigned char* bytes, uint32_t address, uint32_t available);

    bool Execute(const SInstruction& inst);
    bool Prepare(const SInstruction& inst, SExec& x);
    bool PredicateMask(SExec& x);

    // Operands (EUMachineOperands.cpp).
    bool DecodeSource(const SExec& x, unsigned index, SOperand& op);
    bool DecodeDestination(const SExec& x, SOperand& op);
    uint32_t SourceByte(const SExec& x, const SOperand& op, unsigned channel) const;
    bool ReadRaw(unsigned file, uint32_t byte, unsigned size, uint32_t& raw);
    bool WriteRaw(unsigned file, uint32_t byte, unsigned size, uint32_t raw);
    bool AccumulatorElement(const SExec& x, unsigned number, unsigned element, unsigned& index);
    bool ReadArf(const SExec& x, const SOperand& op, unsigned channel, SValue& v);
    bool WriteArf(const SExec& x, const SOperand& op, unsigned channel, const SValue& value, uint32_t raw);
    bool ReadSource(const SExec& x, const SOperand& op, unsigned channel, SValue& v);
    bool WriteDestination(const SExec& x, const SOperand& op, unsigned channel, const SValue& value, bool saturate);

    // ALU (EUMachineAlu.cpp).
    bool ExecuteAlu(SExec& x);
    bool ExecuteTernary(SExec& x);
    bool MathFunction(unsigned function, const SValue& a, const SValue& b, bool signedInt, SValue& r, SValue& r2);

    // Flow (EUMachineFlow.cpp).
    bool IsFlowOpcode(unsigned op) const;
    unsigned JumpUnit() const;
    bool BranchCondition(SExec& x, uint32_t& condition);
    bool ExecuteFlow(SExec& x);
    bool ExecuteFlowGen4(SExec& x);
    bool ExecuteFlowGen6(SExec& x);
    bool PopIf(unsigned count);
    void WakeGen6(uint32_t address);
    // `fromIf`: the channels an if sends to its else side (its JIP).
    void Park(uint32_t channels, uint32_t address);
    bool JumpGen6(uint32_t from, uint32_t target);

    // Sends (EUMachineSend.cpp).
    bool ExecuteSend(SExec& x);
    bool Answer(const SEUSend& send, std::vector<uint32_t>& response);
    bool AnswerMath(const SEUSend& send, std::vector<uint32_t>& response);
    bool AnswerSampler(const SEUSend& send, std::vector<uint32_t>& response);
    struct SDataPortMessage
    {
        unsigned Type = 0, Control = 0;
        bool Commit = false;
    };
    static unsigned RenderCacheCode(uint32_t descriptor);
    bool DecodeDataPortMessage(const SEUSend& send, bool read, SDataPortMessage& message);
    bool AnswerDataPort(const SEUSend& send, std::vector<uint32_t>& response, bool read);
    bool AnswerUrb(const SEUSend& send, std::vector<uint32_t>& response);
    bool StreamedVertexWrite(const SEUSend& send);
    // Register offsets of the parts of a generation 6 render-target payload (kNoPart where absent)
    // and its length, from the message control, the header and the pixel state.
    static constexpr unsigned kNoPart = ~0u;
    struct SRenderTargetLayout
    {
        unsigned Source0Alpha = kNoPart, OutputMask = kNoPart, Colour = kNoPart, SourceDepth = kNoPart;
        unsigned PerElement = 1; // registers of one per-pixel element
        unsigned Length = 0;
    };
    bool RenderTargetLayout(const SEUSend& send, SRenderTargetLayout& layout) const;

    uint32_t m_RenderCore;
    GHAL3D::CGen4EUInstructionDecoder* m_pDecoder = nullptr;
    std::shared_ptr<const SKernel> m_Kernel = std::make_shared<SKernel>();
    std::string m_LoadError;

    // Registers.
    uint8_t m_Grf[EU_GRF_COUNT * EU_REGISTER_BYTES] = {};
    bool m_GrfWritten[EU_GRF_COUNT * EU_REGISTER_BYTES] = {};
    uint8_t m_Mrf[24 * EU_REGISTER_BYTES] = {};
    bool m_MrfWritten[24 * EU_REGISTER_BYTES] = {};
    SValue m_Acc[EU_ACCUMULATOR_CHANNELS] = {}; // by channel: acc0 0-7, acc1 8-15
    bool m_AccUndefined[EU_ACCUMULATOR_CHANNELS] = {};

    uint16_t m_Address[8] = {};
    uint16_t m_Flag[2] = {};
    uint32_t m_State[4] = {};
    uint32_t m_Control[4] = {};
    uint32_t m_DispatchMask = 0xFFFF;

    // Generations 4 to 5.75: if mask and stack, loop and continue masks with the loop stack, halted
    // channels.
    uint32_t m_IfMask = 0xFFFFFFFFu, m_LoopMask = 0xFFFFFFFFu, m_ContMask = 0xFFFFFFFFu;
    uint32_t m_HaltMask = 0xFFFFFFFFu;
    std::vector<uint32_t> m_IfStack;
    std::vector<SLoopEntry> m_LoopStack;
    // Generation 6: active channels; each parked channel waits for an address.
    uint32_t m_Gen6Active = 0xFFFFFFFFu;
    uint32_t m_WaitAt[32] = {};
    uint32_t m_Waiting = 0;
    uint32_t m_WokenNow = 0;

    uint32_t m_Ip = 0, m_NextIp = 0;
    size_t m_Current = 0;
    uint64_t m_StepLimit = 100000;
    bool m_FaultOnUnwritten = false;
    // Strict reads in the ALU: an unwritten byte read is noted, not a fault, and what is computed
    // from it stays unwritten where it lands (m_WriteUndefined, m_AccUndefined); it faults when it
    // would reach a flag or an architecture register other than the accumulator.
    bool m_PropagateUndefined = false;
    bool m_DeferUnwritten = false;
    bool m_ReadUnwritten = false;
    bool m_WriteUndefined = false;
    // Per response dword of the send being answered: the message left it as the register held it.
    std::vector<bool> m_ResponseKept;
    bool m_EndAtProgramEnd = false;
    bool m_Ended = false;
    std::string m_FaultMessage;

    std::map<unsigned, Responder> m_Responders;
    std::map<unsigned, std::vector<uint32_t>> m_Surfaces;
    std::set<unsigned> m_WritableSurfaces;
    std::map<unsigned, std::vector<uint32_t>> m_StreamBuffers;
    std::map<unsigned, SEUStreamSurface> m_StreamSurfaces;
    std::map<unsigned, SEUTexture> m_Textures;
    std::vector<uint32_t> m_Urb;
    bool m_RtOutputMask = false, m_RtSourceDepth = false;
    std::vector<uint32_t> m_Scratch;
    std::vector<SEUSend> m_Sends;
    std::set<uint32_t> m_Visited;
};

} // namespace eutest
