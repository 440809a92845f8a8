// Simulated kernel driver memory: driver pages with GPU addresses, the status and statistics
// pages, the mapped vertex-data control page and fence slots (type 4 grows by mapping it again),
// vertex-data areas, client memory registered as GPU pages, and kernel objects with their
// kernel-shared headers.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kstd/AddressSanitizer.h"
#include "platform/sim/State.h"

namespace ksim::detail
{

namespace
{
// GPU addresses start above zero because NewGpuRange answers 0 for failure and a block's gpu of 0
// means that it has none.
constexpr uint64_t kGpuBase = 0x00100000;
constexpr uint64_t kGpuLimit = 0x100000000ull; // GPU addresses stay below 4 GiB
// Compared with the object bytes alone: a kind-8 object of exactly 256 MiB passes, and its layout
// block comes on top.
constexpr uint64_t kMaxObjectBytes = 256u << 20;
// Kind-8 layout block: level records and the data-offset word (0xD24 bytes), then the slice table and
// the data, which the object bytes of the descriptor cover.
constexpr uint64_t kLayoutBlockBytes = 0xD24;
} // namespace

// The pointer calloc returned is freed, not data, which was rounded up to a page boundary. The GPU
// range is not given back here, so an owner calls DropBlockGpu before it lets the block go.
Block::~Block()
{
    std::free(allocation);
}

// Each view is unmapped with the size it had when it was made, since earlier views are smaller
// than the file is now.
GrowableArea::~GrowableArea()
{
    for (auto& [p, n] : views)
        munmap(p, n);
    if (fd >= 0)
        close(fd);
}

// Returns 0 when no range is large enough. With 4096-byte pages a size of 5000 takes a span of
// 8192 + 4096 = 12288 bytes, so an access running past one range meets an unmapped page and not
// its neighbour.
uint64_t NewGpuRange(State& s, uint64_t host, uint64_t size)
{
    const uint64_t span = RoundUp(std::max<uint64_t>(size, 1), kPageSize) + kPageSize; // an unused page after it
    uint64_t gpu = 0;
    // Fresh addresses are used up first, so an address given back stays unmapped for as long as
    // possible and a stale use of it finds nothing.
    if (s.nextGpu + span <= kGpuLimit)
    {
        gpu = s.nextGpu;
        s.nextGpu += span;
    }
    else
    {
        // The address space is spent once: take the first range given back that is large enough.
        // A range that a running buffer still uses waits until its stamp completes.
        auto it = std::find_if(s.freeGpu.begin(), s.freeGpu.end(), [&](const auto& f)
                               { return f.second >= span && !GpuRangeInUse(s, f.first, f.second); });
        if (it == s.freeGpu.end())
            return 0;
        gpu = it->first;
        // The unused tail stays in the free list under its new start. Spans are whole pages, so
        // the tail is too.
        const uint64_t rest = it->second - span;
        s.freeGpu.erase(it);
        if (rest)
            s.freeGpu[gpu + span] = rest;
    }
    // The exact size is kept, not the rounded span, so lookups refuse the slack behind it.
    // ForgetGpuRange works the span out again from this size.
    s.gpuRanges[gpu] = {host, size};
    return gpu;
}

// Takes the start address of a range; anything else is ignored. The span must be computed as in
// NewGpuRange, or the pages given back would not match those taken and neighbours would no longer
// meet.
void ForgetGpuRange(State& s, uint64_t gpu)
{
    auto it = s.gpuRanges.find(gpu);
    if (it == s.gpuRanges.end())
        return;
    uint64_t start = gpu, span = RoundUp(std::max<uint64_t>(it->second.second, 1), kPageSize) + kPageSize;
    s.gpuRanges.erase(it);
    // Neighbouring ranges given back join, so that a large range can be made again from small ones.
    auto next = s.freeGpu.lower_bound(start);
    // Example: giving back 0x100000 with span 0x3000 while 0x103000 is free for 0x2000 leaves one
    // free range of 0x5000 at 0x100000.
    if (next != s.freeGpu.end() && next->first == start + span)
    {
        span += next->second;
        next = s.freeGpu.erase(next);
    }
    // next is the first free range above this one, or the end, so the entry before it is the
    // closest one below. When that one ends at start it grows in place and no new entry is made.
    if (next != s.freeGpu.begin())
    {
        auto before = std::prev(next);
        if (before->first + before->second == start)
        {
            before->second += span;
            return;
        }
    }
    s.freeGpu[start] = span;
}

// Translates only when all the bytes lie in one range, else answers null. In a range of 0x1000
// bytes, 8 bytes at offset 0xFFC fail because only 4 are left.
uint8_t* HostOfGpu(State& s, uint64_t gpu, uint64_t bytes)
{
    // Ranges are keyed by their start, so the last one starting at or below gpu is the only one
    // that can hold it.
    auto it = s.gpuRanges.upper_bound(gpu);
    if (it == s.gpuRanges.begin())
        return nullptr;
    --it;
    uint64_t offset = gpu - it->first;
    // Comparing with what is left after the offset, and not adding offset and bytes, keeps a huge
    // count from wrapping round.
    if (offset > it->second.second || bytes > it->second.second - offset)
        return nullptr;
    return PointerAt<uint8_t>(it->second.first + offset);
}

// A kernel object's block, filled with the test fill when one is set.
static BlockPtr NewObjectBlock(State& s, size_t bytes, bool withGpu)
{
    // The fill covers the whole rounded block, so bytes past the requested size hold it too.
    BlockPtr b = NewBlock(s, bytes, withGpu);
    if (b && s.objectFill)
        std::memset(b->data, s.objectFill, b->size);
    return b;
}

BlockPtr NewBlock(State& s, size_t bytes, bool withGpu)
{
    size_t size = RoundUp(std::max<size_t>(bytes, 1), kPageSize);
    // Zeroed as the kernel hands out pages: calloc leaves fresh pages of a large block untouched
    // until they are written, where a memset would fault in every page of every object. The block
    // starts at the first page boundary; the bytes around it stay unaddressable.
    void* raw = std::calloc(1, size + kPageSize);
    if (!raw)
        return nullptr;
    // One page more than size was allocated, so after rounding up by less than a page there are
    // still size bytes from p on.
    auto* p = PointerAt<uint8_t>(RoundUp(AddressOf(raw), kPageSize));
#ifdef KORVA_ASAN
    auto* rawBytes = static_cast<uint8_t*>(raw);
    ASAN_POISON_MEMORY_REGION(rawBytes, size_t(p - rawBytes));
    ASAN_POISON_MEMORY_REGION(p + size, size_t(rawBytes + size + kPageSize - (p + size)));
#endif
    auto b = std::make_unique<Block>();
    b->allocation = raw;
    b->data = p;
    b->size = size;
    if (withGpu)
    {
        b->gpu = NewGpuRange(s, AddressOf(p), size);
        // Dropping b on this path frees the allocation through its destructor.
        if (!b->gpu)
            return nullptr;
    }
    return b;
}

namespace
{

// Takes the block's range out of the address map; the memory itself stays until the block is
// destroyed. A null block or one without a GPU address is accepted.
void DropBlockGpu(State& s, const BlockPtr& b)
{
    if (b && b->gpu)
        ForgetGpuRange(s, b->gpu);
}

uint8_t* StatusPage(State& s)
{
    // Made on first use and kept until ResetMemory, so the address given to the plug-in stays
    // valid. The page starts zeroed, so the completed stamp starts at 0.
    if (!s.statusPage)
        s.statusPage = NewBlock(s, kPageSize, false);
    return s.statusPage->data;
}

uint8_t* StatisticsPage(State& s)
{
    if (!s.statisticsPage)
        s.statisticsPage = NewBlock(s, kPageSize, false);
    return s.statisticsPage->data;
}

uint8_t* VertexControl(State& s, Connection& c)
{
    // Mapping memory type 3 and asking for a vertex-data area share this page; whichever comes
    // first makes it.
    if (!c.vertexControl)
        c.vertexControl = NewBlock(s, kPageSize, false);
    return c.vertexControl ? c.vertexControl->data : nullptr;
}

// Maps the fence area, growing it to twice its size when it is already mapped.
kern_return_t MapFences(State& s, Connection& c, uint64_t& address, uint64_t& size)
{
    // The slots live in a memory file so that the area can grow without moving: views mapped
    // earlier stay valid and show the same bytes as the new, larger one. With a 4096-byte page and
    // the default size, successive calls map 4096, 8192 and 16384 bytes.
    if (!c.fences)
    {
        auto area = std::make_unique<GrowableArea>();
        area->fd = memfd_create("ksim-fence-slots", 0);
        if (area->fd < 0)
            return kIOReturnNoMemory;
        area->size = RoundUp(std::max<uint32_t>(s.fenceBytes, 16), kPageSize);
        if (ftruncate(area->fd, static_cast<off_t>(area->size)) != 0)
            return kIOReturnNoMemory;
        // Stored only once the file has its size; on the failures above, the local area closes the
        // descriptor itself.
        c.fences = std::move(area);
    }
    else
    {
        size_t bigger = c.fences->size * 2;
        // Extending the file keeps the slots already written, and the added half reads as zero.
        if (ftruncate(c.fences->fd, static_cast<off_t>(bigger)) != 0)
            return kIOReturnNoMemory;
        c.fences->size = bigger;
    }
    GrowableArea& f = *c.fences;
    // MAP_SHARED makes a store through one view visible in the others; a private mapping would
    // split old and new views apart.
    void* view = mmap(nullptr, f.size, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd, 0);
    if (view == MAP_FAILED)
        return kIOReturnNoMemory;
    f.views.emplace_back(view, f.size);
    address = AddressOf(view);
    size = f.size;
    return kIOReturnSuccess;
}

KObject* FindObject(State& s, uint32_t id)
{
    // Released objects stay in the list for KernelObjects, so they have to be passed over here.
    for (auto& o : s.objects)
        if (o->info.identifier == id && !o->info.released)
            return o.get();
    return nullptr;
}

void EndObject(State& s, KObject& o)
{
    uint64_t host = 0, bytes = 0;
    // The range is taken and checked while the object still has its memory; after the resets below
    // there would be nothing to look up.
    ObjectRange(o, host, bytes);
    CheckReuse(s, "released", host, bytes);
    // Kinds 6 and 9 lend process memory and have no block, so their range is given back by
    // address. For the other kinds DropBlockGpu does it, and the two cases exclude each other.
    if (o.info.gpuAddress && !o.memory)
        ForgetGpuRange(s, o.info.gpuAddress);
    DropBlockGpu(s, o.memory);
    o.memory.reset();
    o.layout.reset();
    o.header.reset();
    // The record itself stays in the list, with its descriptor and old addresses, for the tests to
    // read.
    o.info.released = true;
}

} // namespace

KObject* FindLiveObject(State& s, uint32_t identifier)
{
    return FindObject(s, identifier);
}

uint8_t* ObjectBytes(KObject& o, uint64_t& size)
{
    const std::vector<uint8_t>& d = o.info.descriptor;
    if (o.info.kind == 6)
    {
        size = Load32(d.data(), 40);
        return PointerAt<uint8_t>(Load64(d.data(), 48));
    }
    // A kind-9 object has a layout block but no memory block, so it answers null here and size is
    // left as the caller set it.
    if (!o.memory)
        return nullptr;
    size = o.memory->size;
    return o.memory->data;
}

void DropObjectUser(State& s, KObject& o)
{
    // One user counts 0x10000, and the object ends only when the whole word reaches zero: 0x20000
    // drops to 0x10000 and lives, 0x10000 drops to 0 and ends, 0x10001 drops to 1 and lives. The
    // header is shared memory, hence the atomic step. After an end the header is gone and must not
    // be read again.
    if (__atomic_sub_fetch(&o.Header()->useWord, 0x10000, __ATOMIC_ACQ_REL) == 0)
        EndObject(s, o);
}

kern_return_t MapContextMemory(State& s, Connection& c, uint32_t type, uint64_t& address, uint64_t& size)
{
    // Mapping this type again answers the same page, while each mapping of the fence type after
    // the first doubles the area and answers a new address.
    if (type == kMemoryVertexControl)
    {
        uint8_t* page = VertexControl(s, c);
        if (!page)
            return kIOReturnNoMemory;
        address = AddressOf(page);
        size = c.vertexControl->size;
    }
    else if (type == kMemoryFenceSlots)
    {
        kern_return_t r = MapFences(s, c, address, size);
        if (r != kIOReturnSuccess)
            return r;
    }
    else
        return kIOReturnBadArgument;
    s.mappings.push_back({c.handle, type, address, size});
    return kIOReturnSuccess;
}

// Kernel objects the connection made are not ended here; only its buffer, segment, areas, pages
// and mappings go.
void ReleaseConnectionResources(State& s, Connection& c)
{
    // What the connection's buffers still use of the driver's memory goes with it; its GPU addresses
    // stay unused until their stamps complete.
    for (auto& a : c.vertexAreas)
        CheckReuse(s, nullptr, AddressOf(a.block->data), a.block->size);
    // These are bare pointers into the area blocks freed below, so they must not outlive them.
    c.areasSinceHandOver.clear();
    // The address ranges go back before the blocks are reset, because a block's destructor only
    // frees host memory.
    if (c.buffer)
        DropBlockGpu(s, c.buffer->block);
    if (c.segment)
        DropBlockGpu(s, c.segment->block);
    c.buffer.reset();
    c.segment.reset();
    for (auto& a : c.vertexAreas)
        DropBlockGpu(s, a.block);
    c.vertexAreas.clear();
    c.vertexControl.reset();
    c.fences.reset();
    std::erase_if(s.mappings, [&](const Mapping& m) { return m.connection == c.handle; });
    // The predicate also does the giving back. erase_if asks it once per page, so each range is
    // given back once. The client's memory itself is not freed.
    std::erase_if(s.pages,
                  [&](const Page& p)
                  {
                      if (p.info.connection != c.handle)
                          return false;
                      CheckReuse(s, nullptr, p.info.clientAddress, p.info.size);
                      ForgetGpuRange(s, p.info.gpuAddress);
                      return true;
                  });
}

void ResetMemory(State& s)
{
    s.objects.clear();
    s.pages.clear();
    s.mappings.clear();
    // The address map is emptied as a whole, so the objects and pages cleared above need not give
    // their ranges back one by one.
    s.gpuRanges.clear();
    s.freeGpu.clear();
    s.nextGpu = kGpuBase;
    s.statusPage.reset();
    s.statisticsPage.reset();
    s.fenceBytes = 4096;
    s.vertexAreaBytes = 65536;
    s.nextVertexHandle = 1;
    s.nextPageHandle = 0x100;
    s.nextObjectId = 1;
}

// The caller holds the driver's lock. Without a status page nothing can have completed, so it
// answers 0 and does not make the page.
uint32_t CompletedLocked(const State& s)
{
    if (!s.statusPage)
        return 0;
    return __atomic_load_n(reinterpret_cast<uint32_t*>(s.statusPage->data + kStatusCompletedStampOffset),
                           __ATOMIC_ACQUIRE);
}

// The caller holds the driver's lock. The order is the contract: whoever sees the new stamp must
// also find the finished buffers' writes made and their users gone, so the stamp is stored last.
void SetCompletedLocked(State& s, uint32_t stamp)
{
    // The bytes the finished buffers read are compared with those they held at hand-over.
    RetireUses(s, stamp);
    // The GPU's pipe-control writes of finished buffers land before the stamp is seen.
    auto done = [&](const State::GpuWrite& w) { return static_cast<int32_t>(w.stamp - stamp) <= 0; };
    for (const State::GpuWrite& w : s.pendingWrites)
        if (done(w))
            if (uint8_t* host = HostOfGpu(s, w.gpu, 8))
            {
                __atomic_store_n(reinterpret_cast<uint64_t*>(host), w.value, __ATOMIC_RELEASE);
                // Buffers still running may read these bytes too; the driver's own write must not
                // count as an overwrite by the CPU.
                RewatchRange(s, AddressOf(host), 8);
            }
    std::erase_if(s.pendingWrites, done);
    // Then the users the finished buffers held.
    std::vector<State::UserDrop> drops;
    std::erase_if(s.pendingDrops,
                  [&](const State::UserDrop& d)
                  {
                      if (static_cast<int32_t>(d.stamp - stamp) > 0)
                          return false;
                      drops.push_back(d);
                      return true;
                  });
    for (const State::UserDrop& d : drops)
        if (KObject* o = FindLiveObject(s, d.identifier))
            DropObjectUser(s, *o);
    // The release store pairs with an acquire load of the stamp, so a reader that sees it also
    // sees the writes above.
    __atomic_store_n(reinterpret_cast<uint32_t*>(StatusPage(s) + kStatusCompletedStampOffset), stamp,
                     __ATOMIC_RELEASE);
    s.completed.notify_all();
}

kern_return_t HandleStatusPage(State& s, Connection&, const MethodArgs& a)
{
    Store64(a.structOut, 0, AddressOf(StatusPage(s)));
    return kIOReturnSuccess;
}

kern_return_t HandleStatisticsPage(State& s, Connection&, const MethodArgs& a)
{
    Store64(a.structOut, 0, AddressOf(StatisticsPage(s)));
    return kIOReturnSuccess;
}

kern_return_t HandleVertexArea(State& s, Connection& c, const MethodArgs& a)
{
    // Taken before any area is touched, so that a failure here leaves the connection's areas as
    // they were.
    uint8_t* control = VertexControl(s, c);
    if (!control)
        return kIOReturnNoMemory;
    // The plug-in hands over what it wrote before it asks for the next area: the current one is
    // retired at the connection's last stamp. An older area of this size whose stamp the GPU has
    // passed is handed out again (it keeps its old bytes) before new memory is taken.
    if (!c.vertexAreas.empty())
        c.vertexAreas.back().retired = c.lastSubmitted;
    const uint32_t completed = CompletedLocked(s);
    auto reusable = c.vertexAreas.end();
    // Before the first hand-over lastSubmitted belongs to no buffer, so comparing it with the
    // completed stamp would prove nothing.
    if (c.anySubmitted && c.vertexAreas.size() > 1)
    {
        // The last entry is the current area. It is left out of the search, so the answer is never
        // the area the plug-in is just leaving.
        const auto left = c.vertexAreas.end() - 1;
        reusable = std::find_if(c.vertexAreas.begin(), left,
                                [&](const Connection::VertexArea& v)
                                {
                                    // With 7 completed, an area retired at 5 gives -2 and can be
                                    // taken; one retired at 9 gives 2 and waits. Areas made under
                                    // a smaller size setting fail the first test.
                                    return v.block->size >= s.vertexAreaBytes &&
                                           static_cast<int32_t>(v.retired - completed) <= 0;
                                });
        // A search that finds nothing stops at left, which is the current area; without this step
        // that area would be taken below.
        if (reusable == left)
            reusable = c.vertexAreas.end();
    }
    Connection::VertexArea area;
    if (reusable != c.vertexAreas.end())
    {
        CheckReuse(s, "handed out again", AddressOf(reusable->block->data), reusable->block->size);
        // Moved out and erased here, then appended at the end, since the last entry is what counts
        // as current.
        area = std::move(*reusable);
        c.vertexAreas.erase(reusable);
    }
    else if (!(area.block = NewBlock(s, s.vertexAreaBytes, true)))
        return kIOReturnNoMemory;
    c.areasSinceHandOver.push_back(area.block->data);
    // The handle rises on every request, also when an older area is handed out again.
    Store32(control, 36, s.nextVertexHandle++);
    // The size set is answered, not the block's, which is rounded to pages or may come from a
    // larger setting: with 64 set, 64 is answered though a whole page lies behind it.
    Store32(a.structOut, 0, s.vertexAreaBytes);
    Store64(a.structOut, 4, AddressOf(area.block->data));
    c.vertexAreas.push_back(std::move(area));
    return kIOReturnSuccess;
}

// Nothing is copied: the GPU range points straight at the client's memory, which has to stay
// mapped until it is unregistered.
kern_return_t HandleRegisterPage(State& s, Connection& c, const MethodArgs& a)
{
    uint64_t address = Load64(a.structIn, 0);
    uint32_t size = Load32(a.structIn, 8);
    // Only the address must be page-aligned. The size may be any non-zero count, and NewGpuRange
    // rounds the span it reserves.
    if (address == 0 || address % kPageSize != 0 || size == 0)
        return kIOReturnBadArgument;
    uint64_t gpu = NewGpuRange(s, address, size);
    if (!gpu)
        return kIOReturnNoResources;
    Page p{{c.handle, s.nextPageHandle++, address, size, gpu}};
    Store64(a.structOut, 0, p.info.handle);
    Store64(a.structOut, 8, gpu);
    s.pages.push_back(p);
    return kIOReturnSuccess;
}

kern_return_t HandleUnregisterPage(State& s, Connection& c, const MethodArgs& a)
{
    uint64_t handle = Load64(a.structIn, 0);
    // The handle counts only on the connection that registered it; another connection's handle is
    // refused like an unknown one.
    auto it =
        std::find_if(s.pages.begin(), s.pages.end(),
                     [&](const Page& p) { return p.info.handle == handle && p.info.connection == c.handle; });
    if (it == s.pages.end())
        return kIOReturnBadArgument;
    // Check and give-back both read the entry, so erasing comes last.
    CheckReuse(s, "unregistered", it->info.clientAddress, it->info.size);
    ForgetGpuRange(s, it->info.gpuAddress);
    s.pages.erase(it);
    return kIOReturnSuccess;
}

// Nothing joins the object list until every allocation has succeeded, so a refused request leaves
// no record and uses up no identifier.
kern_return_t HandleCreateObject(State& s, Connection& c, const MethodArgs& a)
{
    const uint8_t* d = a.structIn;
    uint32_t kind = Load32(d, 0);
    // The word at 0x28 is a length for kinds 6 and 8 but an identifier for kinds 1 and 2.
    uint32_t bytes = Load32(d, 40);
    auto o = std::make_unique<KObject>();
    o->connection = c.handle;
    // Kinds that do not set these answer zero: kind 6 both, kind 9 the size word, kinds 1 and 2
    // the address.
    uint64_t value = 0;
    uint32_t sizeWord = 0;
    switch (kind)
    {
    case 6:
    case 9:
    {
        // Process memory lent to the GPU: kind 6 from the base at 0x38 for the length at 0x28 (the data
        // address at 0x30 lies inside), kind 9 from the address at 0x38 for the length at 0x30.
        const uint64_t base = Load64(d, 56);
        const uint64_t length = kind == 6 ? bytes : Load32(d, 48);
        if (base == 0 || length == 0)
            return kIOReturnBadArgument;
        if (kind == 6)
        {
            const uint64_t data = Load64(d, 48);
            // With base 0x10000 and length 0x2000, data at 0x11FFF is accepted and 0x12000
            // refused. Subtracting avoids a base + length that could wrap.
            if (data < base || data - base >= length)
                return kIOReturnBadArgument;
        }
        o->info.gpuAddress = NewGpuRange(s, base, length);
        if (!o->info.gpuAddress)
            return kIOReturnNoResources;
        if (kind == 9)
        {
            // The layout block of an out-of-line object: its level records and one slice.
            o->layout = NewObjectBlock(s, kLayoutBlockBytes + 8, false);
            if (!o->layout)
            {
                // The range belongs to no block, so destroying the half-made object would leave it
                // mapped.
                ForgetGpuRange(s, o->info.gpuAddress);
                return kIOReturnNoMemory;
            }
            value = AddressOf(o->layout->data);
        }
        break;
    }
    case 1:
    case 2:
    {
        // A drawable's buffer or an IOSurface plane, named by the identifier at 0x28.
        const uint32_t id = Load32(d, 40);
        uint64_t size = 0;
        if (kind == 1)
        {
            auto it = s.surfaces.find(id);
            if (it == s.surfaces.end())
                return kIOReturnBadArgument;
            // Widened before multiplying so that large surfaces do not wrap at 32 bits. The
            // default 1024 x 768 gives 3145728 bytes.
            size = uint64_t(it->second.width) * it->second.height * 4;
        }
        else
        {
            auto it = s.ioSurfaces.find(id);
            const uint32_t plane = Load32(d, 44);
            if (it == s.ioSurfaces.end() || plane >= it->second->config.planes.size())
                return kIOReturnBadArgument;
            const IOSurfacePlane& p = it->second->config.planes[plane];
            size = uint64_t(p.bytesPerElement) * p.width * p.height;
        }
        if (size == 0)
            return kIOReturnBadArgument;
        if (size > kMaxObjectBytes)
            return kIOReturnNoMemory;
        o->memory = NewObjectBlock(s, size, true);
        if (!o->memory)
            return kIOReturnNoMemory;
        o->info.gpuAddress = o->memory->gpu;
        // The limit above keeps size within 32 bits, so the narrowing loses nothing.
        sizeWord = static_cast<uint32_t>(size);
        break;
    }
    case 8:
    {
        // The layout block the plug-in fills, followed by room for the object bytes at 0x28.
        if (bytes == 0)
            return kIOReturnBadArgument;
        if (bytes > kMaxObjectBytes)
            return kIOReturnNoMemory;
        o->memory = NewObjectBlock(s, kLayoutBlockBytes + bytes, true);
        if (!o->memory)
            return kIOReturnNoMemory;
        o->info.gpuAddress = o->memory->gpu;
        value = AddressOf(o->memory->data);
        // Only the object bytes are answered, although the address is the start of the layout
        // block in front of them.
        sizeWord = bytes;
        break;
    }
    default:
        return kIOReturnBadArgument;
    }
    // Made with NewBlock and not NewObjectBlock, so the test fill never reaches the header and its
    // use word starts at zero.
    o->header = NewBlock(s, kKernelSharedHeaderSize, false);
    if (!o->header)
    {
        // Undoes either sort of object, whether its range came with a block or from process
        // memory.
        EndObject(s, *o);
        return kIOReturnNoMemory;
    }
    o->info.identifier = s.nextObjectId++;
    o->info.kind = kind;
    o->info.descriptor.assign(d, d + kKernelObjectDescriptorSize);
    o->info.headerAddress = AddressOf(o->header->data);
    o->info.released = false;
    o->Header()->identifier = o->info.identifier;
    o->Header()->kind = static_cast<uint8_t>(kind);
    // The answer is packed: size word at 0, address at 4, header address at 12, so the 64-bit
    // values are not at multiples of 8.
    Store32(a.structOut, 0, sizeWord);
    Store64(a.structOut, 4, value);
    Store64(a.structOut, 12, o->info.headerAddress);
    s.objects.push_back(std::move(o));
    return kIOReturnSuccess;
}

kern_return_t HandleReleaseObject(State& s, Connection&, const MethodArgs& a)
{
    // Checked before narrowing; otherwise 0x100000001 would name object 1.
    if (a.in[0] > 0xFFFFFFFFu)
        return kIOReturnBadArgument;
    KObject* o = FindObject(s, static_cast<uint32_t>(a.in[0]));
    if (!o)
        return kIOReturnBadArgument;
    // Ends the object whatever its use word says, unlike DropObjectUser.
    EndObject(s, *o);
    return kIOReturnSuccess;
}

kern_return_t HandleWriteBackObject(State& s, Connection&, const MethodArgs& a)
{
    // Only checks that the object lives. There is nothing to write back, since GPU addresses lead
    // to the same host bytes.
    return FindObject(s, Load32(a.structIn, 0)) ? kIOReturnSuccess : kIOReturnBadArgument;
}

kern_return_t HandleWriteBackObjectShort(State& s, Connection&, const MethodArgs& a)
{
    return FindObject(s, Load32(a.structIn, 0)) ? kIOReturnSuccess : kIOReturnBadArgument;
}

} // namespace ksim::detail

