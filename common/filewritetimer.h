// Delayed file writer: configuration texts are handed over by the command that changed them (or built
// by the writer itself when it writes) and written on the writer's own thread once their delay has
// passed without a newer text for the file, or once the file has waited kMaxPendingMs.
#ifndef FILEWRITETIMER_H
#define FILEWRITETIMER_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

class CFileWriteTimer : public OSThread
{
  public:
    // Builds a file's text when it is written; an empty text leaves the file as it is.
    using FN_BuildText = std::function<std::string()>;
    struct T_FileText
    {
        std::string strPath;
        std::string strText; // empty: the file is left as it is
    };
    // Builds the texts of several files at once, when they are written.
    using FN_BuildFiles = std::function<std::vector<T_FileText>()>;

    enum : SInt64
    {
        kPassMs = 500, // the thread writes at most one file per pass
        // A pending file is due at the latest this long after the first text handed in for it, however
        // many newer texts follow: a steady stream of changes cannot postpone its write for ever.
        kMaxPendingMs = 10000,
    };

    // Creates the one writer of the process and starts its thread; later calls do nothing.
    static void Start();

    // Schedules the text to replace the file's content after the delay; a newer text for the same path
    // replaces the pending one and postpones the write by its full delay, but never past kMaxPendingMs
    // after the first pending text. After a write, the next text starts a new wait. Nothing happens
    // before Start.
    static void WriteFile(const std::string& i_strPath, const std::string& i_strContent, SInt64 i_s64DelayMs);

    // As WriteFile, but the text is built by the function at the moment the file is written (on the
    // writer's thread, or on the caller's of FlushAll), so it shows the state of that moment. The
    // function runs under the writer's write lock: it may take the locks of the state it reads, so
    // FlushAll, Cancel and CancelAll must never be called while holding one of those.
    static void WriteFileBuilt(const std::string& i_strPath, const FN_BuildText& i_fnBuild,
                               SInt64 i_s64DelayMs);

    // As WriteFileBuilt for files that must show one state: the function builds all their texts in one
    // go and they are written in its order, one right after the other, in one pass. The pending write is
    // known by the key (a path of one of the files) to later calls, Cancel and the path order.
    static void WriteFilesBuilt(const std::string& i_strKey, const FN_BuildFiles& i_fnBuild,
                                SInt64 i_s64DelayMs);

    // Writes every pending text now, in path order, and returns when they are written (before reboot,
    // reset or shutdown).
    static void FlushAll();

    // Drops the pending text of the path; a write of it that is under way finishes first (before the
    // file is deleted).
    static void Cancel(const std::string& i_strPath);

    // Drops every pending text (factory reset: the factory state wins over unsaved changes).
    static void CancelAll();

    // Test seams: the writer's millisecond clock (an empty function restores OS::Milliseconds), and one
    // pass of the writer's thread run by the caller: the first due file, if any, is written.
    static void SetClock(const std::function<SInt64()>& i_fnNowMs);
    static void RunPass();

    ~CFileWriteTimer() override;
    void Entry() override;

  private:
    struct T_PendingWrite
    {
        std::string strPath;
        std::string strContent;
        FN_BuildFiles fnBuild; // when set, builds the files at write time instead
        SInt64 s64FirstMs = 0; // when the first pending text came
        SInt64 s64DueMs = 0;
    };

    CFileWriteTimer() = default;
    static CFileWriteTimer* GetWriter();
    static SInt64 Now();
    static void Schedule(const std::string& i_strPath, std::string i_strContent, FN_BuildFiles i_fnBuild,
                         SInt64 i_s64DelayMs);
    void WriteDue();
    static void Write(const T_PendingWrite& i_stWrite);

    OSMutex m_mtxWrite; // held across taking, building and writing a text, so writes never overtake
    OSMutex m_mtxPending;
    std::map<std::string, T_PendingWrite> m_mapPending;
};

#endif
