// CShader: the private block's life (creation, sharing, release), instructions and functions,
// the stream hash, compression and the declaration operations.
#include "GHAL3D/shader/Shader.h"

#include <cstring>

namespace GHAL3D
{
namespace
{
// Keeps a shader's declarations, instruction stream and functions in one private block, which a
// shader either owns or borrows from another that it holds a reference on. Initialize makes the
// block, the Declare and Add methods fill it, and Compress and the hash run over the filled block.
// Readers go through B(), which falls back on this empty block, so a shader without one looks like
// a shader with nothing declared. The interface methods at the end share one layout of the
// virtual-function constant buffer and must change together.
const SShaderPrivateBlock g_EmptyBlock = {};

// Deduces the declaration class from the member passed in, so that Initialize has to name just a
// capacity.
template <class T>
RETVAL MakeDecl(unsigned capacity, T*& out)
{
    return T::Create(capacity, out);
}

// The size is read back to find out whether the 16 bits were really allocated. On failure the set
// stays in `out`, where the block's release finds it.
bool MakeSamplerSet(kSTD::CBitSet<CAllocator>*& out)
{
    out = new kSTD::CBitSet<CAllocator>();
    if (out == nullptr)
    {
        return false;
    }
    out->Create(16);
    return out->GetSize() == 16;
}

void FreeSamplerSet(kSTD::CBitSet<CAllocator>*& p)
{
    delete p;
    p = nullptr;
}

// The stream hash fed block by block: words of 4 bytes may straddle blocks, trailing bytes are
// ignored.
struct SStreamHash
{
    // The running state of the hash; these starting values are also the result, b and c of them,
    // when no whole word is fed in.
    uint32_t a = 0x428a2f98u, b = 0x71374491u, c = 0xb5c0fbcfu;
    uint8_t Pending[4] = {};
    unsigned PendingCount = 0;

    // Each step uses what the step before left behind, so reordering the lines changes all the
    // hashes. The order of the words counts too.
    void Word(uint32_t w)
    {
        a ^= w;
        a -= b;
        a -= c;
        a ^= (c >> 13);
        b -= c;
        b -= a;
        b ^= (a << 8);
        c -= a;
        c -= b;
        c ^= (b >> 13);
        a -= b;
        a -= c;
        a ^= (c >> 12);
        b -= c;
        b -= a;
        b ^= (a << 16);
        c -= a;
        c -= b;
        c ^= (b >> 5);
        a -= b;
        a -= c;
        a ^= (c >> 3);
        b -= c;
        b -= a;
        b ^= (a << 10);
        c -= a;
        c -= b;
        c ^= (b >> 15);
    }

    // Gives one result however the bytes are cut: blocks of 6 and 6 bytes hash like one of 12. The
    // first block gives a word and leaves 2 bytes pending, the second completes that word with its
    // first 2 bytes and then gives a word of its own.
    void Add(const uint8_t* p, size_t length)
    {
        size_t i = 0;
        // Runs only while a started word waits for bytes; completing it sets the count to 0 and
        // ends the loop. A block too short to complete it leaves the rest pending for the next.
        while (PendingCount != 0 && PendingCount < sizeof(Pending) && i < length)
        {
            Pending[PendingCount++] = p[i++];
            if (PendingCount == 4)
            {
                uint32_t w;
                std::memcpy(&w, Pending, 4);
                Word(w);
                PendingCount = 0;
            }
        }
        for (; i + 4 <= length; i += 4)
        {
            uint32_t w;
            // Copied because p + i need not be aligned for a 4-byte read. The word has the byte
            // order of the machine, so the hash depends on it as well.
            std::memcpy(&w, p + i, 4);
            Word(w);
        }
        // Fewer than four bytes are left here, and nothing is pending.
        for (; i < length && PendingCount < sizeof(Pending); ++i)
        {
            Pending[PendingCount++] = p[i];
        }
    }

