// Keys and key managers: the panel repeats a key line while a key is held; each CKey turns the
// reports of its code into the events down, click and long press, and each keypad's CKeyMgr maps
// codes to keys by its key file.
#ifndef KEYMSGHANDLER_H
#define KEYMSGHANDLER_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "Task.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CKey : public Task
{
  public:
    enum : SInt64
    {
        kTickMs = 30,
        kLongPressMs = 1499, // a press longer than this is a long press
    };

    CKey();
    ~CKey() override = default;

    void SetName(const std::string& i_strName) { m_strName = i_strName; }
    const std::string& GetName() const { return m_strName; }
    void Start(SInt64 i_s64ReleaseGap);
    // One report of the key's code.
    void KeyDown();
    // The manager's scan: sends the long press when due; true while the key still waits for it.
    Bool16 ScanLongPress();
    Bool16 IsPressed();
    SInt64 Run() override;

  private:
    // The caller holds m_mtx.
    Bool16 IsLongPressLocked(SInt64 i_s64Now) const;
    // True while the key is still pressed.
    Bool16 Tick();

    std::string m_strName;
    OSMutex m_mtx; // the times and the flag: reports, ticks and scans come on different threads
    SInt64 m_s64LastDown;
    SInt64 m_s64FirstDown;
    SInt64 m_s64ReleaseGap;
    Bool16 m_bLongSent;
};

class CKeyMgr : public Task
{
  public:
    enum : SInt64
    {
        kScanMs = 100,
    };

    CKeyMgr() : m_bKeyPressed(false) {}
    ~CKeyMgr() override = default;

    bool Init(const char* i_pszFile, SInt64 i_s64ReleaseGap);
    void DoKeyDown(const std::string& i_strCode);
    SInt64 Run() override;

  private:
    void Scan();

    std::map<std::string, CKey*> m_mapKeys; // filled by Init before the manager is published
    std::atomic<bool> m_bKeyPressed;
};

// The code=name lines of a key file: CR and blanks removed, cut at the first "=", lines without
// "=" or with an empty code or name left out; in file order (a later code replaces an earlier one).
std::vector<std::pair<std::string, std::string>> ParseKeyFile(const std::string& i_strText);

void CreateKeyMgrs();
// A "K" or "I" line: the code goes to keypad 1's or keypad 2's manager.
void HandleKeyMsg(const std::string& i_strLine);

#endif
