// Simple video walls: the wall record and its edits, the texts it builds, its "vwlist" form and the
// wall registry.
#include "videowall.h"

#include "device.h"
#include "device_matrix.h"
#include "devicenames.h"
#include "group.h"
#include "kxlog.h"
#include "storejson.h"
#include "stringsplitter.h"
#include "utf8text.h"

#include <climits>
#include <cstdio>

// Keeps simple video walls: each CVideoWall holds a rows-by-columns grid of device pointers, a
// source transmitter, a bezel gap and a stretch type, and CVideoWallRegistry owns the walls by
// name under one mutex. An edit splits its command on spaces, checks every word before it changes
// anything, then updates the grid and, when asked, the member devices' sources, and hands back the
// device text and the client reply. The Build methods turn a wall into device commands and client
// texts, while ToJson and ParseSystemJson carry it to and from the stored "vwlist" form. Command
// numbers go through ParseCmdNumber, which clamps the 64-bit parse to the SInt32 range, so
// "9999999999" becomes INT_MAX.
SInt32 ParseCmdNumber(const std::string& i_strWord)
{
    SInt64 s64Value = ParseDecimalText(i_strWord);
    if (s64Value > INT_MAX)
    {
        return INT_MAX;
    }
    if (s64Value < INT_MIN)
    {
        return INT_MIN;
    }
    return SInt32(s64Value);
}

bool IsPlainWallCmdText(const std::string& i_strCmd)
{
    // Only the text before the first "[" is checked, or the whole command when it has none; "vw
    // add w1 [a;b]" passes because its ";" follows the bracket.
    size_t uEnd = i_strCmd.find('[');
    if (uEnd == std::string::npos)
    {
        uEnd = i_strCmd.size();
    }
    // Control characters (bytes below 0x20 and 0x7F among them) and bytes that are no UTF-8 are
    // refused as well: a name stored from these words must be carried as typed by both stored files.
    std::string_view strWords(i_strCmd.data(), uEnd);
    return strWords.find(';') == std::string_view::npos && IsPlainUtf8Text(strWords);
}

// On false the output is left as it was, so a caller can preset a default and keep it when the key
// is missing.
bool JsonText(const Json::Value& i_objValue, const char* i_pszKey, std::string& o_strText)
{
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    if (!objMember.isString())
    {
        return false;
    }
    o_strText = objMember.asString();
    return true;
}

// A member that is a number but does not fit the int range is treated as missing, and the output
// is not written.
bool JsonInt(const Json::Value& i_objValue, const char* i_pszKey, SInt32& o_s32Value)
{
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    if (!objMember.isInt())
    {
        return false;
    }
    o_s32Value = objMember.asInt();
    return true;
}

// As with JsonInt, a negative or non-integer value is treated as missing and the output keeps its
// old value.
bool JsonUnsigned(const Json::Value& i_objValue, const char* i_pszKey, UInt32& o_u32Value)
{
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    if (!objMember.isUInt())
    {
        return false;
    }
    o_u32Value = objMember.asUInt();
    return true;
}

CDevice* LookupJsonDevice(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return nullptr;
    }
    std::string strName;
    // "devName" is read after "trueName", so it replaces the true name whenever both are strings.
    JsonText(i_objValue, "trueName", strName);
    JsonText(i_objValue, "devName", strName);
    CDevice* pDevice = FindDevice(strName);
    if (pDevice == nullptr)
    {
        // An unknown name creates the device instead of failing, so a stored wall keeps cells for
        // devices that are not yet known.
        pDevice = FindOrCreateDevice(strName, 0);
    }
    // While a command is planned the update goes to a draft and the registry stays as it is.
    pDevice = WritableDevice(pDevice);
    // WritableDevice can return null, and then the object is not parsed and null is returned.
    if (pDevice != nullptr)
    {
        pDevice->ParseSystemJson(i_objValue);
    }
    return pDevice;
}

