// The host program: starts the plug-in through the framework stand-in over a simulated
// generation 5.75 accelerator (display 0) and a generation 6 accelerator (displays 1 and 2) and
// prints what the plug-in answers: version, renderer information, strings and pixel formats; then
// creates a shared group and a context on each device, attaches a window drawable and prints what
// the plug-in did with the kernel driver (connections, selectors, mapped pages, trace events); then
// the first triangle on each device, and a draw with a vertex program copying the position and a
// fragment program writing (1, 0, 0, 1): its decoded batch (on generation 6 with the vertex buffer
// the position is fetched through and the kernel object its address is patched from), every kernel
// its state points at listed from GPU memory, the pixel dispatch widths and the primitive; on
// generation 6 a samples-passed query around that draw, whose pipe controls are listed. Each draw the
// GPU model renders leaves the window's colour buffer as a PNG file in the output folder (the current
// folder unless --out names one, made when missing), its path printed after the draw.
// Usage: korva-host [--out DIR] [path of the plug-in bundle]
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/framework/DrawSession.h"
#include "platform/framework/FirstTriangle.h"
#include "platform/framework/Framework.h"
#include "platform/IOKit.h"
#include "platform/sim/Driver.h"
#include "tools/PPStream/PPStreamText.h"
#include "tools/CommandDecoder/CommandDecoder.h"
#include "tools/DrawKernels/DrawKernels.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/RenderTarget.h"
#include "tools/Image/Png.h"

