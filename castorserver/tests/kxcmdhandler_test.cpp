// Legacy path without the channel: the supported-command table, classification, switching plans,
// per-signal tables, the switching texts and the refusals that send nothing.
#include "kxcmdhandler.h"
#include "signalswitchtable.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// One case of the support table: a command text and whether IsSupported must accept it.
struct SupportCase
{
    const char* pszCmd;
    bool bSupported;
};

TEST(LegacyPathTable, SupportedCommands)
{
    // Matching skips blanks and works on prefixes. So "con fig set de vice engineering x", "c e c
    // on", " infrared A 1", "vwx" and "cecnotify" pass. The bare words "matrix", "mv" and "source"
    // fail. After "video_overlay set -a", "foo" is refused while "on", "off R1" and "x apply" are
    // accepted.
    const SupportCase aCases[] = {
        {"config get devicelist", true},
        {"config set device reboot A", true},
        {"config set device cec notify A on", true},
        {"config set device alias A b", false},
        {"matrix x", true},
        {"matrix", false},
        {"mv get", true},
        {"mv set R1", true},
        {"mv", false},
        {"vw change R1 T1", true},
        {"vwx", true},
        {"serial A 1", true},
        {"command A ls", true},
        {"source set A", true},
        {"source", false},
        {"video_overlay set R1", true},
        {"video_overlay set -a foo", false},
        {"video_overlay set -a on", true},
        {"video_overlay set -a off R1", true},
        {"video_overlay set -a x apply", true},
        {"-v", false},
        {"--version", false},
        {"version", false},
        {"multiview set R1", true},
        {"config set device audio input type A", true},
        {"config get device status", true},
        {"config set device audio volume A 3", true},
        {"con fig set de vice engineering x", true},
        {"cec on", true},
        {"c e c on", true},
        {"cecnotify", true},
        {"ce", false},
        {"infrared A 1", true},
        {" infrared A 1", true},
        {"help", false},
        {"", false},
    };
    for (const SupportCase& stCase : aCases)
    {
        // A fresh handler for each case, so the response text of one case cannot show in the next.
        CKxCmdHandler objHandler;
        EXPECT_EQ(stCase.bSupported, bool(objHandler.IsSupported(stCase.pszCmd))) << stCase.pszCmd;
        // An accepted command leaves the response empty. A refused one leaves the UNSUPPORT text,
        // ending in "\n" only.
        EXPECT_EQ(stCase.bSupported ? "" : "got an UNSUPPORT message.\n", objHandler.GetRsp())
            << stCase.pszCmd;
    }
}

// Blanks are skipped in the text and in the prefix alike. An empty prefix matches any text, and an
// empty text matches no non-empty prefix.
TEST(LegacyPathTable, BlanksAreSkippedInBothTexts)
{
    EXPECT_TRUE(StartsWithNoBlanks("c e c on", "cec"));
    EXPECT_TRUE(StartsWithNoBlanks("cec", "c e c"));
    EXPECT_TRUE(StartsWithNoBlanks("cecnotify", "cec"));
    EXPECT_TRUE(StartsWithNoBlanks("x", ""));
    EXPECT_FALSE(StartsWithNoBlanks("ce", "cec"));
    EXPECT_FALSE(StartsWithNoBlanks("cfc", "cec"));
    EXPECT_FALSE(StartsWithNoBlanks("", "cec"));
}

struct ClassCase
{
    const char* pszCmd;
    CKxCmdHandler::E_CmdClass eClass;
};

