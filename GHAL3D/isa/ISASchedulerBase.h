// Common ground of the ISA scheduler (namespace GHAL3D::ISAScheduler): the run's pool allocator and
// the pool-allocated object base, the enumerations of edges, registers, bundles, operand slots and
// dependences, the intrusive list CISLinkedList, and the latency model CISPlatform.
#pragma once

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/isa/CodecPlatform.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"
#include "kstd/PoolAllocator.h"

#include <new>
#include <stddef.h>
#include <stdint.h>

namespace GHAL3D
{
namespace ISAScheduler
{

using CPool = kSTD::CMultiPoolAllocator<GHAL3D::CAllocator>;

enum Gen4ISACodeSchedulerMode : uint32_t
{
    VS = 1,
    HS = 2,
    DS = 3,
    GS = 4,
    CLP = 5,
    SF = 6,
    PS8 = 7,
    PS16 = 8,
    PS32 = 9,
    CS8 = 10,
    CS16 = 11,
    CS32 = 12,
};

enum EdgeType : uint32_t
{
    BARRIER = 0,
    RAW = 1,
    WAR = 2,
    WAW = 3,
};

enum RegisterType : uint32_t
{
    GRF = 0,
    MRF = 1,
    ARF_ACC = 2,
    ARF_FLAG = 3,
    ARF_OTHER = 4,
    IMM = 5,
};

enum BundleType : uint32_t
{
    NONE = 0,
    ACC_BUNDLE = 1,
    WAW_BUNDLE = 2,
    SEND_WITH_A0_INDIRECT = 3,
    ATOMIC_SEND = 4,
};

enum OpndRegType : uint32_t
{
    OPND_SRC0 = 0,
    OPND_SRC1 = 1,
    OPND_SRC2 = 2,
    OPND_DST = 3,
    OPND_MSG_PAYLOAD = 4,
    OPND_ACC_WRITE = 5,
    OPND_ACC_READ = 6,
    OPND_COUNT = 7,
};

enum DepType : uint32_t
{
    DEP_NONE = 0,
    DEP_RAW = 1,
    DEP_ACC_RAW = 2,
    DEP_WAW = 3,
    DEP_ACC_WAW = 4,
    DEP_UNDECODED = 5,
};

// Barrier kinds of a node.
constexpr uint32_t BARRIER_KIND_NONE = 0;
constexpr uint32_t BARRIER_KIND_ORDER = 5;
constexpr uint32_t BARRIER_KIND_FLOW = 6;

// Sizes of the dependence-tracking tables.
constexpr uint32_t MAX_GRF = 128;
constexpr uint32_t MAX_MRF = 32;
constexpr uint32_t MAX_ARF = 16;
constexpr uint32_t MAX_FLAG = 4;
constexpr uint32_t ARF_IP_ENTRY = 10;

// A reference-counted object whose storage comes from the run's pool: new (pool) T(pool, ...).
class CISObject : public kSTD::CObjectLocalAlloc<CPool, GHAL3D::CAllocator>
{
public:
    explicit CISObject(CPool& pool) : kSTD::CObjectLocalAlloc<CPool, GHAL3D::CAllocator>(&pool) {}
    CPool& Pool() const { return *m_pAllocator; }
};

// Drops one reference of a pool object, destroying it at zero, and nulls the pointer.
template <class T>
inline void ISRelease(T*& object)
{
    if (object != nullptr)
    {
        object->ReleaseToPool();
    }
    object = nullptr;
}

// Doubly linked ring with a sentinel; elements come from the pool. It owns its elements, not what
// they point to.
template <class T>
class CISLinkedList
{
public:
    struct SElement
    {
        SElement* next;
        SElement* prev;
        T value;
    };

    explicit CISLinkedList(CPool& pool) : m_Pool(pool), m_Count(0)
    {
        m_Sentinel.next = &m_Sentinel;
        m_Sentinel.prev = &m_Sentinel;
        m_Sentinel.value = T();
    }
    CISLinkedList(const CISLinkedList&) = delete;
    CISLinkedList& operator=(const CISLinkedList&) = delete;
    ~CISLinkedList() { RemoveAll(); }