namespace
{
// Every caller passes four numbers; formats with fewer specifiers leave the rest unused, and the
// result is cut at 511 bytes by snprintf.
std::string Format(const char* i_pszFormat, const std::string& i_strName, SInt32 a, SInt32 b, SInt32 c,
                   SInt32 d)
{
    char szText[512];
    snprintf(szText, sizeof(szText), i_pszFormat, i_strName.c_str(), a, b, c, d);
    return szText;
}

// "null" stands for an empty cell or a missing source, so each cell still takes one word in the
// texts.
std::string NameOf(const CDevice* i_pDevice, bool i_bDisplayNames)
{
    if (i_pDevice == nullptr)
    {
        return "null";
    }
    return i_bDisplayNames ? i_pDevice->GetDisplayName() : i_pDevice->GetTrueName();
}

std::string SourceDevName(const CDevice* i_pTx)
{
    return i_pTx != nullptr ? i_pTx->GetDevName() : std::string();
}

// These three words are the only stretch types that the setter, the edit and the stored form
// accept.
bool IsStretchType(const std::string& i_strType)
{
    return i_strType == "fit" || i_strType == "stretch" || i_strType == "fill";
}
} // namespace

// The name is cached so that GetName still has a name when no device is set; with no device it is
// "null".
void CWallMember::SetDevice(CDevice* i_pDevice)
{
    m_pDevice = i_pDevice;
    m_strName = i_pDevice != nullptr ? i_pDevice->GetDevName() : "null";
}

// Each call takes the cache again from the device, so a renamed device shows its new name; without
// a device the last cached name stays.
std::string CWallMember::GetName()
{
    if (m_pDevice != nullptr)
    {
        m_strName = m_pDevice->GetDevName();
    }
    return m_strName;
}

CVideoWall::CVideoWall(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols)
    : m_strName(i_strName), m_s32Rows(i_s32Rows), m_s32Cols(i_s32Cols)
{
    // The grid starts with every cell null, because resizing a vector of pointers fills the new
    // cells with null.
    ResizeGrid(m_vecGrid, i_s32Rows, i_s32Cols);
}

CDevice* CVideoWall::GetMember(SInt32 i_s32Row, SInt32 i_s32Col) const
{
    // Row and column are zero-based here; a cell outside the grid reads as null, the same as an
    // empty cell.
    if (i_s32Row < 0 || i_s32Row >= m_s32Rows || i_s32Col < 0 || i_s32Col >= m_s32Cols)
    {
        return nullptr;
    }
    return m_vecGrid[size_t(i_s32Row)][size_t(i_s32Col)];
}

void CVideoWall::SetMember(CDevice* i_pDevice, SInt32 i_s32Row, SInt32 i_s32Col)
{
    // A position outside the grid is ignored without any sign to the caller.
    if (i_s32Row < 0 || i_s32Row >= m_s32Rows || i_s32Col < 0 || i_s32Col >= m_s32Cols)
    {
        return;
    }
    m_vecGrid[size_t(i_s32Row)][size_t(i_s32Col)] = i_pDevice;
}

void CVideoWall::SetStretchType(const std::string& i_strType)
{
    // An unknown type leaves the current stretch type in place.
    if (IsStretchType(i_strType))
    {
        m_strStretchType = i_strType;
    }
}

void CVideoWall::SetBezelGap(SInt32 i_s32Ow, SInt32 i_s32Oh, SInt32 i_s32Vw, SInt32 i_s32Vh)
{
    m_objGap.ow = i_s32Ow;
    m_objGap.oh = i_s32Oh;
    m_objGap.vw = i_s32Vw;
    m_objGap.vh = i_s32Vh;
}

void CVideoWall::SetTx(CDevice* i_pTx, bool i_bUpdateMembers)
{
    m_pTx = i_pTx;
    if (!i_bUpdateMembers)
    {
        return;
    }
    // With no source the members get an empty source name; the second argument is passed to every
    // member unchanged.
    std::string strSource = SourceDevName(i_pTx);
    for (std::vector<CDevice*>& vecRow : m_vecGrid)
    {
        for (CDevice* pMember : vecRow)
        {
            if (pMember != nullptr)
            {
                pMember->SetTxName(strSource, 1);
            }
        }
    }
}

CDevice* CVideoWall::FindMember(const std::string& i_strWord, SInt32& o_s32Row, SInt32& o_s32Col) const
{
    // The word is resolved to a device first, so a word that names no device, or names one that is
    // not in this wall, returns null and leaves both outputs unwritten.
    CDevice* pDevice = FindDevice(i_strWord);
    if (pDevice == nullptr)
    {
        return nullptr;
    }
    // The search runs row by row and stops at the first cell that holds the device, returning
    // zero-based indices.
    for (size_t i = 0; i < m_vecGrid.size(); ++i)
    {
        for (size_t j = 0; j < m_vecGrid[i].size(); ++j)
        {
            if (m_vecGrid[i][j] == pDevice)
            {
                o_s32Row = SInt32(i);
                o_s32Col = SInt32(j);
                return pDevice;
            }
        }
    }
    return nullptr;
}

