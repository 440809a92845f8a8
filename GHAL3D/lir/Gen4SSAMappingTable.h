// CGen4SSAMappingTable: for every SSA value of a kernel-function list its defining instruction (with
// the instruction's position and block) and the instructions that read it. The pass driver makes one
// per run; SSA construction fills it and the optimisation passes keep it current. It also hands out
// instruction ids in definition order. Implementation: Gen4SSAMappingTable.cpp.
#pragma once

#include "GHAL3D/lir/Gen4LIRBasicBlock.h"
#include "GHAL3D/shader/Shader.h"

namespace GHAL3D
{

class CGen4SSAMappingTable : public kSTD::CObject<CAllocator>
{
public:
    using CIterator = CGen4LIRBasicBlock::CIterator;
    using CUseList = CLIRInstructionNodeList;

    // The definition of one value.
    struct SDefinition : kSTD::CObject<CLIRArenaAllocator>
    {
        CGen4LIRInstruction* instruction = nullptr;
        CIterator position;
        CGen4LIRBasicBlock* block = nullptr;
    };
    using CDefinitionMap = kSTD::CArray<SDefinition*, CAllocator>;
    using CUseMap = kSTD::CArray<CUseList*, CAllocator>;

    // 8 and a null out when out of memory.
    static RETVAL Create(CGen4SSAMappingTable*& out);
    static void Delete(CGen4SSAMappingTable*& table);

    CGen4SSAMappingTable() {}
    ~CGen4SSAMappingTable() override;

    // Without a definition map both maps are made with n entries. A longer map is cut to n entries
    // (the records of the dropped entries freed, the free-index queue deleted); otherwise entry n is
    // made (n + 1 entries) and nulled. 10 when the map cannot take the size.
    virtual RETVAL ResizeRegDefInstMapping(unsigned int n);
    // The value's defining instruction; the record is made when absent (the map grown). 10 when the
    // record or the map cannot grow.
    virtual RETVAL SetRegDefInstMapping(unsigned int value, CGen4LIRInstruction* instruction);
    // With an instruction: an instruction still without id gets the next one, then instruction,
    // position and block are recorded (10 as above). With null: the record must exist (10 otherwise)
    // and gets null, the position and the block.
    virtual RETVAL SetRegDefInstMapping(unsigned int value, CGen4LIRInstruction* instruction, const CIterator& position,
                                        CGen4LIRBasicBlock* block);
    // Lists the instruction as a user once; 8 when the list or the map cannot be had.
    virtual RETVAL AddRegUseInstMapping(unsigned int value, CGen4LIRInstruction* instruction);
    // 1 when the instruction was a user and is one no more, else 0.
    virtual RETVAL RemoveRegUseInstMapping(unsigned int value, const CGen4LIRInstruction* instruction);
    // The k-th user of the value; null when it has no list or fewer than k + 1 users.
    virtual CGen4LIRInstruction* GetRegUseInstMapping(unsigned int value, unsigned int k) const;
    virtual bool FindRegUseInstMapping(unsigned int value, const CGen4LIRInstruction* instruction) const;
    virtual unsigned int GetRegUseInstMappingSize(unsigned int value) const;
    virtual CGen4LIRInstruction* GetRegDefInstMapping(unsigned int value) const;
    // Delete the map and make one of n empty entries: 1 when it has n entries, else 10.
    virtual RETVAL ClearRegInstMapping(unsigned int n);
    virtual RETVAL ClearRegDefInstMapping(unsigned int n);
    virtual RETVAL ClearRegUseInstMapping(unsigned int n);
    // The same; 10 (no definition map) or 8 (no use map) when the map has fewer than n entries.
    virtual RETVAL CreateRegInstMapping(unsigned int n);
    virtual RETVAL CreateRegDefInstMapping(unsigned int n);
    virtual RETVAL CreateRegUseInstMapping(unsigned int n);
    virtual RETVAL DeleteRegInstMappings();
    virtual RETVAL DeleteRegDefInstMapping();
    virtual RETVAL DeleteRegUseInstMapping();
    // 1 when the maps agree with the instructions (also when they were never made), else 0.
    virtual RETVAL Validate(bool annotate);
    // Every listed user reads the value in a source slot.
    virtual RETVAL ValidateDefUseMapping(bool annotate);
    // Every recorded definition writes the value in a destination slot.
    virtual RETVAL ValidateUseDefMapping(bool annotate);
    // Every record's instruction nulled (positions and blocks kept); every use list emptied.
    virtual void ResetRegDefInstMapping();
    virtual void ResetRegUseInstMapping();

    uint32_t GetNumInstructions() const { return m_InstructionCount; }
    void ResetNumInstructions() { m_InstructionCount = 0; }
    void SetShader(const CShader* shader) { m_pShader = shader; }
    const CShader* GetShader() const { return m_pShader; }
    // The block of the value's record; nothing stored, and null read, without a record.
    void SetBasicBlock(unsigned int value, CGen4LIRBasicBlock* block);
    CGen4LIRBasicBlock* GetBasicBlock(unsigned int value) const;
    // The value's record, null without one.
    const SDefinition* GetDefinition(unsigned int value) const;
    unsigned int GetDefinitionMapCount() const { return m_pDefinitions != nullptr ? m_pDefinitions->GetCount() : 0; }
    unsigned int GetUseMapCount() const { return m_pUses != nullptr ? m_pUses->GetCount() : 0; }
    bool HasDefinitionMap() const { return m_pDefinitions != nullptr; }
    bool HasUseMap() const { return m_pUses != nullptr; }

private:
    // The value's record, made (and the map grown) when absent; null when that fails.
    SDefinition* Record(unsigned int value);
    CUseList* UseList(unsigned int value) const;

    CDefinitionMap* m_pDefinitions = nullptr;
    CUseMap* m_pUses = nullptr;
    uint32_t m_InstructionCount = 0;
    const CShader* m_pShader = nullptr;
};

} // namespace GHAL3D
