// The GPU model's command streamer on hand-made batches: each command it runs, the patches the kernel
// driver makes, the state it keeps per context, and the loud failures for what it does not model.
#include "tests/gpu/HandBatch.h"
#include "tools/GpuModel/GpuModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

namespace
{

using gpuModel::CGpuModel;
using gpuModel::CModelFault;
using gputest::CHandBatch;
using gputest::SObject;
using ::testing::HasSubstr;

// The low byte of these headers is the command's length in dwords less 2: the dword store is
// header, 0, address and value (4, so 2), and the qword store has one value dword more (5, so 3).
// A header whose length disagrees with its dwords would misplace the next command.
constexpr uint32_t kStoreDataImmediateQword = 0x10400003u, kStoreDataImmediateDword = 0x10400002u;
// Five dwords, so 3 in the length bits: header, flags, address, then the low and high half of the
// immediate value.
constexpr uint32_t kPipeControl = 0x7A000003u;
// Three values of one two-bit field at bits 15:14, not flags to combine: immediate or-ed with
// depth count is the timestamp's value.
constexpr uint32_t kPostSyncImmediate = 1u << 14, kPostSyncDepthCount = 2u << 14,
                   kPostSyncTimestamp = 3u << 14;
// Bit 2 of the address dword, or-ed into the target address. It is free there because the targets
// are 8-byte aligned; a post-sync write without it is refused, as a case of the fault test shows.
constexpr uint32_t kGlobalAddress = 4u;

// Each test gets its own simulated device and its own model. The usual path is to create objects,
// put their addresses or handles in a hand-made batch, run it, then compare object memory and the
// per-context state the model exposes. Batches made without arguments run on context 1, which is
// why the tests look at Context(1).
class GpuModelCommands : public ::testing::Test
{
protected:
    // Reads through ksim rather than the model's own Memory(), so the checks look at the object's
    // memory by the device's address and not at a value the model reports.
    uint64_t Read64(const SObject& o, uint32_t offset)
    {
        const std::vector<uint8_t> bytes = ksim::ReadGpuMemory(o.gpu + offset, 8);
        uint64_t v = 0;
        memcpy(&v, bytes.data(), 8);
        return v;
    }
    // Reads eight bytes and keeps the low four, so the offset must leave eight bytes inside the
    // object even though one dword is wanted. The dword at the offset is the low half because the
    // bytes are little-endian.
    uint32_t Read32(const SObject& o, uint32_t offset) { return static_cast<uint32_t>(Read64(o, offset)); }
    // The commands in these batches hold an address in a single dword, so the upper half of a
    // 64-bit address is dropped.
    static uint32_t Lo(uint64_t a) { return static_cast<uint32_t>(a); }

    // A batch whose drawable header names a 2D surface state of the format and size at offset 0xA0 of
    // `heap`, which serves as every heap and as drawable buffer 0.
    ksim::SubmittedBuffer DrawableTarget(const SObject& heap, uint32_t format, uint32_t width, uint32_t height)
    {
        // Binds the heap as buffer 0 each time a case asks for its batch, so the helper changes
        // the model as well as building commands. Its callers expect a fault about the surface's
        // format or size.
        model.SetDrawableBuffer(1, 0, heap.identifier);
        model.Memory().Refresh();
        // Dword 0 of the surface state: the type in the bits from 29 up, 1 for 2D, and the format
        // from bit 18.
        model.Memory().Write32(heap.gpu + 0xA0, (1u << 29) | (format << 18), "surface state");
        // Dword 2, 8 bytes on, holds height and width less 1. A 64 x 64 surface gives 63 in both
        // fields; at 4 bytes a pixel that is 64 rows of 256 bytes, 16384 in all, too many for a
        // 4096-byte object.
        model.Memory().Write32(heap.gpu + 0xA8, ((height - 1) << 19) | ((width - 1) << 6), "surface state");
        // The order matters: the drawable header's 0xA0 is an offset from the surface-state base,
        // so the state-base-address command that supplies the base has to come first.
        return CHandBatch()
            .Token(0x2F, {heap.identifier, heap.identifier, heap.identifier})
            .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
            .Token(0x3C, {0x10001u, 2, 0, 0xA0u})
            .Dwords({0x78011002u, 0, 0, 0x60u})
            .End();
    }


