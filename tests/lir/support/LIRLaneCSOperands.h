// The operand reads and comparisons of the lane model's channel-serial handlers, shared by their
// files (LIRInterpreterCSLaneArithmetic.cpp gives the rules).
#pragma once

#include "tests/lir/support/LIRInterpreterLanes.h"

namespace lirtest
{
namespace cs_lanes
{

enum class EType
{
    F,
    D,
    UD,
};

// Operand position p of lane `lane` read as `type`, with its source modifiers (none on an immediate).
SLIRWord Read(const GHAL3D::CGen4LIRInstruction& i, ILIRLaneMachine& m, unsigned int p, unsigned int lane,
              EType type);
// Whether a `comparison` b holds for comparisons 1-6 (false for any other comparison).
bool Compare(uint32_t comparison, EType type, uint32_t a, uint32_t b, bool& holds);

} // namespace cs_lanes
} // namespace lirtest
