// Runs the generated clipper kernel in the test EU interpreter: a triangle that crosses the near
// plane comes out as the fan of the clipped polygon, whose vertices the test computes itself.
#include "GHAL3D/kernel/ClipperKernelProgram.h"

#include "tests/kernel/support/TestKernelLibrary.h"
#include "tests/support/eu/EUMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <string.h>
#include <vector>

namespace
{

using Vec4 = std::array<float, 4>;

// Sutherland-Hodgman against z >= -w, distance d = -w - z (positive outside).
std::vector<Vec4> ClipNear(const std::vector<Vec4>& in)
{
    std::vector<Vec4> out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const Vec4& a = in[i];
        const Vec4& b = in[(i + 1) % in.size()];
        const float da = -a[3] - a[2], db = -b[3] - b[2];
        const auto lerp = [](const Vec4& p, const Vec4& q, float t) {
            Vec4 r;
            for (int k = 0; k < 4; ++k)
            {
                r[k] = p[k] + t * (q[k] - p[k]);
            }
            return r;
        };
        if (da <= 0)
        {
            out.push_back(a);
            if (db > 0)
            {
                out.push_back(lerp(a, b, da / (da - db)));
            }
        }
        else if (db <= 0)
        {
            out.push_back(lerp(b, a, db / (db - da)));
        }
    }
    return out;
}

TEST(ClipperKernelRun, TriangleCrossingTheNearPlaneEmitsTheClippedFan)
{
    GHAL3D::SGen4ClipperKernelProgramCacheKey key;
    memset(&key, 0, sizeof(key));
    key.attributes[0] = (1u << 5) | (1u << 11) | (1u << 17) | (1u << 23); // position
    key.attributeCount = 1;
    key.topology = 10;     // triangle list, clip space
    key.rasterState = 0x10; // solid, cull none
    key.clipFlags = 2;     // viewport z planes
    kerneltest::CTestGlobalData global;
    const GHAL3D::S3DKernelHardwareCapabilities caps = GHAL3D::MakeKernelHardwareCapabilities(3);
    GHAL3D::CGen4ClipperKernelProgram* program = nullptr;
    ASSERT_EQ(1u, GHAL3D::CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(3), caps, &key,
                                                            program));
    const std::vector<Vec4> triangle = {Vec4{0.0f, 0.0f, 0.5f, 1.0f}, Vec4{1.0f, 0.0f, -2.0f, 1.0f},
                                        Vec4{0.0f, 1.0f, 0.5f, 2.0f}};

    eutest::CEUMachine m(3);
    kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
    ASSERT_TRUE(m.Load(stream.GetLinearAddress(), stream.GetTotal())) << m.LoadError();
    m.SetGrfDword(0, 0, 0x100);                // URB handle
    m.SetGrfDword(0, 2, (1u << 27) | 4u);      // outcode of plane 4, triangle list
    const float blockA[8] = {1, 1, 1, 0, 0, 0, 0, 0};
    const float blockB[4] = {-10, 10, -10, 10};
    const float blockC[8] = {0, 0, 0, 0, -1, 1, 0, 0};
    for (unsigned d = 0; d < 8; ++d)
    {
        m.SetGrfFloat(1, d, blockA[d]);
        m.SetGrfFloat(2, d, d < 4 ? blockB[d] : 0.0f);
        m.SetGrfFloat(3, d, blockC[d]);
    }
    for (unsigned v = 0; v < 3; ++v)
    {
        for (unsigned d = 0; d < 8; ++d)
        {
            m.SetGrfDword(4 + 2 * v, d, 0xA0 + d); // vertex header row
            m.SetGrfFloat(5 + 2 * v, d, d < 4 ? triangle[v][d] : 0.0f);
        }
    }
    // Each vertex write answers the handle of the next entry.
    uint32_t nextHandle = 0x200;
    m.SetResponder(6, [&](const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string&) {
        response.assign(send.ResponseLength * 8, 0);
        for (unsigned d = 0; d < response.size(); ++d)
        {
            response[d] = send.PayloadDword(0, d);
        }
        if (!response.empty())
        {
            response[0] = nextHandle++;
        }
        return true;
    });
    const eutest::SEURunResult run = m.Run();
    ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;

    const std::vector<Vec4> expected = ClipNear(triangle);
    ASSERT_EQ(4u, expected.size());
    std::vector<const eutest::SEUSend*> writes;
    for (const eutest::SEUSend& send : m.Sends())
    {
        if (send.Sfid == 6 && !send.EndOfThread)
        {
            writes.push_back(&send);
        }
    }
    ASSERT_EQ(expected.size(), writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
    {
        const eutest::SEUSend& w = *writes[i];
        const uint32_t control = i == 0 ? 0x1Au : i + 1 == writes.size() ? 0x19u : 0x18u;
        EXPECT_EQ(control, w.PayloadDword(0, 2)) << i;
        EXPECT_EQ(i == 0 ? 0x100u : 0x200u + uint32_t(i) - 1, w.PayloadDword(0, 0)) << i;
        EXPECT_EQ(0xA0u, w.PayloadDword(1, 0)) << i;
        const float invW = 1.0f / expected[i][3];
        for (unsigned k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(expected[i][k] * invW, w.PayloadFloat(1, 4 + k), 1e-5) << "vertex " << i << " " << k;
            EXPECT_NEAR(expected[i][k], w.PayloadFloat(2, k), 1e-5) << "vertex " << i << " attribute " << k;
        }
        EXPECT_NEAR(invW, w.PayloadFloat(1, 7), 1e-5) << i;
    }
    ASSERT_FALSE(m.Sends().empty());
    EXPECT_TRUE(m.Sends().back().EndOfThread);
    GHAL3D::CGen4ClipperKernelProgram::Delete(program);
}

} // namespace