using namespace ksim::detail;

namespace ksim
{

std::vector<Mapping> Mappings()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.mappings;
}

uint64_t StatusPageAddress()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return AddressOf(StatusPage(s));
}

uint64_t StatisticsPageAddress()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return AddressOf(StatisticsPage(s));
}

void SetCompletedStamp(uint32_t stamp)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    SetCompletedLocked(s, stamp);
}

uint32_t CompletedStamp()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return CompletedLocked(s);
}

std::vector<GpuPage> GpuPages()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<GpuPage> out;
    for (const Page& p : s.pages)
        out.push_back(p.info);
    return out;
}

std::vector<GpuRange> GpuRanges()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<GpuRange> out;
    for (const auto& [gpu, range] : s.gpuRanges)
        out.push_back({gpu, range.second});
    return out;
}

void* HostAddressOfGpu(uint64_t gpu)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Asking for one byte makes the address just past a range answer null. The pointer holds only
    // as long as the mapping.
    return HostOfGpu(s, gpu, 1);
}

std::vector<uint8_t> ReadGpuMemory(uint64_t gpu, size_t maxBytes)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.gpuRanges.upper_bound(gpu);
    if (it == s.gpuRanges.begin())
        return {};
    --it;
    const uint64_t offset = gpu - it->first;
    if (offset >= it->second.second)
        return {};
    // Unlike HostOfGpu, a read that runs over is cut short: 0x200 bytes asked at offset 0xF00 of a
    // 0x1000-byte range give 0x100.
    const uint64_t bytes = std::min<uint64_t>(maxBytes, it->second.second - offset);
    const uint8_t* host = PointerAt<uint8_t>(it->second.first + offset);
    return std::vector<uint8_t>(host, host + bytes);
}

