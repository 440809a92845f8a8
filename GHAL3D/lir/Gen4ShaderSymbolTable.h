// The register symbol tables of one compilation of one shader stage: the base CGen4ShaderSymbolTable
// (fixed, virtual, value and live-range numbering, scratch sizes, the register maps, the function IP
// registers), the channel-serial table with its pixel form and the channel-parallel table with its
// vertex and geometry forms. The kernel programs create and fill them, the decomposers read the maps
// and pools, the LIR layer advances the counters. Implementation: Gen4ShaderSymbolTable.cpp.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/BitSet.h"
#include "kstd/HashTable.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen4ShaderSymbolTable : public kSTD::CObject<CAllocator>
{
public:
    static constexpr unsigned int kConstantRegisters = 32;
    static constexpr unsigned int kFunctionIPBuckets = 53;
    // Indices of the four scratch sizes, in scratch units of one IR register.
    enum : unsigned int
    {
        kIndexedInputScratch = 0,
        kIndexedOutputScratch = 1,
        kIndexedTemporaryScratch = 2,
        kOutputVertexScratch = 3,
    };

    // The five counts of the declarations (width clamped to 2). The LIR layer also uses a bare table
    // (default counts) as its register-numbering record.
    explicit CGen4ShaderSymbolTable(unsigned int registerWidth = 1, unsigned int temporaryCount = 0,
                                    unsigned int inputCount = 0, unsigned int outputCount = 0,
                                    unsigned int indexedTemporaryArrayCount = 0);
    // A deep copy of the base's state (maps, sizes, constants, function IP registers); a copy that
    // cannot get its memory keeps null maps and no IP entries.
    CGen4ShaderSymbolTable(const CGen4ShaderSymbolTable& other);
    CGen4ShaderSymbolTable& operator=(const CGen4ShaderSymbolTable& other);
    ~CGen4ShaderSymbolTable() override;

    // Clears the pushed constant set and allocates the indexed temporary array sizes; 8 without memory.
    virtual RETVAL Initialize();

    // Intermediate register (value) counter and live-range counter back to 0.
    void Reset()
    {
        m_ValueCounter = 0;
        m_LiveRangeCounter = 0;
    }
    // Scratch unit of the first element of indexed temporary array `array`.
    uint32_t GetTemporaryScratchBase(unsigned int array) const;
    // Records grf * 8 + (subregister & 7) for the function; 8 when the entry cannot be allocated.
    RETVAL SetFunctionIPRegister(unsigned int function, unsigned int grf, unsigned int subregister);
    // GRF and subregister of the function's entry, (0, 0) without one; always 1.
    RETVAL GetFunctionIPRegister(unsigned int function, unsigned int& grf, unsigned int& subregister) const;

    // A register of the compilation's own, past both counters, which both move past it.
    uint32_t NewRegister()
    {
        const uint32_t next = m_ValueCounter > m_VirtualRegisterCounter ? m_ValueCounter : m_VirtualRegisterCounter;
        m_ValueCounter = next + 1;
        m_VirtualRegisterCounter = next + 1;
        return m_FixedRegisterCount + next;
    }
    // Virtual register counter + fixed register count.
    uint32_t GetRegisterCount() const { return m_VirtualRegisterCounter + m_FixedRegisterCount; }
    // Value counter + fixed register count.
    uint32_t GetValueCount() const { return m_ValueCounter + m_FixedRegisterCount; }
    // Sum of the four scratch sizes: the first spill slot.
    uint32_t GetScratchSize() const;

    // Checked reads of the maps: false (out 0) past the map's count or for a map never allocated.
    bool GetTemporaryRegister(unsigned int index, uint32_t& out) const;
    bool GetInputRegister(unsigned int index, uint32_t& out) const;
    bool GetOutputRegister(unsigned int index, uint32_t& out) const;
    bool GetConstantRegister(unsigned int index, uint32_t& out) const;
    uint32_t GetIndexedTemporaryArraySize(unsigned int array) const;

    uint32_t m_RegistersPerChannel; // register width
    uint32_t m_TemporaryRegisterCount;
    uint32_t m_InputRegisterCount;
    uint32_t m_OutputRegisterCount;
    uint32_t m_IndexedTemporaryArrayCount;
    uint32_t m_HeaderRegister = 0;
    uint32_t m_Gen6SamplerRegister = 0;
    uint32_t m_ConstantRegisterMap[kConstantRegisters] = {};
    kSTD::CBitSet<CAllocator> m_PushedConstants;
    uint32_t m_FixedRegisterCount = 0;
    uint32_t m_CallRegisterCount = 0;
    uint32_t m_FirstCallRegister = 0;
    uint32_t m_FunctionIPRegisterCount = 0;
    uint32_t m_FirstFunctionIPRegister = 0;
    uint32_t m_VirtualRegisterCounter = 0;
    // The intermediate register counter: it numbers the SSA values after the fixed registers.
    uint32_t m_ValueCounter = 0;
    uint32_t m_LiveRangeCounter = 0;
    uint32_t m_ReservedScratchCounts[4] = {0, 0, 0, 0};
    uint32_t* m_pTemporaryRegisterMap = nullptr;
    uint32_t* m_pInputRegisterMap = nullptr;
    uint32_t* m_pOutputRegisterMap = nullptr;
    uint32_t* m_pIndexedTemporaryArraySizes = nullptr;
    kSTD::CHashTable<unsigned int, unsigned int, CAllocator> m_FunctionIPRegisters;
    uint32_t m_SpillSlotCounter = 0;

protected:
    // A zero-filled array of `count` words (null for 0); `failed` is set when memory runs out.
    static uint32_t* AllocateWords(uint64_t count, bool& failed);
    // The three register maps at `perRegister` entries per IR register; the low 16 bits of the result
    // become 8 when one cannot be had (the maps after it stay null).
    RETVAL AllocateRegisterMaps(RETVAL result, unsigned int perRegister);

private:
    uint64_t MapEntries(uint32_t count) const { return uint64_t(count) * m_MapEntriesPerRegister; }
    static bool ReadMap(const uint32_t* map, uint64_t entries, unsigned int index, uint32_t& out);
    // Frees the owned arrays and empties the function IP registers.
    void ReleaseOwned();
    void CopyFrom(const CGen4ShaderSymbolTable& other);

    unsigned int m_MapEntriesPerRegister = 0;
};

