#include "tools/GpuModel/PixelShader.h"

#include "tools/GpuModel/Depth.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Kernel.h"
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

constexpr unsigned kSampler = 2, kRenderCacheWrite = 5;
constexpr uint32_t kRenderTargetWrite = 12;

// The kernel of one dispatch width: its address and dispatch start register.
struct SPixelKernel
{
    uint32_t width = 0;
    uint64_t address = 0;
    uint32_t start = 0;
};

// The multisample state's sample count (dword 1 bits 3:1: 0 one sample, 2 four) and positions (dword 2:
// sample n's x in bits 8n+7:8n+4, y in 8n+3:8n, sixteenths). The rasterization mode (windower dword 6
// bits 2:1, strips-and-fans dword 3 bits 9:8, the same value): 0 the pixel centre's coverage for every
// sample, 3 (both multisample enables) each sample at its position; four samples are shaded once a
// pixel (windower dword 6 bit 0 set). No multisample state: one sample.
SSamplePattern MultisamplePattern(const SContextState& state, const std::vector<uint32_t>& wm,
                                  const std::vector<uint32_t>& sf, const std::string& fail)
{
    SSamplePattern p;
    const uint32_t mode = Bits(wm[6], 2, 1);
    if (Bits(sf[3], 9, 8) != mode)
    {
        throw CModelFault(fail + "the windower's multisample rasterization mode " + std::to_string(mode) +
                          " differs from the strips-and-fans state's " + std::to_string(Bits(sf[3], 9, 8)));
    }
    const auto ms = state.commands.find(StateKey(0x790D0000u));
    const uint32_t code = ms == state.commands.end() ? 0 : Bits(ms->second[1], 3, 1);
    if (code == 0)
    {
        if (mode != 0)
            throw CModelFault(fail + "multisample rasterization mode " + std::to_string(mode) + " of one sample");
        return p;
    }
    if (code != 2 || (ms->second[1] & ~0xEu) != 0)
    {
        throw CModelFault(fail + "multisample state " + Hex(ms->second[1]) + ": only one or four samples are modelled");
    }
    if ((mode != 0 && mode != 3) || (wm[6] & 1u) == 0)
    {
        throw CModelFault(fail + "four samples with rasterization mode " + std::to_string(mode) + " and dispatch mode " +
                          std::to_string(wm[6] & 1u) + " are not modelled");
    }
    const auto mask = state.commands.find(StateKey(0x78180000u));
    if (mask != state.commands.end() && Bits(mask->second[1], 3, 0) != 0xFu)
    {
        throw CModelFault(fail + "sample mask " + Hex(mask->second[1]) + " with four samples is not modelled");
    }
    p.count = 4;
    p.atCentre = mode == 0;
    for (uint32_t n = 0; n < 4; ++n)
        p.offsets[n] = {Bits(ms->second[2], 8 * n + 7, 8 * n + 4), Bits(ms->second[2], 8 * n + 3, 8 * n)};
    return p;
}

} // namespace

