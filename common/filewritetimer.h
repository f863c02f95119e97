// Delayed file writer: configuration texts are handed over by the command that changed them and
// written on the writer's own thread once their delay has passed without a newer text for the file.
#ifndef FILEWRITETIMER_H
#define FILEWRITETIMER_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"

#include <map>
#include <string>

class CFileWriteTimer : public OSThread
{
  public:
    // Creates the one writer of the process and starts its thread; later calls do nothing.
    static void Start();

    // Schedules the text to replace the file's content after the delay; a newer text for the same path
    // replaces the pending one and postpones the write by its full delay. Nothing happens before Start.
    static void WriteFile(const std::string& i_strPath, const std::string& i_strContent, SInt64 i_s64DelayMs);

    // Writes every pending text now, in path order, and returns when they are written (before reboot,
    // reset or shutdown).
    static void FlushAll();

    // Drops the pending text of the path; a write of it that is under way finishes first (before the
    // file is deleted).
    static void Cancel(const std::string& i_strPath);

    // Drops every pending text (factory reset: the factory state wins over unsaved changes).
    static void CancelAll();

    ~CFileWriteTimer() override;
    void Entry() override;

  private:
    struct T_PendingWrite
    {
        std::string strPath;
        std::string strContent;
        SInt64 s64DueMs = 0;
    };

    CFileWriteTimer() = default;
    static CFileWriteTimer* GetWriter();
    void WriteDue();
    static void Write(const T_PendingWrite& i_stWrite);

    OSMutex m_mtxWrite; // held across taking and writing a text, so writes of one path never overtake
    OSMutex m_mtxPending;
    std::map<std::string, T_PendingWrite> m_mapPending;
};

#endif
