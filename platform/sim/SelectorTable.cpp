// Simulated kernel driver: the method selector table of every connection type, the checks of
// the counts and sizes a caller passes, IOConnectCallMethod, and the handlers of the selectors
// that only record or answer from configuration (device information, surfaces, pass-through
// values, workaround table, trace identifier, counters).
#include <algorithm>
#include <initializer_list>

#include "platform/sim/State.h"

namespace ksim::detail
{
namespace
{

// For selectors that need no more than the dispatcher's checks of counts and sizes. The call still
// lands in the call log with its inputs.
kern_return_t Ok(State&, Connection&, const MethodArgs&)
{
    return kIOReturnSuccess;
}

kern_return_t DeviceInfo(State& s, Connection& c, const MethodArgs& a)
{
    Accelerator* acc = FindAccelerator(s, c.service);
    if (!acc)
        return kIOReturnNotOpen;
    // Five words fit because the table row asks for exactly five output scalars, and
    // IOConnectCallMethod sizes a.out from that row.
    std::copy(acc->config.deviceWords, acc->config.deviceWords + 5, a.out);
    return kIOReturnSuccess;
}

kern_return_t OpenShared(State&, Connection& c, const MethodArgs&)
{
    // Rows marked needsSharedOpen are refused with kIOReturnNotOpen until this flag is set on the
    // same connection.
    c.sharedOpen = true;
    return kIOReturnSuccess;
}

// An id that was not configured reads as a default SurfaceConfig, so the describing selectors
// succeed for it instead of failing. Using find rather than operator[] keeps such a lookup from
// adding an entry to the map.
const SurfaceConfig& SurfaceOf(State& s, uint64_t id)
{
    static const SurfaceConfig unknown;
    auto it = s.surfaces.find(id);
    return it == s.surfaces.end() ? unknown : it->second;
}

kern_return_t DescribeSurface(State& s, Connection&, const MethodArgs& a)
{
    const SurfaceConfig& sc = SurfaceOf(s, a.in[0]);
    std::copy(sc.info, sc.info + 5, a.out);
    return kIOReturnSuccess;
}

kern_return_t SurfaceInfo(State& s, Connection&, const MethodArgs& a)
{
    const SurfaceConfig& sc = SurfaceOf(s, a.in[0]);
    std::copy(sc.info, sc.info + 3, a.out);
    return kIOReturnSuccess;
}

kern_return_t AttachDrawable(State& s, Connection& c, const MethodArgs& a)
{
    uint32_t in[10];
    std::memcpy(in, a.structIn, sizeof in);
    uint32_t out[10] = {};
    // A configured answer replaces the whole computation, including the argument check below.
    // SetAttachAnswer stores either nothing or exactly ten words, so the copy fills out without
    // running past it.
    if (!s.attachAnswer.empty())
        std::copy(s.attachAnswer.begin(), s.attachAnswer.end(), out);
    else
    {
        auto it = s.surfaces.find(in[0]);
        // For a configured surface, in[2] must equal the low four bits of info[0] or be all ones.
        // With info[0] = 0x25, the values 5 and 0xFFFFFFFF pass and 4 is refused. An unknown
        // surface skips this check.
        if (it != s.surfaces.end() && in[2] != 0xFFFFFFFFu && in[2] != (it->second.info[0] & 0xF))
            return kIOReturnBadArgument;
        const SurfaceConfig& sc = SurfaceOf(s, in[0]);
        Accelerator* acc = FindAccelerator(s, c.service);
        out[0] = acc ? static_cast<uint32_t>(acc->config.deviceWords[0]) : 0;
        out[1] = acc ? static_cast<uint32_t>(acc->config.deviceWords[2]) : 0;
        out[3] = sc.width;
        out[4] = sc.height;
        out[7] = sc.buffersMade ? 1u : 0u;
        // Only the bits in the mask are echoed: in[1] = 0x800011 gives 0x10. Words 2, 5, 6 and 9
        // are not set here and stay 0.
        out[8] = in[1] & 0x7F0010u;
    }
    std::memcpy(a.structOut, out, sizeof out);
    return kIOReturnSuccess;
}

kern_return_t Workarounds(State& s, Connection&, const MethodArgs& a)
{
    std::memcpy(a.structOut, s.workarounds.data(), 70);
    return kIOReturnSuccess;
}

kern_return_t TraceId(State& s, Connection&, const MethodArgs& a)
{
    // Post-increment, so the value given to SetNextTraceId is itself the first one handed out:
    // after setting 7, two calls answer 7 and then 8.
    a.out[0] = s.nextTraceId++;
    return kIOReturnSuccess;
}

kern_return_t CounterControl(State&, Connection&, const MethodArgs& a)
{
    // Commands 1 (sample), 2 (start), 3 (stop) are accepted; the answer is 0.
    uint32_t command = Load32(a.structIn, 0);
    if (command < 1 || command > 3)
        return kIOReturnBadArgument;
    Store32(a.structOut, 0, 0);
    return kIOReturnSuccess;
}

kern_return_t RegisterCounter(State& s, Connection&, const MethodArgs& a)
{
    uint32_t index = Load32(a.structIn, 12);
    auto it = s.registerCounters.find(index);
    Store64(a.structOut, 0, 0);
    // A counter without a configured value reads as 0 and the call still succeeds. The value goes
    // in the second half of the 16-byte answer.
    Store64(a.structOut, 8, it == s.registerCounters.end() ? 0 : it->second);
    return kIOReturnSuccess;
}

// Copies a rectangle of configured pixels straight to the address inside the input structure. This
// output bypasses the dispatcher's local copies, so every check has to pass before the first byte
// is written.
kern_return_t WritePixels(State& s, Connection& c, const MethodArgs& a)
{
    const uint32_t x = Load32(a.structIn, 0), y = Load32(a.structIn, 4), width = Load32(a.structIn, 8),
                   height = Load32(a.structIn, 12), buffer = Load32(a.structIn, 16), rowBytes = Load32(a.structIn, 20);
    uint64_t address;
    std::memcpy(&address, a.structIn + 24, sizeof address);
    // Pixels are stored per connection and buffer index, so a buffer configured for one connection
    // is not found through another.
    auto it = s.drawableBuffers.find({c.handle, buffer});
    if (it == s.drawableBuffers.end())
        return kIOReturnBadArgument;
    const DrawableBufferPixels& b = it->second;
    const uint64_t bpp = b.bytesPerPixel;
    // The sums are made in 64 bits because they would wrap in 32: x = 0xFFFFFFFF with width 2
    // would give 1 and pass. The size test covers a configuration whose byte vector is shorter
    // than its width and height claim.
    if (uint64_t(x) + width > b.width || uint64_t(y) + height > b.height || rowBytes < width * bpp || !address ||
        b.bytes.size() < uint64_t(b.width) * b.height * bpp)
        return kIOReturnBadArgument;
    uint8_t* to = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
    // Source rows are packed b.width pixels apart, destination rows rowBytes apart, and the bytes
    // between them are left untouched. With b.width 100, 4 bytes per pixel, x 10 and y 2, copying
    // starts at source byte (2 * 100 + 10) * 4 = 840.
    for (uint32_t row = 0; row < height; ++row)
        std::memcpy(to + uint64_t(row) * rowBytes, b.bytes.data() + ((uint64_t(y) + row) * b.width + x) * bpp,
                    width * bpp);
    return kIOReturnSuccess;
}

// One selector a connection type accepts. The scalar fields count 64-bit values and the struct
// fields count bytes; the caller has to match all four exactly.
struct Row
{
    uint32_t type, selector, scalarIn, structIn, scalarOut, structOut;
    Handler handler;
    const char* name;
    bool needsSharedOpen;
};

constexpr uint32_t kShared = kConnectionShared, kContext = kConnectionContext, kSurface = kConnectionSurface;

// The handlers index their arguments without checking sizes, so the counts here are what keeps
// those accesses in range. Change a row together with its handler. Each type and selector pair
// should appear once, because FindRow stops at the first match.
const Row kTable[] = {
    // Device and shared connection (type 4).
    {kShared, 0, 0, 0, 0, 0, OpenShared, "open shared client", false},
    {kShared, 1, 0, 0, 5, 0, DeviceInfo, "device information", false},
    {kShared, 2, 1, 0, 5, 0, DescribeSurface, "describe surface", true},
    {kShared, 4, 1, 0, 0, 0, HandleSharedWait, "wait for stamp", true},
    {kShared, 5, 0, 108, 0, 20, HandleCreateObject, "create kernel object", true},
    {kShared, 6, 1, 0, 0, 0, HandleReleaseObject, "release kernel object", true},
    {kShared, 7, 0, 24, 0, 0, HandleWriteBackObject, "write back object", true},
    {kShared, 8, 0, 0, 0, 8, HandleStatusPage, "status page", true},
    {kShared, 9, 0, 0, 0, 8, HandleStatisticsPage, "statistics page", true},
    {kShared, 10, 0, 4, 0, 4, CounterControl, "vendor counter control", true},
    {kShared, 11, 0, 4, 0, 0, HandleWriteBackObjectShort, "write back object (short form)", true},
    // Context connection (type 1).
    {kContext, 0, 4, 0, 0, 0, Ok, "bind surface", false},
    {kContext, 1, 4, 0, 0, 0, Ok, "swap rectangle", false},
    {kContext, 2, 2, 0, 0, 0, Ok, "private values 222 and 203", false},
    {kContext, 4, 1, 0, 3, 0, SurfaceInfo, "surface information", false},
    {kContext, 5, 0, 32, 0, 0, WritePixels, "read drawable pixels", false},
    {kContext, 6, 0, 0, 0, 0, HandleFinish, "finish", false},
    {kContext, 7, 1, 0, 0, 0, HandleContextWait, "wait for stamp", false},
    {kContext, 8, 1, 0, 0, 0, Ok, "private value 500", false},
    {kContext, 9, 1, 0, 0, 0, Ok, "private value 668/669", false},
    {kContext, 10, 1, 0, 0, 0, Ok, "private value 306", false},
    {kContext, 11, 0, 40, 0, 40, AttachDrawable, "attach drawable", false},
    {kContext, 12, 0, 0, 0, 0, Ok, "reclaim", false},
    {kContext, 13, 0, 0, 0, 12, HandleVertexArea, "next vertex-data area", false},
    {kContext, 14, 2, 0, 0, 0, Ok, "private value 9613", false},
    {kContext, 15, 1, 0, 0, 0, Ok, "private value 984", false},
    {kContext, 16, 1, 0, 0, 24, HandleNextCommandBuffer, "next command buffer", false},
    {kContext, 17, 1, 0, 0, 12, HandleNextPatchSegment, "next patch-list segment", false},
    {kContext, 19, 0, 16, 0, 16, HandleRegisterPage, "register GPU page", false},
    {kContext, 20, 0, 8, 0, 0, HandleUnregisterPage, "unregister GPU page", false},
    {kContext, 23, 0, 70, 0, 70, Workarounds, "workaround table", false},
    {kContext, 27, 0, 0, 1, 0, TraceId, "trace identifier", false},
    {kContext, 28, 0, 24, 0, 16, RegisterCounter, "register counter", false},
    // Surface connection (type 0).
    {kSurface, 7, 2, 0, 0, 0, Ok, "prepare drawable surface", false},
};

// A null result makes the dispatcher answer kIOReturnUnsupported.
const Row* FindRow(uint32_t type, uint32_t selector)
{
    for (const Row& r : kTable)
        if (r.type == type && r.selector == selector)
            return &r;
    return nullptr;
}

} // namespace
} // namespace ksim::detail

