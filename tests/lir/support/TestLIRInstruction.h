// Test doubles of the LIR tests: the ALU-like test instruction whose op, operand layout, predication
// and source modifiers a test chooses, a code-generator context on its own program stream (optionally
// without labels) with the listing of what it emitted, and an encoder that answers for render-core
// family 9. The flow-control, function and sync test instructions are in TestLIRFamilies.h.
#pragma once

#include "GHAL3D/isa/EUInstructionEncoder.h"
#include "GHAL3D/kernel/CodeGeneratorContext.h"
#include "GHAL3D/lir/Gen4LIRInstruction.h"
#include "tests/kernel/support/KernelListing.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <utility>
#include <vector>

namespace lirtest
{

// Deletes an instruction of any family through the base and nulls the pointer.
template <class T>
void Drop(T*& instruction)
{
    GHAL3D::CGen4LIRInstruction* base = instruction;
    GHAL3D::CGen4LIRInstruction::Delete(base);
    instruction = nullptr;
}

// Ops of the ALU-like test instruction, with their meaning for an interpreter of the LIR. Values are
// 32-bit words; arithmetic wraps modulo 2^32, comparisons are of two's-complement signed words. The
// op works per destination register j and channel c (x, y, z, w): operand a, b, c are the first,
// second and third non-added register source (an immediate takes the place of a converted one),
// read at register j (register 0 for a one-register source, and for a replicated scalar, which reads
// its replicated component in every channel) and channel swizzle(c); the absolute value, then the
// negation, applies when set on that source. The destination takes the result in channel c only
// where its write mask and channel-enable mask both hold c and, for a predicated instruction, where
// the predicate (flag source 0) holds c, or does not when the predicate is inverted; other channels
// keep their value, which is why such a destination is also an added source.
enum class ETestOp
{
    None, // no meaning: a layout only, for the tests of the operand edits
    Mov,  // d = a
    Add,  // d = a + b
    Mul,  // d = a * b
    Mad,  // d = a * b + c
    Min,  // d = a < b ? a : b
    Max,  // d = a < b ? b : a
    Cmp,  // flag destination, channel c set when a < b
    Out,  // reads every source and writes nothing: a value that leaves the kernel
};

// Operand layout of a test instruction: register sizes per register source and destination.
struct STestLayout
{
    unsigned int flagSources = 0;
    std::vector<unsigned int> regSources;
    unsigned int flagDests = 0;
    std::vector<unsigned int> regDests;
    unsigned int immediates = 0; // raised to the register-source count
    bool predicated = false;
    ETestOp op = ETestOp::None;
    unsigned int executionSize = 8;
    bool predicateInverse = false;
    uint32_t intermediateDests = 0; // bit j: register destination j uses fixed intermediate registers
    bool writeMasks = false;        // honours write masks, so liveness may narrow them
};

class CTestLIRInstruction final : public GHAL3D::CGen4LIRInstruction
{
public:
    static constexpr unsigned int kMaxSources = 16;

    // Slot registers are numbered: source slot s holds 100 + s, destination slot s holds 200 + s.
    static GHAL3D::RETVAL Create(const STestLayout& layout, CTestLIRInstruction*& out)
    {
        return GHAL3D::FinishCreate(new CTestLIRInstruction(layout),
                                    [](CTestLIRInstruction& i) { return i.Initialize(); }, out);
    }

    bool IsPredicateInstruction() const override { return m_Layout.predicated; }
    bool GetPredicateInverse() const override { return m_Layout.predicated && m_Layout.predicateInverse; }
    bool IsOutputInstruction() const override { return m_Layout.op == ETestOp::Out; }
    // The test ALU builds no value-numbering key; only the real families are numbered.
    bool SupportsLocalValueNumbering() const override { return false; }
    ETestOp Op() const { return m_Layout.op; }
    bool SupportsWriteMasks() const override { return m_Layout.writeMasks; }
    // Records 'f' for each FindPruneableSources and 'p' for each Prune when a log is given.
    void FindPruneableSources(const GHAL3D::CLIRBitSet& registers, const GHAL3D::CLIRBitSet& flags) override
    {
        Log('f');
        CGen4LIRInstruction::FindPruneableSources(registers, flags);
    }
    void Prune(const GHAL3D::CLIRBitSet& registers, const GHAL3D::CLIRBitSet& flags) override
    {
        Log('p');
        CGen4LIRInstruction::Prune(registers, flags);
    }
    std::vector<char>* m_pPruneLog = nullptr;
    bool IsDestinationRegIntermediate(unsigned int j) const override
    {
        return j < 32 && (m_Layout.intermediateDests & (1u << j)) != 0;
    }
    void SetSourceNegate(unsigned int source, bool on) override { Modifier(m_Negate, source) = on; }
    bool GetSourceNegate(unsigned int source) const override { return source < kMaxSources && m_Negate[source]; }
    void SetSourceAbsolute(unsigned int source, bool on) override { Modifier(m_Absolute, source) = on; }
    bool GetSourceAbsolute(unsigned int source) const override
    {
        return source < kMaxSources && m_Absolute[source];
    }

