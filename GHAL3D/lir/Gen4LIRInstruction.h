// CGen4LIRInstruction: the base of every LIR instruction the decomposers produce and the back end
// analyses, allocates and converts to EU code. It owns the operand model (flag and register sources
// and destinations over consecutive register slots, masks, swizzles, immediates) in two blocks, the
// edits that passes make in place, and the 82 virtual operations through which passes ask what an
// instruction is and allows. Implementation: Gen4LIRInstruction.cpp (construction and arrays),
// Gen4LIRInstructionSources.cpp (operand edits), Gen4LIRInstructionQueries.cpp (computed answers,
// SIMD-mask codes, compression, key head), Gen4LIRInstructionTables.h (SSA and symbol tables).
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/isa/EUEnumerations.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/LIRArena.h"
#include "GHAL3D/lir/LIRTypes.h"
#include "kstd/Array.h"
#include "kstd/BitSet.h"
#include "kstd/DisjointSet.h"
#include "kstd/Object.h"
#include "kstd/String.h"

#include <stdint.h>
#include <type_traits>

namespace GHAL3D
{

class CGen4CodeGeneratorContext;
class CGen4EUInstructionEncoder;
class CGen4SSAMappingTable;
class CGen4RegImmedMap;

using CLIRBitSet = kSTD::CBitSet<CAllocator>;
using CLIRDisjointSet = kSTD::CDisjointSet<unsigned int, CAllocator>;
using CLIRString = kSTD::CString<CAllocator>;
using CSimdMaskTable = kSTD::CArray<unsigned char, CAllocator>;
// A bit set of a record, its words from the compile's arena like the record.
using CLIRRecordBitSet = kSTD::CBitSet<CLIRArenaAllocator>;

// Whether a render core is one the LIR instruction factories accept (3 to 9).
inline bool IsLIRRenderCore(uint32_t renderCore)
{
    return renderCore >= GFXCORE_GEN4_0 && renderCore <= GFXCORE_GEN7;
}

class CGen4LIRInstruction : public kSTD::CObject<CAllocator>
{
public:
    static constexpr uint32_t kIdentitySwizzle = 0xE4;
    static constexpr uint32_t kAllChannels = 0xF;

    CGen4LIRInstruction(const CGen4LIRInstruction&) = delete;
    CGen4LIRInstruction& operator=(const CGen4LIRInstruction&) = delete;

    // Drops one reference (destroying at zero) and nulls the pointer; null does nothing.
    static void Delete(CGen4LIRInstruction*& instruction);

    // Records come from the compile's arena (the heap outside a compile).
    static void* operator new(size_t size) noexcept { return CLIRArenaAllocator::Allocate(size); }
    static void operator delete(void* pointer) noexcept { CLIRArenaAllocator::Free(pointer); }

    // Virtual slots 1-2.
    ~CGen4LIRInstruction() override;

    // Kinds (slots 3-29).
    virtual bool IsOutputInstruction() const { return false; }
    virtual bool IsNopInstruction() const { return false; }
    virtual bool IsInitInstruction() const { return false; }
    virtual bool IsLabelInstruction() const { return false; }
    virtual bool IsSampleInstruction() const { return false; }
    virtual bool IsReadScratchRegInstruction() const { return false; }
    virtual bool IsPreservePayloadInstruction() const { return false; }
    virtual bool IsNonSatMovInstruction() const { return false; }
    virtual bool IsSimdReducible() const { return false; }
    virtual bool IsSimdReducedSourceAcceptable() const { return false; }
    virtual bool IsDouble() const { return false; }
    virtual bool IsFunctionInstruction() const { return false; }
    virtual bool IsFunctionCallInstruction() const { return false; }
    virtual bool IsFunctionBodyCallInstruction() const { return false; }
    virtual bool IsFlowControlInstruction() const { return false; }
    virtual bool IsPhiInstruction() const { return false; }
    virtual bool IsCopyInstruction() const { return false; }
    virtual bool IsJoinInstruction() const { return false; }
    virtual bool IsSplitInstruction() const { return false; }
    virtual bool IsMoveImmediateInstruction() const { return false; }
    virtual bool IsSyncInstruction() const { return false; }
    // A copy, split or join whose every source slot holds the destination slot's register (through
    // the representatives of the set, one node per register, when given).
    virtual bool IsNullInstruction(CLIRDisjointSet* coalesced) const;
    virtual bool IsIndexedInputLookupTableInstruction() const { return false; }
    virtual bool IsLoadIndirectInstruction() const { return false; }
    virtual bool IsIndexedStoreLoadInstruction() const { return false; }
    virtual bool IsRegSpillFillInstruction() const { return false; }
    virtual bool IsFlagSpillFillInstruction() const { return false; }

