// The lane model's channel-serial ALU forms of render core 8 that differ from the earlier ones, as
// the EU defines them (IEEE single precision): the native roundings give the rounded value and set
// no flag; minimum and maximum are SEL with conditional modifier L or GE (source 0 where the compare
// holds, else source 1, so a NaN compare picks source 1); LRP is a b + (1 - a) c.
#include "GHAL3D/lir/instructions/Gen4CSALUInstruction.h"
#include "tests/lir/support/LIRLaneCSOperands.h"
#include "tools/EuInterpreter/RoundIncrement.h"

#include <cstring>

using namespace GHAL3D;

namespace lirtest
{
namespace
{

using cs_lanes::EType;

float AsFloat(uint32_t v)
{
    float f = 0;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

uint32_t AsWord(float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

uint32_t Saturate(uint32_t v)
{
    const float f = AsFloat(v);
    return AsWord(!(f > 0.0f) ? 0.0f : f > 1.0f ? 1.0f : f);
}

EType TypeOf(uint32_t op)
{
    switch (op)
    {
    case GEN4_CSIL_MAX_D:
    case GEN4_CSIL_MIN_D:
        return EType::D;
    case GEN4_CSIL_MAX_UD:
    case GEN4_CSIL_MIN_UD:
        return EType::UD;
    default:
        return EType::F;
    }
}

bool RunGen6(const CGen4LIRInstruction& instruction, ILIRLaneMachine& m)
{
    const auto* i = dynamic_cast<const CGen6CSALUInstruction*>(&instruction);
    if (i == nullptr)
    {
        return false;
    }
    const uint32_t op = i->GetOpcode();
    const EType type = TypeOf(op);
    const bool select = op >= GEN4_CSIL_MAX_F && op <= GEN4_CSIL_MIN_UD;
    const unsigned int arity = op == GEN4_CSIL_LRP_F ? 3 : select ? 2 : 1;
    if (i->GetDestinationSaturate(0) && type != EType::F)
    {
        m.FailRun(LaneName(*i) + ": a saturated integer result is not run");
    }
    for (unsigned int lane = 0; lane < i->m_ExecutionSize; ++lane)
    {
        SLIRWord x[3] = {};
        bool defined = true;
        for (unsigned int p = 0; p < arity; ++p)
        {
            x[p] = cs_lanes::Read(*i, m, p, lane, type);
            defined = defined && x[p].defined;
        }
        uint32_t r = 0;
        if (select)
        {
            bool holds = false;
            cs_lanes::Compare(op <= GEN4_CSIL_MAX_UD ? 3u : 4u, type, x[0].value, x[1].value, holds);
            r = holds ? x[0].value : x[1].value;
        }
        else if (op == GEN4_CSIL_LRP_F)
        {
            const float a = AsFloat(x[0].value), b = AsFloat(x[1].value), c = AsFloat(x[2].value);
            r = AsWord(a * b + (1.0f - a) * c);
        }
        else
        {
            const testsupport::ERoundMode mode = op == GEN4_CSIL_FRNDE ? testsupport::ERoundMode::NearestEven
                                                 : op == GEN4_CSIL_FRNDU
                                                     ? testsupport::ERoundMode::Up
                                                     : testsupport::ERoundMode::TowardZero;
            r = AsWord(testsupport::RoundByMode(mode, AsFloat(x[0].value)));
        }
        if (defined && type == EType::F && i->GetDestinationSaturate(0))
        {
            r = Saturate(r);
        }
        m.Write(*i, 0, lane, {defined ? r : 0u, defined});
    }
    return true;
}

bool Register()
{
    for (const uint32_t op :
         {GEN4_CSIL_FRNDE, GEN4_CSIL_FRNDU, GEN4_CSIL_FRNDZ, GEN4_CSIL_MAX_F, GEN4_CSIL_MAX_D,
          GEN4_CSIL_MAX_UD, GEN4_CSIL_MIN_F, GEN4_CSIL_MIN_D, GEN4_CSIL_MIN_UD, GEN4_CSIL_LRP_F})
    {
        AddLaneHandler(GEN4_LIR_CS_ALU, op, &RunGen6);
    }
    return true;
}

[[maybe_unused]] const bool kAdded = Register();

} // namespace
} // namespace lirtest
