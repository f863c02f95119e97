// SIGTERM in builds with the leak checker (AddressSanitizer): a program ended by the signal skips the
// exit-time leak check, so the check is run first. Other builds are left as they are.
#ifndef SIGTERMCHECK_H
#define SIGTERMCHECK_H

// Call in main after any daemon() fork. With the leak checker, SIGTERM runs the leak check on a thread of
// its own and then ends the program by SIGTERM as before (a leak report ends it with the checker's exit
// status instead); without it, nothing changes.
void LeakCheckOnSigterm();

// For programs that end with _exit (their pool threads live for the process): runs the leak check the
// exit skips, in builds with the leak checker. A report ends the program with the checker's status.
void LeakCheckBeforeQuickExit();

#endif
