// Device lists: applies the "devicelist is ..." texts of the device families to the registry and
// writes the server's own device-list texts.
#include "devicelist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "device.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "prescene.h"
#include "stringsplitter.h"

namespace
{
// Two words, which is why list parsers start reading items at word index 2.
const char* const s_pszListHead = "devicelist is";

// One word of a device list, cut at "@" into name, IP, alias and partner; fields the word lacks
// stay empty.
struct T_DeviceListItem
{
    std::string strName;
    std::string strIp;
    std::string strAlias;
    std::string strPartner;
};

T_DeviceListItem ParseItem(const std::string& i_strItem)
{
    // The 1 keeps empty pieces, so "NAME@@ALIAS" still puts ALIAS third. Pieces after the fourth
    // are ignored.
    CStringSplitter objPieces(i_strItem);
    objPieces.Split("@", 1);
    T_DeviceListItem stItem;
    std::string* apFields[] = {&stItem.strName, &stItem.strIp, &stItem.strAlias, &stItem.strPartner};
    for (SInt32 i = 0; i < objPieces.Count() && i < 4; ++i)
    {
        *apFields[i] = objPieces.Get(i);
    }
    return stItem;
}

// Blank-separated, with no leading blank on the first name.
void AppendName(std::string& io_strText, const std::string& i_strName)
{
    if (!io_strText.empty())
    {
        io_strText += " ";
    }
    io_strText += i_strName;
}

// Letters, digits, "_", "-" and ".", as in device names.
Bool16 IsPlainAlias(const std::string& i_strAlias)
{
    // An empty alias passes, since all_of on nothing is true. The cast keeps isalnum from getting
    // a negative char.
    return std::all_of(i_strAlias.begin(), i_strAlias.end(),
                       [](char i_cChar) {
                           return isalnum((unsigned char)i_cChar) || i_cChar == '_' || i_cChar == '-' ||
                                  i_cChar == '.';
                       });
}

Bool16 InFamily(const std::string& i_strName, SInt32 i_s32Family)
{
    // Any name outside the chip-family prefixes counts as legacy. For example, "RQ66-…" with
    // DEVLIST_FAMILY_LEGACY gives true == false, so it is not in that family.
    return IsQlntFamily(i_strName) == (i_s32Family == DEVLIST_FAMILY_QLNT);
}

void PairHybridTx(CDevice* i_pHybridTx, const std::string& i_strHybridName, const std::string& i_strPrimary,
                  const std::string& i_strPartner)
{
    // The hybrid record's alias is its own hybrid name. The listed TQ527M device becomes primary
    // and the partner becomes secondary.
    i_pHybridTx->SetAliasName(i_strHybridName);
    i_pHybridTx->SetPrimarySubTxName(i_strPrimary);
    i_pHybridTx->SetSecondarySubTxName(i_strPartner);
}

void StoreItem(CDevice* i_pDevice, const T_DeviceListItem& i_stItem)
{
    // The IP is always overwritten. Alias and partner change only when the list carries them, so a
    // stored alias survives an item without one.
    i_pDevice->SetIp(i_stItem.strIp);
    if (!i_stItem.strAlias.empty())
    {
        i_pDevice->SetAliasName(i_stItem.strAlias);
    }
    if (!i_stItem.strPartner.empty())
    {
        i_pDevice->SetSecondarySubTxName(i_stItem.strPartner);
    }
}

// One item of a known model and of the list's family.
void ApplyItem(const T_DeviceListItem& i_stItem, std::set<std::string>& io_setSeen, std::string& io_strAdded)
{
    const std::string& strName = i_stItem.strName;
    // Only a TQ527M name that also names a partner forms a hybrid pair.
    Bool16 bHybridPart = !i_stItem.strPartner.empty() && IsHtxPrimaryName(strName);
    std::string strHybrid = bHybridPart ? HybridTxNameOfSubTx(strName) : "";
    // A listed device is its own record: another record's alias never stands for it.
    CDevice* pDevice = FindDeviceByKey(strName);
    // An already online record is refreshed but not reported as added.
    if (pDevice != nullptr && pDevice->IsOnline())
    {
        StoreItem(pDevice, i_stItem);
        if (bHybridPart)
        {
            // Marking the hybrid as seen keeps the removal pass in ParseDeviceList from taking it
            // offline.
            io_setSeen.insert(strHybrid);
            CDevice* pHybridTx = FindDeviceByKey(strHybrid);
            // Only an online hybrid is re-paired here; an offline one stays offline.
            if (pHybridTx != nullptr && pHybridTx->IsOnline())
            {
                PairHybridTx(pHybridTx, strHybrid, strName, i_stItem.strPartner);
            }
        }
        return;
    }
    // An offline record skips creation and is revived below. A missing one is created, and if
    // AddOnlineDevice refuses (unknown model, full registry), the item is dropped unreported.
    if (pDevice == nullptr)
    {
        if (!AddOnlineDevice(strName) || (pDevice = FindDeviceByKey(strName)) == nullptr)
        {
            return;
        }
    }
    // Both revived and newly created records are reported as added.
    AppendName(io_strAdded, pDevice->GetTrueName());
    pDevice->SetOnline(true);
    StoreItem(pDevice, i_stItem);
    if (!bHybridPart)
    {
        return;
    }
    io_setSeen.insert(strHybrid);
    CDevice* pHybridTx = nullptr;
    // AddOnlineDevice also succeeds for an existing hybrid record, so the hybrid is reported as
    // added whenever its primary comes online.
    if (AddOnlineDevice(strHybrid) && (pHybridTx = FindDeviceByKey(strHybrid)) != nullptr)
    {
        AppendName(io_strAdded, pHybridTx->GetTrueName());
        pHybridTx->SetOnline(true);
        PairHybridTx(pHybridTx, strHybrid, strName, i_stItem.strPartner);
    }
}
} // namespace