namespace
{
// Steps 1-5 of a wall-with-layout command, then every receiver word: rows, cols and the source.
bool CheckLayoutWords(const std::vector<std::string>& i_vecWords, SInt32& o_s32Rows, SInt32& o_s32Cols,
                      CDevice*& o_pTx, bool i_bReceivers)
{
    // Words 0 to 6 are fixed: word 2 is the wall name, 4 the rows, 5 the columns, 6 the source,
    // and receivers start at word 7, so at least eight words are needed.
    if (i_vecWords.size() <= 7)
    {
        return false;
    }
    SInt32 s32Rows = ParseCmdNumber(i_vecWords[4]);
    SInt32 s32Cols = ParseCmdNumber(i_vecWords[5]);
    // Each count must lie from 1 to kMaxWallCells (64), so the product below cannot overflow.
    if (s32Rows <= 0 || s32Cols <= 0 || s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
    {
        return false;
    }
    // Exactly rows times columns receivers must follow; a 2*3 layout needs 6 + 7 = 13 words.
    if (i_vecWords.size() != size_t(s32Rows) * size_t(s32Cols) + 7)
    {
        return false;
    }
    std::string strError;
    if (!CheckAliasName(i_vecWords[2], strError))
    {
        return false;
    }
    // A source word that names no device is accepted as no source; only a known device that is not
    // a transmitter is refused.
    CDevice* pTx = FindDevice(i_vecWords[6]);
    if (pTx != nullptr && !pTx->IsTransmitter())
    {
        return false;
    }
    // CheckLayoutCommand passes false here, so receivers are not looked up when a command is only
    // checked.
    if (i_bReceivers)
    {
        for (size_t k = 7; k < i_vecWords.size(); ++k)
        {
            CDevice* pRx = FindDevice(i_vecWords[k]);
            if (pRx == nullptr || !pRx->IsReceiver())
            {
                return false;
            }
        }
    }
    // The outputs are written only on success.
    o_s32Rows = s32Rows;
    o_s32Cols = s32Cols;
    o_pTx = pTx;
    return true;
}
} // namespace

bool CVideoWall::FillLayout(const std::string& i_strCmd, bool i_bDevices)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    SInt32 s32Rows = 0;
    SInt32 s32Cols = 0;
    CDevice* pTx = nullptr;
    // Every receiver is checked first, so a refused layout changes neither the wall nor a device.
    if (!CheckLayoutWords(vecWords, s32Rows, s32Cols, pTx, true))
    {
        return false;
    }
    // Setting the source with i_bDevices also moves the members already in the grid to the new
    // source, before the new receivers are placed.
    SetTx(pTx, i_bDevices);
    std::string strSource = SourceDevName(pTx);
    // Receiver k goes to row (k-7)/cols and column (k-7)%cols, using the command's column count;
    // with 3 columns, word 11 has index 4 and lands at row 1, column 1.
    for (size_t k = 7; k < vecWords.size(); ++k)
    {
        // The lookup cannot fail here, because CheckLayoutWords already found every receiver word.
        CDevice* pRx = FindDevice(vecWords[k]);
        SInt32 s32Index = SInt32(k - 7);
        SetMember(pRx, s32Index / s32Cols, s32Index % s32Cols);
        if (i_bDevices)
        {
            pRx->SetTxName(strSource, 1);
        }
    }
    return true;
}

