// The serial, infrared, cec, command, audio and canvas handlers in-process: replies, messages, result
// codes and the texts they hand to the device path (collected by a sink, or by the chip-family
// stand-in when the answer is the reply), and the canvas decisions against a recording canvas store.
#include "audiocmdhandler.h"
#include "canvascmdhandler.h"
#include "ceccmdhandler.h"
#include "commandcmdhandler.h"
#include "devicenames.h"
#include "handlerrun.h"
#include "infraredcmdhandler.h"
#include "qlntcmd.h"
#include "registry_fixture.h"
#include "serialcmdhandler.h"

#include <map>
#include <memory>

namespace
{
// A command, its expected reply and message, the texts expected at the sink, and whether the
// handler reports a configuration change.
struct T_Case
{
    std::string strCmd;
    std::string strRsp;
    std::string strMsg;
    std::vector<std::string> vecSent;
    bool bCfgChanged;
};

struct T_HandlerRun
{
    T_RspMsg stRsp;
    std::vector<std::string> vecSent;
    bool bCfgChanged = false;
};

// Runs the handler steps in their required order: split the words, preprocess, read the planned
// text, then process. The planned text is read before process, so it reflects the state before the
// change. The EXPECT at the end holds every handler to sending exactly what it planned.
T_HandlerRun RunPart(const std::string& i_strCmd)
{
    RecordingSink objSink("batch", nullptr);
    T_ReqMsg stReq;
    stReq.strReq = i_strCmd;
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, &objSink));
    pHandler->SplitWords();
    pHandler->Preprocess();
    const std::string strPlanned = pHandler->PlannedLegacyText();
    T_HandlerRun stRun;
    pHandler->process(stRun.stRsp);
    stRun.vecSent = objSink.m_vecCmds;
    stRun.bCfgChanged = pHandler->GetCfgChanged();
    EXPECT_EQ(JoinedSends(stRun.vecSent), strPlanned) << "planned text of " << i_strCmd;
    return stRun;
}

// A canvas store written from the store's contract: canvases with their layouts and windows, the
// active windows, and one "vw canvas" line per active window's source.
class CRecordingCanvasStore : public ICanvasStore
{
  public:
    // Window names in their order, and the source set for each window.
    struct T_Layout
    {
        std::vector<std::string> vecWindows;
        std::map<std::string, std::string> mapSource;
    };
    // Canvas name to layout name to layout.
    std::map<std::string, std::map<std::string, T_Layout>> m_mapCanvases;
    // Each entry is "layout/window"; BuildCommands relies on the single "/".
    std::vector<std::string> m_vecActive; // "layout/window"
    // One entry per applied change, so the test can check which changes reached the store and how
    // often.
    std::vector<std::string> m_vecCalls;

