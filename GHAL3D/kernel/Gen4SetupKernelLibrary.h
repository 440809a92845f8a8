// CGen4SetupKernelLibrary: the kernel library the setup kernel program assembles the strips-and-fans
// thread into. Each operation builds one Align1 instruction in the library's encoder and appends it
// through CGen4KernelLibrary::AddInstruction; the generation classes differ only in the URB write
// swizzle and the size of the thread payload.
#pragma once

#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelProgramRegister.h"

namespace GHAL3D
{

class CGen4SetupKernelLibrary : public CGen4KernelLibrary
{
public:
    // Render core 3: generation 4.0; 4, 6, 8, 9: 4.5; 7: 5.75; any other: 2 and null. 8 without memory.
    static RETVAL Create(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                         const S3DKernelHardwareCapabilities& capabilities, CGen4SetupKernelLibrary*& out);
    static void Delete(CGen4SetupKernelLibrary*& library);

    ~CGen4SetupKernelLibrary() override {}

    RETVAL Initialize() override { return CGen4KernelLibrary::Initialize(); }
    void Reset() override { CGen4KernelLibrary::Reset(); }
    // send (8) null r0 from m1: the header and n data registers, at the URB offset.
    virtual RETVAL WriteUrb(uint32_t dataRegisters, bool endOfThread, bool complete, uint32_t offset) = 0;
    virtual uint32_t GetPayloadRegisterCount() const { return 3; }

    // mov (exec) dst:type src<v;w,h>:type.
    RETVAL Copy(const SKernelProgramRegister& dst, const SKernelProgramRegister& src, uint32_t execSize,
                uint32_t vstride, uint32_t width, uint32_t hstride, G4HDL::EU_REGISTER_TYPE type,
                uint32_t predicate, bool invert);
    // mov (1) dst.dword:f value:f.
    RETVAL CopyImmediate(const SKernelProgramRegister& dst, float value, uint32_t dword);
    // mov (exec) dst:f packed:vf.
    RETVAL CopyImmediatePackedRestrictedFloatVector(const SKernelProgramRegister& dst, uint32_t execSize,
                                                    uint32_t packed);
    // add (8) dst a -b.
    RETVAL Subtract(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                    const SKernelProgramRegister& b, uint32_t predicate);
    // mul (8) dst a s<0;1,0>.
    RETVAL ScalarMultiply(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                          const SKernelProgramRegister& s, uint32_t predicate);
    // mac (8) dst a -s<0;1,0>.
    RETVAL ScalarMultiplyAccumulate(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                                    const SKernelProgramRegister& s, uint32_t predicate);
    // cmp.cmod (exec) dst a b, both with the region.
    RETVAL Compare(const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                   const SKernelProgramRegister& b, uint32_t execSize, uint32_t vstride, uint32_t width,
                   uint32_t hstride, G4HDL::EU_REGISTER_TYPE type, G4HDL::EU_CONDITIONAL_MODIFIER cmod,
                   uint32_t predicate, bool invert);
    // jmpi (1) ip ip reg: forward by the register's value.
    RETVAL IndexedJump(const SKernelProgramRegister& reg);
    // jmpi (1) ip ip (count x JumpCountUnit); 2 on render cores 8 and 9.
    RETVAL IndexedJump(uint32_t count);
    // mov (1) f<flag>.<sub>:uw value:uw.
    RETVAL SetFlagRegister(uint32_t flag, uint32_t subRegister, uint32_t value);
    // and.cmod (exec) dst:d src<v;w,h>:d immediate:d.
    RETVAL AndRegisterImmediate(const SKernelProgramRegister& dst, const SKernelProgramRegister& src,
                                uint32_t immediate, uint32_t execSize, uint32_t vstride, uint32_t width,
                                uint32_t hstride, G4HDL::EU_CONDITIONAL_MODIFIER cmod, uint32_t predicate);
    uint32_t UrbWriteStride() const { return m_KernelCaps.SetupUrbWriteStride; }

protected:
    CGen4SetupKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                            const S3DKernelHardwareCapabilities& capabilities)
        : CGen4KernelLibrary(globalData, platform, false, stream, capabilities)
    {
    }

    // The URB write of every class, with its swizzle.
    RETVAL WriteUrbSwizzled(uint32_t dataRegisters, bool endOfThread, bool complete, uint32_t offset,
                            G4HDL::EU_URB_SWIZZLE_CONTROL swizzle);

private:
    // A blank instruction of the opcode and execution size with its predicate.
    G4HDL::SEUInstruction& Begin(uint32_t opcode, uint32_t execSize, uint32_t predicate, bool invert);
    void SetDestination(const SKernelProgramRegister& dst, G4HDL::EU_REGISTER_TYPE type);
    void SetSource(unsigned index, const SKernelProgramRegister& src, G4HDL::EU_REGISTER_TYPE type,
                   uint32_t vstride, uint32_t width, uint32_t hstride, bool negate);
    void SetImmediateSource(unsigned index, G4HDL::EU_REGISTER_TYPE type, uint32_t value);
    RETVAL Append();
    // op (8) dst:f a<8;8,1>:f s<0;1,0>:f, the scalar negated when asked.
    RETVAL VectorByScalar(uint32_t opcode, const SKernelProgramRegister& dst, const SKernelProgramRegister& a,
                          const SKernelProgramRegister& s, uint32_t predicate, bool negateScalar);
    bool IsGen6Core() const { return m_Platform.RenderCore == 8 || m_Platform.RenderCore == 9; }
};

// Render core 3: URB writes transposed.
class CGen4_0SetupKernelLibrary : public CGen4SetupKernelLibrary
{
public:
    CGen4_0SetupKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                              const S3DKernelHardwareCapabilities& capabilities)
        : CGen4SetupKernelLibrary(globalData, platform, stream, capabilities)
    {
    }
    RETVAL WriteUrb(uint32_t dataRegisters, bool endOfThread, bool complete, uint32_t offset) override;
};

// Render cores 4, 6, 8 and 9: URB writes unswizzled.
class CGen4_5SetupKernelLibrary : public CGen4SetupKernelLibrary
{
public:
    CGen4_5SetupKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                              const S3DKernelHardwareCapabilities& capabilities)
        : CGen4SetupKernelLibrary(globalData, platform, stream, capabilities)
    {
    }
    RETVAL WriteUrb(uint32_t dataRegisters, bool endOfThread, bool complete, uint32_t offset) override;
};

// Render core 7: a four-register payload.
class CGen5_75SetupKernelLibrary final : public CGen4_5SetupKernelLibrary
{
public:
    CGen5_75SetupKernelLibrary(const void* globalData, PLATFORM_STR platform, CKernelProgramStream* stream,
                               const S3DKernelHardwareCapabilities& capabilities)
        : CGen4_5SetupKernelLibrary(globalData, platform, stream, capabilities)
    {
    }
    uint32_t GetPayloadRegisterCount() const override { return 4; }
};

} // namespace GHAL3D
