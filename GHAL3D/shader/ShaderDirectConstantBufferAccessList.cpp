// Direct constant-buffer access lists: merging reads of the same element, re-weighting by block
// and by scattered reads, final weights, and selection by weight within a register budget.
#include "GHAL3D/shader/ShaderDirectConstantBufferAccessList.h"

#include <new>

namespace GHAL3D
{
namespace
{
using SAccess = CShaderDirectConstantBufferAccessList::SShaderDirectConstantBufferAccessData;
using SKey = CShaderDirectConstantBufferAccessList::SShaderDirectConstantBufferAccessType;

// Several steps below skip an access whose weight is not above zero, so a step whose share comes
// to nothing writes this small positive value and keeps the access in play.
constexpr float kWeightFloor = 1e-6f;
// Offsets split into a block and a position inside it: offset 13 lies in block 1 at position 5.
// The position masks below hold one bit per element of a block.
constexpr unsigned kBlockSize = 8;

unsigned ChannelCount(unsigned mask)
{
    unsigned n = 0;
    for (unsigned c = 0; c < 4; ++c)
    {
        n += (mask >> c) & 1u;
    }
    return n;
}

// v & (v - 1) drops the lowest set bit, so the loop runs once per set bit.
unsigned BitCount(unsigned v)
{
    unsigned n = 0;
    for (; v != 0; v &= v - 1)
    {
        ++n;
    }
    return n;
}

// Gives the position of the highest set bit plus one: 0b10100 gives 5, and 0 gives 0.
unsigned BitLength(unsigned v)
{
    unsigned n = 0;
    for (; v != 0; v >>= 1)
    {
        ++n;
    }
    return n;
}
} // namespace

// The list owns its accesses. The array holds bare pointers to blocks that AddAccess took from
// CAllocator, so each block is freed here.
CShaderDirectConstantBufferAccessList::~CShaderDirectConstantBufferAccessList()
{
    for (unsigned i = 0; i < m_Accesses.GetCount(); ++i)
    {
        CAllocator::Free(m_Accesses.GetElement(i));
    }
}

bool CShaderDirectConstantBufferAccessList::Find(unsigned buffer, unsigned offset, unsigned channel,
                                                 unsigned& position) const
{
    return m_Index.Get(SKey{buffer, offset, channel}, position);
}

// Folds the new read into the accesses that already cover one of its channels, or appends a new
// access when none does. With x held at weight 2 and y at weight 3 in separate accesses, adding xy
// at weight 1 leaves the y access with mask xy and weight 6, and the x access with weight 0.
RETVAL CShaderDirectConstantBufferAccessList::AddAccess(unsigned buffer, unsigned offset, SHADER_MASK mask,
                                                        unsigned time, float weight, SHADER_OPCODE opcode)
{
    float runningWeight = weight;
    unsigned runningMask = mask & 0xFu;
    unsigned runningOpcode = opcode;
    unsigned runningTime = time;
    SAccess* target = nullptr;
    unsigned targetPosition = 0;
    for (unsigned c = 0; c < 4; ++c)
    {
        unsigned position = 0;
        if (((mask >> c) & 1u) == 0 || !Find(buffer, offset, c, position))
        {
            continue;
        }
        SAccess* a = m_Accesses.GetElement(position);
        if (a == nullptr)
        {
            continue;
        }
        runningWeight += a->Weight;
        runningMask |= a->Mask;
        // Reads by differing opcodes merge to opcode 0, and once it is 0 it stays 0 through
        // further merges.
        runningOpcode = a->Opcode == runningOpcode ? runningOpcode : 0;
        runningTime = a->Time > runningTime ? a->Time : runningTime;
        // An access can be found once per channel. Zeroing it here makes a second hit add nothing:
        // an xy access of weight 2 adds 2 under x and 0 under y. An absorbed access that is not
        // the final target keeps weight 0, which marks it as dead for the other methods.
        a->Weight = 0.0f;
        target = a;
        targetPosition = position;
    }
    if (target == nullptr)
    {
        void* block = CAllocator::Allocate(sizeof(SAccess));
        if (block == nullptr)
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        target = new (block) SAccess{};
        targetPosition = m_Accesses.GetCount();
        if (!m_Accesses.SetElement(targetPosition, target))
        {
            // The array did not take the pointer, so the destructor would never see this block.
            CAllocator::Free(block);
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    *target = SAccess{buffer, offset, runningMask, runningTime, runningWeight, runningOpcode};
    // One key per channel of the new read leads to the target's position. Find relies on these
    // keys, both for later merges and for the coverage test against enclosing levels.
    for (unsigned c = 0; c < 4; ++c)
    {
        if (((mask >> c) & 1u) != 0 && !m_Index.Add(SKey{buffer, offset, c}, targetPosition))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
    }
    return RETVAL_SUCCESS;
}

// Replays the other list's live accesses through AddAccess, so they merge by the same rules as
// fresh reads. Accesses of weight 0 are left out because their weight already sits in another
// access. On failure the accesses added so far remain.
RETVAL
CShaderDirectConstantBufferAccessList::MergeAccessesFrom(const CShaderDirectConstantBufferAccessList& other)
{
    for (unsigned i = 0; i < other.GetAccessCount(); ++i)
    {
        const SAccess* a = other.GetAccess(i);
        if (a == nullptr || !(a->Weight > 0.0f))
        {
            continue;
        }
        const RETVAL r = AddAccess(a->Buffer, a->Offset, SHADER_MASK(a->Mask), a->Time, a->Weight,
                                   SHADER_OPCODE(a->Opcode));
        if (!Succeeded(r))
        {
            return r;
        }
    }
    return RETVAL_SUCCESS;
}

// Inside conditionals: an access weighs by the channels no enclosing level reads already.
RETVAL CShaderDirectConstantBufferAccessList::RecomputeScatteredReadWeights(const CLevels& levels,
                                                                            unsigned count)
{
    // The caller's count may exceed the array, so the smaller of the two bounds the walk.
    const unsigned m = count < levels.GetCount() ? count : levels.GetCount();
    for (unsigned i = 0; i < GetAccessCount(); ++i)
    {
        SAccess* a = m_Accesses.GetElement(i);
        if (a == nullptr || !(a->Weight > 0.0f))
        {
            continue;
        }
        unsigned covered = 0;
        for (unsigned l = 0; l < m; ++l)
        {
            const CShaderDirectConstantBufferAccessList* level = levels.GetElement(l);
            for (unsigned c = 0; level != nullptr && c < 4; ++c)
            {
                unsigned position = 0;
                if (level->Find(a->Buffer, a->Offset, c, position))
                {
                    // The whole mask of the access found is taken, so a hit on x also covers y
                    // when that access reads both.
                    covered |= level->GetAccess(position)->Mask;
                }
            }
        }
        // With mask xyz and x covered, two channels are new and a weight of 1.5 becomes 3. When
        // every channel is covered the access drops to the floor weight instead of zero.
        const unsigned k = ChannelCount(a->Mask & ~covered);
        a->Weight = k > 0 ? a->Weight * float(k) : kWeightFloor;
    }
    return RETVAL_SUCCESS;
}

// Outside conditionals: reads are shared out over blocks of eight elements, by how many of the
// block's positions they newly read.
RETVAL CShaderDirectConstantBufferAccessList::RecomputeBlockReadWeights(const CLevels& levels, unsigned count)
{
    const unsigned m = count < levels.GetCount() ? count : levels.GetCount();
    float shareA = 1.0f;
    uint64_t walkBuffer = 0;
    uint64_t walkBlock = 0;
    // Each pass picks the smallest (buffer, block) pair at or after the walk position, so blocks
    // are handled once each in ascending order without sorting or extra memory. The loop ends when
    // no live access lies ahead.
    for (;;)
    {
        bool found = false;
        unsigned buffer = 0;
        unsigned block = 0;
        for (unsigned i = 0; i < GetAccessCount(); ++i)
        {
            const SAccess* a = m_Accesses.GetElement(i);
            if (a == nullptr || !(a->Weight > 0.0f))
            {
                continue;
            }
            const unsigned b = a->Offset / kBlockSize;
            const bool atOrAfter = a->Buffer > walkBuffer || (a->Buffer == walkBuffer && b >= walkBlock);
            if (atOrAfter && (!found || a->Buffer < buffer || (a->Buffer == buffer && b < block)))
            {
                found = true;
                buffer = a->Buffer;
                block = b;
            }
        }
        if (!found)
        {
            return RETVAL_SUCCESS;
        }
        unsigned perPosition[kBlockSize] = {};
        unsigned occupied = 0;
        for (unsigned i = 0; i < GetAccessCount(); ++i)
        {
            const SAccess* a = m_Accesses.GetElement(i);
            if (a != nullptr && a->Weight > 0.0f && a->Buffer == buffer && a->Offset / kBlockSize == block)
            {
                // Several live accesses can share one position, for instance when they read
                // different channels. The count lets them split that position's share further
                // down.
                ++perPosition[a->Offset % kBlockSize];
                occupied |= 1u << (a->Offset % kBlockSize);
            }
        }
        // Collects the positions of this block that enclosing levels read with a live access.
        unsigned covered = 0;
        for (unsigned l = 0; l < m; ++l)
        {
            const CShaderDirectConstantBufferAccessList* level = levels.GetElement(l);
            for (unsigned i = 0; level != nullptr && i < level->GetAccessCount(); ++i)
            {
                const SAccess* a = level->GetAccess(i);
                if (a != nullptr && a->Weight > 0.0f && a->Buffer == buffer &&
                    a->Offset / kBlockSize == block)
                {
                    covered |= 1u << (a->Offset % kBlockSize);
                }
            }
        }
        const unsigned fresh = occupied & ~covered;
        float shareB = 0.0f;
        if (fresh != 0)
        {
            const unsigned n = BitCount(fresh);
            unsigned u = covered | fresh;
            // Ends because u has a bit set whenever fresh is nonzero. Dropping the empty low
            // positions makes the length below the span from the first used position to the last.
            while ((u & 1u) == 0)
            {
                u >>= 1;
            }
            const unsigned length = BitLength(u);
            if (length == 5 || length == 6)
            {
                // A span of 5 or 6 has its top bit at bit 4 or 5, so middle is at least 1 and the
                // division is defined. With positions 0, 1 and 4 newly read, middle is 1 and n is
                // 3: position 4 gets share 1, positions 0 and 1 get 1/2 each.
                const unsigned middle = BitCount(u & 0x30u);
                shareA = 1.0f / float(middle);
                // With every new position among the middle ones the others get no share.
                shareB = n > middle ? 1.0f / float(n - middle) : 0.0f;
            }
            else
            {
                // Any other span is shared evenly: new positions 0, 2 and 7 get 1/3 each.
                shareA = shareB = 1.0f / float(n);
            }
        }
        for (unsigned i = 0; i < GetAccessCount(); ++i)
        {
            SAccess* a = m_Accesses.GetElement(i);
            if (a == nullptr || !(a->Weight > 0.0f) || a->Buffer != buffer || a->Offset / kBlockSize != block)
            {
                continue;
            }
            const unsigned p = a->Offset % kBlockSize;
            // A weight of 6 with share 1/2 on a position read by two accesses becomes 6 * 0.5 / 2
            // = 1.5.
            a->Weight *= ((p == 4 || p == 5) ? shareA : shareB) / float(perPosition[p]);
            if (!(a->Weight > 0.0f))
            {
                a->Weight = kWeightFloor;
            }
        }
        // Steps just past the finished block, so the next pass cannot pick it again.
        walkBuffer = buffer;
        walkBlock = uint64_t(block) + 1;
    }
}

// Turns each weight into a weight per channel. Three channels divide by 3.5 instead of 3, so an
// xyz access of weight 7 ranks level with an xyzw access of weight 8, both at 2.
RETVAL CShaderDirectConstantBufferAccessList::RecomputeFinalWeights()
{
    for (unsigned i = 0; i < GetAccessCount(); ++i)
    {
        SAccess* a = m_Accesses.GetElement(i);
        const unsigned k = a ? ChannelCount(a->Mask) : 0;
        if (a != nullptr && a->Weight > 0.0f && k > 0)
        {
            a->Weight /= k == 3 ? 3.5f : float(k);
        }
    }
    return RETVAL_SUCCESS;
}

RETVAL CShaderDirectConstantBufferAccessList::PartialSortAccessesByWeight(float threshold,
                                                                          unsigned maxChannels,
                                                                          unsigned maxRegisters)
{
    // These three hold the last pick. Each pass takes the heaviest access that ranks after it, so
    // the accesses themselves never move.
    bool first = true;
    float previousWeight = 0.0f;
    unsigned previousPosition = 0;
    uint64_t channels = 0;
    // Cost counts in hundredths of a register, since the limit is maxRegisters * 100. The 64-bit
    // type keeps that product from overflowing.
    uint64_t cost = 0;
    unsigned freeSlots = 0;
    unsigned waitingSingles = 0;
    for (;;)
    {
        const SAccess* best = nullptr;
        unsigned bestPosition = 0;
        for (unsigned i = 0; i < GetAccessCount(); ++i)
        {
            const SAccess* a = m_Accesses.GetElement(i);
            if (a == nullptr)
            {
                continue;
            }
            // Equal weights rank by position, which keeps the order definite and picks no access
            // twice in one call: weights 5, 3, 5 come out as positions 0, 2, 1.
            const bool candidate =
                first || a->Weight < previousWeight || (a->Weight == previousWeight && i > previousPosition);
            if (candidate && (best == nullptr || a->Weight > best->Weight))
            {
                best = a;
                bestPosition = i;
            }
        }
        if (best == nullptr || best->Weight < threshold || !(best->Weight > 0.0f))
        {
            return RETVAL_SUCCESS;
        }
        const unsigned k = ChannelCount(best->Mask);
        unsigned price = 25 * k;
        if (k == 1)
        {
            // A single channel costs only 5 when an earlier three-channel pick left a slot free.
            // Otherwise it pays 25 and waits for such a pick.
            price = freeSlots != 0 ? 5 : 25;
            freeSlots -= freeSlots != 0 ? 1 : 0;
            waitingSingles += price == 25 ? 1 : 0;
        }
        else if (k == 3)
        {
            // Pairing costs the same in either order: a single and then a triple is 25 + 80, a
            // triple and then a single is 100 + 5, both 105.
            price = waitingSingles != 0 ? 80 : 100;
            waitingSingles -= waitingSingles != 0 ? 1 : 0;
            freeSlots += price == 100 ? 1 : 0;
        }
        channels += k;
        cost += price;
        // The first pick that breaks a limit ends the selection and is not recorded, even if a
        // lighter access would still fit.
        if (channels > maxChannels || cost > uint64_t(maxRegisters) * 100)
        {
            return RETVAL_SUCCESS;
        }
        if (!m_Order.SetElement(m_OrderCount, bestPosition))
        {
            return RETVAL_OUT_OF_MEMORY;
        }
        ++m_OrderCount;
        first = false;
        previousWeight = best->Weight;
        previousPosition = bestPosition;
    }
}

// Reorders the picked positions so that the latest Time comes first: times 3, 9, 5 become 9, 5, 3.
// Only the order array changes, so positions held by the index stay valid.
void CShaderDirectConstantBufferAccessList::SortSortedAccessesByTime()
{
    unsigned* order = m_Order.GetData();
    for (unsigned i = 0; i < m_OrderCount; ++i)
    {
        for (unsigned j = i + 1; j < m_OrderCount; ++j)
        {
            if (GetAccess(order[i])->Time < GetAccess(order[j])->Time)
            {
                const unsigned t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
        }
    }
}

unsigned CShaderDirectConstantBufferAccessList::GetTotalAccessedChannelCount() const
{
    unsigned n = 0;
    for (unsigned i = 0; i < GetAccessCount(); ++i)
    {
        const SAccess* a = GetAccess(i);
        // Accesses of weight 0 were absorbed by another one, whose mask already includes their
        // channels.
        n += (a != nullptr && a->Weight > 0.0f) ? ChannelCount(a->Mask) : 0;
    }
    return n;
}

} // namespace GHAL3D