    // Made of b and c; a only takes part in the mixing, and pending bytes are left out.
    unsigned long long Result() const { return (uint64_t(b) << 32) | c; }
};
} // namespace

// Null or fewer than 4 bytes give the fixed starting value, which is not 0, so the result cannot
// be used to detect an empty stream.
unsigned long long ComputeShaderStreamHash(const void* bytes, size_t length)
{
    SStreamHash h;
    if (bytes != nullptr)
    {
        h.Add(static_cast<const uint8_t*>(bytes), length);
    }
    return h.Result();
}

// Creates no block. Until Initialize or ShareFrom gives the shader one, the Declare methods do
// nothing or report through their result, and the Add methods fail.
CShader::CShader(SHADER_VERSION_TYPE version, SHADER_TYPE stage)
    : m_Version(version), m_Stage(stage), m_Word(1), m_pBlock(nullptr), m_pPrivateData(nullptr),
      m_HashCode(0), m_pSource(nullptr)
{
}

// The empty block's pointers are all null, so a pointer read through B() that is not null proves
// that m_pBlock is set. The Declare methods rely on this when they go on to write through m_pBlock
// untested.
const SShaderPrivateBlock& CShader::B() const
{
    return m_pBlock ? *m_pBlock : g_EmptyBlock;
}

// The reference keeps the source, and with it the block, alive for as long as this shader uses it.
// m_pBlock is overwritten without a release, so this shader must not have a block of its own yet.
void CShader::ShareFrom(CShader* source)
{
    m_pBlock = source->m_pBlock;
    m_pSource = source;
    source->AddRef();
}

CShader::~CShader()
{
    // A borrower gives back its reference and leaves the block to the source. Freeing any of it
    // here would pull it from under the owner.
    if (!IsOwner())
    {
        if (m_pSource != nullptr)
        {
            m_pSource->Release();
        }
        return;
    }
    // The block is raw allocator memory and no destructor runs for it, so a pointer added to
    // SShaderPrivateBlock that owns something needs its release here as well.
    SShaderPrivateBlock& b = *m_pBlock;
    CShaderInputDecl::Delete(b.pInputs);
    CShaderOutputDecl::Delete(b.pOutputs);
    CShaderDecl::Delete(b.pTemporaries);
    CShaderIndexedTemporaryArrayDecl::Delete(b.pIndexedTemporaryArrays);
    CShaderResourceDecl::Delete(b.pResources);
    CShaderResourceDecl::Delete(b.pUAVs);
    CShaderDecl::Delete(b.pSamplers);
    CShaderDecl::Delete(b.pConstantRegisters);
    CShaderDecl::Delete(b.pConstantBuffers);
    CShaderOutputDecl::Delete(b.pInputSignature);
    CShaderOutputDecl::Delete(b.pOutputSignature);
    CShaderInstructionList::Delete(b.pInstructions);
    delete b.pLabelMap;
    if (b.pFunctions != nullptr)
    {
        // The array holds plain pointers, so the functions have to be released before the array
        // that lists them.
        for (unsigned i = b.pFunctions->GetCount(); i-- > 0;)
        {
            CShaderFunction* f = b.pFunctions->GetElement(i);
            CShaderFunction::Delete(f);
        }
        delete b.pFunctions;
    }
    CShaderConstantBufferMap::Delete(b.pConstantBufferMap);
    FreeSamplerSet(b.pCubeSamplers);
    FreeSamplerSet(b.p1D3DSamplers);
    FreeSamplerSet(b.pComparisonSamplers);
    FreeSamplerSet(b.pPlainSamplers);
    CShaderInterfaceDecl::Delete(b.pInterfaces);
    CShaderFunctionTableDecl::Delete(b.pFunctionTables);
    CShaderFunctionBodyDecl::Delete(b.pFunctionBodies);
    CAllocator::Free(b.pInterfacesBindingData);
    CAllocator::Free(m_pBlock);
    m_pBlock = nullptr;
}

// Does nothing for a shader that already has a block, its own or a shared one. After a failure the
// partly filled block stays in place, with null in the members not reached.
RETVAL CShader::Initialize()
{
    if (m_pBlock != nullptr)
    {
        return RETVAL_SUCCESS;
    }
    m_pBlock = static_cast<SShaderPrivateBlock*>(CAllocator::Allocate(sizeof(SShaderPrivateBlock)));
    if (m_pBlock == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The other methods read null as not there, so the members must be null before the first step
    // that can fail.
    std::memset(static_cast<void*>(m_pBlock), 0, sizeof(SShaderPrivateBlock));
    SShaderPrivateBlock& b = *m_pBlock;
    b.pOwner = this;
    if (!MakeSamplerSet(b.pCubeSamplers) || !MakeSamplerSet(b.p1D3DSamplers) ||
        !MakeSamplerSet(b.pComparisonSamplers) || !MakeSamplerSet(b.pPlainSamplers))
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // The numbers are capacities. Inputs, outputs and both signatures are not made here, and
    // DeclareInput, DeclareOutput and the signature methods do nothing while those members are
    // null. The chain below stops at the first failure and keeps its result.
    RETVAL r = MakeDecl(32768, b.pTemporaries);
    if (Succeeded(r))
        r = MakeDecl(4096, b.pIndexedTemporaryArrays);
    if (Succeeded(r))
        r = MakeDecl(128, b.pResources);
    if (Succeeded(r))
        r = MakeDecl(8, b.pUAVs);
    if (Succeeded(r))
        r = MakeDecl(16, b.pSamplers);
    if (Succeeded(r))
        r = MakeDecl(32, b.pConstantRegisters);
    if (Succeeded(r))
        r = MakeDecl(16, b.pConstantBuffers);
    if (Succeeded(r))
        r = MakeDecl(253, b.pInterfaces);
    if (Succeeded(r))
        r = MakeDecl(128, b.pFunctionTables);
    if (Succeeded(r))
        r = MakeDecl(512, b.pFunctionBodies);
    if (Succeeded(r))
        r = CShaderInstructionList::Create(b.pInstructions);
    if (Succeeded(r))
    {
        b.pLabelMap = new kSTD::CHashTable<unsigned, unsigned, CAllocator>(53);
        b.pFunctions = new kSTD::CArray<CShaderFunction*, CAllocator>(0);
        // The table can exist without its buckets, so its storage is checked apart from the
        // pointer.
        if (b.pLabelMap == nullptr || !b.pLabelMap->HasBuckets() || b.pFunctions == nullptr)
        {
            r = RETVAL_OUT_OF_MEMORY;
        }
    }
    if (Succeeded(r))
        r = CShaderConstantBufferMap::Create(b.pConstantBufferMap);
    return r;
}

bool CShader::FindFunctionIndex(unsigned label, unsigned& index) const
{
    // AddFunction enters no label for the main function, so a lookup finds only the others.
    // `index` is meaningful only when the answer is true.
    return B().pLabelMap != nullptr && B().pLabelMap->Get(label, index);
}

RETVAL CShader::AddInstruction(CShaderInstruction& ins)
{
    if (m_pBlock == nullptr || m_pBlock->pInstructions == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    const RETVAL r = m_pBlock->pInstructions->AddInstruction(ins);
    if (Succeeded(r))
    {
        // Counted only once the list has taken the instruction, so a failed add leaves the count
        // as it was.
        ++m_pBlock->InstructionCount;
    }
    return r;
}

RETVAL CShader::AddToken(const void* data, unsigned bytes)
{
    if (m_pBlock == nullptr || m_pBlock->pInstructions == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    // Raw data goes into the same stream but is not an instruction, so InstructionCount does not
    // move.
    return m_pBlock->pInstructions->AddToken(data, bytes);
}

RETVAL CShader::GetInstruction(unsigned i, CShaderInstruction& out) const
{
    const CShaderInstructionList* list = B().pInstructions;
    // Checked against the list's own count, which makes any index fail on a shader without a list.
    if (list == nullptr || i >= list->GetInstructionCount())
    {
        return RETVAL_FAILURE;
    }
    return list->ReadInstruction(i, out);
}

// Takes a reference, enters the label and then stores the pointer. Each failing step undoes the
// ones before it, so a function that could not be added leaves neither a label nor a reference
// behind.
RETVAL CShader::AddFunction(CShaderFunction* f)
{
    if (f == nullptr)
    {
        return RETVAL_FAILURE;
    }
    if (m_pBlock == nullptr || m_pBlock->pFunctions == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    f->AddRef();
    if (!f->IsMain() &&
        (m_pBlock->pLabelMap == nullptr || !m_pBlock->pLabelMap->Add(f->GetLabel(), f->GetIndex())))
    {
        f->Release();
        return RETVAL_OUT_OF_MEMORY;
    }
    // Read before SetElement overwrites it; afterwards the replaced function could no longer be
    // reached for its release.
    CShaderFunction* old = m_pBlock->pFunctions->GetElement(f->GetIndex());
    if (!m_pBlock->pFunctions->SetElement(f->GetIndex(), f))
    {
        if (!f->IsMain())
        {
            // Without this the label would lead to an index where the function was not stored.
            m_pBlock->pLabelMap->Remove(f->GetLabel());
        }
        f->Release();
        return RETVAL_OUT_OF_MEMORY;
    }
    // A function stored over another at the same index releases that one's reference.
    if (old != nullptr && old != f)
    {
        old->Release();
    }
    return RETVAL_SUCCESS;
}

void CShader::SetInstructionList(CShaderInstructionList* list)
{
    // The shader takes the list over and deletes the one it had. Setting the current list again is
    // skipped, since it would delete the list being set; without a block the list stays with the
    // caller.
    if (m_pBlock != nullptr && list != m_pBlock->pInstructions)
    {
        CShaderInstructionList::Delete(m_pBlock->pInstructions);
        m_pBlock->pInstructions = list;
    }
}

void CShader::RemoveInstructionList()
{
    if (m_pBlock != nullptr)
    {
        CShaderInstructionList::Delete(m_pBlock->pInstructions);
    }
}

RETVAL CShader::DeepCopy(const CShader& from)
{
    return from.IsCompiled() ? RETVAL_FAILURE : RETVAL_SUCCESS;
}

void CShader::ComputeAndSetHashCode()
{
    // Read in place: hashing neither joins nor moves the stream.
    const CShaderInstructionList* list = B().pInstructions;
    SStreamHash h;
    if (list != nullptr)
    {
        // The visitor gets the stream piece by piece, and the hash joins words that cross from one
        // piece to the next. The code therefore depends on the bytes and not on how the stream is
        // stored.
        list->VisitBytes([&h](const uint8_t* p, size_t n) { h.Add(p, n); });
    }
    m_HashCode = h.Result();
}

// Meant for the end of building. Once the empty label map is gone AddFunction refuses any function
// but a main one, and once the function array is gone it refuses that too, both times with out of
// memory.
RETVAL CShader::Compress()
{
    if (m_pBlock == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    SShaderPrivateBlock& b = *m_pBlock;
    CShaderDecl* sets[] = {
        b.pInputs,          b.pOutputs,        b.pTemporaries,     b.pIndexedTemporaryArrays,
        b.pResources,       b.pUAVs,           b.pSamplers,        b.pConstantRegisters,
        b.pConstantBuffers, b.pInputSignature, b.pOutputSignature, b.pFunctionBodies,
        b.pFunctionTables,  b.pInterfaces};
    for (CShaderDecl* d : sets)
    {
        if (d != nullptr)
        {
            d->Compress();
        }
    }
    if (b.pLabelMap != nullptr && b.pLabelMap->GetCount() == 0)
    {
        delete b.pLabelMap;
        b.pLabelMap = nullptr;
    }
    if (b.pFunctions != nullptr)
    {
        bool any = false;
        for (unsigned i = 0; i < b.pFunctions->GetCount() && !any; ++i)
        {
            // The count alone does not show that the array is in use, since functions are stored
            // by index and entries may be null.
            any = b.pFunctions->GetElement(i) != nullptr;
        }
        if (!any)
        {
            delete b.pFunctions;
            b.pFunctions = nullptr;
        }
    }
    // Cleared and worked out again from the output records, so calling Compress twice, or after
    // more outputs were declared, gives the right answer.
    b.HasClipCullDistances = false;
    // Tests the count first, because the highest register means nothing for an empty declaration
    // and the loop would run at least once.
    if (b.pOutputs != nullptr && b.pOutputs->GetCount() != 0)
    {
        for (unsigned r = 0; r <= b.pOutputs->GetHighest() && !b.HasClipCullDistances; ++r)
        {
            if (!b.pOutputs->IsDeclared(r))
            {
                continue;
            }
            const SShaderOutputDeclType rec = b.pOutputs->GetRecord(r);
            for (unsigned c = 0; c < 4; ++c)
            {
                const unsigned u = rec.GetUsage(c);
                if (u == SHADER_USAGE_CLIP_DISTANCE || u == SHADER_USAGE_CULL_DISTANCE)
                {
                    b.HasClipCullDistances = true;
                }
            }
        }
    }
    return RETVAL_SUCCESS;
}

bool CShader::CanCompileGenericShader() const
{
    // The limit is the capacity Initialize gives the function bodies: 512 pass, 513 do not, and a
    // shader without bodies passes.
    return B().pFunctionBodies == nullptr || B().pFunctionBodies->GetCount() < 513;
}

// Declarations.
void CShader::DeclareInput(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    CShaderInputDecl* d = B().pInputs;
    if (d == nullptr)
    {
        return;
    }
    d->Declare(r);
    d->SetMask(r, m);
    // Bit c of the mask stands for component c, so a mask of 5 sets the usage of components 0 and
    // 2 and leaves that of 1 and 3 unchanged.
    for (unsigned c = 0; c < 4; ++c)
    {
        if (m & (1u << c))
        {
            d->SetUsage(r, c, u);
        }
    }
}

// Works like DeclareInput but also stores the usage index, and notes a few usages in the block so
// that they can be asked for without a walk over the records.
void CShader::DeclareOutput(unsigned r, SHADER_USAGE u, unsigned index, SHADER_MASK m)
{
    CShaderOutputDecl* d = B().pOutputs;
    if (d == nullptr)
    {
        return;
    }
    d->Declare(r);
    d->SetMask(r, m);
    for (unsigned c = 0; c < 4; ++c)
    {
        if (m & (1u << c))
        {
            d->SetUsage(r, c, u, index);
        }
    }
    // Raised at the declaration and not lowered here, even if the register is declared again with
    // another usage; HasClipCullDistances, set in Compress, follows the final records instead.
    if (u == SHADER_USAGE_CLIP_DISTANCE || u == SHADER_USAGE_CULL_DISTANCE)
    {
        m_pBlock->DeclaresClipOrCullUsage = true;
    }
    if (u == SHADER_USAGE_RENDER_TARGET_ARRAY_INDEX)
    {
        m_pBlock->DeclaresRenderTargetArrayIndex = true;
    }
    if (u == SHADER_USAGE_VIEWPORT_ARRAY_INDEX)
    {
        m_pBlock->DeclaresViewportArrayIndex = true;
    }
}

// Counts registers, not ranges: 0 to 3 followed by 2 to 5 adds 4 and then 2, since registers 2 and
// 3 are indexed already. The lowest and highest register only ever widen.
void CShader::DeclareIndexedInput(unsigned first, unsigned last)
{
    CShaderInputDecl* d = B().pInputs;
    if (d == nullptr)
    {
        return;
    }
    unsigned added = 0;
    for (unsigned r = first; r <= last && r < d->GetCapacity(); ++r)
    {
        if (!d->GetRecord(r).GetIndexed())
        {
            d->SetIndexed(r, true);
            // Read back, so that a register whose flag did not take is not counted.
            added += d->GetRecord(r).GetIndexed() ? 1 : 0;
        }
    }
    d->SetNumIndexedInputRegisters(d->GetNumIndexedInputRegisters() + added);
    if (last > d->GetMaxIndexedInputRegisterNum())
    {
        d->SetMaxIndexedInputRegisterNum(last);
    }
    if (first < d->GetMinIndexedInputRegisterNum())
    {
        d->SetMinIndexedInputRegisterNum(first);
    }
}

void CShader::DeclareIndexedOutput(unsigned first, unsigned last)
{
    CShaderOutputDecl* d = B().pOutputs;
    if (d == nullptr)
    {
        return;
    }
    for (unsigned r = first; r <= last && r < d->GetCapacity(); ++r)
    {
        d->SetIndexed(r, true);
    }
    if (last > d->GetMaxIndexedOutputRegisterNum())
    {
        d->SetMaxIndexedOutputRegisterNum(last);
    }
    if (first < d->GetMinIndexedOutputRegisterNum())
    {
        d->SetMinIndexedOutputRegisterNum(first);
    }
    // This count is the span from the lowest to the highest register, gaps included: ranges 0 to 1
    // and 6 to 7 give 8, where the input method would count 4. It must follow the two updates
    // above, as it is computed from them.
    d->SetNumIndexedOutputRegisters(d->GetMaxIndexedOutputRegisterNum() + 1 -
                                    d->GetMinIndexedOutputRegisterNum());
}

void CShader::DeclareTemporaryRegister(unsigned r)
{
    if (B().pTemporaries)
    {
        m_pBlock->pTemporaries->Declare(r);
    }
}

void CShader::DeclareTemporaryRegisters(unsigned n)
{
    CShaderDecl* d = B().pTemporaries;
    // Declares 0 to n - 1; a count above the capacity is cut off there without any sign to the
    // caller.
    for (unsigned r = 0; d != nullptr && r < n && r < d->GetCapacity(); ++r)
    {
        d->Declare(r);
    }
}

void CShader::DeclareIndexedTemporaryArray(unsigned a, unsigned size)
{
    if (B().pIndexedTemporaryArrays)
    {
        m_pBlock->pIndexedTemporaryArrays->Declare(a);
        m_pBlock->pIndexedTemporaryArrays->SetSize(a, size);
    }
}

void CShader::UndeclareIndexedTemporaryArray(unsigned a)
{
    if (B().pIndexedTemporaryArrays)
    {
        m_pBlock->pIndexedTemporaryArrays->UnDeclare(a);
        // The size is cleared with the declaration, so that code reading sizes without asking for
        // the declaration finds 0.
        m_pBlock->pIndexedTemporaryArrays->SetSize(a, 0);
    }
}

void CShader::DeclareConstantRegister(unsigned r)
{
    if (B().pConstantRegisters)
    {
        m_pBlock->pConstantRegisters->Declare(r);
    }
}

void CShader::DeclareConstantBuffer(unsigned s)
{
    if (B().pConstantBuffers)
    {
        m_pBlock->pConstantBuffers->Declare(s);
    }
}

void CShader::DeclareSampler(unsigned s)
{
    if (B().pSamplers)
    {
        m_pBlock->pSamplers->Declare(s);
    }
}

void CShader::DeclareFunctionBody(unsigned b)
{
    if (B().pFunctionBodies)
    {
        m_pBlock->pFunctionBodies->Declare(b);
    }
}

void CShader::DeclareResource(unsigned s, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE ret)
{
    CShaderResourceDecl* d = B().pResources;
    if (d != nullptr)
    {
        d->Declare(s);
        d->SetResourceType(s, type);
        d->SetReturnType(s, ret);
    }
}

void CShader::DeclareResourceRaw(unsigned s)
{
    // Raw buffers differ from typed ones only in the return type, so they share the typed path.
    DeclareResource(s, SHADER_RESOURCE_BUFFER, SHADER_RETURN_TYPE_RAW);
}

void CShader::DeclareResourceStructured(unsigned s, unsigned stride)
{
    CShaderResourceDecl* d = B().pResources;
    if (d != nullptr)
    {
        d->Declare(s);
        // The stride is what sets a structured buffer apart from the other two kinds, which leave
        // it unset.
        d->SetStride(s, stride);
        d->SetResourceType(s, SHADER_RESOURCE_BUFFER);
        d->SetReturnType(s, SHADER_RETURN_TYPE_STRUCTURED);
    }
}

void CShader::DeclareUAVTyped(unsigned s, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE ret,
                              bool coherent)
{
    CShaderResourceDecl* d = B().pUAVs;
    if (d != nullptr)
    {
        d->Declare(s);
        d->SetResourceType(s, type);
        d->SetReturnType(s, ret);
        d->SetAccessCoherency(s, coherent);
    }
}

void CShader::DeclareUAVRaw(unsigned s, bool coherent)
{
    // Takes the typed path as DeclareResourceRaw does, with the coherency passed along.
    DeclareUAVTyped(s, SHADER_RESOURCE_BUFFER, SHADER_RETURN_TYPE_RAW, coherent);
}

void CShader::DeclareUAVStructured(unsigned s, unsigned stride, bool coherent)
{
    CShaderResourceDecl* d = B().pUAVs;
    if (d != nullptr)
    {
        d->Declare(s);
        d->SetStride(s, stride);
        d->SetResourceType(s, SHADER_RESOURCE_BUFFER);
        d->SetReturnType(s, SHADER_RETURN_TYPE_STRUCTURED);
        d->SetAccessCoherency(s, coherent);
    }
}

// Signatures use the output declaration class because it stores a usage index next to the usage.
// That index is the register number here, not a value from the caller.
void CShader::DeclareInputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    CShaderOutputDecl* d = B().pInputSignature;
    if (d == nullptr)
    {
        return;
    }
    d->Declare(r);
    d->SetMask(r, m);
    for (unsigned c = 0; c < 4; ++c)
    {
        if (m & (1u << c))
        {
            d->SetUsage(r, c, u, r);
        }
    }
}

void CShader::DeclareOutputSignature(unsigned r, SHADER_USAGE u, SHADER_MASK m)
{
    CShaderOutputDecl* d = B().pOutputSignature;
    if (d == nullptr)
    {
        return;
    }
    d->Declare(r);
    d->SetMask(r, m);
    for (unsigned c = 0; c < 4; ++c)
    {
        if (m & (1u << c))
        {
            d->SetUsage(r, c, u, r);
        }
    }
}

// False means that there is no declaration or that the table was not accepted. An interface reads
// its tables when it is declared, so they have to be declared before it.
bool CShader::DeclareFunctionTable(unsigned t, unsigned n, const unsigned* bodies)
{
    CShaderFunctionTableDecl* d = B().pFunctionTables;
    if (d == nullptr)
    {
        return false;
    }
    d->Declare(t);
    return d->SetFunctionTable(t, n, bodies);
}

// Records the interface, gives it a range of its own in the virtual-function buffer and fills its
// call matrix from the function tables. With no interface declaration it does nothing and
// succeeds.
RETVAL CShader::DeclareInterface(unsigned i, unsigned instances, unsigned methods, unsigned tables,
                                 const unsigned* tableList)
{
    CShaderInterfaceDecl* d = B().pInterfaces;
    if (d == nullptr)
    {
        return RETVAL_SUCCESS;
    }
    d->Declare(i);
    m_pBlock->InterfaceInstances += instances;
    SShaderInterfaceDeclType rec;
    const bool set =
        d->SetInterface(i, instances, methods, tables, tableList, m_pBlock->FunctionTableBase, rec);
    // Moved only after SetInterface has stored the old value. An interface of 2 instances and 3
    // methods at base 0 takes 0 to 5, and the next one starts at 6.
    m_pBlock->FunctionTableBase += instances * methods;
    if (!set)
    {
        return RETVAL_FAILURE;
    }
    for (unsigned p = 0; p < tables; ++p)
    {
        SShaderFunctionTableDeclType table;
        // An unknown table fails the call, but the interface stays declared and the matrix keeps
        // the columns filled so far.
        if (B().pFunctionTables == nullptr ||
            !m_pBlock->pFunctionTables->GetFunctionTable(tableList[p], table))
        {
            return RETVAL_FAILURE;
        }
        for (unsigned k = 0; k < methods; ++k)
        {
            // A table shorter than the method count leaves the remaining entries unset.
            if (k < table.NumEntries)
            {
                // One row per method and one column per table: with 2 tables, method 1 of table 0
                // is at index 2. The write goes through the matrix pointer SetInterface returned
                // in `rec`.
                rec.pCallMatrix[k * tables + p] = table.pBodies[k];
            }
        }
    }
    return RETVAL_SUCCESS;
}

// One entry per interface instance, then one per instance and method: interfaces of 2 x 3 and 1 x
// 4 give 3 + 6 + 4 = 13. UpdateVFuncConstantBuffer treats an entry as four unsigned values, so
// that buffer takes 13 x 16 bytes.
unsigned CShader::CalculateVFuncCBSize() const
{
    unsigned size = B().InterfaceInstances;
    const CShaderInterfaceDecl* d = B().pInterfaces;
    if (d == nullptr || d->GetCount() == 0)
    {
        return size;
    }
    for (unsigned i = d->GetLowest(); i <= d->GetHighest(); ++i)
    {
        if (d->IsDeclared(i))
        {
            const SShaderInterfaceDeclType rec = d->GetRecord(i);
            size += unsigned(rec.NumInstances) * rec.NumMethods;
        }
    }
    return size;
}

// Gives the entry of method k for the interface's first instance; the other instances follow
// directly. With 3 instances in all, method 2 of an interface with 1 instance and base 6 is at 2 +
// 3 + 6 = 11. The total is part of the sum, so offsets are final only when all interfaces have
// been declared.
bool CShader::GetInterfaceCallBufferOffset(unsigned i, unsigned k, unsigned& offset) const
{
    SShaderInterfaceDeclType rec;
    if (B().pInterfaces == nullptr || !B().pInterfaces->GetInterface(i, rec) || k >= rec.NumMethods)
    {
        return false;
    }
    offset = unsigned(rec.NumInstances) * k + B().InterfaceInstances + rec.FunctionTableBase;
    return true;
}

// Writes the chosen function table of each bound instance into the buffer. The caller must provide
// CalculateVFuncCBSize entries; the leading ones, one per instance, are not written here. When it
// returns false, entries written earlier remain.
bool CShader::UpdateVFuncConstantBuffer(unsigned* buffer, const SInterfacesBindingData& binding) const
{
    const CShaderInterfaceDecl* d = B().pInterfaces;
    const CShaderFunctionTableDecl* tables = B().pFunctionTables;
    if (d == nullptr || buffer == nullptr)
    {
        return false;
    }
    // Counts instances across all interfaces, in the order in which the binding lists its tables,
    // so it is not set back to 0 for the next interface.
    unsigned g = 0;
    for (unsigned i = d->GetLowest(); d->GetCount() != 0 && i <= d->GetHighest(); ++i)
    {
        if (!d->IsDeclared(i))
        {
            continue;
        }
        SShaderInterfaceDeclType rec;
        if (!d->GetInterface(i, rec))
        {
            return false;
        }
        for (unsigned j = 0; j < rec.NumInstances; ++j, ++g)
        {
            // An instance without a binding keeps what the buffer held. The loop still advances g,
            // which keeps later instances matched to their own tables.
            if (g >= binding.NumInstances || binding.pFunctionTables == nullptr)
            {
                continue;
            }
            SShaderFunctionTableDeclType table;
            if (tables == nullptr || !tables->GetFunctionTable(binding.pFunctionTables[g], table))
            {
                return false;
            }
            for (unsigned k = 0; k < rec.NumMethods && k < table.NumEntries; ++k)
            {
                // The sum of GetInterfaceCallBufferOffset plus the instance j; the two must stay
                // alike, or calls would read another method's entry.
                const unsigned entry =
                    unsigned(rec.NumInstances) * k + B().InterfaceInstances + rec.FunctionTableBase + j;
                // The buffer is counted in unsigned values and the table's entries in steps of 16,
                // so entry 11 starts at buffer index 44.
                std::memcpy(buffer + size_t(entry) * 4, table.pEntries + size_t(k) * 16, 16);
            }
        }
    }
    return true;
}

} // namespace GHAL3D