    // Declared before the model, so it is constructed first and destroyed last.
    gputest::CSimDevice device;
    CGpuModel model;
};

// The qword's low dword comes first in the command, so 0xAABBCCDD then 0x01020304 reads back as
// 0x01020304AABBCCDD. The check on the dword form relies on a new object reading as 0: a store of
// eight bytes would disturb the upper half.
TEST_F(GpuModelCommands, StoreDataImmediateWritesADwordOrAQwordAtItsAddress)
{
    const SObject target = device.Object(4096);
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Dwords({kStoreDataImmediateDword, 0, Lo(target.gpu + 16), 0x11223344u})
            .Dwords({kStoreDataImmediateQword, 0, Lo(target.gpu + 32), 0xAABBCCDDu, 0x01020304u})
            .End();
    model.Run(b);
    EXPECT_EQ(Read64(target, 16), 0x11223344u); // the dword form leaves the next dword alone
    EXPECT_EQ(Read64(target, 32), 0x01020304AABBCCDDull);
    // Both lengths are counted under one command name.
    EXPECT_EQ(model.Executed().at("StoreDataImmediate"), 2u);
}

// Each write goes to its own qword, at 0, 8, 16 and 24, so one cannot hide another. The immediate
// 0x55667788 with high dword 0x99 reads back as 0x9955667788. The depth-count command also carries
// 0xFF in its immediate dwords, which must not reach memory: the register's value is expected
// instead.
TEST_F(GpuModelCommands, PipeControlPostSyncWritesTheImmediateValueTheTimestampAndTheDepthCount)
{
    const SObject target = device.Object(4096);
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Dwords({kPipeControl, kPostSyncImmediate | (1u << 20), Lo(target.gpu) | kGlobalAddress,
                     0x55667788u, 0x99u})
            .Dwords({kPipeControl, kPostSyncTimestamp, Lo(target.gpu + 8) | kGlobalAddress, 0, 0})
            .Dwords({kPipeControl, kPostSyncTimestamp, Lo(target.gpu + 16) | kGlobalAddress, 0, 0})
            .Dwords({kPipeControl, kPostSyncDepthCount | (1u << 13), Lo(target.gpu + 24) | kGlobalAddress,
                     0xFFu, 0xFFu})
            .Dwords({kPipeControl, (1u << 12) | (1u << 0), 0, 0, 0}) // flushes only: no write
            .End();
    model.SetDepthCount(0x0123456789ull); // the register as an earlier run left it
    model.Run(b);
    EXPECT_EQ(Read64(target, 0), 0x9955667788ull);
    EXPECT_LT(Read64(target, 8), Read64(target, 16)); // timestamps rise
    EXPECT_EQ(Read64(target, 24), 0x0123456789ull);   // the register as it stands: no sample was drawn
    EXPECT_EQ(Read64(target, 32), 0u);
    // The count includes the command that only flushes and writes nothing.
    EXPECT_EQ(model.Executed().at("PipeControl"), 5u);
}

// The load takes register and value pairs, here two in one command of 5 dwords. The first register
// is checked through memory by the store that follows it in the batch, the second through the
// context's register map.
TEST_F(GpuModelCommands, LoadRegisterImmediateThenStoreRegisterToMemory)
{
    const SObject target = device.Object(4096);
    const ksim::SubmittedBuffer b = CHandBatch()
                                        .Dwords({0x11000003u, 0x20D0u, 0x12345678u, 0x2358u, 7u})
                                        .Dwords({0x12000001u, 0x20D0u, Lo(target.gpu + 4)})
                                        .End();
    model.Run(b);
    EXPECT_EQ(Read32(target, 4), 0x12345678u);
    EXPECT_EQ(model.Context(1).registers.at(0x2358u), 7u);
}

// The batch leaves the address dwords without an address, so the values land only if the model
// resolves handle and offset to the heap's address. In the pipe control that dword already holds
// the global-address bit, which has to survive the patch; 0x1008 is a multiple of 8 and leaves bit
// 2 clear.
TEST_F(GpuModelCommands, RelocationHeadersPatchTheTargetFromTheHandleAndOffset)
{
    const SObject heap = device.Object(8192);
    // Pipe control and store register to memory: {token, handle, offset} with the handle and offset
    // after the placeholder in the entry; store data immediate: handle and offset first.
    const uint32_t pc[5] = {kPipeControl, kPostSyncImmediate, kGlobalAddress, 0xCAFEu, 0};
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Token(0x42, {0x42000000u, heap.identifier, 0x1008u, pc[0], pc[1], pc[2], pc[3], pc[4]})
            .Dwords({heap.identifier, 0x1008u, pc[0], pc[1], pc[2], pc[3], pc[4]})
            .Token(0x2D, {heap.identifier, 0x20u, kStoreDataImmediateQword, 0, 0, 0xBEEFu, 0})
            .Dwords({heap.identifier, 0x20u, kStoreDataImmediateQword, 0, 0, 0xBEEFu, 0})
            .End();
    model.Run(b);
    EXPECT_EQ(Read64(heap, 0x1008), 0xCAFEu);
    EXPECT_EQ(Read64(heap, 0x20), 0xBEEFu);
}

// The entry's three handles are the general, surface and dynamic heaps in that order. The
// instruction base has no handle of its own and takes the general heap; the indirect base gets
// none and stays 0 with a bound of 0.
TEST_F(GpuModelCommands, StateBaseAddressTakesTheHeapsFromItsPatchEntry)
{
    const SObject general = device.Object(65536), surface = device.Object(16384),
                  dynamic = device.Object(32768);
    // Every field with its modify bit and no address, as the plug-in leaves them for the driver.
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Align()
            .Dwords({0, 0})
            .Align()
            .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier, 0x61010008u, 1, 1, 1, 1,
                          1, 1, 1, 1, 1})
            .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
            .End();
    model.Run(b);
    const gpuModel::SContextState& s = model.Context(1);
    EXPECT_EQ(s.generalBase, general.gpu);
    EXPECT_EQ(s.instructionBase, general.gpu);
    EXPECT_EQ(s.surfaceBase, surface.gpu);
    EXPECT_EQ(s.dynamicBase, dynamic.gpu);
    EXPECT_EQ(s.indirectBase, 0u);
    // A bound is the address just past the heap, the base plus 65536 here, unlike a vertex
    // buffer's end address, which is that of its last byte.
    EXPECT_EQ(s.generalBound, general.gpu + general.bytes); // each heap's end
    EXPECT_EQ(s.instructionBound, general.gpu + general.bytes);
    EXPECT_EQ(s.dynamicBound, dynamic.gpu + dynamic.bytes);
    EXPECT_EQ(s.indirectBound, 0u);
}

