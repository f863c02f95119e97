// kxcmdserver in the lab: its command line and param.xml, the command channel on 127.0.0.1:7441, the
// device search and shell sessions against simulated legacy devices on the device side.
#include "kxcmdlab.h"

#include <sys/stat.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
// The exact script a kxparam-style receiver must receive for "matrix get", compared whole,
// trailing spaces included, with the device's record. It prints NULL when source_select is
// undefined; otherwise it prints tx_type (or NV44 when that is undefined), a dash and
// source_select.
const char kKxMatrixGet[] =
    "rm -rf matrixget; if kxparam g source_select | grep -q \"not defined\"; then echo -n "
    "\"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n NV44-; else "
    "kxparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; kxparam g source_select; fi;  ";
// The astparam counterpart reads ch_select and falls back to TQ74. A receiver with only
// ch_select=0a0b0c0d0e0f therefore answers "TQ74-0a0b0c0d0e0f".
const char kAstMatrixGet[] =
    "rm -rf matrixget; if astparam g ch_select | grep -q \"not defined\"; then echo -n "
    "\"NULL\"; else if astparam g tx_type | grep -q \"not defined\"; then echo -n TQ74-; "
    "else astparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; astparam g ch_select; fi;  ";

} // namespace

TEST_F(KxcmdLab, UnknownOptionPrintsUsageAndExits1)
{
    std::string strOut;
    // RunToEnd returns the exit status. An unknown option must give status 1 along with the usage
    // text.
    EXPECT_EQ(RunToEnd({KXCMDSERVER_PATH, "-x"}, Ms(5000), &strOut), 1);
    EXPECT_NE(strOut.find(" [options]\n    -h --help           show this help\n"
                          "    -D --daemonize      Daemonize after startup\n"),
              std::string::npos)
        << strOut;
    // The option error ends the program before param.xml is written, so the lab's empty state is
    // still intact.
    EXPECT_FALSE(FileExists("/usr/local/etc/param.xml"));
    // --help also ends with status 1, not 0.
    EXPECT_EQ(RunToEnd({KXCMDSERVER_PATH, "--help"}, Ms(5000), &strOut), 1);
}

TEST_F(KxcmdLab, MissingParamXmlIsCreatedWithDefaults)
{
    auto pServer = StartServer();
    std::string strXml = ReadFile("/usr/local/etc/param.xml");
    for (const char* psz : {"<PARAM NAME=\"device_search_eth\" TYPE=\"string\">eth1</PARAM>",
                            "<PARAM NAME=\"device_search_multi\" TYPE=\"string\">true</PARAM>",
                            "<PARAM NAME=\"device_search_broadcast\" TYPE=\"string\">true</PARAM>"})
    {
        EXPECT_NE(strXml.find(psz), std::string::npos) << strXml;
    }
    // Both tags are located by position; the root tag must come before the channel section.
    EXPECT_LT(strXml.find("<CONFIGURATION>"), strXml.find("<CHANNEL_1>"));
}