    // Source modifiers (slots 30-33), kept by the families that have them.
    virtual void SetSourceNegate(unsigned int, bool) {}
    virtual bool GetSourceNegate(unsigned int) const { return false; }
    virtual void SetSourceAbsolute(unsigned int, bool) {}
    virtual bool GetSourceAbsolute(unsigned int) const { return false; }
    // The operand type the opcode reads register source `source` as (F, D or UD), which says what
    // its modifiers mean; false where the family or opcode gives none.
    virtual bool GetSourceOperandType(unsigned int, G4HDL::EU_REGISTER_TYPE&) const { return false; }

    // Slots 34-49.
    virtual bool IsPredicateInstruction() const { return false; }
    virtual bool IsWriteMaskPredicateInstruction() const;
    virtual bool IsConstantBufferLoadInstruction() const { return false; }
    virtual bool IsIndirectConstantBufferLoadInstruction() const { return false; }
    virtual bool IsReplicateComponentInstruction() const { return false; }
    virtual bool IsReplicateVectorInstruction() const { return false; }
    virtual bool IsCPLoadBufferInstruction() const { return false; }
    virtual bool IsEndOfThreadInstruction() const { return false; }
    virtual bool ExtendSourceLiveRanges() const;
    virtual bool SupportsWriteMasks() const { return false; }
    virtual bool IsWriteMaskReducible() const { return SupportsWriteMasks(); }
    virtual bool IsSIMD() const { return false; }
    virtual bool HasPartialWrites() const;
    virtual bool SupportsLocalValueNumbering() const;
    virtual bool SupportsGlobalValueNumbering() const;
    virtual bool UnSupportedFlagInstruction() const;

    // Debug output (slots 50-51).
    virtual void PrintCFG(CLIRString&) const {}
    virtual void Print(CLIRDisjointSet*, unsigned int, CLIRString*) const {}

    // Pruning (slots 52-57). Source indices are register-source and flag-source numbers.
    virtual bool IsSourceRegPruneable(unsigned int source, unsigned int slot) const;
    virtual bool IsSourceFlagPruneable(unsigned int source) const;
    virtual void FindPruneableSources(const CLIRBitSet&, const CLIRBitSet&) {}
    virtual void Prune(const CLIRBitSet& liveRegisters, const CLIRBitSet& liveFlags);
    virtual bool IsPrunable(unsigned int, const CLIRBitSet&) { return false; }
    virtual bool IsDestinationRegIntermediate(unsigned int) const { return false; }

    // Slots 58-70.
    virtual RETVAL OptimizePayloadHeader() { return RETVAL_SUCCESS; }
    virtual bool IsDynamicDescriptorNeeded() const { return false; }
    virtual RETVAL ConvertDynamicDescriptor(CGen4CodeGeneratorContext&, unsigned int, unsigned int) const
    {
        return RETVAL_FAILURE;
    }
    virtual RETVAL SetFunctionBodyTargets(unsigned int, const unsigned int*) { return RETVAL_FAILURE; }
    virtual RETVAL GetFunctionBodyTargets(unsigned int& count, const unsigned int*& targets) const;
    virtual RETVAL Convert(CGen4CodeGeneratorContext&) const { return RETVAL_FAILURE; }
    // Base part: writes the key head into a key the family allocated; 2 for a null key.
    virtual RETVAL CreateHashKey(SGen4LIRValueNumberingHashKey*& key) const;
    virtual RETVAL ConstantFolding(CGen4LIRInstruction*& replacement, CGen4SSAMappingTable*, CGen4RegImmedMap*)
    {
        replacement = nullptr;
        return RETVAL_SUCCESS;
    }
    virtual RETVAL UpdateHashKeyRawSource(SGen4LIRValueNumberingHashKey*, unsigned int, unsigned int) const
    {
        return RETVAL_SUCCESS;
    }
    virtual bool IsCoalescableInstruction() const { return false; }
    virtual bool GetRegisterCoalesceMapping(unsigned int, unsigned int, unsigned int&, unsigned int&) const
    {
        return false;
    }
    virtual uint32_t GetSendPayloadFirstRegIndex() const { return m_FirstMRF; }
    virtual bool IsSendPayloadMovRequired(unsigned int, unsigned int) const { return true; }

