// Word building of the channel-serial sampler conversions (Align1): payload moves into the message
// registers from positional sources or immediates, the zero fills, the header copy and its dword 2,
// the send to the sampler and the dependency read of the reply. Every register is mapped through the
// context; modifiers and compression are the caller's.
#pragma once

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"

#include <stdint.h>

namespace GHAL3D
{
namespace CSSample
{

constexpr uint32_t kSamplerSharedFunction = 2;
constexpr uint32_t kDependencyReadByte = 15;
constexpr uint32_t kDependencyReadBit = 1;
constexpr uint32_t kFloatZero = 0x00000000u;

class CCSSampleEmitter
{
public:
    CCSSampleEmitter(const CGen4LIRInstruction& instruction, CGen4CodeGeneratorContext& context);

    // An Align1 encoder and a descriptor library are there.
    bool Ready() const;
    G4HDL::SEUInstruction& Word();
    CGen4EUInstructionEncoder_Align1& Encoder() { return *m_pEncoder; }
    const CGen4MessageDescriptorKernelLibrary& Descriptors() const { return *m_Context.m_pMessageDescriptorLibrary; }
    uint32_t BindingTable(unsigned int resource) const { return m_Context.GetResourceBindingTableIndex(resource); }
    // The physical number of the first message register (m0).
    uint32_t M0() const { return m_M0; }
    // The physical first register of the destination.
    uint32_t DestinationRegister() const;
    // Whether position p holds an immediate.
    bool IsImmediate(unsigned int p) const;
    // Whether the allocator computed register source p straight into its message register.
    bool InMessageRegister(unsigned int p) const;

    // mov (exec) m(k):F of position p: its immediate, nothing when in place, else its first register
    // (<8;8,1>, or <0;1,0> when replicated) with the modifiers given.
    RETVAL PayloadMove(unsigned int p, uint32_t k, uint32_t executionSize, G4HDL::EU_COMPRESSION_CONTROL cc,
                       bool negate, bool absolute);
    // mov (exec) m(k):F, 0.0:F.
    RETVAL ZeroFill(uint32_t k, uint32_t executionSize, G4HDL::EU_COMPRESSION_CONTROL cc);
    // mov (8) m0:UD, h:UD and mov (1) m0.2:D, dword:D, both without mask; h is register source p.
    RETVAL Header(unsigned int p, uint32_t dword);
    // The send to the sampler from message register m(k): destination type UD or UW, source 0 null,
    // or (with `impliedMove`) register source p moved into m(k) by the send.
    RETVAL Send(uint32_t k, uint32_t executionSize, G4HDL::EU_COMPRESSION_CONTROL cc, uint32_t type,
                uint32_t descriptor, bool impliedMove, unsigned int p);
    // mov (8) null:F, r:F of reply register `reply` when the dependency-read workaround is on and
    // `channelMask` is not 0.
    RETVAL DependencyRead(uint32_t reply, uint32_t channelMask);

private:
    void Begin(uint32_t opcode, uint32_t executionSize, G4HDL::EU_COMPRESSION_CONTROL cc, bool noMask);
    void MessageDestination(uint32_t k, uint32_t byteSubReg, uint32_t type);
    RETVAL Append();

    const CGen4LIRInstruction& m_I;
    CGen4CodeGeneratorContext& m_Context;
    CGen4EUInstructionEncoder_Align1* m_pEncoder;
    uint32_t m_M0;
};

} // namespace CSSample
} // namespace GHAL3D
