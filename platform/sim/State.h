// Internal state of the simulated kernel driver and of the other platform stand-ins, shared by
// their source files. Everything is guarded by one mutex (contexts call from client threads).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/Driver.h"

struct IOSurfaceObject
{
    ksim::IOSurfaceConfig config;
};

namespace ksim::detail
{

constexpr uint32_t kPageSize = 4096;

inline uint64_t RoundUp(uint64_t v, uint64_t a)
{
    return (v + a - 1) / a * a;
}
inline uint64_t AddressOf(const void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename T>
T* PointerAt(uint64_t address)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}
inline uint32_t Load32(const void* base, size_t offset)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
    return v;
}
inline void Store32(void* base, size_t offset, uint32_t v)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 4);
}
inline uint64_t Load64(const void* base, size_t offset)
{
    uint64_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, 8);
    return v;
}
inline void Store64(void* base, size_t offset, uint64_t v)
{
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, 8);
}

// Zeroed, page-aligned driver memory with a GPU address. Freed with the owner.
struct Block
{
    void* allocation = nullptr; // what data lies in
    uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t gpu = 0;
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();
};
using BlockPtr = std::unique_ptr<Block>;

// A shared-memory area that can be mapped again at twice its size keeping its contents.
struct GrowableArea
{
    int fd = -1;
    size_t size = 0;
    std::vector<std::pair<void*, size_t>> views; // every mapping made, newest last
    uint64_t gpu = 0;
    GrowableArea() = default;
    GrowableArea(const GrowableArea&) = delete;
    GrowableArea& operator=(const GrowableArea&) = delete;
    ~GrowableArea();
    uint8_t* Current() const { return views.empty() ? nullptr : static_cast<uint8_t*>(views.back().first); }
};

struct Accelerator
{
    io_service_t service;
    AcceleratorConfig config;
};

struct LentBuffer
{
    BlockPtr block;
    uint32_t dwords = 0;
    uint32_t stamp = 0;
};

struct LentSegment
{
    BlockPtr block;
    uint32_t identifier = 0;
};

struct Connection
{
    io_connect_t handle = 0;
    io_service_t service = 0;
    uint32_t type = 0;
    bool sharedOpen = false;      // type 4: selector 0 answered
    io_connect_t sharedGroup = 0; // type 1: the shared connection joined with AddClient
    // Context connection resources.
    std::unique_ptr<LentBuffer> buffer;
    std::unique_ptr<LentSegment> segment;
    std::vector<PatchSegment> pendingSegments; // handed over since the last buffer hand-over
    BlockPtr vertexControl;
    std::unique_ptr<GrowableArea> fences;
    // Vertex-data areas handed out, the current one last; each area left behind is retired at the
    // stamp of the last buffer handed over while it was current.
    struct VertexArea
    {
        BlockPtr block;
        uint32_t retired = 0;
    };
    std::vector<VertexArea> vertexAreas;
    // Areas handed out since the previous buffer hand-over (their blocks' data): its draws may read them.
    std::vector<const uint8_t*> areasSinceHandOver;
    uint32_t lastSubmitted = 0;
    bool anySubmitted = false;
};

struct Page
{
    GpuPage info;
};

// An object's kernel-shared header as the driver lays it out; the driver writes the fields named here
// (the use word only by atomic adds).
struct SharedHeader
{
    uint32_t identifier;  // 0
    uint32_t reserved4;   // 4
    uint32_t stampKind6;  // 8: the last buffer handed over that uses a kind-6 object
    uint32_t stampKind29; // 12: the same for kinds 2, 8 and 9
    int32_t useWord;      // 16: users in the upper 16 bits
    uint8_t held;         // 20: the client's
    uint8_t stateBits;    // 21: what an unpurge found (kStateContentsLost, kStateContentsDiscarded)
    uint8_t kind;         // 22
    uint8_t reserved23[41];
};
static_assert(sizeof(SharedHeader) == kKernelSharedHeaderSize, "kernel-shared header size");
static_assert(offsetof(SharedHeader, stampKind6) == 8 && offsetof(SharedHeader, stampKind29) == 12 &&
                  offsetof(SharedHeader, useWord) == 16 && offsetof(SharedHeader, stateBits) == 21 &&
                  offsetof(SharedHeader, kind) == 22,
              "kernel-shared header layout");
constexpr uint8_t kStateContentsLost = 0x02, kStateContentsDiscarded = 0x20;

struct KObject
{
    KernelObject info;
    io_connect_t connection = 0;
    BlockPtr header;
    BlockPtr memory; // driver-owned memory (kinds 1, 2, 8)
    BlockPtr layout; // the layout block of kind 9
    // Purgeable state: volatile from a purge to the next unpurge, with the purge's mode, and the state
    // bits of what was taken back meanwhile (0 while not volatile).
    bool purged = false;
    uint32_t purgeMode = 0;
    uint8_t taken = 0;
    SharedHeader* Header() const { return reinterpret_cast<SharedHeader*>(header->data); }
};