    bool HasCanvas(const std::string& i_strCanvas) override { return m_mapCanvases.count(i_strCanvas) != 0; }
    bool HasLayout(const std::string& i_strCanvas, const std::string& i_strLayout) override
    {
        // HasCanvas is checked first, so operator[] never adds an empty canvas for an unknown
        // name.
        return HasCanvas(i_strCanvas) && m_mapCanvases[i_strCanvas].count(i_strLayout) != 0;
    }
    // An empty name lists every canvas; otherwise only the named one, or nothing when it is
    // unknown. Each line is the canvas name and its layout names, ended by CRLF.
    std::string GetLayoutList(const std::string& i_strCanvas) override
    {
        std::string strList;
        for (const auto& itCanvas : m_mapCanvases)
        {
            if (!i_strCanvas.empty() && itCanvas.first != i_strCanvas)
            {
                continue;
            }
            strList += itCanvas.first;
            for (const auto& itLayout : itCanvas.second)
            {
                strList += " " + itLayout.first;
            }
            strList += "\r\n";
        }
        return strList;
    }
    std::string GetJson(const std::string& i_strCanvas) override { return "json(" + i_strCanvas + ")"; }
    std::string GetLayoutJson(const std::string& i_strCanvas, const std::string& i_strLayout) override
    {
        return "json(" + i_strCanvas + "," + i_strLayout + ")";
    }
    // Dispatches by kind; a kind not listed changes nothing.
    void ApplyChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) override
    {
        switch (i_stChange.eKind)
        {
        case T_CanvasChange::kActivate:
            ActivateLayout(i_strCanvas, i_stChange.strLayout);
            break;
        case T_CanvasChange::kChangeTx:
            ChangeLayoutTx(i_strCanvas, i_stChange.strLayout, i_stChange.strSource);
            break;
        case T_CanvasChange::kWindowTx:
            SetLayoutWindowTx(i_strCanvas, i_stChange.strLayout, i_stChange.strWindow, i_stChange.strSource);
            break;
        }
    }
    // The change made and undone again, unrecorded.
    std::string PlanChange(const std::string& i_strCanvas, const T_CanvasChange& i_stChange) override
    {
        // The whole state is copied and restored, m_vecCalls included, because ApplyChange logs
        // every call. Without this a planned change would appear in the call list and the final
        // check of calls would fail.
        const auto mapCanvases = m_mapCanvases;
        const auto vecActive = m_vecActive;
        const auto vecCalls = m_vecCalls;
        ApplyChange(i_strCanvas, i_stChange);
        std::string strText = BuildCommands(i_strCanvas);
        m_mapCanvases = mapCanvases;
        m_vecActive = vecActive;
        m_vecCalls = vecCalls;
        return strText;
    }
    // Every window of the layout becomes active, replacing the previous active set.
    void ActivateLayout(const std::string& i_strCanvas, const std::string& i_strLayout)
    {
        m_vecCalls.push_back("activate " + i_strCanvas + " " + i_strLayout);
        m_vecActive.clear();
        for (const std::string& strWindow : m_mapCanvases[i_strCanvas][i_strLayout].vecWindows)
        {
            m_vecActive.push_back(i_strLayout + "/" + strWindow);
        }
    }
    // Sets the same source on every window of the layout; all of them become active.
    void ChangeLayoutTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                        const std::string& i_strSource)
    {
        m_vecCalls.push_back("changetx " + i_strCanvas + " " + i_strLayout + " " + i_strSource);
        m_vecActive.clear();
        T_Layout& stLayout = m_mapCanvases[i_strCanvas][i_strLayout];
        for (const std::string& strWindow : stLayout.vecWindows)
        {
            stLayout.mapSource[strWindow] = i_strSource;
            m_vecActive.push_back(i_strLayout + "/" + strWindow);
        }
    }
    void SetLayoutWindowTx(const std::string& i_strCanvas, const std::string& i_strLayout,
                           const std::string& i_strWindow, const std::string& i_strSource)
    {
        m_vecCalls.push_back("windowtx " + i_strCanvas + " " + i_strLayout + " " + i_strWindow + " " +
                             i_strSource);
        m_vecActive.clear();
        T_Layout& stLayout = m_mapCanvases[i_strCanvas][i_strLayout];
        // A layout without windows leaves nothing active, so BuildCommands then gives an empty
        // text.
        if (stLayout.vecWindows.empty())
        {
            return;
        }
        // The window of that name, else the first one (older clients send any word there).
        std::string strWindow = stLayout.vecWindows[0];
        // The last window whose name matches wins; with no match the first window is kept. For
        // example, "any" on l1 sets w1.
        for (const std::string& strName : stLayout.vecWindows)
        {
            if (strName == i_strWindow)
            {
                strWindow = strName;
            }
        }
        stLayout.mapSource[strWindow] = i_strSource;
        m_vecActive.push_back(i_strLayout + "/" + strWindow);
    }
    // Exactly one active window yields a command; none or several yield an empty text. For
    // example, activating l2 with window "main" and no source gives "vw canvas 1 1 1 1 1 RX-c1 "
    // with a trailing space.
    std::string BuildCommands(const std::string& i_strCanvas) override
    {
        if (m_vecActive.size() != 1)
        {
            return std::string();
        }
        std::string strLayout = m_vecActive[0].substr(0, m_vecActive[0].find('/'));
        std::string strWindow = m_vecActive[0].substr(m_vecActive[0].find('/') + 1);
        return "vw canvas 1 1 1 1 1 RX-" + i_strCanvas + " " +
               m_mapCanvases[i_strCanvas][strLayout].mapSource[strWindow];
    }
};

