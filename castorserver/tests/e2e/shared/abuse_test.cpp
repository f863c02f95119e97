// castorserver under abuse, also run under the thread sanitizer: a client that floods requests and
// reads nothing holds up no other client, and a batch too long to send changes nothing, whatever its
// parts.
#include "../../fakekxcmdchannel.h"
#include "../castorlab.h"
#include "reportmsg.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using Fake = CFakeKxCmdChannel;

namespace
{
// Drives castorserver end to end against a fake device command channel. Each test writes
// device.properties, starts the server, reports six devices over UDP and waits until the renamed
// receiver shows up before abusing it. One test floods a connection with 64 KiB requests it never
// reads while a second client is timed, then checks that every flooded request is answered in
// order and that the memory peak stays bounded. The others send ';'-joined batches whose device
// text cannot fit one datagram. They check that the answer, the records clients read and the fake
// channel's request count are unchanged, and then that a short form of the same parts goes
// through.
typedef std::chrono::steady_clock Clock;

const std::string kTx = "TQ31-00AABBCC0101";
const std::string kRx = "RQ38-00AABBCC0102";
// The receiver's name once TRUENAME_REPLACEMENT in SetUp maps its RQ38 type to DEC; clients read
// this, not kRx.
const std::string kRxTrue = "DEC-00AABBCC0102";
const std::string kMrx = "MQ31-00AABBCC0103";

// Each test owns one server process, the fake channel and one registered client. Tests call
// StartWithDevices inside ASSERT_NO_FATAL_FAILURE because its ASSERTs only return from the helper,
// not from the test.
class AbuseE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // Written before the server starts, so it reads the TX/RX types and the type renames: TQ31
        // senders read as ENC-..., RQ38 receivers as DEC-....
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties",
                          "TX=TQ31\nRX=RQ38 MQ31\nTRUENAME_REPLACEMENT=TQ31:ENC RQ38:DEC\n");
        ASSERT_TRUE(m_objChannel.Start());
    }

    void StartWithDevices(const std::string& i_strLogLevel)
    {
        // The level decides which lines the later ReadLog checks can find; the flood test still
        // expects its queue-full line at WARN.
        ASSERT_TRUE(SetLogCategory(i_strLogLevel));
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(m_objClient));
        // The report must wait until the server listens on the report port, or the UDP datagram
        // below finds nobody to take it.
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        kxtest::Udp objReporter("127.0.0.1", 0);
        // Six devices, each as name@address@alias@: sender src0, receiver disp1, multiview
        // receiver mv1 and senders src1 to src3.
        ASSERT_TRUE(objReporter.SendTo(
            "127.0.0.1", 7070,
            kxtest::DeviceListReport(
                "devicelist is " + kTx + "@10.77.0.20@src0@ " + kRx + "@10.77.0.21@disp1@ " + kMrx +
                "@10.77.0.22@mv1@ " + "TQ31-00AABBCC0111@10.77.0.30@src1@ " +
                "TQ31-00AABBCC0112@10.77.0.31@src2@ " + "TQ31-00AABBCC0113@10.77.0.32@src3@ \n")));
        // Polls until matrix get shows the renamed receiver, which proves the report was taken in
        // before the test goes on.
        ASSERT_TRUE(kxtest::WaitFor(
            [&] { return m_objClient.Call("matrix get", Ms(5000)).find(kRxTrue) != std::string::npos; },
            Ms(5000)));
        Drain(m_objClient);
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    ApiClient m_objClient;
};

