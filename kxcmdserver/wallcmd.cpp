// Video wall, canvas, multiview and overlay commands: wall positions, canvases, bezel gaps and picture
// tuning of receivers, the transmitter lists of multiview receivers and their overlay windows.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "udpworktask.h"

#include <cstdlib>

namespace
{
// IsNumberWord rejects words longer than 9 characters, so "1234567890" fails while "123456789" and
// "-12345678" pass the length test.
const size_t kMaxNumber = 9;   // characters of a number word
// Overlay and multiview commands look up their receiver by only the first 127 characters of its
// word, so a longer name matches a device whose name is exactly that prefix.
const size_t kMaxLookup = 127; // characters of a name that take part in the overlay lookup

// A decimal number of at most 9 characters; a leading "-" only where allowed.
bool IsNumberWord(const std::string& i_strWord, bool i_bSigned = false)
{
    // The sign test runs only after IsDecimalNumber has accepted the word; "-5" passes only when
    // i_bSigned is true, as for the two shift values of "vw pictureparam".
    return IsDecimalNumber(i_strWord) && i_strWord.size() <= kMaxNumber && (i_bSigned || i_strWord[0] != '-');
}

bool IsNullWord(const std::string& i_strWord)
{
    return i_strWord == "null" || i_strWord == "NULL";
}

// The transmitter word of "vw change" and "vw canvas": "null"/"NULL" or a word with a model and an
// identifier.
bool IsTxWord(const std::string& i_strWord)
{
    std::string strModel, strId;
    // SplitTransmitter is called only to test the word; the model and identifier it fills in are
    // discarded.
    return IsNullWord(i_strWord) || SplitTransmitter(i_strWord, &strModel, &strId);
}

bool NewVersion(const T_DeviceNode& i_node)
{
    // A device without a session is treated as old version, so the builders choose their
    // old-version script for it.
    return i_node.m_pSession != nullptr && i_node.m_pSession->IsNewVersion();
}

// Gives 1 while the requester of the port is still known and its count of awaited device replies
// is not zero, and 0 when the requester is unknown or nothing is awaited.
int CountResult(UInt16 i_u16Port)
{
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_u16Port);
    return (pRequester != nullptr && pRequester->m_s32Count != 0) ? 1 : 0;
}

// Returns a pointer into g_mapDevice; each caller here looks the device up and uses it while
// holding g_mtxDevice.
T_DeviceNode* FindDevice(const std::string& i_strName)
{
    auto it = g_mapDevice.find(i_strName);
    return it == g_mapDevice.end() ? nullptr : &it->second;
}

// The wall group of one receiver ("vw" and "vw change"); an absent device is skipped.
void AddVwGroup(CScriptBatch& io_batch, const std::vector<std::string>& i_vecGroup)
{
    // The group must hold at least five words, because indexes 0 to 4 are read here; do_vw passes
    // five-word slices and do_vw_change passes a literal five-word group.
    LOG_DEBUG("do vw: %s %s %s %s %s", i_vecGroup[0].c_str(), i_vecGroup[1].c_str(), i_vecGroup[2].c_str(),
              i_vecGroup[3].c_str(), i_vecGroup[4].c_str());
    T_DeviceNode* pNode = FindDevice(i_vecGroup[0]);
    if (pNode != nullptr)
    {
        io_batch.Add(*pNode, BuildVwScript(pNode->m_strName, NewVersion(*pNode), i_vecGroup[1], i_vecGroup[2],
                                           i_vecGroup[3], i_vecGroup[4]));
    }
}

// The astparam-style source of a canvas: the last "-" part of the transmitter word.
std::string LastDashPart(const std::string& i_strWord)
{
    // For example, "M-7" gives "7", "a-b-c" gives "c", and a word without "-" is returned whole.
    size_t dash = i_strWord.rfind('-');
    return dash == std::string::npos ? i_strWord : i_strWord.substr(dash + 1);
}

