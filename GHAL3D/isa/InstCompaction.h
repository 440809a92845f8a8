// Instruction compaction: the pass object CInstCompactBlock with its generation 4 (render cores 6 and
// 7) and generation 6 (render core 8) forms, and the per-instruction items. A pass works on copies of
// the kernel's instructions and writes the stream back only in InstListCopy, after every decision.
#pragma once

#include "GHAL3D/isa/CodecPlatform.h"
#include "GHAL3D/isa/EUInstruction.h"
#include "GHAL3D/isa/InstCompactTables.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Array.h"
#include "kstd/LinkedList.h"
#include "kstd/Object.h"
#include "kstd/Stream.h"

#include <stdint.h>

namespace GHAL3D
{

using CInstructionStream = kSTD::CStream<CAllocator>;

// One instruction of a pass: a private 16-byte copy, the labels of the jumps landing on it and, for a
// jump, the label of its target.
class CBasicInstCompaction : public kSTD::CObject<CAllocator>
{
public:
    // Render core 8: generation 6 item; 6 or 7: generation 4 item; else 10. A null instruction gives
    // an item without instruction (all zero), used as the end item of a generation 6 pass.
    static RETVAL Create(const PLATFORM_STR& platform, const unsigned char* instruction,
                         CBasicInstCompaction*& out);
    static void Delete(CBasicInstCompaction*& item);

    ~CBasicInstCompaction() override {}

    virtual bool DoCompact() = 0;
    virtual G4HDL::SEUInstruction UnCompact() const = 0;
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // Bits lo to hi of the copy (both in word hi / 32).
    uint32_t GetBits(int hi, int lo) const { return m_Instruction.Get(unsigned(lo), unsigned(hi)); }
    void SetBits(int hi, int lo, uint32_t v) { m_Instruction.Set(unsigned(lo), unsigned(hi), v); }
    bool IsNenopInst() const { return m_Instruction.Get(G4HDL::EUField::Opcode) == G4HDL::EU_OPCODE_NENOP; }
    bool IsCompacted() const { return m_Instruction.GetBit(29); }
    unsigned Size() const
    {
        return IsCompacted() ? G4HDL::EU_COMPACTED_INSTRUCTION_SIZE : G4HDL::EU_INSTRUCTION_SIZE;
    }

    const G4HDL::SEUInstruction& Instruction() const { return m_Instruction; }
    G4HDL::SEUInstruction& Instruction() { return m_Instruction; }

    kSTD::CLinkedList<uint32_t, CAllocator> m_TargetList; // labels of the jumps landing here
    uint32_t m_JumpLabel = 0;                             // 0: not a re-targeted jump
    uint32_t m_Offset = 0;                                // byte offset after compaction

protected:
    explicit CBasicInstCompaction(const unsigned char* instruction);

    G4HDL::SEUInstruction m_Instruction;
};

// Shared form of DoCompact/UnCompact over one table set; the generation 6 rules add immediates.
class CGen4InstCompactItem : public CBasicInstCompaction
{
public:
    explicit CGen4InstCompactItem(const unsigned char* instruction) : CBasicInstCompaction(instruction) {}
    bool DoCompact() override;
    G4HDL::SEUInstruction UnCompact() const override;
};

class CGen6InstCompactItem : public CBasicInstCompaction
{
public:
    explicit CGen6InstCompactItem(const unsigned char* instruction) : CBasicInstCompaction(instruction) {}
    bool DoCompact() override;
    G4HDL::SEUInstruction UnCompact() const override;

    uint32_t m_JipLabel = 0; // if, else, endif, case, while, fork, break, cont, halt
    uint32_t m_UipLabel = 0; // break, cont, halt
};

// Where a generation 4 jump target lands after compaction.
class CGen4InstCompactLabel : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(CGen4InstCompactLabel*& out);
    static void Delete(CGen4InstCompactLabel*& label);

