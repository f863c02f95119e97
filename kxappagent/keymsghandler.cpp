// Keys and key managers of the two keypads.
#include "keymsghandler.h"

#include "OS.h"
#include "StringUtils.h"
#include "keylogic.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "textutils.h"

namespace
{
const char* const kKeyFile1 = "/usr/local/etc/key1.conf";
const char* const kKeyFile2 = "/usr/local/etc/key2.conf";

// Published once their table is filled: lines may arrive while the managers are being made.
std::atomic<CKeyMgr*> g_pKeyMgr1{nullptr};
// Both are null until CreateKeyMgrs stores them, and HandleKeyMsg drops lines until then.
std::atomic<CKeyMgr*> g_pKeyMgr2{nullptr};
} // namespace

// The release gap is 100 ms until Start sets the keypad's value.
CKey::CKey() : m_s64LastDown(0), m_s64FirstDown(0), m_s64ReleaseGap(100), m_bLongSent(false) {}

void CKey::Start(SInt64 i_s64ReleaseGap)
{
    {
        OSMutexLocker locker(&m_mtx);
        m_s64ReleaseGap = i_s64ReleaseGap;
    }
    // The first run finds no press, so Run returns 0 and the key waits for a signal.
    Signal(kStartEvent);
}

Bool16 CKey::IsLongPressLocked(SInt64 /*i_s64Now*/) const
{
    // Measured between report times, not against the current time, so a held key must keep
    // reporting to become long. For example, reports at 0 and 1500 ms pass the 1499 ms limit. The
    // parameter is unused.
    return m_s64FirstDown > 0 && m_s64LastDown - m_s64FirstDown > kLongPressMs;
}

Bool16 CKey::IsPressed()
{
    OSMutexLocker locker(&m_mtx);
    return m_s64FirstDown != 0;
}

// The events go out under the key's lock, so a key's events keep their order whichever thread
// sees them first.
void CKey::KeyDown()
{
    OSMutexLocker locker(&m_mtx);
    SInt64 s64Now = OS::Milliseconds();
    m_s64LastDown = s64Now;
    // Repeated reports during a hold only move the last-report time; the down event goes out once
    // per press.
    if (m_s64FirstDown != 0)
    {
        return;
    }
    m_s64FirstDown = s64Now;
    m_bLongSent = false;
    CKeyLogic::ProcessKeyEvent(m_strName, CKeyLogic::kKeyDown);
    // Wakes the idle task so that Run ticks every 30 ms while the key is held.
    Signal(kStartEvent); // the key ticks while it is pressed
}

Bool16 CKey::Tick()
{
    OSMutexLocker locker(&m_mtx);
    if (m_s64FirstDown <= 0)
    {
        return false;
    }
    SInt64 s64Now = OS::Milliseconds();
    if (!m_bLongSent && IsLongPressLocked(s64Now))
    {
        m_bLongSent = true;
        CKeyLogic::ProcessKeyEvent(m_strName, CKeyLogic::kKeyLongPress);
    }
    // A release is inferred when no report has come for the release gap: with a 100 ms gap and the
    // last report at 1000, a tick at or after 1100 ends the press. A click goes out only if no
    // long press did.
    if (s64Now - m_s64LastDown >= m_s64ReleaseGap)
    {
        if (!m_bLongSent)
        {
            CKeyLogic::ProcessKeyEvent(m_strName, CKeyLogic::kKeyClick);
        }
        m_bLongSent = false;
        m_s64FirstDown = 0;
        m_s64LastDown = 0;
    }
    // False after a release, so Run returns 0 and the task idles until the next KeyDown signal.
    return m_s64FirstDown > 0;
}

Bool16 CKey::ScanLongPress()
{
    // Tick can also send the long press; m_bLongSent, read and set under the lock, lets it go out
    // only once per press.
    OSMutexLocker locker(&m_mtx);
    if (m_s64FirstDown == 0 || m_bLongSent)
    {
        return false;
    }
    if (IsLongPressLocked(OS::Milliseconds()))
    {
        m_bLongSent = true;
        CKeyLogic::ProcessKeyEvent(m_strName, CKeyLogic::kKeyLongPress);
        // Returns false once the long press is sent, so the manager stops scanning this key.
        return false;
    }
    return true;
}

SInt64 CKey::Run()
{
    // Returning -1 on kill ends the task.
    if (GetEvents() & kKillEvent)
    {
        return -1;
    }
    // An idle key waits for its next report: two dozen keys ticking every 30 ms for nothing would
    // keep the pool's threads on their timers while a busy machine delays the serial line's reads.
    return Tick() ? SInt64(kTickMs) : SInt64(0);
}