SPixelCounts RunPixelStage(const SContextState& state, const std::vector<SSetupTriangle>& triangles,
                           const CGpuMemory& memory, EPixelWidth width, const std::string& where)
{
    const std::string fail = where + "pixel shader: ";
    auto wmIt = state.commands.find(StateKey(0x78140000u));
    if (wmIt == state.commands.end())
    {
        throw CModelFault(fail + "no windower state");
    }
    const std::vector<uint32_t>& wm = wmIt->second;
    // Dword 2: bit 16 the alternate floating-point mode; dword 4: the resolves (bit 30, the depth clear, is
    // DepthClear's); dword 5:
    // output mask (9), dual source (7), SIMD32 (2), polygon stipple (13)
    // and the bits that have no field; dword 6: position offset, ZW interpolation and multisampling (its
    // bit 9, the point rasterization rule, leaves triangles alone).
    if ((wm[2] & 0x0403FF7Fu) != 0 || wm[3] != 0 || (wm[4] & 0x3F808080u) != 0 || (wm[5] & 0x018436FCu) != 0 ||
        (wm[6] & 0xFC0F01F8u) != 0)
    {
        throw CModelFault(fail + "windower state " + Hex(wm[2]) + " " + Hex(wm[3]) + " " + Hex(wm[4]) + " " +
                          Hex(wm[5]) + " " + Hex(wm[6]) +
                          ": scratch space, output masks, dual-source blending, "
                          "SIMD32, polygon stipple, position offsets, multisampling and the other floating-point "
                          "mode are not modelled");
    }
    const auto sf = state.commands.find(StateKey(0x78130000u));
    const uint32_t attributes = Bits(wm[6], 25, 20);
    if (sf == state.commands.end() || Bits(sf->second[1], 27, 22) != attributes)
    {
        throw CModelFault(fail + "the windower state's " + std::to_string(attributes) +
                          " setup attributes differ from the strips-and-fans state's");
    }

    const SSamplePattern pattern = MultisamplePattern(state, wm, sf->second, fail);
    SPixelCounts counts;
    const SPixelRect bounds = RasterBounds(state, memory, where);
    if ((wm[4] & (1u << 30)) != 0)
    {
        counts.covered = DepthClear(state, triangles, bounds, memory, where); // no test passes them
        return counts;
    }
    const SDepthTest depth = ReadDepthTest(state, memory, where);

    if (pattern.count > 1 && (depth.enabled || depth.write || depth.stencil))
    {
        throw CModelFault(fail + "depth and stencil tests on a multisampled target are not modelled");
    }
    // A kernel that kills pixels (dword 5 bit 22) or computes their depth (bit 21) has them tested after
    // it runs.
    const bool kills = (wm[5] & (1u << 22)) != 0, computesDepth = (wm[5] & (1u << 21)) != 0;
    const bool late = kills || computesDepth;
    // The global depth offset of solid fill (strips-and-fans dword 2 bit 9): constant (dword 5) plus
    // scale (dword 6) times the larger window-space depth slope, limited by a non-zero clamp (dword 7)
    // on its side of 0.
    auto depthOffset = [&](const SSetupTriangle& t) -> float
    {
        if ((sf->second[2] & (1u << 9)) == 0)
            return 0.0f;
        const float constant = AsFloat(sf->second[5]), scale = AsFloat(sf->second[6]), clamp = AsFloat(sf->second[7]);
        const SWindowVertex* v = t.vertices.data();
        const double x1 = double(v[1].x - v[0].x) / kSubpixel, y1 = double(v[1].y - v[0].y) / kSubpixel;
        const double x2 = double(v[2].x - v[0].x) / kSubpixel, y2 = double(v[2].y - v[0].y) / kSubpixel;
        const double z1 = double(v[1].z) - v[0].z, z2 = double(v[2].z) - v[0].z;
        const double area = x1 * y2 - x2 * y1;
        double slope = 0;
        if (area != 0)
        {
            const double dzdx = (z1 * y2 - z2 * y1) / area, dzdy = (z2 * x1 - z1 * x2) / area;
            slope = std::max(std::fabs(dzdx), std::fabs(dzdy));
        }
        double offset = double(constant) + double(scale) * slope;
        if (clamp > 0)
            offset = std::min(offset, double(clamp));
        else if (clamp < 0)
            offset = std::max(offset, double(clamp));
        return float(offset);
    };
    // The pixels of a triangle that pass the depth and stencil tests (which write their depth and
    // stencil), triangle by triangle as they are shaded; those it covers when the test comes later.
    auto test = [&](const SSetupTriangle& t)
    {
        std::vector<SSubspan> spans;
        const float offset = depthOffset(t);
        for (SSubspan s : RasterizeSamples(t, bounds, pattern))
        {
            counts.covered += uint64_t(__builtin_popcount(s.covered));
            for (uint32_t k = 0; k < 4; ++k)
            {
                s.pixels[k].z += offset;
                if (!late && (s.covered >> k & 1u) != 0 &&
                    !DepthTest(depth, memory, uint32_t(s.x) + k % 2, uint32_t(s.y) + k / 2, s.pixels[k].z,
                               t.backFacing))
                    s.covered &= ~(1u << k);
            }
            if (late)
            {
                if (s.covered != 0)
                    spans.push_back(s);
                continue;
            }
            counts.passed += uint64_t(__builtin_popcount(s.covered));
            if (s.covered != 0)
                spans.push_back(s);
        }
        return spans;
    };
    if ((wm[5] & (1u << 19)) == 0)
    {
        if (late)
        {
            throw CModelFault(fail + "killed pixels or computed depth without thread dispatch");
        }
        // No thread dispatch: the depth test and write alone.
        for (const SSetupTriangle& t : triangles)
            test(t);
        return counts;
    }

    // Kernels: one width enabled: kernel 0; SIMD8 and SIMD16: kernel 0 for SIMD8, kernel 2 for SIMD16.
    const bool simd8 = (wm[5] & 1u) != 0, simd16 = (wm[5] & 2u) != 0;
    if (!simd8 && !simd16)
    {
        throw CModelFault(fail + "thread dispatch without a dispatch width");
    }
    SPixelKernel k8{8, state.instructionBase + (wm[1] & ~0x3Fu), Bits(wm[4], 22, 16)};
    SPixelKernel k16{16, state.instructionBase + ((simd8 ? wm[8] : wm[1]) & ~0x3Fu),
                     simd8 ? Bits(wm[4], 6, 0) : Bits(wm[4], 22, 16)};
    const SPixelKernel* kernel = simd16 ? &k16 : &k8;
    if (width == EPixelWidth::Simd8 || width == EPixelWidth::Simd16)
    {
        const bool wants16 = width == EPixelWidth::Simd16;
        if (wants16 ? !simd16 : !simd8)
        {
            throw CModelFault(fail + "SIMD" + std::string(wants16 ? "16" : "8") +
                              " dispatch is not enabled in the windower state");
        }
        kernel = wants16 ? &k16 : &k8;
    }
    const uint32_t perComponent = kernel->width / 8, subspans = kernel->width / 4;

    const uint32_t modes = Bits(wm[6], 15, 10);
    const bool sourceDepth = (wm[5] & (1u << 20)) != 0, sourceW = (wm[5] & (1u << 8)) != 0;
    uint32_t fixed = 2;
    for (uint32_t m = 0; m < 6; ++m)
        fixed += (modes >> m & 1u) * 2 * perComponent;
    fixed += (sourceDepth ? perComponent : 0) + (sourceW ? perComponent : 0);
    if (kernel->start < fixed)
    {
        throw CModelFault(fail + "the SIMD" + std::to_string(kernel->width) + " dispatch start register " +
                          std::to_string(kernel->start) + " overlaps the " + std::to_string(fixed) +
                          "-register payload the windower state gives");
    }
    const std::vector<std::array<uint32_t, 8>> constants = PushConstants(state, 0x78170000u, memory, fail);
    if (kernel->start + constants.size() + 2 * attributes > 128)
    {
        throw CModelFault(fail + "the payload runs past the last register");
    }

    // By binding-table entry and render target index.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<SSurface, SColorOutput>> targets;
    auto target = [&](uint32_t entry, uint32_t renderTarget) -> const std::pair<SSurface, SColorOutput>&
    {
        const std::pair<uint32_t, uint32_t> key{entry, renderTarget};
        auto it = targets.find(key);
        if (it == targets.end())
        {
            it = targets.emplace(key, std::make_pair(RenderTargetSurface(state, memory, entry, fail),
                                                     ReadColorOutput(state, memory, renderTarget, fail)))
                     .first;
        }
        return it->second;
    };

    for (const SSetupTriangle& triangle : triangles)
    {
        const std::vector<SSubspan> spans = test(triangle);
        for (size_t first = 0; first < spans.size(); first += subspans)
        {
            const size_t n = std::min<size_t>(subspans, spans.size() - first);
            std::unique_ptr<eutest::CEUMachine> m = LoadKernel(memory, kernel->address, fail);
            m->SetFaultOnUnwrittenRead(true);
            InstallSampler(*m, state, memory, fail);
            uint32_t mask = 0, vector = 0;
            for (size_t s = 0; s < n; ++s)
            {
                mask |= spans[first + s].covered << (4 * s);
                vector |= 0xFu << (4 * s);
            }
            // With the vector mask enabled (dword 2 bit 30) every pixel of a subspan runs, so that the
            // sampler finds the subspan's coordinate differences; the pixel mask keeps the covered ones.
            m->SetDispatchMask((wm[2] & (1u << 30)) != 0 ? vector : mask);
            m->SetRenderTargetPixelState(false, computesDepth);
            for (uint32_t d = 0; d < 8; ++d)
                m->SetGrfDword(0, d, 0);
            // r1 dword 7 bits 15:0: the pixel mask a discard clears (a render-target write header copies
            // r1 whole; the fields the model does not fill are zero).
            for (uint32_t d = 0; d < 7; ++d)
                m->SetGrfDword(1, d, 0);
            m->SetGrfDword(1, 7, mask & 0xFFFFu);
            for (uint32_t s = 0; s < subspans; ++s)
            {
                const SSubspan* span = s < n ? &spans[first + s] : nullptr;
                m->SetGrfDword(1, 2 + s, span ? (uint32_t(span->x) & 0xFFFFu) | (uint32_t(span->y) << 16) : 0);
            }
            // The value of a pixel channel (0 for the channels no subspan fills).
            auto perPixel = [&](uint32_t reg, uint32_t half, auto value)
            {
                for (uint32_t c = 0; c < 8; ++c)
                {
                    const uint32_t channel = 8 * half + c, s = channel / 4;
                    m->SetGrfDword(reg, c, s < n ? AsBits(value(spans[first + s].pixels[channel % 4])) : 0);
                }
            };
            uint32_t reg = 2;
            for (uint32_t mode = 0; mode < 6; ++mode)
            {
                if ((modes >> mode & 1u) == 0)
                    continue;
                // Centroid and sample positions are the pixel centre without multisampling.
                const bool perspective = mode < 3;
                for (uint32_t half = 0; half < perComponent; ++half)
                {
                    for (uint32_t b = 0; b < 2; ++b)
                    {
                        perPixel(reg++, half, [&](const SPixelValues& p)
                                 { return perspective ? p.perspective[b] : p.linear[b]; });
                    }
                }
            }
            if (sourceDepth)
            {
                for (uint32_t half = 0; half < perComponent; ++half)
                    perPixel(reg++, half, [](const SPixelValues& p) { return p.z; });
            }
            if (sourceW)
            {
                for (uint32_t half = 0; half < perComponent; ++half)
                    perPixel(reg++, half, [](const SPixelValues& p) { return p.w; });
            }
            reg = kernel->start;
            for (const std::array<uint32_t, 8>& row : constants)
            {
                for (uint32_t d = 0; d < 8; ++d)
                    m->SetGrfDword(reg, d, row[d]);
                ++reg;
            }
            for (size_t r = 0; r < triangle.registers.size(); ++r, ++reg)
            {
                for (uint32_t d = 0; d < 8; ++d)
                {
                    if (triangle.defined[r][d])
                        m->SetGrfDword(reg, d, triangle.registers[r][d]);
                }
            }

            const std::string which = "the SIMD" + std::to_string(kernel->width) + " kernel at " +
                                      Hex(kernel->address) + " for the subspan at " +
                                      std::to_string(spans[first].x) + ", " + std::to_string(spans[first].y);
            const eutest::SEURunResult run = m->Run();
            if (run.Status != eutest::EEURunStatus::Ended)
            {
                throw CModelFault(fail + which + " does not reach its end of thread: " + run.Message);
            }
            (kernel->width == 8 ? counts.simd8 : counts.simd16) += 1;
            // Late tests, once per pixel: 0 not yet tested, 1 passed, 2 failed or killed.
            std::array<uint8_t, 16> tested{};
            for (const eutest::SEUSend& send : m->Sends())
            {
                if (send.Sfid == kSampler)
                    continue; // answered during the run
                const uint32_t type = Bits(send.Descriptor, 16, 13), control = Bits(send.Descriptor, 10, 8);
                if (send.Sfid != kRenderCacheWrite || type != kRenderTargetWrite)
                {
                    throw CModelFault(fail + which + " sends message " + Hex(send.Descriptor) + " to shared function " +
                                      std::to_string(send.Sfid) + ", which the pixel stage does not model");
                }
                if (control != 0 && control != 1 && control != 4)
                {
                    throw CModelFault(fail + which + ": render-target write " + Hex(send.Descriptor) +
                                      ": only single-source and replicated-data writes are modelled");
                }
                // A header's second register carries the pixel mask in dword 7 bits 15:0.
                uint32_t pixelMask = 0xFFFFu;
                if (send.Header)
                {
                    if (send.PayloadWritten.size() < 16 || !send.PayloadWritten[8 + 7])
                    {
                        throw CModelFault(fail + which + ": the render-target write's header carries no pixel mask");
                    }
                    pixelMask = send.PayloadDword(1, 7) & 0xFFFFu;
                }
                // The descriptor names the surface's binding-table entry; the blend state entry is the
                // render target's own index: header dword 2, 0 without a header.
                uint32_t renderTarget = 0;
                if (send.Header)
                {
                    if (!send.PayloadWritten[2])
                    {
                        throw CModelFault(fail + which + ": the render-target write's header carries no render "
                                                         "target index");
                    }
                    renderTarget = send.PayloadDword(0, 2);
                    if (renderTarget > 7)
                    {
                        throw CModelFault(fail + which + ": render target index " + std::to_string(renderTarget) +
                                          " has no blend state entry");
                    }
                }
                const std::pair<SSurface, SColorOutput>& out = target(Bits(send.Descriptor, 7, 0), renderTarget);
                // Replicated data: one colour for every pixel of the dispatch.
                const uint32_t pixels = control == 1 ? kernel->width : control == 0 ? 16 : 8;
                for (uint32_t p = 0; p < pixels; ++p)
                {
                    const uint32_t channel = send.ChannelOffset + p;
                    if (((send.ChannelMask & mask & pixelMask) >> channel & 1u) == 0)
                    {
                        if ((mask >> channel & 1u) != 0 && (pixelMask >> channel & 1u) == 0)
                            tested[channel] = 2; // killed
                        continue;
                    }
                    const SSubspan& at = spans[first + channel / 4];
                    std::array<float, 4> rgba;
                    for (uint32_t c = 0; c < 4; ++c)
                    {
                        if (!m->RenderTargetColor(send, p, c, rgba[c]))
                        {
                            throw CModelFault(fail + which + ": the render-target write carries no colour for "
                                                             "pixel " +
                                              std::to_string(p));
                        }
                    }
                    // The alpha test drops the pixel before its depth and stencil tests, which must come
                    // after the kernel.
                    if (!AlphaTestPasses(out.second, rgba[3]))
                    {
                        if (!late)
                        {
                            throw CModelFault(fail + which + ": the alpha test with the depth test before the "
                                                             "kernel (the windower state neither kills pixels "
                                                             "nor computes depth)");
                        }
                        if (tested[channel] == 0)
                            tested[channel] = 2;
                        continue;
                    }
                    if (late && tested[channel] == 0)
                    {
                        float z = at.pixels[channel % 4].z;
                        if (computesDepth)
                        {
                            uint32_t raw = 0;
                            if (!m->RenderTargetElement(send, eutest::CEUMachine::ERenderTargetPart::SourceDepth, p,
                                                        raw))
                            {
                                throw CModelFault(fail + which + ": the render-target write carries no depth for "
                                                                 "pixel " +
                                                  std::to_string(p));
                            }
                            z = AsFloat(raw);
                        }
                        const bool pass = DepthTest(depth, memory, uint32_t(at.x) + channel % 2,
                                                    uint32_t(at.y) + channel % 4 / 2, z, triangle.backFacing);
                        tested[channel] = pass ? 1 : 2;
                        counts.passed += pass ? 1 : 0;
                    }
                    if (late && tested[channel] != 1)
                        continue;
                    const SSubspan& span = spans[first + channel / 4];
                    const uint32_t x = uint32_t(span.x) + channel % 2, y = uint32_t(span.y) + channel % 4 / 2;
                    if (out.first.samples != pattern.count)
                    {
                        throw CModelFault(fail + "a render target of " + std::to_string(out.first.samples) +
                                          " samples drawn with a multisample state of " +
                                          std::to_string(pattern.count));
                    }
                    if (x < out.first.width && y < out.first.height && pattern.count > 1)
                    {
                        // Shaded once, written to each covered sample.
                        const SSurface image = SampleImage(out.first);
                        for (uint32_t n = 0; n < pattern.count; ++n)
                            if ((span.samples[channel % 4] >> n & 1u) != 0)
                                WritePixel(memory, image, 2 * x + n % 2, 2 * y + n / 2, rgba, out.second);
                        ++counts.written;
                    }
                    else if (x < out.first.width && y < out.first.height)
                    {
                        WritePixel(memory, out.first, x, y, rgba, out.second);
                        ++counts.written;
                    }
                }
            }
        }
    }
    return counts;
}

} // namespace gpuModel
