// The scoped value-numbering table.
#include "GHAL3D/lir/Gen4LIRValueNumberingHashTable.h"

#include <type_traits>

namespace GHAL3D
{

namespace
{

// Tags whose instructions build no key that is numbered.
bool HasNoTable(uint32_t tag)
{
    switch (tag)
    {
    case 3:
    case 4:
    case 5:
    case 6:
    case 30:
    case 32:
    case 33:
    case 34:
    case 37:
    case 38:
    case 40:
        return true;
    default:
        return false;
    }
}

} // namespace

// `visit(table, typedKey)` for the key's table; its answer is returned. 0 for a tag without a table,
// 2 for an unknown tag.
template <class Visit>
RETVAL CGen4LIRValueNumberingHashTable::Dispatch(const SGen4LIRValueNumberingHashKey* key, Visit visit) const
{
    auto* self = const_cast<CGen4LIRValueNumberingHashTable*>(this);
    switch (key->GetType())
    {
    case GEN4_LIR_DATA_MOVEMENT:
        return visit(self->m_DataMovement, *reinterpret_cast<const SGen4CommonDataMovementValueNumberingHashKey*>(key));
    case GEN4_LIR_JOIN:
        return visit(self->m_Join, *reinterpret_cast<const SGen4CommonJoinValueNumberingHashKey*>(key));
    case GEN4_LIR_SPLIT:
        return visit(self->m_Split, *reinterpret_cast<const SGen4CommonSplitValueNumberingHashKey*>(key));
    case GEN4_LIR_CP_ALU:
        return visit(self->m_CPALU, *reinterpret_cast<const SGen4CPALUValueNumberingHashKey*>(key));
    case GEN4_LIR_CP_COMPARISON:
        return visit(self->m_CPComparison, *reinterpret_cast<const SGen4CPComparisonValueNumberingHashKey*>(key));
    case GEN4_LIR_CP_SAMPLE:
        return visit(self->m_CPSample, *reinterpret_cast<const SGen4CPSampleValueNumberingHashKey*>(key));
    case GEN4_LIR_CS_ALU:
        return visit(self->m_CSALU, *reinterpret_cast<const SGen4CSALUValueNumberingHashKey*>(key));
    case GEN4_LIR_CS_COMPARISON:
        return visit(self->m_CSComparison, *reinterpret_cast<const SGen4CSComparisonValueNumberingHashKey*>(key));
    case GEN4_LIR_CS_SAMPLE:
        return visit(self->m_CSSample, *reinterpret_cast<const SGen4CSSampleValueNumberingHashKey*>(key));
    case GEN4_LIR_VS_ALU:
        return visit(self->m_VSALU, *reinterpret_cast<const SGen4VSALUValueNumberingHashKey*>(key));
    case GEN4_LIR_GS_ALU:
        return visit(self->m_GSALU, *reinterpret_cast<const CGen4GSALUValueNumberingHashKey*>(key));
    case GEN4_LIR_PS_ALU:
        return visit(self->m_PSALU, *reinterpret_cast<const SGen4PSALUValueNumberingHashKey*>(key));
    case GEN4_LIR_GS_DATA_CONTAINER:
        return visit(self->m_GSDataContainer,
                     *reinterpret_cast<const CGen4GSDataContainerValueNumberingHashKey*>(key));
    case GEN6_LIR_CP_LD:
        return visit(self->m_Gen6CPLd, *reinterpret_cast<const SGen6CPLdValueNumberingHashKey*>(key));
    case GEN6_LIR_CS_LD:
        return visit(self->m_Gen6CSLd, *reinterpret_cast<const SGen6CSLdValueNumberingHashKey*>(key));
    default:
        return HasNoTable(key->GetType()) ? 0u : RETVAL_FAILURE;
    }
}

RETVAL CGen4LIRValueNumberingHashTable::Create(CGen4LIRValueNumberingHashTable*& table)
{
    table = new CGen4LIRValueNumberingHashTable();
    if (table == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    table->AddRef();
    const RETVAL result = table->Initialize();
    if (Failed(result))
    {
        Delete(table);
    }
    return result;
}

void CGen4LIRValueNumberingHashTable::Delete(CGen4LIRValueNumberingHashTable*& table)
{
    if (table == nullptr)
    {
        return;
    }
    while (table->m_ScopeCount != 0)
    {
        table->DeleteScope();
    }
    table->Release();
    table = nullptr;
}

CGen4LIRValueNumberingHashTable::~CGen4LIRValueNumberingHashTable()
{
    while (m_ScopeCount != 0)
    {
        DeleteScope();
    }
}

RETVAL CGen4LIRValueNumberingHashTable::Initialize()
{
    const bool made = m_DataMovement.HasBuckets() && m_Join.HasBuckets() && m_Split.HasBuckets() &&
                      m_CPALU.HasBuckets() && m_CPComparison.HasBuckets() && m_CPSample.HasBuckets() &&
                      m_CSALU.HasBuckets() && m_CSComparison.HasBuckets() && m_CSSample.HasBuckets() &&
                      m_VSALU.HasBuckets() && m_GSALU.HasBuckets() && m_PSALU.HasBuckets() &&
                      m_GSDataContainer.HasBuckets() && m_Gen6CPLd.HasBuckets() && m_Gen6CSLd.HasBuckets();
    return made ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen4LIRValueNumberingHashTable::NewScope()
{
    CScope* scope = new CScope();
    if (scope == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    if (!m_Scopes.Add(scope))
    {
        delete scope;
        return RETVAL_OUT_OF_MEMORY;
    }
    ++m_ScopeCount;
    return RETVAL_SUCCESS;
}

void CGen4LIRValueNumberingHashTable::ForgetEntry(const SEntry& entry)
{
    Remove(entry.key);
    SGen4LIRValueNumberingHashKey* key = entry.key;
    SGen4LIRValueNumberingHashKey::Delete(key);
}

void CGen4LIRValueNumberingHashTable::DeleteScope()
{
    if (m_ScopeCount == 0)
    {
        return;
    }
    CScope* scope = *m_Scopes.Begin();
    for (auto it = scope->Begin(); it != scope->End(); ++it)
    {
        ForgetEntry(*it);
    }
    m_Scopes.Remove(m_Scopes.Begin());
    --m_ScopeCount;
    delete scope;
}

bool CGen4LIRValueNumberingHashTable::Get(const SGen4LIRValueNumberingHashKey* key, unsigned int& value) const
{
    if (key == nullptr)
    {
        return false;
    }
    bool found = false;
    Dispatch(key, [&](auto& table, const auto& typed) -> RETVAL {
        found = table.Get(typed, value);
        return RETVAL_SUCCESS;
    });
    return found;
}

RETVAL CGen4LIRValueNumberingHashTable::Add(SGen4LIRValueNumberingHashKey*& key, unsigned int value)
{
    if (key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    bool entered = false;
    RETVAL result = Dispatch(key, [&](auto& table, const auto& typed) -> RETVAL {
        if (m_ScopeCount == 0)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        if (!table.Add(typed, value))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        entered = true;
        CScope* scope = *m_Scopes.Begin();
        if (!scope->Add(SEntry{key, value}))
        {
            table.Remove(typed);
            entered = false;
            return RETVAL_OUT_OF_MEMORY;
        }
        return RETVAL_SUCCESS;
    });
    if (result == 0)
    {
        result = RETVAL_OUT_OF_MEMORY;
    }
    if (!entered)
    {
        SGen4LIRValueNumberingHashKey::Delete(key);
    }
    return result;
}

RETVAL CGen4LIRValueNumberingHashTable::Remove(const SGen4LIRValueNumberingHashKey* key)
{
    if (key == nullptr)
    {
        return RETVAL_FAILURE;
    }
    const RETVAL result = Dispatch(key, [](auto& table, const auto& typed) -> RETVAL {
        return table.Remove(typed) ? RETVAL_SUCCESS : RETVAL_FAILURE;
    });
    return result == RETVAL_SUCCESS ? RETVAL_SUCCESS : RETVAL_FAILURE;
}

void CGen4LIRValueNumberingHashTable::RemoveByValueNumber(unsigned int value)
{
    for (auto s = m_Scopes.Begin(); s != m_Scopes.End(); ++s)
    {
        CScope* scope = *s;
        for (auto it = scope->Begin(); it != scope->End();)
        {
            if ((*it).value != value)
            {
                ++it;
                continue;
            }
            const SEntry entry = *it;
            auto next = it;
            ++next;
            scope->Remove(it);
            ForgetEntry(entry);
            it = next;
        }
    }
}

} // namespace GHAL3D