TEST_F(GpuModelCommands, StateBaseAddressKeepsTheFieldsWhoseModifyBitIsClear)
{
    const SObject a = device.Object(4096), b = device.Object(4096), c = device.Object(4096);
    // Puts the same value in all nine fields, so bit 0 marks either every field as modified or
    // none.
    auto batch = [&](uint32_t modify)
    {
        return CHandBatch()
            .Token(0x2F, {a.identifier, b.identifier, c.identifier})
            .Dwords({0x61010008u, modify, modify, modify, modify, modify, modify, modify, modify, modify})
            .End();
    };
    model.Run(batch(1));
    const uint64_t surface = model.Context(1).surfaceBase;
    model.Run(batch(0));
    EXPECT_EQ(model.Context(1).surfaceBase, surface);
    EXPECT_EQ(surface, b.gpu);
}

// Two ways of marking are covered. Binding tables, samplers and viewports are marked in the
// header: 0x1300 sets bits 8, 9 and 12 for vertex, geometry and pixel, and 0x0100 the vertex one
// alone. The blend, depth-stencil and colour-calculator pointers each carry a mark in their own
// bit 0, which is not part of the offset: 0x401 is stored as 0x400.
TEST_F(GpuModelCommands, PointerCommandsTakeOnlyTheUnitsTheirHeaderMarks)
{
    const ksim::SubmittedBuffer first =
        CHandBatch()
            .Dwords({0x78011302u, 0x40u, 0x80u, 0xC0u})    // binding tables: vertex, geometry, pixel
            .Dwords({0x78020102u, 0x100u, 0x120u, 0x140u}) // samplers: the vertex one only
            .Dwords({0x780D0802u, 0x200u, 0x220u, 0x240u}) // viewports: strips and fans only
            .Dwords({0x780E0002u, 0x401u, 0x440u, 0x481u}) // blend and colour calculator modified
            .Dwords({0x780F0000u, 0x500u})
            .End();
    // The same context as the first batch, so the unmarked 0x1000 and 0x2000 must leave the
    // earlier 0x40 and 0x80 in place.
    const ksim::SubmittedBuffer second =
        CHandBatch(1, 2).Dwords({0x78011002u, 0x1000u, 0x2000u, 0x3000u}).End(); // the pixel table only
    model.Run(first);
    model.Run(second);
    const gpuModel::SContextState& s = model.Context(1);
    EXPECT_EQ(s.bindingTables, (std::array<uint32_t, 3>{0x40u, 0x80u, 0x3000u}));
    EXPECT_EQ(s.samplers, (std::array<uint32_t, 3>{0x100u, 0, 0}));
    EXPECT_EQ(s.clipViewport, 0u);
    EXPECT_EQ(s.stripsFansViewport, 0x220u);
    EXPECT_EQ(s.blend, 0x400u);
    // Its pointer was 0x440 with bit 0 clear, so it was not taken and the initial 0 remains.
    EXPECT_EQ(s.depthStencil, 0u);
    EXPECT_FALSE(s.colorCalculatorValid[1]);
    EXPECT_EQ(s.colorCalculator, 0x480u);
    EXPECT_EQ(s.scissor, 0x500u);
}

