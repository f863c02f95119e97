// Handler of the "config" commands: word handling, the set/get dispatch, the get rows and the
// machine operations after the reply.
#include "configcmdhandler.h"

#include "device_json.h"
#include "devicelist.h"
#include "devicenames.h"
#include "devicestatusjson.h"
#include "kxlog.h"
#include "linkled.h"
#include "mykxcmdlib.h"
#include "scene.h"
#include "serverproperty.h"
#include "stringsplitter.h"
#include "sysinfomgr.h"
#include "systemmanager.h"
#include "deviceproperties.h"

namespace
{
// Reported in the "config get version" reply, next to the system version read from the server
// property.
const char* const s_pszApiVersion = "v1.23";
const char* const s_pszServerVersion = "v8.6.2.1";
// Used when no device is online or the JSON build fails; the header line is followed by an empty
// "devices" array, so the reply always has the same shape.
const char* const s_pszNoDevices = "devices json info:\r\n{\r\n\t\"devices\":\r\n\t[]\r\n}\r\n";

// Selects the reply ProcessGet builds; each value is used by exactly one row of s_aGetRows and one
// case of its switch.
enum E_GetAction
{
    kGetVersion,
    kGetDeviceList,
    kGetTrueNameReplacement,
    kGetIpSetting,
    kGetIpSetting2,
    kGetAliasList,
    kGetAlias,
    kGetDevicesJson,
    kGetScenesJson,
    kGetAreasJson,
    kGetDeviceInfo,
    kGetUserSceneNote,
    kGetUserList,
    kGetHtmlLog,
    kGetDeviceStatus,
    kGetTelnetAlias,
    kGetUartAlias,
    kGetSshService,
    kGetWorkMode,
    kGetSysInfo,
};

// How a row's nWords is compared with the command's word count.
enum E_WordCount
{
    kCountAny,
    kCountExact,
    kCountAtLeast,
};

// One row of the get dispatch: word 2 (and word 3) and the word count the row needs.
struct T_GetRow
{
    // Word 2 must equal this text; word 1 is not tested because process only calls ProcessGet when
    // word 1 is "get".
    const char* pszWord2;
    // nullptr means word 3 is not tested, so rows like "devicelist" are told apart by word 2 and
    // the word count only.
    const char* pszWord3;
    E_WordCount eCount;
    // Ignored for kCountAny, which is why the version row stores 0.
    size_t nWords;
    E_GetAction eAction;
};

// Tested in this order; the first row that matches is carried out.
const T_GetRow s_aGetRows[] = {
    {"version", nullptr, kCountAny, 0, kGetVersion},
    {"devicelist", nullptr, kCountExact, 3, kGetDeviceList},
    {"truename_replacement", nullptr, kCountExact, 3, kGetTrueNameReplacement},
    {"ipsetting", nullptr, kCountExact, 3, kGetIpSetting},
    {"ipsetting2", nullptr, kCountExact, 3, kGetIpSetting2},
    {"name", nullptr, kCountExact, 3, kGetAliasList},
    {"name", nullptr, kCountExact, 4, kGetAlias},
    {"devicejsonstring", nullptr, kCountExact, 3, kGetDevicesJson},
    {"scenejsonstring", nullptr, kCountExact, 3, kGetScenesJson},
    {"areajsonstring", nullptr, kCountExact, 3, kGetAreasJson},
    {"device", "info", kCountAtLeast, 4, kGetDeviceInfo},
    {"userSceneNote", nullptr, kCountExact, 3, kGetUserSceneNote},
    {"userList", nullptr, kCountExact, 3, kGetUserList},
    {"htmlLog", nullptr, kCountExact, 3, kGetHtmlLog},
    {"device", "status", kCountAtLeast, 4, kGetDeviceStatus},
    {"telnet", "alias", kCountExact, 4, kGetTelnetAlias},
    {"rs-232", "alias", kCountExact, 4, kGetUartAlias},
    {"system", "sshservice", kCountExact, 4, kGetSshService},
    {"system", "workmode", kCountExact, 4, kGetWorkMode},
    {"system", "info", kCountExact, 4, kGetSysInfo},
};

// kCountAny leaves the switch through its break and returns true; for example, kCountAtLeast with
// need 4 gives true for 6 words and false for 3.
bool CountMatches(E_WordCount i_eCount, size_t i_nNeed, size_t i_nWords)
{
    switch (i_eCount)
    {
    case kCountExact:
        return i_nWords == i_nNeed;
    case kCountAtLeast:
        return i_nWords >= i_nNeed;
    case kCountAny:
        break;
    }
    return true;
}

// The index is checked first, so a row may test word 3 of a three-word command and simply get
// false instead of an out-of-range access.
bool WordAt(const std::vector<std::string>& i_vecWords, size_t i_nIndex, const char* i_pszWord)
{
    return i_nIndex < i_vecWords.size() && i_vecWords[i_nIndex] == i_pszWord;
}

// The count is tested first, then word 2, then word 3 only if the row names one. For example,
// "config get device status a" has 5 words: it fails the device/info row at word 3 and matches the
// device/status row further down.
bool Matches(const T_GetRow& i_stRow, const std::vector<std::string>& i_vecWords)
{
    if (!CountMatches(i_stRow.eCount, i_stRow.nWords, i_vecWords.size()))
    {
        return false;
    }
    if (!WordAt(i_vecWords, 2, i_stRow.pszWord2))
    {
        return false;
    }
    return i_stRow.pszWord3 == nullptr || WordAt(i_vecWords, 3, i_stRow.pszWord3);
}

// The result code of a refused command: the password rows always answer 0.
UInt32 RefusedResult(const std::vector<std::string>& i_vecWords)
{
    // Any command that is not a set command gets 2.
    if (!WordAt(i_vecWords, 1, "set"))
    {
        return 2;
    }
    if (WordAt(i_vecWords, 2, "webloginpasswd") || WordAt(i_vecWords, 2, "telnetpasswd"))
    {
        return 0;
    }
    // "config set delete telnetpasswd" with any number of extra words also answers 0, the same
    // result ProcessSet gives that branch.
    return WordAt(i_vecWords, 2, "delete") && WordAt(i_vecWords, 3, "telnetpasswd") ? 0 : 2;
}

// The words after word 3 of "config get device K ..." as one list; empty when there are none.
std::string FamilyQuery(const std::string& i_strKind, const std::vector<std::string>& i_vecNames)
{
    // An empty list gives an empty query, and GetDevicesInfo then skips the ExeCommand call for
    // that family.
    if (i_vecNames.empty())
    {
        return std::string();
    }
    // Rebuilds the four leading words so each family gets a complete command with only its own
    // names; kind "info" with names {"a","b"} gives "config get device info a b".
    std::string strQuery = "config get device " + i_strKind;
    for (const std::string& strName : i_vecNames)
    {
        strQuery += " " + strName;
    }
    return strQuery;
}
} // namespace

