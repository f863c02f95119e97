// Configuration of kxcmdserver: XML configuration store, device-search settings and shell login.
#include "configopt.h"

#include "atomicfile.h"
#include "kxlog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tinyxml2;

// Defaults, kept until ReadSearchSettings or ReadLoginSettings finds a value in the file.
std::string g_strSearchEth = "eth1";
std::string g_strSearchMulti = "true";
std::string g_strSearchBroadcast = "true";
std::string g_strLoginUser = "root";
std::string g_strLoginPassword;

namespace
{
// What Load falls back to on any failure, so GetParam finds an empty root and SetParam builds
// under it.
const char kSkeleton[] = "<CONFIGURATION></CONFIGURATION>";

// The first match wins; after the first PARAM, each following sibling element is checked whatever
// its tag, so any element with a matching NAME attribute is returned.
XMLElement* FindParam(XMLElement* i_pSection, const char* i_pszName)
{
    for (XMLElement* p = i_pSection->FirstChildElement("PARAM"); p != nullptr; p = p->NextSiblingElement())
    {
        const char* pszName = p->Attribute("NAME");
        if (pszName != nullptr && std::strcmp(pszName, i_pszName) == 0)
        {
            return p;
        }
    }
    return nullptr;
}

// Appends the file's bytes and returns true only at a clean end of file, retrying reads cut by a
// signal; o_pbMissing is set only when open fails, true just for a file that does not exist.
bool ReadAll(const char* i_pszPath, std::string* o_pstrText, bool* o_pbMissing)
{
    int nFd = open(i_pszPath, O_RDONLY | O_CLOEXEC);
    if (nFd < 0)
    {
        *o_pbMissing = (errno == ENOENT);
        return false;
    }
    char buf[4096];
    for (;;)
    {
        ssize_t n = read(nFd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            close(nFd);
            return n == 0;
        }
        o_pstrText->append(buf, size_t(n));
    }
}
} // namespace

CXmlConfig::CXmlConfig(const char* i_pszPath)
    : m_doc(true, PRESERVE_WHITESPACE), m_nLockFd(-1), m_bUnparsable(false)
{
    std::strncpy(m_szPath, i_pszPath, sizeof(m_szPath) - 1);
    m_szPath[sizeof(m_szPath) - 1] = '\0';
}

CXmlConfig::~CXmlConfig()
{
    m_doc.Clear();
    // Closing the lock file releases the flock taken in Load, so the lock lasts the object's whole
    // life.
    if (m_nLockFd >= 0)
    {
        close(m_nLockFd);
    }
}

SInt32 CXmlConfig::Load()
{
    // Every reader holds the lock for the whole of its read (and write back).
    std::string strLock = std::string(m_szPath) + ".lock";
    // The lock file sits beside the configuration; flock blocks until other holders have closed
    // theirs, and if the lock file cannot be opened the read goes on unlocked.
    m_nLockFd = open(strLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_nLockFd >= 0)
    {
        flock(m_nLockFd, LOCK_EX);
    }
    else
    {
        LOG_WARN("lock file [%s] not available: %s", strLock.c_str(), strerror(errno));
    }
    std::string strText;
    bool bMissing = false;
    // A missing file gives XML_ERROR_FILE_NOT_FOUND; a zero-byte file reads fine and fails to
    // parse as an empty document; a read error mid-file gives XML_ERROR_FILE_READ_ERROR.
    SInt32 s32Err = ReadAll(m_szPath, &strText, &bMissing)
                        ? SInt32(m_doc.Parse(strText.data(), strText.size()))
                        : SInt32(bMissing ? XML_ERROR_FILE_NOT_FOUND : XML_ERROR_FILE_READ_ERROR);
    if (s32Err != XML_SUCCESS)
    {
        // Only text that was read but did not parse is marked, so Save sets it aside; a zero-byte
        // file, or a read error even after partial text, is simply overwritten.
        m_bUnparsable = !strText.empty() && s32Err != XML_ERROR_FILE_READ_ERROR;
        m_doc.Clear();
        m_doc.Parse(kSkeleton);
    }
    return s32Err;
}

