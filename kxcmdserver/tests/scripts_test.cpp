// Script builders: the tag each information script carries, where its output starts, and the forms
// the matrix scripts take per style and firmware.
#include "process.h"

#include <gtest/gtest.h>

// Each device name is turned into an information script through the family FindInfoFamily picks
// for it, and ClassifyScript must read back the tag listed beside that name, e.g. "NV38-1" is
// expected to give REPLY_GETRX, the same tag as "RQ31-1".
TEST(Scripts, InformationScriptsCarryTheirFamilyTag)
{
    struct T_Case
    {
        const char* pszName;
        E_ReplyTag eTag;
    };
    const T_Case aCases[] = {
        {"TQ31-1", REPLY_GETTX},     {"NV31-1", REPLY_GETTX},     {"RQ31-1", REPLY_GETRX},
        {"NV38-1", REPLY_GETRX},     {"KV31-1", REPLY_GETZV31},   {"SV52-1", REPLY_GETSV52},
        {"TQ74-1", REPLY_GETTQ74},   {"RQ387-1", REPLY_GETRQ387}, {"RQ315-1", REPLY_GETRQ315},
        {"RQ74S-1", REPLY_GETRQ74S},
    };
    for (const T_Case& c : aCases)
    {
        std::string strScript = BuildInfoScript(FindInfoFamily(c.pszName), c.pszName);
        ASSERT_FALSE(strScript.empty()) << c.pszName;
        EXPECT_EQ(ClassifyScript(strScript), c.eTag) << c.pszName;
        // Each script must stay below 4096 bytes and end with a newline.
        EXPECT_LT(strScript.size(), 4096u) << c.pszName;
        EXPECT_EQ(strScript.back(), '\n') << c.pszName;
        // The RQ74S script is left out of the end check because it closes with its own END echo,
        // as the next test shows.
        if (c.eTag != REPLY_GETRQ74S)
        {
            // The output is taken from the first ";  ": it must be the script's own end.
            EXPECT_EQ(strScript.find(";  "), strScript.size() - 4) << c.pszName;
        }
    }
    // A family name that BuildInfoScript does not know gives an empty script, not a partial one.
    EXPECT_EQ(BuildInfoScript("getnothing", "TQ31-1"), "");
}

TEST(Scripts, StatusAndRq74sScriptsFrameTheirAnswer)
{
    // The status script wraps its output between BEGIN and END echo lines and runs kxstatus only
    // if that file exists on the device.
    EXPECT_EQ(BuildStatusScript("RQ31-0011"), "echo \"BEGIN==getstatus\"; echo \"name: RQ31-0011\"; if [ -f "
                                              "/usr/local/bin/kxstatus ]; then kxstatus; "
                                              "fi; echo \"END==getstatus\";\n");
    std::string strRq74s = BuildInfoScript("getrq74s", "RQ74S-1");
    EXPECT_EQ(strRq74s.compare(0, 24, "echo \"BEGIN==getrq74s\"; "), 0);
    const std::string strEnd = "else echo \"unknown\"; fi; echo \"END==getrq74s\";\n";
    // Only the start and the tail of the RQ74S script are pinned; its middle is free to change.
    EXPECT_EQ(strRq74s.substr(strRq74s.size() - strEnd.size()), strEnd);
}

TEST(Scripts, MatrixScriptsPerStyle)
{
    // The examples of a two-receiver switch: new-firmware astparam receiver and kxparam receiver.
    EXPECT_EQ(BuildMatrixSetScript("RQ387-0002", true, 0, "TQ74", "0001"),
              "kxconfig --source-select 0001 \n");
    EXPECT_EQ(
        BuildMatrixSetScript("NV47-0003", false, 0, "TQ74", "0001"),
        "kxparam s source_select 0001; kxparam s source_select_audio 0001; kxparam s ssource_select 0001; "
        "kxparam s usource_select 0001; kxparam s tx_type \"TQ74\";kxparam s reset_ch_on_boot n; kxparam s "
        "multicast_on y; kxparam s vw_overlay n\n");
    // With the flag true, NV47 gives the same script for the value 5 as for 0.
    EXPECT_EQ(BuildMatrixSetScript("NV47-0003", true, 5, "TQ74", "0001"),
              BuildMatrixSetScript("NV47-0003", true, 0, "TQ74", "0001"));
    // For RQ387 with the value 5 the script is only a newline, while NV47 with 4 and the flag
    // false gives an empty string.
    EXPECT_EQ(BuildMatrixSetScript("RQ387-0002", true, 5, "TQ74", "0001"), "\n");
    // NV38 with the value 6 and the flag false adds "e e_reconnect" after the source select.
    EXPECT_EQ(BuildMatrixSetScript("NV38-0004", false, 6, "TQ74", "0001"),
              "kxconfig --source-select 0001 ; e e_reconnect\n");
    EXPECT_EQ(BuildMatrixSetScript("NV47-0003", false, 4, "TQ74", "0001"), "");
    // The matrix get script echoes a prefix that depends on the receiver: NV38 gets "NV31-" and
    // RQ387 gets "TQ74-".
    EXPECT_NE(BuildMatrixGetScript("NV38-1").find("echo -n NV31-;"), std::string::npos);
    EXPECT_NE(BuildMatrixGetScript("RQ387-1").find("echo -n TQ74-;"), std::string::npos);
    EXPECT_EQ(ClassifyScript(BuildMatrixGetScript("RQ31-1")), REPLY_MATRIXGET);
    // A matrix set script is not recognised as a reply of any kind, so ClassifyScript gives
    // REPLY_UNKNOWN.
    EXPECT_EQ(ClassifyScript(BuildMatrixSetScript("RQ31-1", false, 0, "TQ31", "1")), REPLY_UNKNOWN);
}
