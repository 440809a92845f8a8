// The kernel-program bases: CKernelProgram holds one finished EU kernel in its program stream;
// CGen4KernelProgram and CGen6KernelProgram add the figures the generation 4 unit states and the
// generation 6 stage states read. Stage programs derive from them and compile in Initialize; the
// state caches create them, copy GetProgram into GPU memory and read the accessors.
#pragma once

#include "GHAL3D/base/Platform.h"
#include "GHAL3D/base/Result.h"
#include "GHAL3D/hdl/KernelHardwareCapabilities.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"
#include "kstd/Stream.h"

#include <stdint.h>

namespace GHAL3D
{

// Keeps the byte stream of one compiled kernel next to the numbers that describe it. Initialize
// creates the stream, AddInstruction appends to it and GetProgram hands it out, so Initialize has
// to succeed before the first append. The two derived bases share no class for their figures: each
// declares its own protected fields for a stage program to fill. Most public accessors return
// these fields unchanged. All the figures start at fixed defaults, so one that a stage program
// never sets still reads as a defined number.
class CKernelProgram : public kSTD::CObject<CAllocator>
{
public:
    ~CKernelProgram() override;

    // Returns true without doing any work, so true is no proof that a listing was produced.
    virtual bool Disassemble() const { return true; }
    virtual void DumpToFile() const {}
    virtual void InjectFromFile() {}
    virtual void ClearDebugStr() const {}
    // Creates the empty program stream: 1, or 8 without memory.
    virtual RETVAL Initialize();

    // Appends size bytes to the program stream: 1, 8 without space (2 before Initialize).
    RETVAL AddInstruction(const void* instruction, unsigned int size);
    // Hands out the member pointer itself: null until Initialize has created the stream, and later
    // appends show through a pointer taken earlier.
    kSTD::CStream<CAllocator>* GetProgram() const { return m_pProgram; }
    const void* GlobalData() const { return m_pGlobalData; }
    PLATFORM_STR Platform() const { return m_Platform; }

    // Debug hooks; nothing on the compile path uses them.
    void SetCompiledExecutionSize(unsigned int) {}

protected:
    // A constructor cannot return a RETVAL, so creating the stream, which can fail, is left to
    // Initialize.
    CKernelProgram(const void* globalData, PLATFORM_STR platform)
        : m_pGlobalData(globalData), m_Platform(platform)
    {
    }

    // Only the address is kept, and without a type: the data must stay alive while the program may
    // read it, and a reader has to cast it to the type its creator passed.
    const void* m_pGlobalData;
    PLATFORM_STR m_Platform;
    kSTD::CStream<CAllocator>* m_pProgram = nullptr;
};

// The figure accessors here are not virtual, so a stage program can change their answers only by
// setting the fields; the two binding table lookups, Initialize and the inherited hooks can be
// overridden.
class CGen4KernelProgram : public CKernelProgram
{
public:
    ~CGen4KernelProgram() override {}

    bool Disassemble() const override { return true; }
    // Creates the stream and compiles nothing. An override that emits code has to call this first
    // and stop if it fails, since its instructions go into that stream.
    RETVAL Initialize() override { return CKernelProgram::Initialize(); }
    // Both lookups ignore their argument and answer 0, which cannot be told from a real index 0,
    // so a program that binds surfaces elsewhere has to override them.
    virtual uint32_t GetResourceBindingTableIndex(unsigned int) { return 0; }
    virtual uint32_t GetConstantBufferBindingTableIndex(unsigned int) { return 0; }

    uint32_t GetBindingTableEntryCount() const { return m_BindingTableEntryCount; }
    uint32_t GetConstantURBEntryReadOffset() const { return m_ConstantURBEntryReadOffset; }
    uint32_t GetConstantURBEntryReadLength() const { return m_ConstantURBEntryReadLength; }
    // ((1 << length) - 1) << offset, in 64 bits, returned in 32.
    uint32_t GetConstantURBEntryReadMask() const;
    uint32_t GetURBAllocationSize() const { return m_URBAllocationSize; }
    uint32_t GetURBPayloadStartRegister() const { return m_URBPayloadStartRegister; }
    uint32_t GetURBEntryReadOffset() const { return m_URBEntryReadOffset; }
    uint32_t GetURBEntryReadLength() const { return m_URBEntryReadLength; }
    uint32_t GetGRFRegisterCount() const { return m_GRFRegisterCount; }
    // Does no rounding, so a size that must follow the scratch rule has to be stored already
    // rounded. With a base of 1024, for example, 3000 bytes go 1024, 2048, 4096, while exactly
    // 1024 stays 1024.
    uint32_t GetPerThreadScratchSpaceSize() const { return m_PerThreadScratchSpaceSize; }
    bool GetNeedsSystemThread() const { return m_bNeedsSystemThread; }
    uint32_t GetSystemThreadBindingTableEntryCount() const { return m_SystemThreadBindingTableEntryCount; }
    uint32_t GetSystemThreadBindingTableIndex() const { return m_SystemThreadBindingTableIndex; }
    // 0 stays 0; otherwise the scratch base size doubled until it holds bytes.
    uint32_t AlignPerThreadScratchSpaceSize(unsigned int bytes) const;

protected:
    // The reference is turned into a stored address, so the capabilities object must outlive the
    // program and a temporary must not be passed.
    CGen4KernelProgram(const void* globalData, PLATFORM_STR platform,
                       const S3DKernelHardwareCapabilities& capabilities)
        : CKernelProgram(globalData, platform), m_pCapabilities(&capabilities)
    {
    }

