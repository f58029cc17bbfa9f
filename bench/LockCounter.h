#pragma once

#include <stdint.h>

// Counts the pthread mutex and rwlock acquisitions made by threads while they
// are armed. The bench executable replaces those entry points, so framework
// and plug-in code count as well as ours. Spin locks built on atomics (the
// framework's SpinLock) are not seen here.
#ifdef __cplusplus
extern "C" {
#endif

void sviLockCounterArm (void);
void sviLockCounterDisarm (void);
int64_t sviLockCounterGet (void);

#ifdef __cplusplus
}
#endif
