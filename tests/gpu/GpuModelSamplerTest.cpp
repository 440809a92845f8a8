// The GPU model's sampler on hand-made surface and sampler states in memory: sample messages of eight
// and sixteen pixels answered with GL's nearest and linear filtering under the repeat, mirrored-repeat
// and clamp-to-edge address modes, the level of detail choosing the minification or magnification
// filter, and what it does not sample failing loudly.
#include "tests/gpu/HandBatch.h"
#include "tools/EuInterpreter/EUMachine.h"
#include "tools/GpuModel/GpuModel.h"
#include "tools/GpuModel/Sampler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

namespace
{

using gpuModel::CModelFault;
using ::testing::HasSubstr;

// Layout in one object: the binding table and surface state (surface-state base), the sampler states
// (dynamic-state base), the texels.
constexpr uint32_t kBindingTable = 0x40, kSurfaceState = 0x80, kSamplers = 0x100, kTexels = 0x1000;
constexpr uint32_t kPitch = 64;
constexpr uint32_t kRGBA = 0x0C7, kBGRA = 0x0C0;
constexpr uint32_t kWrap = 0, kMirror = 1, kClamp = 2;
constexpr uint32_t kNearest = 0, kLinear = 1;

// GL's texel index of i on an axis of n texels: repeat, mirrored repeat, clamp to edge.
int GlWrap(int i, int n, uint32_t mode)
{
    if (mode == kWrap)
        return ((i % n) + n) % n;
    if (mode == kMirror)
    {
        const int m = ((i % (2 * n)) + 2 * n) % (2 * n) - n;
        return (n - 1) - (m >= 0 ? m : -(1 + m));
    }
    return std::min(std::max(i, 0), n - 1);
}

class GpuModelSampler : public ::testing::Test
{
public:
    void SetUp() override
    {
        object = device.Object(0x4000);
        memory.Refresh();
        state.surfaceBase = object.gpu;
        state.dynamicBase = object.gpu;
        state.bindingTables[2] = kBindingTable;
        state.samplers[2] = kSamplers;
        Put(kBindingTable, kSurfaceState);
    }

    void Put(uint32_t offset, uint32_t value) { memory.Write32(object.gpu + offset, value, "test"); }

    // A w x h texture of distinct texels (RGBA bytes of texel x, y: Texel(x, y)) in the format.
    void Texture(uint32_t w, uint32_t h, uint32_t format = kRGBA, uint32_t dword3Extra = 0)
    {
        width = w;
        height = h;
        Put(kSurfaceState, (1u << 29) | (format << 18));
        Put(kSurfaceState + 4, uint32_t(object.gpu + kTexels));
        Put(kSurfaceState + 8, ((h - 1) << 19) | ((w - 1) << 6));
        Put(kSurfaceState + 12, ((kPitch - 1) << 3) | dword3Extra);
        Put(kSurfaceState + 16, 0);
        Put(kSurfaceState + 20, 0);
        for (uint32_t y = 0; y < h; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                std::array<uint8_t, 4> t = Texel(x, y);
                if (format == kBGRA)
                    std::swap(t[0], t[2]);
                memcpy(memory.Bytes(object.gpu + kTexels + y * kPitch + 4 * x, 4, "test"), t.data(), 4);
            }
        }
    }
    static std::array<uint8_t, 4> Texel(uint32_t x, uint32_t y)
    {
        return {uint8_t(40 * x + 7), uint8_t(50 * y + 3), uint8_t(255 - 30 * x - 20 * y), uint8_t(17 * (x + y) + 1)};
    }

    // Sampler `index`: filters, address modes u and v, maximum LOD (6 fraction bits), bias (s4.6).
    void Sampler(uint32_t index, uint32_t mag, uint32_t min, uint32_t au, uint32_t av, uint32_t maxLod = 0,
                 int32_t bias64 = 0, uint32_t dword0Extra = 0)
    {
        const uint32_t at = kSamplers + 16 * index;
        Put(at, (mag << 17) | (min << 14) | ((uint32_t(bias64) & 0x7FFu) << 3) | dword0Extra);
        Put(at + 4, (maxLod << 12) | (au << 6) | (av << 3) | kClamp);
        Put(at + 8, 0);
        Put(at + 12, 0);
    }

