// The library's building blocks: queues, heap, reference table, atomics, mutexes, clock, asserts.
#include "MyAssert.h"
#include "OS.h"
#include "OSCond.h"
#include "OSHeap.h"
#include "OSMutex.h"
#include "OSMutexRW.h"
#include "OSQueue.h"
#include "OSRef.h"
#include "OSThread.h"
#include "atomic.h"
#include "cul_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

namespace
{
// Each item's queue element is built with a pointer back to the item, so code holding only the
// element can reach the value through GetEnclosingObject.
struct Item
{
    explicit Item(int i_s32Value) : s32Value(i_s32Value), elem(this) {}
    int s32Value;
    OSQueueElem elem;
};

// Walks the queue from front to back with OSQueueIter and casts each element's enclosing object
// back to Item, so the vector shows both the members and their order.
std::vector<int> Contents(OSQueue& i_Queue)
{
    std::vector<int> vec;
    for (OSQueueIter iter(&i_Queue); !iter.IsDone(); iter.Next())
    {
        vec.push_back(static_cast<Item*>(iter.GetCurrent()->GetEnclosingObject())->s32Value);
    }
    return vec;
}
} // namespace

TEST(OSQueue, KeepsFirstInFirstOutAndRemovesFromTheMiddle)
{
    Item a(1), b(2), c(3);
    OSQueue queue;
    queue.EnQueue(&a.elem);
    queue.EnQueue(&b.elem);
    queue.EnQueue(&c.elem);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Contents(queue));
    EXPECT_TRUE(b.elem.IsMember(queue));

    // Taking b out of the middle must leave it in no queue at all and close the gap between a and
    // c.
    queue.Remove(&b.elem);
    EXPECT_FALSE(b.elem.IsMemberOfAnyQueue());
    EXPECT_EQ((std::vector<int>{1, 3}), Contents(queue));
    EXPECT_EQ(2u, queue.GetLength());

    EXPECT_EQ(&a.elem, queue.DeQueue());
    // c leaves through its own Remove, which names no queue, yet the queue ends empty, so DeQueue
    // gives nullptr.
    c.elem.Remove();
    EXPECT_EQ(nullptr, queue.DeQueue());
    EXPECT_EQ(0u, queue.GetLength());
}

TEST(OSQueueBlocking, WaitsAtMostTheTimeAndWakesOnEnqueue)
{
    OSQueue_Blocking queue;
    EXPECT_EQ(nullptr, queue.DeQueue());
    SInt64 s64Start = OS::Milliseconds();
    // With nothing queued, the blocking dequeue gives nullptr once its 50 ms are up; 49 leaves
    // room for millisecond rounding.
    EXPECT_EQ(nullptr, queue.DeQueueBlocking(nullptr, 50));
    EXPECT_GE(OS::Milliseconds() - s64Start, 49);

    Item item(7);
    std::thread producer(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            queue.EnQueue(&item.elem);
        });
    s64Start = OS::Milliseconds();
    // The 10 s limit is far longer than the producer's 50 ms delay, so finishing under 5000 ms
    // shows the enqueue woke the waiter.
    OSQueueElem* pElem = queue.DeQueueBlocking(nullptr, 10000);
    producer.join();
    EXPECT_EQ(&item.elem, pElem);
    EXPECT_LT(OS::Milliseconds() - s64Start, 5000);
}

TEST(OSHeap, ExtractsInAscendingOrderAndRemovesAnyElement)
{
    std::vector<SInt64> vecValues(300);
    // A fixed seed gives the same 300 values on every run; taken modulo 1000, some repeat, so the
    // heap must hold equal values.
    std::mt19937 rng(5);
    for (SInt64& v : vecValues)
    {
        v = (SInt64)(rng() % 1000);
    }
    std::vector<OSHeapElem> elems(vecValues.size());
    OSHeap heap(4); // grows past its start size
    for (size_t i = 0; i < vecValues.size(); ++i)
    {
        elems[i].SetValue(vecValues[i]);
        heap.Insert(&elems[i]);
    }
    // Removing an element that is not the minimum returns it; a second removal returns nullptr
    // because it is no longer in the heap. The expected values drop index 10 to match.
    EXPECT_EQ(&elems[10], heap.Remove(&elems[10]));
    EXPECT_EQ(nullptr, heap.Remove(&elems[10]));
    vecValues.erase(vecValues.begin() + 10);
    std::sort(vecValues.begin(), vecValues.end());

    std::vector<SInt64> vecOut;
    while (heap.CurrentHeapSize() > 0)
    {
        vecOut.push_back(heap.ExtractMin()->GetValue());
    }
    EXPECT_EQ(vecValues, vecOut);
    EXPECT_EQ(nullptr, heap.PeekMin());
}