bool CVideoWall::AddPositions(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply,
                              std::string& o_strDisplayReply, bool i_bDevices)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    size_t uCount = vecWords.size();
    // From word 3 the words come in triples of receiver, row and column, so the count must be a
    // multiple of 3 and at least 6; 6 words carry one triple.
    if (uCount < 6 || uCount % 3 != 0)
    {
        return false;
    }
    struct T_Place
    {
        CDevice* pRx;
        SInt32 s32Row;
        SInt32 s32Col;
        size_t uWord;
    };
    // All triples are checked before any is applied.
    std::vector<T_Place> vecPlaces;
    for (size_t k = 3; k + 2 < uCount; k += 3)
    {
        CDevice* pRx = FindDevice(vecWords[k]);
        SInt32 s32Row = ParseCmdNumber(vecWords[k + 1]);
        SInt32 s32Col = ParseCmdNumber(vecWords[k + 2]);
        // Rows and columns are 1-based in the command and must lie inside the wall's size; one bad
        // triple refuses the whole command.
        if (pRx == nullptr || !pRx->IsReceiver() || s32Row < 1 || s32Row > m_s32Rows || s32Col < 1 ||
            s32Col > m_s32Cols)
        {
            return false;
        }
        vecPlaces.push_back({pRx, s32Row, s32Col, k});
    }
    // The device command grows by one entry per placement with the highest row index, the highest
    // column index, then the zero-based row and column; receiver rx at row 1, column 2 of a 2*2
    // wall adds " rx 1 1 0 1".
    o_strVwCmd = "vw";
    o_strReply = "videowall item " + m_strName + " configuration added:";
    o_strDisplayReply = o_strReply;
    std::string strSource = SourceDevName(m_pTx);
    for (const T_Place& stPlace : vecPlaces)
    {
        if (i_bDevices)
        {
            stPlace.pRx->SetTxName(strSource, 1);
        }
        SetMember(stPlace.pRx, stPlace.s32Row - 1, stPlace.s32Col - 1);
        o_strVwCmd += Format(" %s %d %d %d %d", stPlace.pRx->GetDevName(), m_s32Rows - 1, m_s32Cols - 1,
                             stPlace.s32Row - 1, stPlace.s32Col - 1);
        // The client reply echoes the word as typed with the 1-based position, while the display
        // reply uses the device's display name.
        o_strReply += Format("\r\n%s %d %d", vecWords[stPlace.uWord], stPlace.s32Row, stPlace.s32Col, 0, 0);
        o_strDisplayReply +=
            Format("\r\n%s %d %d", stPlace.pRx->GetDisplayName(), stPlace.s32Row, stPlace.s32Col, 0, 0);
    }
    return true;
}

bool CVideoWall::RemoveMembers(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply,
                               bool i_bDevices)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // Words from 3 on name the members to remove, so at least one name is needed.
    if (vecWords.size() < 4)
    {
        return false;
    }
    // Each removed member adds its own command ending in ";", so the result is a ";"-joined list
    // that stays empty when nothing is removed.
    o_strVwCmd.clear();
    o_strReply = "videowall config change: remove";
    for (size_t k = 3; k < vecWords.size(); ++k)
    {
        SInt32 s32Row = 0;
        SInt32 s32Col = 0;
        CDevice* pMember = FindMember(vecWords[k], s32Row, s32Col);
        if (pMember == nullptr)
        {
            // Unknown names and names of devices that are not in this wall are skipped, and the
            // call still returns true.
            continue;
        }
        // Only the first cell that holds the device is cleared.
        m_vecGrid[size_t(s32Row)][size_t(s32Col)] = nullptr;
        if (i_bDevices)
        {
            pMember->ResetWallPos();
        }
        o_strVwCmd += BuildVwCommandAt(pMember, NoWallPos()) + ";";
        o_strReply += " " + vecWords[k];
    }
    o_strReply += " from " + m_strName;
    return true;
}

bool CVideoWall::ChangeBezelGap(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // The command must have exactly seven words, with ow, oh, vw and vh in words 3 to 6; the
    // numbers are clamped but not range-checked.
    if (vecWords.size() != 7)
    {
        return false;
    }
    SetBezelGap(ParseCmdNumber(vecWords[3]), ParseCmdNumber(vecWords[4]), ParseCmdNumber(vecWords[5]),
                ParseCmdNumber(vecWords[6]));
    o_strVwCmd = BuildBezelGapCommand();
    // The reply is built from the stored gap, so it shows the clamped values.
    o_strReply = Format("videowall %s's bezelgap: %d %d %d %d", m_strName, m_objGap.ow, m_objGap.oh,
                        m_objGap.vw, m_objGap.vh);
    return true;
}

bool CVideoWall::ChangeStretchType(const std::string& i_strCmd, std::string& o_strVwCmd,
                                   std::string& o_strReply)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // The command must have exactly four words, and word 3 must be fit, stretch or fill.
    if (vecWords.size() != 4 || !IsStretchType(vecWords[3]))
    {
        return false;
    }
    m_strStretchType = vecWords[3];
    o_strVwCmd = BuildStretchCommand();
    o_strReply = i_strCmd + " success";
    return true;
}