class PassThroughTest : public RegistryTest
{
  protected:
    // Aliases are cleared first, so "lobby" and "screen" name only this test's TX and RX; the
    // chip-family device gets no alias.
    void SetUp() override
    {
        RegistryTest::SetUp();
        ClearAllAliases();
        m_strTx = NewName("TQ31");
        m_strRx = NewName("RQ38");
        m_strChip = NewName("TQ79");
        MakeDevice(m_strTx, true, "lobby");
        MakeDevice(m_strRx, true, "screen");
        MakeDevice(m_strChip, true);
    }
    // Both hooks are reset, so later tests neither reach a handler nor a store that lived on an
    // earlier test's stack.
    void TearDown() override
    {
        CQlntCmd::SetDoHandler(nullptr);
        CCanvasCmdHandler::SetCanvasStore(nullptr);
    }
    // Every case expects result code 2, whatever the reply.
    void Check(const T_Case& i_stCase)
    {
        T_HandlerRun stRun = RunPart(i_stCase.strCmd);
        EXPECT_EQ(i_stCase.strRsp, stRun.stRsp.strRsp) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.strMsg, stRun.stRsp.strMsg) << i_stCase.strCmd;
        EXPECT_EQ(2u, stRun.stRsp.u32Result) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.vecSent, stRun.vecSent) << i_stCase.strCmd;
        EXPECT_EQ(i_stCase.bCfgChanged, stRun.bCfgChanged) << i_stCase.strCmd;
    }
    std::string m_strTx, m_strRx, m_strChip;
};

const char* const kUnknown = "unknown command";
} // namespace

TEST_F(PassThroughTest, SerialInfraredCec)
{
    const std::string strTx = m_strTx, strRx = m_strRx, strTxT = TrueNameFromDevName(m_strTx);
    const std::string kRecv = "serial command received:\r\n";
    // The reply and the message echo the command with "serial command received:" before it. The
    // message shows aliases even where a true name was typed, and the sent text carries device
    // names. ALL_RX sends two spaces before the receiver name. A command with no target, or with a
    // newline inside the quotes, is refused. An unquoted infrared code is sent exactly as typed,
    // while the quoted form gets device names. An unknown cec target is passed through as it
    // stands. The last command is 17 bytes long: the 16 visible characters and the NUL, without
    // the "x".
    const T_Case aCases[] = {
        {"serial \"ab;c d\" lobby",
         kRecv + "serial \"ab;c d\" lobby",
         kRecv + "serial \"ab;c d\" lobby",
         {"serial \"ab;c d\" " + strTx},
         false},
        {"serial -b 9600 \"x\" " + strTxT + " screen",
         kRecv + "serial -b 9600 \"x\" " + strTxT + " screen",
         kRecv + "serial -b 9600 \"x\" lobby screen",
         {"serial -b 9600 \"x\" " + strTx + " " + strRx},
         false},
        {"serial \"a;;b\" ALL_RX",
         kRecv + "serial \"a;;b\" ALL_RX",
         kRecv + "serial \"a;;b\" ALL_RX",
         {"serial \"a;;b\"  " + strRx},
         false},
        {"serial abc lobby",
         kRecv + "serial abc lobby",
         kRecv + "serial abc lobby",
         {"serial abc " + strTx},
         false},
        {"serial \"ab\"", kUnknown, "", {}, false},
        {"serial \"a\nb\" lobby", kUnknown, "", {}, false},
        {"infrared 0000 lobby", "infrared 0000 lobby", "infrared 0000 lobby", {"infrared 0000 lobby"}, false},
        {"infrared \"00 11\" lobby " + strRx,
         "infrared \"00 11\" lobby " + strRx,
         "infrared \"00 11\" lobby screen",
         {"infrared \"00 11\" " + strTx + " " + strRx},
         false},
        {"infrared x", kUnknown, "", {}, false},
        {"infrared 0000 lobby\r", kUnknown, "", {}, false},
        {"cec \"0102\" ALL_RX",
         "cec \"0102\" ALL_RX",
         "cec \"0102\" ALL_RX",
         {"cec \"0102\"  " + strRx},
         false},
        {"cec \"0102\" screen nosuch",
         "cec \"0102\" screen nosuch",
         "cec \"0102\" screen nosuch",
         {"cec \"0102\" " + strRx + " nosuch"},
         false},
        {"cec x", kUnknown, "", {}, false},
        {"command lobby", kUnknown, "", {}, false},
        {"command lobby ls -l", "", "", {"command " + strTx + " ls -l"}, false},
        {std::string("command lobby ls\0x", 17), kUnknown, "", {}, false},
    };
    for (const T_Case& stCase : aCases)
    {
        Check(stCase);
    }
}