// After the header and a count, the vertex entry holds five dwords a buffer: handle, start offset,
// a further value, end offset and buffer number. The end offset is exclusive but the patched
// address is inclusive: 0x100 + 36 becomes the address at 0x100 + 35, the last byte of three
// 12-byte vertices. The index buffer goes the same way, from 0x40 + 12 to 0x40 + 11.
TEST_F(GpuModelCommands, VertexAndIndexBufferTokensPatchStartAndEndAddresses)
{
    const SObject vertices = device.Object(4096), indices = device.Object(4096);
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Align()
            .Token(0x32, {0x78080007u, 2, vertices.identifier, 0x100u, 3, 0x100u + 36, 2, 0, 0, 3, 0, 5}) // sizes: the resource's
            .Dwords({0x78080007u, (2u << 26) | 12u, 0, 0, 0, (5u << 26) | (1u << 13), 0, 0, 0})
            .Align()
            .Token(0x30, {0, indices.identifier, 0x40u, 0x40u + 12, 3}) // size: the resource's, from its start
            .Dwords({0x780A0101u, 0, 0})
            .End();
    model.Run(b);
    const gpuModel::SContextState& s = model.Context(1);
    ASSERT_TRUE(s.vertexBufferSet[2]);
    EXPECT_EQ(s.vertexBuffers[2][1], vertices.gpu + 0x100);
    EXPECT_EQ(s.vertexBuffers[2][2], vertices.gpu + 0x100 + 35); // the last byte
    EXPECT_EQ(s.vertexBuffers[5][1], 0u);                        // the null buffer keeps no address
    // The state key leaves out the header's low bits, so a command sent as 0x780A0101 is found
    // under 0x780A0000.
    const std::vector<uint32_t>& ib = s.commands.at(gpuModel::StateKey(0x780A0000u));
    EXPECT_EQ(ib[1], indices.gpu + 0x40);
    EXPECT_EQ(ib[2], indices.gpu + 0x40 + 11);
}