    // Slots 71-72.
    // One SIMD-mask code per register of register destination `destination`, at the index of the
    // register's number; the table grows as needed.
    virtual void UpdateRegDestinationSimdMaskTable(unsigned int destination, CSimdMaskTable& table) const;
    virtual void SetCompressionOrQtrControl(CGen4EUInstructionEncoder& encoder,
                                            G4HDL::EU_COMPRESSION_CONTROL compression) const;

    // Slots 73-82.
    virtual bool IsGen6MathInst() const { return false; }
    virtual bool SupportsReplicateSource() const { return true; }
    virtual bool IsHeaderRequired() const { return true; }
    virtual uint32_t GetAtomicId() const { return 0; }
    virtual void SetAtomicId(unsigned int) {}
    virtual bool IsAtomic() const { return false; }
    virtual void SetAtomic(bool) {}
    virtual RETVAL Initialize() { return RETVAL_FAILURE; }
    virtual bool GetDestinationSaturate(unsigned int) const { return false; }
    virtual bool GetPredicateInverse() const { return false; }

    // Operand edits (Gen4LIRInstructionSources.cpp).
    void AddUnwrittenDestinationsAsSources();
    void AddPredicateFlagSource();
    void RemoveUnusedRegSources();
    // Register source `source` becomes the immediate at base + source + (immediates at 0..source).
    // Nothing changes when it already is one, or when that index is not below the immediate count;
    // nor, with result 8, when the immediate set cannot grow.
    RETVAL ConvertRegSourceToImmediate(unsigned int source, unsigned int value, unsigned int immediateBase);
    RETVAL ConvertSourceToReplicateScalar(unsigned int source, unsigned int reg, unsigned int component);
    RETVAL ConvertSourceToReplicateVector(unsigned int source, unsigned int reg, unsigned int component);

    // Constant lookups through the folding map (Gen4RegImmedMap.cpp): the immediate register source
    // `source` holds, whole-register or in one channel, with the modifiers applied by type (UD, D, F;
    // the F absolute clears the sign bit). Found only when every register of the source holds the
    // same one. A negated UD source counts as not constant (1, not found); another type gives 2, and
    // so does the channel form for a register at or above 2^30.
    RETVAL FindImmediate(unsigned int source, G4HDL::EU_REGISTER_TYPE type, bool absolute, bool negate,
                         const CGen4RegImmedMap* map, bool& found, unsigned int& bits) const;
    RETVAL FindImmediate(unsigned int source, G4HDL::EU_CHANNEL channel, G4HDL::EU_REGISTER_TYPE type, bool absolute,
                         bool negate, const CGen4RegImmedMap* map, bool& found, unsigned int& bits) const;
    // The modifiers applied to a constant: UD takes no negate (2), D and F as above, other types 2.
    RETVAL ModifyConstantNegateAbsolute(G4HDL::EU_REGISTER_TYPE type, bool absolute, bool negate,
                                        const unsigned int& input, unsigned int& output) const;

    // Table operations (Gen4LIRInstructionTables.h). Removing: every register-source slot, then flag
    // source, leaves the table's uses; every register-destination slot, then flag destination, loses
    // its definition. Restoring: definitions first, then uses. Both stop at the first failure.
    template <class SSAMappingTable>
    RETVAL RemoveSSAMappings(SSAMappingTable* table);
    template <class SSAMappingTable>
    RETVAL RestoreSSAMappings(SSAMappingTable* table);
    // The slots of the intermediate register destinations, in order: the table's fixed intermediate
    // registers in sequence (0 from the table's end on), fresh values (fixed register count + value
    // counter), or fresh live ranges.
    template <class SymbolTable>
    RETVAL AssignIntermediateDestinationRegisters(const SymbolTable* table);
    template <class SymbolTable>
    RETVAL AllocateIntermediateDestinationRegisters(SymbolTable* table);
    template <class SymbolTable>
    RETVAL AllocateIntermediateDestinationLiveRanges(SymbolTable* table);

    // Operand indices of the all-operand arrays.
    unsigned int RegSource(unsigned int i) const { return m_FlagSourceCount + i; }
    unsigned int RegDest(unsigned int j) const { return m_FlagDestCount + j; }
    unsigned int SourceCount() const { return m_FlagSourceCount + m_RegSourceCount; }
    unsigned int DestCount() const { return m_FlagDestCount + m_RegDestCount; }
    // Write mask AND channel-enable mask of destination operand d.
    uint32_t CombinedMask(unsigned int d) const { return m_pWriteMask[d] & m_pLiveChannelMask[d]; }
    // The read mask of added flag source k and of added register source k.
    uint32_t AddedFlagReadMask(unsigned int k) const { return m_pWriteMask[DestCount() + k]; }
    uint32_t AddedRegReadMask(unsigned int k) const
    {
        return m_pWriteMask[DestCount() + m_PredicateSourceCount + k];
    }
    bool IsAddedRegSource(unsigned int i) const
    {
        return i < m_RegSourceCount && i >= m_RegSourceCount - m_AddedSourceCount;
    }
    bool NoMask() const { return m_Flags.NoMask(); }

