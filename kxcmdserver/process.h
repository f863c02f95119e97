// Command handlers of the legacy command channel: each turns one command into one shell script per
// target device and queues it on the device's session; plus the device-information and status objects
// that the reply parser builds from the devices' output.
#ifndef KXCMD_PROCESS_H
#define KXCMD_PROCESS_H

#include "OSHeaders.h"
#include "tcpworktask.h"

#include <string>
#include <vector>

struct T_DeviceNode;

// ---- Model tables and script style ----------------------------------------------------------------
// Each table is a list of model rows ended by a null entry.
extern const char* const g_aszMatrixGetModels[];
extern const char* const g_aszVwGetModels[];
extern const char* const g_aszMvGetModels[];
extern const char* const g_aszGetTxModels[];
extern const char* const g_aszGetRxModels[];
extern const char* const g_aszGetZV31Models[];
extern const char* const g_aszGetSV52Models[];
extern const char* const g_aszGetTQ74Models[];
extern const char* const g_aszGetRQ387Models[];
extern const char* const g_aszGetRQ315Models[];
extern const char* const g_aszGetRQ74SModels[];
extern const char* const g_aszAstparamModels[];

// The first row of the table that occurs anywhere in the name, or null.
const char* MatchModelTable(const char* const* i_ppTable, const std::string& i_strName);
// True for astparam-style devices (a row of g_aszAstparamModels occurs in the name).
bool IsAstparamStyle(const std::string& i_strName);
// The information script family of a name ("gettx", "getrx", "getzv31", "getsv52", "gettq74",
// "getrq387", "getrq315", "getrq74s"): its model prefix (up to the first "-") equals a row of the
// information tables, tried in that order. Null when no table has the prefix.
const char* FindInfoFamily(const std::string& i_strName);

// ---- Values spliced into scripts ------------------------------------------------------------------
// A non-empty word of letters, digits, "-", "_", ".", ":".
bool IsPlainValue(const std::string& i_strValue);
// An optional "-" followed by one or more digits.
bool IsDecimalNumber(const std::string& i_strValue);
// The words of a text cut at spaces; runs of spaces count as one, empty words do not exist.
std::vector<std::string> SplitWords(const std::string& i_strText, const char* i_pszSep = " ");

// ---- Queueing -------------------------------------------------------------------------------------
// Queues a script on a device's session for the requester; raises the requester's awaited count
// first when i_bCount is true. A script longer than a session can send (4095 bytes) is refused: the
// requester gets "0bcbad arguments.\n" and false is returned. The caller holds g_mtxDevice.
// While a command datagram is dispatched the script is held back (see BeginDatagramScripts); outside
// one, a script past the bound of scripts queued on all sessions is refused like a too long one.
// i_bSoipInit: the script carries the session's soipinit prefix (given back when it is not queued).
bool QueueScript(T_DeviceNode& io_node, const std::string& i_strScript, UInt16 i_u16Port, bool i_bCount,
                 bool i_bSoipInit = false);

// The scripts of one command datagram are queued together once all its commands have been handled, or
// not at all when they would take the scripts queued on all sessions past their bound (or a session
// past its own). The caller holds the channel's requester mutex from Begin to Commit.
void BeginDatagramScripts();
// True once the datagram's scripts are past a bound: its remaining commands need not be handled.
bool DatagramScriptsRefused();
// Queues the held scripts; false when they were refused (nothing is queued; the caller answers with
// the bad-arguments reply).
bool CommitDatagramScripts();
// Sends "0bcbad arguments.\n" and logs why.
void ReplyBadArguments(const char* i_pszCommand, const std::string& i_strValue, UInt16 i_u16Port);

// Scripts of one command, queued together under the map lock: when one of them is too long for a
// session, none is queued and the requester gets "0bcbad arguments.\n".
class CScriptBatch
{
  public:
    // i_bSoipInit: the script carries the session's soipinit prefix, which is then used up.
    void Add(T_DeviceNode& io_node, const std::string& i_strScript, bool i_bCount = true,
             bool i_bSoipInit = false);
    bool Empty() const { return m_vecItems.empty(); }
    // The caller holds the channel's requester mutex and g_mtxDevice. False when nothing was queued
    // because a script was too long.
    bool Commit(const char* i_pszCommand, UInt16 i_u16Port);

  private:
    struct T_Item
    {
        T_DeviceNode* pNode;
        std::string strScript;
        bool bCount;
        bool bSoipInit;
    };
    std::vector<T_Item> m_vecItems;
};

// ---- Outside text inside a script -----------------------------------------------------------------
// The only way outside text gets inside a script's double quotes: the text between double quotes,
// with a backslash before each '"', '`', '$' and '\\', so the device's tool gets the bytes unchanged.
std::string ShellDoubleQuote(const std::string& i_strData);
// True when the text holds a byte that the device's terminal acts on: below 0x20, 0x7F or 0xFF.
bool HasControlBytes(const std::string& i_strText);
// Exactly four decimal numbers 0-255 joined by single dots.
bool IsDottedQuad(const std::string& i_strIp);
// Decimal digits giving 0-65535.
bool IsPortNumber(const std::string& i_strPort);

