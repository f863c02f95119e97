// Safe JSON parsing for files and texts from outside: jsoncpp's reader throws on some inputs (nesting
// past its stack limit); here every failure is a false result with a reason.
#ifndef JSONPARSE_H
#define JSONPARSE_H

#include <json/json.h>

#include <string>

// Parses the whole text into o_objRoot (comments allowed). False, with the reader's message or the
// exception's text in o_strErrors and o_objRoot null, when the text is not usable JSON.
bool ParseJsonText(const std::string& i_strText, Json::Value& o_objRoot, std::string& o_strErrors);

// Every string value of the tree (member names are left alone) made valid UTF-8 by RepairUtf8: the
// reader passes the bytes of a file through, and the writer would turn what is no UTF-8 into
// replacement characters that swallow valid ones. Returns the number of strings changed.
size_t RepairJsonTexts(Json::Value& io_objValue);

// True when every string value of the tree passes IsPlainUtf8Text.
bool JsonTextsArePlain(const Json::Value& i_objValue);

#endif
