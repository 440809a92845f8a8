// Fuzz entry points over the GL layer's readers of framework input (see FuzzTargets.h). Each input
// runs in a library of its own: a fresh simulated driver, the library initialised over it and
// terminated at the end, so that no input depends on the ones before it. The set-up is kept per
// input on purpose: it costs a few percent of a run (the loads' memory and the contexts' state
// caches cost the rest), and a library carried between inputs would make a finding depend on the
// inputs before it.
#include "tests/gen6/fuzz/FuzzTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "GHAL3D/base/GhalInterface.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/Gen4StageKernelPrograms.h"
#include "GHAL3D/kernel/Gen6StageKernelPrograms.h"
#include "GHAL3D/programs/StageKernelProgramFactories.h"
#include "GHAL3D/shader/ShaderCompiler.h"
#include "GHAL3D/shader/ShaderObject.h"
#include "GHAL3D/shader/StageShaders.h"
#include "Gen6/records/GLDInterface.h"
#include "Gen6/context/Context.h"
#include "Gen6/context/KillClient.h"
#include "Gen6/records/SharedGroup.h"
#include "Gen6/device/LibraryData.h"
#include "Gen6/g575_shader/Program.h"
#include "Gen6/g575_shader/ProgramDriver.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/g575_texstate/TextureFormat.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/g575_texstate/TexturePurge.h"
#include "Gen6/records/TextureRec.h"
#include "platform/GLImage.h"
#include "platform/sim/Driver.h"

using namespace GHAL3D;

namespace gen6fuzz
{
namespace
{

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// A lost context ends the client; the fuzz runs carry on as the callers do after a refused call.
void IgnoreKill(const char*, uint32_t) {}

// The library over a fresh simulated driver with one accelerator per render core asked for, display
// i on accelerator i; terminated, with every connection closed, at the end of the scope.
class CLibrary
{
public:
    explicit CLibrary(std::initializer_list<bool> gen6)
    {
        ksim::Reset();
        m_PreviousHook = glrSetKillClientHook(&IgnoreKill);
        uint32_t display = 0;
        for (bool core8 : gen6)
        {
            ksim::AcceleratorConfig device;
            device.displayMask = 1u << display;
            device.deviceWords[0] = core8 ? ksim::kDeviceGen6 : ksim::kDeviceGen575;
            device.deviceWords[2] = 256u << 20;
            device.deviceWords[3] = 64u << 20;
            m_Services[display] = ksim::AddAccelerator(device);
            ++display;
        }
        m_Mask = (1u << display) - 1;
        gldInitializeLibrary(m_Services, m_SharedFlags, m_Mask, nullptr, nullptr, 0);
    }
    ~CLibrary()
    {
        gldTerminateLibrary();
        if (ksim::OpenConnectionCount() != 0)
            Fail("a connection to the driver is left open");
        glrSetKillClientHook(m_PreviousHook);
        ksim::Reset();
    }
    CLibrary(const CLibrary&) = delete;
    CLibrary& operator=(const CLibrary&) = delete;

