// Server settings of castorserver, read at start-up from server.properties and version.properties and
// stored back to server.properties by the config commands.
#ifndef SERVERPROPERTY_H
#define SERVERPROPERTY_H

#include "OSHeaders.h"
#include "textparser.h"

#include <string>

enum
{
    SERVER_PROPERTY_USERS = 5,
};

class CServerProperty
{
  public:
    CServerProperty();
    static CServerProperty& GetInstance();

    // Parses the two files (an empty path is skipped) and takes their settings; false, after a log
    // line, when a given file cannot be parsed, leaving every setting at its default.
    bool Init(const std::string& i_strPath, const std::string& i_strVersionPath);
    // Copies the settings the two parsers hold into the fields and logs them (passwords left out).
    void ReadConfInfo();
    // Replaces server.properties with the current settings (mode 0600: it holds passwords); false when
    // it was not written now (the delayed file writer then keeps the text, CFileWriteTimer::WriteNow).
    bool Store();

    bool SetAdminPassWord(const char* i_pszPassWord);
    bool SetAdminTelnetPassWord(const char* i_pszPassWord);
    bool SetHtmlLog(const std::string& i_strValue);
    bool SetUserSceneNote(const std::string& i_strValue);
    bool SetTelnetAliasStatus(const std::string& i_strValue);
    bool SetUartAliasStatus(const std::string& i_strValue);
    bool SetSshServiceStatus(const std::string& i_strValue);
    bool SetWorkMode(const std::string& i_strValue);
    // Slot 0 to 4; any other index changes nothing and gives false.
    bool SetUser(SInt32 i_s32Index, const std::string& i_strName, const std::string& i_strPassWord);
    // True when a user slot other than i_s32Index holds exactly this name.
    bool IsUserNameUsed(SInt32 i_s32Index, const std::string& i_strName) const;

    std::string GetTelnetAliasStatus() const { return m_strTelnetAliasStatus; }
    std::string GetUartAliasStatus() const { return m_strUartAliasStatus; }
    std::string GetSshServiceStatus() const { return m_strSshServiceStatus; }
    std::string GetSystemVersion() const { return m_strSystemVersion; }
    std::string GetUserSceneNote() const { return m_strUserSceneNote; }
    std::string GetHtmlLog() const { return m_strHtmlLog; }
    std::string GetWorkMode() const { return m_strWorkMode; }
    // The five user names, each followed by one blank.
    std::string GetUserNames() const;

  private:
    std::string BuildStoreText(bool i_bHidePassWords) const;

    std::string m_strPath;
    std::string m_strApiVersion;
    std::string m_strSystemVersion;
    std::string m_strLogLevel;
    std::string m_strHtmlLog;
    std::string m_strUserSceneNote;
    std::string m_strAdminName;
    std::string m_strAdminPassWord;
    std::string m_strAdminTelnetPassWord;
    std::string m_astrUserName[SERVER_PROPERTY_USERS];
    std::string m_astrUserPassWord[SERVER_PROPERTY_USERS];
    std::string m_strTelnetAliasStatus;
    std::string m_strUartAliasStatus;
    std::string m_strSshServiceStatus;
    std::string m_strWorkMode;
    SInt32 m_s32RefreshDevicelistInterval;
    SInt32 m_s32LightInterval;
    SInt32 m_s32TcpMaxConnectionSize;
    CTextParser m_objTextParser;
    CTextParser m_objVersionConf;
};

// Loads the global settings at start-up (CServerProperty::Init on the global instance).
bool InitServerProperty(const std::string& i_strPath, const std::string& i_strVersionPath);

#endif