TEST_F(AbuseE2ETest, AClientThatFloodsAndReadsNothingHoldsUpNoOtherClient)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("WARN"));
    // VmRSS before the flood is the base that the later VmHWM peak is compared against.
    long lBaseKiB = kxtest::StatusKiB(m_pServer->Pid(), "VmRSS");
    ASSERT_GT(lBaseKiB, 0);

    // Requests of 64 KiB, numbered: a "matrix get" of thousands of unknown receivers, work for the
    // controller with a short answer. 100 MiB; under a sanitizer, which slows the controller down many
    // times, still well past the queue's 32 MiB, with fewer and longer names.
    const int kFrames = kxtest::Sanitized() ? 768 : 1600;
    // 1600 frames of 64 KiB make 100 MiB and 768 make 48 MiB; the 60 'x' of padding lengthen each
    // name, so fewer names fill a frame.
    const std::string strPad = kxtest::Sanitized() ? std::string(60, 'x') : std::string();
    std::string strCmd = "matrix get";
    // Appends " nx", the padding and i mod 10000 until the text reaches 64*1024-128 = 65408 bytes;
    // without padding the names run from " nx0" (4 characters) to " nx9999" (7).
    for (int i = 0; strCmd.size() < 64 * 1024 - 128; ++i)
    {
        strCmd += " nx" + strPad + std::to_string(i % 10000);
    }
    // A plain socket rather than an ApiClient, so nothing reads the answers to the flood.
    int nFlood = ConnectBlocking(120);
    ASSERT_GE(nFlood, 0);
    std::atomic<int> nWritten{0};
    std::atomic<bool> bWriteFailed{false};
    // The writer gets its own thread because, with nobody reading, SendAll can block once the
    // socket buffers fill; nWritten and bWriteFailed are atomics read by the main thread's loop.
    std::thread objWriter(
        [&]()
        {
            for (int i = 1; i <= kFrames && !bWriteFailed; ++i)
            {
                // Request numbers run from 1001 to 1000+kFrames, the range ReadNumberedAnswers
                // checks below; a failed send still counts and ends the loop.
                bWriteFailed = !SendAll(nFlood, kxtest::EncodeRequest(strCmd, 1000 + i));
                ++nWritten;
            }
        });

    // Another client asks every 100 ms while the flood is written, and is answered within a second.
    ApiClient objAsker;
    ASSERT_TRUE(ConnectRegistered(objAsker));
    const Ms kBound = kxtest::Scaled(Ms(1000));
    int nAsked = 0;
    Ms maxWait(0);
    // Asks only while the flood is still being written, so every timed answer overlaps it.
    while (nWritten.load() < kFrames && !bWriteFailed)
    {
        Clock::time_point tmAsked = Clock::now();
        // The 20 s call timeout lies far above the bound, so a slow answer is measured and
        // reported rather than cut off.
        std::string strRsp = objAsker.Call("config get devicelist", Ms(20000));
        Ms wait = std::chrono::duration_cast<Ms>(Clock::now() - tmAsked);
        maxWait = std::max(maxWait, wait);
        EXPECT_NE(std::string::npos, strRsp.find("devicelist is")) << "answer " << nAsked;
        EXPECT_LE(wait.count(), kBound.count())
            << "answer " << nAsked << " after " << nWritten.load() << " frames";
        ++nAsked;
        std::this_thread::sleep_for(Ms(100));
    }
    objWriter.join();
    EXPECT_FALSE(bWriteFailed);
    // At least five rounds of about 100 ms show the flood lasted long enough for the timing to
    // mean something.
    EXPECT_GE(nAsked, 5);
    // The log line proves the queue really filled, so the asker was answered while the flooder was
    // being held back.
    EXPECT_NE(std::string::npos, ReadLog().find("request queue full")) << "the flood never filled the queue";
    std::printf("%d answers while %d frames were written, longest wait %lld ms\n", nAsked, kFrames,
                (long long)maxWait.count());

    // The flooding client reads at last: every one of its requests is answered, in order.
    int nNext = ReadNumberedAnswers(nFlood, 1001, 1000 + kFrames, kxtest::Scaled(Ms(120000)));
    close(nFlood);
    // ReadNumberedAnswers returns the next number it expected; with 1600 frames, a full read in
    // order ends at 2601.
    EXPECT_EQ(1001 + kFrames, nNext);
    // AddressSanitizer keeps freed memory in quarantine, so a sanitizer build measures nothing useful.
    if (!kxtest::Sanitized())
    {
        long lPeakKiB = kxtest::StatusKiB(m_pServer->Pid(), "VmHWM");
        // 100 MiB went in, yet the resident peak may grow by less than 72 MiB above the base.
        EXPECT_LT(lPeakKiB - lBaseKiB, 72 * 1024)
            << "base " << lBaseKiB << " KiB, peak " << lPeakKiB << " KiB";
    }
    EXPECT_TRUE(m_pServer->Running());
}

