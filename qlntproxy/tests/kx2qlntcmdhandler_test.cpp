// The chip-family command handlers: factory choice, batch splitting and replies, the device key.
#include "kx2qlntcmdhandler.h"
#include "logcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
// The reply of a command run the way the proxy runs one.
std::string RunCmd(const std::string& i_strCmd, bool* o_pChanged = nullptr)
{
    // The steps run in the proxy's order with no sink, so the handler stands alone; IsChanged is
    // read only after postprocess.
    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    std::string strRsp;
    pHandler->process(strRsp);
    pHandler->postprocess();
    if (o_pChanged != nullptr)
    {
        *o_pChanged = pHandler->IsChanged();
    }
    return strRsp;
}

// A batch is told apart only by its dynamic type.
bool IsBatch(const std::string& i_strCmd)
{
    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
    return dynamic_cast<CKXCmdBatHandler*>(pHandler.get()) != nullptr;
}

// Records what a part hands to its sink.
class CSinkProbe : public CKX2QlntCmdHandler
{
  public:
    // An empty command with no sink; the AppendRsp override keeps each text in order.
    CSinkProbe() : CKX2QlntCmdHandler("", nullptr) {}
    void AppendRsp(const std::string& i_strRsp) override { vecGot.push_back(i_strRsp); }
    std::vector<std::string> vecGot;
};
} // namespace

// A first word the factory does not know (case counts: "Matrix"), or a known one in an incomplete
// form, answers "unknown command". A ';' outside quotes makes a batch whose replies are joined
// with ';' and whose empty parts are dropped, so ";" answers "". An unclosed quote keeps the rest
// in one part. No case marks a change.
TEST(Kx2QlntCmdHandler, FactoryNeverNullAndUnknownWordsAnswerUnknown)
{
    struct
    {
        const char* pszCmd;
        bool bBatch;
        const char* pszRsp;
    } cases[] = {
        {"", false, "unknown command"},
        {"   ", false, "unknown command"},
        {"foo", false, "unknown command"},
        {"Matrix set TQ79-0A1B2C3D4E5F RQ66-001122334455", false, "unknown command"},
        {"matrix set TQ79-0A1B2C3D4E5F", false, "unknown command"},
        {"config", false, "unknown command"},
        {"vw", false, "unknown command"},
        {"serial", false, "unknown command"},
        {"infrared", false, "unknown command"},
        {"source", false, "unknown command"},
        {"mscene", false, "unknown command"},
        {"update", false, "unknown command"},
        {"cec", false, "unknown command"},
        {"foo;bar", true, "unknown command;unknown command"},
        {";foo", true, "unknown command"},
        {"foo;;bar;", true, "unknown command;unknown command"},
        {"serial \"x;y\";foo", true, "unknown command;unknown command"},
        {"serial \"x;y\"", false, "unknown command"},
        {"matrix serial2 set;matrix set b", true, "unknown command;unknown command"},
        {"serial \"x;y;foo", false, "unknown command"},
        {";", true, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.bBatch, IsBatch(c.pszCmd)) << c.pszCmd;
        // Starts true so the check proves RunCmd wrote the flag.
        bool bChanged = true;
        EXPECT_EQ(c.pszRsp, RunCmd(c.pszCmd, &bChanged)) << c.pszCmd;
        EXPECT_FALSE(bChanged) << c.pszCmd;
    }
}