// Marks a failed allocation in the low 16 bits of a result, keeping its code.
inline RETVAL WithOutOfMemory(RETVAL result)
{
    return (result & 0xFFFF0000u) | RETVAL_OUT_OF_MEMORY;
}

class CGen4ChannelSerialShaderSymbolTable : public CGen4ShaderSymbolTable
{
public:
    static constexpr unsigned int kIntermediateRegisters = 32;

    CGen4ChannelSerialShaderSymbolTable(unsigned int passCount, unsigned int registerWidth,
                                        unsigned int temporaryCount, unsigned int inputCount,
                                        unsigned int outputCount, unsigned int indexedTemporaryArrayCount);
    CGen4ChannelSerialShaderSymbolTable(const CGen4ChannelSerialShaderSymbolTable&) = delete;
    CGen4ChannelSerialShaderSymbolTable& operator=(const CGen4ChannelSerialShaderSymbolTable&) = delete;
    ~CGen4ChannelSerialShaderSymbolTable() override {}

    // The base, then the three maps of count x width x 8 entries.
    RETVAL Initialize() override;
    // The pass whose payload stands for `pass`: the current pass in SIMD32-with-control-flow mode.
    virtual unsigned int GetPassForPayload(unsigned int pass) const;

    void SetGen6SIMD32WithControlFlow()
    {
        m_Gen6SIMD32WithControlFlow = 1;
        m_PassCount = 1;
    }
    void SetGen6CurrentDecomposerPass(unsigned int pass) { m_CurrentDecomposerPass = pass; }
    unsigned int GetGen6CurrentDecomposerPass() const { return m_CurrentDecomposerPass; }

    // Index of (register, channel, pass, half) in a channel-serial map.
    unsigned int MapIndex(unsigned int reg, unsigned int channel, unsigned int pass, unsigned int half) const
    {
        return ((reg * 8 + channel * 2 + pass) * m_RegistersPerChannel) + half;
    }

