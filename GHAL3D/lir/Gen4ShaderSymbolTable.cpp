// The register symbol tables: construction, the map and pool allocation of each class's Initialize,
// the scratch layout, the function IP registers and the Create/Delete protocol of the three stage tables.
#include "GHAL3D/lir/Gen4ShaderSymbolTable.h"

#include <string.h>

namespace GHAL3D
{

namespace
{

// The reference taken here belongs to the caller and is given back through DeleteTable. Every
// count is an unsigned int forwarded by position, so the order in each Create must match the
// constructor of T; a swapped pair would still compile.
template <class T, class... Counts>
RETVAL CreateTable(T*& out, Counts... counts)
{
    out = nullptr;
    T* table = new T(counts...);
    if (table == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    table->AddRef();
    // Initialize is virtual and runs on the finished object, so the most derived version is
    // chosen, and it can report a failed allocation, which the constructor has no result to do
    // with.
    const RETVAL result = table->Initialize();
    if (!Succeeded(result))
    {
        // Releasing the only reference lets the destructors free whatever Initialize did allocate.
        // The caller's pointer is still null at this point, because it is assigned only after
        // success.
        table->Release();
        return result;
    }
    out = table;
    return result;
}

// Gives back the reference from CreateTable and nulls the caller's pointer, so a second call with
// the same pointer does nothing.
template <class T>
void DeleteTable(T*& table)
{
    if (table != nullptr)
    {
        table->Release();
        table = nullptr;
    }
}

// Limits a count to 0, 1 or 2: 5 becomes 2, while 0 stays 0. A width of 0 gives the channel-serial
// table zero map entries, hence null maps.
uint32_t Clamp2(unsigned int n)
{
    return n < 2 ? n : 2;
}

// Nulling the pointer matters because ReleaseOwned also runs before an assignment refills the
// table, where a copy without memory must leave null rather than a stale address.
void FreeWords(uint32_t*& words)
{
    CAllocator::Free(words);
    words = nullptr;
}

} // namespace

// A null return has two meanings, an empty array or no memory, and only the flag tells them apart.
// The flag is never cleared here, so the caller must start it at false.
uint32_t* CGen4ShaderSymbolTable::AllocateWords(uint64_t count, bool& failed)
{
    if (count == 0)
    {
        return nullptr;
    }
    uint32_t* words = static_cast<uint32_t*>(CAllocator::Allocate(count * sizeof(uint32_t)));
    if (words == nullptr)
    {
        failed = true;
        return nullptr;
    }
    // Entries that nobody has filled in yet therefore read as 0.
    memset(words, 0, size_t(count * sizeof(uint32_t)));
    return words;
}

// Stores the counts and sets up the hash table; the arrays come later, in Initialize. Until
// AllocateRegisterMaps sets the entries per register, that factor is 0 and reads of the three
// register maps return false.
CGen4ShaderSymbolTable::CGen4ShaderSymbolTable(unsigned int registerWidth, unsigned int temporaryCount,
                                               unsigned int inputCount, unsigned int outputCount,
                                               unsigned int indexedTemporaryArrayCount)
    : m_RegistersPerChannel(Clamp2(registerWidth)), m_TemporaryRegisterCount(temporaryCount),
      m_InputRegisterCount(inputCount), m_OutputRegisterCount(outputCount),
      m_IndexedTemporaryArrayCount(indexedTemporaryArrayCount), m_FunctionIPRegisters(kFunctionIPBuckets)
{
}

// The hash table gets its buckets here because CopyFrom only adds entries to it. The remaining
// members start from their in-class defaults or are set by CopyFrom.
CGen4ShaderSymbolTable::CGen4ShaderSymbolTable(const CGen4ShaderSymbolTable& other)
    : kSTD::CObject<CAllocator>(other), m_FunctionIPRegisters(kFunctionIPBuckets)
{
    CopyFrom(other);
}

CGen4ShaderSymbolTable& CGen4ShaderSymbolTable::operator=(const CGen4ShaderSymbolTable& other)
{
    // Without this test, a self-assignment would free the very arrays it is about to copy.
    if (this != &other)
    {
        // CopyFrom overwrites the array pointers without freeing them and adds to the hash table
        // without emptying it, so the old contents have to go first.
        ReleaseOwned();
        CopyFrom(other);
    }
    return *this;
}

// Expects a target that owns no arrays and has no function IP entries. The scalar members are
// copied first because the sizes of the map copies are computed from this table's own counts and
// entries per register.
void CGen4ShaderSymbolTable::CopyFrom(const CGen4ShaderSymbolTable& other)
{
    m_RegistersPerChannel = other.m_RegistersPerChannel;
    m_TemporaryRegisterCount = other.m_TemporaryRegisterCount;
    m_InputRegisterCount = other.m_InputRegisterCount;
    m_OutputRegisterCount = other.m_OutputRegisterCount;
    m_IndexedTemporaryArrayCount = other.m_IndexedTemporaryArrayCount;
    m_HeaderRegister = other.m_HeaderRegister;
    m_Gen6SamplerRegister = other.m_Gen6SamplerRegister;
    memcpy(m_ConstantRegisterMap, other.m_ConstantRegisterMap, sizeof(m_ConstantRegisterMap));
    m_FixedRegisterCount = other.m_FixedRegisterCount;
    m_CallRegisterCount = other.m_CallRegisterCount;
    m_FirstCallRegister = other.m_FirstCallRegister;
    m_FunctionIPRegisterCount = other.m_FunctionIPRegisterCount;
    m_FirstFunctionIPRegister = other.m_FirstFunctionIPRegister;
    m_VirtualRegisterCounter = other.m_VirtualRegisterCounter;
    m_ValueCounter = other.m_ValueCounter;
    m_LiveRangeCounter = other.m_LiveRangeCounter;
    memcpy(m_ReservedScratchCounts, other.m_ReservedScratchCounts, sizeof(m_ReservedScratchCounts));
    m_SpillSlotCounter = other.m_SpillSlotCounter;
    m_MapEntriesPerRegister = other.m_MapEntriesPerRegister;
    const uint32_t bits = other.m_PushedConstants.GetSize();
    m_PushedConstants.Create(bits);
    // The size test in the loop condition skips the copying when Create did not yield a set of the
    // wanted size, so no bit is set outside the set.
    for (uint32_t b = 0; b < bits && m_PushedConstants.GetSize() == bits; ++b)
    {
        if (other.m_PushedConstants.Test(b))
        {
            m_PushedConstants.Set(b);
        }
    }
    // The failure flag is dropped on purpose of the interface: neither a copy constructor nor an
    // assignment returns a RETVAL. A map that could not be copied stays null, and ReadMap then
    // answers false for every index.
    const auto copy = [](const uint32_t* from, uint64_t entries) -> uint32_t* {
        bool failed = false;
        uint32_t* to = from != nullptr ? AllocateWords(entries, failed) : nullptr;
        if (to != nullptr)
        {
            memcpy(to, from, size_t(entries * sizeof(uint32_t)));
        }
        return to;
    };
    m_pTemporaryRegisterMap = copy(other.m_pTemporaryRegisterMap, MapEntries(m_TemporaryRegisterCount));
    m_pInputRegisterMap = copy(other.m_pInputRegisterMap, MapEntries(m_InputRegisterCount));
    m_pOutputRegisterMap = copy(other.m_pOutputRegisterMap, MapEntries(m_OutputRegisterCount));
    m_pIndexedTemporaryArraySizes = copy(other.m_pIndexedTemporaryArraySizes, m_IndexedTemporaryArrayCount);
    for (auto i = other.m_FunctionIPRegisters.Begin(); i != other.m_FunctionIPRegisters.End(); ++i)
    {
        m_FunctionIPRegisters.Add(i->GetKey(), i->GetElement());
    }
}

void CGen4ShaderSymbolTable::ReleaseOwned()
{
    FreeWords(m_pTemporaryRegisterMap);
    FreeWords(m_pInputRegisterMap);
    FreeWords(m_pOutputRegisterMap);
    FreeWords(m_pIndexedTemporaryArraySizes);
    // Begin is fetched anew in each round, so no iterator to a removed entry is ever used.
    while (m_FunctionIPRegisters.Begin() != m_FunctionIPRegisters.End())
    {
        m_FunctionIPRegisters.Remove(m_FunctionIPRegisters.Begin());
    }
}

CGen4ShaderSymbolTable::~CGen4ShaderSymbolTable()
{
    ReleaseOwned();
}

RETVAL CGen4ShaderSymbolTable::Initialize()
{
    m_PushedConstants.ClearAll();
    // The buckets were requested in the constructor; this is the first place where their absence
    // can be reported.
    if (!m_FunctionIPRegisters.HasBuckets())
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    bool failed = false;
    m_pIndexedTemporaryArraySizes = AllocateWords(m_IndexedTemporaryArrayCount, failed);
    return failed ? RETVAL_OUT_OF_MEMORY : RETVAL_SUCCESS;
}

// Takes the result of the preceding step so that callers can chain it: after a failure no map is
// allocated and that result is passed on. With 10 temporaries, width 2 and 16 entries per
// register, the temporary map gets 160 entries. The pointers are overwritten without a free, so
// this runs once per table.
RETVAL CGen4ShaderSymbolTable::AllocateRegisterMaps(RETVAL result, unsigned int perRegister)
{
    m_MapEntriesPerRegister = perRegister;
    uint32_t** maps[] = {&m_pTemporaryRegisterMap, &m_pInputRegisterMap, &m_pOutputRegisterMap};
    const uint32_t counts[] = {m_TemporaryRegisterCount, m_InputRegisterCount, m_OutputRegisterCount};
    for (unsigned int m = 0; m < 3 && Succeeded(result); ++m)
    {
        bool failed = false;
        *maps[m] = AllocateWords(MapEntries(counts[m]), failed);
        if (failed)
        {
            result = WithOutOfMemory(result);
        }
    }
    return result;
}

// The temporary arrays lie after the other three scratch areas, packed in index order. With 4, 6
// and 2 units reserved for indexed input, indexed output and output vertices, and array sizes 3
// and 5, array 0 starts at 12, array 1 at 15 and array 2 at 20.
uint32_t CGen4ShaderSymbolTable::GetTemporaryScratchBase(unsigned int array) const
{
    uint32_t base = m_ReservedScratchCounts[kIndexedInputScratch] + m_ReservedScratchCounts[kIndexedOutputScratch] +
                    m_ReservedScratchCounts[kOutputVertexScratch];
    // Array 0 has nothing before it. The upper bound also limits the loop below; an index beyond
    // it gets the same base as array 0.
    if (array == 0 || array > 4095)
    {
        return base;
    }
    for (unsigned int i = 0; i < array; ++i)
    {
        // An index past the declared arrays contributes 0, because the checked read returns 0
        // there.
        base += GetIndexedTemporaryArraySize(i);
    }
    return base;
}

uint32_t CGen4ShaderSymbolTable::GetScratchSize() const
{
    return m_ReservedScratchCounts[0] + m_ReservedScratchCounts[1] + m_ReservedScratchCounts[2] +
           m_ReservedScratchCounts[3];
}

RETVAL CGen4ShaderSymbolTable::SetFunctionIPRegister(unsigned int function, unsigned int grf,
                                                     unsigned int subregister)
{
    // Packs both numbers into one hash element, eight subregisters to a GRF: GRF 5, subregister 3
    // is stored as 43. Only the low three bits of the subregister count, so 9 is stored as 1.
    const uint32_t element = grf * 8u + (subregister & 7u);
    return m_FunctionIPRegisters.Add(function, element) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

// Undoes the packing: 43 gives GRF 43 >> 3 = 5 and subregister 43 & 7 = 3. A function without an
// entry looks the same as one recorded at GRF 0, subregister 0, and the result code does not
// separate them.
RETVAL CGen4ShaderSymbolTable::GetFunctionIPRegister(unsigned int function, unsigned int& grf,
                                                     unsigned int& subregister) const
{
    grf = 0;
    subregister = 0;
    unsigned int element = 0;
    if (m_FunctionIPRegisters.Get(function, element))
    {
        grf = element >> 3;
        subregister = element & 7u;
    }
    return RETVAL_SUCCESS;
}

// The entry count is 64 bits wide, so count times entries per register cannot wrap and let a bad
// index through. The output is zeroed before the test; GetIndexedTemporaryArraySize relies on that
// and ignores the return value.
bool CGen4ShaderSymbolTable::ReadMap(const uint32_t* map, uint64_t entries, unsigned int index, uint32_t& out)
{
    out = 0;
    if (map == nullptr || index >= entries)
    {
        return false;
    }
    out = map[index];
    return true;
}

// The index counts map entries, not IR registers. In a channel-serial table it comes from
// MapIndex: width 2, register 3, channel 1, pass 1, half 1 gives (24 + 2 + 1) * 2 + 1 = 55. In a
// channel-parallel table it equals the register number.
bool CGen4ShaderSymbolTable::GetTemporaryRegister(unsigned int index, uint32_t& out) const
{
    return ReadMap(m_pTemporaryRegisterMap, MapEntries(m_TemporaryRegisterCount), index, out);
}

bool CGen4ShaderSymbolTable::GetInputRegister(unsigned int index, uint32_t& out) const
{
    return ReadMap(m_pInputRegisterMap, MapEntries(m_InputRegisterCount), index, out);
}

bool CGen4ShaderSymbolTable::GetOutputRegister(unsigned int index, uint32_t& out) const
{
    return ReadMap(m_pOutputRegisterMap, MapEntries(m_OutputRegisterCount), index, out);
}

// This map is a fixed member array, so it can be read even before Initialize; only the bound of 32
// applies.
bool CGen4ShaderSymbolTable::GetConstantRegister(unsigned int index, uint32_t& out) const
{
    return ReadMap(m_ConstantRegisterMap, kConstantRegisters, index, out);
}

uint32_t CGen4ShaderSymbolTable::GetIndexedTemporaryArraySize(unsigned int array) const
{
    uint32_t size = 0;
    ReadMap(m_pIndexedTemporaryArraySizes, m_IndexedTemporaryArrayCount, array, size);
    return size;
}

// Channel-serial and pixel tables.

CGen4ChannelSerialShaderSymbolTable::CGen4ChannelSerialShaderSymbolTable(unsigned int passCount,
                                                                         unsigned int registerWidth,
                                                                         unsigned int temporaryCount,
                                                                         unsigned int inputCount,
                                                                         unsigned int outputCount,
                                                                         unsigned int indexedTemporaryArrayCount)
    : CGen4ShaderSymbolTable(registerWidth, temporaryCount, inputCount, outputCount, indexedTemporaryArrayCount),
      m_PassCount(Clamp2(passCount))
{
}

// Eight entries per unit of width are four channels times two passes, the layout MapIndex
// addresses. At width 2 a register owns 16 entries, so register 3 covers 48 to 63. Space for both
// passes is reserved even when the pass count is 1.
RETVAL CGen4ChannelSerialShaderSymbolTable::Initialize()
{
    return AllocateRegisterMaps(CGen4ShaderSymbolTable::Initialize(), m_RegistersPerChannel * 8);
}

// Once the mode is set, the argument is ignored and the answer depends on the last
// SetGen6CurrentDecomposerPass call, so the pass must be set before payload lookups.
unsigned int CGen4ChannelSerialShaderSymbolTable::GetPassForPayload(unsigned int pass) const
{
    return m_Gen6SIMD32WithControlFlow != 0 ? m_CurrentDecomposerPass : pass;
}

RETVAL CGen4PixelShaderSymbolTable::Create(unsigned int passCount, unsigned int registerWidth,
                                           unsigned int temporaryCount, unsigned int inputCount,
                                           unsigned int outputCount, unsigned int indexedTemporaryArrayCount,
                                           CGen4PixelShaderSymbolTable*& out)
{
    return CreateTable(out, passCount, registerWidth, temporaryCount, inputCount, outputCount,
                       indexedTemporaryArrayCount);
}

void CGen4PixelShaderSymbolTable::Delete(CGen4PixelShaderSymbolTable*& table)
{
    DeleteTable(table);
}

// Channel-parallel, vertex and geometry tables.

CGen4ChannelParallelShaderSymbolTable::~CGen4ChannelParallelShaderSymbolTable()
{
    // Only the pools are freed here; the base destructor runs afterwards and frees the register
    // maps.
    for (uint32_t*& pool : m_pOperandPools)
    {
        FreeWords(pool);
    }
}

// The pool size must be set before this runs, which the vertex and geometry constructors do. Left
// at its default of 0, it would make all pools null without any error.
RETVAL CGen4ChannelParallelShaderSymbolTable::Initialize()
{
    RETVAL result = AllocateRegisterMaps(CGen4ShaderSymbolTable::Initialize(), 1);
    if (!Succeeded(result))
    {
        return result;
    }
    // Unlike the map loop, this one goes on after a failure. The pools obtained stay owned by the
    // table and are freed by its destructor.
    for (uint32_t*& pool : m_pOperandPools)
    {
        bool failed = false;
        pool = AllocateWords(m_OperandPoolSize, failed);
        if (failed)
        {
            result = WithOutOfMemory(result);
        }
    }
    return result;
}

RETVAL CGen4VertexShaderSymbolTable::Create(unsigned int registerWidth, unsigned int temporaryCount,
                                            unsigned int inputCount, unsigned int outputCount,
                                            unsigned int indexedTemporaryArrayCount,
                                            CGen4VertexShaderSymbolTable*& out)
{
    return CreateTable(out, registerWidth, temporaryCount, inputCount, outputCount, indexedTemporaryArrayCount);
}

void CGen4VertexShaderSymbolTable::Delete(CGen4VertexShaderSymbolTable*& table)
{
    DeleteTable(table);
}

CGen4GeometryShaderSymbolTable::CGen4GeometryShaderSymbolTable(
    unsigned int registerWidth, unsigned int temporaryCount, unsigned int inputCount, unsigned int outputCount,
    unsigned int indexedTemporaryArrayCount, unsigned int outputVertexRegisterCount,
    unsigned int vertexControlRegisterCount, unsigned int vertexDataPoolSize)
    : CGen4ChannelParallelShaderSymbolTable(registerWidth, temporaryCount, inputCount, outputCount,
                                            indexedTemporaryArrayCount),
      m_OutputVertexRegisterCount(outputVertexRegisterCount), m_VertexControlRegisterCount(vertexControlRegisterCount),
      m_VertexDataPoolSize(vertexDataPoolSize)
{
    // Set in the body because the member belongs to the base class and cannot appear in this
    // initializer list. The operand pools and the vertex data pools thus have the same length.
    m_OperandPoolSize = vertexDataPoolSize;
}

// Frees the geometry arrays only; the operand pools and the register maps follow in the base
// destructors.
CGen4GeometryShaderSymbolTable::~CGen4GeometryShaderSymbolTable()
{
    FreeWords(m_pOutputVertexRegisters);
    FreeWords(m_pVertexControlRegisters);
    for (uint32_t*& pool : m_pVertexDataPools)
    {
        FreeWords(pool);
    }
}

RETVAL CGen4GeometryShaderSymbolTable::Initialize()
{
    RETVAL result = CGen4ChannelParallelShaderSymbolTable::Initialize();
    if (!Succeeded(result))
    {
        return result;
    }
    // Captures the result by reference, so one failed array marks the whole initialization as
    // failed while the later arrays are still attempted. A count of 0 leaves its pointer null and
    // is no failure.
    const auto allocate = [&](uint32_t*& array, uint32_t count) {
        bool failed = false;
        array = AllocateWords(count, failed);
        if (failed)
        {
            result = WithOutOfMemory(result);
        }
    };
    allocate(m_pOutputVertexRegisters, m_OutputVertexRegisterCount);
    allocate(m_pVertexControlRegisters, m_VertexControlRegisterCount);
    for (uint32_t*& pool : m_pVertexDataPools)
    {
        allocate(pool, m_VertexDataPoolSize);
    }
    return result;
}

RETVAL CGen4GeometryShaderSymbolTable::Create(unsigned int registerWidth, unsigned int temporaryCount,
                                              unsigned int inputCount, unsigned int outputCount,
                                              unsigned int indexedTemporaryArrayCount,
                                              unsigned int outputVertexRegisterCount,
                                              unsigned int vertexControlRegisterCount,
                                              unsigned int vertexDataPoolSize, CGen4GeometryShaderSymbolTable*& out)
{
    // The three geometry counts must stay last and in this order, as the constructor declares
    // them.
    return CreateTable(out, registerWidth, temporaryCount, inputCount, outputCount, indexedTemporaryArrayCount,
                       outputVertexRegisterCount, vertexControlRegisterCount, vertexDataPoolSize);
}

void CGen4GeometryShaderSymbolTable::Delete(CGen4GeometryShaderSymbolTable*& table)
{
    DeleteTable(table);
}

} // namespace GHAL3D