// The window's buffers live in the kernel driver's memory, named by buffer number: a render target's
// surface state (at its binding-table entry's offset from the surface-state base) gets its base address,
// depth-buffer state its dword 2.
TEST_F(GpuModelCommands, DrawableBufferHeadersPatchTheSurfaceStateAndTheDepthBuffer)
{
    // The surface state lies in a heap and is patched in memory, while the depth-buffer command is
    // patched in the batch and so is checked in the context's stored commands. The depth entry is
    // the buffer number, then width and height less 1: 4, 15 and 7 for 16 x 8.
    const SObject general = device.Object(4096), surface = device.Object(4096), dynamic = device.Object(4096);
    const SObject colour = device.Object(65536), depth = device.Object(65536);
    model.SetDrawableBuffer(1, 0, colour.identifier);
    model.SetDrawableBuffer(1, 4, depth.identifier);
    const ksim::SubmittedBuffer b =
        CHandBatch()
            .Token(0x2F, {general.identifier, surface.identifier, dynamic.identifier})
            .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
            .Token(0x3C, {0x10001u, 2, 0, 0xA0u})
            .Dwords({0x78011002u, 0, 0, 0x60u})
            .Token(0x3D, {4, 15, 7})
            .Dwords({0x79050005u, 0x2C080000u, 0, 0, 0, 0, 0})
            .End();
    // A 2D B8G8R8A8 surface of 16 x 8 pixels whose pitch field is left for the kernel driver.
    const uint32_t type = (1u << 29) | (0x0C0u << 18);
    model.Memory().Refresh();
    model.Memory().Write32(surface.gpu + 0xA0, type, "surface state");
    model.Memory().Write32(surface.gpu + 0xA8, (7u << 19) | (15u << 6), "surface state");
    // All of the pitch bits 19:3 are set, with bit 0 set below them. The patch must replace the
    // whole field, not or into it: 16 pixels of 4 bytes give 64 - 1 = 63, so the dword becomes
    // 0x1F9.
    model.Memory().Write32(surface.gpu + 0xAC, 0x000FFFF9u, "surface state");
    model.Run(b);
    EXPECT_EQ(Read32(surface, 0xA0 + 4), Lo(colour.gpu));
    EXPECT_EQ(Read32(surface, 0xA0), type); // dword 0 is the plug-in's
    // Pitch (bits 19:3) a row of 16 four-byte pixels, minus 1; the tiling bits kept.
    EXPECT_EQ(Read32(surface, 0xAC), (63u << 3) | 1u);
    EXPECT_EQ(model.Context(1).commands.at(gpuModel::StateKey(0x79050000u))[2], Lo(depth.gpu));
    // D24_UNORM_S8_UINT (format 2), 16 values a row: the pitch field (bits 16:0) is 64 - 1.
    EXPECT_EQ(model.Context(1).commands.at(gpuModel::StateKey(0x79050000u))[1], 0x2C080000u | 63u);
}