TEST_F(KxcmdLab, MissingServerXmlIsCreatedEmptyAndAnExistingOneIsKept)
{
    const std::string strXml = "/usr/local/etc/kxcmdserver.xml";
    // The lab starts without this file; otherwise the "created empty" case could not be observed.
    ASSERT_FALSE(FileExists(strXml));
    {
        auto pServer = StartServer();
        ASSERT_TRUE(pServer->WaitOutput("[/usr/local/etc/kxcmdserver.xml] missing; created empty", Ms(3000)))
            << pServer->Output().substr(0, 3000);
        EXPECT_TRUE(FileExists(strXml));
        EXPECT_EQ(ReadFile(strXml), "");
        struct stat st;
        ASSERT_EQ(stat(strXml.c_str(), &st), 0);
        // Masking st_mode with 0777 keeps only the permission bits; the created file must be
        // readable and writable by its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const std::string strUser = "<CONFIGURATION><VAR><PARAM NAME=\"devlistmsgtime\" TYPE=\"string\">3</PARAM>"
                                "</VAR></CONFIGURATION>\n";
    // A user file with its own mode, 0640, which the second start must leave untouched, byte for
    // byte.
    WriteFile(strXml, strUser, 0640);
    auto pServer = StartServer();
    // Waiting for this start-up line ensures the server is running before the file and its output
    // are checked.
    ASSERT_TRUE(pServer->WaitOutput("device shell login user <root>", Ms(3000)));
    EXPECT_EQ(ReadFile(strXml), strUser);
    // No "created empty" line may appear when the file already existed.
    EXPECT_EQ(pServer->Output().find("created empty"), std::string::npos);
}

TEST_F(KxcmdLab, ChannelAcknowledgesAndAnswersOnlyLocalSenders)
{
    auto pServer = StartServer();
    // Empty datagrams probe the channel until any reply comes. They get no sequence
    // acknowledgement (see the empty exchange below), so the first real command is still
    // acknowledged as seq11.
    ASSERT_TRUE(WaitFor([this] { return !Exchange("", Ms(200)).empty(); }, Ms(5000))); // channel is up

    // An unrecognised command gets its acknowledgement and nothing more.
    EXPECT_EQ(Exchange("foo bar", Ms(700)), (std::vector<std::string>{"seq11"}));
    // Seq numbering: "seq", the digit count, then the number. The second command is therefore
    // "seq12". With no devices, matrix get sends only the header and an empty final 0bc.
    EXPECT_EQ(Exchange("matrix get"),
              (std::vector<std::string>{"seq12", "*bcmatrix information:\n", "0bc\n"}));
    // Setting a route for an unknown device gets its acknowledgement and a single final reply.
    EXPECT_EQ(Exchange("matrix set TQ31-001122334455 RQ31-00aabbccddee"),
              (std::vector<std::string>{"seq13", "0bcno such device\n"}));
    // An empty datagram gets only the final reply, with no acknowledgement, and uses up no
    // sequence number.
    EXPECT_EQ(Exchange("", Ms(700)), (std::vector<std::string>{"0bcno such device\n"}));

    // A sender that is not 127.0.0.1 gets nothing at all.
    Udp other(ProgramAddr(), 0);
    // Sent from the program's own address rather than 127.0.0.1.
    ASSERT_TRUE(other.SendTo("127.0.0.1", 7441, "matrix get"));
    std::string strData;
    // Any reply within 700 ms fails the check; the received data is printed to show what came.
    EXPECT_FALSE(other.Recv(&strData, Ms(700))) << strData;
    // The rejected datagram did not use up a number: "foo" is the fourth counted command. It has
    // no final 0bc reply, so Replies returns at the 700 ms time-out.
    EXPECT_EQ(Exchange("foo", Ms(700)), (std::vector<std::string>{"seq14"}));
}

TEST_F(KxcmdLab, DevicesAreFoundLoggedInAndRemoved)
{
    auto pA = StartDevice("21", "TQ31-001122334421", "kxparam");
    // An astparam-style device that reports a version. The server must log it as SetVersion.
    auto pB = StartDevice("22", "RQ387-001122334422", "astparam", {"--version", "v1.0.0"});
    auto pServer = StartServer();
    for (const char* pszName : {"TQ31-001122334421", "RQ387-001122334422"})
    {
        EXPECT_TRUE(pServer->WaitOutput(std::string("detect new device name:") + pszName, Ms(3000)))
            << pServer->Output();
        EXPECT_TRUE(pServer->WaitOutput(std::string("<") + pszName + "> login OK", Ms(3000)))
            << pServer->Output();
    }
    // Only 100 ms: the version line must already be there once both logins have been seen.
    EXPECT_TRUE(pServer->WaitOutput("Device <RQ387-001122334422> SetVersion <v1.0.0> <1>", Ms(100)));
    // DeviceNames keeps the part of each entry before the first '@', so only the names are
    // compared.
    EXPECT_EQ(DeviceNames(), (std::set<std::string>{"TQ31-001122334421", "RQ387-001122334422"}));

    // The --extra1 value becomes the third field of this device's entry in the list.
    auto pC = StartDevice("23", "RQ31-001122334423", "kxparam", {"--extra1", "zone_1"});
    EXPECT_TRUE(pServer->WaitOutput("detect new device name:RQ31-001122334423", Ms(3000)))
        << pServer->Output();
    std::vector<std::string> vecList = Exchange("config get devicelist");
    ASSERT_FALSE(vecList.empty());
    // Entry format: name@address@extra@ followed by a space, for example "RQ31-001122334423@" +
    // prefix + "23@zone_1@ ".
    EXPECT_NE(vecList.back().find("RQ31-001122334423@" + SubnetPrefix() + "23@zone_1@ "), std::string::npos)
        << vecList.back();

    pA->Stop();
    EXPECT_TRUE(pServer->WaitOutput("remove device name:TQ31-001122334421", Ms(3000))) << pServer->Output();
    // The list is polled, since the removal line alone does not show that the list answer has
    // changed yet.
    EXPECT_TRUE(WaitFor([this] { return DeviceNames().count("TQ31-001122334421") == 0; }, Ms(3000)));
    EXPECT_EQ(DeviceNames(), (std::set<std::string>{"RQ31-001122334423", "RQ387-001122334422"}));
}

TEST_F(KxcmdLab, MatrixGetRunsOneScriptPerReceiverAndCountsDown)
{
    // source_select together with tx_type makes this receiver answer "TQ31-001122334455".
    auto pRx1 = StartDevice("31", "RQ31-00aabbcc0031", "kxparam",
                            {"--param", "source_select=001122334455", "--param", "tx_type=TQ31"});
    auto pRx2 = StartDevice("32", "RQ387-00aabbcc0032", "astparam", {"--param", "ch_select=0a0b0c0d0e0f"});
    // A TQ device counts as a transmitter: no script is sent to it and it adds no reply.
    auto pTx = StartDevice("33", "TQ31-001122334455", "kxparam");
    auto pServer = StartServer();
    for (const char* pszName : {"RQ31-00aabbcc0031", "RQ387-00aabbcc0032", "TQ31-001122334455"})
    {
        ASSERT_TRUE(pServer->WaitOutput(std::string("<") + pszName + "> login OK", Ms(4000)))
            << pServer->Output();
    }
    std::vector<std::string> vecReplies = Exchange("matrix get", Ms(5000));
    // Four replies: the acknowledgement, the header and one per receiver.
    ASSERT_EQ(vecReplies.size(), 4u) << pServer->Output();
    EXPECT_EQ(vecReplies[0], "seq11");
    EXPECT_EQ(vecReplies[1], "*bcmatrix information:\n");
    // The receivers answer in any order: the first answer carries 1bc, the last 0bc.
    EXPECT_EQ(vecReplies[2].substr(0, 3), "1bc");
    EXPECT_EQ(vecReplies[3].substr(0, 3), "0bc");
    // A set, because the two receivers may answer in either order.
    std::set<std::string> setBodies{vecReplies[2].substr(3), vecReplies[3].substr(3)};
    EXPECT_EQ(setBodies, (std::set<std::string>{"TQ31-001122334455 RQ31-00aabbcc0031\n",
                                                "TQ74-0a0b0c0d0e0f RQ387-00aabbcc0032\n"}));

    // Each receiver ran exactly its style's script; the transmitter ran nothing.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ31-00aabbcc0031"))), (std::vector<std::string>{kKxMatrixGet}));
    // Lines splits on newlines. The script has none, so one run leaves exactly one record line.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ387-00aabbcc0032"))), (std::vector<std::string>{kAstMatrixGet}));
    EXPECT_EQ(ReadFile(RecordPath("TQ31-001122334455")), "");

    // A second request from the same port starts from a clean count.
    vecReplies = Exchange("matrix get", Ms(5000));
    // Counting starts from 1 again, so the second request is again tagged 1bc, then 0bc.
    ASSERT_EQ(vecReplies.size(), 4u);
    EXPECT_EQ(vecReplies[2].substr(0, 3), "1bc");
    EXPECT_EQ(vecReplies[3].substr(0, 3), "0bc");
}

TEST_F(KxcmdLab, DeviceThatNeverAnswersEndsWithTheFinalReply)
{
    // A canned answer file that makes the device stay silent after the matrix script arrives.
    WriteFile("/var/run/hang.txt", "== rm -rf matrixget\n@hang\n");
    auto pRx = StartDevice("41", "RQ31-00aabbcc0041", "kxparam", {"--canned", "/var/run/hang.txt"});
    auto pServer = StartServer();
    ASSERT_TRUE(pServer->WaitOutput("<RQ31-00aabbcc0041> login OK", Ms(4000))) << pServer->Output();
    auto start = std::chrono::steady_clock::now();
    // Twelve seconds leaves room beyond the server's own wait for the silent receiver.
    std::vector<std::string> vecReplies = Exchange("matrix get", Ms(12000));
    auto elapsed = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    // A receiver that gives no answer is reported as "null" followed by its name.
    EXPECT_EQ(vecReplies,
              (std::vector<std::string>{"seq11", "*bcmatrix information:\n", "0bcnull RQ31-00aabbcc0041\n"}));
    // The final reply must come no earlier than 7.5 s and no later than 10.5 s after the request.
    EXPECT_GE(elapsed.count(), 7500);
    EXPECT_LE(elapsed.count(), 10500);
    // The silent session is dropped, and the device is removed with it.
    EXPECT_TRUE(pServer->WaitOutput("remove device name:RQ31-00aabbcc0041", Ms(1000)));
    // The next search finds the device again and a new session logs in.
    EXPECT_TRUE(WaitFor(
        [&pServer]
        {
            std::string strOut = pServer->Output();
            // A second "login OK" line for the same device, found after the first, shows that a
            // new session has logged in.
            size_t first = strOut.find("<RQ31-00aabbcc0041> login OK");
            return first != std::string::npos &&
                   strOut.find("<RQ31-00aabbcc0041> login OK", first + 1) != std::string::npos;
        },
        Ms(4000)))
        << pServer->Output();
}

TEST_F(KxcmdLab, Rq74sDeviceLogsInWithoutALoginName)
{
    // An RQ74S device whose shell expects no login name. Its answer to the script is reported as
    // null.
    auto pRx = StartDevice("51", "RQ74S-00aabbcc0051", "kxparam", {"--param", "source_select=NULL"});
    auto pServer = StartServer();
    ASSERT_TRUE(pServer->WaitOutput("<RQ74S-00aabbcc0051> login OK", Ms(4000))) << pServer->Output();
    EXPECT_EQ(Exchange("matrix get", Ms(5000)), (std::vector<std::string>{"seq11", "*bcmatrix information:\n",
                                                                          "0bcnull RQ74S-00aabbcc0051\n"}));
    // Nothing but the script reached its shell: no login name was typed.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ74S-00aabbcc0051"))), (std::vector<std::string>{kKxMatrixGet}));
}

TEST_F(KxcmdLab, ShellLoginFromConfigurationWithPassword)
{
    // Login credentials come from the LOGIN section of kxcmdserver.xml. The device below accepts
    // only these.
    WriteFile("/usr/local/etc/kxcmdserver.xml",
              "<CONFIGURATION><LOGIN><PARAM NAME=\"user\" TYPE=\"string\">admin</PARAM>"
              "<PARAM NAME=\"password\" TYPE=\"string\">pw-9z7</PARAM></LOGIN></CONFIGURATION>",
              0600);
    auto pRx = StartDevice("61", "RQ31-00aabbcc0061", "kxparam", {"--user", "admin", "--password", "pw-9z7"});
    auto pServer = StartServer();
    ASSERT_TRUE(pServer->WaitOutput("<RQ31-00aabbcc0061> login OK", Ms(4000))) << pServer->Output();
    EXPECT_EQ(Exchange("matrix get", Ms(5000)),
              (std::vector<std::string>{"seq11", "*bcmatrix information:\n", "0bcnull RQ31-00aabbcc0061\n"}));
    // The password must never appear in the server's output.
    EXPECT_EQ(pServer->Output().find("pw-9z7"), std::string::npos);
}

TEST_F(KxcmdLab, ChannelPortTakenEndsWithStatus1)
{
    // Bound without address reuse, so the server's own bind on 7441 fails.
    Udp holder("127.0.0.1", 7441, false);
    ASSERT_GE(holder.Fd(), 0);
    std::string strOut;
    // A failed channel bind ends the program with status 1.
    EXPECT_EQ(RunToEnd({KXCMDSERVER_PATH}, Ms(5000), &strOut), 1);
    EXPECT_NE(strOut.find("Bind UDP error."), std::string::npos) << strOut;
}

TEST_F(KxcmdLab, DeviceThatNeverShowsItsLoginPromptIsDropped)
{
    // The device shows a prompt other than the one the server waits for, so login never completes.
    auto pRx = StartDevice("71", "RQ31-00aabbcc0071", "kxparam", {"--login-prompt", "user name? "});
    auto pServer = StartServer();
    ASSERT_TRUE(pServer->WaitOutput("detect new device name:RQ31-00aabbcc0071", Ms(3000)))
        << pServer->Output();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pServer->WaitOutput("remove device name:RQ31-00aabbcc0071", Ms(11000))) << pServer->Output();
    auto elapsed = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    // The device is dropped only after at least 7 s of waiting for the prompt.
    EXPECT_GE(elapsed.count(), 7000);
    EXPECT_EQ(pServer->Output().find("login OK"), std::string::npos);
}