struct Failure
{
    CallKind kind;
    uint32_t type;
    uint32_t selector;
    unsigned remaining;
    kern_return_t code;
    bool persistent = false; // every matching call from the nth on fails
};

struct MachFailure
{
    MachCall call;
    unsigned remaining;
    kern_return_t code;
    bool persistent = false;
};

struct MemoryEntry
{
    int fd = -1;
    uint64_t size = 0;
    int protection = 0;
    int cacheMode = 0;
};

struct VmMapping
{
    uint64_t size = 0;
    uint32_t port = 0;
};

struct PreferenceValue
{
    bool isText = false;
    long value = 0;
    std::string text;
};

struct State
{
    std::mutex mutex;
    std::condition_variable completed; // signalled whenever the completed stamp moves

    uint32_t nextPort = 0x1000;
    std::vector<Accelerator> accelerators;
    std::map<io_connect_t, std::unique_ptr<Connection>> connections;
    std::vector<Call> calls;
    std::vector<Failure> failures;
    struct Hook
    {
        uint32_t connectionType, selector;
        ksim::MethodHook run;
    };
    std::shared_ptr<const Hook> methodHook;
    std::shared_ptr<const ksim::HandOverHook> handOverHook;

    // Pages every connection shares.
    BlockPtr statusPage;
    BlockPtr statisticsPage;

    // Submission.
    uint32_t nextStamp = 1;
    uint32_t lastSubmitted = 0;
    bool anySubmitted = false;
    Completion policy = Completion::Immediate;
    uint32_t lag = 0;
    unsigned busyTimeoutMs = 0;
    uint32_t bufferDwords = 16384;
    uint32_t segmentDwords = 4096;
    uint8_t bufferFlags = 0;
    uint8_t bufferFill = 0;
    uint8_t objectFill = 0;
    uint32_t nextSegmentId = 1;
    std::vector<SubmittedBuffer> submitted;
    struct GpuWrite
    {
        uint32_t stamp;
        uint64_t gpu;
        uint64_t value;
    };
    std::vector<GpuWrite> pendingWrites; // pipe-control writes made when their buffer completes
    struct UserDrop
    {
        uint32_t stamp;
        uint32_t identifier;
    };
    std::vector<UserDrop> pendingDrops; // object users a buffer holds, taken off when it completes
    std::vector<PatchSegment> handedSegments;
    // Memory each handed-over buffer uses until its stamp completes (see ReuseViolation).
    struct GpuUse
    {
        uint32_t stamp = 0;
        io_connect_t connection = 0;
        std::string what;
        uint64_t host = 0, bytes = 0;   // host range (0 bytes: none left to the CPU)
        uint64_t gpu = 0, gpuBytes = 0; // GPU range (0 bytes: none)
        bool watched = false;           // bytes compared at completion
        bool hashed = false;
        uint64_t hash = 0;
        std::set<std::string> reported; // actions already recorded
        GpuUse(uint32_t stamp_, io_connect_t connection_, std::string what_, uint64_t host_ = 0,
               uint64_t bytes_ = 0, uint64_t gpu_ = 0, uint64_t gpuBytes_ = 0)
            : stamp(stamp_), connection(connection_), what(std::move(what_)), host(host_), bytes(bytes_),
              gpu(gpu_), gpuBytes(gpuBytes_)
        {
        }
    };
    std::vector<GpuUse> gpuUses;
    std::set<uint32_t> heapObjects; // objects named as state heaps: written by the CPU while in use
    std::vector<ReuseViolation> reuseViolations;

    // Memory.
    uint64_t nextGpu = 0x00100000;
    std::map<uint64_t, std::pair<uint64_t, uint64_t>> gpuRanges; // GPU start -> (host start, size)
    std::map<uint64_t, uint64_t> freeGpu; // GPU addresses given back: start -> span, reused once the rest is spent
    uint32_t fenceBytes = 4096;
    uint32_t vertexAreaBytes = 65536;
    uint32_t nextVertexHandle = 1;
    std::vector<Mapping> mappings;
    std::vector<Page> pages;
    uint64_t nextPageHandle = 0x100;
    std::vector<std::unique_ptr<KObject>> objects;
    uint32_t nextObjectId = 1;
    std::map<uint32_t, uint64_t> registerCounters;

    // Method answers.
    std::vector<uint8_t> workarounds;
    uint32_t nextTraceId = 1;
    std::map<uint64_t, SurfaceConfig> surfaces;
    std::vector<uint32_t> attachAnswer;
    std::map<std::pair<io_connect_t, uint32_t>, DrawableBufferPixels> drawableBuffers;