    uint32_t m_PassCount;
    uint32_t m_PassHeaderRegisters[2] = {};
    uint32_t m_DispatchRegisters[2] = {};
    uint32_t m_PredicateRegisters[4][2] = {};
    uint32_t m_ConstantBroadcastPool[9][4][2][2] = {};
    uint32_t m_SystemValuePool[5][4][2][2] = {};
    uint32_t m_FlagRegisters[3][2] = {};
    uint32_t m_IndexTemporaries[3][2][2] = {};
    uint32_t m_IntermediateRegisters[kIntermediateRegisters] = {};
    uint32_t m_AddressPool[2][2][2] = {};
    uint8_t m_Gen6SIMD32WithControlFlow = 0;
    uint32_t m_CurrentDecomposerPass = 0;
};

class CGen4PixelShaderSymbolTable final : public CGen4ChannelSerialShaderSymbolTable
{
public:
    static RETVAL Create(unsigned int passCount, unsigned int registerWidth, unsigned int temporaryCount,
                         unsigned int inputCount, unsigned int outputCount, unsigned int indexedTemporaryArrayCount,
                         CGen4PixelShaderSymbolTable*& out);
    static void Delete(CGen4PixelShaderSymbolTable*& table);

    CGen4PixelShaderSymbolTable(unsigned int passCount, unsigned int registerWidth, unsigned int temporaryCount,
                                unsigned int inputCount, unsigned int outputCount,
                                unsigned int indexedTemporaryArrayCount)
        : CGen4ChannelSerialShaderSymbolTable(passCount, registerWidth, temporaryCount, inputCount, outputCount,
                                              indexedTemporaryArrayCount)
    {
    }
    ~CGen4PixelShaderSymbolTable() override {}

    // The pixel payload map, claimed by the pixel kernel programs. Roles the pixel stage reads: the
    // source and destination depth pairs (depth, second payload), the antialias coverage, the position
    // constant (position register; component 0 the y-flip reference), the pixel constant (fog and
    // alpha-test register), the inverse-W setup (setup register 3), the b0 and b1 setup registers
    // (barycentric [0][0], [0][1]) and the linear barycentric setup ([1][0]), the clip-distance and
    // attribute setup registers, and per pass and half the interpolation registers: 0 pixel delta X,
    // 1 pixel delta Y, 2 inverse W, 3 W, 4 fog. The per-pass registers of two-value operands follow.
    uint32_t m_DepthPayload[2][2] = {};
    uint32_t m_AntialiasPayload[2] = {};
    uint32_t m_SecondPayload[2][2] = {};
    uint32_t m_PositionRegister = 0;
    uint32_t m_FogAlphaTestRegister = 0;
    uint32_t m_SampleIndexRegister = 0;
    uint32_t m_SetupRegisters[4] = {};
    uint32_t m_BarycentricRegisters[2][2] = {};
    uint32_t m_ClipDistanceRegisters[2][4] = {};
    uint32_t m_InputSetupRegisters[32][4] = {};
    uint32_t m_InterpolationRegisters[5][2][2] = {};
    uint32_t m_Gen6Registers[4] = {};
    // Per pass, 2 x registers per value: the combined X/Y deltas, the linear and the perspective
    // barycentric coordinates.
    uint32_t m_PixelDeltaXYRegisters[2][4] = {};
    uint32_t m_LinearBarycentricRegisters[2][4] = {};
    uint32_t m_PerspectiveBarycentricRegisters[2][4] = {};
    // Generation 6 payload (the other roles as above: pixel mask m_DispatchRegisters, source depth
    // m_DepthPayload, source W, 1/W and fog m_InterpolationRegisters 3, 2 and 4, y-inversion constant
    // m_PositionRegister): per barycentric mode (perspective pixel, centroid, sample, then the
    // non-perspective three) and payload pass up to four registers; two plane-coefficient registers
    // per input (components x and y, then z and w).
    uint32_t m_Gen6BarycentricRegisters[6][2][4] = {};
    uint32_t m_AttributeCoefficientRegisters[32][2] = {};
};

