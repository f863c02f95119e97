// One watched descriptor of the library's event loop (EventContext) and the socket event thread
// that waits in the event set and turns each ready descriptor into its context's ProcessEvent. Both are
// the event core's, bound to the library's event set.
#ifndef EVENTCONTEXT_H
#define EVENTCONTEXT_H

#include "EventCore.h"
#include "OSHeaders.h"
#include "Task.h"
#include "ev.h"

class EventThread : public CoreEventThread
{
  public:
    EventThread();
};

class EventContext : public CoreEventContext
{
  public:
    enum
    {
        kInvalidFileDesc = -1,
    };
    // Ids run from 1 up to this value and then start again at 1.
    static const UInt32 kMaxUniqueID = kMaxId;

    EventContext(int i_s32FileDesc, EventThread* i_pThread);
    // Cleans up: the descriptor is closed.
    ~EventContext() override;

    void SetTask(Task* i_pTask) { fTask = i_pTask; }
    Task* GetTask() const { return fTask; }

    // Asks for the next event of the descriptor (EV_RE, EV_WR or both); one-shot, ask again after
    // each event. A descriptor out of select()'s range is refused: logged, closed, EMFILE returned.
    OS_Error RequestEvent(int i_s32Mask = EV_RE) { return CoreEventContext::RequestEvent(i_s32Mask); }

    // Called on the event thread; signals the task with Task::kReadEvent whatever the bits.
    void ProcessEvent(int i_s32EventBits) override;

  protected:
    void ReportRefused(int i_s32FileDesc) override;

    Task* fTask;

  private:
    static UInt32 sUniqueID;
};

#endif