bool CConfigCmdHandler::WordIs(size_t i_nIndex, const char* i_pszWord) const
{
    return WordAt(m_vecWords, i_nIndex, i_pszWord);
}

bool CConfigCmdHandler::WordIsOneOf(size_t i_nIndex, const char* i_pszFirst, const char* i_pszSecond) const
{
    return WordIs(i_nIndex, i_pszFirst) || WordIs(i_nIndex, i_pszSecond);
}

// Only "config set device info" with at least four words is rewritten. m_strCmd keeps the received
// text, while m_strCmdEx and the re-split words hold the encoded form; DeviceRowText later
// forwards the kDeviceInfo row from m_strCmdEx.
void CConfigCmdHandler::Preprocess()
{
    if (m_vecWords.size() >= 4 && WordIs(1, "set") && WordIs(2, "device") && WordIs(3, "info"))
    {
        m_strCmdEx = EncodeQuotedPayload(m_strCmd);
        // Every later word index, including the ones DeviceRow tests, now refers to the encoded
        // text rather than the received one.
        m_vecWords = CStringSplitter::Words(m_strCmdEx, " ");
    }
}

void CConfigCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CConfigCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Every reply starts with result 2; in the code shown, it is set to 0 only by the version row
    // and by the password and session-alias set rows.
    io_stRspMsg.u32Result = 2;
    // "config" or "config get" alone has at most two words; this also guards the access to
    // m_vecWords[1] below.
    if (m_vecWords.size() <= 2)
    {
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        return;
    }
    if (!IsPlainCmdText())
    {
        // A line break would start a second command line on the device paths: nothing runs.
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        io_stRspMsg.u32Result = RefusedResult(m_vecWords);
        // The flag is also cleared on the failing ip4addr paths; here it is cleared so that a
        // refused line such as a "config set reboot" is not followed by the machine step.
        m_bPostprocess = 0;
        return;
    }
    if (m_vecWords[1] == "set")
    {
        ProcessSet(io_stRspMsg);
        return;
    }
    if (m_vecWords[1] == "get")
    {
        ProcessGet(io_stRspMsg);
        return;
    }
    // Any other word 1, such as "config list x", keeps result 2 with the unknown reply.
    io_stRspMsg.strRsp = kUnknownCmdRsp;
}