// Shift amount and direction: "-5" gives ("l" or "d", "5"), "5" gives ("r" or "u", "5").
std::string Shift(const std::string& i_strValue, const char* i_pszPlus, const char* i_pszMinus)
{
    // Shift("-5", "r", "l") gives "l_5" and Shift("5", "r", "l") gives "r_5"; only a leading "-"
    // is stripped.
    if (!i_strValue.empty() && i_strValue[0] == '-')
    {
        return std::string(i_pszMinus) + "_" + i_strValue.substr(1);
    }
    return std::string(i_pszPlus) + "_" + i_strValue;
}

// Joins words with single spaces.
std::string JoinWords(std::vector<std::string>::const_iterator i_begin,
                      std::vector<std::string>::const_iterator i_end)
{
    std::string strOut;
    for (auto it = i_begin; it != i_end; ++it)
    {
        // A separator is added only once strOut has content, so {"a", "b"} gives "a b" with no
        // leading space.
        strOut += (strOut.empty() ? "" : " ") + *it;
    }
    return strOut;
}

// A status "get": the header line, then the script of every device of the model table ("0bc" when
// there is none).
void QueryModels(const char* i_pszHeader, const char* const* i_ppModels,
                 std::string (*i_pfnScript)(const std::string&), const char* i_pszCommand, UInt16 i_u16Port)
{
    // The header goes out before any lock is taken and before devices are searched, so the
    // requester receives it even when the answer turns out to be "0bc".
    g_pUDPWorkTask->SendReply(i_pszHeader, i_u16Port);
    // The locks are taken in the order the header requires: the address mutex first, then
    // g_mtxDevice.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (auto& kv : g_mapDevice)
    {
        if (MatchModelTable(i_ppModels, kv.second.m_strName) != nullptr)
        {
            batch.Add(kv.second, i_pfnScript(kv.second.m_strName));
        }
    }
    // With no matching device nothing is committed, and the bare "0bc" reply ends the request.
    if (batch.Empty())
    {
        g_pUDPWorkTask->SendReply("0bc\n", i_u16Port);
        return;
    }
    batch.Commit(i_pszCommand, i_u16Port);
}
} // namespace

// ---- Script builders ------------------------------------------------------------------------------

std::string BuildVwGetScript(const std::string& i_strName)
{
    // Each of the four astparam values is printed, or "0" when it is "not defined", with values
    // separated by spaces and the line ended by a newline, giving for example "2 3 1 2".
    if (IsAstparamStyle(i_strName))
    {
        return std::string("rm -rf vwget; if astparam g vw_max_row | grep -q \"not defined\";") +
               " then echo -n \"0\"; else astparam g vw_max_row; fi; echo -n \" \"; if astparam" +
               " g vw_max_column | grep -q \"not defined\"; then echo -n \"0\"; else astparam" +
               " g vw_max_column; fi; echo -n \" \"; if astparam g vw_row | grep -q \"not " +
               "defined\"; then echo -n \"0\"; else astparam g vw_row; fi; echo -n \" \"; if " +
               "astparam g vw_column | grep -q \"not defined\"; then echo -n \"0\"; else " +
               "astparam g vw_column; fi; echo -e \"\";  \n";
    }
    // Other receivers print crop_param with its ":" separators turned into spaces.
    return "rm -rf vwget; kxparam g crop_param | sed 's/:/ /g';  \n";
}

