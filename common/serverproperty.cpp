// Server settings: defaults, reading from the two properties files, storing server.properties.
#include "serverproperty.h"

#include "filewritetimer.h"
#include "kxlog.h"
#include "textutils.h"

#include <ctime>

#ifndef KX_DEFAULT_ADMIN_NAME
// A build may define its own default admin name; the file's adminName replaces it when present.
#define KX_DEFAULT_ADMIN_NAME "admin"
#endif
#ifndef KX_DEFAULT_PASSWORD
// Default admin password, replaced at build time or by the file's adminPassWord key.
#define KX_DEFAULT_PASSWORD "tulpa"
#endif

namespace
{
std::string TimeText()
{
    // localtime_r fills the caller's struct instead of shared static storage.
    time_t tNow = time(nullptr);
    struct tm stTm;
    localtime_r(&tNow, &stTm);
    char szTime[64];
    // Weekday, month, day, time and year, written as the comment line under "#Store".
    strftime(szTime, sizeof(szTime), "%a %b %d %H:%M:%S %Y", &stTm);
    return szTime;
}

void TakeIfPresent(const CTextParser& i_objParser, const std::string& i_strKey, std::string& io_strField)
{
    // A missing key leaves the field at its default; a key that is present but empty sets the
    // field to empty.
    if (i_objParser.Has(i_strKey))
    {
        io_strField = i_objParser.Get(i_strKey);
    }
}
} // namespace

// These defaults stay when a key is absent; the three intervals are never read from a file here,
// only logged.
CServerProperty::CServerProperty()
    : m_strApiVersion("v1.2"), m_strSystemVersion("v3.1.6"), m_strLogLevel("ALL"), m_strHtmlLog("true"),
      m_strUserSceneNote("null"), m_strAdminName(KX_DEFAULT_ADMIN_NAME),
      m_strAdminPassWord(KX_DEFAULT_PASSWORD), m_strTelnetAliasStatus("on"), m_strUartAliasStatus("on"),
      m_strSshServiceStatus("on"), m_strWorkMode("1"), m_s32RefreshDevicelistInterval(10000),
      m_s32LightInterval(20), m_s32TcpMaxConnectionSize(10)
{
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        // Unused slots hold the text "null", which IsUserNameUsed and GetUserNames treat like any
        // other name.
        m_astrUserName[i] = "null";
        m_astrUserPassWord[i] = "null";
    }
}

CServerProperty& CServerProperty::GetInstance()
{
    // Built on first use, and the same object is returned on every call.
    static CServerProperty s_objInstance;
    return s_objInstance;
}

bool InitServerProperty(const std::string& i_strPath, const std::string& i_strVersionPath)
{
    return CServerProperty::GetInstance().Init(i_strPath, i_strVersionPath);
}

bool CServerProperty::Init(const std::string& i_strPath, const std::string& i_strVersionPath)
{
    // Kept before parsing, so Store writes to this path even when parsing fails below.
    m_strPath = i_strPath;
    if (!i_strPath.empty() && !m_objTextParser.Parse(i_strPath))
    {
        LOG_ERROR("m_objTextParser parse [%s] failed", i_strPath.c_str());
        return false;
    }
    // When only this file fails, the main file has already been parsed, but ReadConfInfo is not
    // run, so every field keeps its default.
    if (!i_strVersionPath.empty() && !m_objVersionConf.Parse(i_strVersionPath))
    {
        LOG_ERROR("m_objVersionConf parse [%s] failed", i_strVersionPath.c_str());
        return false;
    }
    ReadConfInfo();
    return true;
}

void CServerProperty::ReadConfInfo()
{
    // The version keys are taken only from the version file; the same keys in server.properties
    // are ignored.
    TakeIfPresent(m_objVersionConf, "api_version", m_strApiVersion);
    TakeIfPresent(m_objVersionConf, "system_version", m_strSystemVersion);
    TakeIfPresent(m_objTextParser, "log_level", m_strLogLevel);
    TakeIfPresent(m_objTextParser, "html_log", m_strHtmlLog);
    TakeIfPresent(m_objTextParser, "userSceneNote", m_strUserSceneNote);
    TakeIfPresent(m_objTextParser, "adminName", m_strAdminName);
    TakeIfPresent(m_objTextParser, "adminPassWord", m_strAdminPassWord);
    TakeIfPresent(m_objTextParser, "adminTelnetPassWord", m_strAdminTelnetPassWord);
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        // Keys count from 1: slot 0 reads userName1 and userPassWord1.
        TakeIfPresent(m_objTextParser, "userName" + std::to_string(i + 1), m_astrUserName[i]);
        TakeIfPresent(m_objTextParser, "userPassWord" + std::to_string(i + 1), m_astrUserPassWord[i]);
    }
    TakeIfPresent(m_objTextParser, "telnet_alias_status", m_strTelnetAliasStatus);
    TakeIfPresent(m_objTextParser, "uart_alias_status", m_strUartAliasStatus);
    TakeIfPresent(m_objTextParser, "ssh_service_status", m_strSshServiceStatus);
    TakeIfPresent(m_objTextParser, "work_mode", m_strWorkMode);

    // Only the names go into the log line; no password field is passed to it.
    std::string strUsers;
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        strUsers += " userName" + std::to_string(i + 1) + "<" + m_astrUserName[i] + ">";
    }
    LOG_INFO(
        "server property api_version<%s> system_version<%s> log_level<%s> html_log<%s> userSceneNote<%s> "
        "adminName<%s>%s telnet_alias_status<%s> uart_alias_status<%s> ssh_service_status<%s> work_mode<%s> "
        "refresh_devicelist_interval<%d> light_interval<%d> tcp_max_connection_size<%d>",
        m_strApiVersion.c_str(), m_strSystemVersion.c_str(), m_strLogLevel.c_str(), m_strHtmlLog.c_str(),
        m_strUserSceneNote.c_str(), m_strAdminName.c_str(), strUsers.c_str(), m_strTelnetAliasStatus.c_str(),
        m_strUartAliasStatus.c_str(), m_strSshServiceStatus.c_str(), m_strWorkMode.c_str(),
        m_s32RefreshDevicelistInterval, m_s32LightInterval, m_s32TcpMaxConnectionSize);
}