SInt32 CXmlConfig::GetParam(const char* i_pszSection, const char* i_pszName, char* o_pszBuf, UInt32 i_u32Size)
{
    XMLElement* pRoot = m_doc.FirstChildElement("CONFIGURATION");
    XMLElement* pSection = pRoot ? pRoot->FirstChildElement(i_pszSection) : nullptr;
    XMLElement* pParam = pSection ? FindParam(pSection, i_pszName) : nullptr;
    const char* pszText = pParam ? pParam->GetText() : nullptr;
    // Fails, leaving o_pszBuf untouched, when the section, PARAM or its text is absent or the text
    // with its terminator does not fit: with i_u32Size 63, 62 characters is the most returned.
    if (pszText == nullptr || std::strlen(pszText) >= i_u32Size)
    {
        return 0;
    }
    std::memcpy(o_pszBuf, pszText, std::strlen(pszText) + 1);
    return 1;
}

SInt32 CXmlConfig::SetParam(const char* i_pszSection, const char* i_pszName, const char* i_pszType,
                            const char* i_pszText)
{
    // Builds root, section and PARAM as needed; the changes stay in memory until Save.
    XMLElement* pRoot = m_doc.FirstChildElement("CONFIGURATION");
    if (pRoot == nullptr)
    {
        pRoot = m_doc.NewElement("CONFIGURATION");
        m_doc.InsertEndChild(pRoot);
    }
    XMLElement* pSection = pRoot->FirstChildElement(i_pszSection);
    if (pSection == nullptr)
    {
        pSection = m_doc.NewElement(i_pszSection);
        if (pSection == nullptr || pRoot->InsertEndChild(pSection) == nullptr)
        {
            return 0;
        }
    }
    XMLElement* pParam = FindParam(pSection, i_pszName);
    if (pParam == nullptr)
    {
        pParam = m_doc.NewElement("PARAM");
        pParam->SetAttribute("NAME", i_pszName);
        pSection->InsertEndChild(pParam);
    }
    // TYPE is overwritten each time; a leading text node is replaced, otherwise the text is put
    // first, before any child elements.
    pParam->SetAttribute("TYPE", i_pszType);
    XMLNode* pFirst = pParam->FirstChild();
    if (pFirst != nullptr && pFirst->ToText() != nullptr)
    {
        pFirst->SetValue(i_pszText);
    }
    else
    {
        pParam->InsertFirstChild(m_doc.NewText(i_pszText));
    }
    return 1;
}

