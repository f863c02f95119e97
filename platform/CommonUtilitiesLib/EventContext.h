// One watched descriptor of the library's event loop (EventContext) and the socket event thread
// that waits in select() and turns each ready descriptor into its context's ProcessEvent.
#ifndef EVENTCONTEXT_H
#define EVENTCONTEXT_H

#include "OSHeaders.h"
#include "OSRef.h"
#include "OSThread.h"
#include "Task.h"
#include "ev.h"

class EventThread : public OSThread
{
  public:
    EventThread() : fRefTable(1193) {}
    // Never deleted in practice: its Entry runs for the life of the process.
    ~EventThread() override = default;

    void Entry() override;
    OSRefTable* GetRefTable() { return &fRefTable; }

  private:
    OSRefTable fRefTable;
};

class EventContext
{
  public:
    enum
    {
        kInvalidFileDesc = -1,
    };
    // Ids run from 1 up to this value and then start again at 1.
    static const UInt32 kMaxUniqueID = 10000000;

    EventContext(int i_s32FileDesc, EventThread* i_pThread);
    // Cleans up: the descriptor is closed.
    virtual ~EventContext();
    EventContext(const EventContext&) = delete;
    EventContext& operator=(const EventContext&) = delete;

    // Takes the descriptor and switches it to non-blocking mode.
    void InitNonBlocking(int i_s32FileDesc);
    // Stops watching and closes the descriptor (a watched one is closed later by the event thread).
    void Cleanup();

    int GetSocketFD() const { return fFileDesc; }
    void SetTask(Task* i_pTask) { fTask = i_pTask; }
    Task* GetTask() const { return fTask; }

    // Asks for the next event of the descriptor (EV_RE, EV_WR or both); one-shot, ask again after
    // each event. A descriptor select() cannot watch is refused: logged, closed, EMFILE returned.
    OS_Error RequestEvent(int i_s32Mask = EV_RE);

    // Called on the event thread; signals the task with Task::kReadEvent whatever the bits.
    virtual void ProcessEvent(int i_s32EventBits);

  protected:
    int fFileDesc;
    Task* fTask;

  private:
    UInt32 NextUniqueID();

    struct eventreq fEventReq;
    OSRef fRef;
    UInt32 fUniqueID;
    EventThread* fEventThread;
    Bool16 fWatchEventCalled;

    static UInt32 sUniqueID;
};

#endif
