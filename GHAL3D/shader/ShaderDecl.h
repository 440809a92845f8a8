// Declaration sets of a shader: CShaderDecl (a set of declared register numbers) and the derived
// sets with one record per register (inputs, outputs, indexed temporary arrays, resources,
// function bodies, function tables, interfaces).
#pragma once

#include <cstdint>

#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/ShaderTokens.h"
#include "kstd/Array.h"
#include "kstd/BitSet.h"
#include "kstd/String.h"

namespace GHAL3D
{

// Tracks which register numbers a shader declares and, in the derived sets, one record per number.
// The base class owns the bits, count and bounds and calls virtual hooks whenever record storage
// must be created, grown, cut or deleted; CShaderRecordDecl implements those hooks over an array.
// Derived setters pass a small function to Update, which edits one record and stores it back.
// Storage comes from Initialize, so it must run before declarations. Declaring a register and
// filling its record are separate steps, and neither checks for the other.
class CShaderDecl : public kSTD::CObject<CAllocator>
{
public:
    static RETVAL Create(unsigned capacity, CShaderDecl*& out);
    static void Delete(CShaderDecl*& p) { ShaderObjectDelete(p); }

    ~CShaderDecl() override;
    virtual RETVAL Compress();
    virtual void Print(SHADER_REGISTER_FILE, kSTD::CString<CAllocator>&) const {}
    virtual RETVAL Initialize();
    // r is a register number that must fit, so the capacity has to end up above it.
    virtual bool Resize(unsigned r);

    void Declare(unsigned r);
    void UnDeclare(unsigned r);
    bool IsDeclared(unsigned r) const { return m_pDeclared != nullptr && m_pDeclared->Test(r); }
    unsigned GetNextUndeclared(unsigned from) const;

    const kSTD::CBitSet<CAllocator>* GetDeclared() const { return m_pDeclared; }
    // Gives 0 both for an empty set and for one holding only register 0; HasDeclarations tells
    // them apart.
    unsigned GetHighest() const { return m_Highest; }
    // Equals the capacity while the set is empty.
    unsigned GetLowest() const { return m_Lowest; }
    unsigned GetCount() const { return m_Count; }
    unsigned GetCapacity() const { return m_Capacity; }
    bool IsGrowable() const { return m_Growable; }
    bool HasDeclarations() const { return m_Count != 0; }

protected:
    explicit CShaderDecl(unsigned capacity, bool growable = false);
    // Record storage of the derived sets: null in the base.
    virtual bool CreateRecords() { return true; }
    // Called by Compress with the number of leading records to keep.
    virtual bool CutRecords(unsigned) { return true; }
    virtual void DeleteRecords() {}
    // Called by Resize with the new capacity, before m_Capacity changes; returning false keeps the
    // old capacity.
    virtual bool ResizeRecords(unsigned) { return true; }

    // Owned. Null before Initialize and again after an empty set is compressed; IsDeclared then
    // answers false for every number.
    kSTD::CBitSet<CAllocator>* m_pDeclared;
    unsigned m_Highest;
    unsigned m_Lowest;
    unsigned m_Count;
    // Exclusive upper limit for register numbers. Compress does not lower it.
    unsigned m_Capacity;
    uint8_t m_Growable;
};

// A set with one record of type R per register number.
template <class R>
class CShaderRecordDecl : public CShaderDecl
{
public:
    // Deletes the array but nothing its records point to; a set whose records own memory must free
    // that in its own destructor, which runs first.
    ~CShaderRecordDecl() override { delete m_pRecords; }

    // The record of r (a zero record when r has none).
    R GetRecord(unsigned r) const { return m_pRecords ? m_pRecords->GetElement(r) : R{}; }
    const kSTD::CArray<R, CAllocator>* GetRecords() const { return m_pRecords; }
    // Whether a declared register carries the usage in any of its four components (input and output
    // sets).
    bool DeclaresUsage(unsigned usage) const
    {
        // HasDeclarations is part of the condition because GetHighest is 0 for an empty set too.
        // The template body is compiled only where it is called, so record types without GetUsage
        // can still use this class.
        for (unsigned r = 0; HasDeclarations() && r <= GetHighest(); ++r)
        {
            if (!IsDeclared(r))
            {
                continue;
            }
            const R record = GetRecord(r);
            for (unsigned c = 0; c < 4; ++c)
            {
                if (record.GetUsage(c) == usage)
                {
                    return true;
                }
            }
        }
        return false;
    }

protected:
    explicit CShaderRecordDecl(unsigned capacity, bool growable = false) : CShaderDecl(capacity, growable) {}