SInt32 CXmlConfig::Save()
{
    // Unparsable text is moved to path.bad before anything is written; if that rename fails
    // nothing is written, and once it succeeds later Saves write normally.
    if (m_bUnparsable)
    {
        // The user's text is kept for a look, never overwritten.
        std::string strBad = std::string(m_szPath) + ".bad";
        if (rename(m_szPath, strBad.c_str()) == 0)
        {
            LOG_ERROR("[%s] did not parse; kept as [%s]", m_szPath, strBad.c_str());
            m_bUnparsable = false;
        }
        else
        {
            LOG_ERROR("[%s] did not parse and cannot be kept aside (%s); not written", m_szPath,
                      strerror(errno));
            return XML_ERROR_FILE_COULD_NOT_BE_OPENED;
        }
    }
    XMLPrinter printer(nullptr, false);
    m_doc.Print(&printer);
    // CStrSize counts the terminator, so one is taken off: a printed size of 40 writes 39 bytes.
    size_t len = size_t(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    struct stat st;
    // An existing file keeps its mode; a new one is made owner-only.
    int nMode = stat(m_szPath, &st) == 0 ? ATOMICFILE_KEEP_MODE : 0600;
    if (!WriteFileAtomic(m_szPath, std::string(printer.CStr(), len), nMode))
    {
        return XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    }
    return XML_SUCCESS;
}

SInt32 CXmlConfig::CreateEmpty()
{
    struct stat st;
    if (stat(m_szPath, &st) == 0)
    {
        return XML_SUCCESS;
    }
    // The file may later hold the shell password: readable by its owner only.
    if (!WriteFileAtomic(m_szPath, "", 0600))
    {
        LOG_ERROR("[%s] missing and cannot be created: %s", m_szPath, strerror(errno));
        return XML_ERROR_FILE_COULD_NOT_BE_OPENED;
    }
    LOG_INFO("[%s] missing; created empty", m_szPath);
    return XML_SUCCESS;
}

const char* CXmlConfig::ErrorName(SInt32 i_s32Code)
{
    // Any code not listed here gives the unknown text.
    switch (i_s32Code)
    {
    case XML_SUCCESS:
        return "XML ok";
    case XML_NO_ATTRIBUTE:
        return "XML no attribute";
    case XML_WRONG_ATTRIBUTE_TYPE:
        return "XML wrong attribute type";
    case XML_ERROR_FILE_NOT_FOUND:
        return "XML file not found";
    case XML_ERROR_FILE_COULD_NOT_BE_OPENED:
        return "XML file could not be opened";
    case XML_ERROR_FILE_READ_ERROR:
        return "XML file read error";
    case XML_ERROR_PARSING_ELEMENT:
        return "XML parsing element failed";
    case XML_ERROR_PARSING_ATTRIBUTE:
        return "XML parsing attribute failed";
    case XML_ERROR_PARSING_TEXT:
        return "XML parsing text failed";
    case XML_ERROR_PARSING_CDATA:
        return "XML parsing CDATA failed";
    case XML_ERROR_PARSING_COMMENT:
        return "XML parsing comment failed";
    case XML_ERROR_PARSING_DECLARATION:
        return "XML parsing declaration failed";
    case XML_ERROR_PARSING_UNKNOWN:
        return "XML parsing unknown failed";
    case XML_ERROR_EMPTY_DOCUMENT:
        return "XML empty document";
    case XML_ERROR_MISMATCHED_ELEMENT:
        return "XML mismatched element";
    case XML_ERROR_PARSING:
        return "XML parsing failed";
    case XML_CAN_NOT_CONVERT_TEXT:
        return "XML can not convert text";
    case XML_NO_TEXT_NODE:
        return "XML no text node";
    default:
        return "XML unknown error";
    }
}

void ReadSearchSettings(const char* i_pszPath)
{
    struct T_Key
    {
        const char* pszName;
        const char* pszDefault;
        std::string* pstrSetting;
    };
    const T_Key aKeys[] = {{"device_search_eth", "eth1", &g_strSearchEth},
                           {"device_search_multi", "true", &g_strSearchMulti},
                           {"device_search_broadcast", "true", &g_strSearchBroadcast}};
    // Load's result is not checked: on a missing or bad file the skeleton is used and each default
    // is written back, with bad text first set aside by Save.
    CXmlConfig config(i_pszPath);
    config.Load();
    for (const T_Key& key : aKeys)
    {
        char szBuf[64] = {0};
        // Size 63 lets values of up to 62 characters through; a longer one counts as missing and
        // is replaced by the default in the file, with one Save per replaced key.
        if (config.GetParam("CHANNEL_1", key.pszName, szBuf, 63) == 0)
        {
            std::strcpy(szBuf, key.pszDefault);
            config.SetParam("CHANNEL_1", key.pszName, "string", key.pszDefault);
            config.Save();
        }
        *key.pstrSetting = szBuf;
    }
}

void CreateConfigIfMissing(const char* i_pszPath)
{
    CXmlConfig config(i_pszPath);
    // Only a file that does not exist is created; a file that fails to read or parse is left
    // alone.
    if (config.Load() == XML_ERROR_FILE_NOT_FOUND)
    {
        config.CreateEmpty();
    }
}

void ReadLoginSettings(const char* i_pszPath)
{
    CXmlConfig config(i_pszPath);
    SInt32 s32Err = config.Load();
    // Any Load failure keeps the defaults and writes nothing, unlike ReadSearchSettings.
    if (s32Err != XML_SUCCESS)
    {
        return;
    }
    char szBuf[64] = {0};
    // The user is taken only when present and non-empty; otherwise the default stays.
    if (config.GetParam("LOGIN", "user", szBuf, sizeof(szBuf)) == 1 && szBuf[0] != '\0')
    {
        g_strLoginUser = szBuf;
    }
    if (config.GetParam("LOGIN", "password", szBuf, sizeof(szBuf)) == 1)
    {
        g_strLoginPassword = szBuf;
        struct stat st;
        // 077 picks the group and other permission bits: mode 0644 gives 044 and a warning, 0600
        // gives 0 and none; with no password there is no check.
        if (!g_strLoginPassword.empty() && stat(i_pszPath, &st) == 0 && (st.st_mode & 077) != 0)
        {
            LOG_WARN("%s holds the shell password and is readable by others; it should be mode 0600",
                     i_pszPath);
        }
    }
    LOG_INFO("device shell login user <%s>%s", g_strLoginUser.c_str(),
             g_strLoginPassword.empty() ? "" : " with a password");
}
