// Runs the generated clipper kernel in the test EU interpreter: a triangle that crosses the near
// plane comes out as the fan of the clipped polygon, whose vertices the test computes itself; the
// face normal's orientation and the cull test of the clipped polygon decide what unfilled modes emit; on
// render core 7 a point's entries are handed out and completed as the URB messages define.
#include "GHAL3D/kernel/ClipperKernelProgram.h"

#include "tests/kernel/support/TestKernelLibrary.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string.h>
#include <string>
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

// Runs the core 3 kernel of key on a triangle with viewport 0 = identity, guard band +-10; r0.2 is
// the payload's topology and outcode word. The URB writes that are not the final one come back.
std::vector<eutest::SEUSend> RunTriangle(const GHAL3D::SGen4ClipperKernelProgramCacheKey& key,
                                         const std::vector<Vec4>& triangle, uint32_t r0dword2)
{
    kerneltest::CTestGlobalData global;
    const GHAL3D::S3DKernelHardwareCapabilities caps = GHAL3D::MakeKernelHardwareCapabilities(3);
    GHAL3D::CGen4ClipperKernelProgram* program = nullptr;
    std::vector<eutest::SEUSend> writes;
    EXPECT_EQ(1u, GHAL3D::CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(3), caps, &key,
                                                            program));
    if (program == nullptr)
    {
        return writes;
    }
    eutest::CEUMachine m(3);
    kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
    EXPECT_TRUE(m.Load(stream.GetLinearAddress(), stream.GetTotal())) << m.LoadError();
    m.SetGrfDword(0, 0, 0x100);     // URB handle
    m.SetGrfDword(0, 2, r0dword2);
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
    EXPECT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;
    for (const eutest::SEUSend& send : m.Sends())
    {
        if (send.Sfid == 6 && !send.EndOfThread)
        {
            writes.push_back(send);
        }
    }
    EXPECT_FALSE(m.Sends().empty());
    EXPECT_TRUE(m.Sends().empty() || m.Sends().back().EndOfThread);
    GHAL3D::CGen4ClipperKernelProgram::Delete(program);
    return writes;
}

GHAL3D::SGen4ClipperKernelProgramCacheKey TriangleKey(uint32_t topology, uint32_t raster, uint32_t clipFlags)
{
    GHAL3D::SGen4ClipperKernelProgramCacheKey key;
    memset(&key, 0, sizeof(key));
    key.attributes[0] = (1u << 5) | (1u << 11) | (1u << 17) | (1u << 23); // position
    key.attributeCount = 1;
    key.topology = uint8_t(topology);
    key.rasterState = uint8_t(raster);
    key.clipFlags = uint8_t(clipFlags);
    return key;
}

// z of (p1 - p0) x (p2 - p0) after the divide by w.
float NormalZ(const std::vector<Vec4>& p)
{
    const auto at = [&](size_t i, int k) { return p[i][k] / p[i][3]; };
    const float e1x = at(1, 0) - at(0, 0), e1y = at(1, 1) - at(0, 1);
    const float e2x = at(2, 0) - at(0, 0), e2y = at(2, 1) - at(0, 1);
    return e1x * e2y - e1y * e2x;
}

TEST(ClipperKernelRun, TriangleCrossingTheNearPlaneEmitsTheClippedFan)
{
    // Triangle list in clip space, solid, cull none, viewport z planes; plane 4 outcode in r0.2.
    const std::vector<Vec4> triangle = {Vec4{0.0f, 0.0f, 0.5f, 1.0f}, Vec4{1.0f, 0.0f, -2.0f, 1.0f},
                                        Vec4{0.0f, 1.0f, 0.5f, 2.0f}};
    const std::vector<eutest::SEUSend> sent = RunTriangle(TriangleKey(10, 0x10, 2), triangle, (1u << 27) | 4u);
    std::vector<const eutest::SEUSend*> writes;
    for (const eutest::SEUSend& send : sent)
    {
        writes.push_back(&send);
    }
    const std::vector<Vec4> expected = ClipNear(triangle);
    ASSERT_EQ(4u, expected.size());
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
}

TEST(ClipperKernelRun, FaceNormalIsNegatedWhenExactlyOneOfScreenSpaceAndFrontWindingHolds)
{
    // Counter-clockwise in x, y (normal z +1), w = 1: the same in clip and screen space. Point fill
    // outputs every vertex of a kept triangle; cull front keeps a normal z > 0, cull back one < 0.
    const std::vector<Vec4> triangle = {Vec4{0.0f, 0.0f, 0.5f, 1.0f}, Vec4{1.0f, 0.0f, 0.5f, 1.0f},
                                        Vec4{0.0f, 1.0f, 0.5f, 1.0f}};
    for (uint32_t screen : {0u, 1u})
    {
        for (uint32_t winding : {0u, 1u})
        {
            for (uint32_t cull : {2u, 3u})
            {
                const bool negated = (screen == 1) != (winding == 1);
                const float z = negated ? -1.0f : 1.0f;
                const bool kept = cull == 2 ? z > 0 : z < 0;
                const GHAL3D::SGen4ClipperKernelProgramCacheKey key =
                    TriangleKey(10 | (screen << 6), 2 | (cull << 4) | (winding << 6), 0);
                EXPECT_EQ(kept ? 3u : 0u, RunTriangle(key, triangle, 4u).size())
                    << "screen " << screen << " winding " << winding << " cull " << cull;
            }
        }
    }
}