TEST(LegacyPathTable, CommandClasses)
{
    // Class A covers video switching: matrix set, matrix video set, mv set, vw change and stretch,
    // overlay set, and "multiview set" even after another word. Class B covers matrix audio, usb,
    // infrared and serial. Class V is overlay set -a. Everything else is D, including " matrix
    // set" with a leading blank, which Classify does not skip.
    const ClassCase aCases[] = {
        {"matrix set T R", CKxCmdHandler::kClassA},
        {"matrix video set T R", CKxCmdHandler::kClassA},
        {"mv set R", CKxCmdHandler::kClassA},
        {"vw change R T", CKxCmdHandler::kClassA},
        {"vw stretch R", CKxCmdHandler::kClassA},
        {"vw pictureparam R", CKxCmdHandler::kClassD},
        {"video_overlay set R on", CKxCmdHandler::kClassA},
        {"video_overlay clear R", CKxCmdHandler::kClassD},
        {"video_overlay apply R", CKxCmdHandler::kClassD},
        {"video_overlay set -a off R", CKxCmdHandler::kClassV},
        {"x multiview set R", CKxCmdHandler::kClassA},
        {"matrix audio set T R", CKxCmdHandler::kClassB},
        {"matrix usb set T R", CKxCmdHandler::kClassB},
        {"matrix infrared set T R", CKxCmdHandler::kClassB},
        {"matrix serial set T R", CKxCmdHandler::kClassB},
        {" matrix set T R", CKxCmdHandler::kClassD},
        {"matrix get", CKxCmdHandler::kClassD},
        {"config set device reboot A", CKxCmdHandler::kClassD},
    };
    for (const ClassCase& stCase : aCases)
    {
        CKxCmdHandler objHandler;
        // Classify also sets the flags checked below. A plan is made for classes A and B, and the
        // transmitters are notified for class A only.
        EXPECT_EQ(stCase.eClass, objHandler.Classify(stCase.pszCmd)) << stCase.pszCmd;
        EXPECT_EQ(stCase.eClass == CKxCmdHandler::kClassA || stCase.eClass == CKxCmdHandler::kClassB,
                  bool(objHandler.IsPlanned()))
            << stCase.pszCmd;
        EXPECT_EQ(stCase.eClass == CKxCmdHandler::kClassA, bool(objHandler.IsNotifyTx())) << stCase.pszCmd;
    }
}

// The plan as "tx:rx rx|tx:rx".
std::string PlanText(const CKxCmdHandler& i_objHandler)
{
    // Example: the entries T1 with R1 R2 and T2 with R3 give "T1:R1 R2|T2:R3". An entry without
    // receivers gives "T1:".
    std::string strOut;
    for (const auto& stEntry : i_objHandler.GetPlan())
    {
        strOut += (strOut.empty() ? "" : "|") + stEntry.first + ":";
        for (size_t i = 0; i < stEntry.second.size(); ++i)
        {
            strOut += (i == 0 ? "" : " ") + stEntry.second[i];
        }
    }
    return strOut;
}

std::string NamesText(const CKxCmdHandler& i_objHandler)
{
    // The recorded names joined by single blanks, in the order GetNames returns them.
    std::string strOut;
    for (const std::string& strName : i_objHandler.GetNames())
    {
        strOut += (strOut.empty() ? "" : " ") + strName;
    }
    return strOut;
}

// The parts go one after another into the same handler, so later parts merge into the plan of
// earlier ones.
struct PlanCase
{
    std::vector<const char*> vecParts;
    bool bResult; // of the last part
    const char* pszPlan;
    const char* pszNames;
    const char* pszSignalText; // the first non-empty per-signal text
};

