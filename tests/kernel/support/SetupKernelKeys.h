// Builders of setup keys for the setup kernel suites, and a holder that creates a setup kernel program
// for a render core and key the way the setup cache entry does (null shaders, zeroed geometry key).
#pragma once

#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kernel/Gen4SetupKernelProgram.h"
#include "tests/kernel/support/TestKernelLibrary.h"

#include <stdint.h>
#include <string.h>

namespace kerneltest
{

// Packs four 6-bit fields at bits 4, 10, 16 and 22, leaving bits 0 to 3 free for the caller's mask
// or mode. PackUsages(1, 2, 3, 4) gives 0x1030810. Values are not masked, so one above 63 spills
// into the next field.
inline uint32_t PackUsages(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    return (x << 4) | (y << 10) | (z << 16) | (w << 22);
}

// Builds a key by chained calls, each changing its own bits and returning the same object. Several
// settings share a byte, so the setters mask out only their own field, which lets them be called
// in any order. The flag setters only switch bits on; a cleared flag needs a fresh key.
class CSetupKey
{
public:
    CSetupKey() { memset(static_cast<void*>(&m_Key), 0, sizeof(m_Key)); }

    // A present vertex output with one usage in all four components.
    CSetupKey& Output(uint32_t v, uint32_t usage, uint32_t usageIndex = 0)
    {
        return OutputUsages(v, usage, usage, usage, usage, usageIndex);
    }
    CSetupKey& OutputUsages(uint32_t v, uint32_t x, uint32_t y, uint32_t z, uint32_t w, uint32_t usageIndex = 0)
    {
        // The low 0xF marks all four components present. Both words are assigned whole, so a
        // second call for the same v replaces the first; v is not range-checked.
        m_Key.VertexOutputs[v][0] = 0xFu | PackUsages(x, y, z, w);
        m_Key.VertexOutputs[v][1] = PackUsages(usageIndex, usageIndex, usageIndex, usageIndex);
        return *this;
    }
    // A pixel input reading all four components of one usage.
    CSetupKey& Input(uint32_t i, uint32_t usage, uint32_t mode, uint32_t usageIndex = 0)
    {
        m_Key.PixelInputs[i][0] = 0xFu | PackUsages(usage, usage, usage, usage);
        // The mode shares this word with the usage indices and has only bits 0 to 3, so it must
        // stay below 16.
        m_Key.PixelInputs[i][1] = mode | PackUsages(usageIndex, usageIndex, usageIndex, usageIndex);
        return *this;
    }
    CSetupKey& Class(uint32_t primitiveClass, uint32_t front = 0, uint32_t back = 0)
    {
        // Class takes bits 0 to 2, front bits 3 and 4, back bits 5 and 6; bit 7 is kept for
        // ColorDefault. Class(2, 1, 2) writes 0x4A.
        m_Key.Byte564 = uint8_t((m_Key.Byte564 & 0x80u) | primitiveClass | (front << 3) | (back << 5));
        return *this;
    }
    CSetupKey& ColorDefault(uint32_t mode)
    {
        // The 4-bit mode straddles two bytes: its lowest bit is bit 7 of Byte564, the other three
        // are bits 0 to 2 of Byte565. Mode 5 gives 0x80 and 2.
        m_Key.Byte564 = uint8_t((m_Key.Byte564 & 0x7Fu) | ((mode & 1u) << 7));
        m_Key.Byte565 = uint8_t((m_Key.Byte565 & ~7u) | (mode >> 1));
        return *this;
    }
    CSetupKey& TextureDefault(uint32_t mode)
    {
        // Bits 3 to 6, between the colour default below and the ConstantColor flag above; mode 5
        // gives 0x28.
        m_Key.Byte565 = uint8_t((m_Key.Byte565 & ~0x78u) | (mode << 3));
        return *this;
    }
    CSetupKey& FogDefault(uint32_t mode)
    {
        // Split like the colour default: three low bits on top of Byte568, above Fog's source
        // index, and the fourth in bit 0 of Byte569. Mode 9 gives 0x20 and 1.
        m_Key.Byte568 = uint8_t((m_Key.Byte568 & 0x1Fu) | ((mode & 7u) << 5));
        m_Key.Byte569 = uint8_t((m_Key.Byte569 & ~1u) | (mode >> 3));
        return *this;
    }
    CSetupKey& ConstantColor() { m_Key.Byte565 |= 0x80u; return *this; }
    CSetupKey& ConstantSecondaryColor() { m_Key.Byte566 |= 1u; return *this; }
    CSetupKey& Fog(uint32_t sourceIndex)
    {
        m_Key.Byte566 |= 2u;
        // The source index has five bits, so it must stay below 32 or it runs into the fog
        // default.
        m_Key.Byte568 = uint8_t((m_Key.Byte568 & ~0x1Fu) | sourceIndex);
        return *this;
    }
    CSetupKey& TwoSided() { m_Key.Byte569 |= 8u; return *this; }
    CSetupKey& Sprites(uint16_t replace, uint16_t origin)
    {
        m_Key.SpriteCoordinateReplace = replace;
        m_Key.SpriteOrigin = origin;
        return *this;
    }
    CSetupKey& Barycentric(uint32_t mode) { m_Key.Byte588 = uint8_t(mode << 5); return *this; }

    const GHAL3D::SGen4SetupKernelProgramCacheKey& Get() const { return m_Key; }

private:
    GHAL3D::SGen4SetupKernelProgramCacheKey m_Key;
};

// A compiled setup program (or the result of a failed compile).
class CSetupProgramHolder
{
public:
    CSetupProgramHolder(uint32_t renderCore, const CSetupKey& key)
        : m_Core(renderCore), m_Key(key.Get()), m_Capabilities(GHAL3D::MakeKernelHardwareCapabilities(renderCore))
    {
        memset(m_GeometryKey, 0, sizeof(m_GeometryKey));
        // The result is stored, not asserted, so a test can also check a compile that is meant to
        // fail.
        m_Result = GHAL3D::CGen4SetupKernelProgram::Create(
            m_GlobalData.Get(), Platform(renderCore), m_Capabilities, nullptr, nullptr, nullptr, &m_Key,
            reinterpret_cast<const GHAL3D::SGen4GeometryShaderKernelProgramCacheKey*>(m_GeometryKey), m_pProgram);
    }
    // The destructor body runs before the members are destroyed, so the program goes while the
    // key, capabilities and global data it was given still exist.
    ~CSetupProgramHolder() { GHAL3D::CGen4SetupKernelProgram::Delete(m_pProgram); }
    CSetupProgramHolder(const CSetupProgramHolder&) = delete;
    CSetupProgramHolder& operator=(const CSetupProgramHolder&) = delete;

    GHAL3D::RETVAL Result() const { return m_Result; }
    GHAL3D::CGen4SetupKernelProgram* operator->() const { return m_pProgram; }
    GHAL3D::CGen4SetupKernelProgram* Get() const { return m_pProgram; }
    uint32_t Core() const { return m_Core; }

private:
    uint32_t m_Core;
    GHAL3D::SGen4SetupKernelProgramCacheKey m_Key;
    GHAL3D::S3DKernelHardwareCapabilities m_Capabilities;
    CTestGlobalData m_GlobalData;
    // Aligned because these raw bytes are passed on through a cast to the geometry key type.
    alignas(8) unsigned char m_GeometryKey[64];
    GHAL3D::RETVAL m_Result = 0;
    GHAL3D::CGen4SetupKernelProgram* m_pProgram = nullptr;
};

} // namespace kerneltest
