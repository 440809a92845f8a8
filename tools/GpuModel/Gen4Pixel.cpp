// Render core 7 windower and colour calculator: each set-up primitive rasterized within the drawing
// rectangle and the scissor, its pixels tested and shaded by pixel threads as the windower unit state
// says, their render-target writes blended into the surfaces of the pixel binding table.
//
// A thread's payload: r0 the header, the pixel mask in dword 0 bits 15:0 (the kernel's discards clear
// it; its render-target writes carry it back in their first header register); r1 the plane origin
// (vertex 0 less half a pixel, floats in dwords 0 and 1), the subspans' upper-left x (15:0) and y
// (31:16) in dwords 2 to 5 and the facing in dword 6 bit 31 (set: back-facing); with the kernel's use of
// source depth, r2 and r3 the depth and W of 8 pixels, or the depth of pixels 0-7 and 8-15; from the
// dispatch start register the constant rows, then the setup registers (see CSetupData). Registers the
// windower does not fill stay unwritten: a kernel reading one faults.
#include "tools/GpuModel/Gen4Pipeline.h"

#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/Depth.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"
#include "tools/GpuModel/Raster.h"
#include "tools/GpuModel/RenderTarget.h"
#include "tools/GpuModel/Sampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace gpuModel
{

namespace
{

constexpr uint32_t kRenderCore = 7;
constexpr unsigned kMath = 1, kSampler = 2, kDataPortWrite = 5;
constexpr uint32_t kRenderTargetWrite = 4;
constexpr uint32_t kSurfaceNull = 7;

// The windower unit state (11 dwords), as far as the model reads it.
struct SWindower
{
    std::array<uint32_t, 11> dw{};
    std::array<uint64_t, 4> kernels{};  // dwords 0, 8, 9, 10 bits 31:6
    std::array<uint32_t, 4> grfCount{}; // 16 x (bits 3:1 + 1)
    uint32_t start = 0;                 // dword 3 bits 3:0: the dispatch start register
    uint32_t setupOffset = 0, setupLength = 0, constantOffset = 0, constantLength = 0;
    uint32_t depthCoefficient = 0; // dword 1 bits 13:8
    uint32_t samplerCount = 0;     // dword 4 bits 4:2: groups of four
    uint64_t samplers = 0;         // dword 4 bits 31:5
    bool statistics = false;       // dword 4 bit 0
    bool simd8 = false, simd16 = false, simd32 = false;
    bool dispatch = false, sourceDepth = false, computesDepth = false, kills = false;
    bool depthOffset = false;
    bool depthClear = false;       // dword 5 bit 7
    float depthOffsetConstant = 0, depthOffsetScale = 0;
};

SWindower ReadWindower(const SGen4Run& run, const std::string& fail)
{
    SWindower w;
    const uint64_t at = run.state.generalBase + run.state.windowerState;
    for (uint32_t i = 0; i < 11; ++i)
        w.dw[i] = run.memory.Read32(at + 4 * i, fail + "windower unit state");
    const std::array<uint32_t, 11>& d = w.dw;
    const uint32_t kernelDwords[4] = {0, 8, 9, 10};
    for (uint32_t k = 0; k < 4; ++k)
    {
        const uint32_t v = d[kernelDwords[k]];
        w.kernels[k] = run.state.instructionBase + (v & ~0x3Fu);
        w.grfCount[k] = 16 * (Bits(v, 3, 1) + 1);
    }
    w.depthCoefficient = Bits(d[1], 13, 8);
    w.start = Bits(d[3], 3, 0);
    w.setupOffset = Bits(d[3], 9, 4);
    w.setupLength = Bits(d[3], 16, 11);
    w.constantOffset = Bits(d[3], 23, 18);
    w.constantLength = Bits(d[3], 30, 25);
    w.statistics = (d[4] & 1u) != 0;
    w.samplerCount = Bits(d[4], 4, 2);
    w.samplers = run.state.generalBase + (d[4] & ~0x1Fu);
    w.simd8 = (d[5] & 1u) != 0;
    w.simd16 = (d[5] & 2u) != 0;
    w.simd32 = (d[5] & 4u) != 0;
    w.dispatch = (d[5] & (1u << 19)) != 0;
    w.sourceDepth = (d[5] & (1u << 20)) != 0;
    w.computesDepth = (d[5] & (1u << 21)) != 0;
    w.kills = (d[5] & (1u << 22)) != 0;
    // Dword 5: 6 fast superspan coverage, 7 depth-buffer clear, 8 depth-buffer resolve, 9 hierarchical
    // depth resolve, 11 line stipple, 13 polygon stipple (the antialiasing region widths, 17:14, and the
    // early depth test, 18, leave what is drawn alone); 12, the global depth offset, constant dword 6
    // and scale dword 7.
    w.depthOffset = (d[5] & (1u << 12)) != 0;
    // A depth-buffer clear (bit 7); fast superspan coverage (bit 6) only says that the clear's
    // rectangle covers whole superspans, and changes nothing drawn.
    w.depthClear = (d[5] & (1u << 7)) != 0;
    w.depthOffsetConstant = AsFloat(d[6]);
    w.depthOffsetScale = AsFloat(d[7]);
    const uint32_t unmodelled = d[5] & 0x00002B00u;
    if (unmodelled != 0 || w.simd32)
    {
        throw CModelFault(fail + "windower unit state dword 5 " + Hex(d[5]) + ": " +
                          (w.simd32
                               ? std::string("32-pixel dispatch")
                               : "bits " + Hex(unmodelled) +
                                     " (depth clears and resolves, line and polygon stipple, global depth "
                                     "offset)") +
                          " not modelled");
    }
    return w;
}

// The colour calculator unit state (8 dwords) and the fields it names.
struct SColorCalculator
{
    std::array<uint32_t, 8> dw{};
    bool alphaTest = false, alphaFloat = false;
    uint32_t alphaFunction = 0;
    float alphaReference = 0; // as a float: an 8-bit reference over 255
    bool blend = false;
    float minDepth = 0, maxDepth = 1;
};

SColorCalculator ReadColorCalculator(const SGen4Run& run, const std::string& fail)
{
    SColorCalculator c;
    const uint64_t at = run.state.generalBase + run.state.colorCalculatorState;
    for (uint32_t i = 0; i < 8; ++i)
        c.dw[i] = run.memory.Read32(at + 4 * i, fail + "colour-calculator unit state");
    const std::array<uint32_t, 8>& d = c.dw;
    c.alphaTest = (d[3] & (1u << 11)) != 0;
    c.alphaFunction = Bits(d[3], 10, 8);
    c.alphaFloat = (d[3] & (1u << 15)) != 0;
    c.alphaReference = c.alphaFloat ? AsFloat(d[7]) : float(d[7] & 0xFFu) / 255.0f;
    if (!c.alphaFloat && d[7] > 0xFFu)
    {
        throw CModelFault(fail + "colour-calculator unit state: 8-bit alpha reference " + Hex(d[7]));
    }
    c.blend = (d[3] & (1u << 12)) != 0;
    // Dword 5 bit 31, dithering, is left out: GL allows none.
    // Dword 4: the colour-calculator viewport (minimum and maximum depth).
    if ((d[4] & ~0x1Fu) != 0)
    {
        const uint64_t viewport = run.state.generalBase + (d[4] & ~0x1Fu);
        c.minDepth = AsFloat(run.memory.Read32(viewport, fail + "colour-calculator viewport"));
        c.maxDepth = AsFloat(run.memory.Read32(viewport + 4, fail + "colour-calculator viewport"));
    }
    return c;
}

// Stencil and depth from the colour calculator: dword 0 bit 31 stencil test, 30:28 function, 27:25 fail,
// 24:22 depth fail, 21:19 pass, 18 stencil write, 15 two-sided, 14:3 the back face's four; dword 1
// reference, test mask, write mask (31:8) and the back reference (7:0); dword 2 the back test and
// write masks (31:16), 15 depth test, 14:12 function, 11 depth write.
SDepthTest ReadDepth(const SGen4Run& run, const SColorCalculator& cc, const std::string& fail)
{
    const std::array<uint32_t, 8>& d = cc.dw;
    SDepthTest t;
    t.enabled = (d[2] & (1u << 15)) != 0;
    t.function = Bits(d[2], 14, 12);
    t.write = (d[2] & (1u << 11)) != 0;
    t.stencil = (d[0] & (1u << 31)) != 0;
    if (t.stencil)
    {
        t.stencilWrite = (d[0] & (1u << 18)) != 0;
        const bool twoSided = (d[0] & (1u << 15)) != 0;
        for (uint32_t f = 0; f < 2; ++f)
        {
            const bool back = f == 1 && twoSided;
            const uint32_t shift = back ? 16 : 0;
            SDepthTest::SFace& face = t.faces[f];
            face.function = Bits(d[0], 30 - shift, 28 - shift);
            face.fail = Bits(d[0], 27 - shift, 25 - shift);
            face.depthFail = Bits(d[0], 24 - shift, 22 - shift);
            face.pass = Bits(d[0], 21 - shift, 19 - shift);
            face.reference = back ? Bits(d[1], 7, 0) : Bits(d[1], 31, 24);
            face.testMask = back ? Bits(d[2], 31, 24) : Bits(d[1], 23, 16);
            face.writeMask = back ? Bits(d[2], 23, 16) : Bits(d[1], 15, 8);
        }
    }
    if (!t.enabled && !t.write && !t.stencil)
        return t;
    auto db = run.state.commands.find(StateKey(0x79050000u));
    if (db == run.state.commands.end())
    {
        throw CModelFault(fail + "a depth or stencil test or depth write without depth-buffer state");
    }
    ReadDepthBuffer(db->second, run.memory, t, fail, run.state.commands);
    return t;
}

// The drawing rectangle, within the scissor rectangle of strips-and-fans viewport 0 when the
// strips-and-fans unit state enables it (dword 6 bit 17).
SPixelRect Bounds(const SGen4Run& run, const std::string& fail)
{
    auto rect = run.state.commands.find(StateKey(0x79000000u));
    if (rect == run.state.commands.end() || rect->second.size() < 3)
    {
        throw CModelFault(fail + "no drawing rectangle");
    }
    SPixelRect r;
    r.x0 = int32_t(rect->second[1] & 0xFFFFu);
    r.y0 = int32_t(rect->second[1] >> 16);
    r.x1 = int32_t(rect->second[2] & 0xFFFFu);
    r.y1 = int32_t(rect->second[2] >> 16);
    const uint64_t sf = run.state.generalBase + run.state.stripsFansState;
    const uint32_t sf6 = run.memory.Read32(sf + 24, fail + "strips-and-fans unit state");
    if ((sf6 & (1u << 17)) != 0)
    {
        const uint32_t viewport = run.memory.Read32(sf + 20, fail + "strips-and-fans unit state") & ~0x1Fu;
        const uint64_t at = run.state.generalBase + viewport + 24;
        const uint32_t lo = run.memory.Read32(at, fail + "scissor rectangle");
        const uint32_t hi = run.memory.Read32(at + 4, fail + "scissor rectangle");
        r.x0 = std::max(r.x0, int32_t(lo & 0xFFFFu));
        r.y0 = std::max(r.y0, int32_t(lo >> 16));
        r.x1 = std::min(r.x1, int32_t(hi & 0xFFFFu));
        r.y1 = std::min(r.y1, int32_t(hi >> 16));
    }
    return r;
}

// A render target of the pixel binding table: the surface and the colour calculator's handling of it.
struct STarget
{
    SSurface surface;
    SColorOutput output;
    bool null = false;
};

STarget ReadTarget(const SGen4Run& run, const SColorCalculator& cc, uint32_t index, const std::string& fail)
{
    const std::string entry = "pixel binding-table entry " + std::to_string(index);
    const uint32_t offset =
        run.memory.Read32(run.state.surfaceBase + run.state.bindingTables[4] + 4ull * index, fail + entry);
    if ((offset & 0x1Fu) != 0)
    {
        throw CModelFault(fail + entry + " " + Hex(offset) + " is not 32-byte aligned");
    }
    const uint64_t at = run.state.surfaceBase + offset;
    const uint32_t d0 = run.memory.Read32(at, fail + entry + " surface state");
    STarget t;
    if (Bits(d0, 31, 29) == kSurfaceNull)
    {
        t.null = true;
        return t;
    }
    // Dword 0: cube faces (5:0), the cube corner mode (9) and the vertical line stride and its offset
    // (12, 11) do not describe a render target the model writes.
    if ((d0 & 0x1A3Fu) != 0)
    {
        throw CModelFault(fail + entry + " surface state dword 0 " + Hex(d0) +
                          ": cube faces and vertical line strides are not modelled for render targets");
    }
    t.surface = ReadSurfaceState(run.memory, at, fail + entry + ": ");
    // Dword 0: bit 13 colour blend, 16, 15, 14, 17 the red, green, blue and alpha write disables.
    t.output.write = {(d0 & (1u << 16)) == 0, (d0 & (1u << 15)) == 0, (d0 & (1u << 14)) == 0,
                      (d0 & (1u << 17)) == 0};
    t.output.blend = cc.blend && (d0 & (1u << 13)) != 0;
    const std::array<uint32_t, 8>& d = cc.dw;
    // Colour-calculator dword 2 bit 0: the logical operation, its function dword 5 bits 19:16.
    t.output.logicOp = (d[2] & 1u) != 0;
    t.output.logicFunction = Bits(d[5], 19, 16);
    // Dword 6: colour function 31:29, source 28:24, destination 23:19; dword 5: alpha function 14:12,
    // source 11:7, destination 6:2; dword 3 bit 13 the independent alpha.
    t.output.colorFunction = Bits(d[6], 31, 29);
    t.output.colorSource = Bits(d[6], 28, 24);
    t.output.colorDestination = Bits(d[6], 23, 19);
    const bool independent = (d[3] & (1u << 13)) != 0;
    t.output.alphaFunction = independent ? Bits(d[5], 14, 12) : t.output.colorFunction;
    t.output.alphaSource = independent ? Bits(d[5], 11, 7) : t.output.colorSource;
    t.output.alphaDestination = independent ? Bits(d[5], 6, 2) : t.output.colorDestination;
    if (t.output.blend)
    {
        bool constant = false;
        for (uint32_t f : {t.output.colorSource, t.output.colorDestination, t.output.alphaSource,
                           t.output.alphaDestination})
        {
            if (!BlendFactorModelled(f))
            {
                throw CModelFault(fail + "colour-calculator unit state: blend factor " + Hex(f) +
                                  " is not modelled");
            }
            constant = constant || f == 7 || f == 8 || f == 0x17 || f == 0x18;
        }
        // The constant colour (factors 7, 8 and their inverses): the constant-colour command's dwords
        // 1 to 4, red, green, blue and alpha.
        if (constant)
        {
            auto command = run.state.commands.find(StateKey(0x79010000u));
            if (command == run.state.commands.end() || command->second.size() < 5)
            {
                throw CModelFault(fail + "a constant-colour blend factor without the constant-colour command");
            }
            for (uint32_t c = 0; c < 4; ++c)
                t.output.constant[c] = AsFloat(command->second[1 + c]);
        }
        if (t.output.colorFunction > 4 || t.output.alphaFunction > 4)
        {
            throw CModelFault(fail + "colour-calculator unit state: blend function " +
                              std::to_string(std::max(t.output.colorFunction, t.output.alphaFunction)) +
                              " is not modelled");
        }
    }
    // Dword 6 bits 3:0: the blend clamps (bits 1:0 the pre- and post-blend enables, 3:2 the range),
    // which WritePixel applies to UNORM targets. Unblended into an unsigned-integer target, a clamp to the
    // format's own range (2) is the saturation to each channel's width that WritePixel does.
    const bool formatRange =
        Bits(d[6], 3, 2) == 2 && !t.output.blend && RenderTargetFormatIsUint(t.surface.format);
    if ((d[6] & 0xFu) != 0 && !RenderTargetFormatIsUnorm(t.surface.format) && !formatRange)
    {
        throw CModelFault(fail + "colour-calculator unit state dword 6 " + Hex(d[6]) +
                          ": blend clamps on a render target of format " + Hex(t.surface.format) +
                          " are not modelled");
    }
    return t;
}

bool CompareAlpha(uint32_t function, float a, float reference)
{
    switch (function)
    {
    case 0:
        return true;
    case 1:
        return false;
    case 2:
        return a < reference;
    case 3:
        return a == reference;
    case 4:
        return a <= reference;
    case 5:
        return a > reference;
    case 6:
        return a != reference;
    default:
        return a >= reference;
    }
}

// The plane a setup register half holds: dword 0 the change per pixel in x, 1 in y, 3 the value at the
// origin.
struct SPlane
{
    float cx = 0, cy = 0, c0 = 0;
    float At(double dx, double dy) const { return float(double(c0) + double(cx) * dx + double(cy) * dy); }
};

// The setup data of a primitive as the windower delivers it, from the entry the setup kernel wrote:
// element e's coefficient rows (x, y, origin) lie at rows 3 (e / 2) to 3 (e / 2) + 2, in dwords 0-3 for
// an even element and 4-7 for an odd one; register 2e carries the planes of its components x and y,
// register 2e + 1 those of z and w, each as (x coefficient, y coefficient, 0, origin value).
class CSetupData
{
public:
    CSetupData(const SGen4Run& run, uint32_t handle, const std::string& where)
        : m_Run(run), m_Handle(handle), m_Where(where)
    {
    }
    // Register r and which of its dwords the setup kernel wrote (a plane's dword 2 with its other three).
    std::pair<std::array<uint32_t, 8>, std::array<bool, 8>> Register(uint32_t r)
    {
        const uint32_t e = r / 2, pair = e / 2;
        auto it = m_Rows.find(pair);
        if (it == m_Rows.end())
        {
            std::vector<uint32_t> values = m_Run.urb.Read(m_Handle, 3 * pair, 3, m_Where);
            it = m_Rows
                     .emplace(pair, std::make_pair(values, m_Run.urb.Written(m_Handle, 3 * pair, 3, m_Where)))
                     .first;
        }
        const std::vector<uint32_t>& rows = it->second.first;
        const std::vector<bool>& written = it->second.second;
        std::pair<std::array<uint32_t, 8>, std::array<bool, 8>> out{};
        for (uint32_t h = 0; h < 2; ++h)
        {
            const uint32_t component = 2 * (r % 2) + h, at = 4 * (e % 2) + component;
            const bool all = written.at(at) && written.at(8 + at) && written.at(16 + at);
            out.first[4 * h + 0] = rows.at(at);
            out.first[4 * h + 1] = rows.at(8 + at);
            out.first[4 * h + 3] = rows.at(16 + at);
            out.second[4 * h + 0] = written.at(at);
            out.second[4 * h + 1] = written.at(8 + at);
            out.second[4 * h + 2] = all;
            out.second[4 * h + 3] = written.at(16 + at);
        }
        return out;
    }
    // The plane of half `half` of register r; a CModelFault when the setup kernel did not write it.
    SPlane Plane(uint32_t r, uint32_t half)
    {
        const auto reg = Register(r);
        if (!reg.second[4 * half + 2])
        {
            throw CModelFault(m_Where + ": the plane of setup register " + std::to_string(r) + " half " +
                              std::to_string(half) + " was never written");
        }
        return {AsFloat(reg.first[4 * half]), AsFloat(reg.first[4 * half + 1]),
                AsFloat(reg.first[4 * half + 3])};
    }

private:
    const SGen4Run& m_Run;
    uint32_t m_Handle;
    std::string m_Where;
    std::map<uint32_t, std::pair<std::vector<uint32_t>, std::vector<bool>>> m_Rows;
};

struct SKernel
{
    uint32_t width = 0;
    uint64_t address = 0;
    uint32_t grfCount = 0;
};

} // namespace

SPixelCounts RunGen4Pixel(SGen4Run& run, const std::vector<SGen4SetupPrimitive>& in)
{
    const std::string fail = run.where + ": windower: ";
    const SWindower wm = ReadWindower(run, fail);
    SPixelCounts counts;
    if (wm.depthClear)
    {
        // A depth clear writes the clear value into the pixels it covers; no thread runs, no test.
        if (wm.dispatch)
        {
            throw CModelFault(fail + "a depth clear with thread dispatch is not modelled");
        }
        std::vector<SSetupTriangle> triangles;
        for (const SGen4SetupPrimitive& primitive : in)
            triangles.push_back(primitive.triangle);
        counts.covered = WriteDepthClear(run.state.commands, triangles, Bounds(run, fail), run.memory,
                                         fail + "depth clear: ");
        for (const SGen4SetupPrimitive& primitive : in)
            run.urb.Release(primitive.setupHandle, fail + "setup entry " + Hex(primitive.setupHandle));
        return counts;
    }
    const SColorCalculator cc = ReadColorCalculator(run, fail);
    const SDepthTest depth = ReadDepth(run, cc, fail);
    const SPixelRect bounds = Bounds(run, fail);
    // Killed pixels, a computed depth and the alpha test decide after the kernel which pixels the depth
    // and stencil tests see.
    const bool late = wm.kills || wm.computesDepth || cc.alphaTest;
    if (!wm.dispatch && late)
    {
        throw CModelFault(fail + "killed pixels, computed depth or the alpha test without thread dispatch");
    }

    // Kernels: one width enabled, kernel 0 runs it; 8 and 16 pixels: kernel 0 the 8-pixel and kernel 2
    // the 16-pixel kernel.
    SKernel kernel;
    if (wm.dispatch)
    {
        if (!wm.simd8 && !wm.simd16)
        {
            throw CModelFault(fail + "thread dispatch without a dispatch width");
        }
        bool use16 = wm.simd16;
        if (run.pixelWidth != EPixelWidth::Automatic)
        {
            use16 = run.pixelWidth == EPixelWidth::Simd16;
            if (use16 ? !wm.simd16 : !wm.simd8)
            {
                throw CModelFault(fail + (use16 ? "16" : "8") +
                                  "-pixel dispatch is not enabled in the windower unit state");
            }
        }
        const uint32_t k = use16 && wm.simd8 ? 2 : 0;
        kernel = {use16 ? 16u : 8u, wm.kernels[k], wm.grfCount[k]};
        if (wm.constantLength > 0 && !run.state.constantBufferValid)
        {
            throw CModelFault(fail + "the windower reads " + std::to_string(wm.constantLength) +
                              " constant rows without a valid constant buffer");
        }
    }
    const uint32_t perValue = kernel.width / 8, subspans = kernel.width / 4;
    // The fixed payload: r0 the header, r1 the positions, then source depth and W (8 pixels) or the
    // source depth of 16 pixels; raised to a register pair.
    const uint32_t fixed = wm.sourceDepth ? 4 : 2;
    if (wm.dispatch)
    {
        if (wm.start < fixed)
        {
            throw CModelFault(fail + "the dispatch start register " + std::to_string(wm.start) +
                              " overlaps the " + std::to_string(fixed) +
                              "-register payload the windower unit state gives");
        }
        if (wm.start + wm.constantLength + wm.setupLength > kernel.grfCount)
        {
            throw CModelFault(
                fail + "the payload of " + std::to_string(wm.start + wm.constantLength + wm.setupLength) +
                " registers runs past the kernel's " + std::to_string(kernel.grfCount) + " registers");
        }
    }
    // The constant rows come from the constant URB entry the ConstantBuffer command loaded.
    std::vector<std::array<uint32_t, 8>> constants;
    if (wm.constantLength != 0 && !run.state.constantBufferValid)
    {
        throw CModelFault(fail + "a constant read of " + std::to_string(wm.constantLength) +
                          " rows without a valid constant buffer");
    }
    if (8ull * (wm.constantOffset + wm.constantLength) > run.state.constantData.size())
    {
        throw CModelFault(fail + "a constant read of rows " + std::to_string(wm.constantOffset) + " to " +
                          std::to_string(wm.constantOffset + wm.constantLength - 1) + " runs past the " +
                          std::to_string(run.state.constantData.size() / 8) + "-row constant entry");
    }
    for (uint32_t r = 0; r < wm.constantLength; ++r)
    {
        std::array<uint32_t, 8> row{};
        for (uint32_t d = 0; d < 8; ++d)
            row[d] = run.state.constantData[8ull * (wm.constantOffset + r) + d];
        constants.push_back(row);
    }
    SSamplerTables samplerTables;
    samplerTables.renderCore = kRenderCore;
    samplerTables.surfaceBase = run.state.surfaceBase;
    samplerTables.bindingTable = run.state.surfaceBase + run.state.bindingTables[4];
    samplerTables.samplers = wm.samplers;
    samplerTables.borderBase = run.state.generalBase;
    samplerTables.samplerCount = 4 * wm.samplerCount;

    std::map<uint32_t, STarget> targets;
    auto target = [&](uint32_t index) -> const STarget&
    {
        auto it = targets.find(index);
        if (it == targets.end())
            it = targets.emplace(index, ReadTarget(run, cc, index, fail)).first;
        return it->second;
    };
    auto test = [&](uint32_t x, uint32_t y, float z, bool back)
    {
        const float lo = std::min(cc.minDepth, cc.maxDepth), hi = std::max(cc.minDepth, cc.maxDepth);
        const bool pass = DepthTest(depth, run.memory, x, y, std::min(std::max(z, lo), hi), back);
        counts.passed += pass ? 1 : 0;
        run.depthCount += pass && wm.statistics ? 1 : 0;
        return pass;
    };

    for (const SGen4SetupPrimitive& primitive : in)
    {
        const SSetupTriangle& t = primitive.triangle;
        const std::string entry = fail + "setup entry " + Hex(primitive.setupHandle);
        CSetupData setup(run, primitive.setupHandle, entry);
        // The planes are measured from vertex 0; the payload's origin is half a pixel before it, so that
        // the kernel's deltas from a pixel's position measure from the pixel's centre.
        const double x0 = double(t.vertices[0].x) / kSubpixel, y0 = double(t.vertices[0].y) / kSubpixel;
        const SPlane zPlane = setup.Plane(wm.depthCoefficient, 0),
                     wPlane = setup.Plane(wm.depthCoefficient, 1);
        // The global depth offset: the constant plus the scale times the larger depth slope.
        const float offset =
            wm.depthOffset ? float(double(wm.depthOffsetConstant) +
                                   double(wm.depthOffsetScale) * std::max(std::fabs(double(zPlane.cx)),
                                                                          std::fabs(double(zPlane.cy))))
                           : 0.0f;
        auto zAt = [&](int32_t x, int32_t y) { return zPlane.At(x + 0.5 - x0, y + 0.5 - y0) + offset; };
        auto wAt = [&](int32_t x, int32_t y) { return 1.0f / wPlane.At(x + 0.5 - x0, y + 0.5 - y0); };

        std::vector<SSubspan> spans;
        for (SSubspan s : Rasterize(t, bounds))
        {
            counts.covered += uint64_t(__builtin_popcount(s.covered));
            for (uint32_t k = 0; k < 4 && !late; ++k)
            {
                const int32_t x = s.x + int32_t(k % 2), y = s.y + int32_t(k / 2);
                if ((s.covered >> k & 1u) != 0 && !test(uint32_t(x), uint32_t(y), zAt(x, y), t.backFacing))
                    s.covered &= ~(1u << k);
            }
            if (s.covered != 0)
                spans.push_back(s);
        }
        if (!wm.dispatch)
        {
            run.urb.Release(primitive.setupHandle, entry);
            continue;
        }
        std::vector<std::pair<std::array<uint32_t, 8>, std::array<bool, 8>>> setupRegisters;
        for (uint32_t r = 0; r < wm.setupLength; ++r)
            setupRegisters.push_back(setup.Register(wm.setupOffset + r));

        for (size_t first = 0; first < spans.size(); first += subspans)
        {
            const size_t n = std::min<size_t>(subspans, spans.size() - first);
            std::unique_ptr<eutest::CEUMachine> m = LoadKernel(run.memory, kernel.address, fail, kRenderCore);
            m->SetFaultOnUnwrittenRead(true);
            InstallSampler(*m, samplerTables, run.memory, fail);
            uint32_t mask = 0, vector = 0;
            for (size_t s = 0; s < n; ++s)
            {
                mask |= spans[first + s].covered << (4 * s);
                vector |= 0xFu << (4 * s);
            }
            // Every pixel of a dispatched subspan runs (the sampler takes the subspan's coordinate
            // differences); r0's pixel mask keeps the covered ones for the writes.
            m->SetDispatchMask(vector);
            // r0: the pixel mask in dword 0 bits 15:0 (the fields the model does not fill are zero).
            for (uint32_t d = 0; d < 8; ++d)
                m->SetGrfDword(0, d, d == 0 ? mask & 0xFFFFu : 0);
            // r1: the origin (floats), the subspans' x (15:0) and y (31:16) in dwords 2 to 5, the facing
            // in dword 6 bit 31 (set: back-facing).
            m->SetGrfDword(1, 0, AsBits(float(x0 - 0.5)));
            m->SetGrfDword(1, 1, AsBits(float(y0 - 0.5)));
            for (uint32_t s = 0; s < 4; ++s)
            {
                const SSubspan* span = s < n ? &spans[first + s] : nullptr;
                m->SetGrfDword(1, 2 + s,
                               span ? (uint32_t(span->x) & 0xFFFFu) | (uint32_t(span->y) << 16) : 0);
            }
            m->SetGrfDword(1, 6, t.backFacing ? 0x80000000u : 0);
            m->SetGrfDword(1, 7, 0);
            auto perPixel = [&](uint32_t reg, uint32_t half, auto value)
            {
                for (uint32_t c = 0; c < 8; ++c)
                {
                    const uint32_t channel = 8 * half + c, s = channel / 4;
                    const SSubspan* span = s < n ? &spans[first + s] : nullptr;
                    m->SetGrfDword(reg, c,
                                   span ? AsBits(value(span->x + int32_t(channel % 2),
                                                       span->y + int32_t(channel % 4 / 2)))
                                        : 0);
                }
            };
            if (wm.sourceDepth)
            {
                perPixel(2, 0, zAt);
                if (perValue == 2)
                    perPixel(3, 1, zAt);
                else
                    perPixel(3, 0, wAt);
            }
            uint32_t reg = wm.start;
            for (const std::array<uint32_t, 8>& row : constants)
            {
                for (uint32_t d = 0; d < 8; ++d)
                    m->SetGrfDword(reg, d, row[d]);
                ++reg;
            }
            for (const auto& row : setupRegisters)
            {
                for (uint32_t d = 0; d < 8; ++d)
                {
                    if (row.second[d])
                        m->SetGrfDword(reg, d, row.first[d]);
                }
                ++reg;
            }

            const std::string which = "the " + std::to_string(kernel.width) + "-pixel kernel at " +
                                      Hex(kernel.address) + " for the subspan at " +
                                      std::to_string(spans[first].x) + ", " + std::to_string(spans[first].y);
            const eutest::SEURunResult result = m->Run();
            if (result.Status != eutest::EEURunStatus::Ended)
            {
                throw CModelFault(fail + which + " does not reach its end of thread: " + result.Message);
            }
            (kernel.width == 8 ? counts.simd8 : counts.simd16) += 1;
            run.threads += 1;
            // Late tests, once per pixel: 0 not yet tested, 1 passed, 2 failed or killed.
            std::array<uint8_t, 16> tested{};
            for (const eutest::SEUSend& send : m->Sends())
            {
                if (send.Sfid == kMath || send.Sfid == kSampler)
                    continue; // answered during the run
                const uint32_t type = Bits(send.Descriptor, 14, 12), control = Bits(send.Descriptor, 10, 8);
                if (send.Sfid != kDataPortWrite || type != kRenderTargetWrite)
                {
                    throw CModelFault(fail + which + " sends message " + Hex(send.Descriptor) +
                                      " to shared function " + std::to_string(send.Sfid) +
                                      ", which the pixel stage does not model");
                }
                if (control != 0 && control != 1 && control != 4)
                {
                    throw CModelFault(fail + which + ": render-target write " + Hex(send.Descriptor) +
                                      ": only single-source and replicated-data writes are modelled");
                }
                // Header, positions, colour (a register per channel and 8 pixels; replicated: one), the
                // computed depth.
                const uint32_t colourRegisters = control == 1 ? 1 : control == 0 ? 8 : 4;
                // A kernel that computes depth sends it; one whose payload carries the source depth may
                // pass it on, and the late depth test takes the depth the message carries.
                const uint32_t depthSize = control == 1 ? 0 : control == 0 ? 2 : 1;
                const bool passedDepth = !wm.computesDepth && wm.sourceDepth && depthSize != 0 &&
                                         send.MessageLength == 2 + colourRegisters + depthSize;
                const uint32_t depthRegisters = wm.computesDepth || passedDepth ? depthSize : 0;
                if (!send.Header || send.MessageLength != 2 + colourRegisters + depthRegisters)
                {
                    throw CModelFault(
                        fail + which + ": a render-target write of " + std::to_string(send.MessageLength) +
                        " registers" + (send.Header ? "" : " without a header") +
                        ": stencil, antialias-alpha and destination-depth payloads are not modelled");
                }
                if (!send.PayloadWritten[0])
                {
                    throw CModelFault(fail + which +
                                      ": the render-target write's header carries no pixel mask");
                }
                const uint32_t pixelMask = send.PayloadDword(0, 0) & 0xFFFFu;
                const STarget& out = target(Bits(send.Descriptor, 7, 0));
                const uint32_t pixels = control == 1 ? kernel.width : control == 0 ? 16 : 8;
                for (uint32_t p = 0; p < pixels; ++p)
                {
                    const uint32_t channel = send.ChannelOffset + p;
                    if (channel >= 4 * n || (mask >> channel & 1u) == 0)
                        continue;
                    if (((send.ChannelMask & pixelMask) >> channel & 1u) == 0)
                    {
                        if ((pixelMask >> channel & 1u) == 0)
                            tested[channel] = 2; // killed
                        continue;
                    }
                    const SSubspan& span = spans[first + channel / 4];
                    const int32_t x = span.x + int32_t(channel % 2), y = span.y + int32_t(channel % 4 / 2);
                    std::array<float, 4> rgba;
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        if (!m->RenderTargetColor(send, p, c, rgba[c]))
                        {
                            throw CModelFault(fail + which +
                                              ": the render-target write carries no colour for pixel " +
                                              std::to_string(p));
                        }
                    }
                    if (late && tested[channel] == 0)
                    {
                        float z = zAt(x, y);
                        if (depthRegisters != 0)
                        {
                            const uint32_t r = 2 + colourRegisters + p / 8, d = p % 8;
                            if (depthRegisters == 0 || !send.PayloadWritten[8 * r + d])
                            {
                                throw CModelFault(fail + which +
                                                  ": the render-target write carries no depth for pixel " +
                                                  std::to_string(p));
                            }
                            z = AsFloat(send.PayloadDword(r, d));
                        }
                        // An 8-bit reference is compared with the alpha's 8-bit code.
                        const float alpha =
                            cc.alphaFloat
                                ? rgba[3]
                                : std::round(std::min(std::max(rgba[3], 0.0f), 1.0f) * 255.0f) / 255.0f;
                        const bool alphaPass =
                            !cc.alphaTest || CompareAlpha(cc.alphaFunction, alpha, cc.alphaReference);
                        tested[channel] =
                            alphaPass && test(uint32_t(x), uint32_t(y), z, t.backFacing) ? 1 : 2;
                    }
                    if (late && tested[channel] != 1)
                        continue;
                    if (out.null)
                        continue;
                    if (uint32_t(x) < out.surface.width && uint32_t(y) < out.surface.height)
                    {
                        WritePixel(run.memory, out.surface, uint32_t(x), uint32_t(y), rgba, out.output);
                        ++counts.written;
                    }
                }
            }
        }
        run.urb.Release(primitive.setupHandle, entry);
    }
    return counts;
}

} // namespace gpuModel