std::string CVideoWall::MembersText() const
{
    // Gives each non-empty cell row by row as a space-led name and skips empty cells; with no
    // members the text is empty, and each device command below takes it as its tail.
    std::string strText;
    for (const std::vector<CDevice*>& vecRow : m_vecGrid)
    {
        for (const CDevice* pMember : vecRow)
        {
            if (pMember != nullptr)
            {
                strText += " " + pMember->GetDevName();
            }
        }
    }
    return strText;
}

std::string CVideoWall::BuildLayoutCommand() const
{
    std::string strText = "vw";
    for (size_t i = 0; i < m_vecGrid.size(); ++i)
    {
        for (size_t j = 0; j < m_vecGrid[i].size(); ++j)
        {
            const CDevice* pMember = m_vecGrid[i][j];
            if (pMember != nullptr)
            {
                // Each entry has the same form that AddPositions sends; the member at row 1,
                // column 2 of a 2*3 wall gives " name 1 2 1 2".
                strText += Format(" %s %d %d %d %d", pMember->GetDevName(), m_s32Rows - 1, m_s32Cols - 1,
                                  SInt32(i), SInt32(j));
            }
        }
    }
    return strText;
}

std::string CVideoWall::BuildMatrixCommand() const
{
    // Gives "matrix set", then the source's device name or "null", then the member names.
    return "matrix set " + (m_pTx != nullptr ? m_pTx->GetDevName() : std::string("null")) + MembersText();
}

std::string CVideoWall::BuildBezelGapCommand() const
{
    // The name argument is an empty string, so the "%s" prints nothing; a gap of 1 2 3 4 with
    // members a and b gives "vw bezelgap 1 2 3 4 a b".
    return Format("vw bezelgap %s%d %d %d %d", "", m_objGap.ow, m_objGap.oh, m_objGap.vw, m_objGap.vh) +
           MembersText();
}

std::string CVideoWall::BuildStretchCommand() const
{
    return "vw stretch " + m_strStretchType + MembersText();
}

std::string CVideoWall::BuildLayoutReply() const
{
    // Gives "videowall <name> layout R*C", then the source, then one true name or "null" for every
    // cell, row by row, so the cell count is always rows times columns.
    std::string strText = Format("videowall %s layout %d*%d ", m_strName, m_s32Rows, m_s32Cols, 0, 0);
    strText += NameOf(m_pTx, false);
    for (const std::vector<CDevice*>& vecRow : m_vecGrid)
    {
        for (const CDevice* pMember : vecRow)
        {
            strText += " " + NameOf(pMember, false);
        }
    }
    return strText;
}

std::string CVideoWall::BuildInfoText(bool i_bDisplayNames) const
{
    // Gives one line per grid row, numbered from 1, after the name and source, using display names
    // or true names as asked, and ends with CRLF.
    std::string strText = m_strName + " " + NameOf(m_pTx, i_bDisplayNames);
    for (size_t i = 0; i < m_vecGrid.size(); ++i)
    {
        strText += "\r\nRow " + std::to_string(i + 1) + ":";
        for (const CDevice* pMember : m_vecGrid[i])
        {
            strText += " " + NameOf(pMember, i_bDisplayNames);
        }
    }
    return strText + "\r\n";
}

std::string CVideoWall::BuildSourceText(bool i_bDisplayNames) const
{
    return m_strName + " " + NameOf(m_pTx, i_bDisplayNames) + "\r\n";
}

void CVideoWall::ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const
{
    o_objValue = Json::Value(Json::objectValue);
    o_objValue["name"] = m_strName;
    o_objValue["n"] = m_s32Rows;
    o_objValue["m"] = m_s32Cols;
    // The "tx" member is written only when a source is set.
    if (m_pTx != nullptr)
    {
        m_pTx->ToJson(o_objValue["tx"], i_s32Full);
    }
    Json::Value& objRows = o_objValue["rxArray"];
    objRows = Json::Value(Json::arrayValue);
    for (const std::vector<CDevice*>& vecRow : m_vecGrid)
    {
        Json::Value objRow(Json::arrayValue);
        for (const CDevice* pMember : vecRow)
        {
            // An empty cell is stored as a JSON null, so every row array keeps one entry per
            // column.
            Json::Value objCell;
            if (pMember != nullptr)
            {
                pMember->ToJson(objCell, i_s32Full);
            }
            objRow.append(objCell);
        }
        objRows.append(objRow);
    }
    Json::Value& objGap = o_objValue["bezelgap"];
    objGap["ow"] = m_objGap.ow;
    objGap["oh"] = m_objGap.oh;
    objGap["vw"] = m_objGap.vw;
    objGap["vh"] = m_objGap.vh;
    o_objValue["stretch_type"] = m_strStretchType;
}