class CGen4ChannelParallelShaderSymbolTable : public CGen4ShaderSymbolTable
{
public:
    static constexpr unsigned int kOperandPools = 8;
    static constexpr unsigned int kTemporaryPools = 4;
    static constexpr unsigned int kPoolEntries = 8;
    static constexpr unsigned int kFlagRegisters = 3;
    static constexpr unsigned int kIndexPools = 2;
    static constexpr unsigned int kIntermediateRegisters = 32;

    CGen4ChannelParallelShaderSymbolTable(unsigned int registerWidth, unsigned int temporaryCount,
                                          unsigned int inputCount, unsigned int outputCount,
                                          unsigned int indexedTemporaryArrayCount)
        : CGen4ShaderSymbolTable(registerWidth, temporaryCount, inputCount, outputCount, indexedTemporaryArrayCount)
    {
    }
    CGen4ChannelParallelShaderSymbolTable(const CGen4ChannelParallelShaderSymbolTable&) = delete;
    CGen4ChannelParallelShaderSymbolTable& operator=(const CGen4ChannelParallelShaderSymbolTable&) = delete;
    ~CGen4ChannelParallelShaderSymbolTable() override;

    // The base, the three maps (one entry per register), then the eight operand pools.
    RETVAL Initialize() override;

    // Checked reads of the pools: 0 past a pool's size.
    uint32_t OperandRegister(unsigned int slot, unsigned int part) const
    {
        return part < kOperandPools && slot < m_OperandPoolSize && m_pOperandPools[part] != nullptr
                   ? m_pOperandPools[part][slot]
                   : 0;
    }
    uint32_t TemporaryPoolRegister(unsigned int pool, unsigned int entry) const
    {
        return pool < kTemporaryPools && entry < kPoolEntries ? m_TemporaryPools[pool][entry] : 0;
    }
    uint32_t IndexRegister(unsigned int pool, unsigned int entry) const
    {
        return pool < kIndexPools && entry < kPoolEntries ? m_IndexTemporaryPools[pool][entry] : 0;
    }
    uint32_t FlagRegister(unsigned int k) const { return k < kFlagRegisters ? m_FlagRegisters[k] : 0; }

    uint32_t m_OperandPoolSize = 0;
    uint32_t m_StagePayloadRegister = 0;
    uint32_t m_PredicateRegister = 0;
    uint32_t* m_pOperandPools[kOperandPools] = {};
    uint32_t m_TemporaryPools[kTemporaryPools][kPoolEntries] = {};
    uint32_t m_FlagRegisters[kFlagRegisters] = {};
    uint32_t m_IndexTemporaryPools[kIndexPools][kPoolEntries] = {};
    uint32_t m_IntermediateRegisters[kIntermediateRegisters] = {};
};

class CGen4VertexShaderSymbolTable final : public CGen4ChannelParallelShaderSymbolTable
{
public:
    static constexpr unsigned int kOperandPoolSize = 34;

    static RETVAL Create(unsigned int registerWidth, unsigned int temporaryCount, unsigned int inputCount,
                         unsigned int outputCount, unsigned int indexedTemporaryArrayCount,
                         CGen4VertexShaderSymbolTable*& out);
    static void Delete(CGen4VertexShaderSymbolTable*& table);

    CGen4VertexShaderSymbolTable(unsigned int registerWidth, unsigned int temporaryCount, unsigned int inputCount,
                                 unsigned int outputCount, unsigned int indexedTemporaryArrayCount)
        : CGen4ChannelParallelShaderSymbolTable(registerWidth, temporaryCount, inputCount, outputCount,
                                                indexedTemporaryArrayCount)
    {
        m_OperandPoolSize = kOperandPoolSize;
    }
    ~CGen4VertexShaderSymbolTable() override {}

    uint32_t m_VertexHeaderRegisters[2] = {};
    uint32_t m_Gen6HeaderRegister = 0;
    uint32_t m_NDCPositionRegister = 0;
    uint32_t m_KeyPayloadRegister = 0;
    // The primitive ID the next stage reads (key flag-byte bit 4).
    uint32_t m_PrimitiveIDRegister = 0;
    // Generation 6: VUE header registers 2 and 3 (the clip and cull distances).
    uint32_t m_DistanceHeaderRegisters[2] = {};
};

class CGen4GeometryShaderSymbolTable final : public CGen4ChannelParallelShaderSymbolTable
{
public:
    static constexpr unsigned int kVertexDataPools = 3;