TEST_F(KxcmdLab, AnswerLongerThanTheReceiveBufferEndsTheSession)
{
    // One answer line of 5000 characters, more than the server accepts without a prompt.
    WriteFile("/var/run/long.txt", "== rm -rf matrixget\n" + std::string(5000, 'x') + "\n");
    auto pRx = StartDevice("81", "RQ31-00aabbcc0081", "kxparam", {"--canned", "/var/run/long.txt"});
    auto pServer = StartServer();
    ASSERT_TRUE(pServer->WaitOutput("<RQ31-00aabbcc0081> login OK", Ms(4000))) << pServer->Output();
    // The oversized answer still ends the request with a null result for this receiver.
    EXPECT_EQ(Exchange("matrix get", Ms(5000)),
              (std::vector<std::string>{"seq11", "*bcmatrix information:\n", "0bcnull RQ31-00aabbcc0081\n"}));
    // The log reports 4095 bytes taken before the session was ended, fewer than the 5000 sent.
    EXPECT_TRUE(
        pServer->WaitOutput("<RQ31-00aabbcc0081> sent 4095 bytes without a prompt; session ended", Ms(1000)))
        << pServer->Output();
    EXPECT_TRUE(pServer->WaitOutput("remove device name:RQ31-00aabbcc0081", Ms(1000)));
}
