// CGen4CodeGeneratorContext: the kernel library of one shader compilation. Besides the instruction
// stream it keeps what the emitting LIR instructions and the kernel program need to know about the
// kernel being built: the SIMD width of the variant, the basic-block ends recorded for the ISA
// scheduler, the positions of function bodies and calls, the function stack-overflow guards and
// the binding-table layout queries that the stage forms answer.
#pragma once

#include "GHAL3D/kernel/Gen4KernelLibrary.h"
#include "GHAL3D/kernel/KernelCompilerControls.h"

#include <stdint.h>

namespace GHAL3D
{

class CShader;

// Basic-block end indexes of one compiled width; the used extent is the number recorded.
using CBlockEndArray = kSTD::CArray<uint32_t, CAllocator>;

class CGen4CodeGeneratorContext : public CGen4KernelLibrary
{
public:
    // Entries reserved in each block-end array.
    static constexpr unsigned int kBlockEndReserve = 16;

    static RETVAL Create(const void* globalData, PLATFORM_STR platform,
                         const S3DKernelHardwareCapabilities& capabilities, CGen4CodeGeneratorContext*& out);
    static void Delete(CGen4CodeGeneratorContext*& context);

    ~CGen4CodeGeneratorContext() override {}
    RETVAL Initialize() override;
    // The kernel library's Reset, and both function stack-overflow guards cleared.
    void Reset() override;

    // Binding-table layout and register mapping of the stage (0 and identity in this form).
    virtual uint32_t GetResourceBindingTableIndex(unsigned int resource) const;
    virtual uint32_t GetUAViewBindingTableIndex(unsigned int view) const;
    virtual uint32_t GetUAViewCounterBindingTableIndex(unsigned int view) const;
    virtual uint32_t GetTGSMBindingTableIndex() const;
    virtual uint32_t GetConstantBufferBindingTableIndex(unsigned int buffer) const;
    virtual uint32_t GetColorBufferBindingTableIndex(unsigned int buffer) const;
    virtual uint32_t GetResourceReturnType(unsigned int resource) const;
    virtual uint32_t GetLastResourceIndex() const;
    virtual uint32_t GetLastConstantBuffersIndex() const;
    virtual uint32_t GetPhysicalRegister(unsigned int reg) const;
    virtual uint32_t GetPhysicalSubRegister(unsigned int reg) const;
    virtual bool IsInputRegisterIndexed(unsigned int reg) const;
    virtual uint32_t GetMaxDeclaredInputRegister() const;
    virtual void SetSIMD4x2(bool on);

    // 4 and 8 take function jump slot 0, 16 slot 1, 32 slot 2 (emptying the function tables); any
    // size is stored.
    void SetCompiledExecutionSize(unsigned int size);
    uint32_t GetCompiledExecutionSize() const { return m_CompiledExecutionSize; }
    // Stores the slot and empties the function-call and function-body tables.
    void SetVFuncJumpSlot(unsigned int slot);
    uint32_t GetVFuncJumpSlot() const { return m_VFuncJumpSlot; }

    void SetFuncIStackOverflow(bool on) { m_bFuncIStackCanOverflow = on; }
    void SetFuncLStackOverflow(bool on) { m_bFuncLStackCanOverflow = on; }
    bool FuncIStackCanOverflow() const { return m_bFuncIStackCanOverflow; }
    bool FuncLStackCanOverflow() const { return m_bFuncLStackCanOverflow; }
    void SetIsDenormModeSet(bool on) { m_bDenormModeSet = on; }
    bool IsDenormModeSet() const { return m_bDenormModeSet; }

    // The current position (twice the instruction index: stream bytes >> 3, even) under a function
    // body id or a call site (interface index in bits 0-15, call-site index in bits 16-31). 2 without
    // memory.
    RETVAL RecordFunctionBody(unsigned int body);
    RETVAL RecordFunctionCall(unsigned int interfaceIndex, unsigned int callSite);
    bool GetFunctionBodyPosition(unsigned int body, uint32_t& position) const;
    bool GetFunctionCallPosition(unsigned int interfaceIndex, unsigned int callSite,
                                 uint32_t& position) const;
    unsigned int GetFunctionBodyCount() const { return m_FunctionBodies.GetCount(); }
    unsigned int GetFunctionCallCount() const { return m_FunctionCalls.GetCount(); }

    // Block ends. The kernel program points the current array at the variant it emits (null: none
    // recorded). AddBlockEnd appends an index unless it repeats the last one.
    CBlockEndArray& BlockEnds(unsigned int simdWidth);
    void SetCurrentBlockEnds(CBlockEndArray* blockEnds) { m_pCurrentBlockEnds = blockEnds; }
    CBlockEndArray* GetCurrentBlockEnds() const { return m_pCurrentBlockEnds; }
    RETVAL AddBlockEnd(uint32_t index);
    // A one-instruction block was inserted at index: the recorded ends at or above it move up by one,
    // and the end just below it is repeated one higher.
    RETVAL UpdateBBBoundaries(unsigned int index);

    // Writes the offsets from each call to the function bodies it may reach into the current jump slot
    // of the shader's function tables (2 where nothing was recorded). 2 for a listed body that is not
    // declared, or a called body that was not recorded.
    RETVAL ResolveFunctionCalls(const CShader* shader);

    void SetSchedulingParameter(uint32_t mode) { m_SchedulingParameter = mode; }
    uint32_t GetSchedulingParameter() const { return m_SchedulingParameter; }

    // Runs the ISA scheduler over the current stream and block ends when the render core is 6 to 9
    // and the controls ask for it; the current block ends are emptied in every case.
    RETVAL LocalScheduling(const CShader* shader, const SKernelCompilerControls& controls);

protected:
    CGen4CodeGeneratorContext(const void* globalData, PLATFORM_STR platform,
                              const S3DKernelHardwareCapabilities& capabilities);

private:
    uint32_t m_CompiledExecutionSize = 0;
    bool m_bFuncIStackCanOverflow = false;
    bool m_bFuncLStackCanOverflow = false;
    CBlockEndArray m_BlockEndsSIMD8;
    CBlockEndArray m_BlockEndsSIMD16;
    CBlockEndArray m_BlockEndsSIMD32;
    CBlockEndArray* m_pCurrentBlockEnds = nullptr;
    uint32_t m_LastRecordedBlockEnd = 0;
    uint32_t m_SchedulingParameter = 0;
    uint32_t m_VFuncJumpSlot = 0;
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_FunctionCalls;
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_FunctionBodies;
    bool m_bDenormModeSet = false;
};

} // namespace GHAL3D
