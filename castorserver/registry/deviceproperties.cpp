// Device properties files: model sets per device kind, true-name replacement rules, fixed model tests.
#include "deviceproperties.h"

#include <set>

#include "OSMutex.h"
#include "StringUtils.h"
#include "device.h"
#include "kxlog.h"
#include "reportswitch.h"
#include "stringsplitter.h"
#include "textutils.h"

namespace
{
// Read at start-up and only read afterwards; the mutex keeps a late reload from tearing a lookup.
OSMutex s_objPropMutex;
// Model sets per device kind, filled from the TX=, RX=, WP=, GW= and HTX= lines. A reload only
// adds words and never clears them.
std::set<std::string> s_setTx;
std::set<std::string> s_setRx;
std::set<std::string> s_setWp;
std::set<std::string> s_setGw;
std::set<std::string> s_setHtx;
// The replacement value as read, with "\:" turned into ":".
std::string s_strTrueNameReplacement;
// Forward maps a device prefix to a true prefix, reverse the opposite. A repeated key keeps the
// pair read last.
std::map<std::string, std::string> s_mapForward;
std::map<std::string, std::string> s_mapReverse;

// The chip-family model prefixes; each is tested on its own ("TQ79S-" does not contain "TQ79-").
const char* const s_aQlntPrefixes[] = {"TQ79-",   "RQ66-",   "TQ79S-",   "RQ66S-",   "TQ79SG-",  "RQ66SG-",
                                       "TQ79N8-", "RQ66N8-", "TQ79N8B-", "TQ79N8P-", "RQ66N8P-", "TQ79N8PB-"};

Bool16 InModelSet(const std::set<std::string>& i_setModels, const std::string& i_strName)
{
    OSMutexLocker objLocker(&s_objPropMutex);
    // A name without "-" is in no set. "TQ79N8-AB-CD" tries "TQ79N8" and then "TQ79N8-AB".
    std::string::size_type uPos = i_strName.find('-');
    // Only the text before a "-" can be a prefix; every "-" is a candidate since prefixes are whole models.
    while (uPos != std::string::npos)
    {
        if (i_setModels.count(i_strName.substr(0, uPos)) > 0)
        {
            return true;
        }
        uPos = i_strName.find('-', uPos + 1);
    }
    return false;
}

void AddWords(std::set<std::string>& io_setModels, const std::string& i_strWords)
{
    for (const std::string& strWord : CStringSplitter::Words(i_strWords, " "))
    {
        io_setModels.insert(strWord);
    }
}

void ParseReplacement(const std::string& i_strValue)
{
    // Called under s_objPropMutex from LoadDeviceProperties.
    s_strTrueNameReplacement = ReplaceAll(i_strValue, "\\:", ":");
    LOG_INFO("s_strTrueNameReplacement:[%s]", s_strTrueNameReplacement.c_str());
    for (const std::string& strPair : CStringSplitter::Words(s_strTrueNameReplacement, " "))
    {
        std::string::size_type uColon = strPair.find(':');
        // A pair without colon or with an empty source is skipped. The first colon splits, so the
        // target may hold colons.
        if (uColon == std::string::npos || uColon == 0)
        {
            continue;
        }
        std::string strFrom = strPair.substr(0, uColon);
        std::string strTo = strPair.substr(uColon + 1);
        s_mapForward[strFrom] = strTo;
        s_mapReverse[strTo] = strFrom;
        LOG_INFO("DevName:[%s], TrueName:[%s]", strFrom.c_str(), strTo.c_str());
    }
}

void ParseLine(const std::string& i_strLine)
{
    struct T_KeySet
    {
        const char* pszKey;
        std::set<std::string>* pSet;
    };
    // Tested in this order; the first key that matches decides.
    static const T_KeySet s_aKeys[] = {
        {"TX=", &s_setTx}, {"RX=", &s_setRx}, {"TRUENAME_REPLACEMENT=", nullptr},
        {"WP=", &s_setWp}, {"GW=", &s_setGw}, {"HTX=", &s_setHtx}};
    for (const T_KeySet& stKey : s_aKeys)
    {
        std::string strKey = stKey.pszKey;
        // Keys are case-sensitive and must begin the line. A line matching no key is ignored.
        if (!StartsWith(i_strLine, strKey))
        {
            continue;
        }
        std::string strRest = i_strLine.substr(strKey.size());
        if (stKey.pSet == nullptr)
        {
            ParseReplacement(strRest);
        }
        else
        {
            AddWords(*stKey.pSet, strRest);
        }
        return;
    }
}
} // namespace

