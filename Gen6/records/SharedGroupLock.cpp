// The group-mutex rule of a shared group: the mutex is taken only once the group has its second
// context.
#include "Gen6/records/SharedGroup.h"

bool glrLockShared(GLDSharedRec* shared)
{
    if (shared->multiContext.load(std::memory_order_acquire) == 0)
        return false;
    pthread_mutex_lock(&shared->mutex);
    return true;
}

void glrUnlockShared(GLDSharedRec* shared, bool locked)
{
    if (locked)
        pthread_mutex_unlock(&shared->mutex);
}