void ParseDeviceList(const std::string& i_strList, std::string& o_strAdded, std::string& o_strRemoved,
                     SInt32 i_s32Family)
{
    o_strAdded.clear();
    o_strRemoved.clear();
    // A text without the head leaves the registry untouched and both outputs empty.
    if (i_strList.compare(0, strlen(s_pszListHead), s_pszListHead) != 0)
    {
        return;
    }
    // The device mutex is held across the apply and both passes, so they see one consistent
    // registry.
    OSMutexLocker objLocker(GetDeviceMutex());
    CStringSplitter objItems(i_strList);
    objItems.Split(" ", 0);
    std::set<std::string> setSeen;
    for (SInt32 i = 2; i < objItems.Count(); ++i)
    {
        T_DeviceListItem stItem = ParseItem(objItems.Get(i));
        // Skipped words are not marked seen. Devices of the other family are also exempt from the
        // removal pass below.
        if (!IsKnownModel(stItem.strName) || !InFamily(stItem.strName, i_s32Family))
        {
            continue;
        }
        // Marked before the alias and partner checks, so an item whose alias is refused still
        // keeps its device online.
        setSeen.insert(stItem.strName);
        // An alias is spliced into later command texts: only a plain word may become one.
        if (!stItem.strAlias.empty() && !IsPlainAlias(stItem.strAlias))
        {
            LOG_WARN("ParseDeviceList ignores alias [%s] of device [%s]", stItem.strAlias.c_str(),
                     stItem.strName.c_str());
            stItem.strAlias.clear();
        }
        if (!stItem.strPartner.empty() && !IsPlainDeviceName(stItem.strPartner))
        {
            LOG_WARN("ParseDeviceList ignores partner [%s] of device [%s]", stItem.strPartner.c_str(),
                     stItem.strName.c_str());
            stItem.strPartner.clear();
        }
        ApplyItem(stItem, setSeen, o_strAdded);
    }
    // Only online top-level records of this family that the list no longer names go offline, with
    // their IP cleared. Virtual children are handled by the next pass.
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            std::string strDevName = i_pDevice->GetDevName();
            if (i_pDevice->IsOnline() && !i_pDevice->HasParentDevice() && InFamily(strDevName, i_s32Family) &&
                setSeen.count(strDevName) == 0)
            {
                i_pDevice->SetOnline(false);
                i_pDevice->SetIp("");
                AppendName(o_strRemoved, i_pDevice->GetTrueName());
            }
        });
    // Virtual devices follow their parents; the name is searched inside the texts.
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            CDevice* pParent =
                i_pDevice->HasParentDevice() ? FindDevice(i_pDevice->GetParentDevice()) : nullptr;
            if (pParent == nullptr)
            {
                return;
            }
            std::string strParent = pParent->GetTrueName();
            // An added parent wins over a removed one. Unlike AppendName, a blank is always put
            // first, so a text that was empty then begins with a blank.
            Bool16 bAdded = o_strAdded.find(strParent) != std::string::npos;
            if (!bAdded && o_strRemoved.find(strParent) != std::string::npos)
            {
                o_strRemoved += " " + i_pDevice->GetTrueName();
            }
            else if (bAdded)
            {
                o_strAdded += " " + i_pDevice->GetTrueName();
            }
        });
}