void CVideoWall::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return;
    }
    // A missing or non-object "tx" clears the source, because LookupJsonDevice returns null for
    // it.
    m_pTx = LookupJsonDevice(i_objValue["tx"]);
    const Json::Value& objRows = i_objValue["rxArray"];
    if (objRows.isArray())
    {
        // A stored grid with more rows than the wall returns at once, so the bezel gap and stretch
        // type in that entry are not read either.
        if (m_s32Rows < SInt32(objRows.size()))
        {
            return;
        }
        for (Json::ArrayIndex i = 0; i < objRows.size(); ++i)
        {
            const Json::Value& objRow = objRows[i];
            // A row that is not an array, or is longer than the wall, is skipped; a shorter row
            // fills from the left and leaves the rest of the row as it was.
            if (!objRow.isArray() || SInt32(objRow.size()) > m_s32Cols)
            {
                continue;
            }
            for (Json::ArrayIndex j = 0; j < objRow.size(); ++j)
            {
                // A null or non-object cell clears its cell, and a named device that is unknown is
                // created.
                SetMember(LookupJsonDevice(objRow[j]), SInt32(i), SInt32(j));
            }
        }
    }
    const Json::Value& objGap = i_objValue["bezelgap"];
    // A gap value that is missing or not an int keeps the current value, and the same goes for the
    // stretch type.
    JsonInt(objGap, "ow", m_objGap.ow);
    JsonInt(objGap, "oh", m_objGap.oh);
    JsonInt(objGap, "vw", m_objGap.vw);
    JsonInt(objGap, "vh", m_objGap.vh);
    JsonText(i_objValue, "stretch_type", m_strStretchType);
}

CVideoWallRegistry& CVideoWallRegistry::Shared()
{
    // Never destroyed: no thread can meet a registry torn down at exit.
    static CVideoWallRegistry* s_pShared = new CVideoWallRegistry();
    return *s_pShared;
}

CVideoWall* CVideoWallRegistry::Find(const std::string& i_strName)
{
    OSMutexLocker objLocker(&m_mtx);
    auto it = m_mapWalls.find(i_strName);
    // The pointer is owned by the map and can be used after the lock is released, but only until
    // the wall is removed or the registry is cleared.
    return it == m_mapWalls.end() ? nullptr : it->second.get();
}

CVideoWall* CVideoWallRegistry::FindOrCreate(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols)
{
    OSMutexLocker objLocker(&m_mtx);
    // The map inserts an empty entry under the name first, and that entry is filled only when it
    // is new; an existing wall keeps its size.
    std::unique_ptr<CVideoWall>& pWall = m_mapWalls[i_strName];
    if (!pWall)
    {
        pWall.reset(new CVideoWall(i_strName, i_s32Rows, i_s32Cols));
    }
    return pWall.get();
}

void CVideoWallRegistry::Remove(const std::string& i_strName)
{
    OSMutexLocker objLocker(&m_mtx);
    // This destroys the wall, so pointers handed out for it must not be used afterwards.
    m_mapWalls.erase(i_strName);
}

void CVideoWallRegistry::Clear()
{
    OSMutexLocker objLocker(&m_mtx);
    m_mapWalls.clear();
}

// The caller must already hold m_mtx.
std::vector<CVideoWall*> CVideoWallRegistry::SelectLocked(const std::string& i_strCmd)
{
    std::vector<CVideoWall*> vecWalls;
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // With fewer than three words every wall is listed, in name order.
    if (vecWords.size() < 3)
    {
        for (auto& stEntry : m_mapWalls)
        {
            vecWalls.push_back(stEntry.second.get());
        }
        return vecWalls;
    }
    // Otherwise words from 2 on are wall names, listed in the order given; unknown names are
    // skipped, and a repeated name is listed again.
    for (size_t k = 2; k < vecWords.size(); ++k)
    {
        auto it = m_mapWalls.find(vecWords[k]);
        if (it != m_mapWalls.end())
        {
            vecWalls.push_back(it->second.get());
        }
    }
    return vecWalls;
}