    // GL's value of texel filtering at u, v (channel c, in [0, 1]).
    std::array<double, 4> Gl(uint32_t filter, uint32_t au, uint32_t av, double u, double v) const
    {
        const int w = int(width), h = int(height);
        std::array<double, 4> out{};
        auto add = [&](int i, int j, double weight)
        {
            const std::array<uint8_t, 4> t = Texel(uint32_t(GlWrap(i, w, au)), uint32_t(GlWrap(j, h, av)));
            for (int c = 0; c < 4; ++c)
                out[c] += weight * t[c] / 255.0;
        };
        if (filter == kNearest)
        {
            add(int(std::floor(u * w)), int(std::floor(v * h)), 1.0);
            return out;
        }
        const double x = u * w - 0.5, y = v * h - 0.5;
        const int i = int(std::floor(x)), j = int(std::floor(y));
        const double a = x - i, b = y - j;
        add(i, j, (1 - a) * (1 - b));
        add(i + 1, j, a * (1 - b));
        add(i, j + 1, (1 - a) * b);
        add(i + 1, j + 1, a * b);
        return out;
    }

    // A sample message (type 0 sample, 1 bias, 2 LOD) of `channels` pixels without a header: u, v, and
    // for types 1 and 2 r, the array index and the bias or LOD.
    eutest::SEUSend Message(uint32_t type, uint32_t channels, const std::vector<float>& u, const std::vector<float>& v,
                            const std::vector<float>& extra = {}, uint32_t sampler = 0, uint32_t mask = 0xFFFF)
    {
        eutest::SEUSend s;
        s.Sfid = 2;
        s.ExecSize = channels;
        s.ChannelMask = mask & ((1u << channels) - 1);
        const uint32_t regs = channels / 8, params = type == 0 ? 2 : 5;
        s.MessageLength = params * regs;
        s.ResponseLength = 4 * regs;
        s.Descriptor = (s.MessageLength << 25) | (s.ResponseLength << 20) | (regs << 16) | (type << 12) |
                       (sampler << 8) | 0;
        s.Payload.assign(s.MessageLength * 8, 0);
        s.PayloadWritten.assign(s.Payload.size(), true);
        for (uint32_t c = 0; c < channels; ++c)
        {
            s.Payload[(0 * regs + c / 8) * 8 + c % 8] = std::bit_cast<uint32_t>(u[c]);
            s.Payload[(1 * regs + c / 8) * 8 + c % 8] = std::bit_cast<uint32_t>(v[c]);
            if (params == 5)
                s.Payload[(4 * regs + c / 8) * 8 + c % 8] = std::bit_cast<uint32_t>(extra[c]);
        }
        return s;
    }

    // The response of the message: channel k of pixel c.
    std::vector<std::array<float, 4>> Answer(const eutest::SEUSend& send, uint32_t before = 0xDEADBEEFu)
    {
        std::vector<uint32_t> response(send.ResponseLength * 8, before);
        gpuModel::AnswerSampleMessage(state, memory, send, response, "");
        const uint32_t regs = send.ExecSize / 8;
        std::vector<std::array<float, 4>> out(send.ExecSize);
        for (uint32_t c = 0; c < send.ExecSize; ++c)
        {
            for (uint32_t k = 0; k < 4; ++k)
                out[c][k] = std::bit_cast<float>(response[(k * regs + c / 8) * 8 + c % 8]);
        }
        return out;
    }

    gputest::CSimDevice device;
    gputest::SObject object;
    gpuModel::CGpuMemory memory;
    gpuModel::SContextState state;
    uint32_t width = 0, height = 0;
};

// Each filter under each address mode, on a 3 x 2 texture, at coordinates inside, on texel edges and
// beyond the texture on both sides; each subspan's coordinates lie far apart (minified), and the
// minification and magnification filters are the same.
TEST_F(GpuModelSampler, FiltersAndAddressModesGiveGlsTexelValues)
{
    Texture(3, 2);
    const std::vector<float> u = {0.1f,  0.5f,   0.95f, 1.0f,  -0.2f, 1.3f,  2.7f,   -1.45f,
                                  0.0f,  0.333f, 0.7f,  -0.9f, 1.9f,  -2.2f, 0.49f,  3.05f};
    const std::vector<float> v = {0.1f,  0.8f,  0.3f,   1.0f,   -0.2f, 1.6f,  -0.7f, 2.1f,
                                  0.26f, 0.74f, -1.4f,  0.5f,   1.2f,  -0.01f, 0.99f, -3.3f};
    for (uint32_t filter : {kNearest, kLinear})
    {
        for (uint32_t au : {kWrap, kMirror, kClamp})
        {
            for (uint32_t av : {kWrap, kMirror, kClamp})
            {
                SCOPED_TRACE("filter " + std::to_string(filter) + ", modes " + std::to_string(au) + " " +
                             std::to_string(av));
                Sampler(0, filter, filter, au, av, 13 * 64);
                for (uint32_t channels : {8u, 16u})
                {
                    const std::vector<std::array<float, 4>> got = Answer(Message(0, channels, u, v));
                    for (uint32_t c = 0; c < channels; ++c)
                    {
                        const std::array<double, 4> want = Gl(filter, au, av, u[c], v[c]);
                        for (uint32_t k = 0; k < 4; ++k)
                            EXPECT_NEAR(got[c][k], want[k], 1e-5) << "pixel " << c << " channel " << k;
                    }
                }
            }
        }
    }
}