    SElement* First() const { return m_Sentinel.next; }
    SElement* Last() const { return m_Sentinel.prev; }
    const SElement* End() const { return &m_Sentinel; }
    bool IsEnd(const SElement* e) const { return e == &m_Sentinel; }
    bool IsEmpty() const { return m_Count == 0; }
    uint32_t Count() const { return m_Count; }

    // Inserts before pos (the end position appends); false when no element can be had.
    bool InsertBefore(SElement* pos, const T& value)
    {
        SElement* e = static_cast<SElement*>(m_Pool.Allocate(sizeof(SElement)));
        if (e == nullptr)
        {
            return false;
        }
        e->value = value;
        e->next = pos;
        e->prev = pos->prev;
        pos->prev->next = e;
        pos->prev = e;
        ++m_Count;
        return true;
    }
    bool Append(const T& value) { return InsertBefore(&m_Sentinel, value); }
    bool PushFront(const T& value) { return InsertBefore(m_Sentinel.next, value); }

    void RemoveElement(SElement* e)
    {
        e->prev->next = e->next;
        e->next->prev = e->prev;
        m_Pool.Free(e);
        --m_Count;
    }
    // Unlinks the first element holding value, if any.
    bool Remove(const T& value)
    {
        for (SElement* e = m_Sentinel.next; e != &m_Sentinel; e = e->next)
        {
            if (e->value == value)
            {
                RemoveElement(e);
                return true;
            }
        }
        return false;
    }
    void RemoveAll()
    {
        while (m_Sentinel.next != &m_Sentinel)
        {
            RemoveElement(m_Sentinel.next);
        }
    }
    // The element at index (0 = first), or the end position.
    SElement* At(uint32_t index) const
    {
        SElement* e = m_Sentinel.next;
        while (index-- > 0 && e != &m_Sentinel)
        {
            e = e->next;
        }
        return e;
    }

private:
    CPool& m_Pool;
    SElement m_Sentinel;
    uint32_t m_Count;
};

// Empties a list of pool objects front first, dropping one reference of each when release is set.
template <class T>
inline void LinkedListRemoveAll(CISLinkedList<T*>& list, bool release)
{
    while (!list.IsEmpty())
    {
        T* object = list.First()->value;
        list.RemoveElement(list.First());
        if (release)
        {
            ISRelease(object);
        }
    }
}

class CInstInfo;

constexpr uint32_t SEND_LATENCY_COUNT = 13;

// The target as the scheduler sees it: register counts and cycle counts (generation 4 or 6 set).
class CISPlatform
{
public:
    // grfCount and mrfCount are capability words 2 and 4 of the kernel.
    CISPlatform(PLATFORM_STR platform, uint32_t grfCount, uint32_t mrfCount);
    void InitGen4();
    void InitGen6();

    // Cycles an instruction of this many channels occupies.
    uint32_t GetIssueCycles(uint32_t execSize) const;
    // Latency of an edge of kind k and register type t whose earlier instruction is info.
    uint32_t GetEdgeLatency(const CInstInfo& info, EdgeType k, RegisterType t) const;

    PLATFORM_STR Platform;
    uint32_t IssueCycles;
    uint32_t AccChainLatency;
    uint32_t SendLatency[SEND_LATENCY_COUNT];
    uint32_t DefaultLatency;
    uint32_t SendResultLatency;
    uint32_t SendResultExtra;
    uint32_t GrfLatency;
    uint32_t AccLatency;
    uint32_t FlagLatency;
    uint32_t ArfLatency;
    uint32_t WarLatency;
    uint32_t MrfWarLatency;
    uint32_t MrfRawLatency;
    uint32_t MrfWawLatency;
    uint32_t GrfCount;
    uint32_t MrfCount;
    uint32_t ArfCount;
    uint32_t FlagCount;
};

} // namespace ISAScheduler
} // namespace GHAL3D