uint64_t GpuAddressOf(const void* host)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t h = AddressOf(host);
    // The map is ordered by GPU address, so a host address needs a full scan. Memory registered
    // twice answers its lowest GPU address.
    for (const auto& [gpu, range] : s.gpuRanges)
        if (h >= range.first && h - range.first < range.second)
            return gpu + (h - range.first);
    return 0;
}

uint64_t GpuMemoryInUse()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t bytes = 0;
    // Sums the recorded sizes, without the rounding or the unused page behind each range.
    for (const auto& [gpu, range] : s.gpuRanges)
        bytes += range.second;
    return bytes;
}

std::vector<KernelObject> KernelObjects()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<KernelObject> out;
    // Released objects are included; LiveKernelObjects counts the others.
    for (const auto& o : s.objects)
        out.push_back(o->info);
    return out;
}

size_t LiveKernelObjects()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<size_t>(
        std::count_if(s.objects.begin(), s.objects.end(), [](const auto& o) { return !o->info.released; }));
}

void* KernelObjectHeader(uint32_t identifier)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    KObject* o = FindObject(s, identifier);
    // The header is freed when the object ends, so the pointer must not be kept beyond that.
    return o ? o->header->data : nullptr;
}

void DropKernelObjectUser(uint32_t identifier)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (KObject* o = FindObject(s, identifier))
        DropObjectUser(s, *o);
}