// BGRA texels come back as red, green, blue, alpha; pixels the send does not enable keep the
// response register's value.
TEST_F(GpuModelSampler, BgraTexelsAnswerInRgbaOrderAndDisabledPixelsKeepTheirRegisters)
{
    Texture(2, 2, kBGRA);
    Sampler(0, kNearest, kNearest, kClamp, kClamp);
    const std::vector<float> u = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
    const std::vector<float> v = {0.25f, 0.25f, 0.75f, 0.75f, 0.25f, 0.25f, 0.75f, 0.75f};
    const std::vector<std::array<float, 4>> got = Answer(Message(0, 8, u, v, {}, 0, 0x0F), 0x7FC00001u);
    for (uint32_t c = 0; c < 8; ++c)
    {
        const std::array<uint8_t, 4> t = Texel(c % 2, c % 4 / 2);
        for (uint32_t k = 0; k < 4; ++k)
        {
            if (c < 4)
                EXPECT_FLOAT_EQ(got[c][k], t[k] / 255.0f) << "pixel " << c << " channel " << k;
            else
                EXPECT_EQ(std::bit_cast<uint32_t>(got[c][k]), 0x7FC00001u) << "pixel " << c << " channel " << k;
        }
    }
}

// The level of detail of a subspan picks the filter: magnified (a texel or more per pixel, LOD at
// most 0) takes the magnification filter, minified the minification filter; the sampler's bias, the
// message's bias and its explicit LOD move it, and the sampler's maximum LOD clamps it.
TEST_F(GpuModelSampler, TheLevelOfDetailChoosesTheMagnificationOrMinificationFilter)
{
    Texture(4, 4);
    // One subspan at spacing d in u and v (in normalized units), from 0.3, 0.3.
    auto span = [](float dx, float dy, std::vector<float>& u, std::vector<float>& v)
    {
        u.assign(8, 0.0f);
        v.assign(8, 0.0f);
        for (uint32_t c = 0; c < 8; ++c)
        {
            u[c] = 0.3f + dx * float(c % 2) + (c >= 4 ? 0.2f : 0.0f);
            v[c] = 0.3f + dy * float(c % 4 / 2);
        }
    };
    struct SCase
    {
        const char* name;
        float spacing;  // coordinate difference between neighbours in x (u) and in y (v)
        uint32_t type;  // 0 sample, 1 bias, 2 LOD
        float extra;    // the message's bias or LOD
        int32_t bias64; // the sampler's bias
        uint32_t maxLod64;
        bool minified;
    };
    const SCase cases[] = {
        {"magnified", 0.0625f, 0, 0, 0, 13 * 64, false},             // LOD -2
        {"minified", 0.5f, 0, 0, 0, 13 * 64, true},                  // LOD 1
        {"exactly one texel a pixel", 0.25f, 0, 0, 0, 13 * 64, false}, // LOD 0
        {"sampler bias minifies", 0.0625f, 0, 0, 3 * 64, 13 * 64, true},
        {"negative sampler bias magnifies", 0.5f, 0, 0, -2 * 64, 13 * 64, false},
        {"message bias minifies", 0.0625f, 1, 2.5f, 0, 13 * 64, true},
        {"message bias magnifies", 0.5f, 1, -1.5f, 0, 13 * 64, false},
        {"explicit LOD minifies", 0.0625f, 2, 0.5f, 0, 13 * 64, true},
        {"explicit LOD magnifies", 0.5f, 2, 0.0f, 0, 13 * 64, false},
        {"the maximum LOD 0 clamps", 0.5f, 0, 0, 0, 0, false},
        {"minified in y alone", -1.0f, 0, 0, 0, 13 * 64, true},
    };
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        Sampler(1, kNearest, kLinear, kWrap, kWrap, k.maxLod64, k.bias64);
        std::vector<float> u, v;
        // A negative spacing: none in x, that much (made positive) in y.
        span(k.spacing < 0 ? 0.0f : k.spacing, std::fabs(k.spacing), u, v);
        const std::vector<std::array<float, 4>> got =
            Answer(Message(k.type, 8, u, v, std::vector<float>(8, k.extra), 1));
        for (uint32_t c = 0; c < 8; ++c)
        {
            const std::array<double, 4> want = Gl(k.minified ? kLinear : kNearest, kWrap, kWrap, u[c], v[c]);
            for (uint32_t ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(got[c][ch], want[ch], 1e-5) << "pixel " << c << " channel " << ch;
        }
    }
}