    GHAL3D::RETVAL Initialize() override
    {
        m_FlagSourceCount = m_Layout.flagSources;
        m_RegSourceCount = static_cast<uint32_t>(m_Layout.regSources.size());
        m_FlagDestCount = m_Layout.flagDests;
        m_RegDestCount = static_cast<uint32_t>(m_Layout.regDests.size());
        m_ImmediateCount = m_Layout.immediates > m_RegSourceCount ? m_Layout.immediates : m_RegSourceCount;
        GHAL3D::RETVAL result = AllocateSizeArrays();
        if (GHAL3D::Failed(result))
        {
            return result;
        }
        for (unsigned int i = 0; i < m_RegSourceCount; ++i)
        {
            m_pSourceSize[RegSource(i)] = m_Layout.regSources[i];
        }
        for (unsigned int j = 0; j < m_RegDestCount; ++j)
        {
            m_pDestSize[RegDest(j)] = m_Layout.regDests[j];
        }
        result = AllocateOperandArrays();
        if (GHAL3D::Failed(result))
        {
            return result;
        }
        for (unsigned int s = 0; s < m_SourceSlotCount; ++s)
        {
            m_pSourceSlots[s] = 100 + s;
        }
        for (unsigned int s = 0; s < m_DestSlotCount; ++s)
        {
            m_pDestSlots[s] = 200 + s;
        }
        return result;
    }

    // The slot registers of source operand k.
    std::vector<uint32_t> SourceRegs(unsigned int k) const
    {
        std::vector<uint32_t> regs;
        for (unsigned int r = 0; r < m_pSourceSize[k]; ++r)
        {
            regs.push_back(m_pSourceSlots[m_pSourceFirstSlot[k] + r]);
        }
        return regs;
    }

    using CGen4LIRInstruction::RemoveDestSlot;
    using CGen4LIRInstruction::RemoveSourceSlot;

private:
    explicit CTestLIRInstruction(const STestLayout& layout)
        : CGen4LIRInstruction(GHAL3D::GEN4_LIR_CS_ALU, layout.executionSize), m_Layout(layout)
    {
    }
    void Log(char what)
    {
        if (m_pPruneLog != nullptr)
        {
            m_pPruneLog->push_back(what);
        }
    }
    bool& Modifier(bool (&array)[kMaxSources], unsigned int source)
    {
        static bool s_Ignored = false;
        if (source >= kMaxSources)
        {
            ADD_FAILURE() << "modifier of source " << source << " outside the test instruction";
            return s_Ignored = false, s_Ignored;
        }
        return array[source];
    }

    STestLayout m_Layout;
    bool m_Negate[kMaxSources] = {};
    bool m_Absolute[kMaxSources] = {};
};

// An Align1 encoder that answers SupportsPlatform for render-core family 9 only and records the
// quarter and compression controls it is given (none yet: -1).
class CFamily9Encoder final : public GHAL3D::CGen4EUInstructionEncoder_Align1
{
public:
    CFamily9Encoder() {}
    bool SupportsPlatform(GHAL3D::GFXCORE_FAMILY family) override { return family == GHAL3D::GFXCORE_GEN7; }
    void SetQtrControl(G4HDL::EU_QTR_CONTROL value) override { quarter = static_cast<int>(value); }
    void SetCompressionControl(G4HDL::EU_COMPRESSION_CONTROL value) override
    {
        compression = static_cast<int>(value);
    }