std::string CServerProperty::BuildStoreText(bool i_bHidePassWords) const
{
    // Line breaks are stripped from the value only; the key is written as given.
    auto Line = [](const std::string& i_strKey, const std::string& i_strValue)
    {
        // A line break inside a value would start a line of its own in the file.
        return i_strKey + "=" + RemoveChar(RemoveChar(i_strValue, '\n'), '\r') + "\n";
    };
    // When hiding, the key is still written with an empty value, so the logged text has the same
    // lines as the file.
    auto Secret = [&](const std::string& i_strKey, const std::string& i_strValue)
    { return Line(i_strKey, i_bHidePassWords ? std::string() : i_strValue); };
    // Both header lines begin with '#'.
    std::string strText = "#Store\n# " + TimeText() + "\n";
    strText += Line("api_version", m_strApiVersion);
    strText += Line("system_version", m_strSystemVersion);
    strText += Line("log_level", m_strLogLevel);
    strText += Line("html_log", m_strHtmlLog);
    strText += Line("userSceneNote", m_strUserSceneNote);
    strText += Line("adminName", m_strAdminName);
    strText += Secret("adminPassWord", m_strAdminPassWord);
    strText += Secret("adminTelnetPassWord", m_strAdminTelnetPassWord);
    // Each slot writes its name line, then its password line, from userName1 to userName5.
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        strText += Line("userName" + std::to_string(i + 1), m_astrUserName[i]);
        strText += Secret("userPassWord" + std::to_string(i + 1), m_astrUserPassWord[i]);
    }
    strText += Line("telnet_alias_status", m_strTelnetAliasStatus);
    strText += Line("uart_alias_status", m_strUartAliasStatus);
    strText += Line("ssh_service_status", m_strSshServiceStatus);
    strText += Line("work_mode", m_strWorkMode);
    return strText;
}

bool CServerProperty::Store()
{
    if (m_strPath.empty())
    {
        return false;
    }
    // At once, as the command that changed a setting expects; a write the disk refuses is kept and tried
    // again by the delayed file writer, still 0600.
    bool bOk = CFileWriteTimer::WriteNow(m_strPath, BuildStoreText(false), 0600);
    // The text is built a second time with passwords blanked for the log only; its time line may
    // differ from the stored one.
    LOG_INFO("write serverproperty[%s]:[%s]", m_strPath.c_str(), BuildStoreText(true).c_str());
    return bOk;
}

bool CServerProperty::SetAdminPassWord(const char* i_pszPassWord)
{
    // A null pointer stores an empty password.
    m_strAdminPassWord = i_pszPassWord ? i_pszPassWord : "";
    return true;
}

bool CServerProperty::SetAdminTelnetPassWord(const char* i_pszPassWord)
{
    m_strAdminTelnetPassWord = i_pszPassWord ? i_pszPassWord : "";
    return true;
}

// Like the other setters, this only changes the field; nothing reaches the file until Store is
// called.
bool CServerProperty::SetHtmlLog(const std::string& i_strValue)
{
    m_strHtmlLog = i_strValue;
    return true;
}

bool CServerProperty::SetUserSceneNote(const std::string& i_strValue)
{
    m_strUserSceneNote = i_strValue;
    return true;
}

bool CServerProperty::SetTelnetAliasStatus(const std::string& i_strValue)
{
    m_strTelnetAliasStatus = i_strValue;
    return true;
}

bool CServerProperty::SetUartAliasStatus(const std::string& i_strValue)
{
    m_strUartAliasStatus = i_strValue;
    return true;
}

bool CServerProperty::SetSshServiceStatus(const std::string& i_strValue)
{
    m_strSshServiceStatus = i_strValue;
    return true;
}

bool CServerProperty::SetWorkMode(const std::string& i_strValue)
{
    m_strWorkMode = i_strValue;
    return true;
}

bool CServerProperty::SetUser(SInt32 i_s32Index, const std::string& i_strName,
                              const std::string& i_strPassWord)
{
    // Only slots 0 to 4 are valid; fields are left unchanged when the range check fails.
    if (i_s32Index < 0 || i_s32Index >= SERVER_PROPERTY_USERS)
    {
        return false;
    }
    m_astrUserName[i_s32Index] = i_strName;
    m_astrUserPassWord[i_s32Index] = i_strPassWord;
    return true;
}

bool CServerProperty::IsUserNameUsed(SInt32 i_s32Index, const std::string& i_strName) const
{
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        // The caller's own slot is skipped, so storing a user again under its current name is not
        // a clash.
        if (i != i_s32Index && m_astrUserName[i] == i_strName)
        {
            return true;
        }
    }
    return false;
}

std::string CServerProperty::GetUserNames() const
{
    std::string strNames;
    for (int i = 0; i < SERVER_PROPERTY_USERS; ++i)
    {
        // Every name is followed by a blank, the last one too.
        strNames += m_astrUserName[i] + " ";
    }
    return strNames;
}