// A message with a header: its texel offsets (u in bits 11:8, v in 7:4, signed) move the sample by
// whole texels before the address mode, and its channel disables (bits 15:12, red to alpha) drop
// those channels' registers from a sixteen-pixel response.
TEST_F(GpuModelSampler, AHeadersTexelOffsetsAndChannelDisablesShapeTheSample)
{
    Texture(4, 2);
    Sampler(0, kNearest, kNearest, kWrap, kClamp, 13 * 64);
    std::vector<float> u(16), v(16);
    for (uint32_t c = 0; c < 16; ++c)
    {
        u[c] = (0.5f + float(c % 4)) / 4.0f;
        v[c] = c < 8 ? 0.25f : 0.75f;
    }
    const int du = -3, dv = 1;
    const uint32_t disables = 0x2; // green
    eutest::SEUSend send = Message(0, 16, u, v);
    // The header register before the parameters; green's registers leave the response.
    send.Header = true;
    send.MessageLength += 1;
    send.ResponseLength = 6;
    send.Descriptor = (send.MessageLength << 25) | (send.ResponseLength << 20) | (1u << 19) | (2u << 16);
    send.Payload.insert(send.Payload.begin(), 8, 0u);
    send.PayloadWritten.assign(send.Payload.size(), true);
    send.Payload[2] = (disables << 12) | ((uint32_t(du) & 15u) << 8) | ((uint32_t(dv) & 15u) << 4);
    std::vector<uint32_t> response(send.ResponseLength * 8, 0);
    gpuModel::AnswerSampleMessage(state, memory, send, response, "");
    const uint32_t channels[3] = {0, 2, 3}; // the registers left: red, blue, alpha
    for (uint32_t c = 0; c < 16; ++c)
    {
        const int x = GlWrap(int(c % 4) + du, 4, kWrap), y = GlWrap((c < 8 ? 0 : 1) + dv, 2, kClamp);
        const std::array<uint8_t, 4> t = Texel(uint32_t(x), uint32_t(y));
        for (uint32_t r = 0; r < 3; ++r)
        {
            EXPECT_FLOAT_EQ(std::bit_cast<float>(response[(2 * r + c / 8) * 8 + c % 8]), t[channels[r]] / 255.0f)
                << "pixel " << c << " channel " << channels[r];
        }
    }
}

