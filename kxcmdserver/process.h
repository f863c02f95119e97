// Command handlers of the legacy command channel: each turns one command into one shell script per
// target device and queues it on the device's session; plus the device-information and status objects
// that the reply parser builds from the devices' output.
#ifndef KXCMD_PROCESS_H
#define KXCMD_PROCESS_H

#include "OSHeaders.h"
#include "tcpworktask.h"

#include <string>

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

// ---- Queueing -------------------------------------------------------------------------------------
// Queues a script on a device's session for the requester; raises the requester's awaited count
// first when i_bCount is true. A script longer than a session can send (4095 bytes) is refused: the
// requester gets "0bcbad arguments.\n" and false is returned. The caller holds g_mtxDevice.
bool QueueScript(T_DeviceNode& io_node, const std::string& i_strScript, UInt16 i_u16Port, bool i_bCount);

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
// Called by the reply parser with the received text (prompt removed), its output part, the device name
// and the bookkeeping of the reply; they send their datagrams through i_fnReply.
void ReplyInfoObject(E_ReplyTag i_eTag, const std::string& i_strText, const std::string& i_strOutput,
                     const std::string& i_strName, T_ReplyState& io_state, const ReplySink& i_fnReply);
void ReplyStatusObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                       const ReplySink& i_fnReply);
void ReplyRq74sObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                      const ReplySink& i_fnReply);

#endif
