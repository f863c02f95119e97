// The "serial", "infrared", "cec" and "update" commands on chip-family devices: the replies and the exact
// request lines queued for a transmitter and a receiver (seen in the log while no proxy runs).
#include "kx2qlntcmdhandler.h"
#include "qlntdevicetestutil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Request lines in the order queued.
typedef std::vector<std::string> Lines;

// A transmitter and a receiver of their own: the registry lives as long as the test program.
const char* const kTx = "0a1b2c3d4e6f";
// Names in commands carry prefixes and either letter case; they resolve through these 12-digit
// keys.
const char* const kRx = "001122334466";

// One command, its exact reply, and the exact lines it must queue, in order.
struct T_Case
{
    std::string strCmd;
    std::string strRsp;
    Lines vecSent;
};

class KxCmdPassThrough : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Asserting here stops a test whose device wasn't described.
        ASSERT_NE(nullptr, QlntDescribed(QlntTxDesc(kTx)));
        ASSERT_NE(nullptr, QlntDescribed(QlntRxDesc(kRx)));
    }

    // Runs the command as the proxy does; the reply, and the lines it queued.
    std::string Run(const std::string& i_strCmd, Lines& o_vecSent)
    {
        // Created before the handler so it catches every line this one command queues, and nothing
        // from earlier commands.
        CLogCapture objLog;
        std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
        pHandler->SplitWords();
        pHandler->Preprocess();
        std::string strRsp;
        pHandler->process(strRsp);
        pHandler->postprocess();
        // None of these commands sets the changed flag.
        EXPECT_FALSE(pHandler->IsChanged()) << i_strCmd;
        o_vecSent = objLog.Requests();
        return strRsp;
    }

    void Check(const std::vector<T_Case>& i_vecCases)
    {
        for (const T_Case& c : i_vecCases)
        {
            Lines vecSent;
            EXPECT_EQ(c.strRsp, Run(c.strCmd, vecSent)) << c.strCmd;
            EXPECT_EQ(c.vecSent, vecSent) << c.strCmd;
        }
    }
};

// The four port lines of a device's UART 1.
Lines PortLines(const std::string& i_strId, const std::string& i_strBaud, const std::string& i_strBits,
                const std::string& i_strStop, const std::string& i_strParity)
{
    // Each line sets one configuration field of the device's UART:1 node.
    const std::string strNode = "set " + i_strId + " property nodes[UART:1].configuration.";
    return {strNode + "baud_rate " + i_strBaud, strNode + "data_bits " + i_strBits,
            strNode + "stop_bits " + i_strStop, strNode + "parity " + i_strParity};
}

// Concatenates the parts in the order given.
Lines Join(std::initializer_list<Lines> i_lstParts)
{
    Lines vecOut;
    for (const Lines& vecPart : i_lstParts)
    {
        vecOut.insert(vecOut.end(), vecPart.begin(), vecPart.end());
    }
    return vecOut;
}

TEST_F(KxCmdPassThrough, Serial)
{
    // Without -b, each target first gets 115200, 8, 1, none before its send line.
    const Lines vecDefaultTx = PortLines(kTx, "115200", "8", "1", "none");
    // The -b text needs baud-bits-parity-stop, with "e" sent as EVEN. By default a trailing \r is
    // added; with -r off -n on it becomes \n. -h on reads hex pairs, so "1 0d" gives \x01\x0d and
    // "123" gives \x01\x23. Bad hex refuses the whole command. A command with no name after the
    // data is refused, but one whose names all fail to resolve succeeds with no lines.
    Check({
        {"serial -b 9600-8x1 \"hello\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"serial -b 9600-8n \"hello\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"serial -h on \"1 0d\" TQ79-0A1B2C3D4E6F", "success",
         Join({vecDefaultTx, {"send 0a1b2c3d4e6f rs232:1 \\x01\\x0d\\r"}})},
        {"serial hello TQ79-0A1B2C3D4E6F", "success",
         Join({vecDefaultTx, {"send 0a1b2c3d4e6f rs232:1 hello\\r"}})},
        // A quoted text keeps its inner spaces, escaped; backslashes are doubled.
        {"serial -b 9600-7e2 -r off -n on \"a  b\\c\" TQ79-0A1B2C3D4E6F rq66-001122334466", "success",
         Join({PortLines(kTx, "9600", "7", "2", "EVEN"),
               {"send 0a1b2c3d4e6f rs232:1 a\\ \\ b\\\\c\\n"},
               PortLines(kRx, "9600", "7", "2", "EVEN"),
               {"send 001122334466 rs232:1 a\\ \\ b\\\\c\\n"}})},
        // A value other than on/off leaves the flag; a control byte goes out as an escape.
        {"serial -r maybe -h yes a\x01z TQ79-0A1B2C3D4E6F", "success",
         Join({vecDefaultTx, {"send 0a1b2c3d4e6f rs232:1 a\\x01z\\r"}})},
        {"serial -h on \"1 0d zz\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"serial -h on 0x0d TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"serial -h on -r off 123 TQ79-0A1B2C3D4E6F", "success",
         Join({vecDefaultTx, {"send 0a1b2c3d4e6f rs232:1 \\x01\\x23"}})},
        // Names resolve only by their 12-digit key; unresolved names are skipped.
        {"serial hello X-all TQ79-0A1B2C3D4E6F0 RQ66-FFFFFFFFFFFF", "success", {}},
        {"serial -b 9600-8n1 hello", "success", {}},
        {"serial hello", "unknown command", {}},
        {"serial", "unknown command", {}},
    });
}