// What the sampler does not model names itself.
// Each sampled format's first texel, written as its bytes, answers the RGBA its definition gives:
// UNORM channels n / (2^bits - 1), absent colour channels 0 and absent alpha 1, luminance and
// intensity replicated, half and single floats as they are, 24-bit depth from bits 23:0, and the
// S3TC blocks' colours widened by bit replication (BC1 index 3 of a block whose first colour is not
// above its second transparent black, DXT1_RGB the same black opaque).
TEST_F(GpuModelSampler, EachFormatsTexelAnswersTheValueItsDefinitionGives)
{
    struct SCase
    {
        uint32_t format;
        std::vector<uint8_t> bytes; // texel 0, 0 (or its block)
        std::array<double, 4> want;
    };
    const double u8 = 1.0 / 255;
    const double d24 = double(0x345678) / 0xFFFFFF;
    auto word = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    auto floats = [](std::initializer_list<float> f)
    {
        std::vector<uint8_t> b;
        for (float x : f)
        {
            const uint32_t v = std::bit_cast<uint32_t>(x);
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
        return b;
    };
    // A BC1 colour block: c0, c1 (5:6:5), texel 0's index.
    auto block = [](uint32_t c0, uint32_t c1, uint32_t index)
    { return std::vector<uint8_t>{uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), uint8_t(index), 0, 0, 0}; };
    auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // c0 = (31, 0, 0), c1 = (0, 63, 31): 8-bit (255, 0, 0), (0, 255, 255).
    const uint32_t red = 0xF800, cyan = 0x07FF;
    const SCase cases[] = {
        {0x0C7, {10, 20, 30, 40}, {10 * u8, 20 * u8, 30 * u8, 40 * u8}},
        {0x0C0, {10, 20, 30, 40}, {30 * u8, 20 * u8, 10 * u8, 40 * u8}},
        {0x0E9, {10, 20, 30, 40}, {30 * u8, 20 * u8, 10 * u8, 1}},
        {0x0EB, {10, 20, 30, 40}, {10 * u8, 20 * u8, 30 * u8, 1}},
        {0x100, word(3u << 11 | 40u << 5 | 17u), {3 / 31.0, 40 / 63.0, 17 / 31.0, 1}},
        {0x102, word(1u << 15 | 5u << 10 | 9u << 5 | 30u), {5 / 31.0, 9 / 31.0, 30 / 31.0, 1}},
        {0x104, word(3u << 12 | 5u << 8 | 7u << 4 | 9u), {5 / 15.0, 7 / 15.0, 9 / 15.0, 3 / 15.0}},
        {0x112, word(0x1234), {0x1234 / 65535.0, 0x1234 / 65535.0, 0x1234 / 65535.0, 1}},
        {0x114, {50, 60}, {50 * u8, 50 * u8, 50 * u8, 60 * u8}},
        {0x144, {77}, {0, 0, 0, 77 * u8}},
        {0x145, {77}, {77 * u8, 77 * u8, 77 * u8, 77 * u8}},
        {0x146, {77}, {77 * u8, 77 * u8, 77 * u8, 1}},
        {0x084, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x34, 0x00, 0x00}, {1, 0.5, 0.25, 0}},
        {0x000, floats({0.1f, 0.2f, 0.3f, 0.4f}), {0.1f, 0.2f, 0.3f, 0.4f}},
        {0x0D8, floats({0.625f}), {0.625, 0, 0, 1}},
        {0x0D9, word(0x12345678), {d24, 0, 0, 1}},
        {0x0E0, word(0x12345678), {d24, d24, d24, d24}},
        {0x0E1, word(0x12345678), {d24, d24, d24, 1}},
        {0x0E2, word(0x12345678), {0, 0, 0, d24}},
        {0x0E4, floats({0.75f}), {0.75, 0.75, 0.75, 1}},
        {0x186, block(red, cyan, 2), {2 / 3.0, 1 / 3.0, 1 / 3.0, 1}},
        {0x186, block(cyan, red, 2), {0.5, 0.5, 0.5, 1}},
        {0x186, block(cyan, red, 3), {0, 0, 0, 0}},
        {0x191, block(cyan, red, 3), {0, 0, 0, 1}},
        {0x187, concat({0x0A, 0, 0, 0, 0, 0, 0, 0}, block(cyan, red, 3)), {2 / 3.0, 1 / 3.0, 1 / 3.0, 10 / 15.0}},
        {0x188, concat({200, 100, 2, 0, 0, 0, 0, 0}, block(red, cyan, 1)), {0, 1, 1, (6 * 200 + 100) / 7.0 * u8}},
        {0x188, concat({100, 200, 6, 0, 0, 0, 0, 0}, block(red, cyan, 0)), {1, 0, 0, 0}},
    };
    for (const SCase& k : cases)
    {
        SCOPED_TRACE("format " + std::to_string(k.format) + ", first byte " + std::to_string(k.bytes[0]));
        Texture(4, 4);
        Put(kSurfaceState, (1u << 29) | (k.format << 18));
        memcpy(memory.Bytes(object.gpu + kTexels, k.bytes.size(), "test"), k.bytes.data(), k.bytes.size());
        Sampler(0, kNearest, kNearest, kClamp, kClamp);
        const std::vector<float> q(8, 0.1f);
        const std::vector<std::array<float, 4>> got = Answer(Message(0, 8, q, q));
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(got[0][c], k.want[c], 1e-6) << "channel " << c;
    }
}