void SetFenceAreaBytes(uint32_t bytes)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Read when a context first maps its fence area; areas that exist already keep doubling from
    // their own size.
    s.fenceBytes = bytes;
}

void SetVertexAreaBytes(uint32_t bytes)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.vertexAreaBytes = std::max<uint32_t>(bytes, 64);
}

} // namespace ksim

extern "C" kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, mach_port_t intoTask,
                                            mach_vm_address_t* atAddress, mach_vm_size_t* ofSize,
                                            IOOptionBits options)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Connection* c = FindConnection(s, connect);
    // An unknown connection is logged and matched against planned failures under the wildcard
    // type.
    uint32_t type = c ? c->type : ksim::kAnyType;
    ksim::Call call{
        ksim::CallKind::MapMemory, c ? c->service : 0, connect, type, memoryType, {}, {}, {}, {}, 0};
    kern_return_t result = kIOReturnSuccess;
    uint64_t address = 0, size = 0;
    // A planned failure comes before the argument checks and sets result itself. The mapping is
    // then not attempted, so a failed call does not grow the fence area.
    if (TakeFailure(s, ksim::CallKind::MapMemory, type, memoryType, result))
    {
    }
    else if (!c)
        result = kIOReturnNotOpen;
    else if (!atAddress || !ofSize || intoTask != mach_task_self() || !(options & kIOMapAnywhere) ||
             c->type != ksim::kConnectionContext)
        result = kIOReturnBadArgument;
    else
        result = MapContextMemory(s, *c, memoryType, address, size);
    // On failure the caller's outputs stay untouched and the log entry has no scalar outputs.
    if (result == kIOReturnSuccess)
    {
        *atAddress = address;
        *ofSize = size;
        call.scalarOut = {address, size};
    }
    call.result = result;
    // Refused calls are logged as well, with their result.
    s.calls.push_back(std::move(call));
    return result;
}
