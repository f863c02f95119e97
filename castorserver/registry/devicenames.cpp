// Device names: true names, aliases, name rewriting in command texts, group words, quoted payloads.
#include "devicenames.h"

#include "base64.h"
#include "device.h"
#include "deviceproperties.h"
#include "stringsplitter.h"
#include "textutils.h"
#include "utf8text.h"

namespace
{
// Reply text of CheckAliasName, listing the refused characters and prefix.
const char* const s_pszAliasRule = "',' ';' '_' '@' '*' '&' 'ALL_'";

// A prefix and the rest of a name cut at i_uDash, mapped through the table when the prefix is in it.
std::string MapPrefix(const std::string& i_strName, std::string::size_type i_uDash,
                      const std::map<std::string, std::string>& i_mapTable)
{
    // The "-" stays with the rest. With table {"A":"B"}, "A-12" cut at 1 gives "B-12". An unmapped
    // prefix returns the name unchanged.
    auto it = i_mapTable.find(i_strName.substr(0, i_uDash));
    if (it == i_mapTable.end())
    {
        return i_strName;
    }
    return it->second + i_strName.substr(i_uDash);
}

// The alias reply of one record; "null" stands for no alias.
std::string AliasText(const CDevice* i_pDevice)
{
    std::string strAlias = i_pDevice->GetAliasName();
    // Example: "X's alias is null" for a record without alias.
    return i_pDevice->GetTrueName() + "'s alias is " + (strAlias.empty() ? "null" : strAlias);
}

Bool16 QualifiesForAllRx(const CDevice* i_pDevice)
{
    // Online, non-multiview receivers whose RX status is not 3.
    return i_pDevice->IsReceiver() && !IsMviewName(i_pDevice->GetDevName()) && i_pDevice->IsOnline() &&
           i_pDevice->GetRxStatus() != 3;
}

Bool16 QualifiesForGroup(const CDevice* i_pDevice, const std::string& i_strWord)
{
    // Tested before the online check, as QualifiesForAllRx makes that check itself.
    if (i_strWord == "ALL_RX")
    {
        return QualifiesForAllRx(i_pDevice);
    }
    if (!i_pDevice->IsOnline())
    {
        return false;
    }
    if (i_strWord == "ALL_DEV")
    {
        return true;
    }
    if (i_strWord == "ALL_TX")
    {
        return i_pDevice->IsTransmitter();
    }
    // The text after "ALL_" is compared to the true-name model. "ALL_TQ79" matches a record with
    // true name "TQ79-" plus twelve digits. Offline records never match.
    return GetDeviceModel(i_pDevice, NAME_MODE_TRUE) == i_strWord.substr(4);
}

std::string RewriteWords(const std::string& i_strText, SInt32 i_s32Mode, SInt32 i_s32From, SInt32 i_s32To,
                         Bool16 i_bExpandGroups)
{
    CStringSplitter objWords(i_strText);
    objWords.Split(" ", 0);
    SInt32 s32Count = objWords.Count();
    // Example: From 2 and To 1 on five words rewrites words 2 to 4. Words outside the range are
    // copied unchanged.
    SInt32 s32Last = i_s32To < i_s32From ? s32Count - 1 : i_s32To;
    std::string strResult;
    for (SInt32 i = 0; i < s32Count; ++i)
    {
        std::string strWord = objWords.Get(i);
        if (i >= i_s32From && i <= s32Last)
        {
            // A word that names a device is renamed before any group test.
            CDevice* pDevice = FindDevice(strWord);
            if (pDevice != nullptr)
            {
                strWord = GetDeviceName(pDevice, i_s32Mode);
            }
            else if (i_bExpandGroups && IsGroupWord(strWord))
            {
                strWord = ExpandGroupWord(strWord, NAME_MODE_DEV);
            }
        }
        if (i > 0)
        {
            strResult += " ";
        }
        strResult += strWord;
    }
    return strResult;
}
} // namespace

std::string TrueNameFromDevName(const std::string& i_strName)
{
    // Cut at the first "-". A name without one yields "", not the name itself.
    std::string::size_type uDash = i_strName.find('-');
    if (uDash == std::string::npos)
    {
        return "";
    }
    return MapPrefix(i_strName, uDash, GetTrueNameForwardTable());
}

std::string DevNameFromTrueName(const std::string& i_strName)
{
    // Cut at the last "-", so a true prefix that itself holds a "-" is looked up whole.
    std::string::size_type uDash = i_strName.rfind('-');
    if (uDash == std::string::npos)
    {
        return "";
    }
    return MapPrefix(i_strName, uDash, GetTrueNameReverseTable());
}

std::string ReplaceTrueNames(const std::string& i_strText)
{
    std::string strText = i_strText;
    // Every "prefix-" anywhere in the text is rewritten, pair by pair in map order. A later pair
    // can rewrite the output of an earlier one.
    for (const auto& itPair : GetTrueNameForwardTable())
    {
        strText = ReplaceAll(strText, itPair.first + "-", itPair.second + "-");
    }
    return strText;
}

