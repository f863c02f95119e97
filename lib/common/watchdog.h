// Process watchdog of the daemons: the calling process stays behind as a watcher that restarts the
// real process after a crash.
#ifndef WATCHDOG_H
#define WATCHDOG_H

#include "OSHeaders.h"

// Forks; returns 0 in the child, which goes on as the daemon. The parent never returns: it waits for
// the child and, one second after the child ended by signal 6, 7, 8 or 11 or exited with a code other
// than 0 and -1 (255), forks again. It exits with 0 after a clean exit of the child, and with 1 after
// an exit with -1 or an end by any other signal. The name is not used.
SInt32 CreateWatchdog(const char* i_pszName);

#endif