TEST_F(PassThroughTest, Audio)
{
    const std::string strTx = m_strTx;
    // Only the TX device takes "audio set"; a receiver, an unknown name, a missing value or an
    // extra word is refused.
    const T_Case aCases[] = {
        {"audio set lobby 1", "set lobby's audio to 1", "", {"audio set " + strTx + " 1"}, false},
        {"audio set screen 1", kUnknown, "", {}, false},
        {"audio set nosuch 1", kUnknown, "", {}, false},
        {"audio set lobby", kUnknown, "", {}, false},
        {"audio get lobby x", kUnknown, "", {}, false},
        {"audio get screen", kUnknown, "", {}, false},
        {"audio foo lobby", kUnknown, "", {}, false},
        {"audio set", kUnknown, "", {}, false},
    };
    for (const T_Case& stCase : aCases)
    {
        Check(stCase);
    }
    // The query runs at once, also inside a batch: its answer is the reply.
    std::vector<std::string> vecChip;
    // Stands in for the chip-family path: it records each command and answers "audio 2".
    CQlntCmd::SetDoHandler(
        [&](const std::string& i_strCmd, std::string& io_strReply)
        {
            vecChip.push_back(i_strCmd);
            io_strReply = "audio 2";
        });
    // The chip-family answer becomes the reply, and nothing reaches the sink.
    Check({"audio get " + m_strChip, "audio information: audio 2", "", {}, false});
    EXPECT_EQ((std::vector<std::string>{"audio get " + m_strChip}), vecChip);
}

// No store is set here, since TearDown left it null.
TEST_F(PassThroughTest, CanvasWithoutCanvases)
{
    // Without a store, get and getjson give only their headers, with "[]" for all canvases and
    // "null" for one; every change reports the canvas as missing.
    const T_Case aCases[] = {
        {"canvas get", "canvas layout list:\r\n", "", {}, false},
        {"canvas getjson", "canvas json string:\r\n[]\r\n", "", {}, false},
        {"canvas getjson c1", "canvas json string:\r\nnull\r\n", "", {}, false},
        {"canvas active nosuch l1", "nosuch does not exist", "", {}, false},
        {"canvas changetx nosuch l1 lobby", "nosuch does not exist", "", {}, false},
        {"canvas window changetx nosuch l1 w1 lobby", "nosuch does not exist", "", {}, false},
        {"canvas layout", kUnknown, "", {}, false},
        {"canvas get a b", kUnknown, "", {}, false},
        {"canvas", kUnknown, "", {}, false},
        {"canvas active c1", kUnknown, "", {}, false},
    };
    for (const T_Case& stCase : aCases)
    {
        Check(stCase);
    }
}