    int quarter = -1;
    int compression = -1;
};

// A code-generator context for one render core on its own program stream.
class CTestCodeGeneratorContext final : public GHAL3D::CGen4CodeGeneratorContext
{
public:
    CTestCodeGeneratorContext(const void* globalData, GHAL3D::PLATFORM_STR platform,
                              const GHAL3D::S3DKernelHardwareCapabilities& capabilities)
        : CGen4CodeGeneratorContext(globalData, platform, capabilities)
    {
    }
    void DropLabels() { m_bUseLabels = false; }
    // Registers as vec4 halves of a GRF: register r is GRF r / 2 at dword 4 x (r mod 2).
    void UseHalfRegisters() { m_HalfRegisters = true; }
    uint32_t GetPhysicalRegister(unsigned int reg) const override
    {
        return m_HalfRegisters ? reg / 2 : CGen4CodeGeneratorContext::GetPhysicalRegister(reg);
    }
    uint32_t GetPhysicalSubRegister(unsigned int reg) const override
    {
        return m_HalfRegisters ? 4 * (reg % 2) : CGen4CodeGeneratorContext::GetPhysicalSubRegister(reg);
    }

    // The declared inputs: the highest and those declared indexable.
    void DeclareInputs(uint32_t highest, std::vector<unsigned int> indexed)
    {
        m_HighestInput = highest;
        m_IndexedInputs = std::move(indexed);
    }
    bool IsInputRegisterIndexed(unsigned int reg) const override
    {
        for (unsigned int i : m_IndexedInputs)
        {
            if (i == reg)
            {
                return true;
            }
        }
        return false;
    }
    uint32_t GetMaxDeclaredInputRegister() const override { return m_HighestInput; }

    // Resources behind `base` binding-table entries (resource r at base + r), all declared with one
    // return type.
    void DeclareResources(uint32_t base, uint32_t returnType)
    {
        m_ResourcesDeclared = true;
        m_ResourceBase = base;
        m_ResourceReturnType = returnType;
    }
    uint32_t GetResourceBindingTableIndex(unsigned int resource) const override
    {
        return m_ResourcesDeclared ? m_ResourceBase + resource
                                   : CGen4CodeGeneratorContext::GetResourceBindingTableIndex(resource);
    }
    uint32_t GetResourceReturnType(unsigned int resource) const override
    {
        return m_ResourcesDeclared ? m_ResourceReturnType : CGen4CodeGeneratorContext::GetResourceReturnType(resource);
    }
    // Colour buffer b at binding-table entry base + b.
    void DeclareColorBuffers(uint32_t base)
    {
        m_ColorBuffersDeclared = true;
        m_ColorBufferBase = base;
    }
    uint32_t GetColorBufferBindingTableIndex(unsigned int buffer) const override
    {
        return m_ColorBuffersDeclared ? m_ColorBufferBase + buffer
                                      : CGen4CodeGeneratorContext::GetColorBufferBindingTableIndex(buffer);
    }

private:
    bool m_ResourcesDeclared = false;
    uint32_t m_ResourceBase = 0;
    uint32_t m_ResourceReturnType = 0;
    bool m_ColorBuffersDeclared = false;
    uint32_t m_ColorBufferBase = 0;
    bool m_HalfRegisters = false;
    uint32_t m_HighestInput = 0;
    std::vector<unsigned int> m_IndexedInputs;
};

class CContextHolder
{
public:
    explicit CContextHolder(uint32_t renderCore, bool withStream = true)
        : m_Core(renderCore), m_Capabilities(GHAL3D::MakeKernelHardwareCapabilities(renderCore))
    {
        m_pContext = new CTestCodeGeneratorContext(m_Global.Get(), kerneltest::Platform(renderCore), m_Capabilities);
        m_pContext->AddRef();
        EXPECT_EQ(1u, m_pContext->Initialize());
        if (withStream)
        {
            m_pStream = new GHAL3D::CKernelProgramStream();
            m_pStream->AddRef();
            m_pContext->SetProgramStream(m_pStream);
        }
    }
    ~CContextHolder()
    {
        m_pContext->Release();
        if (m_pStream != nullptr)
        {
            m_pStream->Release();
        }
    }
    CContextHolder(const CContextHolder&) = delete;
    CContextHolder& operator=(const CContextHolder&) = delete;

    CTestCodeGeneratorContext& Context() { return *m_pContext; }
    kerneltest::SKernelListing Listing() { return kerneltest::KernelListing(*m_pStream, m_Core); }
    uint32_t Core() const { return m_Core; }
    // The workaround table the context reads.
    kerneltest::CTestGlobalData& GlobalData() { return m_Global; }

private:
    uint32_t m_Core;
    kerneltest::CTestGlobalData m_Global;
    GHAL3D::S3DKernelHardwareCapabilities m_Capabilities;
    CTestCodeGeneratorContext* m_pContext = nullptr;
    GHAL3D::CKernelProgramStream* m_pStream = nullptr;
};

} // namespace lirtest
