// Control of the simulated kernel graphics driver that answers the IOKit user-client calls:
// accelerators, the call log, the failure switch, the status page and completion policy,
// submitted command buffers, GPU memory, kernel objects, preferences and trace records.
// For tests and the host program; the plug-in never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/GLImage.h"
#include "platform/IOKit.h"
#include "platform/IOSurface.h"

namespace ksim
{

// Device word 0 bits.
constexpr uint64_t kDeviceGen575 = 1u << 20, kDeviceGen6 = 1u << 21;

// Connection types.
constexpr uint32_t kConnectionSurface = 0, kConnectionContext = 1, kConnectionShared = 4;
// Mapped memory types of the context connection.
constexpr uint32_t kMemoryVertexControl = 3, kMemoryFenceSlots = 4;

// Wildcards for FailCall.
constexpr uint32_t kAnyType = 0xFFFFFFFFu, kAnySelector = 0xFFFFFFFFu;

struct AcceleratorConfig
{
    uint32_t displayMask = 1;
    uint64_t deviceWords[5] = {};
};

// Forget accelerators, connections, memory, logs, failures, preferences, policy.
void Reset();
// A new accelerator service; the handle is non-zero.
io_service_t AddAccelerator(const AcceleratorConfig&);
// The display mask the host reports for a service (0 for an unknown one).
uint32_t DisplayMask(io_service_t service);

enum class CallKind
{
    Open,
    Close,
    Method,
    MapMemory,
    AddClient
};

struct Call
{
    CallKind kind;
    io_service_t service;
    io_connect_t connection;
    uint32_t connectionType;
    uint32_t selector; // method selector, or memory type for MapMemory, or type for Open; 0 otherwise
    std::vector<uint64_t> scalarIn;
    std::vector<uint8_t> structIn;
    std::vector<uint64_t> scalarOut;
    std::vector<uint8_t> structOut;
    kern_return_t result;
    io_connect_t client = 0; // AddClient: the connection joined to `connection`
    std::thread::id thread = std::this_thread::get_id(); // the calling thread
};

std::vector<Call> Calls(); // every call in order
size_t CallCount();        // Calls().size() without the copy
void ClearCalls();
// Calls of one kind and, for Method, one selector on one connection type (wildcards allowed).
std::vector<Call> CallsOf(CallKind kind, uint32_t connectionType = kAnyType,
                          uint32_t selector = kAnySelector);

// The nth (1 = next) matching call fails with code and has no other effect, except that a failed
// close still closes the connection (the client's port is gone once it is closed).
// connectionType and selector may be wildcards. For Open the selector is the requested type.
void FailCall(CallKind kind, uint32_t connectionType, uint32_t selector, unsigned nth, kern_return_t code);
// As FailCall, but every matching call from the nth on fails, until ClearFailures or Reset.
void FailCallFrom(CallKind kind, uint32_t connectionType, uint32_t selector, unsigned nth, kern_return_t code);
void ClearFailures();
// The codes a call of the kind (for Method: of the connection type and selector; for Open: of the
// type) can be failed with to stand for this driver's own refusals of it: IOKit's general error and
// the kill code for every call (final only for context selectors 16 and 17), and each code the
// driver answers for that call when it refuses a request (no memory, no resources, bad argument,
// not open, timeout). The general error first.
std::vector<kern_return_t> FailureCodes(CallKind kind, uint32_t connectionType, uint32_t selector);

// Run on the calling thread before a method call of the connection type and selector is handled,
// outside the driver's lock (a test may hold a thread there while others call); an empty hook
// removes it. Reset removes it too.
using MethodHook = std::function<void(io_connect_t connection, uint32_t selector)>;
void SetMethodHook(uint32_t connectionType, uint32_t selector, MethodHook hook);

size_t OpenConnectionCount(); // connections opened and not closed (leak checks)
// Type of an open connection; kAnyType when it is not open.
uint32_t ConnectionType(io_connect_t connection);

// One row of the selector table.
struct SelectorInfo
{
    uint32_t connectionType;
    uint32_t selector;
    uint32_t scalarIn;
    uint32_t structIn;
    uint32_t scalarOut;
    uint32_t structOut;
    const char* name;
};
std::vector<SelectorInfo> SelectorTable();

// Preferences read by CFPreferencesGetAppIntegerValue.
void SetPreference(const char* domain, const char* key, long value);
// A value stored as text: it reads as an integer when the whole text is one, else not valid.
void SetPreferenceString(const char* domain, const char* key, const char* text);
void ClearPreference(const char* domain, const char* key);
// CF objects created and not yet released (leak checks).
size_t LiveCFObjects();
size_t InvalidCFReleases(); // CFRelease calls on objects that are not live

// Status page: the completed stamp at byte 128.
constexpr size_t kStatusCompletedStampOffset = 128;
void SetCompletedStamp(uint32_t);
uint32_t CompletedStamp();
// Stamp that the next command buffer lent by context selector 16 carries (default 1).
void SetNextStamp(uint32_t);
uint32_t LastSubmittedStamp(); // stamp of the last buffer handed over (0 before any)

// How submitted work completes.
//  Immediate: a buffer is complete when it is handed over.
//  Lagged: the completed stamp trails the last handed-over stamp by `lag`; a wait on a
//          handed-over stamp completes it (and everything before it) at once.
//  Busy: nothing completes by itself; a wait blocks until another thread moves the completed
//        stamp or busy-wait timeout passes, then answers kIOReturnTimeout.
enum class Completion
{
    Immediate,
    Lagged,
    Busy
};
void SetCompletionPolicy(Completion policy, uint32_t lag = 0);
void SetBusyWaitTimeoutMs(unsigned ms); // default 0: a busy wait answers at once
// Completes everything handed over so far.
void CompleteAll();
// Takes back what the volatile objects (purged and not yet unpurged) hold, as the kernel does when memory
// runs short: the GPU copies of those whose purge mode has bit 4 (state bit 0x02, contents lost), and with
// Memory also the memory of those whose mode has bit 0 (0x20, contents discarded). The next unpurge
// reports it.
enum class Reclaim
{
    GpuCopies,
    Memory
};
void ReclaimVolatileObjects(Reclaim what);

// Sizes of the memory the driver lends a context (taking effect for the next buffer/segment).
void SetCommandBufferDwords(uint32_t dwords); // dwords after the 64-byte header (default 16384)
void SetPatchSegmentDwords(uint32_t dwords);  // whole segment, header included (default 4096)
void SetCommandBufferFlags(uint8_t flags);    // header byte 52 of buffers lent from now (default 0)
// Byte the command area of buffers lent from now is filled with (default 0), as reused driver
// memory would hold.
void SetCommandBufferFill(uint8_t fill);
// Byte the memory and layout blocks of kernel objects made from now are filled with (default 0: the
// zeroed pages the kernel hands out), as reused memory would hold.
void SetKernelObjectFill(uint8_t fill);

struct SubmittedBuffer
{
    io_connect_t connection;
    uint32_t stamp;
    std::vector<uint8_t> bytes;      // header and command area as handed over
    std::vector<uint32_t> patchList; // entry dwords of every segment of the buffer, end entry included
    uint32_t endType;                // opcode of the end entry (1-4), 0 when none was found
    uint64_t vertexArea = 0;         // GPU address of the connection's current vertex-data area (0: none)
    uint64_t vertexAreaBytes = 0;    // and its size
};
std::vector<SubmittedBuffer> SubmittedBuffers();
// Run on the handing-over thread once a command buffer is handed over (context selector 16): after
// the driver's hand-over actions on its entries and before the buffer completes, outside the driver's
// lock (a GPU model runs the buffer there on the memory it reads). The hook must not call the driver's
// methods. An empty hook removes it; Reset removes it too.
using HandOverHook = std::function<void(const SubmittedBuffer&)>;
void SetHandOverHook(HandOverHook hook);
void ClearSubmittedBuffers();
// The buffers one connection handed over, in order, taken out of the log (each context reads its
// own while others keep submitting).
std::vector<SubmittedBuffer> TakeSubmittedBuffers(io_connect_t connection);

struct PatchSegment
{
    io_connect_t connection;
    uint32_t identifier;
    std::vector<uint32_t> entries; // the `used` entry dwords at hand-over
};
std::vector<PatchSegment> HandedOverSegments(); // segments handed over by context selector 17 with 1

// Memory mapped with IOConnectMapMemory (context types 3 and 4); the MapMemory call log holds
// the address and size as its two scalar outputs.
struct Mapping
{
    io_connect_t connection;
    uint32_t type;
    uint64_t address;
    uint64_t size;
};
std::vector<Mapping> Mappings();
uint64_t StatusPageAddress();

// Client memory registered as GPU pages (context selectors 19/20).
struct GpuPage
{
    io_connect_t connection;
    uint64_t handle;
    uint64_t clientAddress;
    uint32_t size;
    uint64_t gpuAddress;
};
std::vector<GpuPage> GpuPages(); // live pages
// GPU address of a host address inside driver or registered memory; 0 when unknown.
uint64_t GpuAddressOf(const void* host);
// Bytes of driver memory and registered client memory that hold a GPU address now.
uint64_t GpuMemoryInUse();
// The GPU address ranges mapped now (driver memory, kernel objects, registered pages), lowest first.
struct GpuRange
{
    uint64_t gpu;
    uint64_t bytes;
};
std::vector<GpuRange> GpuRanges();
// Host address behind a GPU address; null when unknown.
void* HostAddressOfGpu(uint64_t gpu);
// A copy of GPU memory from gpu: maxBytes of it, or fewer where its mapping ends first; empty when
// nothing is mapped at gpu.
std::vector<uint8_t> ReadGpuMemory(uint64_t gpu, size_t maxBytes);
// A buffer's patch-list entries, read up to the end entry across the segments handed over for it,
// act at hand-over: a fence entry (0x2A) stores the buffer's stamp in its slot and clears the
// pending word; a pipe-control info entry (0x2B) writes its 64-bit value to its GPU address when the
// buffer completes (before the completed stamp moves); a buffer copy (0x25: destination object and
// offset, source object and offset, bytes) is made between the objects' memory; a sub-image upload
// (0x24) copies its staged rows from the scratch object into a standard object's level layout; every object an
// entry names gets the buffer's stamp in its header (word 8 for kind 6, word 12 for kinds 2, 8 and 9); a
// purge entry (0x05: identifier, mode) makes its object volatile, and an unpurge entry (0x06) of a volatile
// object writes its state byte (header byte 21) with what ReclaimVolatileObjects took back since the
// purge, 0 when nothing.
// The users the plug-in added for the buffer come off when the buffer completes (an object ends
// at zero): one per identifier in state-base-address entries (0x2F: two, three on generation 6),
// separate-stencil and hierarchical-depth entries (0x3E, 0x3F), sub-image uploads (0x24: texture and
// scratch object), mipmap generation (0x46), texture releases (0x35 naming an object), surface groups (0x34, 0x36, 0x37,
// 0x38: each surface's first dword), relocation entries (0x2C, 0x42, 0x43, 0x44: the page
// handle, payload dword 1), buffer copies (0x25: destination and source) and purge and unpurge
// entries (0x05, 0x06), and on the generation 4 family each vertex heap (memory kind 2) a
// vertex-buffer entry's records name (0x31, 0x32). Index-buffer entries name no object the driver reads.

// Memory that a handed-over buffer still uses, touched before the buffer's stamp completed: what a real
// GPU would read (or write) corrupted. A buffer uses the kernel objects its patch list names (their
// memory), the vertex-data areas current since the connection's previous hand-over, the targets of
// its pipe-control writes (8 bytes each) and its own command area. Recorded when such memory is
// released (shared selector 6, or the driver ending an object at zero users), unregistered (context
// selector 20), unmapped (mach_vm_deallocate) or handed out again (a vertex-data area, a GPU
// address), and when bytes the buffer reads, other than the state heaps that the state-base-address
// and relocation entries name, differ at completion from what they held at hand-over (a CPU write
// through a mapping; the buffers' own copies, uploads and pipe-control writes are followed).
// Each use is reported once per action.
struct ReuseViolation
{
    std::string action;      // "released", "unregistered", "unmapped", "handed out again", "overwritten"
    std::string what;        // e.g. "kernel object 7 (kind 8)", "vertex-data area", "pipe-control target"
    uint32_t stamp;          // of the buffer that uses it
    uint32_t completed;      // the completed stamp at that moment
    io_connect_t connection; // that handed the buffer over
};
std::vector<ReuseViolation> ReuseViolations();
void ClearReuseViolations();

// Kernel objects (shared selectors 5/6). Kind 1 names a drawable surface set with SetSurface and kind
// 2 an IOSurface plane (identifier at 0x28, plane or buffer code at 0x2C), each with driver memory of
// its size (the size word of the answer); kind 6 maps the process range at 0x38 of the length at 0x28
// (the data address at 0x30 inside it), kind 9 the range at 0x38 of the length at 0x30 with a layout block of its own; kind 8 gets
// driver memory of a 0xD24-byte layout block and the object bytes at 0x28, the block's address
// answered with the size word. Any other kind, or a missing name, range or length, is refused.
struct KernelObject
{
    uint32_t identifier;
    uint32_t kind;
    std::vector<uint8_t> descriptor; // the 108 bytes it was made from
    uint64_t headerAddress;          // its kernel-shared header
    uint64_t gpuAddress;
    bool released;
};
std::vector<KernelObject> KernelObjects();
size_t LiveKernelObjects();
constexpr size_t kKernelObjectDescriptorSize = 108;
constexpr size_t kKernelSharedHeaderSize = 64;

// Workaround table (context selector 23) answered from now on.
void SetWorkaroundTable(const std::vector<uint8_t>& bytes70);
// Trace identifier answered by context selector 27 for the next context (then rising).
void SetNextTraceId(uint32_t id);

// Surfaces named by identifier. Shared selector 2 answers info[0..4], context selector 4
// info[0..2] (low 4 bits of info[0]: the pixel format code). Context selector 11 answers the
// device flags, device word 2, 0, width, height, 0, 0, 1 (0 when the surface's buffers are not
// made), the given mode bits & 0x7F0010, 0; it
// refuses (kIOReturnBadArgument) a format word other than 0xFFFFFFFF that differs from the
// format code of a surface set here. Unknown surfaces answer zero info and 1024 x 768.
struct SurfaceConfig
{
    uint64_t info[5] = {};
    uint32_t width = 1024, height = 768;
    bool buffersMade = true;
};
void SetSurface(uint64_t surfaceId, const SurfaceConfig& config);
// Overrides the ten words that context selector 11 answers (empty: back to the default).
void SetAttachAnswer(const std::vector<uint32_t>& words10);

// The pixels of a context's drawable buffer (by buffer number) that context selector 5 copies: rows
// bottom first, width x bytesPerPixel bytes each. The request {x, y, width, height, buffer, row bytes,
// address} gets rows y .. y + height - 1 in that order, row bytes apart from the address; a buffer not
// set here, a rectangle leaving the buffer or row bytes below the rectangle's are refused
// (kIOReturnBadArgument) and nothing is written.
struct DrawableBufferPixels
{
    uint32_t width = 0, height = 0, bytesPerPixel = 0;
    std::vector<uint8_t> bytes;
};
void SetDrawableBuffer(io_connect_t connection, uint32_t buffer, const DrawableBufferPixels& pixels);
// Size of the fence-slot area (memory type 4) a context gets first (default 4096: 256 slots).
void SetFenceAreaBytes(uint32_t bytes);
// Size of each vertex-data area handed out by context selector 13 (default 65536).
void SetVertexAreaBytes(uint32_t bytes);
uint64_t StatisticsPageAddress();
// Value answered by context selector 28 for a register counter index (default 0).
void SetRegisterCounter(uint32_t index, uint64_t value);
// Kernel-shared header of a live object (null when there is none).
void* KernelObjectHeader(uint32_t identifier);
// The driver drops one user (-0x10000 on the use word) and ends the object at zero.
void DropKernelObjectUser(uint32_t identifier);

// Kernel trace calls.
struct TraceEvent
{
    int number;
    uint32_t code;
    uintptr_t args[4];
};
std::vector<TraceEvent> TraceEvents();
void FailTrace(unsigned nth, int result); // nth (1 = next) trace call answers result

// Mach memory: failure switch, call log and leak counts. FailMach fails the nth (1 = next) call of
// the kind once; FailMachFrom fails every call of the kind from the nth on. The log holds every call
// since Reset, failed ones included.
enum class MachCall
{
    MakeMemoryEntry,
    VmMap,
    VmDeallocate,
    PortDestroy
};
void FailMach(MachCall call, unsigned nth, kern_return_t code);
void FailMachFrom(MachCall call, unsigned nth, kern_return_t code);
std::vector<MachCall> MachCalls();
size_t LiveMemoryEntries();
size_t LiveVmMappings();
// Cache mode (MAP_MEM_*) a live entry was made with; -1 when unknown.
int MemoryEntryCacheMode(uint32_t port);

// Recorded data-cache flushes and image-processor ends.
struct Flush
{
    uintptr_t address;
    size_t length;
};
std::vector<Flush> DcacheFlushes();
// The CPU-capability word answered from now on (kCache* flags of platform/System.h; default kCache64).
void SetCpuCapabilities(uint32_t word);
std::vector<const void*> TerminatedProcessors();

// Image library: while recording is on, every conversion descriptor handed over is kept.
struct ImageCall
{
    const void* processor;
    const void* transferState;
    GLGProcessDescriptor descriptor;
};
void RecordImageCalls(bool on);
std::vector<ImageCall> ImageCalls();

// Shared memory surfaces: made by tests, named by identifier (kind-2 objects name it), freed at Reset.
struct IOSurfacePlane
{
    uint32_t bytesPerElement;
    uint32_t width, height;
};
struct IOSurfaceConfig
{
    uint32_t id;
    std::vector<IOSurfacePlane> planes;
};
IOSurfaceRef CreateIOSurface(const IOSurfaceConfig& config);
IOSurfaceRef FindIOSurface(uint32_t id); // null when none
// Bind calls in order; plane -1 for IOSurfaceBindAccel. Unknown surfaces are refused but recorded.
struct IOSurfaceBind
{
    IOSurfaceRef surface;
    uint32_t accelerator;
    uint32_t word;
    int32_t plane;
};
std::vector<IOSurfaceBind> IOSurfaceBinds();

} // namespace ksim