TEST_F(PassThroughTest, CanvasChangesThroughTheStore)
{
    // The store lives on this test's stack; TearDown clears the pointer to it.
    CRecordingCanvasStore objStore;
    objStore.m_mapCanvases["c1"]["l1"].vecWindows = {"w1", "w2"};
    objStore.m_mapCanvases["c1"]["l2"].vecWindows = {"main"};
    // Canvas c2 gets a layout "x" with no windows.
    objStore.m_mapCanvases["c2"]["x"];
    CCanvasCmdHandler::SetCanvasStore(&objStore);
    // Store JSON is passed through without a trailing CRLF. "c2" in the changetx case is read as a
    // layout name of c1 and is missing. The alias "lobby" reaches the store as typed. Control
    // characters and the malformed byte sequences are refused. The last case's word with non-ASCII
    // bytes is passed through byte for byte.
    const T_Case aCases[] = {
        {"canvas get", "canvas layout list:\r\nc1 l1 l2\r\nc2 x\r\n", "", {}, false},
        {"canvas get c2", "canvas layout list:\r\nc2 x\r\n", "", {}, false},
        {"canvas getjson c1", "canvas json string:\r\njson(c1)", "", {}, false},
        {"canvas layout getjson c1 l1", "canvas layout json string:\r\njson(c1,l1)", "", {}, false},
        {"canvas layout getjson c1", kUnknown, "", {}, false},
        // An unknown layout changes nothing.
        {"canvas active c1 l9", "l9 does not exist", "", {}, false},
        {"canvas changetx c1 c2 lobby", "c2 does not exist", "", {}, false},
        {"canvas window changetx c1 nosuch w1 lobby", "nosuch does not exist", "", {}, false},
        {"canvas active c1 l2", "canvas active c1 l2 success", "", {"vw canvas 1 1 1 1 1 RX-c1 "}, true},
        {"canvas changetx c1 l2 lobby",
         "canvas changetx c1 l2 lobby success",
         "",
         {"vw canvas 1 1 1 1 1 RX-c1 lobby"},
         true},
        // Two active windows give no wall command; the reply still says " success".
        {"canvas active c1 l1", "canvas active c1 l1 success", "", {""}, true},
        {"canvas window changetx c1 l1 w2 cam",
         "canvas window changetx c1 l1 w2 cam success",
         "",
         {"vw canvas 1 1 1 1 1 RX-c1 cam"},
         true},
        {"canvas window changetx c1 l1 any cam2",
         "canvas window changetx c1 l1 any cam2 success",
         "",
         {"vw canvas 1 1 1 1 1 RX-c1 cam2"},
         true},
        // A source the stored files could not carry as typed is refused before the store sees it.
        {"canvas changetx c1 l2 cam\x01", kUnknown, "", {}, false},
        {std::string("canvas changetx c1 l2 \xff\xfe\x80") + "ab", kUnknown, "", {}, false},
        {"canvas window changetx c1 l1 w2 cam\xef\xbf\xbf", kUnknown, "", {}, false},
        {"canvas window changetx c1 l1 w2 B\xc3\xbcro",
         "canvas window changetx c1 l1 w2 B\xc3\xbcro success",
         "",
         {"vw canvas 1 1 1 1 1 RX-c1 B\xc3\xbcro"},
         true},
    };
    for (const T_Case& stCase : aCases)
    {
        Check(stCase);
    }
    // Only accepted changes reach the store, each once: refused cases stop before ApplyChange, and
    // planning leaves no entry.
    EXPECT_EQ((std::vector<std::string>{"activate c1 l2", "changetx c1 l2 lobby", "activate c1 l1",
                                        "windowtx c1 l1 w2 cam", "windowtx c1 l1 any cam2",
                                        "windowtx c1 l1 w2 B\xc3\xbcro"}),
              objStore.m_vecCalls);
    EXPECT_EQ("B\xc3\xbcro", objStore.m_mapCanvases["c1"]["l1"].mapSource["w2"]);
    // "any" matched no window of l1, so cam2 went to the first window, w1.
    EXPECT_EQ("cam2", objStore.m_mapCanvases["c1"]["l1"].mapSource["w1"]);
}
