// Warnings of the library (refused descriptors, failed accepts): to standard error until the program
// routes them into its own log.
#ifndef LIBWARNING_H
#define LIBWARNING_H

typedef void (*LibWarningHandler)(const char* i_pszText);

// The handler gets each warning as one line without a line end; null goes back to standard error.
void SetLibWarningHandler(LibWarningHandler i_pfnHandler);

void LibWarning(const char* i_pszFormat, ...) __attribute__((format(printf, 1, 2)));

#endif
