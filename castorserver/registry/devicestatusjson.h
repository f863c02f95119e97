// Device information and status JSON texts: merges the device answers of both device paths into one
// object, names every listed device by its true name with its alias, and writes the result as indented
// text with CR LF line ends and tab indentation.
#ifndef DEVICESTATUSJSON_H
#define DEVICESTATUSJSON_H

#include <string>

namespace Json
{
class Value;
}

// Merges the arrays under the key of both answers (legacy first) into {key: [...]}; on success sets
// o_strReply to the prefix and the indented text. False, o_strReply unchanged, when neither answer
// held a JSON object or the merged value is empty.
bool GetDevicesJsonInfo(const std::string& i_strLegacyAnswer, const std::string& i_strChipAnswer,
                        std::string& o_strReply, const std::string& i_strPrefix, const std::string& i_strKey);

// Appends the adjusted elements of the answer's array under the key to io_objMerged[key]. False when the
// answer holds no "{" or its JSON does not parse.
bool MergeDevicesJson(const std::string& i_strAnswer, const std::string& i_strKey, Json::Value& io_objMerged);

// Adjusts the elements under "devices status" of a status report's JSON and sets o_strOut to the prefix,
// "\r\n" and the indented text of the whole object. False when there is no parsable JSON object.
bool ConvertDeviceStatusJson(const std::string& i_strReport, std::string& o_strOut,
                             const std::string& i_strPrefix);

// The styled JSON text with "\r\n" line ends and a tab for every three blanks.
std::string IndentedJsonText(const Json::Value& i_objValue);

#endif