// There are three cases: a receiver that is not astparam-style gets only the event line, a
// new-version astparam receiver gets astparam and lmparam settings with no events, and an
// old-version one enables the wall, saves, then gets the events; in the new-version script A, B, C
// and D become vw_max_row, vw_max_column, vw_row and vw_column.
std::string BuildVwScript(const std::string& i_strName, bool i_bNewVersion, const std::string& i_strA,
                          const std::string& i_strB, const std::string& i_strC, const std::string& i_strD)
{
    // With A=2, B=3, C=1 and D=2 this gives "e e_vw_pos_layout_2_3; e e_vw_enable_2_3_1_2; e
    // e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_1_2".
    std::string strEvents = "e e_vw_pos_layout_" + i_strA + "_" + i_strB + "; e e_vw_enable_" + i_strA + "_" +
                            i_strB + "_" + i_strC + "_" + i_strD +
                            "; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_" + i_strC + "_" + i_strD +
                            "\n";
    if (!IsAstparamStyle(i_strName))
    {
        return strEvents;
    }
    if (i_bNewVersion)
    {
        return "astparam s vw_max_row " + i_strA + ";astparam s vw_max_column " + i_strB +
               ";astparam s vw_row " + i_strC + ";astparam s vw_column " + i_strD +
               ";astparam s vw_ver 1;lmparam s VW_VAR_MAX_ROW " + i_strA + ";lmparam s VW_VAR_MAX_COLUMN " +
               i_strB + ";lmparam s VW_VAR_ROW " + i_strC + ";lmparam s VW_VAR_COLUMN " + i_strD +
               ";lmparam s VW_VAR_VER 1;\n";
    }
    return "astparam s en_video_wall y; astparam save; " + strEvents;
}

// atoi turns a non-numeric word into 0, so any value other than 90, 180 or 270, including "0" and
// "abc", gives code 0; the result is used only by the astparam-style canvas script.
int RotationCode(const std::string& i_strDegrees)
{
    switch (std::atoi(i_strDegrees.c_str()))
    {
    case 90:
        return 5;
    case 180:
        return 3;
    case 270:
        return 6;
    default:
        return 0;
    }
}

// i_vecArea must hold at least four values; the branch not in astparam style passes the rotation
// degrees and the whole transmitter word through, while the astparam branch uses the rotation code
// and the last "-" part, so "M-7" becomes source "7" there; "null" and "NULL" become "NULL" in
// both branches.
std::string BuildVwCanvasScript(const std::string& i_strName, const std::vector<std::string>& i_vecArea,
                                const std::string& i_strRotation, const std::string& i_strTx)
{
    std::string strScript;
    if (!IsAstparamStyle(i_strName))
    {
        std::string strSource = IsNullWord(i_strTx) ? "NULL" : i_strTx;
        LOG_INFO("do canvas parse: %s", strSource.c_str());
        strScript = "kxconfig --source-select=" + strSource + "; kxparam s xy_param " + i_vecArea[0] + ":" +
                    i_vecArea[1] + ":" + i_vecArea[2] + ":" + i_vecArea[3] + "; e e_vw_rotate_" +
                    i_strRotation + "; e e_reconnect\n";
    }
    else
    {
        std::string strSource = IsNullWord(i_strTx) ? "NULL" : LastDashPart(i_strTx);
        std::string strCode = std::to_string(RotationCode(i_strRotation));
        LOG_INFO("do canvas parse: %s %s", strSource.c_str(), strCode.c_str());
        strScript = "kxconfig --source-select " + strSource + "; e e_vw_moninfo_0_0_0_0; e e_vw_enable_" +
                    i_vecArea[0] + "_" + i_vecArea[1] + "_" + i_vecArea[2] + "_" + i_vecArea[3] +
                    "_2; e e_vw_rotate_" + strCode + "; kxparam save\n";
    }
    LOG_INFO("CanvasCmd: %s", strScript.c_str());
    return strScript;
}

std::string BuildVwBezelgapScript(const std::string& i_strName, const std::vector<std::string>& i_vecGaps)
{
    const char* pszTool = IsAstparamStyle(i_strName) ? "astparam" : "kxparam";
    // The gaps are emitted in the order 2, 0, 3, 1, so gaps "1 2 3 4" give "e
    // e_vw_moninfo_3_1_4_2".
    return std::string(pszTool) + " s en_video_wall y; " + pszTool + " save; e e_vw_moninfo_" + i_vecGaps[2] +
           "_" + i_vecGaps[0] + "_" + i_vecGaps[3] + "_" + i_vecGaps[1] + "\n";
}

