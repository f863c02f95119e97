// EDID policy of a receiver: keeps the EDID of the connected display, decodes its timings (established,
// standard, detailed and CEA video codes) into preferred, native and all lists, and picks the best of a
// set of candidate timings for an "AUTO" output.
#ifndef EDIDPOLICY_H
#define EDIDPOLICY_H

#include "OSHeaders.h"

#include <string>
#include <vector>

// A video timing: width, height and refresh in whole hertz. (0, 0, 0) means "none".
class CTiming
{
  public:
    CTiming() = default;
    CTiming(UInt32 i_u32Width, UInt32 i_u32Height, UInt32 i_u32Refresh)
        : m_u32Width(i_u32Width), m_u32Height(i_u32Height), m_u32Refresh(i_u32Refresh)
    {
    }

    UInt32 GetWidth() const { return m_u32Width; }
    UInt32 GetHeight() const { return m_u32Height; }
    UInt32 GetRefresh() const { return m_u32Refresh; }
    Bool16 IsZero() const { return m_u32Width == 0 && m_u32Height == 0 && m_u32Refresh == 0; }

    // By width, then height, then refresh.
    bool operator<(const CTiming& i_objOther) const;
    bool operator==(const CTiming& i_objOther) const;
    bool operator!=(const CTiming& i_objOther) const { return !(*this == i_objOther); }

    // "%uX%u@%uHz".
    std::string ToText() const;

  private:
    UInt32 m_u32Width = 0;
    UInt32 m_u32Height = 0;
    UInt32 m_u32Refresh = 0;
};

class CEDIDPolicy
{
  public:
    CEDIDPolicy() = default;
    virtual ~CEDIDPolicy() = default;
    CEDIDPolicy(const CEDIDPolicy&) = delete;
    CEDIDPolicy& operator=(const CEDIDPolicy&) = delete;

    // Takes an EDID given as hexadecimal text (other characters are ignored); true when it is a new
    // EDID of 128 or 256 bytes, which is then decoded.
    Bool16 SetHex(const std::string& i_strHex);

    // Decodes the stored bytes and rebuilds the three lists; an EDID that does not decode leaves them
    // empty. True when it decoded.
    Bool16 ParseEdid();

    // The smallest candidate the display supports, searched in the preferred, then the native, then
    // the full list; with a refresh other than 0 only timings of that refresh match. Zero when none.
    virtual CTiming GetBestTiming(const CTiming* i_pCandidates, UInt32 i_u32Count, UInt32 i_u32Refresh);

    const std::string& GetHex() const { return m_strHex; }
    const std::vector<CTiming>& GetPreferredTimings() const { return m_vecPreferred; }
    const std::vector<CTiming>& GetNativeTimings() const { return m_vecNative; }
    const std::vector<CTiming>& GetAllTimings() const { return m_vecAll; }

  private:
    void ClearTimings();
    void AddTiming(const CTiming& i_objTiming, Bool16 i_bPreferred, Bool16 i_bNative);
    static void SortUnique(std::vector<CTiming>& io_vecTimings);
    void PrintTimings(const char* i_pszTitle, const std::vector<CTiming>& i_vecTimings) const;

    std::vector<UInt8> m_vecEdid;
    std::string m_strHex;
    std::vector<CTiming> m_vecPreferred;
    std::vector<CTiming> m_vecNative;
    std::vector<CTiming> m_vecAll;
};

CEDIDPolicy* CreateEDIDPolicy();
// Accepts null.
void DestroyEDIDPolicy(CEDIDPolicy* i_pPolicy);

#endif