// The border mode answers the border-colour block's entry for the surface format's kind of channel
// beyond the texture: UNORM8 for 8-bit and block formats, UNORM16, half and single floats.
TEST_F(GpuModelSampler, TheBorderModeAnswersTheBlocksEntryForTheFormat)
{
    constexpr uint32_t kBorder = 0x800;
    // A block whose entries differ: UNORM8 (51, 102, 153, 204), floats, halves, UNORM16.
    const uint8_t unorm8[4] = {51, 102, 153, 204};
    memcpy(memory.Bytes(object.gpu + kBorder, 4, "test"), unorm8, 4);
    const float f[4] = {0.125f, 0.25f, 0.375f, 0.5f};
    memcpy(memory.Bytes(object.gpu + kBorder + 4, 16, "test"), f, 16);
    const uint16_t half[4] = {0x3C00, 0x3A00, 0x3800, 0x3400}; // 1, 0.75, 0.5, 0.25
    memcpy(memory.Bytes(object.gpu + kBorder + 20, 8, "test"), half, 8);
    const uint16_t unorm16[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    memcpy(memory.Bytes(object.gpu + kBorder + 28, 8, "test"), unorm16, 8);
    struct SCase
    {
        uint32_t format;
        std::array<double, 4> want;
    };
    const SCase cases[] = {
        {0x0C7, {0.2, 0.4, 0.6, 0.8}},
        {0x146, {0.2, 0.4, 0.6, 0.8}},
        {0x186, {0.2, 0.4, 0.6, 0.8}},
        {0x000, {0.125, 0.25, 0.375, 0.5}},
        {0x084, {1, 0.75, 0.5, 0.25}},
        {0x112, {0x1111 / 65535.0, 0x2222 / 65535.0, 0x3333 / 65535.0, 0x4444 / 65535.0}},
    };
    for (const SCase& k : cases)
    {
        SCOPED_TRACE("format " + std::to_string(k.format));
        Texture(4, 4);
        Put(kSurfaceState, (1u << 29) | (k.format << 18));
        Sampler(0, kNearest, kNearest, 4, 4);
        Put(kSamplers + 8, kBorder);
        // Inside, and beyond each side.
        const std::vector<float> u = {1.5f, -0.2f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f, 0.1f};
        const std::vector<float> v = {0.5f, 0.5f, 1.2f, -3.0f, 0.1f, 0.1f, 0.1f, 0.1f};
        const std::vector<std::array<float, 4>> got = Answer(Message(0, 8, u, v));
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t c = 0; c < 4; ++c)
                EXPECT_NEAR(got[p][c], k.want[c], 1e-6) << "pixel " << p << " channel " << c;
    }
}

TEST_F(GpuModelSampler, WhatItDoesNotSampleFailsNamingIt)
{
    const std::vector<float> q(8, 0.5f);
    struct SCase
    {
        const char* name;
        std::function<void(GpuModelSampler&)> set;
        uint32_t type;
        const char* says;
    };
    const SCase cases[] = {
        {"tiled", [](GpuModelSampler& t) { t.Texture(2, 2, kRGBA, 2); }, 0, "tiled surfaces"},
        {"format", [](GpuModelSampler& t) { t.Texture(2, 2, 0x0D3); }, 0, "sampled format 0xd3"},
        {"mirror once", [](GpuModelSampler& t) { t.Sampler(0, kNearest, kNearest, 5, kClamp); }, 0, "address mode 5"},
        {"anisotropic", [](GpuModelSampler& t) { t.Sampler(0, 2, 2, kClamp, kClamp); }, 0, "map filter 2"},
        {"disabled", [](GpuModelSampler& t) { t.Sampler(0, kNearest, kNearest, kClamp, kClamp, 0, 0, 1u << 31); },
         0, "disabled"},
        {"compare on a colour format", [](GpuModelSampler&) {}, 3, "the comparison of sampled format 0xc7"},
        {"right mip layout", [](GpuModelSampler& t) { t.Put(kSurfaceState, (1u << 29) | (kRGBA << 18) | (1u << 10)); },
         0, "the right mip layout"},
    };
    for (const SCase& k : cases)
    {
        SCOPED_TRACE(k.name);
        Texture(2, 2);
        Sampler(0, kNearest, kNearest, kClamp, kClamp);
        k.set(*this);
        eutest::SEUSend send = Message(k.type == 3 ? 1 : 0, 8, q, q, q);
        if (k.type == 3)
            send.Descriptor = (send.Descriptor & ~0xF000u) | (3u << 12);
        try
        {
            Answer(send);
            ADD_FAILURE() << "no fault";
        }
        catch (const CModelFault& fault)
        {
            EXPECT_THAT(fault.what(), HasSubstr(k.says));
        }
    }
}

} // namespace