TEST(SwitchingPlan, RecordsWhatEachCommandSwitches)
{
    // A receiver moved to a later transmitter leaves the earlier entry empty ("T1:|T2:R1"). A
    // group that is empty or begins with a comma fails, but the groups before it stay. vw and mv
    // receivers go under "NV44-NULL:0:0". RQ387 video and serial switching goes into a per-signal
    // table instead of the plan. Overlay and multiview commands record names only.
    const PlanCase aCases[] = {
        {{"matrix set T1 R1 R2, T2 R3"}, true, "T1:R1 R2|T2:R3", "", ""},
        {{"matrix set T1 R1, T2 R1"}, true, "T1:|T2:R1", "", ""},
        {{"matrix set T1 R1,T1 R2", "matrix set T2 R3"}, true, "T1:R1 R2|T2:R3", "", ""},
        {{"matrix audio set T1 R1"}, true, "T1:R1", "", ""},
        {{"matrix set ,T1 R1"}, false, "", "", ""},
        {{"matrix set T1 R1,  ,T2"}, false, "T1:R1", "", ""},
        {{"matrix video set T5 RQ387-B R1,T6"}, true, "", "", "msg_b_reconnect:v T5 R1 RQ387-B"},
        {{"matrix serial set T5 RQ387S-B"}, true, "", "", "msg_b_reconnect:s T5 RQ387S-B"},
        {{"matrix infrared set T5 R1"}, true, "", "", ""},
        {{"vw bezelgap 1 2 3 4 R1 R2 R1"}, true, "NV44-NULL:0:0:R1 R2", "", ""},
        {{"vw R1 a b c d R2 e f g h R3 i"}, true, "NV44-NULL:0:0:R1 R2 R3", "", ""},
        {{"matrix set T1 R1", "vw R1 a b c d R2"}, true, "NV44-NULL:0:0:R2|T1:R1", "", ""},
        {{"video_overlay set R1 on"}, true, "", "R1", ""},
        {{"video_overlay set -a off R2"}, true, "", "R2", ""},
        {{"video_overlay set -a"}, true, "", "", ""},
        {{"mv set R1 0 0, R2 1 1"}, true, "NV44-NULL:0:0:R1 R2", "", ""},
        {{"mv set R1 0 0, , R2"}, false, "NV44-NULL:0:0:R1", "", ""},
        {{"mv set"}, false, "", "", ""},
        {{"matrix set T9 R1", "vw change R1 T1, R2 T2"}, true, "T1:R1|T2:R2|T9:", "", ""},
        {{"vw canvas 1 2 3 4 5 R1 T1"}, true, "T1:R1", "", ""},
        {{"vw canvas 1 2 3 4 5 R1"}, false, "", "", ""},
        {{"multiview set R7 T1:1:0:0"}, true, "", "R7", ""},
        {{"source set A B"}, true, "", "", ""},
    };
    for (const PlanCase& stCase : aCases)
    {
        CKxCmdHandler objHandler;
        bool bResult = true;
        for (const char* pszPart : stCase.vecParts)
        {
            // Only the result of the last part is checked.
            bResult = objHandler.PlanSwitching(pszPart);
        }
        std::string strCase = stCase.vecParts.back();
        EXPECT_EQ(stCase.bResult, bResult) << strCase;
        EXPECT_EQ(stCase.pszPlan, PlanText(objHandler)) << strCase;
        EXPECT_EQ(stCase.pszNames, NamesText(objHandler)) << strCase;
        std::string strSignal;
        // The per-signal tables are looked at by index 0 to 4. The first one with a reconnect text
        // is the one compared.
        for (size_t i = 0; i < 5 && strSignal.empty(); ++i)
        {
            strSignal = objHandler.GetSignalTable(i).BuildReconnectMsg();
        }
        EXPECT_EQ(stCase.pszSignalText, strSignal) << strCase;
    }
}

// Of the 1100 names offered, only the first 1024 are kept. R1024 and later are dropped, so the
// last name kept is R1023.
TEST(SwitchingPlan, NameSlotsStopAt1024)
{
    CKxCmdHandler objHandler;
    for (int i = 0; i < 1100; ++i)
    {
        objHandler.PlanSwitching(("multiview set R" + std::to_string(i) + " x").c_str());
    }
    ASSERT_EQ(1024u, objHandler.GetNames().size());
    EXPECT_EQ("R1023", objHandler.GetNames().back());
}

TEST(SignalSwitchTable, ReconnectTexts)
{
    // The tag given here follows "msg_b_reconnect:" in the text. A table without groups gives an
    // empty text.
    CSignalSwitchTable objTable("v");
    EXPECT_EQ("", objTable.BuildReconnectMsg());
    objTable.AddGroups("matrix video set");
    // Groups are sorted by transmitter and their receivers by name. T9 without receivers and the
    // trailing empty group add nothing. The next call merges R0 into T1, which gives "T1 R0 R1 R2
    // , T2 R3".
    objTable.AddGroups("matrix video set T2 R3,T1 R2 R1, T9, ");
    objTable.AddGroups("matrix video set T1 R1 R0");
    EXPECT_EQ("msg_b_reconnect:v T1 R0 R1 R2 , T2 R3", objTable.BuildReconnectMsg());

    CSignalSwitchEntry objEntry("T1");
    // Words are split at blanks, duplicates are dropped and the rest sorted: " B  A B " gives "A
    // B".
    objEntry.AddRxWords(" B  A B ");
    EXPECT_EQ("T1 A B", objEntry.ToText());
}

