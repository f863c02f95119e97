// The "mscene" and "vw" handlers on chip-family records: replies, changed flags, the scenes they keep
// and the lines queued (seen while no proxy runs).
#include "kx2qlntcmdhandler.h"
#include "qlntdevicetestutil.h"
#include "qlntmscene.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Request lines in the order they were queued, compared whole against what the log captured.
typedef std::vector<std::string> Lines;

// Result of one handler run: the reply text and the handler's changed flag.
struct T_Run
{
    std::string strReply;
    bool bChanged;
};

// Drives a handler through the same call order each test expects: SplitWords, Preprocess, process,
// postprocess. IsChanged is read only after postprocess has run, and the handler is deleted when
// the function returns.
T_Run RunCmd(const std::string& i_strCmd)
{
    std::unique_ptr<CKX2QlntCmdHandler> pHandler(CreateKX2QlntCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_Run stRun;
    pHandler->process(stRun.strReply);
    pHandler->postprocess();
    stRun.bChanged = pHandler->IsChanged();
    return stRun;
}

// The receiver's key is 12 lowercase hex digits, and kRxName carries it in upper case. Layout ids
// and request lines use the lowercase key, e.g. MV6a0000000001_L1.
const std::string kRx = "6a0000000001";
const std::string kRxName = "RQ66-6A0000000001";

// i_strSize is spliced in raw right after devname, so it must be empty or start with a comma. For
// example, `,"hsize":1920,"vsize":1080` gives
// {"devname":"RQ66-6A0000000001","hsize":1920,"vsize":1080,"layouts":[...]}.
std::string Scene(const std::string& i_strSize, const std::string& i_strLayouts)
{
    return R"({"devname":")" + kRxName + "\"" + i_strSize + R"(,"layouts":[)" + i_strLayouts + "]}";
}

// One layout holding a single full-size window (1920x1080 at 0,0) whose tx is i_strTx, inserted
// unescaped.
std::string Layout(const char* i_pszName, const std::string& i_strTx)
{
    return std::string(R"({"name":")") + i_pszName +
           R"(","windows":[{"name":"1","layerseq":1,"hstart":0,"vstart":0,"hsize":1920,"vsize":1080,"tx":")" +
           i_strTx + R"("}]})";
}

// Each test starts with no scenes, the receiver described and out of multiview, and an empty log.
class KxCmdMScene : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Cleared first, so a scene left by an earlier test can't be found by its record name.
        ClearQlntMScenes();
        QlntDescribed(QlntRxDesc(kRx));
        // The device is touched only under the registry lock. Leaving any layout comes before the
        // log is cleared, so those lines never count in a test.
        CQlntRegistryLock objLock;
        FindQlntDevice(kRx)->ChangeLayout("");
        m_objLog.Clear();
    }
    void TearDown() override
    {
        // Clears the scenes and flushes pending device actions under the lock, so the next test
        // starts with nothing queued.
        ClearQlntMScenes();
        CQlntRegistryLock objLock;
        FlushQlntDeviceActions();
    }
    // Clears the log first, so only the lines produced by flushing pending actions are returned.
    // The lock's scope ends before Take runs.
    Lines Flushed()
    {
        m_objLog.Clear();
        {
            CQlntRegistryLock objLock;
            FlushQlntDeviceActions();
        }
        return Take();
    }
    // Returns the captured request lines and then clears them, so each check sees only the lines
    // queued since the last Take.
    Lines Take()
    {
        Lines vec = m_objLog.Requests();
        m_objLog.Clear();
        return vec;
    }
    CLogCapture m_objLog;
};

