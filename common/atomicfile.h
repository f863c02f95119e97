// Whole-file replacement that never leaves a torn file: the text goes to a temporary file in the same
// folder, is flushed to disk and renamed over the old file.
#ifndef ATOMICFILE_H
#define ATOMICFILE_H

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

enum
{
    ATOMICFILE_KEEP_MODE = -1, // a new file gets 0644, an existing one keeps its mode
};

// Replaces the file's content with the text; i_nMode is the mode of the result, or ATOMICFILE_KEEP_MODE.
// A failure leaves the old file as it was and is logged with its reason; when o_pstrError is given, the
// reason is put there instead ("temporary file: Read-only file system") and nothing is logged, for a
// caller that reports failures itself.
bool WriteFileAtomic(const std::string& i_strPath, const std::string& i_strText,
                     int i_nMode = ATOMICFILE_KEEP_MODE, std::string* o_pstrError = nullptr);

// Replaces several files (path, text) that belong together: every text is written and flushed to its
// temporary file first, then the temporary files are renamed over the files one right after the
// other, so that a crash leaves them mixed only between two renames. A file whose text could not be
// written is left as it was and logged; the others are still replaced. False when any failed. With
// o_pvecErrors, one reason per file (empty for a file replaced) instead of the log lines.
bool WriteFilesAtomic(const std::vector<std::pair<std::string, std::string>>& i_vecFiles,
                      std::vector<std::string>* o_pvecErrors = nullptr);

// The file-system calls of the writes above; tests replace them to see their order or to make one
// fail. The defaults are the system's (mkostemp, open, write, fsync, close, rename, unlink).
struct T_AtomicFileCalls
{
    int (*pfnMakeTemp)(char* io_pszTemplate, int i_nFlags);
    int (*pfnOpen)(const char* i_pszPath, int i_nFlags); // the folder, for its fsync
    ssize_t (*pfnWrite)(int i_nFd, const void* i_pData, size_t i_nLen);
    int (*pfnFsync)(int i_nFd);
    int (*pfnClose)(int i_nFd);
    int (*pfnRename)(const char* i_pszFrom, const char* i_pszTo);
    int (*pfnUnlink)(const char* i_pszPath);
};
// The calls in use; assigning a member replaces that call for every write that follows.
T_AtomicFileCalls& AtomicFileCalls();
// The system's calls, to restore them.
T_AtomicFileCalls SystemFileCalls();

// Removes what a crash left of earlier writes of the file: "<file>.tmp" and six more characters, next
// to it. Call at start-up, before the file is written. Returns the number removed (each is logged).
int RemoveTempLeftovers(const std::string& i_strPath);

#endif