// Context 1 runs, then context 2, then context 1 again with a different command. The first pointer
// must outlast both later buffers, and the last command must not show up in context 2.
TEST_F(GpuModelCommands, StateIsKeptPerContextAcrossBuffers)
{
    model.Run(CHandBatch(1, 1).Dwords({0x61020000u, 0x1230u}).End());
    model.Run(CHandBatch(2, 2).Dwords({0x61020000u, 0x4560u}).End());
    model.Run(CHandBatch(1, 3).Dwords({0x78050001u, 0x10020u, 0}).End());
    EXPECT_EQ(model.Context(1).systemInstructionPointer, 0x1230u);
    EXPECT_EQ(model.Context(2).systemInstructionPointer, 0x4560u);
    EXPECT_EQ(model.Context(1).commands.count(gpuModel::StateKey(0x78050000u)), 1u);
    EXPECT_EQ(model.Context(2).commands.count(gpuModel::StateKey(0x78050000u)), 0u);
}

// What the model does not model, or is handed wrong, fails with a message naming it and the offset.
TEST_F(GpuModelCommands, FailsLoudlyOnWhatItDoesNotModel)
{
    const SObject target = device.Object(4096);
    const uint32_t outside = 0x10u; // below every mapping
    // Each case is a name, a function that makes the batch, and the pieces of text the fault
    // message must contain. A function is used because some cases also set up the model, binding a
    // drawable buffer or writing a surface state, and that belongs to the moment the case is run.
    const std::vector<gputest::SFaultCase> cases = {
        {"unknown command",
         [] { return CHandBatch().Dwords({0x7A7A0000u}).End(); },
         {"offset 0x0", "unknown command 0x7a7a0000"}},
        {"store outside every object",
         [&] {
             // The leading zero dword moves the store to byte 4, so the expected offset 0x4 shows
             // that the message points at the failing command and not at the start of the batch.
             return CHandBatch().Dwords({0, kStoreDataImmediateDword, 0, outside, 1}).End();
         },
         {"offset 0x4", "StoreDataImmediate target", "0x10 lies outside every object"}},
        {"vertex buffer past its object's end",
         [&]
         {
             // The range starts 8 bytes before the object's end and stops 8 bytes after it, which
             // gives the 16 bytes in the message.
             return CHandBatch()
                 .Token(0x32, {0x78080003u, 1, target.identifier, Lo(target.bytes) - 8, 3, Lo(target.bytes) + 8, 0})
                 .Dwords({0x78080003u, 12u, 0, 0, 0})
                 .End();
         },
         {"offset 0x0", "vertex buffer 0: 16 bytes at offset", "run past kernel object"}},
        {"pipe-control flag",
         [] {
             return CHandBatch().Dwords({kPipeControl, 1u << 8, 0, 0, 0}).End();
         },
         {"PipeControl flags 0x100"}},
        {"pipe-control per-process address",
         [&] {
             // The address itself is valid; only the global-address bit is left out.
             return CHandBatch().Dwords({kPipeControl, kPostSyncImmediate, Lo(target.gpu), 0, 0}).End();
         },
         {"global address space"}},
        {"media pipeline", [] { return CHandBatch().Dwords({0x69040001u}).End(); }, {"PipelineSelect 0x1"}},
        {"state command of the wrong length",
         [] {
             // Header and data agree on 5 dwords, 3 + 2, so what fails is the length for this
             // command, which has 6.
             return CHandBatch().Dwords({0x78100003u, 0, 0, 0, 0}).End();
         },
         {"VertexShader header 0x78100003 gives 5 dwords, not 6"}},
        {"register the model does not hold",
         [&] {
             // This register can be loaded, as the load and store test does, but no batch here has
             // loaded it before the store asks for it.
             return CHandBatch().Dwords({0x12000001u, 0x2358u, Lo(target.gpu)}).End();
         },
         {"register 0x2358"}},
        {"batch-buffer start",
         [] {
             return CHandBatch().Dwords({0x18800000u, 0}).End();
         },
         {"memory-interface command 0x18800000 is not modelled"}},
        {"token without entry",
         [] { return CHandBatch().BareToken(0x2A).End(); },
         {"offset 0x0", "token 0x2a has no patch-list entry"}},
        {"entry the model does not resolve",
         [] { return CHandBatch().Token(0x29, {0}).End(); },
         {"patch entry 0x29 is not modelled"}},
        {"relocation of an unknown handle",
         []
         {
             return CHandBatch()
                 .Token(0x42, {0x42000000u, 999, 0})
                 .Dwords({999, 0, kPipeControl, kPostSyncImmediate, 4, 0, 0})
                 .End();
         },
         {"handle 999"}},
        {"state base address of a released heap",
         [] {
             // None of the three handles names an object; the message is about the first, the
             // general heap's.
             return CHandBatch()
                 .Token(0x2F, {777, 778, 779})
                 .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                 .End();
         },
         {"general-state heap", "kernel object 777 is not live"}},
        {"drawable render target without a state base address",
         [] {
             // The entry's 0xA0 counts from the surface-state base, which this batch does not
             // give.
             return CHandBatch()
                 .Token(0x3C, {0x10001u, 2, 0, 0xA0u})
                 .Dwords({0x78011002u, 0, 0, 0x60u})
                 .End();
         },
         {"without a state-base-address header"}},
        {"drawable header whose entry is neither an offset nor the clear-colour form",
         [&]
         {
             // The heaps are bound first, so that the fault comes from the entry's 0x3 and not
             // from a missing base. The offset 0xA0 used elsewhere passes, being 5 times 32.
             return CHandBatch()
                 .Token(0x2F, {target.identifier, target.identifier, target.identifier})
                 .Dwords({0x61010008u, 1, 1, 1, 1, 1, 1, 1, 1, 1})
                 .Token(0x3C, {0x10001u, 2, 0, 0x3u})
                 .End();
         },
         {"drawable render-target entry 0x3 is not a 32-byte aligned offset"}},
        {"drawable render target of a format whose pitch is not modelled",
         [&] { return DrawableTarget(target, 0x0CAu, 16, 8); },
         {"surface state of drawable buffer 0", "the pitch of format 0xca is not modelled"}},
        {"drawable depth buffer larger than its buffer",
         [&]
         {
             // 1024 values of 4 bytes make the 4096-byte rows of the message, so this object has
             // room for a single row of the 768.
             model.SetDrawableBuffer(1, 4, target.identifier);
             return CHandBatch().Token(0x3D, {4, 1023, 767}).Dwords({0x79050005u, 0x20080000u, 0, 0, 0, 0, 0}).End();
         },
         {"depth buffer: 768 rows of 4096 bytes do not fit"}},
        {"drawable render target larger than its buffer",
         [&] { return DrawableTarget(target, 0x0C7u, 64, 64); },
         {"surface state of drawable buffer 0", "64 rows of 256 bytes do not fit"}},
        {"3D primitive",
         [] {
             // The command is well formed, 6 dwords with 4 in its length bits. It fails because
             // the context has no state to draw with, and the vertex shader's is the first found
             // missing.
             return CHandBatch().Dwords({0x7B000004u, 3, 0, 1, 0, 0}).End();
         },
         {"offset 0x0: vertex shader: no vertex-shader state"}},
    };
    gputest::ExpectFaults(model, cases);
}

// End() closes the batch with token 0x1 and its patch entry. Cutting the last three elements of
// the patch list removes that entry and leaves the token in the commands, so the run must fail
// there and not stop quietly.
TEST_F(GpuModelCommands, ABatchWithoutItsEndTokenFails)
{
    CHandBatch batch;
    batch.Dwords({0x61020000u, 0x10u});
    ksim::SubmittedBuffer b = batch.End();
    b.patchList.resize(b.patchList.size() - 3);
    EXPECT_THAT(gputest::RunFault(model, b), HasSubstr("token 0x1 has no patch-list entry"));
}

} // namespace