TEST_F(AbuseE2ETest, ABatchTooLongToSendChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("INFO"));
    // The baseline count of requests the fake channel received; any part of the batch that went
    // out would raise it.
    size_t nRequests = m_objChannel.Requests().size();
    std::string strBatch = "matrix set src0 disp1";
    for (int i = 1; i < 1900; ++i)
    {
        strBatch += ";matrix set src0 disp1";
    }
    // 1900 parts of 21 characters plus 1899 semicolons give 39900 + 1899 = 41799 bytes, itself
    // under 65507. The refusal below is therefore about the device text the batch becomes.
    ASSERT_EQ(41799u, strBatch.size());
    ApiFrame stFrame;
    // The whole batch is refused as an unknown command, and its answer frame carries item 0x2005
    // set to "2".
    EXPECT_EQ("unknown command\r\n\r\n", m_objClient.Call(strBatch, Ms(10000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    // The receiver's row still reads null, the state it leaves once the single switch below
    // succeeds: no part of the batch took effect.
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find("null " + kRxTrue + "\r\n"));
    // Gives any late send time to reach the fake channel before the count is compared.
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
    EXPECT_NE(std::string::npos, ReadLog().find("refused: a datagram carries at most 65507")) << ReadLog();

    // The same switch alone still goes through.
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zuk" + kRx), Fake::Send("0bcreconnect")});
    EXPECT_EQ("matrix set src0 disp1\r\n\r\n", m_objClient.Call("matrix set src0 disp1", Ms(15000)));
    // The sender now appears under its renamed type ENC, so the same part does go out when alone.
    EXPECT_NE(std::string::npos, m_objClient.Call("matrix get").find("ENC-00AABBCC0101 " + kRxTrue + "\r\n"));
}
// The records a batch may change, as clients read them.
std::string Records(ApiClient& io_objClient)
{
    // The three answers are joined, so one string comparison catches a change in any of them.
    return io_objClient.Call("matrix get") + io_objClient.Call("mview get") + io_objClient.Call("vw get");
}

std::string Repeated(const std::string& i_strPart, int i_nCount)
{
    // Joins i_nCount copies with ';', and a count of 1 or less gives the part alone; for example,
    // 700 copies of the 38-character mview part give 38*700 + 699 = 27299 bytes.
    std::string strBatch = i_strPart;
    for (int i = 1; i < i_nCount; ++i)
    {
        strBatch += ";" + i_strPart;
    }
    return strBatch;
}

TEST_F(AbuseE2ETest, ABatchOfMultiviewPartsTooLongToSendChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("INFO"));
    size_t nRequests = m_objChannel.Requests().size();
    // The layouts before the batch: the refused batch must leave them as they are, and the short
    // batch later must change them.
    std::string strLayouts = m_objClient.Call("mview get");
    ASSERT_NE(std::string::npos, strLayouts.find(kMrx)) << strLayouts;
    std::string strBatch = Repeated("mview set mv1 tile src0 src1 src2 src3", 700);
    ASSERT_EQ(27299u, strBatch.size());
    ApiFrame stFrame;
    EXPECT_EQ("unknown command\r\n\r\n", m_objClient.Call(strBatch, Ms(10000), &stFrame));
    EXPECT_EQ("2", stFrame.Item(0x2005));
    EXPECT_EQ(strLayouts, m_objClient.Call("mview get"));
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(nRequests, m_objChannel.Requests().size());
    std::string strLog = ReadLog();
    EXPECT_NE(std::string::npos, strLog.find("[mview] command of ")) << strLog.substr(0, 4000);
    EXPECT_NE(std::string::npos, strLog.find("refused: a datagram carries at most 65507"));
    EXPECT_EQ(std::string::npos, strLog.find("kxcmdLegacy: command of"));

    // A few of the same parts fit one datagram and go out.
    EXPECT_EQ("mview set mv1 tile src0 src1 src2 src3 success;mview set mv1 tile src0 src1 src2 src3 "
              "success\r\n\r\n",
              m_objClient.Call(Repeated("mview set mv1 tile src0 src1 src2 src3", 2), Ms(15000)));
    // The two parts reach the channel as a single multiview set request for mv1's device.
    EXPECT_EQ(1u, m_objChannel.RequestsWith("multiview set " + kMrx).size());
    // Shows that the parts do change the layout, so the unchanged layout earlier came from the
    // refusal.
    EXPECT_NE(strLayouts, m_objClient.Call("mview get"));
}

