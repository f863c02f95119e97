// Matrix state records: the sources each receiver shows per signal, multiview windows and audio, and the
// bidirectional infrared and RS-232 links; updated from "set" commands, read back as information texts
// and rebuilt into switching commands.
#ifndef DEVICE_MATRIX_H
#define DEVICE_MATRIX_H

#include <map>
#include <string>

#include "OSHeaders.h"

class CDevice;
class CWallPos;

// Signal kinds of the matrix commands.
enum
{
    SIGNAL_KIND_ALL = 0,
    SIGNAL_KIND_VIDEO = 1,
    SIGNAL_KIND_AUDIO = 2,
    SIGNAL_KIND_USB = 3,
    SIGNAL_KIND_AUDIO2 = 4,
    SIGNAL_KIND_INFRARED = 5,
    SIGNAL_KIND_SERIAL = 6,
    SIGNAL_KIND_INFRARED2 = 7,
    SIGNAL_KIND_SERIAL2 = 8,
};

// Updates from command texts.
void UpdateMatrixRecords(const std::string& i_strCmd, SInt32 i_s32Kind);
void UpdateTxNamesFromMatrixInfo(const std::string& i_strText);
// Stores the accepted groups of a bidirectional set and returns the command to send (empty: none).
std::string UpdateBidirectionModes(const std::string& i_strCmd, SInt32 i_s32Kind);
// The command UpdateBidirectionModes would return, nothing stored.
std::string BidirectionModesText(const std::string& i_strCmd, SInt32 i_s32Kind);

// Information texts: the returned text names devices by true names, o_strDisplay by display names.
std::string GetMatrixInfo(const std::string& i_strCmd, std::string& o_strDisplay, SInt32 i_s32Kind);
std::string GetBidirectionMatrixInfo(const std::string& i_strCmd, std::string& o_strDisplay,
                                     SInt32 i_s32Kind);
Bool16 GetMviewInfo(const std::string& i_strCmd, std::string& o_strTrue, std::string& o_strDisplay);
Bool16 GetMviewAudioInfo(const std::string& i_strCmd, std::string& o_strTrue, std::string& o_strDisplay);
// Receiver (alias, or device name) to its source's alias or device name, "NULL" for an unknown source.
void GetRxSourceMap(std::map<std::string, std::string>& o_mapSources);

// Commands rebuilt from a record (at most 126 characters).
std::string BuildVwCommand(const CDevice* i_pDevice);
std::string BuildVwChangeCommand(const CDevice* i_pDevice);
std::string BuildVwCanvasCommand(const CDevice* i_pDevice, SInt32 i_s32Left, SInt32 i_s32Top,
                                 SInt32 i_s32Right, SInt32 i_s32Bottom, SInt32 i_s32Rotate);
// The same for a record that takes the wall position or the source given (nothing recorded).
std::string BuildVwCommandAt(const CDevice* i_pDevice, const CWallPos& i_objPos);
std::string BuildVwChangeCommandTo(const CDevice* i_pDevice, const std::string& i_strTxName);
std::string BuildVwCanvasCommandFrom(const CDevice* i_pDevice, const std::string& i_strTxName,
                                     SInt32 i_s32Left, SInt32 i_s32Top, SInt32 i_s32Right, SInt32 i_s32Bottom,
                                     SInt32 i_s32Rotate);
// "matrix bidirection infrared2|serial2 set A B" into the set command of both links (at most 254).
std::string BuildBidirectionCommand(const std::string& i_strCmd, SInt32 i_s32Kind);
CDevice* FindDeviceWithSingleMode(const std::string& i_strName, SInt32 i_s32Kind);

#endif
