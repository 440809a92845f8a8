// The stream's accessors of its processor, defined where the stream's own files can inline them: they
// run for every state the stream writes.
#pragma once

#include "GHAL3D/core/Context.h"
#include "GHAL3D/state/Gen6PrivateStateProcessor.h"
#include "GHAL3D/state/Gen6StateProcessorCache.h"
#include "GHAL3D/state/Gen6StateProcessorStream.h"

namespace GHAL3D
{

inline CGen6StateProcessorCache* CGen6StateProcessorStream::Cache() const
{
    return m_pGen6 != nullptr ? static_cast<CGen6StateProcessorCache*>(m_pGen6->GetStateProcessorCache()) : nullptr;
}

inline CStateCacheMemory* CGen6StateProcessorStream::Memory() const
{
    const CGen6StateProcessorCache* cache = Cache();
    return cache != nullptr ? cache->GetIndirectStateMemory() : nullptr;
}

inline SGen6StateProcessorContext* CGen6StateProcessorStream::Context() const
{
    return m_pGen6 != nullptr ? m_pGen6->GetGen6Context() : nullptr;
}

inline bool CGen6StateProcessorStream::IsBindDirty(uint32_t bit) const
{
    const SGen6StateProcessorContext* c = Context();
    return c != nullptr && (c->Gen6.BindPipelineDirtyFlags & (1ull << bit)) != 0;
}

inline uint32_t CGen6StateProcessorStream::Caps(uint32_t word) const
{
    return m_pGen6 != nullptr ? m_pGen6->HwCapsWord(word) : 0u;
}

} // namespace GHAL3D
