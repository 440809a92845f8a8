// The scheduler's latency model: register counts of the target and the generation 4 and
// generation 6 cycle counts, issue cycles of an instruction and latency of a dependence edge.
#include "GHAL3D/isa/ISAInstInfo.h"

namespace GHAL3D
{
namespace ISAScheduler
{

namespace
{

const uint32_t s_cGen4SendLatency[SEND_LATENCY_COUNT] = {2,  75,  200, 200, 200, 2,  50,
                                                         50, 200, 200, 200, 200, 200};
const uint32_t s_cGen6SendLatency[SEND_LATENCY_COUNT] = {2,  75,  300, 200, 400, 2,  50,
                                                         50, 200, 60,  400, 200, 200};

} // namespace

CISPlatform::CISPlatform(PLATFORM_STR platform, uint32_t grfCount, uint32_t mrfCount) : Platform(platform)
{
    // The tracking tables hold 128 GRF and 32 MRF registers; larger counts are cut to them, and an
    // instruction naming a register beyond is not analysed.
    GrfCount = grfCount < MAX_GRF ? grfCount : MAX_GRF;
    MrfCount = mrfCount;
    ArfCount = 11;
    FlagCount = 2;
    // Generation 6 alone has its own figures; any other core falls back to the generation 4 set
    // and keeps ArfCount at 11.
    if (platform.RenderCore == GHAL3D::GFXCORE_GEN6)
    {
        InitGen6();
        ArfCount = 12;
    }
    else
    {
        InitGen4();
    }
    // A zero count stays zero, so a target without MRFs gains none. Otherwise eight registers are
    // added before the cut to MAX_MRF: 16 becomes 24, while 28 becomes 36 and is cut to 32.
    if (MrfCount != 0)
    {
        MrfCount += 8;
    }
    if (MrfCount > MAX_MRF)
    {
        MrfCount = MAX_MRF;
    }
}

void CISPlatform::InitGen4()
{
    IssueCycles = 2;
    AccChainLatency = 22;
    for (uint32_t i = 0; i < SEND_LATENCY_COUNT; ++i)
    {
        SendLatency[i] = s_cGen4SendLatency[i];
    }
    DefaultLatency = 2;
    SendResultLatency = 22;
    SendResultExtra = 6;
    GrfLatency = 22;
    AccLatency = 4;
    FlagLatency = 22;
    ArfLatency = 22;
    WarLatency = 2;
    MrfWarLatency = 56;
    MrfRawLatency = 2;
    MrfWawLatency = 2;
}

void CISPlatform::InitGen6()
{
    IssueCycles = 2;
    AccChainLatency = 14;
    for (uint32_t i = 0; i < SEND_LATENCY_COUNT; ++i)
    {
        SendLatency[i] = s_cGen6SendLatency[i];
    }
    DefaultLatency = 2;
    SendResultLatency = 14;
    SendResultExtra = 4;
    GrfLatency = 14;
    AccLatency = 4;
    FlagLatency = 14;
    ArfLatency = 14;
    WarLatency = 2;
    MrfWarLatency = 36;
    MrfRawLatency = 2;
    MrfWawLatency = 2;
}

// The cost grows with whole groups of eight channels and counts at least one group: with
// IssueCycles at 2, 4 or 8 channels take 2 cycles, 16 take 4 and 32 take 8.
uint32_t CISPlatform::GetIssueCycles(uint32_t execSize) const
{
    const uint32_t groups = execSize / 8;
    return IssueCycles * (groups > 1 ? groups : 1);
}

uint32_t CISPlatform::GetEdgeLatency(const CInstInfo& info, EdgeType k, RegisterType t) const
{
    switch (k)
    {
    case BARRIER:
        return 0;
    case RAW:
    case WAW:
        // Tested before the register type, so a send's result does not get the shorter figure of
        // its register file. The send's own latency holds unless it is below the floor: on
        // generation 4 the floor is 22 + 6 = 28, so 2 becomes 28 and 200 stays 200.
        if (info.m_IsSend)
        {
            const uint32_t bound = SendResultLatency + SendResultExtra;
            return info.m_SendLatency > bound ? info.m_SendLatency : bound;
        }
        switch (t)
        {
        case GRF:
            return GrfLatency;
        case MRF:
            return k == WAW ? MrfWawLatency : MrfRawLatency;
        case ARF_ACC:
            return AccLatency;
        case ARF_FLAG:
            return FlagLatency;
        case ARF_OTHER:
            return ArfLatency;
        default:
            return DefaultLatency;
        }
    case WAR:
        // Sends get no special case here. Overwriting an MRF that the earlier instruction reads
        // costs far more than for other registers: 56 cycles against 2 on generation 4.
        return t == MRF ? MrfWarLatency : WarLatency;
    default:
        return DefaultLatency;
    }
}

} // namespace ISAScheduler
} // namespace GHAL3D
