// A GL context over the simulated driver for the pixel reads, blits and copies into textures: loaded
// textures, the drawable bound with a given attribute word and read buffer, the open buffer's entries
// of one token, the tokens of the submitted buffer, and HiZ records hung on resources.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "GHAL3D/core/Resource.h"
#include "GHAL3D/kpal/Allocator.h"
#include "GHAL3D/state/DepthStencilResourceData.h"
#include "Gen6/records/ContextRec.h"
#include "Gen6/g575_texstate/TextureLoad.h"
#include "Gen6/submission/CommandBuffer.h"
#include "tests/gen6/support/ContextFixture.h"
#include "tests/gen6/support/FramebufferFixture.h"

namespace gen6test
{

class PixelCopyTest : public FramebufferTest
{
public:
    void SetUp() override
    {
        FramebufferTest::SetUp();
        context->drawableWords[0] = 64;
        context->drawableWords[1] = 32;
    }
    void TearDown() override
    {
        for (auto& [resource, record] : hiz)
        {
            resource->m_pDepthStencilData = nullptr;
            GHAL3D::CAllocator::Free(record);
        }
        hiz.clear();
        FramebufferTest::TearDown();
    }
    // A texture loaded with its storage, no level data pending.
    AttachmentTexture& Loaded(uint32_t format, uint32_t width, uint32_t height, uint32_t levels = 1)
    {
        AttachmentTexture& t = MakeTexture(format, width, height, levels);
        EXPECT_EQ(gldLoadTexture(shared, t.record), 1);
        t.levelData.dirty = 0;
        return t;
    }
    // The drawable (64 x 32) as the target, drawing into draw buffer 0x405.
    void BindDrawable(uint32_t attr, uint16_t readBuffer = 0x405, uint16_t drawBuffer = 0x405)
    {
        context->drawableModeWord = attr;
        Put<uint16_t>(kGLDStateDrawBuffers, drawBuffer);
        Put<uint16_t>(kGLDStateReadBuffer, readBuffer);
        g575BindLogicalFramebuffer(context);
    }
    // Makes fb the read framebuffer (null: the drawable).
    void Read(FrameworkFramebuffer* fb)
    {
        Put<uint64_t>(kGLDStateReadFramebuffer, fb ? reinterpret_cast<uintptr_t>(fb->record) : 0);
        gldUpdateReadFramebuffer(context, 0x80000000u);
    }
    std::vector<std::vector<uint32_t>> EntriesOf(uint8_t opcode) const
    {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& e : Entries())
            if ((e[0] >> 24) == opcode)
                out.push_back(e);
        return out;
    }
    // The tokens of the given opcodes in the buffer submitted now, each with the two dwords after it.
    struct Token
    {
        uint8_t opcode;
        uint32_t after[2];
    };
    std::vector<Token> SubmittedTokens(std::initializer_list<uint8_t> opcodes)
    {
        g575SubmitPacketsToken(context, 1);
        std::vector<Token> out;
        const auto buffers = ksim::SubmittedBuffers();
        if (buffers.empty())
            return out;
        std::vector<ChainToken> chain;
        EXPECT_TRUE(DecodeChain(buffers.back(), &chain));
        for (const ChainToken& c : chain)
            if (std::find(opcodes.begin(), opcodes.end(), c.opcode) != opcodes.end())
                out.push_back({c.opcode,
                               {CommandWord(buffers.back(), c.offset + 4), CommandWord(buffers.back(), c.offset + 8)}});
        return out;
    }
    // Hangs a valid HiZ record on the resource (taken off again at the end).
    void GiveHiZ(GHAL3D::CResource* resource)
    {
        auto* record = static_cast<GHAL3D::SDepthStencilResourceData*>(
            GHAL3D::CAllocator::Allocate(sizeof(GHAL3D::SDepthStencilResourceData)));
        std::memset(static_cast<void*>(record), 0, sizeof *record);
        record->HiZValid = 1;
        resource->m_pDepthStencilData = record;
        hiz.push_back({resource, record});
    }
    static GHAL3D::CResource* ResourceOf(const GHAL3D::CSurfaceState* view)
    {
        return view ? view->m_pResource : nullptr;
    }
    std::vector<std::pair<GHAL3D::CResource*, GHAL3D::SDepthStencilResourceData*>> hiz;
};

} // namespace gen6test