TEST_F(KxCmdMScene, InitActiveAgainAndClear)
{
    const std::string strInit =
        "mscene init [" +
        Scene(R"(,"hsize":1920,"vsize":1080)",
              Layout("L1", "TQ79-FFFFFFFFFFFF") + "," + Layout("L2", "TQ79-FFFFFFFFFFFF")) +
        "]";
    // Two layouts on one receiver, both using the same tx. The reply echoes the whole command
    // followed by " success".
    T_Run stRun = RunCmd(strInit);
    EXPECT_EQ(strInit + " success", stRun.strReply);
    EXPECT_TRUE(stRun.bChanged);
    ASSERT_EQ(1u, CountQlntMScenes());

    stRun = RunCmd("mscene active " + kRxName + " L1");
    EXPECT_EQ("mscene active " + kRxName + " L1 success", stRun.strReply);
    EXPECT_TRUE(stRun.bChanged);
    // Read from the device rather than written out, because the multiview "set" line ends with
    // this text.
    const std::string strSize = FindQlntDevice(kRx)->GetOutputSizeText();
    // Activating L1 creates the layout at the scene's size. The window's tx names no described
    // device, and its line ends in target black. HDMI and the audio are left before the set line,
    // and the audio leave appears again after it.
    EXPECT_EQ(
        (Lines{"layout MV6a0000000001_L1 create size 1920 1080",
               "layout MV6a0000000001_L1 window 31 position 0 0 size 1920 1080 target black",
               "leave 6a0000000001:HDMI", "leave 6a0000000001:HDMI_AUDIO:0",
               "set 6a0000000001 multiview MV6a0000000001_L1 " + strSize, "leave 6a0000000001:HDMI_AUDIO:0"}),
        Take());
    // The device keeps the bare layout name, not the MV-prefixed id.
    EXPECT_EQ("L1", FindQlntDevice(kRx)->GetLayoutName());

    // The same layout again: only the audio.
    EXPECT_EQ("mscene active " + kRxName + " L1 success", RunCmd("mscene active " + kRxName + " L1").strReply);
    EXPECT_EQ(Lines{"leave 6a0000000001:HDMI_AUDIO:0"}, Take());

    // Another layout: the old one is deleted before the new one is created.
    EXPECT_EQ("mscene active " + kRxName + " L2 success", RunCmd("mscene active " + kRxName + " L2").strReply);
    const Lines vecSwitch = Take();
    // Guards the two index reads below.
    ASSERT_GE(vecSwitch.size(), 2u);
    EXPECT_EQ("layout MV6a0000000001_L1 delete", vecSwitch[0]);
    EXPECT_EQ("layout MV6a0000000001_L2 create size 1920 1080", vecSwitch[1]);

    // The saved text: one compact line, the record's name, layouts in name order.
    Json::Value json = QlntJsonOf(GetQlntMScenesJson());
    // The single scene is the only element of the array.
    ASSERT_EQ(1u, json.size());
    EXPECT_EQ(kRxName, json[0]["devname"].asString());
    EXPECT_EQ(1920, json[0]["hsize"].asInt());
    EXPECT_EQ("L1", json[0]["layouts"][0]["name"].asString());
    EXPECT_EQ("L2", json[0]["layouts"][1]["name"].asString());
    EXPECT_EQ("TQ79-FFFFFFFFFFFF", json[0]["layouts"][1]["windows"][0]["tx"].asString());
    // No newline anywhere in the saved text.
    EXPECT_EQ(std::string::npos, GetQlntMScenesJson().find('\n'));

    // "ALL" drops every scene, deletes the layout still active (L2), and leaves the saved text as
    // "[]".
    stRun = RunCmd("mscene clear ALL");
    EXPECT_EQ("mscene clear ALL success", stRun.strReply);
    EXPECT_TRUE(stRun.bChanged);
    EXPECT_EQ(Lines{"layout MV6a0000000001_L2 delete"}, Take());
    EXPECT_EQ(0u, CountQlntMScenes());
    EXPECT_EQ("[]", GetQlntMScenesJson());
}

