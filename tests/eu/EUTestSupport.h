// Shared pieces of the EU interpreter tests: the render cores of each generation, the end-of-thread
// send of each generation, and loading a built kernel into a machine.
#pragma once

#include "tools/EuInterpreter/EUKernelBuilder.h"
#include "tools/EuInterpreter/EUMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace eutest
{

// Render cores 3 (4.0), 4 (4.5), 6 (5.5), 7 (5.75) and 8 (6).
inline const uint32_t kAllCores[] = {3, 4, 6, 7, 8};
inline const uint32_t kGen4Cores[] = {3, 4, 6, 7};

inline std::string CoreName(const ::testing::TestParamInfo<uint32_t>& info)
{
    return "core" + std::to_string(info.param);
}

// Thread end: a message to the thread spawner (shared function 7) with end of thread, from m0; on
// generations 4 to 5.75 r0 is moved into m0 by the send itself.
inline void EndThread(CEUKernelBuilder& b, uint32_t core)
{
    const bool gen4_0 = core == 3 || core == 4 || core == 6;
    const uint32_t descriptor = gen4_0 ? (0x80000000u | (7u << 24) | (1u << 20)) : (0x80000000u | (1u << 25));
    b.Send(8, Null(G4HDL::EU_REGISTER_TYPE_UD), 0, 7, descriptor, R(0, G4HDL::EU_REGISTER_TYPE_UD));
}

// Jump-count units per instruction: 1 on render cores 3, 4, 6; 2 on 7 and (JIP, UIP, jmpi) on 8.
inline int Units(uint32_t core)
{
    return (core == 7 || core == 8) ? 2 : 1;
}

inline ::testing::AssertionResult Ran(CEUMachine& m, const CEUKernelBuilder& b)
{
    if (!m.Load(b.Program()))
    {
        return ::testing::AssertionFailure() << "load: " << m.LoadError();
    }
    const SEURunResult r = m.Run();
    if (r.Status != EEURunStatus::Ended)
    {
        return ::testing::AssertionFailure() << (r.Status == EEURunStatus::Hang ? "hang: " : "fault: ") << r.Message;
    }
    return ::testing::AssertionSuccess();
}

inline unsigned ElementBytes(unsigned type)
{
    return G4HDL::EUElementSize(type);
}

inline uint32_t FloatBits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// A test run on one render core: its builder and machine, and payload helpers.
class CEUGenerationTest : public ::testing::TestWithParam<uint32_t>
{
protected:
    uint32_t core = GetParam();
    CEUKernelBuilder b{core};
    CEUMachine m{core};

    void SetFloats(unsigned reg, const float (&v)[8])
    {
        for (unsigned i = 0; i < 8; ++i)
        {
            m.SetGrfFloat(reg, i, v[i]);
        }
    }
    void SetInts(unsigned reg, const int32_t (&v)[8])
    {
        for (unsigned i = 0; i < 8; ++i)
        {
            m.SetGrfDword(reg, i, uint32_t(v[i]));
        }
    }
    int32_t Int(unsigned reg, unsigned dword) const { return int32_t(m.GrfDword(reg, dword)); }
};

} // namespace eutest