// Only semicolons outside double quotes split; empty parts are dropped, spaces inside a part are
// kept, and an unclosed quote runs to the end of the text.
TEST(Kx2QlntCmdHandler, BatchSplitsOutsideQuotesOnly)
{
    struct
    {
        const char* pszCmd;
        std::vector<std::string> vecParts;
    } cases[] = {
        {"a;b", {"a", "b"}},
        {";a", {"a"}},
        {"a;;b;", {"a", "b"}},
        {" a ; b ", {" a ", " b "}},
        {"serial \"x;y\";foo", {"serial \"x;y\"", "foo"}},
        {"a;serial \"x;y;z", {"a", "serial \"x;y;z"}},
        {"\"\";\";\"", {"\"\"", "\";\""}},
        {"", {}},
        {";;", {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.vecParts, SplitQlntBatch(c.pszCmd)) << c.pszCmd;
    }
}

TEST(Kx2QlntCmdHandler, BatchPartsLogAndReachTheirSink)
{
    CLogCapture objLog;
    std::unique_ptr<CKX2QlntCmdHandler> pBatch(CreateKX2QlntCmdHandler("foo;bar x", nullptr));
    pBatch->SplitWords();
    pBatch->Preprocess();
    ASSERT_EQ(2u, static_cast<CKXCmdBatHandler*>(pBatch.get())->PartCount());
    // The "stale" text must be replaced, not appended to.
    std::string strRsp = "stale";
    pBatch->process(strRsp);
    pBatch->postprocess();
    EXPECT_EQ("unknown command;unknown command", strRsp);
    // The batch logs each of its three steps once with the whole text, while each part logs its
    // process with its own text.
    EXPECT_EQ(std::vector<std::string>({"foo;bar x"}),
              objLog.Matching("CKXCmdBatHandler Preprocess Msg:[", "]"));
    EXPECT_EQ(std::vector<std::string>({"foo;bar x"}),
              objLog.Matching("CKXCmdBatHandler process Msg:[", "]"));
    EXPECT_EQ(std::vector<std::string>({"foo;bar x"}),
              objLog.Matching("CKXCmdBatHandler postprocess Msg:[", "]"));
    EXPECT_EQ(std::vector<std::string>({"foo", "bar x"}),
              objLog.Matching("CKxUnknowCmdHandler process Msg:[", "]"));

    CSinkProbe objSink;
    // A part with a sink hands the ExeCommand text to the sink's AppendRsp and returns ""; with no
    // sink it also returns "".
    std::unique_ptr<CKX2QlntCmdHandler> pPart(CreateKX2QlntCmdHandler("foo", &objSink));
    EXPECT_EQ("", pPart->ExeCommand("get ALL list"));
    EXPECT_EQ(std::vector<std::string>({"get ALL list"}), objSink.vecGot);
    std::unique_ptr<CKX2QlntCmdHandler> pAlone(CreateKX2QlntCmdHandler("foo", nullptr));
    EXPECT_EQ("", pAlone->ExeCommand("get ALL list"));
}

TEST(Kx2QlntCmdHandler, SplitWordsDropsEmptyWordsAndKeepsTheText)
{
    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler("  matrix  set a ", nullptr));
    pHandler->SplitWords();
    // A second split gives the same words, not a doubled list, and the original text is kept as
    // given.
    pHandler->SplitWords();
    EXPECT_EQ(std::vector<std::string>({"matrix", "set", "a"}), pHandler->GetWords());
    EXPECT_EQ("  matrix  set a ", pHandler->GetCommand());
}

// The key is the exactly twelve hex digits after the first dash, lower-cased; a second dash, a
// wrong length, a non-hex digit or no dash gives "".
TEST(Kx2QlntCmdHandler, DeviceKeyIsTwelveHexDigitsAfterTheFirstDash)
{
    struct
    {
        const char* pszName;
        const char* pszKey;
    } cases[] = {
        {"TQ79-0A1B2C3D4E5F", "0a1b2c3d4e5f"},
        {"X-0a1b2c3d4e5f", "0a1b2c3d4e5f"},
        {"X-all", ""},
        {"TQ79-0A1B2C3D4E5", ""},
        {"TQ79-0A1B2C3D4E5FF", ""},
        {"NULL", ""},
        {"", ""},
        {"A-B-0a1b2c3d4e5f", ""},
        {"-0a1b2c3d4e5g", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.pszKey, GetDeviceKey(c.pszName)) << c.pszName;
    }
}
