// Link LED: a plain thread that drives the board's activity LED through its sysfs GPIO value file in
// steps of 200 ms according to a mode (6: one short blink on every API request).
#ifndef LINKLED_H
#define LINKLED_H

#include "OSHeaders.h"
#include "OSThread.h"

#include <functional>
#include <string>

class CLinkLED : public OSThread
{
  public:
    // Writes one value to the LED (Write, or a recorder in tests).
    typedef std::function<void(int)> FN_Write;

    // Creates and starts the thread, once (system manager initialisation).
    static void Start();
    // Sets the mode for the next step; callable whether the thread runs or not.
    static void SetMode(UInt32 i_u32Mode);
    static SInt32 GetMode();
    // Writes 0, 1, 0, 1 with 500 ms after each write, on the caller's thread.
    static void Flash();
    // Opens the value file, writes the value as decimal text, closes it.
    static void Write(int i_s32Value);

    // One step of the mode table at tick i_u64Tick; mode 6 blinks and leaves io_s32Mode at 0.
    static void ApplyMode(SInt32& io_s32Mode, UInt64 i_u64Tick, const FN_Write& i_fnWrite);
    // Modes whose steps write nothing (-2 and unknown ones).
    static bool IsQuietMode(SInt32 i_s32Mode);

    // The value files, gpio53 first; tests point them into their own folder.
    static void SetValuePaths(const std::string& i_strFirst, const std::string& i_strSecond);

    ~CLinkLED() override;
    void Entry() override;

  private:
    CLinkLED() = default;
    void Step();

    UInt64 m_u64Tick = 0;
};

#endif
