// The simulated device's canned tables and shell: what it prints for the scripts it is sent.
#include "canned.h"
#include "shell.h"

#include <gtest/gtest.h>

using namespace legacydevice;

namespace
{
// The matrix query script for kxparam-style tables. It prints "NULL" while source_select is unset.
// Otherwise it prints tx_type, or NV44 when tx_type is unset, then a dash and source_select. The
// text is sent as it stands, trailing spaces included.
const char kMatrixGetKx[] =
    "rm -rf matrixget; if kxparam g source_select | grep -q \"not defined\"; then echo -n "
    "\"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n NV44-; else "
    "kxparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; kxparam g source_select; fi;  ";
// The same query for astparam-style tables: ch_select takes the place of source_select, and the
// fallback model is NV31.
const char kMatrixGetAst[] =
    "rm -rf matrixget; if astparam g ch_select | grep -q \"not defined\"; then echo -n "
    "\"NULL\"; else if astparam g tx_type | grep -q \"not defined\"; then echo -n NV31-; "
    "else astparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; astparam g ch_select; fi;  ";

// Reads a shipped table by style name, so "kxparam" loads LEGACYDEVICE_MODELS_DIR +
// "/kxparam.txt". A failed load is reported with its error text through EXPECT_TRUE, because
// ASSERT cannot be used in a function that returns a value; the table is returned anyway.
CannedTable Load(const std::string& i_strStyle)
{
    CannedTable table;
    std::string strError;
    EXPECT_TRUE(table.Load(std::string(LEGACYDEVICE_MODELS_DIR) + "/" + i_strStyle + ".txt", &strError))
        << strError;
    return table;
}

// Facts shared by every test. The template case below shows ${model} and ${mac} coming out as the
// parts of the name before and after the dash.
const DeviceFacts kFacts{"RQ31-00aabbccddee", "10.77.0.20", "v1.0.0"};
} // namespace

// A fresh table answers "NULL". After the setter script, the same query gives "TQ31-001122334455",
// with the quotes of tx_type stripped. Settings that the query does not read, such as
// multicast_on, still land in Params.
TEST(LegacyDeviceCanned, KxparamMatrixGetFollowsMatrixSet)
{
    CannedTable table = Load("kxparam");
    EXPECT_EQ(table.Run(kMatrixGetKx, kFacts).strOutput, "NULL");
    table.Run("kxparam s source_select 001122334455; kxparam s source_select_audio 001122334455; kxparam s "
              "ssource_select 001122334455; kxparam s usource_select 001122334455; kxparam s tx_type "
              "\"TQ31\";kxparam s reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n",
              kFacts);
    EXPECT_EQ(table.Run(kMatrixGetKx, kFacts).strOutput, "TQ31-001122334455");
    EXPECT_EQ(table.Params()["multicast_on"], "y");
}

TEST(LegacyDeviceCanned, AstparamDefaultModelComesFromTheScript)
{
    CannedTable table = Load("astparam");
    // Only the source is set and no tx_type, so the answer takes the script's own fallback, NV31.
    table.Run("kxconfig --source-select 001122334455 ", kFacts);
    EXPECT_EQ(table.Run(kMatrixGetAst, kFacts).strOutput, "NV31-001122334455");
}

TEST(LegacyDeviceCanned, QuotedValuesAndClearing)
{
    CannedTable table = Load("kxparam");
    // Inside quotes the semicolons are part of the value, not script separators, so source_select
    // reads back as "0001;0002;".
    table.Run("kxparam s source_select \"0001;0002;\"; kxparam s tx_type \"TQ74\"; kxparam save", kFacts);
    EXPECT_EQ(table.Params()["source_select"], "0001;0002;");
    // "s ipaddr" with no value removes the key rather than storing an empty string; ip_mode, set
    // in the same script, is still stored.
    table.Run("kxparam s ip_mode dhcp; kxparam s ipaddr; kxparam save", kFacts);
    EXPECT_EQ(table.Params().count("ipaddr"), 0u);
    EXPECT_EQ(table.Params()["ip_mode"], "dhcp");
}