// One row of the table below: a part, how many copies Repeated joins, and the query whose answer
// must not change.
struct T_LongBatch
{
    const char* pszPart; // repeated until the batch's device text passes one datagram
    int nCount;
    const char* pszQuery; // what clients read of the records that kind of part changes
};

// Stored canvas, scene, vscene, window scenes and multiview scene over disp1 and mv1, showing src0.
std::string StoresJson()
{
    // The row of disp1's and mv1's devices, used as each scene's rxArray.
    const std::string strRx = "{\"devName\":\"" + kRx + "\"},{\"devName\":\"" + kMrx + "\"}";
    const std::string strTx = "{\"devices\":[{\"devName\":\"" + kTx + "\"}]}";
    // Window fields shared by the window scenes; each caller appends its own sizes to close the
    // object.
    const std::string strWindow =
        "{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"tx\":\"" + kTx + "\",";
    // One store of each kind, named C, S, V, W1, W2 and mv1's mscene, which the table rows from
    // canvas onward act on.
    return "{\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"C\",\"hsize\":1920,\"vsize\":1080,"
           "\"devices\":[{\"tlh\":0,\"tlv\":0,\"brh\":1920,\"brv\":1080,\"rx\":\"" +
           kRx + "\"}],\"layouts\":[{\"name\":\"L\",\"windows\":[{\"name\":\"w\",\"tx\":\"" + kTx +
           "\"}]}]}]},"
           "\"scenelist\":[{\"name\":\"S\",\"n\":1,\"m\":2,\"rxArray\":[[" +
           strRx + "]],\"txListArray\":[[" + strTx + "," + strTx +
           "]],\"vwConfigList\":[{\"name\":\"w\",\"pos_row\":0,\"pos_col\":0,\"row_count\":1,\"col_count\":1}"
           "]}],"
           "\"vscenelist\":[{\"name\":\"V\",\"n\":1,\"m\":2,\"rxArray\":[[" +
           strRx + "]],\"layouts\":[{\"name\":\"L\",\"txListArray\":[[" + strTx + "," + strTx +
           "]]}]}],"
           "\"wscenelist\":[{\"name\":\"W1\",\"n\":1,\"m\":2,\"rxArray\":[[" +
           strRx + "]],\"visualscreens\":[" + strWindow +
           "\"hsize\":1920,\"vsize\":1080}]}],"
           "\"wscene2list\":[{\"name\":\"W2\",\"n\":1,\"m\":2,\"rxArray\":[[" +
           strRx + "]],\"windows\":[" + strWindow +
           "\"hsize\":1,\"vsize\":1}]}],"
           "\"mscenelist\":[{\"devname\":\"" +
           kMrx +
           "\",\"layouts\":[{\"name\":\"a\",\"windows\":[{\"name\":\"1\",\"layerseq\":1,\"hstart\":0,"
           "\"vstart\":0,"
           "\"hsize\":960,\"vsize\":540,\"tx\":\"" +
           kTx + "\"}]}]}]}";
}