TEST_F(KxCmdMScene, ErrorReplies)
{
    // A scene with no size and tx "X". It is asserted so the failing cases below have a scene to
    // miss against.
    ASSERT_TRUE(RunCmd("mscene init [" + Scene("", Layout("L1", "X")) + "]").bChanged);
    // None of these commands may set the changed flag or queue a line. An unknown receiver in
    // "active" gets the full failure reply, while "changeall" and "change" reply with only the
    // "does not exist" text.
    struct
    {
        std::string strCmd;
        std::string strReply;
    } aCases[] = {
        {"mscene active RQ66-00AABBCCDDEE L1",
         "mscene active RQ66-00AABBCCDDEE L1 failure: RQ66-00AABBCCDDEE does not exist"},
        {"mscene changeall RQ66-00AABBCCDDEE L1 TQ79-0A1B2C3D4E5F", "RQ66-00AABBCCDDEE does not exist"},
        {"mscene change RQ66-00AABBCCDDEE L1 1 TQ79-0A1B2C3D4E5F", "RQ66-00AABBCCDDEE does not exist"},
        {"mscene clear", "unknown command"},
        {"mscene clear a b", "unknown command"},
        {"mscene active " + kRxName + " L9", "unknown command"},   // no such layout
        {"mscene change " + kRxName + " L1 1", "unknown command"}, // five words
        {"mscene change " + kRxName + " L1 1 X 2", "unknown command"},
        {"mscene init [{\"devname\":", "unknown command"},
        {"mscene init ]x[", "unknown command"},
        {"mscene init nothing", "unknown command"},
        {"mscene", "unknown command"},
        {"mscene foo a b", "unknown command"},
    };
    for (const auto& c : aCases)
    {
        const T_Run stRun = RunCmd(c.strCmd);
        EXPECT_EQ(c.strReply, stRun.strReply) << c.strCmd;
        EXPECT_FALSE(stRun.bChanged) << c.strCmd;
    }
    // Across all the failing cases, not one request line was queued.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(1u, CountQlntMScenes()); // nothing changed
    // Another receiver's name of the same key finds the scene; "changeall" sets every window.
    EXPECT_EQ("mscene changeall rx-6a0000000001 L1 TQ79-0A1B2C3D4E5F success",
              RunCmd("mscene changeall rx-6a0000000001 L1 TQ79-0A1B2C3D4E5F").strReply);
    // changeall rewrote the tx of the layout's only window.
    EXPECT_EQ("TQ79-0A1B2C3D4E5F",
              QlntJsonOf(GetQlntMScenesJson())[0]["layouts"][0]["windows"][0]["tx"].asString());
}