    uint32_t Mask() const { return m_Mask; }

private:
    uint32_t m_Services[kGLRMaxDisplays] = {};
    uint8_t m_SharedFlags[kGLRMaxDisplays] = {};
    uint32_t m_Mask = 0;
    GLRKillClientHook m_PreviousHook = nullptr;
};

// A shared group on displays of the library, destroyed at the end of the scope.
class CShared
{
public:
    explicit CShared(uint32_t displayMask)
    {
        if (gldCreateShared(&m_Shared, displayMask, 0) != kGLDNoError)
            m_Shared = nullptr;
    }
    ~CShared()
    {
        if (m_Shared != nullptr)
            gldDestroyShared(m_Shared);
    }
    CShared(const CShared&) = delete;
    CShared& operator=(const CShared&) = delete;
    GLDSharedRec* Get() const { return m_Shared; }

private:
    GLDSharedRec* m_Shared = nullptr;
};

// What the texture and framebuffer inputs run in: the library over one accelerator of the render
// core the input's control byte names (bit 0: render core 8) and a shared group on its display.
class CSharedOnCore
{
public:
    explicit CSharedOnCore(uint8_t control) : m_Library({(control & 1) != 0}), m_Shared(m_Library.Mask()) {}
    GLDSharedRec* Get() const { return m_Shared.Get(); }

private:
    CLibrary m_Library;
    CShared m_Shared;
};

// Programs -----------------------------------------------------------------------------------------

// The global data a compile is handed: a client over a workaround table with every bit clear.
struct SGlobalData
{
    uint8_t table[kWorkaroundTableSize] = {};
    GhalInterface client;
    SGlobalData()
    {
        std::memset(static_cast<void*>(&client), 0, sizeof client);
        client.m_pWaTable = table;
    }
};

PLATFORM_STR Platform(uint32_t renderCore)
{
    PLATFORM_STR platform = {};
    platform.RenderCore = renderCore;
    return platform;
}

// A program is a kernel: a success without program bytes is a fault.
template <class Program>
bool CheckKernel(RETVAL made, Program* program)
{
    if (Succeeded(made) && (program == nullptr || program->GetProgram() == nullptr ||
                            program->GetProgram()->GetTotal() == 0))
        Fail("a stage program was made without a kernel");
    return Succeeded(made);
}

// A stage key from the input's key bytes; the caches' shader handles are the shaders' addresses.
template <class Key>
Key KeyFrom(const uint8_t* bytes)
{
    Key key{};
    std::memcpy(static_cast<void*>(&key), bytes, std::min(sizeof key, kProgramKernelKeyBytes));
    return key;
}

uint64_t Handle(const void* shader)
{
    return reinterpret_cast<uintptr_t>(shader);
}

// Makes a stage kernel program with make(program), checks that it has a kernel and deletes it again.
template <class Program, class Make>
bool MadeKernel(Make make)
{
    Program* program = nullptr;
    const RETVAL result = make(program);
    const bool made = CheckKernel(result, program);
    Program::Delete(program);
    return made;
}

// A geometry program's key: the input's bytes, the shaders it is made of, no stream output and no
// pixel shader.
template <class Key>
Key GeometryKey(const uint8_t* bytes, const CGeometryShader* geometry, const CVertexShader* vertex)
{
    auto key = KeyFrom<Key>(bytes);
    key.GeometryShader = Handle(geometry);
    key.VertexShader = Handle(vertex);
    key.StreamOutput = key.PixelShader = 0;
    return key;
}

// The stage kernel program of the front-end-compiled shader, through the factory tables the state
// caches call; deleted again.
bool CompileStage(uint32_t stage, bool core8, CShader* shader, const uint8_t* keyBytes)
{
    InstallStageKernelProgramFactories();
    SGlobalData global;
    GhalInterface* client = &global.client;
    const uint32_t renderCore = core8 ? 8 : 7;
    const S3DKernelHardwareCapabilities caps = MakeKernelHardwareCapabilities(renderCore);
    const PLATFORM_STR platform = Platform(renderCore);
    if (stage == kGLRStageGeometry)
    {
        // The bound vertex shader a geometry program reads: an empty one.
        CVertexShader* vertex = nullptr;
        if (Failed(CVertexShader::Create(SHADER_VERSION_3, vertex)))
            return false;
        auto* geometry = static_cast<CGeometryShader*>(shader);
        bool made = false;
        if (core8)
        {
            auto key = GeometryKey<SGen6GeometryShaderKernelProgramCacheKey>(keyBytes, geometry, vertex);
            made = MadeKernel<CGen6GeometryShaderKernelProgram>([&](auto*& program) {
                return Gen6KernelProgramFactories().Geometry(client, platform, caps, vertex, geometry, nullptr, nullptr,
                                                             &key, program);
            });
        }
        else
        {
            auto key = GeometryKey<SGen4GeometryShaderKernelProgramCacheKey>(keyBytes, geometry, vertex);
            made = MadeKernel<CGen4GeometryShaderKernelProgram>([&](auto*& program) {
                return Gen4KernelProgramFactories().Geometry(client, platform, false, caps, vertex, geometry, nullptr,
                                                             nullptr, &key, program);
            });
        }
        CVertexShader::Delete(vertex);
        return made;
    }
    if (stage == kGLRStageVertex)
    {
        auto* vertex = static_cast<CVertexShader*>(shader);
        if (core8)
            return MadeKernel<CGen6VertexShaderKernelProgram>([&](auto*& program) {
                return Gen6KernelProgramFactories().Vertex(client, platform, vertex, caps, program);
            });
        auto key = KeyFrom<SGen4VertexShaderKernelProgramCacheKey>(keyBytes);
        key.VertexShader = Handle(vertex);
        return MadeKernel<CGen4VertexShaderKernelProgram>([&](auto*& program) {
            return Gen4KernelProgramFactories().Vertex(client, platform, caps, vertex, &key, program);
        });
    }
    auto* pixel = static_cast<CPixelShader*>(shader);
    if (core8)
    {
        auto key = KeyFrom<SGen6PixelShaderKernelProgramCacheKey>(keyBytes);
        key.PixelShader = Handle(pixel);
        return MadeKernel<CGen6PixelShaderKernelProgram>([&](auto*& program) {
            return Gen6KernelProgramFactories().Pixel(client, platform, caps, pixel, &key, program);
        });
    }
    auto key = KeyFrom<SGen4PixelShaderKernelProgramCacheKey>(keyBytes);
    key.PixelShader = Handle(pixel);
    return MadeKernel<CGen4PixelShaderKernelProgram>([&](auto*& program) {
        return Gen4KernelProgramFactories().Pixel(client, platform, caps, pixel, &key, program);
    });
}

// The front-end compile the state processor runs when the hardware shader is created.
template <class Compiler>
RETVAL FrontEndCompileWith(CShader* shader)
{
    Compiler* compiler = nullptr;
    if (Failed(Compiler::Create(compiler)))
        return RETVAL_FAILURE;
    const RETVAL result = compiler->Compile(shader, g_cInitShaderCompilerControls);
    Compiler::Delete(compiler);
    return result;
}

RETVAL FrontEndCompile(bool core8, CShader* shader)
{
    return core8 ? FrontEndCompileWith<CGen6ShaderCompiler>(shader) : FrontEndCompileWith<CGen4ShaderCompiler>(shader);
}

} // namespace

EOutcome RunProgramStream(const uint8_t* data, size_t size)
{
    if (size < kProgramHeaderBytes)
        return EOutcome::Refused;
    const uint8_t control = data[0];
    uint32_t stage = control & kProgramStageMask;
    if (stage == 3)
        stage = kGLRStageFragment;
    const bool core8 = (control & kProgramRenderCore8) != 0;

    // Exactly sized copy of the stream, so that any read past it is caught.
    std::vector<uint8_t> stream(data + kProgramHeaderBytes, data + size);
    GLDPipelineProgramObjectRec object = {};
    GLDPipelineProgramRec program = {};
    ShaderInfoRec variant = {};
    if (program.streamReader.Open(stream.data(), stream.size()) != kPPStreamOK)
        return EOutcome::Refused;
    program.stream = reinterpret_cast<const _PPStreamToken*>(stream.data());
    // The framework hands the stream over without its length: the extent worked out from a stream the
    // bounded reader accepts lies within it and opens, and translation reads through that reader, as
    // gldCreatePipelineProgram's record does.
    {
        PPStreamReader lengthless;
        if (!glrOpenProgramStream(lengthless, program.stream))
            Fail("a stream readable at its length is not readable without it");
        if (lengthless.GetHeader().InstructionCount != program.streamReader.GetHeader().InstructionCount)
            Fail("the stream read without its length has other instructions");
        program.streamReader = lengthless;
    }
    object.stage = uint8_t(stage);
    program.object = &object;
    variant.program = &program;
    std::memcpy(&variant.key.words[0], data + 1, 8);
    std::memcpy(&variant.key.words[1], data + 9, 8);
    variant.version2 = (control & kProgramVersion2) ? 1 : 0;

    bool made = false;
    CShader* shader = PPStreamToGHAL(nullptr, nullptr, &variant);
    if (shader != nullptr)
    {
        if (stage == kGLRStageGeometry)
        {
            // The program information's primitives, as program loading declares them.
            static const unsigned kInputs[] = {0, 1, 2, 3, 4};
            static const unsigned kTopologies[] = {0, 4, 12};
            auto* geometry = static_cast<CGeometryShader*>(shader);
            geometry->DeclareInputPrimitive(kInputs[(control >> 4) % 5]);
            geometry->DeclareOutputTopology(kTopologies[(control >> 4) % 3]);
            geometry->DeclareMaxOutputVertexCount(data[1]);
        }
        if (Succeeded(shader->Compile()) && Succeeded(FrontEndCompile(core8, shader)))
            made = CompileStage(stage, core8, shader, data + 17);
        ShaderObjectDelete(shader);
    }
    if (variant.program)
        glrReleaseTranslation(&variant);
    return made ? EOutcome::Made : EOutcome::Refused;
}

// Pixel formats -------------------------------------------------------------------------------------

EOutcome RunPixelFormat(const uint8_t* data, size_t size)
{
    bool made = false;
    // The attribute words and two 0 words, in a list of exactly that length: the framework ends its
    // list after whole attribute-value pairs, and an attribute that takes a value may be the input's
    // last word.
    const size_t words = std::min<size_t>(size / 4, 1024);
    std::vector<uint32_t> attributes(words + 2, 0);
    if (words != 0)
        std::memcpy(attributes.data(), data, words * 4);

    CLibrary library({false, true});
    GLDPixelFormatRec* formats = nullptr;
    const GLDError error = gldChoosePixelFormat(&formats, attributes.data());
    if (error != kGLDNoError && formats != nullptr)
        Fail("a refused choice handed out formats");
    unsigned count = 0;
    for (GLDPixelFormatRec* f = formats; f != nullptr; f = f->next)
    {
        if (++count > 4096)
            Fail("the chain of formats does not end");
        if ((f->displayMask & ~library.Mask()) != 0)
            Fail("a format names a display the library does not drive");
    }
    if (formats != nullptr)
    {
        // The first format offered makes a context on its displays.
        CShared shared(formats->displayMask);
        if (shared.Get() != nullptr)
        {
            std::vector<uint8_t> config(kGLDConfigRecordBytes, 0);
            std::vector<uint32_t> frameworkA(kGLDGLStateBytes / 4, 0);
            std::vector<uint8_t> frameworkB(kGLDFrameworkStateBytes, 0);
            GLDContextRec* context = nullptr;
            if (gldCreateContext(&context, formats, shared.Get(), config.data(), frameworkA.data(),
                                 frameworkB.data()) == kGLDNoError &&
                context != nullptr)
            {
                made = true;
                gldDestroyContext(context);
            }
        }
        gldDestroyPixelFormat(formats);
    }
    return made ? EOutcome::Made : EOutcome::Refused;
}

// Textures ---------------------------------------------------------------------------------------------

namespace
{

// The most bytes one level's image may take in these runs; a larger level comes without data.
constexpr uint64_t kMaxLevelBytes = 1u << 22;

// A framework texture: the state record, the level-data record and the level images, as the
// framework keeps them for the life of the plug-in's record.
struct SFrameworkTexture
{
    std::unique_ptr<uint8_t[]> stateBytes{new uint8_t[sizeof(GLDTextureStateRec)]()};
    GLDTextureLevelDataRec levelData = {};
    std::vector<std::vector<uint8_t>> images;
    GLDTextureRec* record = nullptr;
    GLDTextureStateRec& T() { return *reinterpret_cast<GLDTextureStateRec*>(stateBytes.get()); }
};

// GL format and type pairs of client images, as the framework accepts them from the application
// and its image library converts them, with the bytes of one pixel by GL's rules (components times
// component bytes, or the packed type's bytes).
constexpr uint16_t kImagePairs[][3] = {
    {0x1908, 0x1401, 4}, {0x80E1, 0x8367, 4}, {0x80E1, 0x1401, 4}, {0x1907, 0x1401, 3}, {0x1907, 0x8363, 2},
    {0x1909, 0x1401, 1}, {0x190A, 0x1401, 2}, {0x1906, 0x1401, 1}, {0x1903, 0x1401, 1}, {0x1908, 0x1406, 16},
    {0x1908, 0x140B, 8}, {0x1902, 0x1403, 2}, {0x1902, 0x1406, 4}, {0x1902, 0x1405, 4}, {0x84F9, 0x84FA, 4},
    {0x80E1, 0x8366, 2}, {0x80E1, 0x8365, 2}, {0x8227, 0x1401, 2},
};

// Bytes of one pixel of a level's pair (a pair of the table); 16 (the largest texel) otherwise.
uint64_t PixelBytes(const GLDTextureLevelRec& level)
{
    for (const auto& pair : kImagePairs)
        if (level.format == pair[0] && level.type == pair[1])
            return pair[2];
    return 16;
}

// An image of what the level record describes, the border included, rows of the row length or width
// and images of the image height or height, whichever is larger; null when it would be too large.
// Byte 0x10 bit 1 of the level record sizes it at the pixel bytes of its format and type (a read past
// the image the framework would hand over stops the run), else at 16 bytes a texel. Levels need not
// form a chain: a missing, smaller or mismatched level is the loader's to refuse.
const uint8_t* LevelImage(SFrameworkTexture& t, const GLDTextureLevelRec& level)
{
    const uint64_t border = 2ull * level.border;
    const uint64_t row = uint64_t(std::max(level.rowLength, level.width)) + border;
    const uint64_t rows = uint64_t(std::max(level.imageHeight, level.height)) + border;
    const uint64_t slices = uint64_t(level.depth) + border;
    const uint64_t texel = (level.reserved10[0] & 2) ? PixelBytes(level) : 16;
    const uint64_t bytes = row * rows * std::max<uint64_t>(slices, 1) * texel;
    if (bytes == 0 || bytes > kMaxLevelBytes)
        return nullptr;
    t.images.emplace_back(size_t(bytes), uint8_t(0x5A));
    return t.images.back().data();
}

// The framework validates an image's format and type before it keeps them with image data: a level
// with data and a pair not in the table takes one that is, chosen by its format.
void SetImagePair(GLDTextureLevelRec& level)
{
    for (const auto& pair : kImagePairs)
        if (level.format == pair[0] && level.type == pair[1])
            return;
    const auto& pair = kImagePairs[level.format % (sizeof kImagePairs / sizeof kImagePairs[0])];
    level.format = pair[0];
    level.type = pair[1];
}

// The addresses of a framework texture state: image data where the input asks for it, the range
// over level 0's image, no IOSurface and no buffer.
void SetAddresses(SFrameworkTexture& t)
{
    GLDTextureStateRec& T = t.T();
    T.flags = uint16_t(T.flags & ~kGLDTextureIOSurface);
    T.ioSurface = 0;
    t.levelData.buffer = 0;
    for (unsigned f = 0; f < kGLDTextureMaxFaces; ++f)
        for (unsigned l = 0; l < kGLDTextureLevels; ++l)
        {
            GLDTextureLevelRec& level = T.levels[f][l];
            const bool wanted = (level.reserved10[0] & 1) != 0;
            if (wanted)
                SetImagePair(level);
            const uint8_t* image = wanted ? LevelImage(t, level) : nullptr;
            level.data = reinterpret_cast<uintptr_t>(image);
        }
    const GLDTextureLevelRec& level0 = T.levels[0][0];
    if (level0.data != 0 && T.rangeLength > 0)
    {
        T.rangeBase = level0.data;
        T.rangeLength = int32_t(std::min<uint64_t>(uint64_t(T.rangeLength), t.images.front().size()));
    }
    else
    {
        T.rangeBase = 0;
        T.rangeLength = 0;
    }
}

// Whether the framework's image library (the platform's stand-in) converts from or to a layout;
// it ends the process on any other. Formats by channel count, types by packed fields or component.
bool ImageLibraryConverts(uint32_t format, uint32_t type)
{
    if (format == kGLGFormatDepthStencil)
        return type == kGLGType248 || type == kGLGTypeDepthStencilWord || type == kGLGTypeFloat248;
    const bool component = type == kGLGTypeUByte || type == kGLGTypeByte || type == kGLGTypeUShort ||
                           type == kGLGTypeShort || type == kGLGTypeUInt || type == kGLGTypeInt;
    if (format == kGLGFormatStencilIndex)
        return component;
    unsigned channels = 0;
    switch (format)
    {
    case kGLGFormatRed:
    case kGLGFormatAlpha:
    case kGLGFormatLuminance:
    case kGLGFormatDepth:
        channels = 1;
        break;
    case kGLGFormatLuminanceAlpha:
    case kGLGFormatRG:
        channels = 2;
        break;
    case kGLGFormatRGB:
    case kGLGFormatBGR:
        channels = 3;
        break;
    case kGLGFormatRGBA:
    case kGLGFormatBGRA:
        channels = 4;
        break;
    default:
        return false;
    }
    if (component || type == kGLGTypeFloat)
        return true;
    const unsigned fields = type == kGLGType565 ? 3
                            : type == kGLGType1555Rev || type == kGLGType4444Rev || type == kGLGType8888 ||
                                      type == kGLGType8888Rev
                                ? 4
                                : 0;
    return channels >= 3 && channels <= fields;
}

// The image library converts what the framework hands it; a level whose upload would need a
// conversion the stand-in cannot make comes without data. The row is the one the load will choose.
void KeepConvertibleImages(GLDSharedRec* shared, SFrameworkTexture& t)
{
    const uint32_t chosen = t.record->formatIndex;
    glrSetTextureDataType(shared, t.record);
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(t.record->formatIndex);
    t.record->formatIndex = static_cast<uint8_t>(chosen);
    GLDTextureStateRec& T = t.T();
    for (unsigned f = 0; f < kGLDTextureMaxFaces; ++f)
        for (unsigned l = 0; l < kGLDTextureLevels; ++l)
        {
            GLDTextureLevelRec& level = T.levels[f][l];
            if (level.data == 0 || row == nullptr)
                continue;
            if (level.format == row->format && (level.type == row->type || level.type == 0) &&
                level.format != 0x1902 && level.format != 0x84F9)
                continue; // copied row by row
            uint32_t format = 0, type = 0;
            glgConvertType(level.format, level.type, &format, &type);
            if (!ImageLibraryConverts(format, type) || !ImageLibraryConverts(row->cf, row->ct))
                level.data = 0;
        }
}

} // namespace

EOutcome RunTextureState(const uint8_t* data, size_t size)
{
    const size_t head = 1 + sizeof(GLDTextureLevelDataRec) + kTextureHeadBytes;
    if (size < head)
        return EOutcome::Refused;
    SFrameworkTexture t;
    std::memcpy(&t.levelData, data + 1, sizeof t.levelData);
    std::memcpy(t.stateBytes.get(), data + 1 + sizeof t.levelData, kTextureHeadBytes);
    GLDTextureStateRec& T = t.T();
    size_t at = head;
    for (unsigned i = 0; i < kGLDTextureMaxFaces * kGLDTextureLevels && at + kTextureLevelBytes <= size; ++i)
    {
        std::memcpy(&T.levels[i / kGLDTextureLevels][i % kGLDTextureLevels], data + at, kTextureLevelBytes);
        at += kTextureLevelBytes;
    }
    // The framework keeps its level and face counts inside the record's 6 faces of 15 levels.
    T.firstLevel = uint8_t(T.firstLevel % kGLDTextureLevels);
    T.lastLevel = uint8_t(T.lastLevel % kGLDTextureLevels);
    T.levelCount = uint8_t(T.levelCount % (kGLDTextureLevels + 1));
    T.faceCount = uint8_t(T.faceCount % (kGLDTextureMaxFaces + 1));
    SetAddresses(t);

    CSharedOnCore shared(data[0]);
    if (shared.Get() == nullptr)
        return EOutcome::Refused;
    if (gldCreateTexture(shared.Get(), &t.record, &T, &t.levelData) != kGLDNoError)
        return EOutcome::Refused;
    KeepConvertibleImages(shared.Get(), t);
    const bool loaded = gldLoadTexture(shared.Get(), t.record) != 0;
    gldIsTextureResident(shared.Get(), t.record);
    gldDestroyTexture(shared.Get(), t.record);
    return loaded ? EOutcome::Made : EOutcome::Refused;
}

// Framebuffers -------------------------------------------------------------------------------------------

namespace
{

// The attachment of one slot from its 4 input bytes: byte 0 the format row (0: none), byte 1 the
// width and height as powers of two (low and high nibble, at most 2^10), byte 2 bits 0-3 the levels
// and bit 4 multisampling, byte 3 the target (0 2D, 1 cube, 2 3D, 3 2D array, 4 rectangle).
bool MakeAttachment(SFrameworkTexture& t, const uint8_t* bytes)
{
    const KorvaTextureInfo* row = g575GetKorvaTextureInfoEntry(bytes[0]);
    if (row == nullptr)
        return false;
    GLDTextureStateRec& T = t.T();
    const uint32_t width = 1u << std::min(bytes[1] & 0xF, 10);
    const uint32_t height = 1u << std::min(bytes[1] >> 4, 10);
    const uint32_t levels = std::clamp(bytes[2] & 0xF, 1, int(kGLDTextureLevels));
    const uint32_t target = bytes[3] % 5;
    uint32_t faces = 1, depth = 1;
    T.flags = kGLDTarget2D;
    T.dimensions = 0x04;
    if (target == 1)
    {
        T.flags = kGLDTargetCube;
        faces = 6;
    }
    else if (target == 2)
    {
        T.flags = kGLDTarget3D;
        T.dimensions = 0x04 | 0x08;
        depth = std::min(width, 16u);
    }
    else if (target == 3)
    {
        T.dimensions = 0x04 | kGLDDimensionArray;
        depth = 4;
    }
    else if (target == 4)
        T.dimensions = 0x04 | kGLDDimensionRectangle;
    T.baseFormat = uint16_t(row->base);
    T.internalFormat = uint16_t(row->internal);
    T.format = uint16_t(row->format);
    T.type = uint16_t(row->type);
    T.depthMode = 0x1909;
    T.multisampled = (bytes[2] & 0x10) ? 1 : 0;
    T.faceCount = uint8_t(faces);
    T.levelCount = uint8_t(levels);
    T.lastLevel = uint8_t(levels - 1);
    for (uint32_t f = 0; f < faces; ++f)
    {
        T.levelsPresent[f] = uint16_t((1u << levels) - 1);
        for (uint32_t l = 0; l < levels; ++l)
        {
            GLDTextureLevelRec& level = T.levels[f][l];
            level.width = uint16_t(std::max(1u, width >> l));
            level.height = uint16_t(std::max(1u, height >> l));
            level.depth = uint16_t(target == 2 ? std::max(1u, depth >> l) : depth);
            level.format = uint16_t(row->format);
            level.type = uint16_t(row->type);
        }
    }
    // Storage only: render targets start without texels.
    t.levelData.dirty = 0x03;
    return true;
}

} // namespace

EOutcome RunFramebufferState(const uint8_t* data, size_t size)
{
    const size_t need = 1 + sizeof(GLDFramebufferStateRec) + kGLDFramebufferAttachments * kFramebufferSlotBytes;
    if (size < need)
        return EOutcome::Refused;
    GLDFramebufferStateRec state;
    std::memcpy(&state, data + 1, sizeof state);
    // The framework validates placements before it keeps them: a level of the 15 a texture can have,
    // a cube face, a layer below the largest 3D depth and array size.
    for (GLDFramebufferPlacementRec& p : state.placements)
    {
        p.level %= kGLDTextureLevels;
        p.face %= kGLDTextureMaxFaces;
        p.layer %= 2048;
    }
    const uint8_t* slots = data + 1 + sizeof state;

    CSharedOnCore shared(data[0]);
    if (shared.Get() == nullptr)
        return EOutcome::Refused;
    std::vector<std::unique_ptr<SFrameworkTexture>> textures;
    GLDFramebufferAttachmentsRec table = {};
    for (uint32_t slot = 0; slot < kGLDFramebufferAttachments; ++slot)
    {
        auto t = std::make_unique<SFrameworkTexture>();
        if (!MakeAttachment(*t, slots + slot * kFramebufferSlotBytes))
            continue;
        if (gldCreateTexture(shared.Get(), &t->record, &t->T(), &t->levelData) != kGLDNoError)
            continue;
        table.textures[slot].texture = t->record;
        textures.push_back(std::move(t));
    }
    table.needsLoad = 1;
    GLDFramebufferRec* fb = nullptr;
    bool loaded = false;
    if (gldCreateFramebuffer(shared.Get(), &fb, &state, &table) == kGLDNoError)
    {
        loaded = gldLoadFramebuffer(shared.Get(), fb) != 0;
        if (loaded == (table.loadFailed != 0))
            Fail("the attachment table's load flag disagrees with the load");
        gldDestroyFramebuffer(shared.Get(), fb);
    }
    for (const auto& t : textures)
        gldDestroyTexture(shared.Get(), t->record);
    return loaded ? EOutcome::Made : EOutcome::Refused;
}

} // namespace gen6fuzz

#if defined(KORVA_LIBFUZZER_PROGRAM)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return gen6fuzz::Fuzz<gen6fuzz::RunProgramStream>(data, size);
}
#elif defined(KORVA_LIBFUZZER_PIXELFORMAT)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return gen6fuzz::Fuzz<gen6fuzz::RunPixelFormat>(data, size);
}
#elif defined(KORVA_LIBFUZZER_TEXTURE)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return gen6fuzz::Fuzz<gen6fuzz::RunTextureState>(data, size);
}
#elif defined(KORVA_LIBFUZZER_FRAMEBUFFER)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return gen6fuzz::Fuzz<gen6fuzz::RunFramebufferState>(data, size);
}
#endif