using namespace ksim::detail;

namespace ksim
{

std::vector<SelectorInfo> SelectorTable()
{
    std::vector<SelectorInfo> out;
    for (const Row& r : kTable)
        out.push_back({r.type, r.selector, r.scalarIn, r.structIn, r.scalarOut, r.structOut, r.name});
    return out;
}

// Lists the codes a given call can be made to fail with: two that apply to every kind, then those
// of the kind, and for methods those of the selector. Shared selector 4 gives kIOReturnError,
// kIOReturnKillClient, kIOReturnNotOpen and kIOReturnTimeout.
std::vector<kern_return_t> FailureCodes(CallKind kind, uint32_t connectionType, uint32_t selector)
{
    std::vector<kern_return_t> codes = {kIOReturnError, kIOReturnKillClient};
    const auto add = [&](std::initializer_list<kern_return_t> more) { codes.insert(codes.end(), more); };
    switch (kind)
    {
    case CallKind::Open:
        add({kIOReturnBadArgument, kIOReturnNotOpen, kIOReturnUnsupported});
        break;
    case CallKind::Close:
        add({kIOReturnNotOpen});
        break;
    case CallKind::AddClient:
        add({kIOReturnNotOpen, kIOReturnBadArgument});
        break;
    case CallKind::MapMemory:
        add({kIOReturnNoMemory, kIOReturnBadArgument});
        break;
    case CallKind::Method:
    {
        // What every method answers for a closed connection; then the handlers' own refusals.
        add({kIOReturnNotOpen});
        struct Codes
        {
            uint32_t type, selector;
            kern_return_t codes[3]; // 0 ends the list
        };
        // Kept by hand beside the handlers: shared selector 10 lists kIOReturnBadArgument because
        // CounterControl refuses commands outside 1 to 3. A handler that gains a new refusal needs
        // its code added here.
        static const Codes kCodes[] = {
            {kShared, 4, {kIOReturnTimeout}},
            {kShared, 5, {kIOReturnBadArgument, kIOReturnNoResources, kIOReturnNoMemory}},
            {kShared, 6, {kIOReturnBadArgument}},
            {kShared, 10, {kIOReturnBadArgument}},
            {kShared, 11, {kIOReturnBadArgument}},
            {kContext, 5, {kIOReturnBadArgument}},
            {kContext, 6, {kIOReturnTimeout}},
            {kContext, 7, {kIOReturnTimeout}},
            {kContext, 11, {kIOReturnBadArgument}},
            {kContext, 13, {kIOReturnNoMemory}},
            {kContext, 16, {kIOReturnBadArgument, kIOReturnNoMemory}},
            {kContext, 17, {kIOReturnBadArgument, kIOReturnNoMemory}},
            {kContext, 19, {kIOReturnBadArgument, kIOReturnNoResources}},
            {kContext, 20, {kIOReturnBadArgument}},
        };
        // Array elements not named in an entry are zero, which equals kIOReturnSuccess, so the
        // inner test skips them. A selector without an entry adds nothing to the general codes.
        for (const Codes& c : kCodes)
            if (c.type == connectionType && c.selector == selector)
                for (kern_return_t code : c.codes)
                    if (code != kIOReturnSuccess)
                        codes.push_back(code);
        break;
    }
    }
    return codes;
}

void SetWorkaroundTable(const std::vector<uint8_t>& bytes70)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Filling with zeros first keeps the table at 70 bytes, the amount Workarounds copies. Ten
    // bytes of input leave 60 zeros behind them, and input beyond 70 bytes is ignored.
    s.workarounds.assign(70, 0);
    std::copy_n(bytes70.begin(), std::min<size_t>(70, bytes70.size()), s.workarounds.begin());
}