TEST(ClipperKernelRun, CullTestReadsTheClippedPolygon)
{
    // Vertex 1 lies behind the eye (w < 0): divided by its own w the input triangle turns the other
    // way round; the polygon left after the near plane (in buffer B) has all w > 0.
    const std::vector<Vec4> triangle = {Vec4{0.0f, 0.0f, 0.5f, 1.0f}, Vec4{1.0f, 0.0f, -2.0f, -0.5f},
                                        Vec4{0.0f, 1.0f, 0.5f, 2.0f}};
    const std::vector<Vec4> clipped = ClipNear(triangle);
    ASSERT_EQ(4u, clipped.size());
    const float z = NormalZ(clipped);
    ASSERT_GT(z, 0.0f);
    ASSERT_LT(NormalZ(triangle), 0.0f);
    for (uint32_t fill : {1u, 2u})
    {
        for (uint32_t cull : {2u, 3u})
        {
            const bool kept = cull == 2 ? z > 0 : z < 0;
            // v0, the vertex leaving the plane (flag 0: its edge lies on the plane), the vertex entering
            // it (line fill keeps the flag of the edge it cuts, point fill clears it), v2.
            const size_t vertices = fill == 1 ? 2 * 3 : 2;
            const std::vector<eutest::SEUSend> writes =
                RunTriangle(TriangleKey(10, fill | (cull << 4), 2), triangle, (1u << 27) | 4u);
            EXPECT_EQ(kept ? vertices : 0u, writes.size()) << "fill " << fill << " cull " << cull;
        }
    }
}

// The URB of render core 7 as the URB messages define it: entries are handed out by an FF sync answer
// with bit 31 set or by an allocating write; a write stores its rows at its offset in the entry its
// header names, a complete bit completes that entry (as used or not) and an allocate bit answers the
// handle of a new entry. Each entry must be completed once.
class CCore7Urb
{
public:
    struct SEntry
    {
        std::vector<uint32_t> rows; // 8 dwords a row
        unsigned completions = 0;
        bool used = false;
    };

    // The FF sync answers `handle` (bit 31 set: the thread's entry is that one) or asks for an allocation.
    explicit CCore7Urb(uint32_t syncAnswer) : m_SyncAnswer(syncAnswer)
    {
        if (syncAnswer & 0x80000000u)
        {
            m_Entries[syncAnswer & 0x7FFFFFFFu];
        }
    }

    bool Answer(const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string& error)
    {
        const uint32_t d = send.Descriptor;
        const uint32_t opcode = d & 15, offset = (d >> 4) & 0x3F;
        const bool allocate = (d >> 13) & 1, used = (d >> 14) & 1, complete = (d >> 15) & 1;
        if (!send.Header || (d & 0xC00u) != 0)
        {
            error = "a URB message without its header or with a swizzle";
            return false;
        }
        if (opcode == 1)
        {
            syncEnded = syncEnded || send.EndOfThread;
            if (send.ResponseLength != (send.EndOfThread ? 0u : 1u))
            {
                error = "an FF sync answers one register unless it ends the thread";
                return false;
            }
            if (!response.empty())
            {
                response[0] = m_SyncAnswer;
            }
            return true;
        }
        if (opcode != 0 || send.ResponseLength != (allocate ? 1u : 0u))
        {
            error = "a URB write answers one register exactly when it allocates";
            return false;
        }
        if (send.MessageLength > 1 || complete)
        {
            const uint32_t handle = send.PayloadDword(0, 0);
            auto it = m_Entries.find(handle);
            if (it == m_Entries.end() || it->second.completions != 0)
            {
                error = "a write to entry " + std::to_string(handle) + ", which is not handed out or complete";
                return false;
            }
            SEntry& entry = it->second;
            for (unsigned r = 1; r < send.MessageLength; ++r)
            {
                const size_t at = size_t(offset + r - 1) * 8;
                entry.rows.resize(std::max(entry.rows.size(), at + 8), 0);
                for (unsigned k = 0; k < 8; ++k)
                {
                    entry.rows[at + k] = send.PayloadDword(r, k);
                }
            }
            if (complete)
            {
                ++entry.completions;
                entry.used = used;
            }
        }
        if (allocate)
        {
            const uint32_t handle = m_Next;
            m_Next += 0x100;
            m_Entries[handle];
            order.push_back(handle);
            response[0] = handle;
        }
        return true;
    }

    const std::map<uint32_t, SEntry>& Entries() const { return m_Entries; }
    std::vector<uint32_t> order; // handles handed out by allocating writes
    bool syncEnded = false;

private:
    uint32_t m_SyncAnswer;
    uint32_t m_Next = 0x1000;
    std::map<uint32_t, SEntry> m_Entries;
};

