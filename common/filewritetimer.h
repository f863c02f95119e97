// Delayed file writer: configuration texts are handed over by the command that changed them (or built
// by the writer itself when it writes) and written on the writer's own thread once their delay has
// passed without a newer text for the file, or once the file has waited kMaxPendingMs. A write that
// fails keeps its text, which is tried again until the file system takes it.
#ifndef FILEWRITETIMER_H
#define FILEWRITETIMER_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"
#include "atomicfile.h"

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
        // A text whose write failed is tried again no sooner than this, and only on a pass that has no
        // other file due, so a file system that refuses it holds up no file of another one.
        kRetryMs = 1000,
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
    // known by the key (a path of one of the files) to later calls, Cancel and the path order. When the
    // file system refuses some of them, only those are tried again, with the texts built then (a newer
    // call brings a new function).
    // i_s64AgeMs: how long the changes the texts show have already waited elsewhere; kMaxPendingMs
    // counts from the first of them.
    static void WriteFilesBuilt(const std::string& i_strKey, const FN_BuildFiles& i_fnBuild,
                                SInt64 i_s64DelayMs, SInt64 i_s64AgeMs = 0);

    // For a file its owner writes at once (i_nMode as for WriteFileAtomic): true when it was written now.
    // While the writer holds a text for the path, the text goes to the writer instead, due at once, so
    // it never lands before the older one; a write the file system refuses is kept by the writer and
    // tried again as one of its own, with the same mode (before Start it is logged and lost). Calls for
    // one path must not overlap: each owner makes them under its own lock or on one thread.
    static bool WriteNow(const std::string& i_strPath, const std::string& i_strText,
                         int i_nMode = ATOMICFILE_KEEP_MODE);

    // True while a text for the path waits or is being written (WriteNow then hands a newer text to the
    // writer, so the older one cannot land after it).
    static bool HasPending(const std::string& i_strPath);

    // Writes every pending text now, in path order, and returns when each has been tried (before
    // reboot, shutdown or the end by SIGTERM). False when a write failed: its text stays pending.
    static bool FlushAll();

    // Drops the pending text of the path; a write of it that is under way finishes first (before the
    // file is deleted). Its files' failed writes are forgotten: a later failure starts a new outage.
    static void Cancel(const std::string& i_strPath);

    // Drops every pending text (factory reset: the factory state wins over unsaved changes), and every
    // failed write with it.
    static void CancelAll();

    // Test seams: the writer's millisecond clock (an empty function restores OS::Milliseconds), and one
    // pass of the writer's thread run by the caller: the first due file, if any, is written.
    static void SetClock(const std::function<SInt64()>& i_fnNowMs);
    static void RunPass();

    ~CFileWriteTimer() override;
    void Entry() override;

  private:
    struct T_Text
    {
        std::string strPath;
        std::string strText;
        int nMode; // as for WriteFileAtomic
    };
    struct T_PendingWrite
    {
        std::string strPath; // the key
        // The texts to write. After a failed write only the files that failed are left, as plain texts:
        // a retry writes nothing the file system already took and builds nothing again.
        std::vector<T_Text> vecTexts;
        FN_BuildFiles fnBuild; // when set, builds the texts at write time instead (modes kept)
        SInt64 s64FirstMs = 0; // when the first pending text came
        SInt64 s64DueMs = 0;
        bool bFailed = false;  // its last write failed: tried again on a pass with nothing else due
        SInt64 s64RetryMs = 0; // and not before this time
    };

    CFileWriteTimer() = default;
    static CFileWriteTimer* GetWriter();
    static SInt64 Now();
    static void Schedule(const std::string& i_strPath, std::vector<T_Text> i_vecTexts,
                         FN_BuildFiles i_fnBuild, SInt64 i_s64DelayMs, SInt64 i_s64AgeMs);
    // Under m_mtxPending: Schedule's work.
    void ScheduleLocked(const std::string& i_strPath, std::vector<T_Text> i_vecTexts, FN_BuildFiles i_fnBuild,
                        SInt64 i_s64DelayMs, SInt64 i_s64AgeMs);
    // Under m_mtxPending: true while a text for the path waits or is being written.
    bool HasPendingLocked(const std::string& i_strPath) const;
    // An owner's write of the text failed for the reason given: the writer keeps it as one of its own.
    static void KeepFailedWrite(T_Text&& i_stText, const std::string& i_strReason);
    void WriteDue();
    // Builds the record's texts (when it has a builder), writes them and logs each write; the texts that
    // failed are left in the record, the others taken out of it. False when any failed.
    bool Write(T_PendingWrite& io_stWrite);
    // Under m_mtxPending: notes the outcome of a file's write under the record's key; true for the
    // first failure of an outage.
    bool NoteOutcomeLocked(const std::string& i_strPath, const std::string& i_strKey, bool i_bWritten,
                           UInt32* o_pu32Failures);
    // After a write of the record: a failed one is kept (KeepLocked).
    void Settle(T_PendingWrite&& io_stWrite, bool i_bWritten);
    // Under m_mtxPending: a record whose write failed is pending again, to be tried after kRetryMs,
    // unless a newer text for it came meanwhile.
    void KeepLocked(T_PendingWrite&& io_stWrite);

    OSMutex m_mtxWrite; // held across taking, building and writing a text, so writes never overtake
    OSMutex m_mtxPending;
    std::map<std::string, T_PendingWrite> m_mapPending;
    std::string m_strWriting; // the key of the record being written, under m_mtxPending
    struct T_Failing
    {
        std::string strKey; // of the record the file was written for
        UInt32 u32Failures = 0;
    };
    std::map<std::string, T_Failing> m_mapFailing; // files whose last write failed: the failures since
};

#endif