TEST(OSRefTable, ResolvesByKeyRefusesDuplicatesAndWaitsForReleaseOnUnRegister)
{
    OSRefTable table(7);
    UInt32 u32Key1 = 1, u32Key2 = 2, u32Dup = 1;
    int objA = 0, objB = 0;
    // Each key is the four raw bytes of a UInt32, so refDup's key equals refA's and Register
    // refuses it with EPERM.
    OSRef refA(StrPtrLen((char*)&u32Key1, 4), &objA);
    OSRef refB(StrPtrLen((char*)&u32Key2, 4), &objB);
    OSRef refDup(StrPtrLen((char*)&u32Dup, 4), &objB);
    ASSERT_EQ(OS_NoErr, table.Register(&refA));
    ASSERT_EQ(OS_NoErr, table.Register(&refB));
    EXPECT_EQ(EPERM, table.Register(&refDup));
    EXPECT_EQ(2u, table.GetNumRefsInTable());

    UInt32 u32Missing = 3;
    StrPtrLen missing((char*)&u32Missing, 4);
    EXPECT_EQ(nullptr, table.Resolve(&missing));
    StrPtrLen key((char*)&u32Key1, 4);
    // The resolved reference counts as out until Release; the remover's UnRegister blocks until
    // then, which the 100 ms sleep and the flag check show.
    OSRef* pRef = table.Resolve(&key);
    ASSERT_EQ(&refA, pRef);
    EXPECT_EQ(&objA, pRef->GetObject());

    std::atomic<bool> bUnregistered{false};
    std::thread remover(
        [&]
        {
            table.UnRegister(&refA);
            bUnregistered = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bUnregistered.load()); // a reference is still out
    table.Release(pRef);
    remover.join();
    EXPECT_EQ(nullptr, table.Resolve(&key));
    table.UnRegister(&refB);
    EXPECT_EQ(0u, table.GetNumRefsInTable());
}

TEST(Atomic, AddReturnsTheNewValueAndCompareAndStoreOnlyOnMatch)
{
    UInt32 u32Counter = 1;
    // kx_atomic_add returns the value after the add: 1+1 gives 2, then 2-2 gives 0.
    EXPECT_EQ(2u, kx_atomic_add(&u32Counter, 1));
    EXPECT_EQ(0u, kx_atomic_add(&u32Counter, -2));
    // The store happens only when the expected value matches: 5 against 0 returns 0 and leaves 0;
    // 0 against 0 stores 9 and returns nonzero.
    EXPECT_EQ(0u, kx_compare_and_store(5, 9, &u32Counter));
    EXPECT_EQ(0u, u32Counter);
    EXPECT_NE(0u, kx_compare_and_store(0, 9, &u32Counter));
    EXPECT_EQ(9u, u32Counter);
}

TEST(OSMutex, IsRecursiveAndACondWaitReleasesAllLevels)
{
    OSMutex mutex;
    OSCond cond;
    bool bReady = false;
    mutex.Lock();
    // The other thread's locker can get in only if TimedWait releases both levels; otherwise
    // bReady stays false.
    mutex.RecursiveLock(); // held twice by this thread
    std::thread other(
        [&]
        {
            OSMutexLocker locker(&mutex); // only possible while the owner waits
            bReady = true;
            cond.Signal();
        });
    SInt64 s64Deadline = OS::Milliseconds() + 5000;
    // TimedWait is repeated in 100 ms steps until the flag is set or 5 s pass, so an early or
    // missed wake fails the test instead of hanging it.
    while (!bReady && OS::Milliseconds() < s64Deadline)
    {
        cond.TimedWait(&mutex, 100);
    }
    EXPECT_TRUE(bReady);
    mutex.Unlock();
    // TryLock by the owner succeeds and adds a level, so two Unlocks follow to free the mutex
    // completely.
    EXPECT_TRUE(mutex.TryLock()); // still held once more by this thread
    mutex.Unlock();
    mutex.Unlock();
    other.join();
}

TEST(OSMutexRW, ReadersShareWritersExclude)
{
    OSMutexRW lock;
    lock.LockRead();
    std::atomic<bool> bReaderIn{false};
    std::atomic<bool> bWriterIn{false};
    std::thread reader(
        [&]
        {
            lock.LockRead();
            bReaderIn = true;
            lock.Unlock();
        });
    // The join returns only because a second reader gets in while this thread already holds a read
    // lock.
    reader.join();
    EXPECT_TRUE(bReaderIn.load());
    std::thread writer(
        [&]
        {
            lock.LockWrite();
            bWriterIn = true;
            lock.Unlock();
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After 50 ms the writer is still blocked by the read lock held here; it gets in only after
    // this Unlock.
    EXPECT_FALSE(bWriterIn.load());
    lock.Unlock();
    writer.join();
    EXPECT_TRUE(bWriterIn.load());
}

TEST(OS, MillisecondsIsMonotonicAndTheCoarseClockFollowsOnUpdate)
{
    SInt64 s64First = OS::Milliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(OS::Milliseconds() - s64First, 19);
    // The coarse clock moves only on this update; afterward it lies between the start and the
    // current time.
    OS::UpdateMilSecLowPrecision();
    EXPECT_LE(OS::MilSecLowPrecision(), OS::Milliseconds());
    EXPECT_GE(OS::MilSecLowPrecision(), s64First);
}

namespace
{
// Counts the ends of its waits: by wake (false) and by stop (true).
class WaitingThread : public OSThread
{
  public:
    // Stops and joins the thread before the atomic members it writes are destroyed.
    ~WaitingThread() override { StopAndWaitForThread(); }
    // Each false return from a wait counts as one wake; the loop ends on the first true return, a
    // stop.
    void Entry() override
    {
        while (!WaitForWake(0))
        {
            ++nWakes;
        }
        bStopped = true;
    }
    std::atomic<int> nWakes{0};
    std::atomic<bool> bStopped{false};
};

// Polls up to 500 times at 10 ms intervals, about 5 s, and returns one final check so a condition
// met at the end still passes.
template <class F> bool WaitUntil(F i_fnDone)
{
    for (int i = 0; i < 500 && !i_fnDone(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return i_fnDone();
}
} // namespace

TEST(OSThread, WaitForWakeEndsOnWakeOrStopAndATimedOneOnItsTime)
{
    WaitingThread objThread;
    objThread.Wake(); // before the thread waits: its first wait ends at once
    objThread.Start();
    ASSERT_TRUE(WaitUntil([&] { return objThread.nWakes.load() == 1; }));
    objThread.Wake();
    ASSERT_TRUE(WaitUntil([&] { return objThread.nWakes.load() == 2; }));
    // The count stays at 2 while no wake is sent, so a wait with 0 does not end by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(2, objThread.nWakes.load());
    objThread.SendStopRequest();
    ASSERT_TRUE(WaitUntil([&] { return objThread.bStopped.load(); }));

    WaitingThread objNotStarted;
    SInt64 s64Start = OS::Milliseconds();
    // The thread was never started; the wait runs on the test thread and, with no wake, returns
    // false after about 150 ms.
    EXPECT_FALSE(objNotStarted.WaitForWake(150));
    EXPECT_GE(OS::Milliseconds() - s64Start, 149);
}

TEST(MyAssertDeathTest, ReportsFileAndLineAndStops)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test binary
    // instead of a plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(KX_ASSERT(1 == 2), "_Assert: primitives_test.cpp, [0-9]+");
    // KX_ASSERTV also prints its value in parentheses after the file name and line.
    EXPECT_DEATH(KX_ASSERTV(1 == 2, 104), "_AssertV: primitives_test.cpp, [0-9]+ \\(104\\)");
    EXPECT_DEATH(MyAssert("broken"), "broken");
}