    const S3DKernelHardwareCapabilities* m_pCapabilities;
    uint32_t m_BindingTableEntryCount = 0;
    // Offset and length together give the read mask: offset 2 and length 3 make ((1 << 3) - 1) <<
    // 2 = 0x1C. Length 0 gives an empty mask, and bits shifted past bit 31 drop out of the 32-bit
    // result.
    uint32_t m_ConstantURBEntryReadOffset = 0;
    uint32_t m_ConstantURBEntryReadLength = 0;
    uint32_t m_URBAllocationSize = 0;
    uint32_t m_URBPayloadStartRegister = 0;
    uint32_t m_URBEntryReadOffset = 0;
    uint32_t m_URBEntryReadLength = 0;
    uint32_t m_GRFRegisterCount = 0;
    uint32_t m_PerThreadScratchSpaceSize = 0;
    bool m_bNeedsSystemThread = false;
    // Starts at 1 here but at 0 in the generation 6 base, so code moved between the two cannot
    // rely on the same default.
    uint32_t m_SystemThreadBindingTableEntryCount = 1;
    uint32_t m_SystemThreadBindingTableIndex = 0;
};

class CGen6KernelProgram : public CKernelProgram
{
public:
    // Push slots of constant buffers.
    static constexpr unsigned int kConstantBufferSlots = 3;

    ~CGen6KernelProgram() override {}

    bool Disassemble() const override { return true; }
    RETVAL Initialize() override { return CKernelProgram::Initialize(); }
    virtual uint32_t GetResourceBindingTableIndex(unsigned int) { return 0; }
    virtual uint32_t GetConstantBufferBindingTableIndex(unsigned int) { return 0; }
    virtual uint32_t GetFunctionCount() const { return 0; }
    // Returns false without writing the reference argument, so a caller must not read that
    // argument after false unless it set it beforehand.
    virtual bool FunctionIsRecursive(unsigned int, unsigned int&) const { return false; }
    // Virtual, unlike in the generation 4 base, as are the two read accessors below: an override
    // may answer something other than the field, so code that needs the final figure should call
    // the accessor and not read the member.
    virtual uint32_t GetURBAllocationSize() const { return m_URBAllocationSize; }
    virtual uint32_t GetURBEntryReadOffset() const { return m_URBEntryReadOffset; }
    virtual uint32_t GetURBEntryReadLength() const { return m_URBEntryReadLength; }
    virtual bool GetSingleProgramFlow() const { return false; }

    uint32_t GetBindingTableEntryCount() const { return m_BindingTableEntryCount; }
    uint32_t GetConstantNonOrthogonalStateReadMask() const { return m_ConstantNOSReadMask; }
    uint32_t GetConstantNonOrthogonalStateReadLength() const { return m_ConstantNOSReadLength; }
    uint32_t GetConstantRegisterReadLength() const { return m_ConstantRegisterReadLength; }
    uint32_t GetConstantRegisterReadMask() const { return m_ConstantRegisterReadMask; }
    // Slot 0, 1 or 2; 0 for any other slot.
    uint32_t GetConstantBufferReadLength(unsigned int slot) const;
    uint32_t GetConstantBufferReadOffset(unsigned int slot) const;
    uint32_t GetConstantBufferIndex(unsigned int slot) const;
    uint32_t GetURBPayloadStartRegister() const { return m_URBPayloadStartRegister; }
    uint32_t GetGRFRegisterCount() const { return m_GRFRegisterCount; }
    uint32_t GetPerThreadScratchSpaceSize() const { return m_PerThreadScratchSpaceSize; }
    bool GetNeedsSystemThread() const { return m_bNeedsSystemThread; }
    uint32_t GetSystemThreadBindingTableEntryCount() const { return m_SystemThreadBindingTableEntryCount; }
    uint32_t GetSystemThreadBindingTableIndex() const { return m_SystemThreadBindingTableIndex; }
    uint32_t AlignPerThreadScratchSpaceSize(unsigned int bytes) const;

protected:
    CGen6KernelProgram(const void* globalData, PLATFORM_STR platform,
                       const S3DKernelHardwareCapabilities& capabilities)
        : CKernelProgram(globalData, platform), m_pCapabilities(&capabilities)
    {
    }

    const S3DKernelHardwareCapabilities* m_pCapabilities;
    uint32_t m_BindingTableEntryCount = 0;
    uint32_t m_ConstantNOSReadMask = 0;
    uint32_t m_ConstantNOSReadLength = 0;
    uint32_t m_ConstantRegisterReadLength = 0;
    uint32_t m_ConstantRegisterReadMask = 0;
    // The three arrays run in parallel: element 1 of each describes slot 1. The empty braces zero
    // every element, so a slot that is never filled reports length 0, the same answer as a slot
    // out of range.
    uint32_t m_ConstantBufferReadLength[kConstantBufferSlots] = {};
    uint32_t m_ConstantBufferReadOffset[kConstantBufferSlots] = {};
    uint32_t m_ConstantBufferIndex[kConstantBufferSlots] = {};
    uint32_t m_URBAllocationSize = 0;
    uint32_t m_URBPayloadStartRegister = 0;
    uint32_t m_URBEntryReadOffset = 0;
    uint32_t m_URBEntryReadLength = 0;
    uint32_t m_GRFRegisterCount = 0;
    uint32_t m_PerThreadScratchSpaceSize = 0;
    bool m_bNeedsSystemThread = false;
    uint32_t m_SystemThreadBindingTableEntryCount = 0;
    uint32_t m_SystemThreadBindingTableIndex = 0;
};

// The scratch size rule of both bases: 0, or base doubled until it holds bytes.
uint32_t AlignScratchSpaceSize(uint32_t base, uint32_t bytes);

} // namespace GHAL3D