    // Other stand-ins.
    std::map<std::pair<std::string, std::string>, PreferenceValue> preferences;
    std::set<const void*> cfObjects;
    size_t invalidCFReleases = 0;
    std::vector<TraceEvent> traces;
    std::vector<std::pair<unsigned, int>> traceFailures;
    std::map<uint32_t, MemoryEntry> memoryEntries;
    std::map<uint64_t, VmMapping> vmMappings;
    std::vector<MachFailure> machFailures;
    std::vector<MachCall> machCalls; // every Mach memory call in order
    std::vector<Flush> flushes;
    std::vector<const void*> terminated;
    bool recordImageCalls = false;
    std::vector<ImageCall> imageCalls;
    std::map<uint32_t, std::unique_ptr<IOSurfaceObject>> ioSurfaces;
    std::vector<IOSurfaceBind> ioSurfaceBinds;
    uint32_t cpuCapabilities = 0x2; // kCache64

    State();
};

State& S();

// Helpers used across the driver's files; the caller holds S().mutex.
uint32_t NewPort(State& s);
BlockPtr NewBlock(State& s, size_t bytes, bool withGpu);
uint64_t NewGpuRange(State& s, uint64_t host, uint64_t size); // 0 when the 4 GiB space is used up
void ForgetGpuRange(State& s, uint64_t gpu);
uint8_t* HostOfGpu(State& s, uint64_t gpu, uint64_t bytes); // null unless the whole span is known
Accelerator* FindAccelerator(State& s, io_service_t service);
Connection* FindConnection(State& s, io_connect_t c);
void ReleaseConnectionResources(State& s, Connection& c);
void ResetMemory(State& s);
void ResetPlatform(State& s); // preferences, CF objects, Mach, traces, flushes
bool StampDone(const State& s, uint32_t stamp);
uint32_t CompletedLocked(const State& s);
void SetCompletedLocked(State& s, uint32_t stamp); // wakes waiters
bool TakeMachFailure(State& s, MachCall call, kern_return_t& code);
// Kernel objects as the submission reads them: the live object of an identifier (null when none),
// its bytes (the process memory of kinds 6 and 9, the driver memory otherwise), and one user taken off
// (the object ends at zero).
KObject* FindLiveObject(State& s, uint32_t identifier);
uint8_t* ObjectBytes(KObject& o, uint64_t& size);
void DropObjectUser(State& s, KObject& o);
// Reuse checks (Reuse.cpp). NoteUse records memory a buffer uses; WatchUses takes the bytes of a
// buffer's watched uses when it is still running after hand-over; CheckReuse records a violation for
// every running use the host range overlaps (none with a null action) and forgets the host range of
// every use it overlaps, that memory going away;
// RewatchRange takes the bytes again after the GPU wrote there; RetireUses compares and drops the
// uses of buffers up to a newly completed stamp; GpuRangeInUse tells whether a running buffer uses
// GPU addresses in a range.
void NoteUse(State& s, State::GpuUse use);
void WatchUses(State& s, uint32_t stamp);
void CheckReuse(State& s, const char* action, uint64_t host, uint64_t bytes);
void RewatchRange(State& s, uint64_t host, uint64_t bytes);
void RetireUses(State& s, uint32_t completed);
bool GpuRangeInUse(const State& s, uint64_t gpu, uint64_t bytes);
// Host range of an object's memory (kinds 6 and 9: the process range), 0 bytes when none.
void ObjectRange(const KObject& o, uint64_t& host, uint64_t& bytes);
// The failure switch: true (and the code) when this call is the one set to fail.
bool TakeFailure(State& s, CallKind kind, uint32_t type, uint32_t selector, kern_return_t& code);

// Arguments of one method call as the dispatcher hands them to a handler.
struct MethodArgs
{
    const uint64_t* in;
    const uint8_t* structIn;
    uint64_t* out;
    uint8_t* structOut;
    size_t structOutSize;
    std::unique_lock<std::mutex>* lock; // held; waits release it while they block
};
using Handler = kern_return_t (*)(State&, Connection&, const MethodArgs&);

// Handlers, grouped by file.
kern_return_t MapContextMemory(State& s, Connection& c, uint32_t type, uint64_t& address, uint64_t& size);
kern_return_t HandleCreateObject(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleReleaseObject(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleWriteBackObject(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleWriteBackObjectShort(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleStatusPage(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleStatisticsPage(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleVertexArea(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleRegisterPage(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleUnregisterPage(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleNextCommandBuffer(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleNextPatchSegment(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleSharedWait(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleContextWait(State& s, Connection& c, const MethodArgs& a);
kern_return_t HandleFinish(State& s, Connection& c, const MethodArgs& a);

} // namespace ksim::detail