void CConfigCmdHandler::postprocess()
{
    // Only set commands have machine steps; with fewer than three words there is no word 2 to
    // test.
    if (m_vecWords.size() < 3 || m_vecWords[1] != "set")
    {
        return;
    }
    const std::string& strSub = m_vecWords[2];
    // The address rows reboot as well, after SetIpAddr has passed the new values to CSystemManager
    // during process.
    if (strSub == "reboot" || strSub == "ip4addr" || strSub == "ip4addr2")
    {
        CLinkLED::SetMode(UInt32(-1));
        CSystemManager::Reboot();
    }
    else if (strSub == "delete_all_devices_records")
    {
        // Each branch changes the LED mode before its final Reboot or Shutdown call, and the
        // deletions come before the reboot.
        CLinkLED::Flash();
        CSystemManager::DeleteSysConfigFile();
        CLinkLED::SetMode(UInt32(-1));
        CSystemManager::Reboot();
    }
    else if (strSub == "restorefactory")
    {
        CLinkLED::Flash();
        // Factory reset comes first, then the config file is deleted, then the machine reboots.
        CSystemManager::ResetFactory();
        CSystemManager::DeleteSysConfigFile();
        CLinkLED::SetMode(UInt32(-1));
        CSystemManager::Reboot();
    }
    else if (strSub == "shutdown")
    {
        CLinkLED::SetMode(UInt32(-1));
        CSystemManager::Shutdown();
    }
}

bool CConfigCmdHandler::RunsMachineSequence() const
{
    // The two steps whose deleted files and reset script pending changes must not be written over.
    return WordIs(1, "set") && WordIsOneOf(2, "restorefactory", "delete_all_devices_records");
}

void CConfigCmdHandler::ProcessGet(T_RspMsg& io_stRspMsg)
{
    // Fetched once for all rows that read stored settings.
    const CServerProperty& objProperty = CServerProperty::GetInstance();
    // When no row matches, for example "config get name a b" with five words, the loop ends and
    // the unknown reply is used.
    for (const T_GetRow& stRow : s_aGetRows)
    {
        if (!Matches(stRow, m_vecWords))
        {
            continue;
        }
        std::string& strRsp = io_stRspMsg.strRsp;
        switch (stRow.eAction)
        {
        case kGetVersion:
            strRsp = std::string("API version: ") + s_pszApiVersion +
                     "\r\nSystem version: " + objProperty.GetSystemVersion() + "(" + s_pszServerVersion + ")";
            // Only this row sets result 0 here; the other rows keep 2 unless their helper changes
            // it.
            io_stRspMsg.u32Result = 0;
            break;
        case kGetDeviceList:
            GetDeviceList(io_stRspMsg);
            break;
        case kGetTrueNameReplacement:
            strRsp = "truename replacement: " + GetTrueNameReplacement();
            break;
        case kGetIpSetting:
            GetIpSetting(io_stRspMsg, false);
            break;
        case kGetIpSetting2:
            GetIpSetting(io_stRspMsg, true);
            break;
        case kGetAliasList:
            strRsp = GetAliasList();
            break;
        case kGetAlias:
            // Word 3 exists because this row requires exactly four words.
            strRsp = GetDeviceAlias(m_vecWords[3]);
            break;
        case kGetDevicesJson:
            strRsp = "device json string:" + GetDevicesJsonString();
            break;
        case kGetScenesJson:
            strRsp = "scene json string:" + GetScenesJsonString();
            break;
        case kGetAreasJson:
            strRsp = "area json string:" + GetScenesJsonString();
            break;
        case kGetDeviceInfo:
            GetDevicesInfo(io_stRspMsg, false);
            break;
        case kGetUserSceneNote:
            strRsp = "userSceneNote " + objProperty.GetUserSceneNote();
            break;
        case kGetUserList:
            strRsp = "userList " + objProperty.GetUserNames();
            break;
        case kGetHtmlLog:
            strRsp = "htmlLog " + objProperty.GetHtmlLog();
            break;
        case kGetDeviceStatus:
            GetDevicesInfo(io_stRspMsg, true);
            break;
        case kGetTelnetAlias:
            strRsp = "telnet alias is " + objProperty.GetTelnetAliasStatus();
            break;
        case kGetUartAlias:
            strRsp = "rs-232 alias is " + objProperty.GetUartAliasStatus();
            break;
        case kGetSshService:
            strRsp = "system sshservice is " + objProperty.GetSshServiceStatus();
            break;
        case kGetWorkMode:
            strRsp = "system workmode is " + objProperty.GetWorkMode();
            break;
        case kGetSysInfo:
            strRsp = "system info:\r\n" + CSysInfoMgr::GetSysInfo();
            break;
        }
        return;
    }
    io_stRspMsg.strRsp = kUnknownCmdRsp;
}