TEST_F(KxCmdMScene, SceneSizesAndReplacement)
{
    // Sizes given as numeric strings or as numbers are both read. Missing, null or object sizes
    // fall back to 3840x2160. A zero or negative size drops the scene.
    struct
    {
        std::string strSize;
        bool bKept;
        SInt32 w, h;
    } aCases[] = {
        {R"(,"hsize":"1920","vsize":"1080")", true, 1920, 1080},
        {R"(,"hsize":1920,"vsize":1080)", true, 1920, 1080},
        {"", true, 3840, 2160},
        {R"(,"hsize":null,"vsize":{})", true, 3840, 2160},
        {R"(,"hsize":0,"vsize":1080)", false, 0, 0},
        {R"(,"hsize":"-5")", false, 0, 0},
    };
    for (const auto& c : aCases)
    {
        ClearQlntMScenes();
        m_objLog.Clear();
        // Loading still returns true when the scene itself is dropped.
        EXPECT_TRUE(LoadQlntMScenes("[" + Scene(c.strSize, Layout("A", "X")) + "]")) << c.strSize;
        CQlntMScene* pScene = FindQlntMScene(kRxName);
        ASSERT_EQ(c.bKept, pScene != nullptr) << c.strSize;
        if (pScene == nullptr)
        {
            // Each dropped scene logs exactly one failure line starting with this prefix.
            EXPECT_EQ(1u, m_objLog.Matching("MScene ParseProjectJson " + kRxName + " failed: hsize=").size());
            continue;
        }
        EXPECT_EQ(c.w, pScene->GetWidth());
        EXPECT_EQ(c.h, pScene->GetHeight());
        // Every layout takes the scene's size and the record's id.
        EXPECT_EQ(c.w, pScene->GetLayouts().at("A").GetWidth());
        // The layout id is "MV", then the lowercase key, "_" and the layout name.
        EXPECT_EQ("MV6a0000000001_A", pScene->GetLayoutId("A"));
    }
    // A re-sent scene of the receiver replaces the first; elements that are no scene are skipped.
    ClearQlntMScenes();
    // A leading comment line is accepted. The elements 5, null, [] and a devname without a dash
    // are skipped. The later scene for the same receiver replaces the first, so only B remains,
    // with its sequence read from the string "7".
    EXPECT_TRUE(LoadQlntMScenes("// project\n[" + Scene("", Layout("A", "X")) + ",5,null,[]," +
                                R"({"devname":"nodash"},)" + Scene(R"(,"sequence":"7")", Layout("B", "X")) +
                                "]"));
    ASSERT_EQ(1u, CountQlntMScenes());
    EXPECT_EQ(7u, FindQlntMScene(kRxName)->GetSequence());
    EXPECT_EQ(1u, FindQlntMScene(kRxName)->GetLayouts().count("B"));
    EXPECT_EQ(0u, FindQlntMScene(kRxName)->GetLayouts().count("A"));
    // A layout whose name could break a line is skipped.
    ClearQlntMScenes();
    // The first name holds a newline followed by text shaped like a request line, so only "ok" is
    // kept.
    EXPECT_TRUE(LoadQlntMScenes("[" + Scene("", R"({"name":"A\nlayout x delete"},{"name":"ok"})") + "]"));
    EXPECT_EQ(1u, FindQlntMScene(kRxName)->GetLayouts().size());
    // Leaving multiview deletes the old layout.
    m_objLog.Clear();
    ASSERT_EQ("mscene active " + kRxName + " ok success", RunCmd("mscene active " + kRxName + " ok").strReply);
    m_objLog.Clear();
    {
        CQlntRegistryLock objLock;
        // Leaving multiview is done under the lock, the same way as in SetUp.
        FindQlntDevice(kRx)->ChangeLayout("");
    }
    const Lines vecLeft = Take();
    // Searched rather than compared whole, because leaving may queue other lines too.
    EXPECT_NE(vecLeft.end(), std::find(vecLeft.begin(), vecLeft.end(), "layout MV6a0000000001_ok delete"));
}