std::string BuildVwPictureScript(const std::string& i_strName, const std::vector<std::string>& i_vecValues)
{
    const char* pszTool = IsAstparamStyle(i_strName) ? "astparam" : "kxparam";
    // With the values "-5 3 100 100 0" this produces h_shift "l_5", v_shift "u_3", both scales
    // "100" and delay_kick "0".
    return std::string(pszTool) + " s en_video_wall y; " + pszTool + " save; e e_vw_h_shift_" +
           Shift(i_vecValues[0], "r", "l") + "; e e_vw_v_shift_" + Shift(i_vecValues[1], "u", "d") +
           "; e e_vw_h_scale_" + i_vecValues[2] + "; e e_vw_v_scale_" + i_vecValues[3] +
           "; e e_vw_delay_kick_" + i_vecValues[4] + "\n";
}

// Astparam-style receivers get only a newline; other receivers print "NULL" when source_select is
// not defined, and otherwise print tx_type with its newline stripped, then "-" and source_select.
std::string BuildMvGetScript(const std::string& i_strName)
{
    if (IsAstparamStyle(i_strName))
    {
        return "\n";
    }
    return std::string("rm -rf mvget; if kxparam g source_select | grep -q \"not defined\"; then echo -n ") +
           "\"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n \"NV44-\"; else" +
           " kxparam g tx_type | tr -d '\\n'; fi; echo -n \"-\"; kxparam g source_select; fi;  \n";
}

// The function returns false, leaving *o_pstrScript untouched, when the list mixes words with and
// without "-"; an empty list or a list without any "-" keeps model and identifiers as "null".
bool BuildMvSetScript(const std::string& i_strName, const std::vector<std::string>& i_vecTx,
                      std::string* o_pstrScript)
{
    std::string strModel = "null";
    std::string strIds = "null";
    bool bAnyDash = false, bAllDash = true;
    for (const std::string& strTx : i_vecTx)
    {
        bool bDash = strTx.find('-') != std::string::npos;
        bAnyDash = bAnyDash || bDash;
        bAllDash = bAllDash && bDash;
    }
    // When every word has a dash, the model comes from the first transmitter only and every
    // identifier is followed by ";", so {"M-1", "M-2"} gives model "M" and identifiers "1;2;".
    if (bAnyDash)
    {
        if (!bAllDash)
        {
            return false;
        }
        strIds.clear();
        for (const std::string& strTx : i_vecTx)
        {
            std::string strTxModel, strId;
            SplitTransmitter(strTx, &strTxModel, &strId);
            if (strIds.empty())
            {
                strModel = strTxModel;
            }
            strIds += strId + ";";
        }
    }
    // The mixture check above also applies to astparam-style receivers, even though they receive
    // only a newline.
    if (IsAstparamStyle(i_strName))
    {
        *o_pstrScript = "\n";
    }
    else
    {
        *o_pstrScript = "kxparam s source_select \"" + strIds + "\"; kxparam s tx_type \"" + strModel +
                        "\"; kxparam s reset_ch_on_boot n; kxparam s multicast_on y; kxparam save\n";
    }
    return true;
}

// ---- Video wall handlers --------------------------------------------------------------------------

void do_vw_get(UInt16 i_u16Port)
{
    QueryModels("*bcvideo wall information:\n", g_aszVwGetModels, BuildVwGetScript, "vw get", i_u16Port);
}

// The words come in groups of five: a receiver name, then four numbers; only positions that are
// not a multiple of five are checked as numbers, and the whole list is validated before any lock
// is taken.
int do_vw(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    for (size_t i = 0; i < vecWords.size(); ++i)
    {
        if (i % 5 != 0 && !IsNumberWord(vecWords[i]))
        {
            ReplyBadArguments("vw", vecWords[i], i_u16Port);
            return 1;
        }
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        CScriptBatch batch;
        // Only complete groups are applied; for example, 12 words give 10 words, which is two
        // groups.
        size_t nComplete = vecWords.size() - vecWords.size() % 5;
        for (size_t i = 0; i < nComplete; i += 5)
        {
            AddVwGroup(batch, std::vector<std::string>(vecWords.begin() + i, vecWords.begin() + i + 5));
        }
        // The inner braces release g_mtxDevice after the commit, while the address mutex stays
        // held for the reply below.
        if (!batch.Commit("vw", i_u16Port))
        {
            return 1;
        }
    }
    // This test comes after the commit, so with 7 words the first group has already been sent when
    // "bad arguments" is reported.
    if (vecWords.empty() || vecWords.size() % 5 != 0)
    {
        LOG_INFO("bad arguments.");
        g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
        return 1;
    }
    return CountResult(i_u16Port);
}