TEST(LegacyDeviceCanned, TemplatesAndDirectives)
{
    // One table text, the script sent to it, and the expected output, delay in milliseconds and
    // hang flag.
    struct Case
    {
        const char* pszTable;
        const char* pszScript;
        const char* pszOutput;
        int nDelay;
        bool bHang;
    };
    // Cases: the default after "|" is used when the parameter is unset, and \c drops the line end;
    // @if and @ifnot test a substring of a fact; @delay and @hang set the answer flags; "== *"
    // catches unmatched scripts, and with no section to catch them the output is empty; "$ip"
    // expands inside a default; a plain key matches anywhere in the script ("x" in "x y"), while
    // "^x" needs x at the start; @prompt appends "/ # ".
    const Case aCases[] = {
        {"== x\n${name} ${model} ${mac} ${ip} ${version}\n", "x",
         "RQ31-00aabbccddee RQ31 00aabbccddee 10.77.0.20 v1.0.0\n", 0, false},
        {"== x\n${p:a|dflt}\\c\n", "x", "dflt", 0, false},
        {"== x\n${p:a/:/ |0 0}\n", "x", "0 0\n", 0, false},
        {"== x\n@if name~RQ31\nyes\n@else\nno\n@endif\n", "x", "yes\n", 0, false},
        {"== x\n@ifnot script~y\nA\\tB\n@endif\n", "x y", "", 0, false},
        {"== x\n@delay 300\nlate\n", "x", "late\n", 300, false},
        {"== x\n@hang\n", "x", "", 0, true},
        {"== x\none\n\n== *\nother\n", "z", "other\n", 0, false},
        {"== x\none\n", "z", "", 0, false},
        {"== x\n${p:ipaddr|$ip}\n", "x", "10.77.0.20\n", 0, false},
        {"== ^x\nstart\n== *\nelse\n", "y x", "else\n", 0, false},
        {"== ^x\nstart\n", "x y", "start\n", 0, false},
        {"== x\none\n@prompt\n", "x", "one\n/ # ", 0, false},
    };
    for (const Case& c : aCases)
    {
        // A fresh table per case, so parameters cannot carry over from an earlier case; the table
        // text is streamed on failure to name the case.
        CannedTable table;
        std::string strError;
        ASSERT_TRUE(table.LoadText(c.pszTable, &strError)) << strError;
        Answer answer = table.Run(c.pszScript, kFacts);
        EXPECT_EQ(answer.strOutput, c.pszOutput) << c.pszTable;
        EXPECT_EQ(answer.nDelayMs, c.nDelay) << c.pszTable;
        EXPECT_EQ(answer.bHang, c.bHang) << c.pszTable;
    }
}

// The shipped tables: a reset forgets the parameters and drops the link, a reboot drops it, the sink
// power help line can be left out, and a set address shows in the information answer.
TEST(LegacyDeviceCanned, MaintenanceScriptsOfTheShippedTables)
{
    for (const char* pszStyle : {"kxparam", "astparam"})
    {
        CannedTable table;
        std::string strError;
        ASSERT_TRUE(table.Load(std::string(LEGACYDEVICE_MODELS_DIR) + "/" + pszStyle + ".txt", &strError))
            << strError;
        // Both setter styles are sent to each table, so whichever tool the table answers stores
        // static mode and address 10.1.2.3.
        table.Run("kxparam s ip_mode static; kxparam s ipaddr 10.1.2.3; kxparam save", kFacts);
        table.Run("astparam s ip_mode static; astparam s ipaddr 10.1.2.3; astparam save", kFacts);
        EXPECT_NE(table.Run("rm -rf gettx; x", kFacts).strOutput.find("static 10.1.2.3 "), std::string::npos)
            << pszStyle;
        EXPECT_NE(
            table.Run("off;kxconfig --help | grep sinkpower-mode", kFacts).strOutput.find("sinkpower-mode"),
            std::string::npos)
            << pszStyle;
        // A plain reboot closes the link but keeps the stored parameters.
        Answer reboot = table.Run("reboot", kFacts);
        EXPECT_TRUE(reboot.bClose) << pszStyle;
        EXPECT_EQ(table.Params()["ipaddr"], "10.1.2.3") << pszStyle;
        // Reset followed by reboot also closes the link, and leaves Params empty.
        Answer reset = table.Run("reset_to_default.sh; reboot", kFacts);
        EXPECT_TRUE(reset.bClose) << pszStyle;
        EXPECT_TRUE(table.Params().empty()) << pszStyle;
        // Setting no_sinkpower_help straight in Params turns the sinkpower-mode help line off, so
        // the same grep now prints nothing.
        table.Params()["no_sinkpower_help"] = "1";
        EXPECT_EQ(table.Run("on;kxconfig --help | grep sinkpower-mode", kFacts).strOutput, "") << pszStyle;
        EXPECT_EQ(table.Run("irs \"x\"", kFacts).strOutput, "") << pszStyle;
    }
}

