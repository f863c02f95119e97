// Canned shell answers of the simulated legacy device: a text table per model style that maps the
// scripts the device receives to the output it prints, with a small parameter store.
#ifndef LEGACYDEVICE_CANNED_H
#define LEGACYDEVICE_CANNED_H

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace legacydevice
{
// What the device is: fills ${name}, ${ip}, ${version}, ${model}, ${mac} in answers.
struct DeviceFacts
{
    std::string strName;
    std::string strIp;
    std::string strVersion;
};

// The result of running one script.
struct Answer
{
    std::string strOutput; // printed before the prompt ("\n" not yet turned into "\r\n")
    int nDelayMs = 0;      // wait this long before printing the output and the prompt
    bool bHang = false;    // never answer (no output, no prompt)
    bool bClose = false;   // drop the connection instead of answering
};

class CannedTable
{
  public:
    // Reads a table file (format in models/README). False with a message in o_pstrError.
    bool Load(const std::string& i_strPath, std::string* o_pstrError);
    bool LoadText(const std::string& i_strText, std::string* o_pstrError);

    // Runs one script line (without its "\n"): applies the %set rules to the parameters, then
    // evaluates the first answer block whose match text occurs in the script.
    Answer Run(const std::string& i_strScript, const DeviceFacts& i_facts);

    std::map<std::string, std::string>& Params() { return m_mapParams; }

  private:
    struct SetRule
    {
        std::regex re;
        std::string strKey; // empty: group 1 is the key, group 2 the value
    };
    struct Block
    {
        std::string strMatch; // "*" matches every script
        std::vector<std::string> vecLines;
    };

    void ApplySetRules(const std::string& i_strScript);
    bool TestCondition(const std::string& i_strCond, const std::string& i_strScript,
                       const DeviceFacts& i_facts) const;
    std::string Expand(const std::string& i_strLine, const DeviceFacts& i_facts) const;
    std::string Variable(const std::string& i_strName, const DeviceFacts& i_facts) const;

    std::vector<SetRule> m_vecRules;
    std::vector<Block> m_vecBlocks;
    std::map<std::string, std::string> m_mapParams;
};
} // namespace legacydevice

#endif