int do_vw_change(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    // With fewer than two words the function returns 0 and sends no reply.
    if (vecWords.size() < 2)
    {
        return 0;
    }
    const std::string& strRx = vecWords[0];
    const std::string& strTx = vecWords[1];
    std::string strModel, strId;
    if (!SplitTransmitter(strTx, &strModel, &strId))
    {
        ReplyBadArguments("vw change", strTx, i_u16Port);
        return 0;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        CScriptBatch batch;
        // The receiver first gets the wall script with all four values 0, then the matrix script
        // on channel 0; the batch keeps that order for the same device.
        AddVwGroup(batch, {strRx, "0", "0", "0", "0"});
        LOG_DEBUG("matrix %d set tx rx: %s  %s", 0, strTx.c_str(), strRx.c_str());
        T_DeviceNode* pNode = FindDevice(strRx);
        if (pNode != nullptr)
        {
            batch.Add(*pNode, BuildMatrixSetScript(strRx, NewVersion(*pNode), 0, strModel, strId));
        }
        batch.Commit("vw change", i_u16Port);
    }
    return CountResult(i_u16Port);
}

int do_vw_canvas(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    // The layout is four area numbers, the rotation in degrees, the receiver and the transmitter;
    // words beyond the seventh are ignored.
    if (vecWords.size() < 7)
    {
        return 0;
    }
    for (size_t i = 0; i < 5; ++i)
    {
        if (!IsNumberWord(vecWords[i]))
        {
            ReplyBadArguments("vw canvas", vecWords[i], i_u16Port);
            return 0;
        }
    }
    const std::string& strRx = vecWords[5];
    const std::string& strTx = vecWords[6];
    if (!IsTxWord(strTx))
    {
        ReplyBadArguments("vw canvas", strTx, i_u16Port);
        return 0;
    }
    LOG_INFO("do canvas: %s %s %s %s %s %s %s", strRx.c_str(), strTx.c_str(), vecWords[0].c_str(),
             vecWords[1].c_str(), vecWords[2].c_str(), vecWords[3].c_str(), vecWords[4].c_str());
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        T_DeviceNode* pNode = FindDevice(strRx);
        // An unknown receiver means no batch is committed, and the result falls back to
        // CountResult.
        if (pNode != nullptr)
        {
            CScriptBatch batch;
            batch.Add(*pNode, BuildVwCanvasScript(
                                  strRx, std::vector<std::string>(vecWords.begin(), vecWords.begin() + 4),
                                  vecWords[4], strTx));
            batch.Commit("vw canvas", i_u16Port);
        }
    }
    return CountResult(i_u16Port);
}

int do_vw_bezelgap(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    // The first four words must be unsigned numbers; a missing one is reported with an empty word.
    for (size_t i = 0; i < 4; ++i)
    {
        if (i >= vecWords.size() || !IsNumberWord(vecWords[i]))
        {
            ReplyBadArguments("vw bezelgap", i < vecWords.size() ? vecWords[i] : "", i_u16Port);
            return 0;
        }
    }
    std::vector<std::string> vecGaps(vecWords.begin(), vecWords.begin() + 4);
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        CScriptBatch batch;
        // Every word after the four gaps names a receiver, and unknown names are skipped silently.
        for (size_t i = 4; i < vecWords.size(); ++i)
        {
            LOG_DEBUG("do bezelgap: %s %s %s %s %s", vecGaps[0].c_str(), vecGaps[1].c_str(),
                      vecGaps[2].c_str(), vecGaps[3].c_str(), vecWords[i].c_str());
            T_DeviceNode* pNode = FindDevice(vecWords[i]);
            if (pNode != nullptr)
            {
                batch.Add(*pNode, BuildVwBezelgapScript(pNode->m_strName, vecGaps));
            }
        }
        batch.Commit("vw bezelgap", i_u16Port);
    }
    return CountResult(i_u16Port);
}

