// Generation 4 vertex-fetch state: the largest index a vertex buffer lets the fetcher read.
#include "GHAL3D/core/Resource.h"
#include "GHAL3D/core/SurfaceState.h"
#include "tests/state/support/Gen4CacheFixture.h"

#include <string>

namespace stateTest
{
namespace
{

using Gen4VertexInput = Gen4CacheFixture;

// The buffer's dword 2: from the state's element count, else from the API buffer; never wrapped.
TEST_F(Gen4VertexInput, VertexBufferLengthNeverWraps)
{
    CBufferResource* buffer = nullptr;
    static uint8_t memory[256];
    ASSERT_EQ(RETVAL_SUCCESS, CBufferResource::Create(memory, 0, 100, RESOURCE_BINDING(0), buffer));
    struct Case
    {
        uint32_t pitch, offset, expected;
    };
    const Case cases[] = {
        {12, 4, 7},   // 96 bytes behind the offset: 8 vertices
        {12, 90, 0},  // less than one vertex behind the offset
        {12, 120, 0}, // offset past the end
        {0, 0, 0},    // no pitch
    };
    for (uint32_t core : {3u, 4u, 6u})
    {
        Make(core, GHAL3D_DRIVER_MODEL_1);
        c->Api.VertexBuffers[3] = buffer;
        for (const Case& k : cases)
        {
            SCOPED_TRACE(std::to_string(core) + " " + std::to_string(k.pitch) + "/" + std::to_string(k.offset));
            c->Api.VertexBufferPitch[3] = k.pitch;
            c->Api.VertexBufferAddressOffset[3] = k.offset;
            c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2] = 0xFFFF;
            p->SetVertexBufferLength(3, nullptr);
            EXPECT_EQ(k.expected, c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2]);
        }
        CVertexBufferState* state = nullptr;
        ASSERT_EQ(RETVAL_SUCCESS, CVertexBufferState::Create(12, 0, 0, buffer, state));
        state->m_ElementCount = 0;
        p->SetVertexBufferLength(3, state);
        EXPECT_EQ(0u, c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2]);
        state->m_ElementCount = 40;
        p->SetVertexBufferLength(3, state);
        EXPECT_EQ(39u, c->Hw.VertexBuffers.Dw[1 + 4 * 3 + 2]);
        CVertexBufferState::Delete(state);
        c->Api.VertexBuffers[3] = nullptr;
    }
    CBufferResource::Delete(buffer);
}

} // namespace
} // namespace stateTest
