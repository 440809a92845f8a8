/*
 * Fills a cache key by hand for a quad list with two vertex elements, creates the geometry kernel
 * program for render core 7 from it, and copies the code and register figures to the caller before
 * deleting the program.
 */
#include "tests/gpu/Gen4GeometryKernel.h"

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/programs/Gen4GeometryShaderKernelProgram.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <string.h>

namespace gputest
{

bool BuildQuadGeometryKernel(SGen4GeometryKernel& out)
{
    constexpr uint32_t kApiQuadList = 17, kApiPolygon = 19, kPosition = 1, kColor = 12;
    // Repeats one usage at bits 4, 10, 16 and 22, so position (1) gives 0x410410; bit 0 is left
    // for the element words below.
    const auto usages = [](uint32_t u) { return (u << 4) | (u << 10) | (u << 16) | (u << 22); };
    GHAL3D::SGen4GeometryShaderKernelProgramCacheKey key;
    memset(static_cast<void*>(&key), 0, sizeof key);
    key.Elements[0] = 1u | usages(kPosition);
    key.Elements[1] = 1u | usages(kColor);
    key.LastElement = 1;
    key.Flags = 1; // pixel work
    // The quad-list value straddles two bytes: 17 (0x11) leaves 0x10 here, and its upper bits join
    // the polygon value in Byte174 as 1 | 19 << 2 = 0x4D.
    key.Byte173 = uint8_t((kApiQuadList & 0xFu) << 4);
    key.Byte174 = uint8_t(((kApiQuadList >> 4) & 3u) | (kApiPolygon << 2));
    kerneltest::CTestGlobalData global;
    GHAL3D::CGen4GeometryShaderKernelProgram* program = nullptr;
    const GHAL3D::RETVAL result = GHAL3D::CGen4GeometryShaderKernelProgramNew::Create(
        global.Get(), kerneltest::Platform(7), false, GHAL3D::MakeKernelHardwareCapabilities(7), nullptr, nullptr,
        nullptr, nullptr, &key, program);
    // On failure the caller's struct keeps its earlier contents.
    if (result != 1 || program == nullptr)
    {
        return false;
    }
    kSTD::CStream<GHAL3D::CAllocator>& stream = *program->GetProgram();
    const uint8_t* code = static_cast<const uint8_t*>(stream.GetLinearAddress());
    // Copied, since the program is deleted before returning.
    out.code.assign(code, code + stream.GetTotal());
    out.grfCount = program->GetGRFRegisterCount();
    out.payloadStart = program->GetURBPayloadStartRegister();
    out.readOffset = program->GetURBEntryReadOffset();
    out.readLength = program->GetURBEntryReadLength();
    out.constantOffset = program->GetConstantURBEntryReadOffset();
    out.constantLength = program->GetConstantURBEntryReadLength();
    GHAL3D::CGen4GeometryShaderKernelProgram::Delete(program);
    return true;
}

} // namespace gputest