TEST_F(KxCmdMScene, VideoWallCommands)
{
    const std::string strTx = "6a0000000002";
    // Described so that "vw change" can resolve the transmitter's name to its key.
    QlntDescribed(QlntTxDesc(strTx));
    CQlntDevice* pRx = FindQlntDevice(kRx);
    // The expected wall values are cumulative: a case that changes nothing keeps the previous
    // case's values. Words after "vw" come in groups of five (name, rows, cols, row, col). A
    // position past the size, or a number outside 0-65535, leaves the wall as it was.
    struct
    {
        std::string strCmd;
        std::string strReply;
        UInt16 u16Rows, u16Cols, u16Row, u16Col;
    } aCases[] = {
        {"vw " + kRxName + " 2 2 1 1", "success", 2, 2, 1, 1},
        {"vw " + kRxName + " 2 2 3 1", "success", 2, 2, 1, 1},       // row position 3 of 2: nothing
        {"vw " + kRxName + " 2 2 1", "unknown command", 2, 2, 1, 1}, // not a group of five
        {"vw " + kRxName + " 2 2 1 1 x", "unknown command", 2, 2, 1, 1},
        {"vw " + kRxName + " -1 2 0 0", "success", 2, 2, 1, 1}, // outside 0-65535: skipped
        {"vw RQ66-00AABBCCDDEE 3 3 0 0 " + kRxName + " 3 3 2 0", "success", 3, 3, 2, 0},
        {"vw a b c", "unknown command", 3, 3, 2, 0},
    };
    for (const auto& c : aCases)
    {
        m_objLog.Clear();
        const T_Run stRun = RunCmd(c.strCmd);
        EXPECT_EQ(c.strReply, stRun.strReply) << c.strCmd;
        // In every case here, the changed flag is set exactly when the reply is "success".
        EXPECT_EQ(c.strReply == "success", stRun.bChanged) << c.strCmd;
        const T_QlntWallInfo& w = pRx->GetWallInfo();
        EXPECT_EQ(c.u16Rows, w.m_u16RowSize) << c.strCmd;
        EXPECT_EQ(c.u16Cols, w.m_u16ColSize) << c.strCmd;
        EXPECT_EQ(c.u16Row, w.m_u16RowPos) << c.strCmd;
        EXPECT_EQ(c.u16Col, w.m_u16ColPos) << c.strCmd;
        // A placed receiver joins its video and both audio sources again.
        const Lines vecJoins = Flushed();
        // Only the first case and the kRxName group of the sixth place the receiver. Case two
        // replies success but changes nothing, so it queues none of these lines.
        const bool bPlaced = &c == &aCases[0] || &c == &aCases[5];
        EXPECT_EQ(bPlaced,
                  std::find(vecJoins.begin(), vecJoins.end(), "leave " + kRx + ":AUDIO:0") != vecJoins.end())
            << c.strCmd;
    }

    // The wall's source: the transmitter's key, or NULL for a name that gives none.
    EXPECT_EQ("success", RunCmd("vw change " + kRxName + " TQ79-6A0000000002").strReply);
    // A transmitter name sets both the video and the USB source to its key, and the receiver is no
    // longer a wall piece.
    EXPECT_EQ(strTx, pRx->GetVideoSource());
    EXPECT_EQ(strTx, pRx->GetUsbSource());
    EXPECT_FALSE(pRx->IsWallPiece());
    // A name that resolves to no key sets all four sources to the literal text "NULL".
    EXPECT_EQ("success", RunCmd("vw change " + kRxName + " X").strReply);
    for (const std::string& strSource :
         {pRx->GetVideoSource(), pRx->GetHdmiAudioSource(), pRx->GetAnalogAudioSource(), pRx->GetUsbSource()})
    {
        EXPECT_EQ("NULL", strSource);
    }
    EXPECT_EQ("unknown command", RunCmd("vw change RQ66-00AABBCCDDEE X").strReply);
    EXPECT_EQ("unknown command", RunCmd("vw change " + kRxName + " X Y").strReply);

    // The values come in the order OW OH VW VH, followed by one or more names. Here an OW of 0
    // ends up stored as 1920.
    EXPECT_EQ("success", RunCmd("vw bezelgap 0 1080 1920 1080 " + kRxName).strReply);
    // A reference, so the checks below see each later command's values.
    T_QlntWallInfo& w = pRx->GetWallInfo();
    EXPECT_EQ((std::vector<UInt16>{1920, 1080, 1920, 1080}),
              (std::vector<UInt16>{w.m_u16OW, w.m_u16OH, w.m_u16VW, w.m_u16VH}));
    // An unknown receiver among the names is skipped, and the known one is still set.
    EXPECT_EQ("success", RunCmd("vw bezelgap 2000 1200 1920 1080 RQ66-00AABBCCDDEE " + kRxName).strReply);
    EXPECT_EQ((std::vector<UInt16>{2000, 1200, 1920, 1080}),
              (std::vector<UInt16>{w.m_u16OW, w.m_u16OH, w.m_u16VW, w.m_u16VH}));
    EXPECT_EQ("unknown command", RunCmd("vw bezelgap 2000 1200 1920 1080").strReply);
    // 70000 doesn't fit UInt16, so the whole command is refused.
    EXPECT_EQ("unknown command", RunCmd("vw bezelgap 70000 1200 1920 1080 " + kRxName).strReply);

    EXPECT_EQ("success", RunCmd("vw stretch fit " + kRxName).strReply);
    EXPECT_EQ("fit", w.m_strStretchType);
    // A stretch word holding a control byte is refused, and the old "fit" stays.
    EXPECT_EQ("unknown command", RunCmd("vw stretch f\x7fit " + kRxName).strReply);
    EXPECT_EQ("fit", w.m_strStretchType);
}
} // namespace
