// The kernels of a draw with GL programs, on each device: a vertex program copying the position and a
// fragment program writing (1, 0, 0, 1) drawn through the loaded plug-in; the batch's state followed to
// every kernel it points at, each listed from the simulated driver's GPU memory; the window's back
// buffer bound as the colour buffer with the windower starting pixel threads.
#include "platform/framework/FirstTriangle.h"
#include "tests/gld/GldTest.h"
#include "tests/gld/support/ProgramText.h"
#include "tests/gld/support/SurfaceEntries.h"
#include "tools/DrawKernels/DrawKernels.h"

#include "GHAL3D/isa/EUInstruction.h"

#include <string.h>

namespace gldtest
{
namespace
{

constexpr uint32_t kUrb = 6; // the URB's shared-function id

struct SCore
{
    const char* name;
    uint64_t device;
    uint32_t rendererID;
    uint32_t renderCore;
    cmdDecode::EGeneration generation;
    uint32_t pixelOpcode;        // of the 8-pixel kernel's last instruction
    uint32_t pixelDescriptor;    // its word 3: the message descriptor, bit 31 end of thread
    bool clipperAndSetupKernels; // the clipper and setup run kernels of their own
};

const SCore kCores[] = {
    {"render core 7", ksim::kDeviceGen575, 0x4300, 7, cmdDecode::EGeneration::Gen4, G4HDL::EU_OPCODE_SEND,
     0x8C084C01u, true},
    {"render core 8", ksim::kDeviceGen6, 0x4301, 8, cmdDecode::EGeneration::Gen6, G4HDL::EU_OPCODE_SENDC,
     0x88019400u, false},
};

uint32_t SharedFunction(const kernelListing::SListedInstruction& send, uint32_t renderCore)
{
    return send.Get(renderCore >= 8 ? G4HDL::EUField::Gen6SharedFunctionId
                                    : G4HDL::EUField::Gen5_75SharedFunctionId);
}

// Bytes from the kernel's start to the end of its last instruction.
uint32_t Bytes(const kernelListing::SKernelListing& listing)
{
    return listing.size() == 0 ? 0 : listing.instructions.back().offset + listing.instructions.back().Bytes();
}

class ProgramListing : public GldTest, public ::testing::WithParamInterface<SCore>
{
protected:
    struct SDraw
    {
        framework::TriangleDraw draw;
        std::vector<drawKernels::SBatch> batches;
        drawKernels::SDrawKernels kernels;
    };

