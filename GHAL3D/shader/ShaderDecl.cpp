// Declaration sets: declaring and undeclaring register numbers, growth, compression, and the
// per-register record setters of the derived sets.
#include "GHAL3D/shader/ShaderDecl.h"

#include <cstring>

namespace GHAL3D
{

// Keeps sets of declared register numbers as bits plus a count and bounds, and fills the record
// arrays that derived sets hold beside them. Initialize must allocate the storage before Declare
// or a record setter has any effect. Declare and UnDeclare maintain the bits, the count and the
// bounds; the setters change records through Update and do not look at the bits. Function tables
// and interfaces also own one memory block per record, which is replaced on a new set call and
// freed with the records.
CShaderDecl::CShaderDecl(unsigned capacity, bool growable)
    : m_pDeclared(nullptr), m_Highest(0), m_Lowest(capacity), m_Count(0), m_Capacity(capacity),
      m_Growable(growable ? 1 : 0)
{
}

CShaderDecl::~CShaderDecl()
{
    delete m_pDeclared;
}

RETVAL CShaderDecl::Create(unsigned capacity, CShaderDecl*& out)
{
    return ShaderObjectCreate(new CShaderDecl(capacity), out);
}

// Allocates the bits and then the records. This cannot move into the constructor, where the
// virtual CreateRecords would still resolve to the base version and create nothing.
RETVAL CShaderDecl::Initialize()
{
    m_pDeclared = new kSTD::CBitSet<CAllocator>();
    if (m_pDeclared == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    m_pDeclared->Create(m_Capacity);
    // Create's own result is not used; a size other than the one asked for is what reports
    // failure.
    if (m_pDeclared->GetSize() != m_Capacity)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    return CreateRecords() ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Takes a register number, not a size, and makes room for it. The new capacity is the smallest
// power of two above r: 5 gives 8, and 8 gives 16.
bool CShaderDecl::Resize(unsigned r)
{
    if (m_Capacity > r)
    {
        return true;
    }
    if (r >= 0x80000000u)
    {
        return false; // no power of two above r fits in 32 bits
    }
    unsigned capacity = 1;
    while (capacity <= r)
    {
        capacity <<= 1;
    }
    if (m_pDeclared != nullptr)
    {
        m_pDeclared->Create(capacity);
        if (m_pDeclared->GetSize() != capacity)
        {
            return false;
        }
    }
    if (!ResizeRecords(capacity))
    {
        return false;
    }
    // An empty set keeps m_Lowest equal to the capacity, so the marker has to move with it.
    if (m_Count == 0)
    {
        m_Lowest = capacity;
    }
    // Set last, so that a failed step above leaves the old limit in force.
    m_Capacity = capacity;
    return true;
}

// Reports nothing to the caller: a missing bit set, a number out of range or failed growth all
// leave the set without r, which IsDeclared can then tell.
void CShaderDecl::Declare(unsigned r)
{
    if (m_pDeclared == nullptr)
    {
        return;
    }
    if (r >= m_Capacity && m_Growable && !Resize(r))
    {
        return;
    }
    // A repeated declaration stops here, which keeps m_Count equal to the number of distinct
    // registers.
    if (r >= m_Capacity || m_pDeclared->Test(r))
    {
        return;
    }
    // Grows the bits to r + 1 first when they are fewer.
    if (!m_pDeclared->SetGrowing(r))
    {
        return;
    }
    m_Highest = r > m_Highest ? r : m_Highest;
    m_Lowest = r < m_Lowest ? r : m_Lowest;
    ++m_Count;
}

// Clears r and finds both bounds again, even when r was not declared. With 2, 5 and 9 declared,
// removing 9 moves the highest down to 5 and leaves the lowest at 2. The record a derived set
// holds for r is not touched.
void CShaderDecl::UnDeclare(unsigned r)
{
    if (r < m_Capacity && IsDeclared(r))
    {
        m_pDeclared->Clear(r);
        --m_Count;
    }
    unsigned highest = 0;
    // Stops at 1 because an unsigned counter never fails a test for 0 or more. Falling through
    // gives 0, which serves both for register 0 and for an empty set.
    for (unsigned i = m_Highest; i >= 1; --i)
    {
        if (IsDeclared(i))
        {
            highest = i;
            break;
        }
    }
    m_Highest = highest;
    unsigned lowest = m_Capacity;
    // Starts at the old lowest, since removing a register cannot uncover a smaller one.
    for (unsigned i = m_Lowest; i < m_Capacity; ++i)
    {
        if (IsDeclared(i))
        {
            lowest = i;
            break;
        }
    }
    m_Lowest = lowest;
}

// Returns m_Capacity when no number from `from` up is free. A growable set accepts that value in
// Declare and grows; a fixed one ignores it.
unsigned CShaderDecl::GetNextUndeclared(unsigned from) const
{
    for (unsigned r = from; r < m_Capacity; ++r)
    {
        if (!IsDeclared(r))
        {
            return r;
        }
    }
    return m_Capacity;
}

// Cuts bits and records down to the highest declared register plus one: a highest of 5 leaves 6
// entries. m_Capacity stays as it was, so the storage may afterwards be shorter than the capacity.
RETVAL CShaderDecl::Compress()
{
    const unsigned n = m_Count != 0 ? m_Highest + 1 : 0;
    if (n == 0)
    {
        // An empty set gives up all its storage. With m_pDeclared null, later Declare calls do
        // nothing.
        delete m_pDeclared;
        m_pDeclared = nullptr;
        DeleteRecords();
        return RETVAL_SUCCESS;
    }
    if (m_pDeclared != nullptr)
    {
        m_pDeclared->Create(n);
        if (m_pDeclared->GetSize() != n)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return CutRecords(n) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Inputs.
RETVAL CShaderInputDecl::Create(unsigned capacity, CShaderInputDecl*& out)
{
    return ShaderObjectCreate(new CShaderInputDecl(capacity), out);
}

void CShaderInputDecl::SetMask(unsigned r, unsigned mask)
{
    // Masks accumulate: 1 followed by 4 leaves 5, and no call takes a channel away.
    Update(r, [&](SShaderInputDeclType& d) { d.Put(0, 4, d.GetMask() | (mask & 0xFu)); });
}

void CShaderInputDecl::SetUsage(unsigned r, unsigned c, unsigned usage)
{
    // Channel 2, for example, occupies bits 21 to 26. Put drops usage bits above the sixth.
    Update(r, [&](SShaderInputDeclType& d) { d.Put(9 + 6 * (c & 3), 6, usage); });
}

void CShaderInputDecl::SetUsageIndex(unsigned r, unsigned c, unsigned index)
{
    Update(r, [&](SShaderInputDeclType& d) { d.Put(33 + 8 * (c & 3), 8, index); });
}

void CShaderInputDecl::SetInterpolationMode(unsigned r, unsigned mode)
{
    Update(r, [&](SShaderInputDeclType& d) { d.Put(4, 4, mode); });
}

void CShaderInputDecl::SetIndexed(unsigned r, bool indexed)
{
    Update(r, [&](SShaderInputDeclType& d) { d.Put(8, 1, indexed); });
    // Same conditions as in Update, so the flag is raised only when a record was there to change.
    // Passing false later clears the record's bit but not this flag.
    if (indexed && r < m_Capacity && m_pRecords != nullptr)
    {
        m_HasIndexed = 1;
    }
}

// Outputs.
RETVAL CShaderOutputDecl::Create(unsigned capacity, CShaderOutputDecl*& out)
{
    return ShaderObjectCreate(new CShaderOutputDecl(capacity), out);
}

void CShaderOutputDecl::SetMask(unsigned r, unsigned mask)
{
    Update(r, [&](SShaderOutputDeclType& d) { d.Put(0, 4, d.GetMask() | (mask & 0xFu)); });
}

void CShaderOutputDecl::SetUsage(unsigned r, unsigned c, unsigned usage, unsigned usageIndex)
{
    Update(r,
           [&](SShaderOutputDeclType& d)
           {
               // Usage and index are two separate groups of 6-bit fields: channel 1 has its usage
               // in bits 11 to 16 and its index in bits 35 to 40.
               d.Put(5 + 6 * (c & 3), 6, usage);
               d.Put(29 + 6 * (c & 3), 6, usageIndex);
           });
}

void CShaderOutputDecl::SetIndexed(unsigned r, bool indexed)
{
    Update(r, [&](SShaderOutputDeclType& d) { d.Put(4, 1, indexed); });
    if (indexed && r < m_Capacity && m_pRecords != nullptr)
    {
        m_HasIndexed = 1;
    }
}

// Indexed temporary arrays.
RETVAL CShaderIndexedTemporaryArrayDecl::Create(unsigned capacity, CShaderIndexedTemporaryArrayDecl*& out)
{
    return ShaderObjectCreate(new CShaderIndexedTemporaryArrayDecl(capacity), out);
}

void CShaderIndexedTemporaryArrayDecl::SetSize(unsigned r, unsigned size)
{
    Update(r, [&](uint32_t& d) { d = size; });
}

// Resources and UAVs.
RETVAL CShaderResourceDecl::Create(unsigned capacity, CShaderResourceDecl*& out)
{
    return ShaderObjectCreate(new CShaderResourceDecl(capacity), out);
}

void CShaderResourceDecl::SetResourceType(unsigned r, unsigned type)
{
    Update(r,
           [&](SShaderResourceDeclType& d) { d.TypeBits = uint8_t((d.TypeBits & 0xF0u) | (type & 0xFu)); });
}

void CShaderResourceDecl::SetReturnType(unsigned r, unsigned type)
{
    // The mask 0x8F keeps the resource type in bits 0 to 3 as well as bit 7: type 3 with return
    // type 5 gives 0x53.
    Update(r, [&](SShaderResourceDeclType& d)
           { d.TypeBits = uint8_t((d.TypeBits & 0x8Fu) | ((type & 7u) << 4)); });
}

void CShaderResourceDecl::SetStride(unsigned r, unsigned stride)
{
    Update(r, [&](SShaderResourceDeclType& d) { d.Stride = stride; });
}

void CShaderResourceDecl::SetByteOrStructCount(unsigned r, unsigned count)
{
    Update(r, [&](SShaderResourceDeclType& d) { d.ByteOrStructCount = count; });
}

void CShaderResourceDecl::SetTGSMOffset(unsigned r, unsigned offset)
{
    Update(r, [&](SShaderResourceDeclType& d) { d.TGSMOffset = offset; });
}

void CShaderResourceDecl::SetAccessCoherency(unsigned r, bool coherent)
{
    Update(r, [&](SShaderResourceDeclType& d) { d.AccessCoherent = coherent ? 1 : 0; });
}

// Function bodies.
RETVAL CShaderFunctionBodyDecl::Create(unsigned capacity, CShaderFunctionBodyDecl*& out)
{
    return ShaderObjectCreate(new CShaderFunctionBodyDecl(capacity), out);
}

// Function tables.
RETVAL CShaderFunctionTableDecl::Create(unsigned capacity, CShaderFunctionTableDecl*& out)
{
    return ShaderObjectCreate(new CShaderFunctionTableDecl(capacity), out);
}

// Each record owns a single block through pAllocation, and its other pointers lead into that
// block. The blocks must go before the array that holds the only pointers to them.
void CShaderFunctionTableDecl::DeleteRecords()
{
    if (m_pRecords != nullptr)
    {
        for (unsigned i = 0; i < m_pRecords->GetCount(); ++i)
        {
            CAllocator::Free(m_pRecords->GetElement(i).pAllocation);
        }
    }
    CShaderRecordDecl::DeleteRecords();
}

CShaderFunctionTableDecl::~CShaderFunctionTableDecl()
{
    // The base destructor deletes just the array, so the blocks are freed here. DeleteRecords
    // leaves m_pRecords null, which makes the base's later delete harmless.
    DeleteRecords();
}

// Replaces the record of a declared table with a fresh copy of the body numbers and zeroed
// entries. The caller keeps ownership of `bodies`.
bool CShaderFunctionTableDecl::SetFunctionTable(unsigned table, unsigned n, const unsigned* bodies)
{
    if (!IsDeclared(table) || m_pRecords == nullptr || (n != 0 && bodies == nullptr))
    {
        return false;
    }
    // One block holds the body numbers and then the 16-byte entries: 3 entries take 12 + 48 = 60
    // bytes, with pEntries at byte 12.
    const uint64_t bytes = uint64_t(n) * 4 + uint64_t(n) * 16;
    uint8_t* block = static_cast<uint8_t*>(CAllocator::Allocate(bytes ? bytes : 1));
    if (block == nullptr)
    {
        return false;
    }
    std::memset(block, 0, size_t(bytes));
    if (n != 0)
    {
        std::memcpy(block, bodies, size_t(n) * 4);
    }
    SShaderFunctionTableDeclType rec = {};
    rec.NumEntries = n;
    rec.pBodies = reinterpret_cast<uint32_t*>(block);
    rec.pEntries = block + size_t(n) * 4;
    rec.pAllocation = block;
    // The old block is released only after the new record is stored, so a failure leaves the
    // previous table intact.
    const SShaderFunctionTableDeclType old = m_pRecords->GetElement(table);
    if (!m_pRecords->SetElement(table, rec))
    {
        CAllocator::Free(block);
        return false;
    }
    CAllocator::Free(old.pAllocation);
    return true;
}

bool CShaderFunctionTableDecl::GetFunctionTable(unsigned table, SShaderFunctionTableDeclType& out) const
{
    out = {};
    if (!IsDeclared(table))
    {
        return false;
    }
    // The copy shares its pointers with the stored record; they hold until the table is set again
    // or the records are deleted.
    out = GetRecord(table);
    return true;
}

// Interfaces.
RETVAL CShaderInterfaceDecl::Create(unsigned capacity, CShaderInterfaceDecl*& out)
{
    return ShaderObjectCreate(new CShaderInterfaceDecl(capacity), out);
}

void CShaderInterfaceDecl::DeleteRecords()
{
    if (m_pRecords != nullptr)
    {
        for (unsigned i = 0; i < m_pRecords->GetCount(); ++i)
        {
            CAllocator::Free(m_pRecords->GetElement(i).pAllocation);
        }
    }
    CShaderRecordDecl::DeleteRecords();
}

CShaderInterfaceDecl::~CShaderInterfaceDecl()
{
    DeleteRecords();
}

bool CShaderInterfaceDecl::SetInterface(unsigned i, unsigned instances, unsigned methods, unsigned tables,
                                        const unsigned*& tableList, unsigned base,
                                        SShaderInterfaceDeclType& out)
{
    out = {};
    // Instances and methods are stored in 16 bits, so larger values are refused instead of being
    // cut.
    if (!IsDeclared(i) || m_pRecords == nullptr || (tables != 0 && tableList == nullptr) ||
        instances > 0xFFFFu || methods > 0xFFFFu)
    {
        return false;
    }
    // The block holds the table numbers and then the call matrix: 2 tables and 3 methods need 2 +
    // 6 = 8 words, with the matrix starting at word 2.
    const uint64_t words = uint64_t(tables) + uint64_t(methods) * tables;
    if (words * 4 > 0xFFFFFFFFull)
    {
        return false;
    }
    uint32_t* block = static_cast<uint32_t*>(CAllocator::Allocate(words ? words * 4 : 4));
    if (block == nullptr)
    {
        return false;
    }
    if (tables != 0)
    {
        std::memcpy(block, tableList, size_t(tables) * 4);
    }
    // Every matrix entry starts as 0xFFFFFFFF, so an entry not yet filled in differs from body
    // number 0.
    std::memset(block + tables, 0xFF, size_t(words - tables) * 4);
    SShaderInterfaceDeclType rec = {};
    rec.NumInstances = uint16_t(instances);
    rec.NumMethods = uint16_t(methods);
    rec.NumTables = tables;
    rec.pTables = block;
    rec.pCallMatrix = block + tables;
    rec.FunctionTableBase = base;
    rec.pAllocation = block;
    const SShaderInterfaceDeclType old = m_pRecords->GetElement(i);
    if (!m_pRecords->SetElement(i, rec))
    {
        CAllocator::Free(block);
        return false;
    }
    CAllocator::Free(old.pAllocation);
    // The caller gets the stored pointers, not a second copy, so it can reach the call matrix but
    // must not free it.
    out = rec;
    return true;
}

bool CShaderInterfaceDecl::GetInterface(unsigned i, SShaderInterfaceDeclType& out) const
{
    out = {};
    if (!IsDeclared(i))
    {
        return false;
    }
    out = GetRecord(i);
    return true;
}

} // namespace GHAL3D
