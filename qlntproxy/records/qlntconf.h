// The chip-family settings file "qlntconf.json": the preview frame rate, read once at start-up and
// rewritten through the delayed file writer when it is set.
#ifndef QLNTCONF_H
#define QLNTCONF_H

#include "OSHeaders.h"

#include <string>

struct T_QlntConf
{
    SInt32 preview_fps = 0;
};

// Remembers the path and reads it; false (defaults kept) for a missing, empty or unparsable file.
bool QlntConfLoad(const std::string& i_strPath);
T_QlntConf GetQlntConf();
// Always 1; the file is rewritten 3000 ms later with the current settings, whatever the key.
int QlntConfSet(const std::string& i_strKey, const std::string& i_strValue);
// {"preview_fps":N} and a newline.
std::string QlntConfToJson();

#endif
