// Device JSON and XML forms: the "devicelist" of SystemConfig.json, the devices of an imported project,
// the "devices" element of SystemConfig.qzo and the web form of "config get devicejsonstring".
#ifndef DEVICE_JSON_H
#define DEVICE_JSON_H

#include <string>

#include "OSHeaders.h"

namespace Json
{
class Value;
}
namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

// One full system object per record that is not removed, in key order; returns 1.
SInt32 WriteDevicesJson(Json::Value& o_objArray);
// Creates or updates the records of the "devicelist" array of SystemConfig.json.
void ParseSystemDevsJson(const Json::Value& i_objArray);
// Creates or updates the records of the "devices" array of an imported project.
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
