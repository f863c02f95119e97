// SIGTERM handled on a thread of the program's own: work that must be done before the end (such as
// writing what is pending), and in builds with the leak checker (AddressSanitizer) the leak check a
// program ended by the signal would skip; then the program ends by SIGTERM as before.
#ifndef SIGTERMCHECK_H
#define SIGTERMCHECK_H

// Call in main after any daemon() fork. With the leak checker, SIGTERM runs the leak check on a thread of
// its own and then ends the program by SIGTERM as before (a leak report ends it with the checker's exit
// status instead); without it, nothing changes.
void LeakCheckOnSigterm();

// Call in main after any daemon() fork: SIGTERM runs the function on a thread of its own (never in the
// signal handler, so it may take locks and write files), then the leak check in builds with the leak
// checker, and then ends the program by SIGTERM with the signal's default action, so that whoever sent
// it sees the same end. A later call replaces the function; further SIGTERMs meanwhile are absorbed.
void RunOnSigtermThenEnd(void (*i_pfnBeforeEnd)());

// For programs that end with _exit (their pool threads live for the process): runs the leak check the
// exit skips, in builds with the leak checker. A report ends the program with the checker's status.
void LeakCheckBeforeQuickExit();

#endif
