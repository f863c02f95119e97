// Readers of the stored JSON forms of walls, canvases, scenes, presets and zones: every value is taken
// through its text form, so a JSON value of an unexpected type never throws.
#ifndef STOREJSON_H
#define STOREJSON_H

#include "OSHeaders.h"

#include <json/json.h>

#include <string>

// A string itself, a number its decimal text, a boolean "true"/"false", anything else "".
std::string JsonTextForm(const Json::Value& i_objValue);
// The member of an object when present and not null; null otherwise (also for a non-object).
const Json::Value& JsonMember(const Json::Value& i_objValue, const char* i_pszKey);
// The member when it is an array; an empty array otherwise (also for a non-object).
const Json::Value& JsonArrayMember(const Json::Value& i_objValue, const char* i_pszKey);
// Reads the member's text form (or its number, like atoi) when present and not null; false otherwise.
bool ReadJsonText(const Json::Value& i_objValue, const char* i_pszKey, std::string& o_strText);
bool ReadJsonNumber(const Json::Value& i_objValue, const char* i_pszKey, SInt32& o_s32Number);
// A JSON boolean, or a number that is not 0; false for anything else.
bool JsonTruth(const Json::Value& i_objValue);
// Parses a stored text; false (logged with the path) when it is no JSON.
bool ParseStoredJson(const std::string& i_strText, const std::string& i_strWhat, Json::Value& o_objRoot);
// Reads a whole regular file of at most i_uMaxBytes; FIFOs and device files are not opened for reading
// (non-blocking open, then fstat). False when the file is missing, not regular, too large or unreadable.
bool ReadRegularFile(const std::string& i_strPath, size_t i_uMaxBytes, std::string& o_strText);
// A name that may be spliced into a "matrix set" text: not empty, no blank, ",", ";" or control byte.
bool IsSpliceSafeName(const std::string& i_strName);

#endif
