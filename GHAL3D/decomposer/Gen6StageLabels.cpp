// The JIP labels of the generation 6 stages and the switch record.
#include "GHAL3D/decomposer/Gen6StageLabels.h"

#include "GHAL3D/base/ObjectProtocol.h"
#include "GHAL3D/decomposer/Gen6SwitchData.h"

namespace GHAL3D
{

RETVAL CGen6StageJIPLabels::PushOneJIPLabel()
{
    return m_JIPLabels.Push(m_Stage.TakeLabel()) ? RETVAL_SUCCESS : RETVAL_OUT_OF_MEMORY;
}

RETVAL CGen6StageJIPLabels::PopOneJIPLabel()
{
    if (m_JIPLabels.IsEmpty())
    {
        return RETVAL_FAILURE;
    }
    m_JIPLabels.Pop();
    return RETVAL_SUCCESS;
}

RETVAL CGen6SwitchData::Create(CGen6SwitchData*& out)
{
    return CompleteCreateNoInit(new CGen6SwitchData(), out);
}

void CGen6SwitchData::Delete(CGen6SwitchData*& record)
{
    DeleteObject(record);
}

} // namespace GHAL3D
