// Link LED: the mode table, applied every 200 ms by the LED thread, and the sysfs value file.
#include "linkled.h"

#include "OSMutex.h"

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

OSMutex s_mtxLED;
SInt32 s_s32Mode = -2;
CLinkLED* s_pLED = nullptr;
std::mutex s_mtxStart;
std::string s_strFirstPath = "/sys/class/gpio/gpio53/value";
std::string s_strSecondPath = "/sys/class/gpio/gpio113/value";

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
    if (s_pLED != nullptr)
    {
        return;
    }
    s_pLED = new CLinkLED();
    s_pLED->OSThread::Start();
}

void CLinkLED::SetMode(UInt32 i_u32Mode)
{
    OSMutexLocker objLock(&s_mtxLED);
    s_s32Mode = SInt32(i_u32Mode);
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
        OSThread::Sleep(kStepMs);
    }
}

CLinkLED::~CLinkLED()
{
    Write(0);
}