TEST_F(KxCmdPassThrough, Infrared)
{
    // 2064 hex characters are accepted; two more are refused.
    const std::string strMax(2064, 'A');
    // Spaces inside the quotes are removed, and extra spaces between words are tolerated. The code
    // must be exactly one quoted word. Groups of 1 or 3 digits, non-hex characters, tabs, an
    // unquoted code and a missing target are all refused.
    Check({
        {"infrared \"0000 006D 0022 0002\" TQ79-0A1B2C3D4E6F",
         "success",
         {"send 0a1b2c3d4e6f infrared 0000006D00220002"}},
        {"infrared  \"0000 006D\"  TQ79-0A1B2C3D4E6F  RQ66-001122334466 ",
         "success",
         {"send 0a1b2c3d4e6f infrared 0000006D", "send 001122334466 infrared 0000006D"}},
        {"infrared \"" + strMax + "\" TQ79-0A1B2C3D4E6F",
         "success",
         {"send 0a1b2c3d4e6f infrared " + strMax}},
        {"infrared \"" + strMax + "00\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared 0000 TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"0G\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"000\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"0\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"00\t11\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"0000\" \"0000\" TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"infrared \"0000 0000\"", "unknown command", {}},
        {"infrared \"0000\" RQ66-FFFFFFFFFFFF", "success", {}},
        {"infrared \"0000\"", "unknown command", {}},
    });
}

TEST_F(KxCmdPassThrough, Cec)
{
    // Commas split messages and spaces are removed. "12" and both parts of "40g4,123" are dropped
    // without any error reply.
    Check({
        {"cec \"40 04,ff36,12\" RQ66-001122334466",
         "success",
         {"send 001122334466 cec 4004", "send 001122334466 cec ff36"}},
        {"cec 4004 RQ66-001122334466 TQ79-0A1B2C3D4E6F",
         "success",
         {"send 001122334466 cec 4004", "send 0a1b2c3d4e6f cec 4004"}},
        {"cec 40g4,123 RQ66-001122334466", "success", {}},
        {"cec 4004 RQ66-FFFFFFFFFFFF", "success", {}},
        {"cec 4004", "unknown command", {}},
    });
}

TEST_F(KxCmdPassThrough, Update)
{
    // Only a plain file name is accepted. A path, a leading dot or shell characters refuse the
    // command, while letters, digits, "_", "-" and "." are kept as sent.
    Check({
        {"update fw.kvz TQ79-0A1B2C3D4E6F", "success", {"update 0a1b2c3d4e6f fw.kvz"}},
        {"update Fw_2-1.0.kvz TQ79-0A1B2C3D4E6F RQ66-001122334466",
         "success",
         {"update 0a1b2c3d4e6f Fw_2-1.0.kvz", "update 001122334466 Fw_2-1.0.kvz"}},
        {"update ../fw.kvz TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"update .fw TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"update /tmp/fw.kvz TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"update fw$(x) TQ79-0A1B2C3D4E6F", "unknown command", {}},
        {"update fw.kvz RQ66-FFFFFFFFFFFF X-all", "success", {}},
        {"update fw.kvz", "unknown command", {}},
    });
}
} // namespace
