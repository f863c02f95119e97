// Device properties files (device.properties, userdevice.properties): the model sets of each device
// kind, the true-name replacement rules, and every model test of the device registry.
#ifndef DEVICEPROPERTIES_H
#define DEVICEPROPERTIES_H

#include <map>
#include <string>

#include "OSHeaders.h"

// Reads one properties file into the model sets and replacement tables; false for a missing or empty
// file, which changes nothing.
Bool16 LoadDeviceProperties(const std::string& i_strPath);

// The last TRUENAME_REPLACEMENT value read, with "\:" unescaped.
std::string GetTrueNameReplacement();

// The replacement tables: model prefix of device names to prefix of true names, and back.
std::map<std::string, std::string> GetTrueNameForwardTable();
std::map<std::string, std::string> GetTrueNameReverseTable();

// Kind sets: the name begins with one of the set's prefixes followed by "-".
Bool16 IsTxModel(const std::string& i_strName);
Bool16 IsRxModel(const std::string& i_strName);
Bool16 IsWpModel(const std::string& i_strName);
Bool16 IsGwModel(const std::string& i_strName);
Bool16 IsHtxModel(const std::string& i_strName);
Bool16 IsKnownModel(const std::string& i_strName);

// The kind of a device by its name: multiview receiver, receiver, transmitter, wall plate, gateway,
// hybrid transmitter, first match wins; i_s32Default when none matches.
SInt32 KindFromDevName(const std::string& i_strName, SInt32 i_s32Default);

// Fixed model tests.
Bool16 IsMrxName(const std::string& i_strName);
Bool16 IsMviewName(const std::string& i_strName);
Bool16 IsMQ31Name(const std::string& i_strName);
Bool16 IsMQ31MName(const std::string& i_strName);
Bool16 IsRQ387Name(const std::string& i_strName);
Bool16 IsQlntFamily(const std::string& i_strName);
// True when a chip-family model prefix occurs anywhere in the text (a command naming such a device).
Bool16 ContainsQlntModel(const std::string& i_strText);
Bool16 IsHtxPrimaryName(const std::string& i_strName);
Bool16 IsHtxSecondaryName(const std::string& i_strName);

#endif