    bool CreateRecords() override
    {
        m_pRecords = new kSTD::CArray<R, CAllocator>(m_Capacity);
        // A count that differs from the capacity is treated as a failed allocation.
        return m_pRecords != nullptr && m_pRecords->GetCount() == m_Capacity;
    }
    bool CutRecords(unsigned n) override
    {
        // A set with no record array has nothing to cut, which counts as success.
        if (m_pRecords == nullptr)
        {
            return true;
        }
        m_pRecords->DeleteFreeIndexQueue();
        return m_pRecords->Resize(n);
    }
    void DeleteRecords() override
    {
        delete m_pRecords;
        m_pRecords = nullptr;
    }
    bool ResizeRecords(unsigned n) override { return m_pRecords == nullptr || m_pRecords->Resize(n); }

    // Applies f to the record of r, growing the array to r + 1 records when needed.
    template <class F>
    void Update(unsigned r, F f)
    {
        // The limit is the capacity, not the declared bits, so a record can be filled before or
        // after its register is declared. Out-of-range numbers are dropped without notice.
        if (r >= m_Capacity || m_pRecords == nullptr)
        {
            return;
        }
        // f works on a local copy, and the array changes only through SetElement.
        R rec = m_pRecords->GetElement(r);
        f(rec);
        m_pRecords->SetElement(r, rec);
    }

    kSTD::CArray<R, CAllocator>* m_pRecords = nullptr;
};

// Packed bit-field record helpers (little-endian bit numbering over the bytes).
template <unsigned N>
struct SPackedBits
{
    // Bit b lies in byte b / 8 at position b % 8, so a field may cross byte borders.
    uint8_t Bytes[N];

    // Collects the field bit by bit, lowest first. Get(33, 8) takes bits 1 to 7 of byte 4 and bit
    // 0 of byte 5. The caller must keep first + count within N * 8 and count within 32.
    uint32_t Get(unsigned first, unsigned count) const
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned b = first + i;
            v |= uint32_t((Bytes[b / 8] >> (b % 8)) & 1u) << i;
        }
        return v;
    }
    // Writes exactly count bits, zeros included, and leaves the neighbours alone. Bits of v above
    // the field are ignored: putting 0x13 into a 4-bit field stores 3.
    void Put(unsigned first, unsigned count, uint32_t v)
    {
        for (unsigned i = 0; i < count; ++i)
        {
            const unsigned b = first + i;
            const uint8_t bit = uint8_t(1u << (b % 8));
            Bytes[b / 8] = ((v >> i) & 1u) ? uint8_t(Bytes[b / 8] | bit) : uint8_t(Bytes[b / 8] & ~bit);
        }
    }
};

// Input record: bits 0-3 mask, 4-7 interpolation mode, 8 indexed, 9-32 usages (6 bits per channel),
// 33-64 usage indices (8 bits per channel).
struct SShaderInputDeclType : SPackedBits<9>
{
    unsigned GetMask() const { return Get(0, 4); }
    unsigned GetInterpolationMode() const { return Get(4, 4); }
    bool GetIndexed() const { return Get(8, 1); }
    // c & 3 wraps the channel into 0 to 3, so the read stays inside the record.
    unsigned GetUsage(unsigned c) const { return Get(9 + 6 * (c & 3), 6); }
    unsigned GetUsageIndex(unsigned c) const { return Get(33 + 8 * (c & 3), 8); }
};
// The last index field ends at bit 64, so 65 bits are in use and 9 bytes are needed.
static_assert(sizeof(SShaderInputDeclType) == 9);

// Output record: bits 0-3 mask, 4 indexed, 5-28 usages, 29-52 usage indices (6 bits per channel).
struct SShaderOutputDeclType : SPackedBits<7>
{
    unsigned GetMask() const { return Get(0, 4); }
    bool GetIndexed() const { return Get(4, 1); }
    unsigned GetUsage(unsigned c) const { return Get(5 + 6 * (c & 3), 6); }
    unsigned GetUsageIndex(unsigned c) const { return Get(29 + 6 * (c & 3), 6); }
};
// The last index field ends at bit 52, so 53 bits are in use and 7 bytes are enough.
static_assert(sizeof(SShaderOutputDeclType) == 7);

#pragma pack(push, 1)
// Resource record: type (bits 0-3) and return type (bits 4-6) in the first byte, then stride,
// byte or structure count, TGSM offset and the access-coherency bit.
struct SShaderResourceDeclType
{
    // Both types share this byte, so a setter for one must preserve the bits of the other.
    uint8_t TypeBits;
    uint32_t Stride;
    uint32_t ByteOrStructCount;
    uint32_t TGSMOffset;
    uint8_t AccessCoherent;

