// CGen6SwitchData: what a generation 6 channel decomposer keeps about one open switch: the registers
// of the copied selector and of the default guard, where the default block stands in the LIR list,
// and the state of the case walk. Made by the switch, deleted by its end. Implementation:
// Gen6StageLabels.cpp.
#pragma once

#include "GHAL3D/base/Result.h"
#include "GHAL3D/kpal/Allocator.h"
#include "kstd/Object.h"

#include <stdint.h>

namespace GHAL3D
{

class CGen6SwitchData : public kSTD::CObject<CAllocator>
{
public:
    // One reference; 8 and null without memory.
    static RETVAL Create(CGen6SwitchData*& out);
    // Drops one reference (the record goes at zero) and nulls the pointer; null does nothing.
    static void Delete(CGen6SwitchData*& record);

    CGen6SwitchData() = default;
    CGen6SwitchData(const CGen6SwitchData&) = delete;
    CGen6SwitchData& operator=(const CGen6SwitchData&) = delete;
    ~CGen6SwitchData() override {}

    // One register per register of a channel (the channel-parallel form tests the first).
    uint32_t m_SelectorCopyRegisters[2] = {0, 0};
    uint32_t m_DefaultGuardRegisters[2] = {0, 0};
    // List position of the last instruction before the default block, and of its last one.
    uint32_t m_DefaultStartPosition = 0;
    uint32_t m_DefaultEndPosition = 0;
    bool m_bFirstCasePending = true;
    bool m_bDefaultOpen = false;
    bool m_bHasDefault = false;
    // A case follows the default block, so the block is not last.
    bool m_bDefaultFollowedByCase = false;
};

} // namespace GHAL3D
