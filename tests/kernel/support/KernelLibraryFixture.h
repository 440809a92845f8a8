// A kernel library on its own program stream for one render core, with the builders of the
// instructions the tests append (flow control, moves, architecture-register writes) and the
// listing of what reached the stream.
#pragma once

#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace kerneltest
{

// Each holder owns one reference to a program stream and the library that writes into it. Tests
// append through Add or Append, then read the result back with Listing or Stored, which decode the
// stream anew on each call. The destructor gives both objects up, so copying is deleted: a copy
// would release them a second time.
class CKernelLibraryHolder
{
public:
    CKernelLibraryHolder(uint32_t renderCore, bool useLabels, const void* globalData)
        : m_Core(renderCore), m_Capabilities(GHAL3D::MakeKernelHardwareCapabilities(renderCore))
    {
        m_pStream = new GHAL3D::CKernelProgramStream();
        // This reference belongs to the holder and is balanced by the Release in the destructor,
        // whatever the library does with the stream.
        m_pStream->AddRef();
        // An EXPECT does not stop the test, so a failed Create is recorded and the constructor
        // still runs to its end.
        EXPECT_EQ(1u, CTestKernelLibrary::Create(globalData, Platform(renderCore), useLabels, m_pStream,
                                                 m_Capabilities, m_pLibrary));
    }
    ~CKernelLibraryHolder()
    {
        // The library goes first because it was built over the stream; the holder's own reference
        // keeps the stream alive until then.
        CTestKernelLibrary::Delete(m_pLibrary);
        m_pStream->Release();
    }
    CKernelLibraryHolder(const CKernelLibraryHolder&) = delete;
    CKernelLibraryHolder& operator=(const CKernelLibraryHolder&) = delete;

    CTestKernelLibrary& Library() { return *m_pLibrary; }
    CTestKernelLibrary* operator->() { return m_pLibrary; }
    GHAL3D::CKernelProgramStream& Stream() { return *m_pStream; }
    uint32_t Core() const { return m_Core; }

    // Hands back the library's result unchecked, for tests that want an append to fail; Append is
    // the variant that turns a failure into a test failure.
    GHAL3D::RETVAL Add(const G4HDL::SEUInstruction& instruction)
    {
        return m_pLibrary->AddInstruction(&instruction, G4HDL::EU_INSTRUCTION_SIZE);
    }
    // Appends and expects success.
    void Append(const G4HDL::SEUInstruction& instruction)
    {
        EXPECT_EQ(1u, Add(instruction)) << "appending opcode " << instruction.Get(G4HDL::EUField::Opcode);
    }
    void Append(uint32_t opcode, uint32_t times = 1);

    SKernelListing Listing() { return KernelListing(*m_pStream, m_Core); }
    // Instruction i of the stream as stored (16-byte units, before any compaction).
    G4HDL::SEUInstruction Stored(uint32_t index)
    {
        G4HDL::SEUInstruction instruction = {};
        const SKernelListing listing = Listing();
        // An index past the end fails the test and yields an all-zero instruction, so the caller
        // never reads beyond the listing.
        if (index >= listing.size())
        {
            ADD_FAILURE() << "no instruction " << index << " in a stream of " << listing.size();
            return instruction;
        }
        return listing[index].native;
    }

private:
    uint32_t m_Core;
    GHAL3D::S3DKernelHardwareCapabilities m_Capabilities;
    GHAL3D::CKernelProgramStream* m_pStream = nullptr;
    CTestKernelLibrary* m_pLibrary = nullptr;
};

// A blank Align1 instruction of the opcode with 8 channels (1 for the scalar opcodes).
inline G4HDL::SEUInstruction Instruction(uint32_t opcode, uint32_t execSizeCode = 3)
{
    G4HDL::SEUInstruction instruction = G4HDL::g_cInitEUInstruction_Align1;
    instruction.Set(G4HDL::EUField::Opcode, opcode);
    // The field holds the base-two logarithm of the channel count: 3 gives 8 channels and 0 gives
    // 1. It comes from the caller alone; the opcode is not consulted.
    instruction.Set(G4HDL::EUField::ExecSize, execSizeCode);
    return instruction;
}

// mov (8) rD<1>:f rS<8;8,1>:f
inline G4HDL::SEUInstruction Move(uint32_t dst, uint32_t src)
{
    G4HDL::SEUInstruction instruction = Instruction(G4HDL::EU_OPCODE_MOV);
    using namespace G4HDL::EUField;
    instruction.Set(DstRegFile, G4HDL::EU_REGISTER_FILE_GRF);
    instruction.Set(DstType, G4HDL::EU_REGISTER_TYPE_F);
    instruction.Set(DstRegNum, dst);
    instruction.Set(DstHorzStride, 1);
    instruction.Set(Src0RegFile, G4HDL::EU_REGISTER_FILE_GRF);
    instruction.Set(Src0Type, G4HDL::EU_REGISTER_TYPE_F);
    instruction.Set(SrcField(0, Src::RegNum), src);
    // Region fields are codes, not counts: vertical stride 4 means 8 elements, width 3 means 8 and
    // horizontal stride 1 means 1, which together make <8;8,1>.
    instruction.Set(SrcField(0, Src::VertStride), 4);
    instruction.Set(SrcField(0, Src::Width), 3);
    instruction.Set(SrcField(0, Src::HorzStride), 1);
    return instruction;
}

// mov (1) arf<1>:ud 0:ud to the architecture register with the given number.
inline G4HDL::SEUInstruction ArchitectureWrite(uint32_t reg, uint32_t opcode = G4HDL::EU_OPCODE_MOV)
{
    G4HDL::SEUInstruction instruction = Instruction(opcode, 0);
    using namespace G4HDL::EUField;
    instruction.Set(DstRegFile, G4HDL::EU_REGISTER_FILE_ARF);
    instruction.Set(DstType, G4HDL::EU_REGISTER_TYPE_UD);
    // The high four bits of the number select the kind of register and the low four which one, so
    // 0x80 is cr0.
    instruction.Set(DstRegNum, reg);
    instruction.Set(DstHorzStride, 1);
    instruction.Set(Src0RegFile, G4HDL::EU_REGISTER_FILE_IMM);
    instruction.Set(Src0Type, G4HDL::EU_REGISTER_TYPE_UD);
    return instruction;
}

// Defined after the class because it needs Instruction(), which is declared further down. Each
// copy has the default 8 channels and is checked on its own, and times of 0 appends nothing.
inline void CKernelLibraryHolder::Append(uint32_t opcode, uint32_t times)
{
    for (uint32_t i = 0; i < times; ++i)
    {
        Append(Instruction(opcode));
    }
}

} // namespace kerneltest