// The model and capacity checks apply only to new records. An existing record is always set
// online.
Bool16 AddOnlineDevice(const std::string& i_strName)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    if (FindDeviceByKey(i_strName) == nullptr)
    {
        if (!IsKnownModel(i_strName))
        {
            return false;
        }
        if (DeviceCount() >= kMaxDeviceRecords)
        {
            LOG_WARN("device registry full (%u records); new device <%s> refused",
                     unsigned(kMaxDeviceRecords), i_strName.c_str());
            return false;
        }
    }
    CDevice* pDevice = FindOrCreateDeviceByKey(i_strName, 0);
    // The function still reports success when no record comes back.
    if (pDevice == nullptr)
    {
        return true;
    }
    pDevice->SetOnline(true);
    if (pDevice->IsReceiver())
    {
        AddRxToPreScenes(pDevice->GetTrueName(), 1);
    }
    return true;
}

// Example: "TQ527M-X1" gives "TQ527-X1". A name without "-" is appended whole ("AB" gives
// "TQ527-AB"), and an empty name gives "".
std::string HybridTxNameOfSubTx(const std::string& i_strName)
{
    if (i_strName.empty())
    {
        return "";
    }
    std::string::size_type uDash = i_strName.rfind('-');
    return "TQ527-" + (uDash == std::string::npos ? i_strName : i_strName.substr(uDash + 1));
}

// Device names, not true names. Child and hybrid records are included, unlike
// GetOnlineDeviceNames.
std::string GetDeviceListText()
{
    std::string strText = s_pszListHead;
    ForEachDevice(
        [&strText](CDevice* i_pDevice)
        {
            if (i_pDevice->IsOnline() && !i_pDevice->IsRemoved())
            {
                strText += " " + i_pDevice->GetDevName();
            }
        });
    return strText;
}

std::string GetDeviceListTexts(std::string& o_strDisplay)
{
    std::string strText = s_pszListHead;
    std::string strDisplay = s_pszListHead;
    // As ToDisplayDeviceList gives it: nothing for a list without names.
    o_strDisplay = AppendListedNames(strText, strDisplay) ? std::move(strDisplay) : std::string();
    return strText;
}

std::string ToDisplayDeviceList(const std::string& i_strText)
{
    // The head must be followed by a blank, so a bare "devicelist is" yields "".
    std::string strHead = std::string(s_pszListHead) + " ";
    if (i_strText.compare(0, strHead.size(), strHead) != 0)
    {
        return "";
    }
    CStringSplitter objWords(i_strText);
    objWords.Split(" ", 0);
    std::string strText = s_pszListHead;
    for (SInt32 i = 2; i < objWords.Count(); ++i)
    {
        CDevice* pDevice = FindDevice(objWords.Get(i));
        if (pDevice != nullptr)
        {
            strText += " " + pDevice->GetDisplayName();
        }
    }
    return strText;
}

std::string GetOnlineDeviceNames()
{
    // No head is added; the result is empty when nothing qualifies.
    std::string strNames;
    ForEachDevice(
        [&strNames](CDevice* i_pDevice)
        {
            if (!i_pDevice->HasParentDevice() && i_pDevice->IsOnline() && !i_pDevice->IsHybridTx())
            {
                AppendName(strNames, i_pDevice->GetDevName());
            }
        });
    return strNames;
}
