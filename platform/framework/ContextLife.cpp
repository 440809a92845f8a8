// The scripted life of a context, step by step through the framework stand-in.
#include "platform/framework/ContextLife.h"

#include <memory>

#include "platform/framework/DrawSession.h"

namespace framework
{

namespace
{

constexpr uint32_t kBGRA = 0x80E1, kUnsigned8888Rev = 0x8367;
// Object types of the synchronisation entries.
constexpr uint32_t kObjectFence = 0, kObjectTexture = 1;
constexpr uint32_t kFlushAlways = 2; // a flush mode that flushes an object of any kind in use
constexpr uint32_t kTextureSide = 4, kFramebufferSide = 64;
constexpr uint32_t kClearColour = 0x4000, kClearDepth = 0x100, kClearStencil = 0x400;
constexpr uint32_t kQuerySamplesPassed = 0, kQueryResult = 0x8866, kQueryAvailable = 0x8867;

class Recorder
{
public:
    Recorder(LifeRun& run, const LifeScript& script) : run_(run), script_(script) {}

    // A GLD answer; true when it is no error number (gldAttachDrawable answers 1 or 2 when attached).
    bool Error(const char* name, GLDError answer)
    {
        const bool failed = answer >= kGLDBadAttribute || answer < 0;
        Add(name, answer, failed);
        return !failed;
    }
    // An answer that is not an error number; `made` says whether it is the entry's success.
    bool Answer(const char* name, int64_t answer, bool made)
    {
        Add(name, answer, !made);
        return made;
    }
    // An answer both of whose values are a client's normal outcome (the entry did it, or left it to
    // the framework).
    void Either(const char* name, int64_t answer) { Add(name, answer, false); }

private:
    void Add(const char* name, int64_t answer, bool failed)
    {
        LifeStep step{name, answer, failed};
        step.kind = StepKindOf(step.name);
        step.driverCalls = script_.driverCalls ? script_.driverCalls() : 0;
        step.allocations = script_.allocations ? script_.allocations() : 0;
        run_.steps.push_back(std::move(step));
    }