TEST(LegacyDeviceCanned, BadTablesAreRefused)
{
    // Text outside any "== " section, and a %set line with an unclosed bracket: both must fail to
    // load and leave an error text.
    for (const char* psz : {"stray text\n", "%set ([a-z\n"})
    {
        CannedTable table;
        std::string strError;
        EXPECT_FALSE(table.LoadText(psz, &strError)) << psz;
        EXPECT_FALSE(strError.empty());
    }
}

TEST(LegacyDeviceShell, LoginThenEchoOutputAndPrompt)
{
    CannedTable table;
    std::string strError;
    ASSERT_TRUE(table.LoadText("== hello\nworld\n", &strError));
    std::vector<std::string> vecRecord;
    ShellSession shell(ShellConfig{}, table, kFacts, [&](const std::string& s) { vecRecord.push_back(s); });
    std::string strGreeting = shell.Greeting();
    // Length 12 + 2 + name length + 8. The no-login test shows that 12 bytes come before the CRLF;
    // the name and a login prompt follow it.
    EXPECT_EQ(strGreeting.size(), 12u + 2u + kFacts.strName.size() + 8u);
    EXPECT_NE(strGreeting.find("ogin:"), std::string::npos);
    std::string strOut = shell.Feed("root\n", 0);
    EXPECT_EQ(strOut.substr(strOut.size() - 4), "/ # ");
    // Each input line is echoed with CRLF. A script with no matching section still gets a fresh
    // prompt, and the recorder gets the script with its trailing spaces kept.
    EXPECT_EQ(shell.Feed("echo hello;  \nnothing\n", 0), "echo hello;  \r\nworld\r\n/ # nothing\r\n/ # ");
    EXPECT_EQ(vecRecord, (std::vector<std::string>{"echo hello;  ", "nothing"}));
}

TEST(LegacyDeviceShell, PasswordAndNoLoginVariants)
{
    CannedTable table;
    ShellConfig config;
    config.strPassword = "s3cret";
    ShellSession shell(config, table, kFacts, nullptr);
    // With a password set, the user name is echoed and a Password prompt follows; a wrong password
    // gives "Login incorrect", and the login starts again from the user name.
    EXPECT_EQ(shell.Feed("root\n", 0), "root\r\nPassword: ");
    EXPECT_NE(shell.Feed("wrong\n", 0).find("Login incorrect"), std::string::npos);
    shell.Feed("root\n", 0);
    std::string strOut = shell.Feed("s3cret\n", 0);
    EXPECT_EQ(strOut.substr(strOut.size() - 4), "/ # ");

    ShellConfig noLogin;
    noLogin.bNoLogin = true;
    // bNoLogin skips the login: the 12 greeting bytes are followed directly by CRLF and the
    // prompt.
    ShellSession rq74s(noLogin, table, kFacts, nullptr);
    std::string strGreeting = rq74s.Greeting();
    EXPECT_EQ(strGreeting.size(), 12u + 2u + 4u);
    EXPECT_EQ(strGreeting.substr(12), "\r\n/ # ");
}

TEST(LegacyDeviceShell, DelayedAnswerHoldsLaterScripts)
{
    CannedTable table;
    std::string strError;
    ASSERT_TRUE(table.LoadText("== slow\n@delay 100\nS\n== fast\nF\n", &strError));
    ShellConfig config;
    config.bNoLogin = true;
    ShellSession shell(config, table, kFacts, nullptr);
    // Fed at time 1000, "slow" is echoed and its answer falls due at 1000 + 100 = 1100. "fast" is
    // held, not even echoed. A poll at 1050 gives nothing; the poll at 1100 releases S and the
    // prompt, then the echo and answer of fast.
    EXPECT_EQ(shell.Feed("slow\nfast\n", 1000), "slow\r\n");
    EXPECT_EQ(shell.NextDueMs(), 1100);
    EXPECT_EQ(shell.Poll(1050), "");
    EXPECT_EQ(shell.Poll(1100), "S\r\n/ # fast\r\nF\r\n/ # ");
}