std::vector<std::pair<std::string, std::string>> ParseKeyFile(const std::string& i_strText)
{
    std::vector<std::pair<std::string, std::string>> vecKeys;
    for (const std::string& strRaw : CStringSplitter::Words(i_strText, "\n"))
    {
        // Every blank is removed, not just those at the ends: "1 2 = A B" becomes code "12" and
        // name "AB".
        std::string strLine = RemoveChar(RemoveChar(strRaw, '\r'), ' ');
        // The cut is at the first '=', so "a=b=c" gives code "a" and name "b=c".
        size_t pos = strLine.find('=');
        if (pos == std::string::npos)
        {
            continue;
        }
        std::string strCode = strLine.substr(0, pos);
        std::string strName = strLine.substr(pos + 1);
        if (!strCode.empty() && !strName.empty())
        {
            vecKeys.emplace_back(strCode, strName);
        }
    }
    return vecKeys;
}

bool CKeyMgr::Init(const char* i_pszFile, SInt64 i_s64ReleaseGap)
{
    std::string strText;
    // A missing file and an empty file both fail Init, leaving the manager with no keys.
    StringUtils::FileToString(i_pszFile, strText);
    if (strText.empty())
    {
        LOG_ERROR("CKeyMgr Init failed <%s>.", i_pszFile);
        return false;
    }
    for (const auto& entry : ParseKeyFile(strText))
    {
        CKey* pKey = new CKey();
        pKey->SetName(entry.second);
        pKey->Start(i_s64ReleaseGap);
        // A code seen again replaces the earlier key, which keeps running unused.
        m_mapKeys[entry.first] = pKey;
        LOG_INFO("CKeyMgr Init <%s> add key <%s:%s>.", i_pszFile, entry.first.c_str(), entry.second.c_str());
    }
    // From here on the manager's Run scans every 100 ms.
    Signal(kStartEvent);
    return true;
}

void CKeyMgr::DoKeyDown(const std::string& i_strCode)
{
    auto it = m_mapKeys.find(i_strCode);
    if (it == m_mapKeys.end())
    {
        LOG_ERROR("CKeyMgr DoKeyDown find no key <%s>.", i_strCode.c_str());
        return;
    }
    if (it->second == nullptr)
    {
        LOG_ERROR("CKeyMgr DoKeyDown find null key <%s>.", i_strCode.c_str());
        return;
    }
    it->second->KeyDown();
    // Set after the report so that Scan keeps checking while this press may still become long.
    m_bKeyPressed = true;
}

void CKeyMgr::Scan()
{
    if (!m_bKeyPressed)
    {
        return;
    }
    bool bWaiting = false;
    for (auto& entry : m_mapKeys)
    {
        if (entry.second != nullptr && entry.second->ScanLongPress())
        {
            bWaiting = true;
        }
    }
    // Cleared only when no key is waiting for a long press; the next DoKeyDown sets it again.
    m_bKeyPressed = bWaiting;
}

SInt64 CKeyMgr::Run()
{
    if (GetEvents() & kKillEvent)
    {
        return -1;
    }
    Scan();
    return kScanMs;
}

void CreateKeyMgrs()
{
    // Keypad 1 uses a 100 ms release gap and keypad 2 a 150 ms gap. The manager is published even
    // when Init fails, and then it logs every code as unknown.
    if (g_pKeyMgr1.load() == nullptr)
    {
        CKeyMgr* pMgr = new CKeyMgr();
        pMgr->Init(kKeyFile1, 100);
        // Stored only after Init has filled the map and started the keys.
        g_pKeyMgr1.store(pMgr);
    }
    if (g_pKeyMgr2.load() == nullptr)
    {
        CKeyMgr* pMgr = new CKeyMgr();
        pMgr->Init(kKeyFile2, 150);
        g_pKeyMgr2.store(pMgr);
    }
}

void HandleKeyMsg(const std::string& i_strLine)
{
    CStringSplitter splitter(i_strLine);
    // Splits at blanks: "K 12" gives "K" and "12". A line of a single word is dropped.
    splitter.Split(" ", 0);
    if (splitter.Count() <= 1)
    {
        return;
    }
    CKeyMgr* pMgr = nullptr;
    if (splitter.Get(0) == "K")
    {
        pMgr = g_pKeyMgr1.load();
    }
    else if (splitter.Get(0) == "I")
    {
        pMgr = g_pKeyMgr2.load();
    }
    // Other first words, and keypads not yet made, are ignored.
    if (pMgr != nullptr)
    {
        pMgr->DoKeyDown(splitter.Get(1));
    }
}