    LifeRun& run_;
    const LifeScript& script_;
};

bool StartsWith(const std::string& name, const char* prefix)
{
    return name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// The steps from the first whose count reaches n to the last recorded at that count.
std::vector<const LifeStep*> StepsAt(const std::vector<LifeStep>& steps, uint64_t LifeStep::*count, uint64_t n)
{
    std::vector<const LifeStep*> at;
    for (const LifeStep& step : steps)
    {
        if (step.*count < n)
            continue;
        if (!at.empty() && step.*count != at.front()->*count)
            break;
        at.push_back(&step);
    }
    return at;
}

// Records what making a session answered; true when draws can be tried on it.
bool RecordSetup(Recorder& r, const DrawSession& session)
{
    const SessionSetup& setup = session.Setup();
    if (!r.Error("gldCreateContext", setup.context) || !session.Context())
        return false;
    r.Error("gldAttachDrawable", setup.attached);
    r.Error("gldCreateBuffer", setup.buffer);
    r.Error("gldCreateVertexArray", setup.vertexArray);
    return session.Ready();
}

// The GL error a drawing step left (an application's glGetError after it): GL_OUT_OF_MEMORY when
// the plug-in could not do it for lack of memory, else 0.
void ErrorAfter(Recorder& r, const Plugin& plugin, DrawSession& session, const char* name)
{
    if (!session.Context())
        return;
    const uint32_t error = plugin.GetError(session.Context());
    r.Answer((std::string("gldGetError after ") + name).c_str(), error, error == 0);
}

void RecordDraw(Recorder& r, const Plugin& plugin, DrawSession& session, const char* name, const SessionDraw& draw)
{
    // A draw the render entry leaves undone is the framework's to make through Begin and End.
    r.Either(name, draw.rendered);
    ErrorAfter(r, plugin, session, name);
}

// A dispatch entry that answers nothing: 1 when the slot held one and it was called.
void Entry(Recorder& r, const char* name, bool called)
{
    r.Answer(name, called, called);
}

// A clear (a dispatch entry that answers nothing) and the GL error it left.
void ClearEntry(Recorder& r, const Plugin& plugin, DrawSession& session, const char* name, bool called)
{
    Entry(r, name, called);
    ErrorAfter(r, plugin, session, name);
}

// Records what ending a session answered, each step named with the session's.
void RecordEnd(Recorder& r, DrawSession& session, const char* which)
{
    for (const SessionEndStep& step : session.End())
    {
        std::string name = step.name;
        name.append(" ").append(which);
        r.Error(name.c_str(), step.answer);
    }
}

} // namespace

StepKind StepKindOf(const std::string& name)
{
    static const struct
    {
        const char* prefix;
        StepKind kind;
    } kPrefixes[] = {{"gldCreate", StepKind::Make},   {"gldChoose", StepKind::Make},   {"gldAttach", StepKind::Make},
                     {"gldInitialize", StepKind::Make}, {"gldLoad", StepKind::Update},   {"gldModify", StepKind::Update},
                     {"gldGenerate", StepKind::Update}, {"draw", StepKind::Draw},        {"gldFlush", StepKind::Sync},
                     {"gldFinish", StepKind::Sync},   {"gldTest", StepKind::Sync},     {"gldSet", StepKind::Sync},
                     {"gldRead", StepKind::Sync},     {"gldGet", StepKind::Ask},       {"gldDestroy", StepKind::End},
                     {"gldDelete", StepKind::End},    {"gldTerminate", StepKind::End},
                     {"gldUnbind", StepKind::End},    {"clear", StepKind::Draw},       {"swap", StepKind::Sync},
                     {"flush", StepKind::Sync},       {"finish", StepKind::Sync}};
    for (const auto& p : kPrefixes)
        if (StartsWith(name, p.prefix))
            return p.kind;
    return StepKind::Other;
}

std::vector<const LifeStep*> LifeRun::AtDriverCall(uint64_t n) const
{
    return StepsAt(steps, &LifeStep::driverCalls, n);
}

std::vector<const LifeStep*> LifeRun::AtAllocation(uint64_t n) const
{
    return StepsAt(steps, &LifeStep::allocations, n);
}

std::string LifeRun::FirstFailure() const
{
    for (const LifeStep& step : steps)
        if (step.failed)
            return step.name;
    return {};
}

const LifeStep* LifeRun::Find(const std::string& name) const
{
    for (const LifeStep& step : steps)
        if (step.name == name)
            return &step;
    return nullptr;
}

LifeRun RunContextLife(Plugin& plugin, const LifeScript& script)
{
    LifeRun run;
    Recorder r(run, script);
    if (!r.Answer("gldInitializeLibrary", plugin.InitializeLibrary(0x1) != nullptr, plugin.LibraryRecord() != nullptr))
    {
        plugin.TerminateLibrary();
        return run;
    }
    Version version;
    r.Answer("gldGetVersion", plugin.GetVersion(&version), true);
    GLDRendererInfoRec info = {};
    r.Error("gldGetRendererInfo", plugin.GetRendererInfo(0x1, &info));

    std::vector<GLDPixelFormatRec> formats;
    const GLDError chosen = plugin.ChoosePixelFormat(
        {kGLDAttrDoubleBuffer, kGLDAttrColorSize, 32, kGLDAttrDepthSize, 24, kGLDAttrStencilSize, 8}, &formats);
    const GLDPixelFormatRec* format = nullptr;
    for (const GLDPixelFormatRec& f : formats)
        if ((f.rendererID & 0xFFFF) == script.renderer && !format)
            format = &f;
    if (!r.Error("gldChoosePixelFormat", chosen) || !format)
    {
        plugin.TerminateLibrary();
        return run;
    }

    GLDSharedRec* shared = nullptr;
    if (!r.Error("gldCreateShared", plugin.CreateShared(&shared, format->displayMask, 0)) || !shared)
    {
        plugin.TerminateLibrary();
        return run;
    }
    {
        // The first context, and the second sharing its group.
        auto first = std::make_unique<DrawSession>(plugin, *format, shared);
        const bool firstReady = RecordSetup(r, *first);
        auto second = std::make_unique<DrawSession>(plugin, *format, shared);
        const bool secondReady = RecordSetup(r, *second);
        if (script.prepare)
        {
            if (firstReady)
                script.prepare(*first);
            if (secondReady)
                script.prepare(*second);
        }
        GLDContextRec* context = first->Context();

        // A texture: loaded, a sub-image changed, its mipmaps made.
        std::vector<uint32_t> texels(kTextureSide * kTextureSide, 0xFF336699u);
        GLDTextureRec* texture = first->AddTexture2D(kTextureSide, kTextureSide, texels);
        if (r.Answer("gldCreateTexture", texture != nullptr, texture != nullptr))
        {
            r.Either("gldLoadTexture", plugin.loadTexture ? plugin.loadTexture(shared, texture) : -1);
            if (context && plugin.modifyTexSubImage)
            {
                static const uint32_t kPatch[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
                r.Either("gldModifyTexSubImage", plugin.modifyTexSubImage(context, texture, 0, 0, 1, 1, 0, 2, 2, 1,
                                                                          kBGRA, kUnsigned8888Rev, kPatch, 0, 0));
            }
            if (context && plugin.generateTexMipmaps)
                r.Either("gldGenerateTexMipmaps", plugin.generateTexMipmaps(context, texture, 0));
            // Whatever of the texture's updates waits in a command buffer goes to the GPU.
            if (context)
                r.Error("gldFlushObject", plugin.FlushObject(context, kObjectTexture, kFlushAlways, texture));
        }

        // A framebuffer object with a colour and a depth attachment, textures the framework renders into.
        GLDFramebufferStateRec fbState = {};
        fbState.width = fbState.height = kFramebufferSide;
        fbState.drawBuffers[0] = kGLDColorAttachment0;
        fbState.readBuffer = kGLDColorAttachment0;
        fbState.status = 0; // complete
        fbState.wordBC = 0;
        // Each attachment at face, level and layer 0.
        for (GLDFramebufferPlacementRec& placement : fbState.placements)
            placement.face = placement.level = placement.layer = 0;
        GLDFramebufferAttachmentsRec attachments = {};
        GLDTextureRec* colour = first->AddRenderTexture(kFramebufferSide, kFramebufferSide, RenderTexture::Color);
        r.Answer("gldCreateTexture colour attachment", colour != nullptr, colour != nullptr);
        GLDTextureRec* depth = first->AddRenderTexture(kFramebufferSide, kFramebufferSide, RenderTexture::Depth);
        r.Answer("gldCreateTexture depth attachment", depth != nullptr, depth != nullptr);
        GLDFramebufferRec* fb = nullptr;
        bool fbLoaded = false;
        if (r.Error("gldCreateFramebuffer", plugin.CreateFramebuffer(shared, &fb, &fbState, &attachments)) && fb)
        {
            attachments.textures[0].texture = colour;
            attachments.textures[kGLDAttachmentDepth].texture = depth;
            fbState.attachmentMask = (colour ? 1u : 0u) | (depth ? 1u << kGLDAttachmentDepth : 0u);
            attachments.needsLoad = 1;
            const uint32_t loaded = plugin.LoadFramebuffer(shared, fb);
            fbLoaded = r.Answer("gldLoadFramebuffer", loaded, loaded == 1);
        }

        // A query and a fence on the first context.
        GLDQueryRec* query = nullptr;
        GLDFenceRec* fence = nullptr;
        if (context)
        {
            if (!r.Error("gldCreateQuery", plugin.CreateQuery(context, &query)))
                query = nullptr;
            if (!r.Error("gldCreateFence", plugin.CreateFence(context, &fence)))
                fence = nullptr;
        }

        // Draws: without programs, then with both programs and the texture bound.
        if (firstReady)
        {
            ClearEntry(r, plugin, *first, "clear", first->Clear(kClearColour | kClearDepth | kClearStencil));
            RecordDraw(r, plugin, *first, "draw", first->Draw());
            GLDError vertex = kGLDBadValue, fragment = kGLDBadValue;
            if (!script.vertexProgram.empty())
            {
                vertex = first->SetProgram(framework::Stage::Vertex, script.vertexProgram);
                r.Error("gldCreatePipelineProgram vertex", vertex);
            }
            if (vertex == kGLDNoError && !script.fragmentProgram.empty())
            {
                fragment = first->SetProgram(framework::Stage::Fragment, script.fragmentProgram);
                r.Error("gldCreatePipelineProgram fragment", fragment);
            }
            if (texture)
                first->BindTexture(0, texture);
            const SessionDraw drawn = first->Draw();
            RecordDraw(r, plugin, *first, "draw with programs", drawn);
            run.drewWithPrograms = vertex == kGLDNoError && fragment == kGLDNoError && drawn.rendered == 1;

            // Once into the framebuffer object, counting the samples passed, and back to the window.
            if (fbLoaded)
            {
                first->BindDrawFramebuffer(fb);
                ClearEntry(r, plugin, *first, "clear the framebuffer", first->Clear(kClearColour | kClearDepth));
                first->SetQuery(kQuerySamplesPassed, query);
                RecordDraw(r, plugin, *first, "draw into the framebuffer", first->Draw());
                first->SetQuery(kQuerySamplesPassed, nullptr);
                first->BindDrawFramebuffer(nullptr);
                RecordDraw(r, plugin, *first, "draw to the window", first->Draw());
            }
            uint32_t pixels[4 * 4] = {};
            if (plugin.readPixels)
                r.Either("gldReadPixels", plugin.readPixels(context, 0, 0, 4, 4, kBGRA, kUnsigned8888Rev, pixels, 0,
                                                            nullptr));
            Entry(r, "swap", first->Swap());
            Entry(r, "flush", first->Flush());
            r.Error("finish", first->Finish());
        }
        if (secondReady)
            RecordDraw(r, plugin, *second, "draw on the second context", second->Draw());

        if (fence)
        {
            r.Error("gldSetFence", plugin.SetFence(context, fence));
            r.Either("gldTestObject", plugin.TestObject(context, kObjectFence, fence));
            r.Error("gldFinishObject", plugin.FinishObject(context, kObjectFence, 0, fence));
            r.Error("gldDestroyFence", plugin.DestroyFence(context, fence));
        }
        if (query)
        {
            // The result waits for the GPU; after it the query must read as available.
            uint64_t value = 0;
            if (r.Error("gldGetQueryInfo result", plugin.GetQueryInfo(context, query, kQueryResult, &value)))
                run.samplesPassed = value;
            uint64_t available = 0;
            if (r.Error("gldGetQueryInfo available", plugin.GetQueryInfo(context, query, kQueryAvailable, &available)))
                run.queryAvailable = available != 0;
            r.Error("gldDestroyQuery", plugin.DestroyQuery(context, query));
        }
        if (fb)
        {
            if (context)
                r.Error("gldUnbindFramebuffer", plugin.UnbindFramebuffer(context, fb));
            r.Error("gldDestroyFramebuffer", plugin.DestroyFramebuffer(shared, fb));
        }
        // The sessions delete their textures, programs, vertex arrays and buffers and destroy the
        // contexts, the sharing one first.
        RecordEnd(r, *second, "second");
        RecordEnd(r, *first, "first");
        second.reset();
        first.reset();
    }
    r.Error("gldDestroyShared", plugin.DestroyShared(shared));
    plugin.TerminateLibrary();
    r.Answer("gldTerminateLibrary", 1, true);
    return run;
}

} // namespace framework