std::string CVideoWallRegistry::GetInfo(const std::string& i_strCmd, std::string& o_strDisplay)
{
    OSMutexLocker objLocker(&m_mtx);
    std::string strReply = "Video wall information:\r\n";
    o_strDisplay = strReply;
    for (CVideoWall* pWall : SelectLocked(i_strCmd))
    {
        // The same selection gives two texts: true names for the reply and display names for
        // o_strDisplay, both led by the same header.
        strReply += pWall->BuildInfoText(false);
        o_strDisplay += pWall->BuildInfoText(true);
    }
    return strReply;
}

std::string CVideoWallRegistry::GetSourceInfo(const std::string& i_strCmd, std::string& o_strDisplay)
{
    OSMutexLocker objLocker(&m_mtx);
    std::string strReply = "Video wall source information:\r\n";
    // The display text, unlike the reply, gets no header.
    o_strDisplay.clear();
    for (CVideoWall* pWall : SelectLocked(i_strCmd))
    {
        strReply += pWall->BuildSourceText(false);
        o_strDisplay += pWall->BuildSourceText(true);
    }
    return strReply;
}

void CVideoWallRegistry::WriteJson(Json::Value& o_objArray)
{
    OSMutexLocker objLocker(&m_mtx);
    // The output is reset to null and turns into an array on the first append, so an empty
    // registry writes null.
    o_objArray = Json::Value();
    for (auto& stEntry : m_mapWalls)
    {
        Json::Value objWall;
        stEntry.second->ToJson(objWall, 1);
        o_objArray.append(objWall);
    }
}

void CVideoWallRegistry::LoadFromSystemJson(const Json::Value& i_objArray)
{
    if (!i_objArray.isArray())
    {
        return;
    }
    for (const Json::Value& objElement : i_objArray)
    {
        std::string strName;
        SInt32 s32Rows = 0;
        SInt32 s32Cols = 0;
        JsonText(objElement, "name", strName);
        JsonInt(objElement, "n", s32Rows);
        JsonInt(objElement, "m", s32Cols);
        // Entries without a positive "n" and "m" are skipped without a log.
        if (s32Rows <= 0 || s32Cols <= 0)
        {
            continue;
        }
        if (s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
        {
            LOG_ERROR("vwlist: wall [%s] of %d*%d is larger than %d*%d, skipped", strName.c_str(), s32Rows,
                      s32Cols, kMaxWallCells, kMaxWallCells);
            continue;
        }
        // An existing wall keeps its own size, and ParseSystemJson then checks the stored grid
        // against that size; the lock is taken by each call, not across the pair.
        CVideoWall* pWall = Find(strName);
        if (pWall == nullptr)
        {
            pWall = FindOrCreate(strName, s32Rows, s32Cols);
        }
        pWall->ParseSystemJson(objElement);
    }
}

CVideoWall* FindVideoWall(const std::string& i_strName)
{
    return CVideoWallRegistry::Shared().Find(i_strName);
}

CVideoWall* FindOrCreateVideoWall(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols)
{
    return CVideoWallRegistry::Shared().FindOrCreate(i_strName, i_s32Rows, i_s32Cols);
}

void RemoveVideoWall(const std::string& i_strName)
{
    CVideoWallRegistry::Shared().Remove(i_strName);
}

void ClearVideoWalls()
{
    CVideoWallRegistry::Shared().Clear();
}

bool CheckLayoutCommand(const std::string& i_strCmd)
{
    SInt32 s32Rows = 0;
    SInt32 s32Cols = 0;
    CDevice* pTx = nullptr;
    // The checks are those of FillLayout, but receiver words are not looked up and the wall is not
    // touched.
    return CheckLayoutWords(CStringSplitter::Words(i_strCmd, " "), s32Rows, s32Cols, pTx, false);
}

std::string GetVideoWallInfo(const std::string& i_strCmd, std::string& o_strDisplay)
{
    return CVideoWallRegistry::Shared().GetInfo(i_strCmd, o_strDisplay);
}

std::string GetVideoWallSourceInfo(const std::string& i_strCmd, std::string& o_strDisplay)
{
    return CVideoWallRegistry::Shared().GetSourceInfo(i_strCmd, o_strDisplay);
}

bool WriteVideoWallsJson(Json::Value& o_objMember)
{
    CVideoWallRegistry::Shared().WriteJson(o_objMember);
    // This always returns true.
    return true;
}

void LoadVideoWallsFromSystemJson(const Json::Value& i_objMember)
{
    CVideoWallRegistry::Shared().LoadFromSystemJson(i_objMember);
}