void SetNextTraceId(uint32_t id)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.nextTraceId = id;
}

void SetSurface(uint64_t surfaceId, const SurfaceConfig& config)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.surfaces[surfaceId] = config;
}

void SetDrawableBuffer(io_connect_t connection, uint32_t buffer, const DrawableBufferPixels& pixels)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.drawableBuffers[{connection, buffer}] = pixels;
}

// An empty vector removes the fixed answer, and AttachDrawable computes its own again. Any other
// input is padded or cut to ten words: three words are followed by seven zeros.
void SetAttachAnswer(const std::vector<uint32_t>& words10)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.attachAnswer.clear();
    if (!words10.empty())
    {
        s.attachAnswer.assign(10, 0);
        std::copy_n(words10.begin(), std::min<size_t>(10, words10.size()), s.attachAnswer.begin());
    }
}

// There is one hook at a time, so setting another replaces it, and an empty function removes it.
void SetMethodHook(uint32_t connectionType, uint32_t selector, MethodHook hook)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A new object is made instead of changing the old one, because a call in progress may be
    // running the old hook outside the lock and holds its own reference to it.
    if (hook)
        s.methodHook = std::make_shared<const State::Hook>(State::Hook{connectionType, selector, std::move(hook)});
    else
        s.methodHook.reset();
}