    unsigned GetResourceType() const { return TypeBits & 0xFu; }
    unsigned GetReturnType() const { return (TypeBits >> 4) & 7u; }
    // Packed fields: read them by value (no references to them).
    unsigned GetStride() const { return Stride; }
    unsigned GetByteOrStructCount() const { return ByteOrStructCount; }
    unsigned GetTGSMOffset() const { return TGSMOffset; }
};
#pragma pack(pop)
// 1 + 4 + 4 + 4 + 1 bytes; this holds only with packing, since usual 4-byte alignment would pad
// the record to 20.
static_assert(sizeof(SShaderResourceDeclType) == 14);

// A plain view of one function table. Copying it copies pointers only, so several copies can refer
// to the same block.
struct SShaderFunctionTableDeclType
{
    uint32_t NumEntries;
    uint32_t* pBodies; // NumEntries function-body numbers
    uint8_t* pEntries; // NumEntries 16-byte entry records
    // Start of the block that pBodies and pEntries point into; the owning set frees this pointer
    // and not the other two.
    void* pAllocation;
};

// Describes one interface declaration. As with function tables, a copy shares the memory of the
// stored record.
struct SShaderInterfaceDeclType
{
    uint16_t NumInstances;
    uint16_t NumMethods;
    uint32_t NumTables;
    uint32_t* pTables;     // NumTables function-table numbers
    uint32_t* pCallMatrix; // NumMethods x NumTables function-body numbers
    uint32_t FunctionTableBase;
    // The one pointer to free; pTables and pCallMatrix lie in the same block.
    void* pAllocation;
};

// Has no destructor and frees nothing, so the array behind pFunctionTables must outlive it.
struct SInterfacesBindingData
{
    uint32_t NumInstances;
    const uint32_t* pFunctionTables; // function table of each global instance number
};

// Input registers with mask, interpolation mode, usages and indexing. The capacity is fixed, so
// declarations at or above it are ignored.
class CShaderInputDecl : public CShaderRecordDecl<SShaderInputDeclType>
{
public:
    static RETVAL Create(unsigned capacity, CShaderInputDecl*& out);
    static void Delete(CShaderInputDecl*& p) { ShaderObjectDelete(p); }

    void SetMask(unsigned r, unsigned mask);
    void SetUsage(unsigned r, unsigned c, unsigned usage);
    void SetUsageIndex(unsigned r, unsigned c, unsigned index);
    void SetInterpolationMode(unsigned r, unsigned mode);
    void SetIndexed(unsigned r, bool indexed);
    // The indexed range is stored just as the caller gives it; SetIndexed does not update these
    // numbers.
    void SetMaxIndexedInputRegisterNum(unsigned v) { m_HighestIndexed = v; }
    void SetMinIndexedInputRegisterNum(unsigned v) { m_LowestIndexed = v; }
    void SetNumIndexedInputRegisters(unsigned v) { m_NumIndexed = v; }

    bool HasIndexed() const { return m_HasIndexed; }
    unsigned GetMaxIndexedInputRegisterNum() const { return m_HighestIndexed; }
    unsigned GetMinIndexedInputRegisterNum() const { return m_LowestIndexed; }
    unsigned GetNumIndexedInputRegisters() const { return m_NumIndexed; }

protected:
    explicit CShaderInputDecl(unsigned capacity) : CShaderRecordDecl(capacity) {}

    // Becomes 1 when some register is marked as indexed and is not reset after that.
    uint8_t m_HasIndexed = 0;
    unsigned m_HighestIndexed = 0;
    unsigned m_LowestIndexed = 0;
    unsigned m_NumIndexed = 0;
};

// Output registers, handled like inputs but without an interpolation mode, and with usage and
// usage index set by one call.
class CShaderOutputDecl : public CShaderRecordDecl<SShaderOutputDeclType>
{
public:
    static RETVAL Create(unsigned capacity, CShaderOutputDecl*& out);
    static void Delete(CShaderOutputDecl*& p) { ShaderObjectDelete(p); }

    void SetMask(unsigned r, unsigned mask);
    void SetUsage(unsigned r, unsigned c, unsigned usage, unsigned usageIndex);
    void SetIndexed(unsigned r, bool indexed);
    // As for inputs, the caller must supply the indexed range itself.
    void SetMaxIndexedOutputRegisterNum(unsigned v) { m_HighestIndexed = v; }
    void SetMinIndexedOutputRegisterNum(unsigned v) { m_LowestIndexed = v; }
    void SetNumIndexedOutputRegisters(unsigned v) { m_NumIndexed = v; }