// ---- Script builders ------------------------------------------------------------------------------
std::string BuildMatrixGetScript(const std::string& i_strRx);
// The script that points a receiver at a transmitter for one signal kind (0 all, 1 video, 2 audio,
// 3 USB, 5 infrared, 6 serial); empty for any other kind.
std::string BuildMatrixSetScript(const std::string& i_strRx, bool i_bNewVersion, SInt32 i_s32Kind,
                                 const std::string& i_strModel, const std::string& i_strId);
// Model and identifier of a transmitter word ("TQ31-0011-x": "TQ31", "0011"; "NULL": both "NULL").
// False when the word is not plain, or either part is empty or longer than 31 characters.
bool SplitTransmitter(const std::string& i_strTx, std::string* o_pstrModel, std::string* o_pstrId);
// The information script of a family (FindInfoFamily) for a device; empty for an unknown family.
std::string BuildInfoScript(const std::string& i_strFamily, const std::string& i_strName);
std::string BuildStatusScript(const std::string& i_strName);

// Video wall and multiview scripts; the words are checked by the caller.
std::string BuildVwGetScript(const std::string& i_strName);
// Wall position a (max row), b (max column), c (row), d (column).
std::string BuildVwScript(const std::string& i_strName, bool i_bNewVersion, const std::string& i_strA,
                          const std::string& i_strB, const std::string& i_strC, const std::string& i_strD);
// Area p1-p4, rotation in degrees, transmitter word ("null"/"NULL" for none).
std::string BuildVwCanvasScript(const std::string& i_strName, const std::vector<std::string>& i_vecArea,
                                const std::string& i_strRotation, const std::string& i_strTx);
// The rotation code of astparam-style receivers: 90 gives 5, 180 gives 3, 270 gives 6, else 0.
int RotationCode(const std::string& i_strDegrees);
std::string BuildVwBezelgapScript(const std::string& i_strName, const std::vector<std::string>& i_vecGaps);
// Horizontal shift, vertical shift, horizontal scale, vertical scale, delay.
std::string BuildVwPictureScript(const std::string& i_strName, const std::vector<std::string>& i_vecValues);
std::string BuildMvGetScript(const std::string& i_strName);
// The transmitter list of one receiver (checked plain words): false when it mixes words with and
// without "-" (nothing is queued for the receiver then).
bool BuildMvSetScript(const std::string& i_strName, const std::vector<std::string>& i_vecTx,
                      std::string* o_pstrScript);

// ---- Pass-through commands --------------------------------------------------------------------------
enum E_ArgsResult
{
    ARGS_OK = 0,
    ARGS_BAD,           // "0bcbad arguments.\n"
    ARGS_NO_SUCH_DEVICE // "0bcno such device\n"
};
struct T_SerialArgs
{
    std::string strR = "on";
    std::string strN = "off";
    std::string strH = "off";
    std::string strLine = "115200-8n1";
    std::string strData; // the bytes to send, without the outer double quotes
    std::vector<std::string> vecNames;
};
// Options, data and device names of a "serial" text.
E_ArgsResult ParseSerialArgs(const std::string& i_strText, T_SerialArgs* o_pArgs);
// The soip2 line for a device; i_strSoipInit is "address:port" of the feedback group when the
// session still needs its soipinit step, else empty.
std::string BuildSerialScript(const T_SerialArgs& i_args, const std::string& i_strName,
                              const std::string& i_strSoipInit);
// The data between the first and the last double quote and the device names after it ("infrared",
// "cec").
E_ArgsResult ParseQuotedArgs(const std::string& i_strText, std::string* o_pstrData,
                             std::vector<std::string>* o_pvecNames);
// CEC bytes: parts at ",", spaces removed, groups of two characters joined by " ", parts by " ; ".
std::string FormatCecBytes(const std::string& i_strBytes);
std::string BuildInfraredScript(const std::string& i_strName, const std::string& i_strCode);
std::string BuildCecScript(const std::string& i_strName, const std::string& i_strBytes);
std::string BuildCommandScript(const std::vector<std::string>& i_vecWords);

// ---- Maintenance commands ---------------------------------------------------------------------------
// Mode "static" with address, netmask and gateway, or "autoip"/"dhcp"; empty when the group fails.
std::string BuildIpScript(const std::string& i_strName, const std::vector<std::string>& i_vecGroup);
std::string BuildAudioInputScript(const std::string& i_strType);
// The volume script of an action ("up", "down", "mute", "unmute") and port ("hdmi", "analog", "all",
// "hdmi:N", "analog:N"); empty when either is unusable.
std::string BuildAudioVolumeScript(const std::string& i_strAction, const std::string& i_strPort);