void SetRegisterCounter(uint32_t index, uint64_t value)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.registerCounters[index] = value;
}

} // namespace ksim

// Runs a matching hook, logs the inputs, then goes through the checks in a fixed order, where the
// first that fails decides the result. Only a call that passes them all reaches its handler.
extern "C" kern_return_t IOConnectCallMethod(io_connect_t connection, uint32_t selector,
                                             const uint64_t* input, uint32_t inputCnt,
                                             const void* inputStruct, size_t inputStructCnt, uint64_t* output,
                                             uint32_t* outputCnt, void* outputStruct, size_t* outputStructCnt)
{
    State& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    // This copy of the shared pointer keeps the hook alive while the lock is released, even if
    // SetMethodHook replaces it meanwhile.
    if (const std::shared_ptr<const State::Hook> hook = s.methodHook)
    {
        const Connection* hooked = FindConnection(s, connection);
        if (hooked && hooked->type == hook->connectionType && selector == hook->selector)
        {
            // The hook runs unlocked because the setters here take the same non-recursive mutex,
            // so calling one from inside the hook would otherwise deadlock.
            lock.unlock();
            hook->run(connection, selector);
            lock.lock();
        }
    }
    // Looked up again after the hook, which may have closed the connection while the lock was
    // free; the earlier pointer must not be used here.
    Connection* c = FindConnection(s, connection);
    uint32_t type = c ? c->type : ksim::kAnyType;

    ksim::Call call{
        ksim::CallKind::Method, c ? c->service : 0, connection, type, selector, {}, {}, {}, {}, 0};
    // Inputs are recorded before any check, so the log also shows what a refused call passed.
    if (input && inputCnt)
        call.scalarIn.assign(input, input + inputCnt);
    if (inputStruct && inputStructCnt)
        call.structIn.assign(static_cast<const uint8_t*>(inputStruct),
                             static_cast<const uint8_t*>(inputStruct) + inputStructCnt);

    const Row* row = c ? FindRow(type, selector) : nullptr;
    // A missing count pointer means zero outputs. The counts are not written back; on success they
    // already equal the row's values.
    uint32_t wantScalarOut = outputCnt ? *outputCnt : 0;
    size_t wantStructOut = outputStructCnt ? *outputStructCnt : 0;
    kern_return_t result = kIOReturnSuccess;
    // Asked before everything else, so a planned failure wins even over a closed connection or
    // wrong counts. The empty branch leaves result as TakeFailure set it.
    if (TakeFailure(s, ksim::CallKind::Method, type, selector, result))
    {
    }
    else if (!c)
        result = kIOReturnNotOpen;
    else if (!row)
        result = kIOReturnUnsupported;
    else if (inputCnt != row->scalarIn || (inputCnt && !input) || inputStructCnt != row->structIn ||
             (inputStructCnt && !inputStruct) || wantScalarOut != row->scalarOut ||
             (row->scalarOut && !output) || wantStructOut != row->structOut ||
             (row->structOut && !outputStruct))
        result = kIOReturnBadArgument;
    else if (row->needsSharedOpen && !c->sharedOpen)
        result = kIOReturnNotOpen;
    else
    {
        // Handlers write into local copies so that a refused call leaves the caller's outputs alone.
        std::vector<uint64_t> scalars(row->scalarOut, 0);
        std::vector<uint8_t> bytes(row->structOut, 0);
        // Starting from the caller's own bytes means that any part of the output a handler does
        // not write comes back unchanged.
        if (row->structOut)
            std::memcpy(bytes.data(), outputStruct, row->structOut);
        std::vector<uint8_t> structIn(call.structIn);
        // The lock goes along so that a handler that waits can release it and let other threads
        // in.
        MethodArgs args{input, structIn.data(), scalars.data(), bytes.data(), bytes.size(), &lock};
        result = row->handler(s, *c, args);
        // A wait may have let another thread close the connection; nothing below touches it.
        if (result == kIOReturnSuccess)
        {
            // With no output scalars the source is empty, so a null output, which the checks allow
            // in that case, is not written to.
            std::copy(scalars.begin(), scalars.end(), output);
            if (!bytes.empty())
                std::memcpy(outputStruct, bytes.data(), bytes.size());
            call.scalarOut = scalars;
            call.structOut = bytes;
        }
    }
    call.result = result;
    // Refused calls are logged too. An entry is added when its call ends, so a call that waited
    // can appear after calls that began later.
    s.calls.push_back(std::move(call));
    return result;
}