// Render core 7: a point passes through, or a rejected one sends the dummy primitive; either way the
// output entry is completed by its vertex write and the entry that write allocated by the final write,
// which ends the thread.
TEST(ClipperKernelRun, Core7PointCompletesEveryEntryThroughTheFinalWrite)
{
    // Clip space, two header rows (flag 8): position and one attribute in the third row.
    GHAL3D::SGen4ClipperKernelProgramCacheKey key = TriangleKey(0, 0, 8 | 4);
    key.attributes[1] = 1;
    key.attributeCount = 2;
    const struct
    {
        const char* what;
        uint32_t syncAnswer;
        uint32_t outcodes; // r0.2
    } cases[] = {
        {"kept, the FF sync hands out the entry", 0x80000200u, 0},
        {"kept, the thread allocates its entry", 0, 0},
        {"rejected: the dummy primitive", 0, 1u << 22},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        kerneltest::CTestGlobalData global;
        const GHAL3D::S3DKernelHardwareCapabilities caps = GHAL3D::MakeKernelHardwareCapabilities(7);
        GHAL3D::CGen4ClipperKernelProgram* program = nullptr;
        ASSERT_EQ(1u, GHAL3D::CGen4ClipperKernelProgram::Create(global.Get(), kerneltest::Platform(7), caps, &key,
                                                                program));
        eutest::CEUMachine m(7);
        kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
        ASSERT_TRUE(m.Load(stream.GetLinearAddress(), stream.GetTotal())) << m.LoadError();
        GHAL3D::CGen4ClipperKernelProgram::Delete(program);
        m.SetGrfDword(0, 0, 0x100);
        m.SetGrfDword(0, 2, c.outcodes);
        const float viewport[8] = {1, 1, 1, 0, 0, 0, 0, 0}, guard[4] = {-10, 10, -10, 10};
        const float vertex[8] = {0.25f, -0.5f, 0.5f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f};
        std::vector<uint32_t> rows(24);
        for (unsigned d = 0; d < 8; ++d)
        {
            m.SetGrfFloat(1, d, viewport[d]);
            m.SetGrfFloat(2, d, d < 4 ? guard[d] : 0.0f);
            m.SetGrfFloat(3, d, 0.0f);
            rows[d] = 0xA0 + d;
            rows[8 + d] = 0xB0 + d;
            memcpy(&rows[16 + d], &vertex[d], 4);
        }
        for (unsigned i = 0; i < rows.size(); ++i)
        {
            m.SetGrfDword(4 + i / 8, i % 8, rows[i]);
        }
        CCore7Urb urb(c.syncAnswer);
        m.SetResponder(6, [&urb](const eutest::SEUSend& send, std::vector<uint32_t>& response, std::string& error) {
            return urb.Answer(send, response, error);
        });
        const eutest::SEURunResult run = m.Run();
        ASSERT_EQ(eutest::EEURunStatus::Ended, run.Status) << run.Message;

        // The output entry: the vertex as it came, or the dummy's NaN header, a point list (control 7).
        ASSERT_EQ(2u, urb.order.size() + (c.syncAnswer != 0 ? 1u : 0u));
        const uint32_t output = c.syncAnswer != 0 ? c.syncAnswer & 0x7FFFFFFFu : urb.order[0];
        const uint32_t last = urb.order.back();
        const CCore7Urb::SEntry& vertexEntry = urb.Entries().at(output);
        EXPECT_TRUE(vertexEntry.used);
        if (c.outcodes == 0)
        {
            EXPECT_EQ(rows, vertexEntry.rows);
        }
        else
        {
            ASSERT_GE(vertexEntry.rows.size(), 8u);
            const std::vector<uint32_t> header(vertexEntry.rows.begin(), vertexEntry.rows.begin() + 8);
            EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0x7FC00001u}), header);
        }
        for (const eutest::SEUSend& send : m.Sends())
        {
            if (send.Sfid == 6 && (send.Descriptor & 15) == 0 && send.MessageLength > 1 && !send.EndOfThread)
            {
                EXPECT_EQ(7u, send.PayloadDword(0, 2)) << "control word of the write at " << send.Address;
            }
        }
        // The final write: the entry the vertex write allocated, completed unused; the thread ends there.
        const eutest::SEUSend& end = m.Sends().back();
        EXPECT_TRUE(end.EndOfThread);
        EXPECT_EQ(0u, end.Descriptor & 15) << "a URB write, not an FF sync";
        EXPECT_EQ(0x8000u, end.Descriptor & 0xE000u) << "complete, unused, no allocation";
        EXPECT_EQ(last, end.PayloadDword(0, 0));
        EXPECT_FALSE(urb.Entries().at(last).used);
        EXPECT_FALSE(urb.syncEnded);
        for (const auto& [handle, entry] : urb.Entries())
        {
            EXPECT_EQ(1u, entry.completions) << "entry " << handle;
        }
    }
}

} // namespace