void do_vw_pictureparam(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    for (size_t i = 0; i < 5; ++i)
    {
        // Only the first two values, the shifts, may be negative.
        if (i >= vecWords.size() || !IsNumberWord(vecWords[i], i < 2))
        {
            ReplyBadArguments("vw pictureparam", i < vecWords.size() ? vecWords[i] : "", i_u16Port);
            return;
        }
    }
    std::vector<std::string> vecValues(vecWords.begin(), vecWords.begin() + 5);
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    // Here both locks stay held until return, including during the "no such device" reply.
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (size_t i = 5; i < vecWords.size(); ++i)
    {
        LOG_DEBUG("do pictureparam %s %s %s %s %s %s", vecValues[0].c_str(), vecValues[1].c_str(),
                  vecValues[2].c_str(), vecValues[3].c_str(), vecValues[4].c_str(), vecWords[i].c_str());
        T_DeviceNode* pNode = FindDevice(vecWords[i]);
        if (pNode != nullptr)
        {
            batch.Add(*pNode, BuildVwPictureScript(pNode->m_strName, vecValues));
        }
    }
    if (batch.Empty())
    {
        g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
        return;
    }
    batch.Commit("vw pictureparam", i_u16Port);
}

void do_vw_stretch(char*, UInt16 i_u16Port)
{
    // Accepted and not acted on; the requester still gets its final reply.
    g_pUDPWorkTask->SendReply("0bc\n", i_u16Port);
}

// ---- Multiview and overlay handlers ---------------------------------------------------------------

void do_mv_get(UInt16 i_u16Port)
{
    QueryModels("*bcmv information:\n", g_aszMvGetModels, BuildMvGetScript, "mv get", i_u16Port);
}

int do_mv_set(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::vector<std::string>> vecGroups;
    // Groups are separated by ",", and each group holds a receiver followed by its transmitters;
    // empty groups are skipped.
    for (const std::string& strGroup : SplitWords(i_pszText != nullptr ? i_pszText : "", ","))
    {
        std::vector<std::string> vecWords = SplitWords(strGroup);
        if (vecWords.empty())
        {
            continue;
        }
        // A transmitter without "-" must be a plain value, and one with "-" must split into a
        // model and an identifier; one bad word rejects the whole command before any device is
        // touched.
        for (size_t i = 1; i < vecWords.size(); ++i)
        {
            std::string strModel, strId;
            bool bOk = vecWords[i].find('-') == std::string::npos
                           ? IsPlainValue(vecWords[i])
                           : SplitTransmitter(vecWords[i], &strModel, &strId);
            if (!bOk)
            {
                ReplyBadArguments("mv set", vecWords[i], i_u16Port);
                return 0;
            }
        }
        vecGroups.push_back(vecWords);
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        CScriptBatch batch;
        for (const std::vector<std::string>& vecGroup : vecGroups)
        {
            std::vector<std::string> vecTx(vecGroup.begin() + 1, vecGroup.end());
            // strList serves only the log lines; a group with just a receiver logs "null" and
            // builds a script with "null" model and identifiers.
            std::string strList = vecTx.empty() ? "null" : "";
            for (const std::string& strTx : vecTx)
            {
                strList += strTx + ";";
            }
            LOG_DEBUG("mv set tx rx: %s %s", vecGroup[0].c_str(), strList.c_str());
            T_DeviceNode* pNode = FindDevice(vecGroup[0]);
            std::string strScript;
            if (pNode == nullptr)
            {
                continue;
            }
            // A mixed list skips only this receiver; the other groups are still committed.
            if (!BuildMvSetScript(pNode->m_strName, vecTx, &strScript))
            {
                LOG_WARN("mv set: the list <%s> of <%s> mixes transmitters with and without \"-\"; skipped",
                         strList.c_str(), vecGroup[0].c_str());
                continue;
            }
            batch.Add(*pNode, strScript);
        }
        batch.Commit("mv set", i_u16Port);
    }
    return CountResult(i_u16Port);
}