    static RETVAL Create(unsigned int registerWidth, unsigned int temporaryCount, unsigned int inputCount,
                         unsigned int outputCount, unsigned int indexedTemporaryArrayCount,
                         unsigned int outputVertexRegisterCount, unsigned int vertexControlRegisterCount,
                         unsigned int vertexDataPoolSize, CGen4GeometryShaderSymbolTable*& out);
    static void Delete(CGen4GeometryShaderSymbolTable*& table);

    CGen4GeometryShaderSymbolTable(unsigned int registerWidth, unsigned int temporaryCount, unsigned int inputCount,
                                   unsigned int outputCount, unsigned int indexedTemporaryArrayCount,
                                   unsigned int outputVertexRegisterCount, unsigned int vertexControlRegisterCount,
                                   unsigned int vertexDataPoolSize);
    ~CGen4GeometryShaderSymbolTable() override;

    // The channel-parallel steps, then the vertex register arrays and the three vertex data pools.
    RETVAL Initialize() override;

    uint32_t* m_pOutputVertexRegisters = nullptr;
    uint32_t* m_pVertexControlRegisters = nullptr;
    uint32_t* m_pVertexDataPools[kVertexDataPools] = {};
    uint32_t m_OutputVertexRegisterCount;
    uint32_t m_VertexControlRegisterCount;
    uint32_t m_VertexDataPoolSize;
    // The registers the geometry kernel program claims.
    uint32_t m_VertexHeaderRegisters[2] = {};
    uint32_t m_URBWriteHeaderRegister = 0;
    uint32_t m_PrimitiveControlRegister = 0;
    uint32_t m_NDCPositionRegister = 0;
    uint32_t m_SVBIRegister = 0;
    uint32_t m_SVBIPayloadRegisters[2] = {};
    uint32_t m_InverseWRegister = 0;
    uint32_t m_PrimitiveIDRegisters[2] = {};
    uint32_t m_StreamOutputStatisticsRegister = 0;
    uint32_t m_ControlDataRegisters[8] = {};
    uint8_t m_OutputVerticesInScratch = 0;
    // The geometry stage's payload and working registers. A pair is a register and the one after it:
    // the URB write header (m_URBWriteHeaderRegister), the reciprocal w (m_InverseWRegister), the
    // statistics (m_StreamOutputStatisticsRegister), the primitive-info register
    // (m_PrimitiveControlRegister), each buffer slot's index pair, each input vertex's header and
    // position, the count-primitives copy of the payload header. m_VertexHeaderRegisters are the two
    // VUE header registers, m_PrimitiveIDRegisters[0] the primitive ID (and [1] the register after
    // it), m_SVBIPayloadRegisters[0] the payload's buffer indices, m_pVertexDataPools the three
    // stream-output history arrays (m_VertexDataPoolSize entries each).
    uint32_t m_PayloadRegisterCount = 0;
    uint32_t m_InputVertexHeaderRegisters[6] = {};
    uint32_t m_InputPrimitiveIDRegisters[6] = {};
    uint32_t m_StreamBufferIndexRegisters[4] = {};
    uint32_t m_MaxStreamBufferIndexRegister = 0;
    uint32_t m_CountPrimitivesPayloadRegister = 0;
    // The buffered-vertex form (render core 7): m_pVertexControlRegisters are the buffered header
    // registers (three per vertex), m_pOutputVertexRegisters the buffered output registers,
    // m_OutputVerticesInScratch the switch to scratch buffering; below, the run-time offsets into the
    // two register buffers, the byte masks of the control data, the replay vertex index and the
    // emitted and streamed primitive counts.
    uint32_t m_HeaderOffsetRegister = 0;
    uint32_t m_OutputOffsetRegister = 0;
    uint32_t m_BitMaskRegister = 0;
    uint32_t m_ReplayVertexIndexRegister = 0;
    uint32_t m_PrimitiveCountRegister = 0;
    uint32_t m_StreamOutputPrimitiveCountRegister = 0;
    // The generation 6 form: VUE header registers 2 and 3 (the clip and cull distances).
    uint32_t m_DistanceHeaderRegisters[2] = {};
};

} // namespace GHAL3D