namespace
{

constexpr uint64_t kMiB = 1u << 20;

// Kernel-driver calls of the run, counted as each batch of them is printed and cleared.
size_t g_KernelCalls = 0;

// The folder the render targets' images go to, and whether one could not be written there.
std::filesystem::path g_ImageFolder = ".";
bool g_ImageFailed = false;

// "error <number> (<meaning>)" for a GLD error answer.
std::string ErrorText(GLDError error)
{
    const char* meaning = "unknown error";
    switch (error)
    {
    case kGLDNoError:
        meaning = "no error";
        break;
    case kGLDBadAttribute:
        meaning = "bad attribute";
        break;
    case kGLDBadPixelFormat:
        meaning = "bad pixel format";
        break;
    case kGLDBadDrawable:
        meaning = "bad drawable";
        break;
    case kGLDBadDisplay:
        meaning = "bad display";
        break;
    case kGLDBadValue:
        meaning = "bad value";
        break;
    case kGLDBadEnumeration:
        meaning = "bad enumeration";
        break;
    case kGLDBadAddress:
        meaning = "bad address";
        break;
    case kGLDBadConnection:
        meaning = "bad connection";
        break;
    case kGLDNoMemory:
        meaning = "no memory";
        break;
    }
    return std::string("error ").append(std::to_string(error)).append(" (").append(meaning).append(")");
}

// gldAttachDrawable's answer: 0 the same drawable, 2 a new drawable, 3 a new size, all attached.
std::string AttachText(GLDError answer)
{
    switch (answer)
    {
    case 0:
        return "attached";
    case 2:
        return "attached (new drawable)";
    case 3:
        return "attached (new size)";
    default:
        return ErrorText(answer);
    }
}

// The calls the kernel driver recorded since the last clear go into the run's count.
void CountAndClearKernelCalls()
{
    g_KernelCalls += ksim::Calls().size();
    ksim::ClearCalls();
}

struct Display
{
    const char* name;
    uint32_t mask;
};

struct AttributeList
{
    const char* name;
    std::vector<uint32_t> words;
};

const char* ColorName(uint32_t mode)
{
    switch (mode)
    {
    case kGLDColor16A1:
        return "16-bit (1-bit alpha)";
    case kGLDColor32A8:
        return "32-bit (8-bit alpha)";
    case kGLDColorFloat64:
        return "64-bit float";
    case kGLDColorFloat128:
        return "128-bit float";
    default:
        return "?";
    }
}

uint32_t SizeBits(uint32_t mode)
{
    switch (mode)
    {
    case kGLDSize8:
        return 8;
    case kGLDSize16:
        return 16;
    case kGLDSize24:
        return 24;
    case kGLDSize32:
        return 32;
    default:
        return 0;
    }
}

const char* AccumName(uint32_t mode)
{
    switch (mode)
    {
    case 0:
        return "none";
    case kGLDColor32A8:
        return "32-bit";
    case kGLDColor16PerChannel:
        return "64-bit";
    default:
        return "?";
    }
}

void PrintRendererInfo(const framework::Plugin& plugin, const Display& display)
{
    GLDRendererInfoRec info{};
    const GLDError error = plugin.GetRendererInfo(display.mask, &info);
    std::printf("\n%s (display mask 0x%x)\n", display.name, display.mask);
    if (error != kGLDNoError)
    {
        std::printf("  renderer information: %s\n", ErrorText(error).c_str());
        return;
    }
    std::printf("  renderer id        0x%08x\n", info.rendererID);
    std::printf("  display mask       0x%x\n", info.displayMask);
    std::printf("  property flags     0x%x\n", info.propertyFlags);
    std::printf("  buffer modes       0x%x\n", info.bufferModes);
    std::printf("  colour modes       0x%x\n", info.colorModes);
    std::printf("  accumulation modes 0x%x\n", info.accumModes);
    std::printf("  depth modes        0x%x\n", info.depthModes);
    std::printf("  stencil modes      0x%x\n", info.stencilModes);
    std::printf("  aux buffers        %u\n", info.auxBuffers);
    std::printf("  multisampling      %u buffer(s), %u samples, alpha %u, modes 0x%x\n", info.sampleBuffers,
                info.samples, info.sampleAlpha, info.sampleModes);
    std::printf("  video memory       %u MiB\n", info.videoMemoryMB);
    std::printf("  texture memory     %u MiB\n", info.textureMemoryMB);

    static const struct
    {
        uint32_t name;
        const char* label;
    } kStrings[] = {{0x1F00, "vendor"}, {0x1F01, "renderer"}, {0x1F02, "version"},
                    {0x1F04, "driver"}, {0x1F05, "compute"},  {0x1F32, "version 3.2"}};
    for (const auto& s : kStrings)
    {
        const char* text = plugin.GetString(display.mask, s.name);
        std::printf("  string 0x%04x %-12s %s\n", s.name, s.label, text ? text : "(none)");
    }
}

void PrintPixelFormats(const framework::Plugin& plugin, const AttributeList& list)
{
    std::vector<GLDPixelFormatRec> formats;
    const GLDError error = plugin.ChoosePixelFormat(list.words, &formats);
    std::printf("\n%s:", list.name);
    if (error != kGLDNoError)
    {
        std::printf(" %s\n", ErrorText(error).c_str());
        return;
    }
    if (formats.empty())
    {
        std::printf(" no formats\n");
        return;
    }
    std::printf(" %zu formats\n", formats.size());
    std::printf("  %-10s %-8s %-7s %-21s %-5s %-7s %-6s %-7s\n", "renderer", "displays", "flags", "colour",
                "depth", "stencil", "accum", "samples");
    for (const auto& f : formats)
        std::printf("  0x%08x 0x%-6x 0x%-5x %-21s %-5u %-7u %-6s %u\n", f.rendererID, f.displayMask, f.flags,
                    ColorName(f.colorMode), SizeBits(f.depthMode), SizeBits(f.stencilMode),
                    AccumName(f.accumMode), f.sampleBuffers ? f.samples : 0);
}

const char* KindName(ksim::CallKind kind)
{
    switch (kind)
    {
    case ksim::CallKind::Open:
        return "open";
    case ksim::CallKind::Close:
        return "close";
    case ksim::CallKind::Method:
        return "method";
    case ksim::CallKind::MapMemory:
        return "map";
    case ksim::CallKind::AddClient:
        return "add client";
    }
    return "?";
}

// Every kernel call since the last clear, one line each.
void PrintKernelCalls(const char* indent)
{
    for (const ksim::Call& c : ksim::Calls())
    {
        std::printf("%s%-10s", indent, KindName(c.kind));
        switch (c.kind)
        {
        case ksim::CallKind::Open:
            std::printf(" type %u -> connection %u", c.selector, c.connection);
            break;
        case ksim::CallKind::Method:
            std::printf(" connection %u (type %u) selector %u", c.connection, c.connectionType, c.selector);
            break;
        case ksim::CallKind::MapMemory:
            std::printf(" connection %u memory type %u", c.connection, c.selector);
            if (c.scalarOut.size() == 2)
                std::printf(": %" PRIu64 " bytes", c.scalarOut[1]);
            break;
        case ksim::CallKind::AddClient:
            std::printf(" connection %u joins %u", c.connection, c.client);
            break;
        case ksim::CallKind::Close:
            std::printf(" connection %u", c.connection);
            break;
        }
        std::printf("%s\n", c.result == 0 ? "" : " (refused)");
    }
    CountAndClearKernelCalls();
}

// A double-buffered window format of 32-bit colour, depth 24 and stencil 8 on the display's first screen.
GLDPixelFormatRec WindowFormat(const Display& display, uint32_t rendererID)
{
    const GLDPixelFormatRec format = framework::WindowPixelFormat(rendererID, display.mask & (~display.mask + 1));
    return format;
}

void RunContext(const framework::Plugin& plugin, const Display& display, uint32_t rendererID)
{
    std::printf("\nContext on the %s\n", display.name);
    CountAndClearKernelCalls();
    GLDSharedRec* shared = nullptr;
    const GLDError sharedError = plugin.CreateShared(&shared, display.mask, 0);
    std::printf("  gldCreateShared: %s\n",
                sharedError == kGLDNoError ? "made" : ErrorText(sharedError).c_str());
    PrintKernelCalls("    ");
    if (sharedError != kGLDNoError)
        return;

    const GLDPixelFormatRec format = WindowFormat(display, rendererID);
    framework::ContextRecords records;
    GLDContextRec* context = nullptr;
    const size_t traces = ksim::TraceEvents().size();
    const GLDError error = plugin.CreateContext(&context, format, shared, &records);
    std::printf("  gldCreateContext: %s\n", error == kGLDNoError ? "made" : ErrorText(error).c_str());
    PrintKernelCalls("    ");
    const std::vector<ksim::TraceEvent> events = ksim::TraceEvents();
    for (size_t i = traces; i < events.size(); ++i)
        std::printf("    trace      event 0x%08x\n", events[i].code);

    if (context)
    {
        uint32_t window[5] = {0x11, 0x22, 0x500, 0, 0};
        const GLDError attached = plugin.AttachDrawable(context, 80, window, 0);
        std::printf("  gldAttachDrawable (window): %s\n", AttachText(attached).c_str());
        PrintKernelCalls("    ");
        uint64_t dispatch[kGLDDispatchSlots] = {};
        uint32_t words[4] = {};
        const uint32_t initialized = plugin.InitDispatch(context, dispatch, words);
        std::printf("  gldInitDispatch: %u, drawable %u x %u\n", initialized, words[0], words[1]);
        plugin.DestroyContext(context);
        std::printf("  gldDestroyContext\n");
        PrintKernelCalls("    ");
    }
    plugin.DestroyShared(shared);
    std::printf("  gldDestroyShared\n");
    PrintKernelCalls("    ");
}

// The draw's submitted buffers decoded; a buffer whose token chain leaves it is said and left out.
std::vector<drawKernels::SBatch> DecodeBatches(const framework::TriangleDraw& draw, uint32_t rendererID)
{
    std::vector<drawKernels::SBatch> batches;
    for (const ksim::SubmittedBuffer& buffer : draw.submitted)
    {
        drawKernels::SBatch batch;
        if (!batch.Decode(buffer, (rendererID & 0xFF) == 0x01 ? cmdDecode::EGeneration::Gen6
                                                              : cmdDecode::EGeneration::Gen4))
        {
            std::printf("  submitted buffer: its token chain leaves the buffer\n");
            continue;
        }
        batches.push_back(std::move(batch));
    }
    return batches;
}

void PrintBatches(const std::vector<drawKernels::SBatch>& batches)
{
    for (const drawKernels::SBatch& batch : batches)
    {
        std::printf("  submitted buffer, %zu bytes of commands:\n", batch.area.size());
        for (const cmdDecode::SCommand& c : cmdDecode::FoldNoops(batch.commands))
        {
            std::printf("    %5u %s", c.offset, c.name.c_str());
            for (const cmdDecode::SField& f : c.fields)
                std::printf(" %s=%" PRIu64, f.name.c_str(), f.value);
            std::printf("\n");
        }
    }
}

// The vertex buffers a render core 8 batch binds (a pitch or a kernel object named), with what the
// kernel driver patches their addresses from: the vertex-buffer token's payload in front of the
// command (a header dword, the count, then per buffer the object, offset, memory type, size and
// buffer index).
void PrintVertexBuffers(const std::vector<drawKernels::SBatch>& batches)
{
    for (const drawKernels::SBatch& batch : batches)
        for (size_t i = 1; i < batch.commands.size(); ++i)
        {
            const cmdDecode::SCommand& c = batch.commands[i];
            if (c.name != "VertexBuffers" || batch.commands[i - 1].name != "Token")
                continue;
            const std::vector<uint32_t> entry = batch.PatchEntry(batch.commands[i - 1].offset);
            for (size_t at = 5; at + 5 <= entry.size(); at += 5)
            {
                const std::string p = "vb" + std::to_string(entry[at + 4]) + ".";
                if (entry[at] == 0 && c.Get(p + "pitch") == 0)
                    continue;
                std::printf("  vertex buffer %u: pitch %" PRIu64 ", address patched from kernel object %u, offset %u, "
                            "memory type %u, %u bytes\n",
                            entry[at + 4], c.Get(p + "pitch"), entry[at], entry[at + 1], entry[at + 2], entry[at + 3]);
            }
        }
}


// The window's size, as gldInitDispatch reports the drawable, and its buffers in the kernel driver's
// numbering: the colour buffer and the depth buffer.
constexpr uint32_t kWindowWidth = 1024, kWindowHeight = 768;
constexpr uint32_t kColourBuffer = 0, kDepthBuffer = 4;

// The framework's first triangle in normalized device coordinates (x, y), and the GL viewport
// (x, y, width, height) the host draws it in on render core 8, away from the window's corners.
constexpr double kTriangle[3][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.0, 0.5}};
constexpr int32_t kViewport[4] = {8, 4, 64, 48};

