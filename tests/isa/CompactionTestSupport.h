// Helpers of the compaction tests: instruction streams from word lists, a few instruction shapes
// that do or do not fit the index tables, and reading a stream back.
#pragma once

#include "GHAL3D/isa/ISAKernelPasses.h"
#include "GHAL3D/isa/InstCompaction.h"
#include "tests/isa/IsaTestSupport.h"

#include <cstring>
#include <vector>

namespace isatest
{

using Stream = kSTD::CStream<GHAL3D::CAllocator>;

inline void Fill(Stream& stream, const std::vector<G4HDL::SEUInstruction>& program)
{
    for (const G4HDL::SEUInstruction& inst : program)
    {
        std::memcpy(stream.GetSpace(16), &inst, 16);
    }
}

inline std::vector<uint32_t> Read(Stream& stream)
{
    std::vector<uint32_t> words(stream.GetTotal() / 4);
    if (!words.empty())
    {
        std::memcpy(words.data(), stream.GetLinearAddress(), stream.GetTotal());
    }
    return words;
}

inline std::vector<uint32_t> WordsOf(const std::vector<G4HDL::SEUInstruction>& program)
{
    std::vector<uint32_t> words;
    for (const auto& inst : program)
    {
        words.insert(words.end(), inst.DW, inst.DW + 4);
    }
    return words;
}

// mov (1) r<dst>.0<1>:ud r<src>.0<0;1,0>:ud: control 0, data type 0x08021, sub-register 0 and source
// 0 in both table sets (generation 4 data type 0, generation 6 data type 28).
inline G4HDL::SEUInstruction SmallMove(unsigned dst, unsigned src)
{
    return Words(0x00000001, 0x20000021u | (dst << 21), src << 5, 0);
}

// add (8) r<dst><1>:f r<a><1;1,0>:f r<b><1;1,0>:f: region <1;1,0> (0x100) is in neither source table.
inline G4HDL::SEUInstruction WideAdd(unsigned dst, unsigned a, unsigned b)
{
    return Words(0x00600040, 0x200077BDu | (dst << 21), 0x00200000u | (a << 5), 0x00200000u | (b << 5));
}

inline GHAL3D::SISAKernelCode KernelCode(uint32_t renderCore, Stream* stream, uint8_t capability = 3)
{
    GHAL3D::SISAKernelCode code = {};
    code.Platform = Platform(renderCore);
    code.pProgram = stream;
    code.GrfCount = 128;
    code.MrfCount = renderCore == 8 ? 24 : 16;
    code.CompactionCapability = capability;
    code.Mode = GHAL3D::ISAScheduler::PS16;
    return code;
}

} // namespace isatest