    SDraw Draw(const SCore& core)
    {
        SDraw out;
        const std::vector<uint64_t> vertexWords = Assemble("input p position\noutput o position\nMOV.MAIN O[o], I[p]");
        const std::vector<uint64_t> fragmentWords =
            Assemble("input c primary\noutput o color\nliteral 1 0 0 1\nMOV.MAIN O[o], P[0]");
        GLDPipelineProgramObjectRec vertex = ProgramObject(0, vertexWords);
        GLDPipelineProgramObjectRec fragment = ProgramObject(2, fragmentWords);

        StartOne(core.device);
        GLDSharedRec* shared = nullptr;
        EXPECT_EQ(plugin->CreateShared(&shared, 0x1, 0), kGLDNoError);
        const GLDPixelFormatRec f = framework::WindowPixelFormat(core.rendererID | (1u << 24));
        out.draw = framework::DrawFirstTriangle(*plugin, shared, f, &vertex, &fragment,
                                                [&](const framework::TriangleDraw& flushed)
                                                {
                                                    for (const ksim::SubmittedBuffer& b : flushed.submitted)
                                                    {
                                                        drawKernels::SBatch batch;
                                                        EXPECT_TRUE(batch.Decode(b, core.generation));
                                                        out.batches.push_back(std::move(batch));
                                                    }
                                                    out.kernels = drawKernels::FindKernels(out.batches,
                                                                                           core.renderCore);
                                                });
        EXPECT_EQ(plugin->DestroyShared(shared), kGLDNoError);
        EXPECT_EQ(ksim::OpenConnectionCount(), 0u);
        return out;
    }
};

// Every listed kernel was read whole from GPU memory and ends in a send with end of thread.
void ExpectEndsInThreadEnd(const drawKernels::SKernel* kernel, const char* what)
{
    ASSERT_NE(kernel, nullptr) << what;
    EXPECT_TRUE(kernel->listing.error.empty()) << what << ": " << kernel->listing.error;
    ASSERT_GT(kernel->listing.size(), 0u) << what;
    EXPECT_TRUE(kernel->listing.instructions.back().EndsThread()) << what << ": " << kernel->listing.Text();
}

TEST_P(ProgramListing, EveryKernelTheStatePointsAtIsListedFromGpuMemory)
{
    const SCore& core = GetParam();
    const SDraw d = Draw(core);
    ASSERT_EQ(d.draw.context, kGLDNoError);
    EXPECT_EQ(d.draw.program, kGLDNoError);
    EXPECT_TRUE(d.kernels.error.empty()) << d.kernels.error;
    EXPECT_NE(d.kernels.base, 0u);

    // The vertex kernel ends with its URB write.
    const drawKernels::SKernel* vertex = d.kernels.Find("vertex");
    ExpectEndsInThreadEnd(vertex, "vertex kernel");
    if (vertex != nullptr && vertex->listing.size() != 0)
    {
        EXPECT_EQ(SharedFunction(vertex->listing.instructions.back(), core.renderCore), kUrb)
            << vertex->listing.instructions.back().Line();
    }

    // 8 and 16 pixels a dispatch, not 32; each width from its own offset: the 16-pixel kernel
    // follows the 8-pixel one, padded to 64 bytes.
    EXPECT_TRUE(d.kernels.dispatch8);
    EXPECT_TRUE(d.kernels.dispatch16);
    EXPECT_FALSE(d.kernels.dispatch32);
    const drawKernels::SKernel* pixel8 = d.kernels.Find("pixel", 8);
    const drawKernels::SKernel* pixel16 = d.kernels.Find("pixel", 16);
    EXPECT_EQ(d.kernels.Find("pixel", 32), nullptr);
    ExpectEndsInThreadEnd(pixel8, "8-pixel kernel");
    ExpectEndsInThreadEnd(pixel16, "16-pixel kernel");
    if (pixel8 != nullptr && pixel16 != nullptr && pixel8->listing.size() != 0)
    {
        const kernelListing::SListedInstruction& last = pixel8->listing.instructions.back();
        EXPECT_EQ(last.Opcode(), core.pixelOpcode) << last.Line();
        EXPECT_EQ(last.native.DW[3], core.pixelDescriptor) << last.Line();
        EXPECT_EQ(last.Get(G4HDL::EUField::ExecSize), G4HDL::EUExecSizeCode(8)) << last.Line();
        EXPECT_EQ(pixel16->pointer, pixel8->pointer + (Bytes(pixel8->listing) + 63) / 64 * 64);
    }

    // The clipper and setup kernels of render core 7; render core 8 runs them in fixed function.
    if (core.clipperAndSetupKernels)
    {
        ExpectEndsInThreadEnd(d.kernels.Find("clipper"), "clipper kernel");
        ExpectEndsInThreadEnd(d.kernels.Find("setup"), "setup kernel");
    }
    else
    {
        EXPECT_EQ(d.kernels.Find("clipper"), nullptr);
        EXPECT_EQ(d.kernels.Find("setup"), nullptr);
    }

    // The window's back buffer is the colour buffer (drawable buffer 0, one surface, in the binding-table
    // patch header) and the windower starts pixel threads: the pixel kernels run.
    std::vector<SSurfaceEntry> all;
    for (const drawKernels::SBatch& batch : d.batches)
        EXPECT_TRUE(SurfaceEntries(batch.patchList, &all));
    const std::vector<SSurfaceEntry> colour = EntriesOf(all, kColourDrawableEntry);
    ASSERT_EQ(colour.size(), 1u);
    EXPECT_EQ(colour[0].surfaces, 1u);
    EXPECT_EQ(colour[0].first, 0u); // back left
    EXPECT_TRUE(d.kernels.threadDispatch);

    // Last the triangle list: 3 vertices, 1 instance.
    std::vector<const cmdDecode::SCommand*> primitives;
    for (const drawKernels::SBatch& batch : d.batches)
        for (const cmdDecode::SCommand* p : batch.Primitives())
            primitives.push_back(p);
    ASSERT_EQ(primitives.size(), 1u);
    EXPECT_EQ(primitives[0]->Get("topology"), 4u); // the hardware code of the triangle list (topology 10)
    EXPECT_EQ(primitives[0]->Get("vertexCount"), 3u);
    EXPECT_EQ(primitives[0]->Get("instanceCount"), 1u);
}

// A chain that cannot be followed says which link is missing.
TEST(DrawKernels, AChainThatBreaksNamesTheLink)
{
    ksim::Reset();
    // Commands laid out in a command area: a token, the state base address, the primitive.
    const auto batchOf =
        [](std::vector<std::pair<const char*, uint32_t>> commands, std::vector<uint32_t> patch)
    {
        drawKernels::SBatch batch;
        for (const auto& [name, header] : commands)
        {
            const uint32_t offset = static_cast<uint32_t>(batch.area.size());
            const uint32_t dwords = std::string(name) == "Token" ? 1 : 6;
            batch.area.resize(offset + 4 * dwords, 0);
            memcpy(batch.area.data() + offset, &header, 4);
            batch.commands.push_back(cmdDecode::SCommand{name, offset, dwords, {}});
        }
        batch.patchList = patch;
        return batch;
    };
    const uint32_t kToken = 0x2F000000, kBase = 0x6101000A, kPrimitive = 0x7B001004;
    struct Case
    {
        const char* name;
        std::vector<drawKernels::SBatch> batches;
        const char* error;
    };
    const Case cases[] = {
        {"no batches", {}, "no primitive in the batches"},
        {"a primitive alone",
         {batchOf({{"3DPrimitive", kPrimitive}}, {})},
         "no state base address before the primitive"},
        {"no patch entry",
         {batchOf({{"Token", kToken}, {"StateBaseAddress", kBase}, {"3DPrimitive", kPrimitive}}, {})},
         "the state base address has no patch entry naming its heaps"},
        {"a heap that is not live",
         {batchOf({{"Token", kToken}, {"StateBaseAddress", kBase}, {"3DPrimitive", kPrimitive}},
                  {0x2F000000, 6, 0, 999, 998, 997})},
         "the general-state heap, kernel object 999, is not live"},
    };
    for (const Case& c : cases)
    {
        const drawKernels::SDrawKernels kernels = drawKernels::FindKernels(c.batches, 8);
        EXPECT_EQ(kernels.error, c.error) << c.name;
        EXPECT_TRUE(kernels.kernels.empty()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cores, ProgramListing, ::testing::ValuesIn(kCores),
                         [](const ::testing::TestParamInfo<SCore>& info)
                         { return std::string("RenderCore") + std::to_string(info.param.renderCore); });

} // namespace
} // namespace gldtest
