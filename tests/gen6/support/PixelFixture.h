// A GL context with the real transport and primitive processor beside the recording state processor,
// for the pixel draws, copies and the accumulation buffer: writes into the framework's GL state, the
// vertices the draws wrote, and a stand-in of the pixel-read service over a colour buffer of the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Gen6/buffers/DataBufferManager.h"
#include "Gen6/g575_texstate/Framebuffer.h"
#include "Gen6/submission/Flush.h"
#include "tests/gen6/support/GLContext.h"

namespace gen6test
{

// The drawable buffer a read reaches: width x height pixels of `bytes` each, bottom row first, of one
// format and type. Reads in mode 2 (tightly packed rows, no pack buffer) of a rectangle inside it are
// answered; a rectangle outside is refused like the driver's copy; any other request fails the test.
struct ReadSource
{
    uint32_t width = 0, height = 0, bytes = 4;
    uint32_t format = 0x80E1, type = 0x8367;
    std::vector<uint8_t> pixels;
    struct Request
    {
        int32_t x, y, width, height;
        uint32_t format, type;
    };
    std::vector<Request> requests;

    void Fill(uint32_t w, uint32_t h, uint32_t bytesPerPixel, uint32_t f, uint32_t t, uint64_t value)
    {
        width = w;
        height = h;
        bytes = bytesPerPixel;
        format = f;
        type = t;
        pixels.assign(size_t(w) * h * bytesPerPixel, 0);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            std::memcpy(&pixels[i * bytes], &value, bytes);
    }
    void Set(uint32_t x, uint32_t y, uint64_t value) { std::memcpy(&pixels[(size_t(y) * width + x) * bytes], &value, bytes); }

    static ReadSource*& Current()
    {
        static ReadSource* current = nullptr;
        return current;
    }
    static int Read(GLDContextRec*, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format, uint32_t type,
                    void* out, uint32_t mode, GLDBufferRec* packBuffer)
    {
        ReadSource* s = Current();
        if (!s || mode != 2 || packBuffer || format != s->format || type != s->type)
        {
            ADD_FAILURE() << "a read the stand-in cannot answer: format 0x" << std::hex << format << " type 0x"
                          << type << " mode " << std::dec << mode;
            return 0;
        }
        s->requests.push_back({x, y, w, h, format, type});
        if (x < 0 || y < 0 || w < 0 || h < 0 || uint32_t(x + w) > s->width || uint32_t(y + h) > s->height)
            return 0;
        for (int32_t row = 0; row < h; ++row)
            std::memcpy(static_cast<uint8_t*>(out) + size_t(row) * w * s->bytes,
                        &s->pixels[(size_t(y + row) * s->width + x) * s->bytes], size_t(w) * s->bytes);
        return 1;
    }
};

class PixelTest : public GLContextTest
{
public:
    explicit PixelTest(uint64_t device = ksim::kDeviceGen6) : GLContextTest(device) {}
    void SetUp() override
    {
        GLContextTest::SetUp();
        hal.reset();
        hal = std::make_unique<HalStandIns>(HalCore::Real);
        BeforeCreate();
        ASSERT_EQ(Create(&context), kGLDNoError);
        ASSERT_NE(context->hw.dataBuffers, nullptr);
        saved = glrNeighbourServices();
        glrNeighbourServices().readPixels = &ReadSource::Read;
        ReadSource::Current() = &source;
        SetDrawable(16, 8, 4 | 0x3000000);
        State()->ClearCalls();
    }
    // Runs before the context is made, once the HAL's factories are chosen.
    virtual void BeforeCreate() {}
    void TearDown() override
    {
        glrNeighbourServices() = saved;
        ReadSource::Current() = nullptr;
        GLContextTest::TearDown();
    }
    void SetDrawable(uint32_t width, uint32_t height, uint32_t attributes)
    {
        context->drawableWords[0] = width;
        context->drawableWords[1] = height;
        context->drawableModeWord = attributes;
        glrTargetFromDrawable(context);
    }
    template <class T>
    void Put(uint32_t offset, T value)
    {
        std::memcpy(reinterpret_cast<uint8_t*>(frameworkA) + offset, &value, sizeof value);
    }

    // Where the next vertices go: the vertex area and its write offset.
    struct Mark
    {
        uint64_t start = 0;
        uint32_t offset = 0;
    };
    Mark MarkVertices() const
    {
        const VertexBuffer* a = context->hw.dataBuffers->currentVertexBuffer;
        return {a->start, a->writeOffset};
    }
    // The vertices of `floats` floats written since the mark (from the start of a new area).
    std::vector<std::vector<float>> VerticesSince(const Mark& m, uint32_t floats) const
    {
        const VertexBuffer* a = context->hw.dataBuffers->currentVertexBuffer;
        const uint32_t stride = floats * 4;
        uint32_t from = a->start == m.start ? (m.offset + stride - 1) / stride * stride : 0;
        std::vector<std::vector<float>> out;
        const uint8_t* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a->start));
        for (; from + stride <= a->writeOffset; from += stride)
        {
            std::vector<float> v(floats);
            std::memcpy(v.data(), base + from, stride);
            out.push_back(v);
        }
        return out;
    }
    std::vector<std::string> Calls(const std::string& name) const { return State()->CallsOf(name); }

    GLDContextRec* context = nullptr;
    GLRNeighbourServices saved = {};
    ReadSource source;
};

} // namespace gen6test
