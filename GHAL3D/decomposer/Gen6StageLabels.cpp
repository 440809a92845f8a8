// The JIP labels of the generation 6 stages and the switch record.
#include "GHAL3D/decomposer/Gen6StageLabels.h"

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
    out = new CGen6SwitchData();
    if (out == nullptr)
    {
        return RETVAL_OUT_OF_MEMORY;
    }
    out->AddRef();
    return RETVAL_SUCCESS;
}

void CGen6SwitchData::Delete(CGen6SwitchData*& record)
{
    if (record != nullptr)
    {
        record->Release();
    }
    record = nullptr;
}

} // namespace GHAL3D
