// Start-up of the task library's default pool as castorserver runs it: threads, timeouts, the event
// set and the socket event thread. Tools that drive castorserver's code start it the same way.
#ifndef TASKLIBRARY_H
#define TASKLIBRARY_H

void StartTaskLibrary();

#endif