TEST_F(AbuseE2ETest, BatchesOfOtherPartsTooLongToSendChangeNothing)
{
    // Written before the server starts, so it loads the stores that the canvas and scene rows
    // need.
    kxtest::WriteFile(kxtest::WebRoot() + "SystemConfig.json", StoresJson());
    ASSERT_NO_FATAL_FAILURE(StartWithDevices("INFO"));
    const T_LongBatch aCases[] = {
        {"mview set mv1 audio separate src0 src1 src2 src3", 1000, "mview get"},
        {"mv set mv1 src0 src1 src2 src3", 1500, "mview get"},
        {"vw change disp1 src0", 2000, "matrix get"},
        {"cec standby disp1 mv1", 2000, "matrix get"},
        {"infrared \"0000 006d\" disp1 mv1", 2000, "matrix get"},
        {"source set src0 hdmi", 3000, "matrix get"},
        {"audio set src0 analog", 3000, "matrix get"},
        {"video_overlay apply disp1 src0 src1", 1500, "matrix get"},
        {"matrix set src0 disp1;vw change disp1 src1;mview set mv1 src2", 700, "vw get"},
        {"canvas active C L", 1300, "matrix get"},
        {"canvas changetx C L src1", 1300, "canvas getjson C"},
        {"canvas window changetx C L w src1", 1300, "canvas getjson C"},
        {"scene connect S src1 src0", 500, "vw get"},
        {"vscene changetx V L src1", 600, "vscene getjson V"},
        {"wscene vscreen changeall W1 src1", 800, "wscene getjson W1"},
        {"wscene vscreen connect W1 w1 src1", 800, "wscene getjson W1"},
        {"wscene2 window connect W2 w1 src1", 1000, "wscene2 getjson W2"},
        {"mscene active mv1 a", 600, "mview get"},
        {"mscene change mv1 a 1 src1", 600, "mscene getjson mv1"},
        {"mscene changeall mv1 a src1", 600, "mscene getjson mv1"},
        {"config set device alias disp1 hall;config set device reboot disp1 mv1 src0 src1 src2 src3", 550,
         "config get name"},
    };
    for (const T_LongBatch& stCase : aCases)
    {
        size_t nRequests = m_objChannel.Requests().size();
        // The reference is taken right before each batch, so every row is judged only on its own
        // effect.
        std::string strBefore = Records(m_objClient) + m_objClient.Call(stCase.pszQuery);
        ApiFrame stFrame;
        EXPECT_EQ("unknown command\r\n\r\n",
                  m_objClient.Call(Repeated(stCase.pszPart, stCase.nCount), Ms(20000), &stFrame))
            << stCase.pszPart;
        EXPECT_EQ("2", stFrame.Item(0x2005)) << stCase.pszPart;
        EXPECT_EQ(strBefore, Records(m_objClient) + m_objClient.Call(stCase.pszQuery)) << stCase.pszPart;
        EXPECT_EQ(nRequests, m_objChannel.Requests().size()) << stCase.pszPart;
    }
    const std::string strLog = ReadLog();
    EXPECT_EQ(std::string::npos, strLog.find("kxcmdLegacy: command of")) << strLog.substr(0, 4000);
    EXPECT_EQ(std::string::npos, strLog.find("sent more than they planned"));
    EXPECT_TRUE(m_pServer->Running());

    // The stores were there: one part of each new kind goes out and changes what clients read (a
    // row that reads what the row before it read may find its change made already).
    for (size_t i = 9; i < sizeof(aCases) / sizeof(aCases[0]); ++i)
    {
        // The loop starts at index 9, canvas active, the first row that needs the stores; each
        // part sent alone must not be refused.
        const std::string strQuery = aCases[i].pszQuery;
        const std::string strBefore = m_objClient.Call(strQuery);
        EXPECT_EQ(std::string::npos, m_objClient.Call(aCases[i].pszPart, Ms(15000)).find("unknown command"))
            << aCases[i].pszPart;
        // Row 9 (matrix get after vw get) is checked. Rows 11, 15 and 19 read the same query as
        // the row before them, so they are skipped; row 11, for example, might find src1 already
        // set by row 10.
        if (strQuery != aCases[i - 1].pszQuery)
        {
            EXPECT_NE(strBefore, m_objClient.Call(strQuery)) << aCases[i].pszPart;
        }
    }
}
} // namespace