// ---- Device settings ("config set device info") ---------------------------------------------------
// Level 0-100 to the device's gain text and back; an absent text counts as 60 and 0.
const char* LevelToGain(const char* i_pszLevel);
const char* GainToLevel(const char* i_pszGain);
// Checks and maps the values of the resolution, frame-rate and serial time-out keys; every other key
// passes unchanged. False when the value fails.
bool CheckInfoValue(const std::string& i_strKey, const std::string& i_strValue, std::string* o_pstrOut);
// One key=value setting of the command.
struct T_InfoSetting
{
    std::string strKey;
    std::string strValue;
};
// Splits the command text into device names (words without "=") and settings; a missing value skips
// the word (except for gateway keys), values holding "true"/"false" become "y"/"n". False, with the
// word in o_pstrBadValue, when a setting's value is not a plain value (levels: not a decimal number).
bool ParseSetInfoWords(const std::string& i_strText, std::vector<std::string>* o_pvecNames,
                       std::vector<T_InfoSetting>* o_pvecSettings, std::string* o_pstrBadValue);
// The command line of the settings for a device of the TQ74 family or not, video and audio closing
// steps included, without the save step. Empty when no setting applies.
std::string BuildSetInfoLine(const std::vector<T_InfoSetting>& i_vecSettings, bool i_bTq74Family);
// True for the names of the TQ74 family (the astparam rows other than NV31 and NV38).
bool IsTq74Family(const std::string& i_strName);

// ---- Handlers (argument text as the dispatcher cuts it; modifiable) ---------------------------------
void do_config_get_devicelist(UInt16 i_u16Port);
void do_config_get_device_info(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_reboot(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_restorefactory(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_ip(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_cecinfo_notify(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_cec(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_info(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_sinkpower(char* i_pszText, UInt16 i_u16Port);
void do_matrix_get(UInt16 i_u16Port);
int do_matrix_set(char* i_pszText, UInt16 i_u16Port, SInt32 i_s32Kind);
void do_mv_get(UInt16 i_u16Port);
int do_mv_set(char* i_pszText, UInt16 i_u16Port);
void do_vw_get(UInt16 i_u16Port);
int do_vw_change(char* i_pszText, UInt16 i_u16Port);
int do_vw_canvas(char* i_pszText, UInt16 i_u16Port);
int do_vw_bezelgap(char* i_pszText, UInt16 i_u16Port);
void do_vw_pictureparam(char* i_pszText, UInt16 i_u16Port);
void do_vw_stretch(char* i_pszText, UInt16 i_u16Port);
int do_vw(char* i_pszText, UInt16 i_u16Port);
void do_source_set(char* i_pszText, UInt16 i_u16Port);
void do_source_get(char* i_pszText, UInt16 i_u16Port);
void do_serial(char* i_pszText, UInt16 i_u16Port);
void do_command(char* i_pszText, UInt16 i_u16Port);
int do_video_overlay_set(char* i_pszText, UInt16 i_u16Port);
int do_video_overlay_apply(char* i_pszText, UInt16 i_u16Port);
int do_video_overlay_clear(char* i_pszText, UInt16 i_u16Port);
int do_multiview_set(char* i_pszText, UInt16 i_u16Port);
int do_config_set_audio_input(char* i_pszText, UInt16 i_u16Port);
int do_config_get_device_status(char* i_pszText, UInt16 i_u16Port);
int do_config_set_audio_volume(char* i_pszText, UInt16 i_u16Port);
void do_config_set_device_engineering(char* i_pszText, UInt16 i_u16Port);
void do_cec(char* i_pszText, UInt16 i_u16Port);
void do_infrared(char* i_pszText, UInt16 i_u16Port);

// ---- Reply objects of the device-information and status scripts -------------------------------------
// The JSON object text of one device's information output (tags gettx .. getrq315), with a leading
// "," when it is not the first object of the list.
std::string BuildInfoObject(E_ReplyTag i_eTag, const std::string& i_strOutput, const std::string& i_strName,
                            bool i_bFirst);
// The RQ74S object (compact JSON, "\r\n" line ends) from the received text; empty unless the enclosed
// answer has exactly six lines.
std::string BuildRq74sObject(const std::string& i_strText, const std::string& i_strName);
// The text between the output's BEGIN line and its END line (after the END text of the echoed script).
std::string GetEnclosedPart(const std::string& i_strText, const std::string& i_strBegin,
                            const std::string& i_strEnd);

// Called by the reply parser with the received text (prompt removed), its output part, the device name
// and the bookkeeping of the reply; they send their datagrams through i_fnReply.
void ReplyInfoObject(E_ReplyTag i_eTag, const std::string& i_strText, const std::string& i_strOutput,
                     const std::string& i_strName, T_ReplyState& io_state, const ReplySink& i_fnReply);
void ReplyStatusObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                       const ReplySink& i_fnReply);
void ReplyRq74sObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                      const ReplySink& i_fnReply);

#endif
