// Simulated kernel driver: accelerators, connections of types 4, 1 and 0, joining a context to
// its shared group, the call log and the failure switch.
#include <algorithm>

#include "platform/sim/State.h"

namespace ksim::detail
{

State::State()
{
    workarounds.assign(70, 0);
}

State& S()
{
    static State state;
    return state;
}

uint32_t NewPort(State& s)
{
    return s.nextPort++;
}

Accelerator* FindAccelerator(State& s, io_service_t service)
{
    for (auto& a : s.accelerators)
        if (a.service == service)
            return &a;
    return nullptr;
}

Connection* FindConnection(State& s, io_connect_t c)
{
    auto it = s.connections.find(c);
    return it == s.connections.end() ? nullptr : it->second.get();
}

bool TakeFailure(State& s, CallKind kind, uint32_t type, uint32_t selector, kern_return_t& code)
{
    for (auto it = s.failures.begin(); it != s.failures.end(); ++it)
    {
        if (it->kind != kind || (it->type != kAnyType && it->type != type) ||
            (it->selector != kAnySelector && it->selector != selector))
            continue;
        if (it->remaining > 1)
        {
            --it->remaining;
            continue;
        }
        code = it->code;
        if (!it->persistent)
            s.failures.erase(it);
        return true;
    }
    return false;
}

namespace
{

void LogSimple(State& s, CallKind kind, io_service_t service, io_connect_t connection, uint32_t type,
               uint32_t selector, kern_return_t result, io_connect_t client = 0)
{
    Call call{kind, service, connection, type, selector, {}, {}, {}, {}, result, client};
    s.calls.push_back(std::move(call));
}

} // namespace
} // namespace ksim::detail

using namespace ksim::detail;

namespace ksim
{

void Reset()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [handle, c] : s.connections)
        ReleaseConnectionResources(s, *c);
    s.connections.clear();
    s.accelerators.clear();
    s.calls.clear();
    s.failures.clear();
    s.methodHook.reset();
    s.handOverHook.reset();
    s.nextStamp = 1;
    s.lastSubmitted = 0;
    s.anySubmitted = false;
    s.policy = Completion::Immediate;
    s.lag = 0;
    s.busyTimeoutMs = 0;
    s.bufferDwords = 16384;
    s.segmentDwords = 4096;
    s.bufferFlags = 0;
    s.bufferFill = 0;
    s.objectFill = 0;
    s.nextSegmentId = 1;
    s.submitted.clear();
    s.pendingWrites.clear();
    s.pendingDrops.clear();
    s.handedSegments.clear();
    s.gpuUses.clear();
    s.heapObjects.clear();
    s.reuseViolations.clear();
    s.workarounds.assign(70, 0);
    s.nextTraceId = 1;
    s.surfaces.clear();
    s.attachAnswer.clear();
    s.drawableBuffers.clear();
    s.registerCounters.clear();
    ResetMemory(s);
    ResetPlatform(s);
    s.completed.notify_all();
}

io_service_t AddAccelerator(const AcceleratorConfig& config)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    io_service_t service = NewPort(s);
    s.accelerators.push_back({service, config});
    return service;
}

uint32_t DisplayMask(io_service_t service)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Accelerator* a = FindAccelerator(s, service);
    return a ? a->config.displayMask : 0;
}

std::vector<Call> Calls()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls;
}

size_t CallCount()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.calls.size();
}

void ClearCalls()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
}

std::vector<Call> CallsOf(CallKind kind, uint32_t connectionType, uint32_t selector)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<Call> out;
    for (const Call& c : s.calls)
        if (c.kind == kind && (connectionType == kAnyType || c.connectionType == connectionType) &&
            (selector == kAnySelector || c.selector == selector))
            out.push_back(c);
    return out;
}

void FailCall(CallKind kind, uint32_t connectionType, uint32_t selector, unsigned nth, kern_return_t code)
{
    if (nth == 0)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failures.push_back({kind, connectionType, selector, nth, code});
}

void FailCallFrom(CallKind kind, uint32_t connectionType, uint32_t selector, unsigned nth, kern_return_t code)
{
    if (nth == 0)
        return;
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failures.push_back({kind, connectionType, selector, nth, code, true});
}

void ClearFailures()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failures.clear();
}

size_t OpenConnectionCount()
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.connections.size();
}

uint32_t ConnectionType(io_connect_t connection)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Connection* c = FindConnection(s, connection);
    return c ? c->type : kAnyType;
}

} // namespace ksim

extern "C"
{

    mach_port_t mach_task_self(void)
    {
        return 0x0103;
    }

    kern_return_t IOServiceOpen(io_service_t service, mach_port_t owningTask, uint32_t type,
                                io_connect_t* connect)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        kern_return_t result = kIOReturnSuccess;
        io_connect_t handle = 0;
        if (TakeFailure(s, ksim::CallKind::Open, type, type, result))
        {
        }
        else if (!connect || owningTask != mach_task_self())
            result = kIOReturnBadArgument;
        else if (!FindAccelerator(s, service))
            result = kIOReturnNotOpen;
        else if (type != ksim::kConnectionSurface && type != ksim::kConnectionContext &&
                 type != ksim::kConnectionShared)
            result = kIOReturnUnsupported;
        else
        {
            auto c = std::make_unique<Connection>();
            handle = NewPort(s);
            c->handle = handle;
            c->service = service;
            c->type = type;
            s.connections.emplace(handle, std::move(c));
        }
        if (connect && result == kIOReturnSuccess)
            *connect = handle;
        LogSimple(s, ksim::CallKind::Open, service, handle, type, type, result);
        return result;
    }

    kern_return_t IOServiceClose(io_connect_t connect)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        Connection* c = FindConnection(s, connect);
        uint32_t type = c ? c->type : ksim::kAnyType;
        io_service_t service = c ? c->service : 0;
        kern_return_t result = kIOReturnSuccess;
        // A refused close still closes: the client's port is gone whatever the driver answers.
        const bool refused = TakeFailure(s, ksim::CallKind::Close, type, 0, result);
        if (!c)
            result = refused ? result : kIOReturnNotOpen;
        else
        {
            ReleaseConnectionResources(s, *c);
            // Contexts joined to a closing shared connection lose their group.
            for (auto& [h, other] : s.connections)
                if (other->sharedGroup == connect)
                    other->sharedGroup = 0;
            s.connections.erase(connect);
        }
        LogSimple(s, ksim::CallKind::Close, service, connect, type, 0, result);
        return result;
    }

    kern_return_t IOConnectAddClient(io_connect_t connect, io_connect_t client)
    {
        State& s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        Connection* c = FindConnection(s, connect);
        Connection* shared = FindConnection(s, client);
        uint32_t type = c ? c->type : ksim::kAnyType;
        kern_return_t result = kIOReturnSuccess;
        if (TakeFailure(s, ksim::CallKind::AddClient, type, 0, result))
        {
        }
        else if (!c || !shared)
            result = kIOReturnNotOpen;
        else if (c->type != ksim::kConnectionContext || shared->type != ksim::kConnectionShared ||
                 !shared->sharedOpen)
            result = kIOReturnBadArgument;
        else
            c->sharedGroup = client;
        LogSimple(s, ksim::CallKind::AddClient, c ? c->service : 0, connect, type, 0, result, client);
        return result;
    }

} // extern "C"
