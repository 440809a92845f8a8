// CGen4KernelLibrary: the kernel library of generations 4.0 to 6, into which every EU instruction of
// every kernel is appended. On top of CKernelLibrary it owns the EU encoders and decoder, the
// message-descriptor library and the register allocator, normalises each instruction as it is
// appended, and on generations 4.0 to 5.75 tracks the hardware if and loop mask stacks: it fills in
// jump and pop counts and inserts system-routine invocations where the stacks spill. The code-generator
// contexts and the fixed-function kernel libraries derive from it.
#pragma once

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/isa/EUInstructionDecoder.h"
#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/isa/ISAKernelPasses.h"
#include "GHAL3D/kernel/EURegisterAllocator.h"
#include "GHAL3D/kernel/KernelLibrary.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "kstd/Stack.h"

#include <stdint.h>

namespace G4HDL
{
// Sources each opcode reads on generation 6 (mad and lrp 3; 0 for opcodes without sources).
extern const uint8_t NbSourceUsedByOPGen6[128];
} // namespace G4HDL

namespace GHAL3D
{

class CGen4CodeGeneratorContext;

// Long-jump policy of label resolution: 0 a jump that does not fit fails, 1 every labelled jump is
// long, 2 (the default) only jumps that do not fit are long.
extern uint32_t g_CompilerForceLongJumpPolicy;

// Break and continue repairs: bits 0-31 the instruction index of the break or cont, bits 32-47 the
// if levels the repair block pops.
using CMaskStackRepairList = kSTD::CArray<uint64_t, CAllocator>;

class CGen4KernelLibrary : public CKernelLibrary
{
public:
    // Ids the library generates for if, iff and else start here.
    static constexpr uint32_t kFirstGeneratedLabel = 32768;

    ~CGen4KernelLibrary() override;

    // Creates the message-descriptor library, register allocator, decoder and both encoders.
    RETVAL Initialize() override;
    // Back to the state after Initialize; the owned objects and the stream stay.
    void Reset() override;

    // Appends one 16-byte instruction (size 16). The instruction is copied; the copy gets its thread
    // control, unused source fields and jump fields set before it reaches the stream.
    RETVAL AddInstruction(const void* instruction, unsigned int size);

    CGen4EURegisterAllocator* RegisterAllocator() const { return m_pRegisterAllocator; }
    bool NeedsSystemThread() const { return m_bNeedsSystemThread; }
    void SetSingleProgramFlow(bool on) { m_bSingleProgramFlow = on; }
    bool GetSingleProgramFlow() const { return m_bSingleProgramFlow; }
    const S3DKernelHardwareCapabilities& KernelCapabilities() const { return m_KernelCaps; }

    uint32_t GetInstructionCount() const { return m_InstructionCount; }
    uint32_t GetNextGeneratedLabel() const { return m_NextGeneratedLabel; }
    uint32_t GetIfDepth() const { return m_IfDepth; }
    uint32_t GetLoopDepth() const { return m_LoopDepth; }
    uint32_t GetIfDepthInLoop() const { return m_IfDepthInLoop; }

    // System-routine invocations (generations 4.0 to 5.75; 0 on generation 6). Each appends the reason
    // bits to r0.6 and raises the exception through cr0.1; the bool adds the function-boundary bit.
    RETVAL AddIStackOverflow(unsigned int size, bool functionBoundary);
    RETVAL AddIStackUnderflow(unsigned int size, bool functionBoundary);
    RETVAL AddLStackOverflow(unsigned int size, bool functionBoundary);
    RETVAL AddLStackUnderflow(unsigned int size, bool functionBoundary);
    RETVAL AddILStackOverflow(unsigned int size, bool functionBoundary);
    RETVAL AddILStackUnderflow(unsigned int size, bool functionBoundary);
    RETVAL AddSystemThreadInvocation(unsigned int mask, unsigned int size);
    // Appends the repair blocks of a break or continue repair list: 1 when nothing is pending.
    RETVAL HandleIStackUnderflowFromBreakContinue(bool& pending, CMaskStackRepairList& repairs);

    // Passes over the finished kernel (Gen4KernelLibraryLabels.cpp, Gen4KernelLibraryDependencies.cpp).
    // Label ids in jump fields become jump counts (generations 4.0 to 5.75, with long jumps where a
    // count does not fit) or JIP/UIP offsets (generation 6); the context hears of every inserted
    // instruction.
    RETVAL ResolveLabels(CGen4CodeGeneratorContext* context);
    // (label position - offset) >> 3 with bit 0 cleared; 2 and 0 for an unknown label.
    RETVAL ResolveJIPorUIP(unsigned int label, unsigned int offset, int& result) const;
    RETVAL OptimizeDependencies();
    RETVAL OptimizeDependencies(bool sinkAtomicSends);
    // Whether source 0 or 1 of an Align1 instruction reads into the register after the one it names.
    bool DoesSourceRegisterPlus1GetSourced(unsigned int source,
                                           const G4HDL::SEUInstruction* instruction) const;
    RETVAL InstructionCompaction();