    bool HasIndexed() const { return m_HasIndexed; }
    unsigned GetMaxIndexedOutputRegisterNum() const { return m_HighestIndexed; }
    unsigned GetMinIndexedOutputRegisterNum() const { return m_LowestIndexed; }
    unsigned GetNumIndexedOutputRegisters() const { return m_NumIndexed; }

protected:
    explicit CShaderOutputDecl(unsigned capacity) : CShaderRecordDecl(capacity) {}

    uint8_t m_HasIndexed = 0;
    unsigned m_HighestIndexed = 0;
    unsigned m_LowestIndexed = 0;
    unsigned m_NumIndexed = 0;
};

// The record is a bare number, the size of the array that r names.
class CShaderIndexedTemporaryArrayDecl : public CShaderRecordDecl<uint32_t>
{
public:
    static RETVAL Create(unsigned capacity, CShaderIndexedTemporaryArrayDecl*& out);
    static void Delete(CShaderIndexedTemporaryArrayDecl*& p) { ShaderObjectDelete(p); }

    void SetSize(unsigned r, unsigned size);
    // Gives 0 when the set has no record array.
    unsigned GetSize(unsigned r) const { return GetRecord(r); }

protected:
    explicit CShaderIndexedTemporaryArrayDecl(unsigned capacity) : CShaderRecordDecl(capacity) {}
};

// Each setter changes one property and keeps the rest of the record, so they can be called in any
// order.
class CShaderResourceDecl : public CShaderRecordDecl<SShaderResourceDeclType>
{
public:
    static RETVAL Create(unsigned capacity, CShaderResourceDecl*& out);
    static void Delete(CShaderResourceDecl*& p) { ShaderObjectDelete(p); }

    void SetResourceType(unsigned r, unsigned type);
    void SetReturnType(unsigned r, unsigned type);
    void SetStride(unsigned r, unsigned stride);
    void SetByteOrStructCount(unsigned r, unsigned count);
    void SetTGSMOffset(unsigned r, unsigned offset);
    void SetAccessCoherency(unsigned r, bool coherent);

protected:
    explicit CShaderResourceDecl(unsigned capacity) : CShaderRecordDecl(capacity) {}
};

// Needs the numbers alone, so it derives from CShaderDecl directly and its record hooks stay
// empty.
class CShaderFunctionBodyDecl : public CShaderDecl
{
public:
    static RETVAL Create(unsigned capacity, CShaderFunctionBodyDecl*& out);
    static void Delete(CShaderFunctionBodyDecl*& p) { ShaderObjectDelete(p); }

protected:
    // Growable: declaring a number at or above the capacity enlarges the set instead of being
    // ignored.
    explicit CShaderFunctionBodyDecl(unsigned capacity) : CShaderDecl(capacity, true) {}
};

// Growable set whose records each own a block, which is why it has its own destructor and
// DeleteRecords.
class CShaderFunctionTableDecl : public CShaderRecordDecl<SShaderFunctionTableDeclType>
{
public:
    static RETVAL Create(unsigned capacity, CShaderFunctionTableDecl*& out);
    static void Delete(CShaderFunctionTableDecl*& p) { ShaderObjectDelete(p); }
    ~CShaderFunctionTableDecl() override;

    // The table must already be declared. A null `bodies` is accepted only when n is 0.
    bool SetFunctionTable(unsigned table, unsigned n, const unsigned* bodies);
    bool GetFunctionTable(unsigned table, SShaderFunctionTableDeclType& out) const;

protected:
    explicit CShaderFunctionTableDecl(unsigned capacity) : CShaderRecordDecl(capacity, true) {}
    // Reached from Compress for an empty set and from the destructor.
    void DeleteRecords() override;
};

// Fixed-capacity set whose records own a block with table numbers and a call matrix.
class CShaderInterfaceDecl : public CShaderRecordDecl<SShaderInterfaceDeclType>
{
public:
    static RETVAL Create(unsigned capacity, CShaderInterfaceDecl*& out);
    static void Delete(CShaderInterfaceDecl*& p) { ShaderObjectDelete(p); }
    ~CShaderInterfaceDecl() override;

    // Fails with a zeroed `out` when i is not declared, a count is too large or memory runs out.
    // tableList is only read, although it is passed by reference.
    bool SetInterface(unsigned i, unsigned instances, unsigned methods, unsigned tables,
                      const unsigned*& tableList, unsigned base, SShaderInterfaceDeclType& out);
    // `out` is zeroed first, so after a false result it holds null pointers and not values left
    // over from an earlier call.
    bool GetInterface(unsigned i, SShaderInterfaceDeclType& out) const;

protected:
    explicit CShaderInterfaceDecl(unsigned capacity) : CShaderRecordDecl(capacity) {}
    void DeleteRecords() override;
};

} // namespace GHAL3D