// The viewport with the depth range 0 to 1 as the framework reports it: the rectangle, its half
// extents and centre, at the next update.
void SetViewport(framework::DrawSession& session)
{
    uint8_t* state = reinterpret_cast<uint8_t*>(session.Records().valueA.data());
    const float scale[4] = {float(kViewport[2]) / 2, float(kViewport[3]) / 2, 0.5f, 0.0f};
    const float centre[4] = {float(kViewport[0]) + scale[0], float(kViewport[1]) + scale[1], 0.5f, 0.0f};
    const double range[2] = {0.0, 1.0};
    std::memcpy(state + kGLDStateViewport, kViewport, sizeof kViewport);
    std::memcpy(state + kGLDStateViewportScale, scale, sizeof scale);
    std::memcpy(state + kGLDStateViewportCentre, centre, sizeof centre);
    std::memcpy(state + kGLDStateDepthRange, range, sizeof range);
    session.MarkChanged(2, 1);
}

// A kind-8 kernel object of `bytes` made on a shared connection; its identifier and GPU address, 0 when
// the driver refused it.
struct WindowObject
{
    uint32_t identifier = 0;
    uint64_t gpu = 0;
};

WindowObject MakeWindowObject(io_connect_t shared, uint32_t bytes)
{
    std::vector<uint8_t> descriptor(ksim::kKernelObjectDescriptorSize, 0);
    const uint32_t kind = 8;
    std::memcpy(descriptor.data(), &kind, 4);
    std::memcpy(descriptor.data() + 40, &bytes, 4);
    uint8_t answer[20] = {};
    uint32_t none = 0;
    size_t answerBytes = sizeof answer;
    WindowObject object;
    if (IOConnectCallMethod(shared, 5, nullptr, 0, descriptor.data(), descriptor.size(), nullptr, &none, answer,
                            &answerBytes) != kIOReturnSuccess)
        return object;
    const std::vector<ksim::KernelObject> objects = ksim::KernelObjects();
    if (!objects.empty())
    {
        object.identifier = objects.back().identifier;
        object.gpu = objects.back().gpuAddress;
    }
    return object;
}

