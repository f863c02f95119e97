// Configuration of kxcmdserver: the XML configuration store on tinyxml2 (CONFIGURATION / section /
// PARAM NAME= TYPE=), the device-search settings of param.xml and the shell login of kxcmdserver.xml.
#ifndef KXCMD_CONFIGOPT_H
#define KXCMD_CONFIGOPT_H

#include "OSHeaders.h"

#include <string>
#include <tinyxml2.h>

#define KXCMD_PARAM_XML "/usr/local/etc/param.xml"
#define KXCMD_SERVER_XML "/usr/local/etc/kxcmdserver.xml"
#define KXCMD_LOG_CONF "/usr/local/etc/kxcmdserver.conf"
#define KXCMD_VERSION "v8.6.2.1"

// One configuration file, locked (flock, exclusive, on "<file>.lock" so that the lock outlives the
// rename of a save) from Load until the store is destroyed. Used by one thread for the length of one
// read or update.
class CXmlConfig
{
  public:
    explicit CXmlConfig(const char* i_pszPath);
    ~CXmlConfig();
    CXmlConfig(const CXmlConfig&) = delete;
    CXmlConfig& operator=(const CXmlConfig&) = delete;

    // Locks and parses the file; a file that is missing or does not parse leaves the empty skeleton
    // "<CONFIGURATION></CONFIGURATION>". Returns the tinyxml2 error code.
    SInt32 Load();
    // 1 and the value in o_pszBuf when CONFIGURATION/section/PARAM[NAME=name] has a text shorter than
    // i_u32Size characters, else 0.
    SInt32 GetParam(const char* i_pszSection, const char* i_pszName, char* o_pszBuf, UInt32 i_u32Size);
    // Creates what is missing and sets TYPE and the text. 1 done, 0 when an element cannot be made.
    SInt32 SetParam(const char* i_pszSection, const char* i_pszName, const char* i_pszType,
                    const char* i_pszText);
    // Replaces the file with the document (temporary file, fsync, rename; a new file gets mode 0600).
    // A file that did not parse at Load is first kept aside as "<file>.bad". Returns the tinyxml2
    // error code.
    SInt32 Save();
    // After a Load that found no file: creates it empty (atomically, mode 0600, as Save writes).
    // Returns the tinyxml2 error code.
    SInt32 CreateEmpty();
    static const char* ErrorName(SInt32 i_s32Code);

  private:
    char m_szPath[256];
    tinyxml2::XMLDocument m_doc;
    int m_nLockFd;
    bool m_bUnparsable; // the file has text that did not parse
};

// Device-search settings, "eth1", "true", "true" until ReadSearchSettings replaces them.
extern std::string g_strSearchEth;
extern std::string g_strSearchMulti;
extern std::string g_strSearchBroadcast;

// Reads the three CHANNEL_1 keys of param.xml; each missing (or too long) key gets its default, which
// is written back to the file at once.
void ReadSearchSettings(const char* i_pszPath);

// Login of the device shells: "root" without a password unless kxcmdserver.xml sets LOGIN/user and
// LOGIN/password. The password is never logged.
// Creates the file empty when it is missing (kxcmdserver.xml: every key then has its default).
void CreateConfigIfMissing(const char* i_pszPath);

extern std::string g_strLoginUser;
extern std::string g_strLoginPassword;
void ReadLoginSettings(const char* i_pszPath);

#endif
