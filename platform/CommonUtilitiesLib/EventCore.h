// The one event core behind every event loop: a context's id in its event thread's table, its
// watch requests and deferred close, and the event thread that hands each ready descriptor to the
// context registered under its id. The library's EventContext and the pool-bound templates wrap it.
#ifndef EVENTCORE_H
#define EVENTCORE_H

#include "OSHeaders.h"
#include "OSRef.h"
#include "OSThread.h"
#include "SelectEvents.h"

// Waits in its event set and calls ProcessEvent of the context behind each ready
// descriptor; a context gone meanwhile is skipped.
class CoreEventThread : public OSThread
{
  public:
    typedef SelectEvents& (*EventSetFn)();
    explicit CoreEventThread(EventSetFn i_pfnEvents) : fEvents(i_pfnEvents), fRefTable(1193) {}
    // Never deleted in practice: its Entry runs for the life of the process.
    ~CoreEventThread() override = default;

    void Entry() override;
    OSRefTable* GetRefTable() { return &fRefTable; }
    SelectEvents& GetEventSet() { return fEvents(); }

  private:
    EventSetFn fEvents;
    OSRefTable fRefTable;
};

// One watched descriptor.
class CoreEventContext
{
  public:
    // Ids run from 1 up to this value and then start again at 1.
    static const UInt32 kMaxId = 10000000;

    virtual ~CoreEventContext() = default;
    CoreEventContext(const CoreEventContext&) = delete;
    CoreEventContext& operator=(const CoreEventContext&) = delete;

    // Takes the descriptor and switches it to non-blocking mode.
    void InitNonBlocking(int i_s32FileDesc);
    // Stops watching and closes the descriptor: a watched one is closed by the event thread after
    // its current wait returned, any other one at once.
    void Cleanup();
    // Asks for the next event of the descriptor (1 readable, 2 writable); one-shot, ask again after
    // each event. A descriptor out of select()'s range (negative, or FD_SETSIZE and above) is refused:
    // reported, closed, and EMFILE returned; the context then has no descriptor.
    OS_Error RequestEvent(int i_s32Mask);

    // Called on the event thread.
    virtual void ProcessEvent(int i_s32EventBits) = 0;

    int GetSocketFD() const { return fFileDesc; }
    UInt32 GetId() const { return fId; }

  protected:
    // i_pIdCounter: the counter the ids of this kind of context are drawn from (the next id is the
    // counter plus one).
    CoreEventContext(int i_s32FileDesc, CoreEventThread* i_pThread, UInt32* i_pIdCounter);
    // Tells about a descriptor that RequestEvent refuses.
    virtual void ReportRefused(int i_s32FileDesc) = 0;

    int fFileDesc;

  private:
    // "When the counter has reached the maximum, start again at 1, else add one", done atomically so
    // that two threads can never carry the counter past the maximum.
    UInt32 NextId();

    OSRef fRef;
    UInt32 fId;
    UInt32* fIdCounter;
    CoreEventThread* fEventThread;
    Bool16 fWatching;
};

#endif
