// The command interpreter: a code entered on the panel (a macro of appcmd.conf, a preset number or
// a six-character matrix code) becomes one API command line for the Telnet front end.
#ifndef CMDINTERPRETER_H
#define CMDINTERPRETER_H

#include <map>
#include <string>

class CCmdInterpreter
{
  public:
    // Starts the Telnet client to 127.0.0.1:23000 and reads the macro file.
    static void Init(const char* i_pszPath);
    // 1 when a command was built and sent in full, 0 otherwise.
    static int DoCommand(const std::string& i_strCode);
    // Sends the text with "\r\n"; 1 when all of it went out.
    static int SendCmd(const std::string& i_strText);
    // The command text of a code; false when the code makes none.
    static bool MakeCommand(const std::string& i_strCode, std::string* o_pstrCmd);
    static void SetMacros(const std::map<std::string, std::string>& i_mapMacros)
    {
        s_mapMacros = i_mapMacros;
    }

  private:
    static std::map<std::string, std::string> s_mapMacros;
};

// The code=macro lines of a macro file: CR removed (blanks kept), cut at the first "=", lines
// without "=" or with an empty code left out; a later code replaces an earlier one.
std::map<std::string, std::string> ParseMacroFile(const std::string& i_strText);

#endif