void CConfigCmdHandler::GetDeviceList(T_RspMsg& io_stRspMsg)
{
    // strMsg is handed to GetDeviceListTexts and logged afterwards as the alias form; strRsp is
    // the returned list after ReplaceTrueNames.
    std::string strList = GetDeviceListTexts(io_stRspMsg.strMsg);
    io_stRspMsg.strRsp = ReplaceTrueNames(strList);
    LOG_INFO("True name:[%s]", io_stRspMsg.strRsp.c_str());
    LOG_INFO("Alias name:[%s]", io_stRspMsg.strMsg.c_str());
}

void CConfigCmdHandler::GetIpSetting(T_RspMsg& io_stRspMsg, bool i_bSecond)
{
    // The stored address text is split on spaces into address, mask and gateway, in that order.
    std::vector<std::string> vecValues =
        CStringSplitter::Words(i_bSecond ? CSystemManager::GetIp4Addr2() : CSystemManager::GetIp4Addr(), " ");
    vecValues.resize(3);
    io_stRspMsg.strRsp = std::string(i_bSecond ? "ipsetting2" : "ipsetting") + " is:ip4addr " + vecValues[0] +
                         " netmask " + vecValues[1] + " gateway " + vecValues[2];
}

void CConfigCmdHandler::GetDevicesInfo(T_RspMsg& io_stRspMsg, bool i_bStatus)
{
    const std::string strKind = i_bStatus ? "status" : "info";
    std::string strQuery;
    // Exactly four words, "config get device info" or "status", means all online devices.
    if (m_vecWords.size() == 4)
    {
        std::string strNames = GetOnlineDeviceNames();
        // A names text with no words means nothing is online, so the empty list is returned
        // without any query.
        if (CStringSplitter::Words(strNames, " ").empty())
        {
            io_stRspMsg.strRsp = s_pszNoDevices;
            return;
        }
        strQuery = "config get device " + strKind + " " + strNames;
    }
    else
    {
        // With names given, the names are rewritten from word 4 on, and the loop below reads them
        // from word 4, as in the four-word case.
        strQuery = ToDevNamesExpandGroups(m_strCmd, 4, -1);
    }

    std::vector<std::string> vecWords = CStringSplitter::Words(strQuery, " ");
    std::vector<std::string> vecLegacy;
    std::vector<std::string> vecQlnt;
    // Each name goes to exactly one family, chosen by IsQlntDeviceCmd, and keeps its order within
    // that family.
    for (size_t i = 4; i < vecWords.size(); ++i)
    {
        (IsQlntDeviceCmd(vecWords[i]) ? vecQlnt : vecLegacy).push_back(vecWords[i]);
    }
    // The answer is the reply: the queries run now, also inside a batch.
    std::string strLegacyQuery = FamilyQuery(strKind, vecLegacy);
    std::string strQlntQuery = FamilyQuery(strKind, vecQlnt);
    std::string strLegacyAnswer;
    std::string strQlntAnswer;
    if (!strLegacyQuery.empty())
    {
        strLegacyAnswer = ExeCommand(strLegacyQuery, KXCMD_MODE_LEGACY, 0);
    }
    if (!strQlntQuery.empty())
    {
        strQlntAnswer = ExeCommand(strQlntQuery, KXCMD_MODE_QLNT, 0);
    }
    // Either answer may be empty when its family had no names; on failure the empty list replaces
    // whatever was written to strRsp.
    if (!GetDevicesJsonInfo(strLegacyAnswer, strQlntAnswer, io_stRspMsg.strRsp,
                            i_bStatus ? "devices status info:\r\n" : "devices json info:\r\n",
                            i_bStatus ? "devices status" : "devices"))
    {
        io_stRspMsg.strRsp = s_pszNoDevices;
    }
}