    uint32_t m_Offset = 0;
    uint32_t m_Index = 0;
    uint32_t m_Id = 0;
};

// The pass over one kernel's instruction stream.
class CInstCompactBlock : public kSTD::CObject<CAllocator>
{
public:
    // Render core 6: generation 4 with jump unit 16; 7: generation 4, unit 8; 8: generation 6, unit 8;
    // any other: 10. 8 when memory is not obtained; a failed Initialize is returned.
    static RETVAL Create(PLATFORM_STR platform, CInstructionStream* program, CInstCompactBlock*& out);
    static void Delete(CInstCompactBlock*& block);

    ~CInstCompactBlock() override {}

    virtual bool GenerateLabel() { return true; }
    virtual bool Compact() { return true; }
    virtual RETVAL Alignment() { return RETVAL_SUCCESS; }
    virtual RETVAL CommitLabels() { return RETVAL_SUCCESS; }
    virtual void InstListCopy() {}
    virtual RETVAL Initialize() { return RETVAL_SUCCESS; }

    // 0, or the failure (8: memory) behind a false answer of GenerateLabel or Compact.
    RETVAL GetFailure() const { return m_Failure; }
    int64_t GetJumpUnit() const { return m_JumpUnit; }

protected:
    CInstCompactBlock(CInstructionStream* program, int64_t jumpUnit)
        : m_pProgram(program), m_JumpUnit(jumpUnit)
    {
    }

    CInstructionStream* m_pProgram;
    int64_t m_JumpUnit;
    RETVAL m_Failure = 0;
    unsigned char* m_pLinear = nullptr; // the stream's joined bytes
    uint32_t m_ByteCount = 0;           // the stream's byte count; never changed
};

class CGen4InstCompactBlock : public CInstCompactBlock
{
public:
    CGen4InstCompactBlock(CInstructionStream* program, int64_t jumpUnit)
        : CInstCompactBlock(program, jumpUnit)
    {
        m_Padding.DW[0] = G4HDL::EU_COMPACTED_NENOP_DW0;
    }
    ~CGen4InstCompactBlock() override;

    bool GenerateLabel() override;
    bool Compact() override;
    RETVAL Alignment() override;
    RETVAL CommitLabels() override;
    void InstListCopy() override;
    RETVAL Initialize() override;

    using CItemList = kSTD::CLinkedList<CBasicInstCompaction*, CAllocator>;
    const CItemList& Items() const { return m_InstList; }

private:
    kSTD::CArray<CGen4InstCompactLabel*, CAllocator> m_LabelTable;
    CItemList m_InstList;
    uint32_t m_LabelCount = 0;
    G4HDL::SEUInstruction m_Padding = {};
    uint32_t m_NextLabel = 1;
};

class CGen6InstCompactBlock : public CInstCompactBlock
{
public:
    CGen6InstCompactBlock(CInstructionStream* program, int64_t jumpUnit)
        : CInstCompactBlock(program, jumpUnit)
    {
    }
    ~CGen6InstCompactBlock() override;

    bool GenerateLabel() override;
    bool Compact() override;
    RETVAL CommitLabels() override;
    void InstListCopy() override;
    RETVAL Initialize() override;
    virtual RETVAL CreateInstArray();
    virtual void DeleteInstArray();

    CGen6InstCompactItem* Item(uint32_t i) const { return m_InstArray.GetElement(i); }
    uint32_t InstructionCount() const { return m_InstCount; }

private:
    bool LabelTargetIns(int64_t index, int64_t distance, uint32_t id);
    uint32_t NewLabel();

    kSTD::CArray<CGen6InstCompactItem*, CAllocator> m_InstArray; // n + 1 entries, the last the end item
    uint32_t m_InstCount = 0;
    kSTD::CArray<int64_t, CAllocator> m_LabelOffsets;
    uint32_t m_NextLabel = 1;
};

} // namespace GHAL3D