// printf into a string.
__attribute__((format(printf, 2, 3))) void Append(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

// The image (rows from the top, RGBA) as <name>.png in the image folder: a line that gives its path, or
// says why it is not written.
std::string WriteRenderTarget(const gpuModel::SImage& picture, const char* name)
{
    image::SRgba8Image rgba(picture.width, picture.height);
    for (size_t i = 0; i < picture.pixels.size() && i * 4 < rgba.rgba.size(); ++i)
        std::memcpy(&rgba.rgba[i * 4], picture.pixels[i].data(), 4);
    const std::filesystem::path path = g_ImageFolder / (std::string(name) + ".png");
    std::string error;
    if (image::WritePng(path, rgba, &error))
        return "  render target: " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " pixels written to " + path.string() + "\n";
    // A build without PNG support says so and goes on.
    g_ImageFailed = g_ImageFailed || image::PngAvailable();
    return "  render target not written: " + error + "\n";
}

// The draw's submitted buffers run by the GPU model, the window's colour and depth buffers given to it
// as kernel objects of a shared connection of the device: per primitive, the pixels it covered and the
// colour (RGBA, 8 bits) the window holds at the centroid of the triangle's window-space vertices, as
// lines to print after the draw, then the window's colour buffer written as <image>.png in the image
// folder; a fault of the model is said instead.
std::string RenderThroughModel(const std::vector<ksim::SubmittedBuffer>& submitted, io_service_t service,
                               const char* imageName)
{
    std::string out;
    io_connect_t shared = 0;
    if (IOServiceOpen(service, mach_task_self(), ksim::kConnectionShared, &shared) != kIOReturnSuccess)
    {
        Append(out, "  GPU model: no shared connection for the window's buffers\n");
        return out;
    }
    uint32_t none = 0;
    size_t noBytes = 0;
    IOConnectCallMethod(shared, 0, nullptr, 0, nullptr, 0, nullptr, &none, nullptr, &noBytes);
    const uint32_t bytes = kWindowWidth * kWindowHeight * 4;
    const WindowObject colour = MakeWindowObject(shared, bytes), depth = MakeWindowObject(shared, bytes);
    // GL's window coordinates of the vertices in the viewport (rows from the bottom), their centroid and
    // the pixel that holds it.
    double cx = 0, cy = 0;
    for (const auto& v : kTriangle)
    {
        cx += ((v[0] + 1) * kViewport[2] / 2 + kViewport[0]) / 3;
        cy += ((v[1] + 1) * kViewport[3] / 2 + kViewport[1]) / 3;
    }
    const uint32_t px = uint32_t(std::floor(cx)), py = uint32_t(std::floor(cy));
    if (colour.identifier == 0 || depth.identifier == 0 || submitted.empty())
        Append(out, "  GPU model: %s\n", submitted.empty() ? "nothing submitted" : "the window's buffers cannot be made");
    else
        try
        {
            gpuModel::CGpuModel model;
            for (const ksim::SubmittedBuffer& buffer : submitted)
            {
                model.SetDrawableBuffer(buffer.connection, kColourBuffer, colour.identifier);
                model.SetDrawableBuffer(buffer.connection, kDepthBuffer, depth.identifier);
            }
            model.Run(submitted);
            const std::vector<gpuModel::SDraw>& draws = model.Draws();
            Append(out, "  GPU model: %zu draw(s)\n", draws.size());
            const gpuModel::SSurface surface =
                gpuModel::RenderTargetSurface(model.Context(submitted.back().connection), model.Memory(), 0,
                                              "the window's colour buffer");
            const gpuModel::SImage image = gpuModel::ReadImage(model.Memory(), surface);
            for (size_t i = 0; i < draws.size(); ++i)
            {
                Append(out, "    draw %zu: %" PRIu64 " pixels covered", i, draws[i].pixels.covered);
                if (px < image.width && py < image.height)
                {
                    // The window's first row in memory is its top row.
                    const std::array<uint8_t, 4>& c = image.At(px, image.height - 1 - py);
                    Append(out, ", colour at the centroid (%.2f, %.2f), pixel %u, %u: RGBA %u %u %u %u", cx, cy, px,
                           py, c[0], c[1], c[2], c[3]);
                }
                Append(out, "\n");
            }
            out += WriteRenderTarget(image, imageName);
        }
        catch (const gpuModel::CModelFault& fault)
        {
            Append(out, "  GPU model: %s\n", fault.what());
        }
    IOServiceClose(shared);
    return out;
}

// A render core 8 device's draws also run through the GPU model (service names it; 0 for another core).
void RunFirstTriangle(const framework::Plugin& plugin, const Display& display, uint32_t rendererID,
                      io_service_t service = 0)
{
    std::printf("\nFirst triangle on the %s\n", display.name);
    GLDSharedRec* shared = nullptr;
    if (plugin.CreateShared(&shared, display.mask, 0) != kGLDNoError)
    {
        std::printf("  gldCreateShared failed\n");
        return;
    }
    std::string model;
    const framework::TriangleDraw draw = framework::DrawFirstTriangle(
        plugin, shared, WindowFormat(display, rendererID), nullptr, nullptr,
        [&](const framework::TriangleDraw& flushed)
        {
            if (service != 0)
                model = RenderThroughModel(flushed.submitted, service, "first-triangle");
        },
        false,
        [&](framework::DrawSession& session)
        {
            if (service != 0)
                SetViewport(session);
        });
    std::printf("  context %s, window %s, buffer object %s, vertex array %s\n",
                draw.context == kGLDNoError ? "made" : ErrorText(draw.context).c_str(),
                AttachText(draw.attached).c_str(),
                draw.buffer == kGLDNoError ? "made" : ErrorText(draw.buffer).c_str(),
                draw.vertexArray == kGLDNoError ? "made" : ErrorText(draw.vertexArray).c_str());
    std::printf("  gldUpdateDispatch (vertex array changed): 0x%x\n", draw.update);
    std::printf("  slot 28 (vertex array, triangles, 3 vertices): %u\n", draw.rendered);
    if (draw.immediate)
        std::printf("  left to the framework; slot 21 (Begin): %s, room for %d vertices%s\n",
                    draw.beginRoom ? "room" : "null", draw.beginCount,
                    draw.beginRoom ? "" : " (no vertex layout until a vertex program is translated)");
    for (const ksim::Call& call : draw.calls)
        if (call.selector == 5 && call.structIn.size() >= 4)
        {
            uint32_t kind = 0;
            std::memcpy(&kind, call.structIn.data(), 4);
            std::printf("  kernel object of kind %u made\n", kind);
        }
    PrintBatches(DecodeBatches(draw, rendererID));
    std::printf("%s", model.c_str());
    plugin.DestroyShared(shared);
}

// The position copied, and the literal (1, 0, 0, 1) written as the colour.
const char kVertexProgram[] = "input p position\noutput o position\nMOV.MAIN O[o], I[p]";
const char kFragmentProgram[] = "input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]";

void PrintKernel(const drawKernels::SKernel& kernel)
{
    std::printf("  %s kernel", kernel.unit.c_str());
    if (kernel.width != 0)
        std::printf(" (%u pixels)", kernel.width);
    std::printf(" at 0x%" PRIx64 ": base + 0x%x from the %s, %zu instructions%s\n", kernel.address,
                kernel.pointer, kernel.source.c_str(), kernel.listing.size(),
                kernel.listing.error.empty() ? "" : ", cut short");
    for (const kernelListing::SListedInstruction& i : kernel.listing.instructions)
    {
        std::printf("    %5u  %08x %08x", i.offset, i.native.DW[0], i.native.DW[1]);
        if (i.compacted)
            std::printf("%18s", "");
        else
            std::printf(" %08x %08x", i.native.DW[2], i.native.DW[3]);
        std::printf("  %s%s\n", i.Line().c_str(), i.EndsThread() ? "  (end of thread)" : "");
    }
    if (!kernel.listing.error.empty())
        std::printf("    %s\n", kernel.listing.error.c_str());
}

// The samples-passed query's writes in the batches: each depth count and the value written 8 bytes after it.
void PrintQueryWrites(const std::vector<drawKernels::SBatch>& batches)
{
    for (const drawKernels::SBatch& batch : batches)
    {
        std::vector<uint64_t> counts;
        for (const cmdDecode::SCommand& c : batch.commands)
        {
            if (c.name != "PipeControl")
                continue;
            const uint64_t operation = c.Get("postSync"), address = c.Get("address");
            const bool count = operation == 2;
            const bool value = operation == 1 && std::count(counts.begin(), counts.end(), address - 8) != 0;
            if (!count && !value)
                continue;
            if (count)
                counts.push_back(address);
            std::printf("    %5u PipeControl postSync=%" PRIu64 " (%s) address=0x%" PRIx64 " value=%" PRIu64 "\n",
                        c.offset, operation, operation == 2 ? "depth count" : "the value", address, c.Get("value"));
        }
    }
}

void RunProgramDraw(const framework::Plugin& plugin, const Display& display, uint32_t rendererID,
                    uint32_t renderCore, io_service_t service = 0)
{
    std::printf("\nA draw with programs on the %s\n", display.name);
    std::vector<uint64_t> vertexWords, fragmentWords;
    std::string error;
    if (!shadertest::AssemblePPStream(kVertexProgram, &vertexWords, &error) ||
        !shadertest::AssemblePPStream(kFragmentProgram, &fragmentWords, &error))
    {
        std::printf("  the programs cannot be written: %s\n", error.c_str());
        return;
    }
    GLDPipelineProgramObjectRec vertex = {};
    vertex.stage = 0;
    vertex.stream = reinterpret_cast<const _PPStreamToken*>(vertexWords.data());
    GLDPipelineProgramObjectRec fragment = {};
    fragment.stage = 2;
    fragment.stream = reinterpret_cast<const _PPStreamToken*>(fragmentWords.data());
    std::printf("  vertex program: MOV O[position], I[position]\n");
    std::printf("  fragment program: MOV O[color], (1, 0, 0, 1)\n");
    GLDSharedRec* shared = nullptr;
    if (plugin.CreateShared(&shared, display.mask, 0) != kGLDNoError)
    {
        std::printf("  gldCreateShared failed\n");
        return;
    }
    // The kernels live in memory of the context: they are read while it lives.
    drawKernels::SDrawKernels kernels;
    std::vector<drawKernels::SBatch> batches;
    std::string model;
    const framework::TriangleDraw draw =
        framework::DrawFirstTriangle(plugin, shared, WindowFormat(display, rendererID), &vertex, &fragment,
                                     [&](const framework::TriangleDraw& flushed)
                                     {
                                         batches = DecodeBatches(flushed, rendererID);
                                         kernels = drawKernels::FindKernels(batches, renderCore);
                                         if (renderCore == 8)
                                             model = RenderThroughModel(flushed.submitted, service, "program-draw");
                                     },
                                     renderCore == 8,
                                     [&](framework::DrawSession& session)
                                     {
                                         if (renderCore == 8)
                                             SetViewport(session);
                                     });
    std::printf("  programs %s; slot 28: %u",
                draw.program == kGLDNoError ? "made" : ErrorText(draw.program).c_str(), draw.rendered);
    if (draw.immediate)
        std::printf("; left to the framework: slot 21 room for %d vertices, the triangle written",
                    draw.beginCount);
    std::printf("\n");
    PrintBatches(batches);
    if (renderCore >= 8)
        PrintVertexBuffers(batches);
    if (renderCore == 8)
    {
        std::printf("  samples-passed query around the draw: %s; its writes:\n",
                    draw.query == kGLDNoError ? "made" : ErrorText(draw.query).c_str());
        PrintQueryWrites(batches);
    }
    std::printf("  the kernels the state points at (%s base 0x%" PRIx64 "):\n",
                renderCore >= 8 ? "instruction" : "general-state", kernels.base);
    for (const drawKernels::SKernel& kernel : kernels.kernels)
        PrintKernel(kernel);
    if (!kernels.error.empty())
        std::printf("  not followed: %s\n", kernels.error.c_str());
    std::printf("  pixel dispatch: 8 pixels %s, 16 pixels %s, 32 pixels %s; thread dispatch %s\n",
                kernels.dispatch8 ? "on" : "off", kernels.dispatch16 ? "on" : "off",
                kernels.dispatch32 ? "on" : "off", kernels.threadDispatch ? "on" : "off");
    for (const drawKernels::SBatch& batch : batches)
        for (const cmdDecode::SCommand* p : batch.Primitives())
            std::printf("  primitive: topology %" PRIu64 " (triangle list), %" PRIu64
                        " vertices from %" PRIu64 ", %" PRIu64 " instance(s)\n",
                        p->Get("topology"), p->Get("vertexCount"), p->Get("startVertex"),
                        p->Get("instanceCount"));
    std::printf("%s", model.c_str());
    plugin.DestroyShared(shared);
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = KORVA_PLUGIN_PATH;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            g_ImageFolder = argv[++i];
        else if (argv[i][0] == '-')
        {
            std::fprintf(stderr, "usage: korva-host [--out DIR] [path of the plug-in bundle]\n");
            return 2;
        }
        else
            path = argv[i];
    }
    std::error_code made;
    std::filesystem::create_directories(g_ImageFolder, made);
    if (made)
    {
        std::fprintf(stderr, "korva-host: cannot make the image folder %s: %s\n", g_ImageFolder.c_str(),
                     made.message().c_str());
        return 1;
    }
    std::string error;
    auto plugin = framework::Plugin::Load(path, &error);
    if (!plugin)
    {
        std::fprintf(stderr, "korva-host: cannot load %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }

    ksim::Reset();
    ksim::AcceleratorConfig gen575;
    gen575.displayMask = 0x1;
    gen575.deviceWords[0] = ksim::kDeviceGen575;
    gen575.deviceWords[2] = 256 * kMiB;
    gen575.deviceWords[3] = 64 * kMiB;
    ksim::AcceleratorConfig gen6;
    gen6.displayMask = 0x6;
    gen6.deviceWords[0] = ksim::kDeviceGen6;
    gen6.deviceWords[2] = 512 * kMiB;
    gen6.deviceWords[3] = 128 * kMiB;
    const io_service_t service575 = ksim::AddAccelerator(gen575);
    const io_service_t service6 = ksim::AddAccelerator(gen6);
    plugin->SetDisplay(0, service575);
    plugin->SetDisplay(1, service6);
    plugin->SetDisplay(2, service6, true);

    std::printf("Korva Nova plug-in: %s\n", path.c_str());
    std::printf("Accelerators: generation 5.75 on display 0, generation 6 on displays 1 and 2\n");
    const void* record = plugin->InitializeLibrary(0x7);
    std::printf("gldInitializeLibrary: library record %s\n",
                record && record == plugin->LibraryRecord() ? "glr_io_data" : "(unexpected)");

    framework::Version version;
    if (plugin->GetVersion(&version))
        std::printf("gldGetVersion: %u.%u.%u, renderer 0x%x\n", version.major, version.minor, version.sub,
                    version.renderer);
    else
        std::printf("gldGetVersion: no devices\n");

    const Display displays[] = {{"Generation 5.75 accelerator", 0x1},
                                {"Generation 6 accelerator", 0x6},
                                {"Displays 0 and 1 together", 0x3}};
    for (const Display& display : displays)
        PrintRendererInfo(*plugin, display);

    const AttributeList lists[] = {
        {"Window, double buffer", {kGLDAttrWindow, kGLDAttrDoubleBuffer}},
        {"Double buffer, colour 24, depth 24, stencil 8",
         {kGLDAttrDoubleBuffer, kGLDAttrColorSize, 24, kGLDAttrDepthSize, 24, kGLDAttrStencilSize, 8}},
        {"Depth 16, accumulation 64", {kGLDAttrDepthSize, 16, kGLDAttrAccumSize, 64}},
        {"Floating-point colour, depth 24", {kGLDAttrColorFloat, kGLDAttrDepthSize, 24}},
        {"Multisample, 4 samples, depth 24",
         {kGLDAttrDoubleBuffer, kGLDAttrDepthSize, 24, kGLDAttrSampleBuffers, 1, kGLDAttrSamples, 4,
          kGLDAttrMultisample}},
        {"Full screen on display 1", {kGLDAttrFullScreen, kGLDAttrDisplayMask, 0x2}},
        {"Stereo", {kGLDAttrStereo}},
        {"Colour size -1", {kGLDAttrColorSize, 0xFFFFFFFF}},
    };
    for (const AttributeList& list : lists)
        PrintPixelFormats(*plugin, list);

    RunContext(*plugin, displays[0], 0x4300 | (1u << 24));
    RunContext(*plugin, displays[1], 0x4301 | (2u << 24));
    RunFirstTriangle(*plugin, displays[0], 0x4300 | (1u << 24));
    RunFirstTriangle(*plugin, displays[1], 0x4301 | (2u << 24), service6);
    RunProgramDraw(*plugin, displays[0], 0x4300 | (1u << 24), 7);
    RunProgramDraw(*plugin, displays[1], 0x4301 | (2u << 24), 8, service6);

    plugin->TerminateLibrary();
    std::printf("\ngldTerminateLibrary: gldGetVersion now answers %s\n",
                plugin->GetVersion(&version) ? "a version (unexpected)" : "0");
    CountAndClearKernelCalls();
    std::printf("Kernel driver: %zu calls in the run, %zu connections left open\n", g_KernelCalls,
                ksim::OpenConnectionCount());
    return ksim::OpenConnectionCount() == 0 && !g_ImageFailed ? 0 : 1;
}