    // Read by the emitting code.
    S3DKernelHardwareCapabilities m_KernelCaps;
    CGen4MessageDescriptorKernelLibrary* m_pMessageDescriptorLibrary = nullptr;
    CGen4EURegisterAllocator* m_pRegisterAllocator = nullptr;
    CGen4EUInstructionDecoder* m_pDecoder = nullptr;
    CGen4EUInstructionEncoder_Align1* m_pAlign1Encoder = nullptr;
    CGen4EUInstructionEncoder_Align16* m_pAlign16Encoder = nullptr;

protected:
    CGen4KernelLibrary(const void* globalData, PLATFORM_STR platform, bool useLabels,
                       CKernelProgramStream* stream, const S3DKernelHardwareCapabilities& capabilities);

    // Workaround bit of the global data's table.
    bool IsWorkaroundSet(uint32_t byte, uint32_t bit) const;
    // Render cores 8 and 9: no mask stacks, no invocations.
    bool IsGen6Path() const;
    // What the codec's post-passes read of this kernel (no block ends, scheduler mode 0).
    SISAKernelCode KernelCode() const;
    // Instruction i of the program stream (16-byte units); null past the end.
    G4HDL::SEUInstruction* FindInstruction(uint32_t index) const;

    bool m_bNeedsSystemThread = false;
    bool m_bLoopStackUnderflowPending = false;
    bool m_bSingleProgramFlow = false;
    bool m_bBreakRepairPending = false;
    bool m_bContinueRepairPending = false;
    uint32_t m_InstructionCount = 0;
    uint32_t m_NextGeneratedLabel = kFirstGeneratedLabel;
    uint32_t m_IfDepth = 0;
    uint32_t m_LoopDepth = 0;
    uint32_t m_IfDepthInLoop = 0;
    kSTD::CStack<unsigned int, CAllocator> m_IfStack;          // index of the pending if, iff or else
    kSTD::CStack<unsigned int, CAllocator> m_LoopStack;        // index of each do, break and cont
    kSTD::CStack<unsigned int, CAllocator> m_LoopIfDepthStack; // if depth in loop saved with each
    CMaskStackRepairList m_BreakRepairList;
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_LongJumpTable; // byte offset -> index
    kSTD::CArray<unsigned int, CAllocator> m_LongJumpOffsets;

private:
    // What the mask-stack step leaves for after the append.
    struct SAppendFollowUp
    {
        bool recordLabel = false; // the else or iff label settled at an endif
        uint32_t label = 0;
        bool ifStackUnderflow = false; // announced by an endif
        bool continueRepairs = false;  // queued in m_ContinueRepairList
    };

    RETVAL AddGen6Instruction(G4HDL::SEUInstruction& instruction);
    RETVAL SetArchitectureWriteThreadControl(G4HDL::SEUInstruction& instruction);
    RETVAL NormaliseUnusedSources(G4HDL::SEUInstruction& instruction);

    // Mask-stack step of one instruction (Gen4KernelLibraryMaskStack.cpp).
    RETVAL MaskStackStep(G4HDL::SEUInstruction& instruction, SAppendFollowUp& followUp);
    RETVAL MaskStackIf(G4HDL::SEUInstruction& instruction);
    RETVAL MaskStackElse(G4HDL::SEUInstruction& instruction);
    RETVAL MaskStackEndif(G4HDL::SEUInstruction& instruction, SAppendFollowUp& followUp);
    RETVAL MaskStackDo();
    RETVAL MaskStackWhile(G4HDL::SEUInstruction& instruction, SAppendFollowUp& followUp);
    RETVAL MaskStackContinueTarget(SAppendFollowUp& followUp);
    RETVAL PushLoopEntry(uint32_t index, uint32_t ifDepthInLoop);
    // Jump field of a break or cont resolved at instruction n; false for a jump or pop count out of
    // range. extraLevels is set when a repair block must pop levels the hardware segment lacks.
    bool ResolveBreakOrCont(const G4HDL::SEUInstruction& jump, uint32_t index, uint32_t ifDepthInLoop,
                            int64_t landing, uint32_t& dword3, bool& repair, uint32_t& extraLevels) const;
    // (instructions x JumpCountUnit) as a 16-bit jump field; false outside the jump range.
    bool ScaleJump(int64_t instructions, uint32_t& field) const;
    RETVAL AddRepairEntry(CMaskStackRepairList& list, uint32_t index, uint32_t extraLevels);
    // Whether the innermost loop is open and its breaks and conts (only the conts at a continue target)
    // resolve at instruction n, before anything is written; gives the do's index and saved depth.
    bool CheckInnermostLoop(uint32_t n, bool atWhile, uint32_t& doIndex, uint32_t& doDepth) const;

    RETVAL ResolveLabelsGen4(CGen4CodeGeneratorContext* context);
    RETVAL ResolveLabelsGen6();
    // Target byte offset of a labelled jump (bit 127 adds one instruction); false for an instruction
    // that is not a jump or whose label is unknown.
    bool JumpTarget(const G4HDL::SEUInstruction& instruction, uint32_t& target) const;
    bool DependencyPair(const G4HDL::SEUInstruction& first, const G4HDL::SEUInstruction& second) const;
    bool ReadsRegister(const G4HDL::SEUInstruction& instruction, uint32_t reg) const;

    // Repair blocks and their instructions (Gen4KernelLibrarySystemThread.cpp).
    RETVAL AppendRepairBlock(uint32_t extraLevels);

    CMaskStackRepairList m_ContinueRepairList; // filled and emptied within one AddInstruction call
    bool m_bAppendingRepair = false;           // appends inside a repair block take no pending work
};

} // namespace GHAL3D
