// Link LED: the mode table, applied every 200 ms by the LED thread (which sleeps while the mode writes
// nothing), and the sysfs value file.
#include "linkled.h"

#include "OS.h"
#include "OSMutex.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace
{
const UInt32 kStepMs = 200;
const UInt32 kBlinkMs = 50;
const UInt32 kFlashMs = 500;

// The LED thread runs until the process ends: what it reads is never destroyed.
OSMutex& s_mtxLED = *new OSMutex();
SInt32 s_s32Mode = -2;
std::atomic<CLinkLED*> s_pLED{nullptr};
std::mutex s_mtxStart;
std::string& s_strFirstPath = *new std::string("/sys/class/gpio/gpio53/value");
std::string& s_strSecondPath = *new std::string("/sys/class/gpio/gpio113/value");

// Writes v when the tick is at the on or off phase of a period.
void Periodic(UInt64 i_u64Tick, UInt64 i_u64Period, UInt64 i_u64Off, const CLinkLED::FN_Write& i_fnWrite)
{
    UInt64 u64Phase = i_u64Tick % i_u64Period;
    if (u64Phase == 0)
    {
        i_fnWrite(1);
    }
    else if (u64Phase == i_u64Off)
    {
        i_fnWrite(0);
    }
}
} // namespace

void CLinkLED::SetValuePaths(const std::string& i_strFirst, const std::string& i_strSecond)
{
    OSMutexLocker objLock(&s_mtxLED);
    s_strFirstPath = i_strFirst;
    s_strSecondPath = i_strSecond;
}

void CLinkLED::Start()
{
    std::lock_guard<std::mutex> objLock(s_mtxStart);
    if (s_pLED.load() != nullptr)
    {
        return;
    }
    CLinkLED* pLED = new CLinkLED();
    s_pLED.store(pLED);
    pLED->OSThread::Start();
}

void CLinkLED::SetMode(UInt32 i_u32Mode)
{
    {
        OSMutexLocker objLock(&s_mtxLED);
        s_s32Mode = SInt32(i_u32Mode);
    }
    CLinkLED* pLED = s_pLED.load();
    if (pLED != nullptr)
    {
        pLED->Wake();
    }
}

SInt32 CLinkLED::GetMode()
{
    OSMutexLocker objLock(&s_mtxLED);
    return s_s32Mode;
}

void CLinkLED::Flash()
{
    for (int s32Value : {0, 1, 0, 1})
    {
        Write(s32Value);
        OSThread::Sleep(kFlashMs);
    }
}

void CLinkLED::Write(int i_s32Value)
{
    std::string strPath;
    {
        OSMutexLocker objLock(&s_mtxLED);
        strPath = access(s_strFirstPath.c_str(), F_OK) == 0 ? s_strFirstPath : s_strSecondPath;
    }
    FILE* pFile = fopen(strPath.c_str(), "w");
    if (pFile == nullptr)
    {
        printf("failed to open %s, error <%s>\n", strPath.c_str(), strerror(errno));
        fflush(stdout);
        return;
    }
    fprintf(pFile, "%d", i_s32Value);
    fclose(pFile);
}

void CLinkLED::ApplyMode(SInt32& io_s32Mode, UInt64 i_u64Tick, const FN_Write& i_fnWrite)
{
    switch (io_s32Mode)
    {
    case -1:
        i_fnWrite(0);
        break;
    case 0:
        i_fnWrite(1);
        break;
    case 1:
        i_fnWrite(i_u64Tick % 2 == 0 ? 1 : 0);
        break;
    case 2:
        Periodic(i_u64Tick, 11, 10, i_fnWrite);
        break;
    case 3:
        Periodic(i_u64Tick, 11, 1, i_fnWrite);
        break;
    case 4:
        Periodic(i_u64Tick, 20, 10, i_fnWrite);
        break;
    case 5:
        Periodic(i_u64Tick, 50, 25, i_fnWrite);
        break;
    case 6:
        i_fnWrite(0);
        OSThread::Sleep(kBlinkMs);
        i_fnWrite(1);
        io_s32Mode = 0;
        break;
    default: // -2 and unknown modes leave the LED as it is
        break;
    }
}

bool CLinkLED::IsQuietMode(SInt32 i_s32Mode)
{
    return i_s32Mode < -1 || i_s32Mode > 6;
}

void CLinkLED::Step()
{
    ++m_u64Tick;
    SInt32 s32Mode = GetMode();
    SInt32 s32Next = s32Mode;
    ApplyMode(s32Next, m_u64Tick, Write);
    if (s32Next != s32Mode)
    {
        // The blink ends in mode 0 unless a newer mode was set meanwhile.
        OSMutexLocker objLock(&s_mtxLED);
        if (s_s32Mode == s32Mode)
        {
            s_s32Mode = s32Next;
        }
    }
}

void CLinkLED::Entry()
{
    while (!IsStopRequested())
    {
        Step();
        if (!IsQuietMode(GetMode()))
        {
            OSThread::Sleep(kStepMs);
            continue;
        }
        // A mode that writes nothing: no steps until the mode is set again. The next step then comes at
        // the 200 ms mark it would have had, with the tick counted as if every step had run.
        SInt64 s64Start = OS::Milliseconds();
        if (WaitForWake(0))
        {
            break;
        }
        SInt64 s64Elapsed = OS::Milliseconds() - s64Start;
        UInt64 u64Steps = UInt64(s64Elapsed / kStepMs) + 1;
        m_u64Tick += u64Steps - 1;
        OSThread::Sleep(UInt32(SInt64(u64Steps * kStepMs) - s64Elapsed));
    }
}

CLinkLED::~CLinkLED()
{
    Write(0);
}
