// Device JSON and XML forms: the "devicelist" of SystemConfig.json, the devices of an imported project,
// the "devices" element of SystemConfig.qzo and the web form of "config get devicejsonstring".
#ifndef DEVICE_JSON_H
#define DEVICE_JSON_H

#include <string>
#include <vector>

#include "OSHeaders.h"
#include "device.h"
#include "group.h"

namespace Json
{
class Value;
}
namespace tinyxml2
{
class XMLDocument;
class XMLElement;
class XMLPrinter;
} // namespace tinyxml2

// What the JSON and XML forms of one record show, copied under the registry mutex so that the texts can
// be built without holding it. Fields a form does not show for the record's kind stay empty.
struct T_DeviceForm
{
    std::string strDevName;
    std::string strTrueName;
    std::string strAliasName;
    SInt32 s32DevType = DEV_TYPE_UNKNOWN;
    std::string strSourceName;       // receivers: the source's device name (true name in the short form)
    std::string strSignalTxNames[6]; // receivers, full form: video, audio, audio2, usb, infrared, serial
    std::string strPrimarySubTxName; // hybrid transmitters
    std::string strSecondarySubTxName;
    std::string strInfrared2Mode;
    std::string strSerial2Mode;
    Bool16 bOnline = 0;
    CWallPos objPos;
    SInt32 s32RxStatus = 0;
    UInt32 u32Sequence = 0;
    Bool16 bPreviewEnable = 0;
    std::vector<CGroup> vecGroups; // with the sequences written at the copy
    std::string strParentDevice;
    std::string strPreviewUrl;
    Bool16 bNameOverlap = 0;
    Bool16 bSRenable = 0;
    Bool16 bCRenable = 0;
    SInt32 s32Full = 1;
};

// The full forms of the records that are not removed, in key order.
std::vector<T_DeviceForm> CopyDeviceForms();
// The "devicelist" array of the forms as the JSON library's fast writer writes it, appended to the text.
void AppendDevicesJson(const std::vector<T_DeviceForm>& i_vecForms, std::string& io_strText);
// The "devices" element of the forms, printed as the XML library prints it in its default form.
void PrintDevicesXml(const std::vector<T_DeviceForm>& i_vecForms, tinyxml2::XMLPrinter& io_objPrinter);

// One full system object per record that is not removed, in key order; returns 1.
SInt32 WriteDevicesJson(Json::Value& o_objArray);
// Creates or updates the records of the "devicelist" array of SystemConfig.json, each found by its
// device name alone (FindOrCreateDeviceByKey).
void ParseSystemDevsJson(const Json::Value& i_objArray);
// Creates or updates the records of the "devices" array of an imported project, each found by its
// "@hostname" as the device name alone (FindOrCreateDeviceByKey).
void ParseProjectDevsJson(const Json::Value& i_objArray);
// Appends the "devices" element with one item per record that is not removed.
void WriteDevicesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent);
// The web forms of all records that are not removed, styled, with "\r\n" line ends and tab indents.
std::string GetDevicesJsonString();

// What the web form needs of the preview services: the chip-family preview frame rate, the address of
// interface eth1 and a chip-family device's preview stream address. Their owners install them at
// start-up; until then the frame rate is 0, the address that of eth1 ("0.0.0.0" without one) and the
// stream address empty. A null member restores its default.
struct T_DevicePreviewSource
{
    SInt32 (*pfnGetPreviewFps)();
    std::string (*pfnGetEth1Address)();
    std::string (*pfnGetPreviewUrl)(const std::string& i_strDevName);
};
void SetDevicePreviewSource(const T_DevicePreviewSource& i_stSource);

#endif