int do_video_overlay_set(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    // A leading "-a" makes the receiver the third word, so "-a x rx 1 2" uses receiver "rx" and
    // the script "video_overlay 1 2"; the word after "-a" is not used.
    size_t first = (!vecWords.empty() && vecWords[0] == "-a") ? 2 : 0;
    if (first >= vecWords.size())
    {
        return 0;
    }
    for (size_t i = first + 1; i < vecWords.size(); ++i)
    {
        if (!IsPlainValue(vecWords[i]))
        {
            ReplyBadArguments("video_overlay set", vecWords[i], i_u16Port);
            return 1;
        }
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    T_DeviceNode* pNode = FindDevice(vecWords[first].substr(0, kMaxLookup));
    // An unknown receiver, or a receiver given without any overlay words, returns 0 with no reply;
    // a validation failure above returns 1 after its bad-arguments reply.
    if (pNode == nullptr || first + 1 >= vecWords.size())
    {
        return 0;
    }
    CScriptBatch batch;
    batch.Add(*pNode,
              IsAstparamStyle(pNode->m_strName)
                  ? std::string("\n")
                  : "video_overlay " + JoinWords(vecWords.begin() + first + 1, vecWords.end()) + "\n");
    batch.Commit("video_overlay set", i_u16Port);
    return 1;
}

int do_video_overlay_apply(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    // No script is sent here: the reply names the known devices given after the first word, which
    // is ignored.
    std::string strReply = "0apapplymsg_b_vw_change";
    bool bFound = false;
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    for (size_t i = 1; i < vecWords.size(); ++i)
    {
        if (FindDevice(vecWords[i]) == nullptr)
        {
            continue;
        }
        bFound = true;
        // The starting text is 23 characters long, so " rx1" is appended only if 27 is at most
        // kBufSize; a device that does not fit is left out of the reply but still counts as found.
        if (strReply.size() + 1 + vecWords[i].size() <= CTCPWorkTask::kBufSize)
        {
            strReply += " " + vecWords[i];
        }
    }
    // When no device is known, nothing is sent and the result is 0.
    if (!bFound)
    {
        return 0;
    }
    g_pUDPWorkTask->SendReply(strReply, i_u16Port);
    return 1;
}

int do_video_overlay_clear(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (size_t i = 1; i < vecWords.size(); ++i)
    {
        T_DeviceNode* pNode = FindDevice(vecWords[i]);
        if (pNode != nullptr)
        {
            // Every known device after the first word is cleared; astparam-style receivers receive
            // only a newline.
            batch.Add(*pNode, IsAstparamStyle(pNode->m_strName) ? "\n" : "kxset vi\n");
        }
    }
    if (batch.Empty())
    {
        return 0;
    }
    batch.Commit("video_overlay clear", i_u16Port);
    return 1;
}

int do_multiview_set(char* i_pszText, UInt16 i_u16Port)
{
    // The first word is the receiver and is looked up by its first 127 characters; the remaining
    // words are checked and passed on joined by single spaces.
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    if (vecWords.empty())
    {
        return 0;
    }
    for (size_t i = 1; i < vecWords.size(); ++i)
    {
        if (!IsPlainValue(vecWords[i]))
        {
            ReplyBadArguments("multiview set", vecWords[i], i_u16Port);
            return 1;
        }
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    T_DeviceNode* pNode = FindDevice(vecWords[0].substr(0, kMaxLookup));
    // As with "video_overlay set", an unknown receiver or a receiver with no further words returns
    // 0 without a reply.
    if (pNode == nullptr || vecWords.size() < 2)
    {
        return 0;
    }
    CScriptBatch batch;
    batch.Add(*pNode, IsAstparamStyle(pNode->m_strName)
                          ? std::string("\n")
                          : "multiview set " + JoinWords(vecWords.begin() + 1, vecWords.end()) + "\n");
    batch.Commit("multiview set", i_u16Port);
    return 1;
}
