// Device names: true names from the replacement rules, aliases, the rewriting of device names inside
// command texts, and the group words "ALL_RX", "ALL_TX", "ALL_DEV" and "ALL_<model>".
#ifndef DEVICENAMES_H
#define DEVICENAMES_H

#include <string>

#include "OSHeaders.h"

class CDevice;

// True names.
std::string TrueNameFromDevName(const std::string& i_strName);
std::string DevNameFromTrueName(const std::string& i_strName);
std::string ReplaceTrueNames(const std::string& i_strText);
// The device name (mode 0) or true name (mode 2) without "-" and the twelve MAC digits.
std::string GetDeviceModel(const CDevice* i_pDevice, SInt32 i_s32Mode);

// Aliases. CheckAliasName refuses (false, with the rule's text) a name holding "," ";" "_" "@" "*" "&",
// beginning with "ALL_", or not plain UTF-8 (IsPlainUtf8Text: control characters, U+FFFE, U+FFFF).
Bool16 CheckAliasName(const std::string& i_strName, std::string& o_strError);
std::string GetDeviceAlias(const std::string& i_strName);
std::string GetAliasList();

// Rewriting names inside command texts; words i_s32From..i_s32To (to the last when i_s32To < i_s32From).
std::string RewriteDeviceNames(const std::string& i_strText, SInt32 i_s32Mode, SInt32 i_s32From,
                               SInt32 i_s32To);
std::string ToDevNames(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To);
std::string ToDisplayNames(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To);
std::string ToDevNamesExpandGroups(const std::string& i_strText, SInt32 i_s32From, SInt32 i_s32To);

// Group words.
Bool16 IsGroupWord(const std::string& i_strWord);
// Each qualifying record as a blank and its name by mode; empty for a word that is not a group word.
std::string ExpandGroupWord(const std::string& i_strWord, SInt32 i_s32Mode);
// Replaces the last word ("ALL_RX" or "ALL_DEV" at i_s32Index) by the device names of its members.
std::string ExpandAllRx(const std::string& i_strText, SInt32 i_s32Index);

// Replaces the quoted pieces of a command by their base64 forms, so that a quoted text with blanks
// becomes one word.
std::string EncodeQuotedPayload(const std::string& i_strText);

#endif