    // The record, read and written directly by the passes. What the per-instruction walks read (the
    // operand counts and arrays, the dead mark) comes first, in the record's first two cache lines
    // with the object header; the size and operand blocks follow the record in the compile's arena.
    // The fields are ordered so that none is padded.
    uint32_t* m_pSourceSize = nullptr;
    uint32_t* m_pSourceFirstSlot = nullptr;
    uint32_t* m_pSourceSlots = nullptr;
    uint32_t* m_pSwizzle = nullptr;
    uint32_t* m_pDestSize = nullptr; // the start of the size block
    uint32_t* m_pDestFirstSlot = nullptr;
    uint32_t* m_pDestSlots = nullptr;
    uint32_t* m_pWriteMask = nullptr;
    uint32_t* m_pLiveChannelMask = nullptr;
    uint32_t m_RegSourceCount = 0;
    uint32_t m_FlagSourceCount = 0;
    uint32_t m_RegDestCount = 0;
    uint32_t m_FlagDestCount = 0;
    uint32_t m_AddedSourceCount = 0;     // added register sources
    uint32_t m_PredicateSourceCount = 0; // added flag sources
    uint32_t m_SourceSlotCount = 0;
    uint32_t m_DestSlotCount = 0;
    uint32_t m_DirectMRFSlotCount = 0;
    SGen4LIRInstructionFlags m_Flags;
    uint8_t m_Dead = 0;
    uint8_t m_Gen6MessageForm = 0;
    GEN4_LIR_INSTRUCTION_TYPE m_Type;
    uint32_t m_ExecutionSize;
    uint32_t m_ImmediateCount = 0;
    uint32_t m_QuarterControl = 0;
    uint32_t* m_pImmediates = nullptr; // the start of the operand block
    uint32_t* m_pReplicatedComponent = nullptr;
    uint8_t* m_pReplicateScalar = nullptr;
    uint8_t* m_pReplicateVector = nullptr;
    uint8_t* m_pLastDefinition = nullptr;
    uint32_t m_FirstMRF = 0;
    uint32_t m_SecondMRF = 0;
    uint32_t m_MRFCount = 0;
    uint32_t m_DirectMRFSlotMask[2] = {0, 0};
    uint32_t m_SimdReductionState = 0;
    CLIRRecordBitSet m_ImmediateSources;
    uint32_t m_ScalarValue = 0;
    uint32_t m_InstructionId = 0;

protected:
    CGen4LIRInstruction(GEN4_LIR_INSTRUCTION_TYPE type, unsigned int executionSize);

    // The size block from the four operand counts, with its defaults; 8 when out of memory.
    RETVAL AllocateSizeArrays();
    // First slots as running totals, then the zeroed operand block; 8 when out of memory.
    RETVAL AllocateOperandArrays();

    // Removes source slot s: later slots move down, later operands' first slots drop, and the operand
    // that held it shrinks. Nothing when s is not below the source slot count.
    void RemoveSourceSlot(unsigned int s);
    // The same over the destination slots.
    void RemoveDestSlot(unsigned int s);
    // The shared SIMD-mask code of a destination of `size` registers.
    uint32_t SimdMaskCode(unsigned int size) const;
    // Writes the code for every register of destination operand d.
    void WriteSimdMaskCode(unsigned int d, uint32_t code, CSimdMaskTable& table) const;

private:
    template <class SourceStep, class DestStep>
    RETVAL ForEachOperand(SourceStep source, DestStep dest, bool destinationsFirst);
    template <class Step>
    void ForEachIntermediateDestSlot(Step step);
    RETVAL ConvertSourceToReplicate(unsigned int source, unsigned int reg, unsigned int component, bool vector);
};

// dynamic_cast<T*>(i) for a class T whose records all carry the family tag T::kFamily: a record of
// another family is refused without the cast's walk over the class names.
template <class T, class I>
T* FamilyCast(I* i)
{
    return i != nullptr && i->m_Type == std::remove_cv_t<T>::kFamily ? dynamic_cast<T*>(i) : nullptr;
}

} // namespace GHAL3D

#include "GHAL3D/lir/Gen4LIRInstructionTables.h"