Bool16 LoadDeviceProperties(const std::string& i_strPath)
{
    std::string strText;
    StringUtils::FileToString(i_strPath, strText);
    LOG_INFO("DevProperty:[%s]", strText.c_str());
    // An unreadable or empty file returns false and leaves all tables as they were.
    if (strText.empty())
    {
        return false;
    }
    {
        OSMutexLocker objLocker(&s_objPropMutex);
        for (const std::string& strLine : CStringSplitter::Words(ReplaceAll(strText, "\r\n", "\n"), "\n"))
        {
            if (strLine[0] != '#')
            {
                ParseLine(strLine);
            }
        }
    }
    // Called after the lock is released.
    ResetKindStatusNotify();
    return true;
}

std::string GetTrueNameReplacement()
{
    OSMutexLocker objLocker(&s_objPropMutex);
    return s_strTrueNameReplacement;
}

std::map<std::string, std::string> GetTrueNameForwardTable()
{
    OSMutexLocker objLocker(&s_objPropMutex);
    // Copies are returned, so callers can iterate without holding the lock.
    return s_mapForward;
}

std::map<std::string, std::string> GetTrueNameReverseTable()
{
    OSMutexLocker objLocker(&s_objPropMutex);
    return s_mapReverse;
}

Bool16 IsTxModel(const std::string& i_strName)
{
    return InModelSet(s_setTx, i_strName);
}
Bool16 IsRxModel(const std::string& i_strName)
{
    return InModelSet(s_setRx, i_strName);
}
Bool16 IsWpModel(const std::string& i_strName)
{
    return InModelSet(s_setWp, i_strName);
}
Bool16 IsGwModel(const std::string& i_strName)
{
    return InModelSet(s_setGw, i_strName);
}
Bool16 IsHtxModel(const std::string& i_strName)
{
    return InModelSet(s_setHtx, i_strName);
}

Bool16 IsKnownModel(const std::string& i_strName)
{
    // Each test locks the mutex on its own.
    return IsTxModel(i_strName) || IsRxModel(i_strName) || IsWpModel(i_strName) || IsGwModel(i_strName) ||
           IsHtxModel(i_strName);
}

SInt32 KindFromDevName(const std::string& i_strName, SInt32 i_s32Default)
{
    // The MQ31 prefix wins over the sets. A name in both the RX and TX sets counts as a receiver.
    if (IsMrxName(i_strName))
    {
        return DEV_TYPE_MRX;
    }
    if (IsRxModel(i_strName))
    {
        return DEV_TYPE_RX;
    }
    if (IsTxModel(i_strName))
    {
        return DEV_TYPE_TX;
    }
    if (IsWpModel(i_strName))
    {
        return DEV_TYPE_WP;
    }
    if (IsGwModel(i_strName))
    {
        return DEV_TYPE_GW;
    }
    if (IsHtxModel(i_strName))
    {
        return DEV_TYPE_HTX;
    }
    return i_s32Default;
}

Bool16 IsMrxName(const std::string& i_strName)
{
    return StartsWith(i_strName, "MQ31");
}

Bool16 IsMviewName(const std::string& i_strName)
{
    // "MQ3" also covers the MQ31 and MQ31M names.
    return StartsWith(i_strName, "NV52") || StartsWith(i_strName, "MQ3");
}

Bool16 IsMQ31Name(const std::string& i_strName)
{
    // The dash makes "MQ31M-…" fail here, while IsMrxName accepts both.
    return StartsWith(i_strName, "MQ31-");
}
Bool16 IsMQ31MName(const std::string& i_strName)
{
    return StartsWith(i_strName, "MQ31M-");
}

Bool16 IsRQ387Name(const std::string& i_strName)
{
    // Matches anywhere in the text, not only at the start.
    return i_strName.find("RQ387-") != std::string::npos || i_strName.find("RQ387S-") != std::string::npos;
}

Bool16 IsQlntFamily(const std::string& i_strName)
{
    // IsQlntFamily tests prefixes only; ContainsQlntModel accepts them anywhere.
    for (const char* pszPrefix : s_aQlntPrefixes)
    {
        if (StartsWith(i_strName, pszPrefix))
        {
            return true;
        }
    }
    return false;
}

Bool16 ContainsQlntModel(const std::string& i_strText)
{
    for (const char* pszPrefix : s_aQlntPrefixes)
    {
        if (Contains(i_strText, pszPrefix))
        {
            return true;
        }
    }
    return false;
}

Bool16 IsHtxPrimaryName(const std::string& i_strName)
{
    // Both hybrid tests match anywhere in the name.
    return i_strName.find("TQ527M-") != std::string::npos;
}
Bool16 IsHtxSecondaryName(const std::string& i_strName)
{
    return i_strName.find("TQ527Y-") != std::string::npos;
}