TEST(SwitchingTexts, RecordedNamesAreAppendedOnce)
{
    CKxCmdHandler objHandler;
    for (const char* pszPart :
         {"multiview set R10 x", "multiview set R1 x", "multiview set R2 x", "multiview set R2 x"})
    {
        objHandler.PlanSwitching(pszPart);
    }
    // The "0apapply" prefix is removed, leaving "msg_b_mv_change". Of the names R10, R1 and R2,
    // only R10 and R2 are appended.
    objHandler.BuildApplyText("0apapplymsg_b_mv_change");
    // A name already in the text, even inside a longer one, is not appended again.
    EXPECT_EQ("msg_b_mv_change R10 R2", objHandler.GetSwitchBuf());
}

struct ApplyCase
{
    std::vector<std::string> vecDatagrams;
    const char* pszText;
};

TEST(SwitchingTexts, ApplyTextFromTheApplyDatagrams)
{
    // "msg_b_vw_change R1 R2" has 21 characters, so N1 is appended. "msg_b_vw_change R11 R12" has
    // 23, so it is not. A second datagram's text is added after the first. Datagrams with nothing
    // after the prefix add nothing. On an empty text, names are appended with a leading blank ("
    // N1").
    const ApplyCase aCases[] = {
        // Texts of at most 21 characters get the recorded names too.
        {{"0apapplymsg_b_vw_change R1 R2"}, "msg_b_vw_change R1 R2 N1"},
        {{"0apapplymsg_b_vw_change R11 R12"}, "msg_b_vw_change R11 R12"},
        {{"0apapplymsg_b_vw_change R11 R12", "0apapplymsg_b_vw_change R2 R3"},
         "msg_b_vw_change R11 R12 R2 R3"},
        {{"0apapplymsg_b_vw_change R11 R12", "0apapplymsg_b_vw_change", "0apapplymsg_b_vw_change ", "0ap"},
         "msg_b_vw_change R11 R12"},
        {{"0ap"}, " N1"},
        {{"0apapply"}, " N1"},
        {{"0apapplymsg"}, "msg N1"},
    };
    for (const ApplyCase& stCase : aCases)
    {
        CKxCmdHandler objHandler;
        // Each case starts with N1 recorded as a name.
        objHandler.PlanSwitching("video_overlay set N1 on");
        for (const std::string& strDatagram : stCase.vecDatagrams)
        {
            objHandler.BuildApplyText(strDatagram);
        }
        EXPECT_EQ(stCase.pszText, objHandler.GetSwitchBuf()) << stCase.vecDatagrams.front();
    }
}

struct RefusalCase
{
    const char* pszCmd;
    const char* pszReply;
};

TEST(LegacyPathRefusals, RefusedCommandsAnswerAtOnce)
{
    // A batch split at ";" whose part is refused with the "Complex instruction" text quotes that
    // part as it stands, blanks included (" help"). Unknown parts, a part whose plan fails ("mv
    // set", ",A B") and the empty text get UNSUPPORT.
    const RefusalCase aCases[] = {
        {"foo", "got an UNSUPPORT message.\n"},
        {"", "got an UNSUPPORT message.\n"},
        {"matrix get;matrix set A B", "Complex instruction not support command \"matrix get\""},
        {"matrix set A B; help", "Complex instruction not support command \" help\""},
        {"matrix set A B;-v", "Complex instruction not support command \"-v\""},
        {"matrix set A B;bar", "got an UNSUPPORT message.\n"},
        {"matrix set A B;mv set", "got an UNSUPPORT message.\n"},
        {"matrix set ,A B", "got an UNSUPPORT message.\n"},
    };
    for (const RefusalCase& stCase : aCases)
    {
        // "old" shows that the reply is overwritten rather than appended to.
        std::string strReply = "old";
        kxcmdLegacy(stCase.pszCmd, strReply);
        EXPECT_EQ(stCase.pszReply, strReply) << stCase.pszCmd;
    }
    // Without the legacy pool (kxcmdInit not run) an accepted command comes back empty at once.
    std::string strReply = "old";
    kxcmdLegacy("matrix set A B", strReply);
    EXPECT_EQ("", strReply);
}
} // namespace