std::string GetDeviceModel(const CDevice* i_pDevice, SInt32 i_s32Mode)
{
    // Display mode is refused.
    if (i_pDevice == nullptr || (i_s32Mode != NAME_MODE_DEV && i_s32Mode != NAME_MODE_TRUE))
    {
        return "";
    }
    std::string strName = GetDeviceName(i_pDevice, i_s32Mode);
    // 13 is the "-" and twelve digits: "TQ79-001122334455" (17 characters) gives "TQ79", and a
    // name of 13 or fewer characters gives "".
    if (strName.size() <= 13)
    {
        return "";
    }
    return strName.substr(0, strName.size() - 13);
}

Bool16 CheckAliasName(const std::string& i_strName, std::string& o_strError)
{
    // Texts that are no UTF-8 or hold control characters are refused with the same reply: the stored
    // files could not carry them as typed.
    if (i_strName.find_first_of(",;_@*&") != std::string::npos || StartsWith(i_strName, "ALL_") ||
        !IsPlainUtf8Text(i_strName))
    {
        o_strError = s_pszAliasRule;
        // o_strError is written only on refusal.
        return false;
    }
    return true;
}

std::string GetDeviceAlias(const std::string& i_strName)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr)
    {
        // An unknown name gets a reply text rather than an empty string.
        return i_strName + " does not exist.";
    }
    return AliasText(pDevice);
}

std::string GetAliasList()
{
    std::string strList;
    ForEachDevice(
        [&strList](CDevice* i_pDevice)
        {
            if (i_pDevice->IsRemoved())
            {
                return;
            }
            // Every line, the last included, ends in CRLF; an empty registry yields "".
            strList += AliasText(i_pDevice) + "\r\n";
        });
    return strList;
}

std::string RewriteDeviceNames(const std::string& i_strText, SInt32 i_s32Mode, SInt32 i_s32From,
                               SInt32 i_s32To)
{
    return RewriteWords(i_strText, i_s32Mode, i_s32From, i_s32To, false);
}

std::string ToDevNames(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To)
{
    return RewriteWords(i_strText, NAME_MODE_DEV, i_s32From, i_s32To, false);
}

std::string ToDisplayNames(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To)
{
    return RewriteWords(i_strText, NAME_MODE_DISPLAY, i_s32From, i_s32To, false);
}

std::string ToDevNamesExpandGroups(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To)
{
    return RewriteWords(i_strText, NAME_MODE_DEV, i_s32From, i_s32To, true);
}

Bool16 IsGroupWord(const std::string& i_strWord)
{
    // At least one character must follow "ALL_". Any such word, such as "ALL_XYZ", is treated as a
    // model group and may expand to nothing.
    return StartsWith(i_strWord, "ALL_") && i_strWord.size() >= 5;
}

std::string ExpandGroupWord(const std::string& i_strWord, SInt32 i_s32Mode)
{
    if (!IsGroupWord(i_strWord))
    {
        return "";
    }
    std::string strNames;
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            if (QualifiesForGroup(i_pDevice, i_strWord))
            {
                // Each name carries a leading blank, so the result can be appended directly to a
                // text.
                strNames += " " + GetDeviceName(i_pDevice, i_s32Mode);
            }
        });
    return strNames;
}

std::string ExpandAllRx(const std::string& i_strText, SInt32 i_s32Index)
{
    CStringSplitter objWords(i_strText);
    objWords.Split(" ", 0);
    // Expansion happens only when the group word is the last word; otherwise the text comes back
    // unchanged.
    if (i_s32Index < 0 || objWords.Count() != i_s32Index + 1)
    {
        return i_strText;
    }
    // Any last word other than "ALL_DEV" is expanded as ALL_RX. Example: "a b ALL_DEV" at index 2
    // becomes "a b n1 n2".
    std::string strGroup = objWords.Get(i_s32Index) == "ALL_DEV" ? "ALL_DEV" : "ALL_RX";
    std::string strResult;
    for (SInt32 i = 0; i < i_s32Index; ++i)
    {
        if (i > 0)
        {
            strResult += " ";
        }
        strResult += objWords.Get(i);
    }
    return strResult + ExpandGroupWord(strGroup, NAME_MODE_DEV);
}

std::string EncodeQuotedPayload(const std::string& i_strText)
{
    // Empty pieces are kept so that the pieces at odd positions are exactly the quoted ones, also when
    // the text begins with a quote or holds "".
    CStringSplitter objPieces(i_strText);
    objPieces.Split("\"", 1);
    // Fewer than two quotes gives at most two pieces, and the text is kept as is.
    if (objPieces.Count() <= 2)
    {
        return i_strText;
    }
    std::string strResult = objPieces.Get(0);
    for (SInt32 i = 1; i < objPieces.Count(); ++i)
    {
        strResult += "\"";
        // Example: `say "a b" x` splits into `say `, `a b` and ` x`. Only the odd piece is
        // encoded, giving `say "<base64 of a b>" x`.
        strResult += (i % 2 == 1) ? EncodeBase64(objPieces.Get(i)) : objPieces.Get(i);
    }
    return strResult;
}
