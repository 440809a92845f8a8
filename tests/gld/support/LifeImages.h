// What a run of the context life hands over, kept as each buffer is handed over (the draws take their
// buffers out of the driver's log, so the log alone holds only the rest): the buffer, the step in
// progress, and the memory its entries name for the GPU to read (textures, mipmaps, copies, uploads,
// vertex heaps: the data that is not in the commands).
//
// The images a run of the context life leaves, rendered by the GPU model as the buffers are handed
// over: the window's colour and depth buffers are two kernel objects of a shared connection made
// before the run, and each buffer is run by the model at its hand-over (before it completes, while
// everything it names is still there). After each buffer, every kernel object the model's run of it
// wrote (the window's buffers, a framebuffer object's attachments) is kept as it stands then, named
// by the step in progress. A model fault is kept with the buffer it met.
#pragma once

#include "platform/IOKit.h"
#include "platform/sim/Driver.h"
#include "tools/GpuModel/BatchResolve.h"
#include "tools/GpuModel/GpuModel.h"
#include "platform/framework/ContextLife.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gldtest
{

// One buffer as it was handed over: the step in progress (index into the run's steps), the buffer,
// and the bytes of each kernel object its entries name for the GPU to read, in entry order (0 for an
// object that is not there).
struct SHandedOver
{
    size_t step = 0;
    ksim::SubmittedBuffer buffer;
    std::vector<uint32_t> objects;
    std::vector<std::vector<uint8_t>> read;
};

// The objects an entry names whose bytes the GPU reads as data: the texture of a mipmap generation
// (0x46) and of a sub-image upload (0x24), a buffer copy's destination (0x25), the surfaces of the
// binding-table groups (0x34, 0x36, 0x37, 0x38: (count << 16) | base, dwords a surface, then the
// surfaces, each led by its object), a separate stencil or hierarchical depth buffer (0x3E, 0x3F), and
// on render core 7 each vertex heap (memory kind 2) of a vertex-buffer entry (0x31, 0x32: count, then
// object, offset, kind, size, - a buffer). State heaps (0x2F) and relocations hold GPU addresses and
// are left out. The entries are {opcode << 24, length, token index, payload}.
inline std::vector<uint32_t> ReadObjects(const std::vector<uint32_t>& patchList, bool gen6)
{
    std::vector<uint32_t> named;
    for (size_t i = 0; i + 2 < patchList.size();)
    {
        const uint32_t* e = &patchList[i];
        const uint32_t opcode = e[0] >> 24, length = e[1];
        if (length < 3 || i + length > patchList.size())
            break; // the end entry (length 0) or a cut list
        const auto at = [&](uint32_t k)
        {
            if (k < length)
                named.push_back(e[k]);
        };
        switch (opcode)
        {
        case 0x24:
        case 0x25:
        case 0x46:
        case 0x3E:
        case 0x3F:
            at(3);
            break;
        case 0x34:
        case 0x36:
        case 0x37:
        case 0x38:
            if (length >= 5 && e[4] != 0)
                for (uint32_t k = 0; k < (e[3] >> 16) && 5 + k * e[4] < length; ++k)
                    at(5 + k * e[4]);
            break;
        case 0x31:
        case 0x32:
            if (!gen6 && length > 4)
                for (uint32_t k = 0; k < e[4] && 5 + 5 * k + 2 < length; ++k)
                    if (e[5 + 5 * k] != 0 && e[5 + 5 * k + 2] == 2)
                        at(5 + 5 * k);
            break;
        default:
            break;
        }
        i += length;
    }
    return named;
}

// The data of a live kernel object: from its GPU address to the end of its range, for a kind-8 object
// from its data (the layout block's word at 0xD20 gives its offset; the block itself is the plug-in's
// record, host addresses among it); empty when there is none.
inline std::vector<uint8_t> ObjectBytes(uint32_t identifier)
{
    constexpr size_t kLayoutBlock = 0xD24, kDataOffset = 0xD20;
    for (const ksim::KernelObject& o : ksim::KernelObjects())
        if (o.identifier == identifier && !o.released && o.gpuAddress != 0)
            for (const ksim::GpuRange& r : ksim::GpuRanges())
                if (o.gpuAddress >= r.gpu && o.gpuAddress < r.gpu + r.bytes)
                {
                    std::vector<uint8_t> bytes = ksim::ReadGpuMemory(o.gpuAddress, size_t(r.gpu + r.bytes - o.gpuAddress));
                    if (o.kind == 8 && bytes.size() >= kLayoutBlock)
                    {
                        uint32_t data = 0;
                        memcpy(&data, bytes.data() + kDataOffset, 4);
                        bytes.erase(bytes.begin(), bytes.begin() + std::min<size_t>(std::max<size_t>(data, kLayoutBlock), bytes.size()));
                    }
                    return bytes;
                }
    return {};
}

// Keeps every buffer handed over while it lives (replacing any other hand-over hook), with the step
// in progress that `steps` answers.
class CHandOverLog
{
public:
    CHandOverLog(bool gen6, std::function<size_t()> steps, std::function<void(const ksim::SubmittedBuffer&)> then = {})
        : gen6_(gen6), steps_(std::move(steps)), then_(std::move(then))
    {
        ksim::SetHandOverHook([this](const ksim::SubmittedBuffer& buffer) { Keep(buffer); });
    }
    ~CHandOverLog() { ksim::SetHandOverHook(nullptr); }
    CHandOverLog(const CHandOverLog&) = delete;
    CHandOverLog& operator=(const CHandOverLog&) = delete;

    std::vector<SHandedOver> Take() { return std::move(handed_); }

private:
    void Keep(const ksim::SubmittedBuffer& buffer)
    {
        SHandedOver h;
        h.step = steps_ ? steps_() : 0;
        h.buffer = buffer;
        h.objects = ReadObjects(buffer.patchList, gen6_);
        for (uint32_t id : h.objects)
            h.read.push_back(ObjectBytes(id));
        handed_.push_back(std::move(h));
        if (then_)
            then_(buffer);
    }

    bool gen6_;
    std::function<size_t()> steps_;
    std::function<void(const ksim::SubmittedBuffer&)> then_;
    std::vector<SHandedOver> handed_;
};

// A kernel object as one buffer's run left it.
struct SWrittenObject
{
    uint32_t identifier = 0;
    std::string name; // "window colour", "window depth", or "render target n" in order of identifier
    std::vector<uint8_t> bytes;
};

// One buffer run by the model: the step in progress at its hand-over (index into the run's steps),
// and the objects its run wrote.
struct SRenderedBuffer
{
    size_t step = 0;
    std::vector<SWrittenObject> written;
};

struct SLifeImages
{
    std::vector<SRenderedBuffer> buffers;
    size_t emptyBuffers = 0; // handed back with nothing in them
    std::string fault; // the first model fault, with the buffer it met; empty when none
};

class CLifeRenderer
{
public:
    // The window's pixel size; its buffers hold 4 bytes a pixel.
    CLifeRenderer(uint32_t renderCore, uint32_t width, uint32_t height)
        : core_(renderCore), width_(width), height_(height)
    {
    }
    CLifeRenderer(const CLifeRenderer&) = delete;
    CLifeRenderer& operator=(const CLifeRenderer&) = delete;

    // Makes the window's buffers on a shared connection of `service`; from then on Render runs each
    // buffer handed over (called at its hand-over); `steps` answers the steps recorded so far. Answers false (with the reason in
    // the images' fault) when the buffers cannot be made.
    bool Start(io_service_t service, std::function<size_t()> steps)
    {
        images_ = {};
        steps_ = std::move(steps);
        model_ = std::make_unique<gpuModel::CGpuModel>(core_);
        drawables_.clear();
        shared_ = 0;
        colour_ = depth_ = 0;
        if (IOServiceOpen(service, mach_task_self(), ksim::kConnectionShared, &shared_) != kIOReturnSuccess)
            return Refused("no shared connection for the window's buffers");
        uint32_t none = 0;
        size_t noBytes = 0;
        if (IOConnectCallMethod(shared_, 0, nullptr, 0, nullptr, 0, nullptr, &none, nullptr, &noBytes) !=
            kIOReturnSuccess)
            return Refused("the window's shared connection does not open");
        colour_ = MakeObject();
        depth_ = MakeObject();
        if (!colour_ || !depth_)
            return Refused("the window's buffers cannot be made");
        // The buffers start filled, so that what no command wrote shows.
        model_->Memory().Refresh();
        for (uint32_t id : {colour_, depth_})
        {
            const gpuModel::SObjectSpan span = model_->Memory().Object(id, "window buffer");
            memset(model_->Memory().Bytes(span.gpu, span.bytes, "window buffer"), kUntouched, span.bytes);
        }
        return true;
    }

    // Stops rendering; the images of the run.
    SLifeImages Finish()
    {
        model_.reset();
        return std::move(images_);
    }

    // The window's kernel objects (to leave out of what a run must not leave behind).
    bool IsWindow(uint32_t identifier) const { return identifier && (identifier == colour_ || identifier == depth_); }
    bool HasWindow() const { return shared_ != 0; }

    static constexpr uint8_t kUntouched = 0x5A;

private:
    bool Refused(const char* why)
    {
        images_.fault = why;
        return false;
    }

    uint32_t MakeObject()
    {
        std::vector<uint8_t> d(ksim::kKernelObjectDescriptorSize, 0);
        const uint32_t kind = 8, bytes = width_ * height_ * 4;
        memcpy(d.data(), &kind, 4);
        memcpy(d.data() + 40, &bytes, 4);
        uint8_t answer[20] = {};
        uint32_t none = 0;
        size_t answerBytes = sizeof answer;
        if (IOConnectCallMethod(shared_, 5, nullptr, 0, d.data(), d.size(), nullptr, &none, answer, &answerBytes) !=
            kIOReturnSuccess)
            return 0;
        return ksim::KernelObjects().back().identifier;
    }

    // The pixels of a window buffer, rows of the window's width from the top.
    std::vector<uint8_t> WindowBytes(uint32_t identifier) const
    {
        const gpuModel::SObjectSpan span = model_->Memory().Object(identifier, "window buffer");
        const uint64_t bytes = uint64_t(width_) * height_ * 4;
        const uint8_t* p = model_->Memory().Bytes(span.gpu, bytes, "window buffer");
        return std::vector<uint8_t>(p, p + bytes);
    }

    // The live kind-8 objects and their bytes' hash.
    std::vector<std::pair<uint32_t, uint64_t>> Hashes() const
    {
        std::vector<std::pair<uint32_t, uint64_t>> hashes;
        for (const ksim::KernelObject& o : ksim::KernelObjects())
        {
            if (o.released || o.kind != 8 || o.gpuAddress == 0)
                continue;
            const gpuModel::SObjectSpan span = model_->Memory().Object(o.identifier, "hash");
            const uint8_t* p = model_->Memory().Find(span.gpu, span.bytes);
            if (!p)
                continue;
            uint64_t h = 1469598103934665603ull;
            for (uint64_t i = 0; i < span.bytes; ++i)
                h = (h ^ p[i]) * 1099511628211ull;
            hashes.emplace_back(o.identifier, h);
        }
        return hashes;
    }

public:
    void Render(const ksim::SubmittedBuffer& buffer)
    {
        if (!model_ || !images_.fault.empty())
            return;
        SRenderedBuffer rendered;
        rendered.step = steps_ ? steps_() : 0;
        // A buffer handed back as it was lent (no token chain, no entry) holds nothing to run.
        uint32_t anchor = 0;
        if (buffer.bytes.size() >= 64)
            memcpy(&anchor, buffer.bytes.data() + 60, 4);
        if (buffer.endType == 0 && anchor == 0 &&
            std::all_of(buffer.patchList.begin(), buffer.patchList.end(), [](uint32_t d) { return d == 0; }))
        {
            ++images_.emptyBuffers;
            return;
        }
        try
        {
            drawables_[{buffer.connection, 0}] = colour_;
            drawables_[{buffer.connection, 4}] = depth_;
            model_->SetDrawableBuffer(buffer.connection, 0, colour_);
            model_->SetDrawableBuffer(buffer.connection, 4, depth_);
            model_->SetDrawableSize(buffer.connection, width_, height_);
            model_->Memory().Refresh();
            const gpuModel::SResolvedBatch batch =
                gpuModel::ResolveBatch(buffer, model_->Memory(), drawables_, sizes_(buffer.connection), core_);
            const auto before = Hashes();
            model_->Execute(batch);
            const auto after = Hashes();
            size_t target = 0;
            for (const auto& [id, hash] : after)
            {
                bool same = false;
                for (const auto& [was, wasHash] : before)
                    same = same || (was == id && wasHash == hash);
                const bool window = IsWindow(id);
                if (!window)
                    ++target;
                if (same)
                    continue;
                SWrittenObject object;
                object.identifier = id;
                object.name = id == colour_   ? "window colour"
                              : id == depth_ ? "window depth"
                                              : "render target " + std::to_string(target);
                // The window's buffers are kind-8 objects without a layout block: all their bytes are pixels.
                object.bytes = window ? WindowBytes(id) : ObjectBytes(id);
                rendered.written.push_back(std::move(object));
            }
        }
        catch (const gpuModel::CModelFault& fault)
        {
            images_.fault = "buffer " + std::to_string(images_.buffers.size()) + " (stamp " +
                            std::to_string(buffer.stamp) + "): " + fault.what();
        }
        images_.buffers.push_back(std::move(rendered));
    }

private:
    gpuModel::DrawableSizes sizes_(io_connect_t connection) const
    {
        gpuModel::DrawableSizes sizes;
        sizes[connection] = {width_, height_};
        return sizes;
    }

    uint32_t core_, width_, height_;
    std::function<size_t()> steps_;
    std::unique_ptr<gpuModel::CGpuModel> model_;
    gpuModel::DrawableBuffers drawables_;
    io_connect_t shared_ = 0;
    uint32_t colour_ = 0, depth_ = 0;
    SLifeImages images_;
};

// Per step of a run (by name), each object the buffers handed over during it wrote, as the step's
// last buffer left it; and the steps in the order their first buffer came.
struct SStepImages
{
    std::map<std::string, std::map<std::string, const std::vector<uint8_t>*>> objects;
    std::vector<std::string> order;
};

inline SStepImages ByStep(const SLifeImages& images, const framework::LifeRun& run)
{
    SStepImages by;
    for (const SRenderedBuffer& b : images.buffers)
    {
        const std::string step = b.step < run.steps.size() ? run.steps[b.step].name : "the end of the script";
        if (!by.objects.count(step))
            by.order.push_back(step);
        auto& objects = by.objects[step];
        for (const SWrittenObject& o : b.written)
            objects[o.name] = &o.bytes;
    }
    return by;
}

// Where a run's images part from the clean run's, step by step of the clean run: an object one of
// them wrote and the other did not, or the first byte that differs (with its pixel: rows of `width`
// from the top, `colourBytes` a pixel in the window's colour buffer and 4 in the others); empty when
// none does. The steps in `skipped` are not compared, nor afterwards the objects the clean run wrote
// during them.
inline std::string FirstImageDifference(const SLifeImages& images, const framework::LifeRun& run,
                                        const SLifeImages& clean, const framework::LifeRun& cleanRun,
                                        uint32_t width, const std::set<std::string>& skipped = {},
                                        uint32_t colourBytes = 4)
{
    const SStepImages mine = ByStep(images, run), theirs = ByStep(clean, cleanRun);
    std::set<std::string> blocked;
    static const std::map<std::string, const std::vector<uint8_t>*> kNone;
    for (const std::string& step : theirs.order)
    {
        const auto& want = theirs.objects.at(step);
        if (skipped.count(step))
        {
            for (const auto& [name, bytes] : want)
                blocked.insert(name);
            continue;
        }
        const auto found = mine.objects.find(step);
        const auto& got = found == mine.objects.end() ? kNone : found->second;
        for (const auto& [name, bytes] : got)
            if (!want.count(name) && !blocked.count(name))
                return step + ": " + name + " written, not by the clean run";
        for (const auto& [name, bytes] : want)
        {
            if (blocked.count(name))
                continue;
            const auto it = got.find(name);
            if (it == got.end())
                return step + ": " + name + " not written, the clean run wrote it";
            const std::vector<uint8_t>& a = *it->second;
            const std::vector<uint8_t>& b = *bytes;
            if (a == b)
                continue;
            if (a.size() != b.size())
                return step + ": " + name + " of " + std::to_string(a.size()) + " bytes, the clean run's " +
                       std::to_string(b.size());
            const size_t at = size_t(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
            const size_t pixel = at / (name == "window colour" ? colourBytes : 4);
            return step + ": " + name + " pixel " + std::to_string(pixel % width) + ", " +
                   std::to_string(pixel / width) + " (byte " + std::to_string(at) + ") is " + std::to_string(a[at]) +
                   ", the clean run's " + std::to_string(b[at]);
        }
    }
    return {};
}

} // namespace gldtest
