// The group-mutex rule of a shared group: the mutex is taken only once the group has its second
// context.
#include "Gen6/records/SharedGroup.h"

bool glrLockShared(GLDSharedRec* shared)
{
    if (shared->multiContext.load(std::memory_order_acquire) == 0)
    {
        // Counted, then the flag read again: a join that set the flag meanwhile either finds this
        // path counted and waits for it, or is seen here.
        shared->unlockedPaths.fetch_add(1, std::memory_order_seq_cst);
        if (shared->multiContext.load(std::memory_order_seq_cst) == 0)
            return false;
        shared->unlockedPaths.fetch_sub(1, std::memory_order_release);
    }
    pthread_mutex_lock(&shared->mutex);
    return true;
}

void glrUnlockShared(GLDSharedRec* shared, bool locked)
{
    if (locked)
        pthread_mutex_unlock(&shared->mutex);
    else
        shared->unlockedPaths.fetch_sub(1, std::memory_order_release);
}
