// The scoped table of value numbering: one hash table per key family from a key to the value that
// first computed it, and a stack of scopes (innermost first) that own the keys added while they were
// innermost.
#pragma once

#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/lir/LIRTypes.h"
#include "kstd/HashTable.h"
#include "kstd/LinkedList.h"

namespace GHAL3D
{

class CGen4LIRValueNumberingHashTable : public kSTD::CObject<CAllocator>
{
public:
    template <class Key>
    using CKeyTable = kSTD::CHashTable<Key, unsigned int, CAllocator>;

    // 8 and a null out when out of memory.
    static RETVAL Create(CGen4LIRValueNumberingHashTable*& table);
    // Pops every scope left, drops a reference and nulls the pointer.
    static void Delete(CGen4LIRValueNumberingHashTable*& table);

    ~CGen4LIRValueNumberingHashTable() override;
    // 8 when a table could not make its buckets.
    virtual RETVAL Initialize();

    // Pushes an empty scope; 8 when out of memory.
    RETVAL NewScope();
    // Forgets every key of the innermost scope (frees them) and pops it.
    void DeleteScope();
    // The value number of an equal key; false on a miss or a tag without a table.
    bool Get(const SGen4LIRValueNumberingHashKey* key, unsigned int& value) const;
    // Enters the key, which the innermost scope then owns. 1; 8 for a tag without a table, a refused
    // insertion or no scope to own it; 2 for an unknown tag. On failure the key is freed and nulled.
    RETVAL Add(SGen4LIRValueNumberingHashKey*& key, unsigned int value);
    // Removes the key's entry from its hash table (the scopes keep their records). 1, or 2 when absent.
    RETVAL Remove(const SGen4LIRValueNumberingHashKey* key);
    // Forgets, in every scope, every key added with this value.
    void RemoveByValueNumber(unsigned int value);

    unsigned int ScopeCount() const { return m_ScopeCount; }

private:
    struct SEntry
    {
        SGen4LIRValueNumberingHashKey* key;
        unsigned int value;
    };
    using CScope = kSTD::CLinkedList<SEntry, CAllocator>;

    CGen4LIRValueNumberingHashTable() = default;
    // The table's insertion, lookup or removal for the key's tag; 0 (Add 8, else a miss) when the tag
    // has no table, 2 for an unknown tag.
    template <class Visit>
    RETVAL Dispatch(const SGen4LIRValueNumberingHashKey* key, Visit visit) const;
    void ForgetEntry(const SEntry& entry);

    CKeyTable<SGen4CommonDataMovementValueNumberingHashKey> m_DataMovement;
    CKeyTable<SGen4CommonJoinValueNumberingHashKey> m_Join;
    CKeyTable<SGen4CommonSplitValueNumberingHashKey> m_Split;
    CKeyTable<SGen4CPALUValueNumberingHashKey> m_CPALU;
    CKeyTable<SGen4CPComparisonValueNumberingHashKey> m_CPComparison;
    CKeyTable<SGen4CPSampleValueNumberingHashKey> m_CPSample;
    CKeyTable<SGen4CSALUValueNumberingHashKey> m_CSALU;
    CKeyTable<SGen4CSComparisonValueNumberingHashKey> m_CSComparison;
    CKeyTable<SGen4CSSampleValueNumberingHashKey> m_CSSample;
    CKeyTable<SGen4VSALUValueNumberingHashKey> m_VSALU;
    CKeyTable<CGen4GSALUValueNumberingHashKey> m_GSALU;
    CKeyTable<SGen4PSALUValueNumberingHashKey> m_PSALU;
    CKeyTable<CGen4GSDataContainerValueNumberingHashKey> m_GSDataContainer;
    CKeyTable<SGen6CPLdValueNumberingHashKey> m_Gen6CPLd;
    CKeyTable<SGen6CSLdValueNumberingHashKey> m_Gen6CSLd;
    kSTD::CLinkedList<CScope*, CAllocator> m_Scopes;
    unsigned int m_ScopeCount = 0;
};

} // namespace GHAL3D
