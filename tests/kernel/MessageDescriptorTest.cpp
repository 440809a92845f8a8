// Send-message descriptors per render core: one table of descriptor requests with the value each
// generation class packs (hand-derived from the field layouts), the unsupported forms that answer 0,
// and the factory's refusals.
#include "GHAL3D/kernel/MessageDescriptorKernelLibrary.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace GHAL3D;
using namespace G4HDL;
using kerneltest::Platform;

namespace
{

using Request = std::function<uint32_t(const CGen4MessageDescriptorKernelLibrary&)>;

struct DescriptorCase
{
    const char* name;
    Request request;
    uint32_t core3, core4, core6, core7, core8;
};

const uint32_t kCores[] = {3, 4, 6, 7, 8};

const DescriptorCase kCases[] = {
    {"math, message 2, response 1, function 4",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.Mathbox(2, 1, EU_MATHBOX_FUNCTION(4), EU_MATHBOX_INTEGER_TYPE_UNSIGNED,
                          EU_MATHBOX_PRECISION_FULL, EU_MATHBOX_SATURATE_CONTROL_NONE,
                          EU_MATHBOX_DATA_TYPE_VECTOR);
     },
     0x01210004, 0x01210004, 0x01210004, 0x04100004, 0},
    {"reciprocal, message 1, response 1",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.Mathbox(1, 1, EU_MATHBOX_FUNCTION_INV, EU_MATHBOX_INTEGER_TYPE_UNSIGNED,
                          EU_MATHBOX_PRECISION_FULL, EU_MATHBOX_SATURATE_CONTROL_NONE,
                          EU_MATHBOX_DATA_TYPE_VECTOR);
     },
     0x01110001, 0x01110001, 0x01110001, 0x02100001, 0},
    {"math control bits 4-7: signed, partial, saturate, scalar",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.Mathbox(1, 1, EU_MATHBOX_FUNCTION_SQRT, EU_MATHBOX_INTEGER_TYPE_SIGNED,
                          EU_MATHBOX_PRECISION_PARTIAL, EU_MATHBOX_SATURATE_CONTROL_SATURATE,
                          EU_MATHBOX_DATA_TYPE_SCALAR);
     },
     0x011100F4, 0x011100F4, 0x011100F4, 0x021000F4, 0},
    {"URB write, message 3, offset 2, end of thread",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.UrbWrite(3, 0, 2, true, false, false, false, EU_URB_SWIZZLE_CONTROL_NONE,
                           EU_URB_OPCODE_WRITE);
     },
     0x86300020, 0x86300020, 0x86300020, 0x86080020, 0x86080020},
    {"URB write, message 4, offset 6, end of thread, complete, used, transpose",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.UrbWrite(4, 0, 6, true, true, true, false, EU_URB_SWIZZLE_CONTROL_TRANSPOSE,
                           EU_URB_OPCODE_WRITE);
     },
     0x8640C860, 0x8640C860, 0x8640C860, 0x8808C860, 0x8808C860},
    {"URB write, message 4, offset 6, end of thread, complete, used, no swizzle",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.UrbWrite(4, 0, 6, true, true, true, false, EU_URB_SWIZZLE_CONTROL_NONE,
                           EU_URB_OPCODE_WRITE);
     },
     0x8640C060, 0x8640C060, 0x8640C060, 0x8808C060, 0x8808C060},
    {"URB opcode packed only from 5.75 on; allocate bit 13",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.UrbWrite(1, 1, 0, false, false, false, true, EU_URB_SWIZZLE_CONTROL_NONE,
                           EU_URB_OPCODE_FF_SYNC);
     },
     0x06112000, 0x06112000, 0x06112000, 0x02182001, 0x02182001},
    {"data-port write of 8 owords, message 5, control 4, table index 0",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     { return l.DataPortWrite(5, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_BLOCK, 4, 0); },
     0x05500400, 0x05500400, 0x05500400, 0x0A080400, 0x0A090400},
    {"render-target write with commit and end of thread, table index 3",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.DataPortWrite(2, 0, false, true, true, EU_DATA_PORT_WRITE_MESSAGE_TYPE_RENDER_TARGET, 1, 3);
     },
     0x8520C103, 0x8520C103, 0x8520C103, 0x8408C103, 0x84038103},
    {"message length keeps four bits",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.DataPortWrite(17, 0, true, false, false, EU_DATA_PORT_WRITE_MESSAGE_TYPE_OWORD_BLOCK, 0, 0);
     },
     0x05100000, 0x05100000, 0x05100000, 0x02080000, 0x02090000},
    {"render-cache read, message 1, response 4, control 4",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 4, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK, 4, false,
                               DATA_PORT_TARGET_RENDER_CACHE, 0);
     },
     0x04144400, 0x04144400, 0x04144400, 0x02484400, 0x02480400},
    {"dword scattered render-cache read, control 2, table index 1",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(2, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_DWORD_SCATTERED, 2, false,
                               DATA_PORT_TARGET_RENDER_CACHE, 1);
     },
     0x04217201, 0x04217201, 0x04217201, 0x04187201, 0x0418C201},
    {"read type 5 from cache 2: 4.5 converts to 3, generation 6 data cache to 3",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 1, false, EU_DATA_PORT_READ_MESSAGE_TYPE(5), 0, false,
                               DATA_PORT_TARGET_CACHE(2), 0);
     },
     0x04119000, 0x04119800, 0x04119800, 0x02189800, 0x02186000},
    {"read type 5 from the render cache: generation 6 code 17 packs like 1",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 1, false, EU_DATA_PORT_READ_MESSAGE_TYPE(5), 0, false,
                               DATA_PORT_TARGET_RENDER_CACHE, 0);
     },
     0x04115000, 0x04115800, 0x04115800, 0x02185800, 0x02182000},
    {"read type 6: no 4.5 or 5.75 code, generation 6 codes 5",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 1, false, EU_DATA_PORT_READ_MESSAGE_TYPE(6), 0, false,
                               DATA_PORT_TARGET_CACHE(0), 0);
     },
     0x04112000, 0, 0, 0, 0x0218A000},
    {"target cache 4 has no code",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 1, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK, 0, false,
                               DATA_PORT_TARGET_CACHE(4), 0);
     },
     0, 0, 0, 0, 0},
    {"response length 16: four bits up to 4.5, bit 24 from 5.75 on",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.DataPortRead(1, 16, true, EU_DATA_PORT_READ_MESSAGE_TYPE_OWORD_BLOCK, 0, false,
                               DATA_PORT_TARGET_RENDER_CACHE, 0);
     },
     0x04104000, 0x04104000, 0x04104000, 0x03084000, 0x03080000},
    {"sampler, generation 4 form: type 2, return format 3, sampler 5, table index 7",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.Sampler(3, 4, EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE, EU_SAMPLER_RETURN_FORMAT_INTEGER_3, 5,
                          7);
     },
     0x0234B507, 0x02342507, 0x02342507, 0, 0},
    {"sampler, generation 5.75 form: header, SIMD16, type 3, sampler 1, table index 4",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.Sampler(2, 8, true, G6HDL::EU_SAMPLER_SIMD_MODE_SIMD16,
                          G6HDL::EU_SAMPLER_MESSAGE_TYPE_SAMPLE_COMPARE, 1, 4);
     },
     0, 0, 0, 0x048A3104, 0},
    {"SamplerGen6 with the same fields (SIMD mode 2) packs as the 5.75 form",
     [](const CGen4MessageDescriptorKernelLibrary& l) {
         return l.SamplerGen6(2, 8, true, EU_GEN6_SAMPLER_SIMD_MODE(2), EU_GEN6_SAMPLER_MESSAGE_TYPE(3), 1,
                              4);
     },
     0, 0, 0, 0, 0x048A3104},
    {"FF sync, allocate, opcode 1",
     [](const CGen4MessageDescriptorKernelLibrary& l) { return l.FFSync(1, 1, true, EU_URB_OPCODE_FF_SYNC); },
     0, 0, 0, 0x02182001, 0x02182001},
    {"message gateway, pixel interpolator and thread spawner are never packed",
     [](const CGen4MessageDescriptorKernelLibrary& l)
     {
         return l.MessageGtw(1, 1, true, EU_GEN6_MSG_GATEWAY_NOTIFY(1), true,
                             EU_MSG_GATEWAY_SUB_FUNCTION(1)) |
                l.PixelInterpolator(1, 1, 1, EU_PIXEL_INTERPOLATOR_SIMD_MODE(1),
                                    EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE(1),
                                    EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE(1)) |
                l.PixelInterpolator(1, 1, 1, EU_PIXEL_INTERPOLATOR_SIMD_MODE(1),
                                    EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE(1),
                                    EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE(1), 1) |
                l.PixelInterpolator(1, 1, 1, EU_PIXEL_INTERPOLATOR_SIMD_MODE(1),
                                    EU_PIXEL_INTERPOLATOR_MESSAGE_TYPE(1),
                                    EU_PIXEL_INTERPOLATOR_INTERPOLATION_MODE(1), 1, 1) |
                l.ThreadSpawner(1, 1, true, true, 1, 1, 1);
     },
     0, 0, 0, 0, 0},
};

class MessageDescriptorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (uint32_t core : kCores)
        {
            ASSERT_EQ(1u, CGen4MessageDescriptorKernelLibrary::Create(Platform(core), libraries[core]));
        }
    }
    void TearDown() override
    {
        for (auto& entry : libraries)
        {
            CGen4MessageDescriptorKernelLibrary::Delete(entry.second);
        }
    }

    std::map<uint32_t, CGen4MessageDescriptorKernelLibrary*> libraries;
};

TEST_F(MessageDescriptorTest, DescriptorPerRenderCore)
{
    for (const DescriptorCase& c : kCases)
    {
        const uint32_t expected[] = {c.core3, c.core4, c.core6, c.core7, c.core8};
        for (unsigned k = 0; k < 5; ++k)
        {
            EXPECT_EQ(expected[k], c.request(*libraries[kCores[k]]))
                << c.name << " on render core " << kCores[k] << std::hex << " (expected 0x" << expected[k]
                << ")";
        }
    }
}

TEST_F(MessageDescriptorTest, GenerationClassPerRenderCore)
{
    EXPECT_NE(nullptr, dynamic_cast<CGen4_0MessageDescriptorKernelLibrary*>(libraries[3]));
    EXPECT_NE(nullptr, dynamic_cast<CGen4_5MessageDescriptorKernelLibrary*>(libraries[4]));
    EXPECT_NE(nullptr, dynamic_cast<CGen4_5MessageDescriptorKernelLibrary*>(libraries[6]));
    EXPECT_NE(nullptr, dynamic_cast<CGen5_75MessageDescriptorKernelLibrary*>(libraries[7]));
    EXPECT_NE(nullptr, dynamic_cast<CGen6MessageDescriptorKernelLibrary*>(libraries[8]));
    EXPECT_EQ(1u, libraries[3]->GetRefCount());
}

TEST(MessageDescriptorFactoryTest, RefusesOtherRenderCores)
{
    for (uint32_t core : {0u, 5u, 9u})
    {
        CGen4MessageDescriptorKernelLibrary* library =
            reinterpret_cast<CGen4MessageDescriptorKernelLibrary*>(&core);
        EXPECT_EQ(2u, CGen4MessageDescriptorKernelLibrary::Create(Platform(core), library)) << core;
        EXPECT_EQ(nullptr, library) << core;
    }
}

} // namespace
