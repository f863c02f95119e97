// Matrix state records: updates from set commands, information texts per signal kind, multiview and
// bidirectional records, and the commands rebuilt from records.
#include "device_matrix.h"
#include "registry_fixture.h"

namespace
{
// Five devices made for each test; only m_pRx2 has no alias, so its true name appears wherever the
// others show their alias.
class MatrixStateTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        m_strTx1 = NewName("TQ31");
        m_strTx2 = NewName("TQ31");
        m_strRx1 = NewName("RQ38");
        m_strRx2 = NewName("RQ66");
        m_strMrx = NewName("MQ31");
        m_pTx1 = MakeDevice(m_strTx1, true, "Cam1");
        m_pTx2 = MakeDevice(m_strTx2, true, "Cam2");
        m_pRx1 = MakeDevice(m_strRx1, true, "Lobby");
        m_pRx2 = MakeDevice(m_strRx2, true);
        m_pMrx = MakeDevice(m_strMrx, true, "Wall");
    }

    std::string m_strTx1, m_strTx2, m_strRx1, m_strRx2, m_strMrx;
    CDevice* m_pTx1 = nullptr;
    CDevice* m_pTx2 = nullptr;
    CDevice* m_pRx1 = nullptr;
    CDevice* m_pRx2 = nullptr;
    CDevice* m_pMrx = nullptr;
};

TEST_F(MatrixStateTest, AllSignalSetRecordsSourceOnReceivers)
{
    // Status 3 first, so the check below shows that the set command replaces it with 1.
    m_pRx1->SetTxName("", 3);
    // The command names the source by alias, the first receiver by true name and the second by
    // alias. m_pRx1 gets the source in all six per-kind fields. m_pMrx gets only the overall name;
    // its video field stays empty.
    UpdateMatrixRecords("matrix set Cam1 " + m_pRx1->GetTrueName() + " Wall", SIGNAL_KIND_ALL);
    EXPECT_EQ(m_strTx1, m_pRx1->GetTxName());
    EXPECT_EQ(1, m_pRx1->GetRxStatus());
    for (const std::string& strSource :
         {m_pRx1->GetVideoTxName(), m_pRx1->GetAudioTxName(), m_pRx1->GetAudio2TxName(),
          m_pRx1->GetUsbTxName(), m_pRx1->GetInfraredTxName(), m_pRx1->GetSerialTxName()})
    {
        EXPECT_EQ(m_strTx1, strSource);
    }
    EXPECT_EQ(m_strTx1, m_pMrx->GetTxName());
    EXPECT_EQ("", m_pMrx->GetVideoTxName());

    // An unknown source clears the receiver, here found through its alias, in every field.
    UpdateMatrixRecords("matrix set nobody Lobby", SIGNAL_KIND_ALL);
    EXPECT_EQ("", m_pRx1->GetTxName());
    EXPECT_EQ("", m_pRx1->GetSerialTxName());
}

TEST_F(MatrixStateTest, SignalSetWithTwoGroups)
{
    // All kinds start at Tx2. Changing only video to Tx1 leaves audio at Tx2, so the overall name
    // becomes empty because the kinds no longer agree.
    m_pRx1->SetTxName(m_strTx2, 1);
    UpdateMatrixRecords("matrix video set " + m_strTx1 + " " + m_strRx1 + " , " + m_strTx2 + " " + m_strRx2,
                        SIGNAL_KIND_VIDEO);
    EXPECT_EQ(m_strTx1, m_pRx1->GetVideoTxName());
    EXPECT_EQ(m_strTx2, m_pRx1->GetAudioTxName());
    EXPECT_EQ("", m_pRx1->GetTxName());
    EXPECT_EQ(m_strTx2, m_pRx2->GetVideoTxName());
}

TEST_F(MatrixStateTest, MatrixInfoPerSignalKind)
{
    // One row for each signal kind: its get command, its reply header, and the setter that writes
    // only that kind's source.
    typedef void (*SetSource)(CDevice*, const std::string&);
    const struct
    {
        SInt32 s32Kind;
        const char* pszGet;
        const char* pszHeader;
        SetSource pfnSet;
    } aCases[] = {
        {SIGNAL_KIND_ALL, "matrix get ", "matrix information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetTxName(i_strTx, 1); }},
        {SIGNAL_KIND_VIDEO, "matrix video get ", "matrix video information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetVideoTxName(i_strTx); }},
        {SIGNAL_KIND_AUDIO, "matrix audio get ", "matrix audio information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetAudioTxName(i_strTx); }},
        {SIGNAL_KIND_USB, "matrix usb get ", "matrix usb information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetUsbTxName(i_strTx); }},
        {SIGNAL_KIND_AUDIO2, "matrix audio2 get ", "matrix audio2 information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetAudio2TxName(i_strTx); }},
        {SIGNAL_KIND_INFRARED, "matrix infrared get ", "matrix infrared information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetInfraredTxName(i_strTx); }},
        {SIGNAL_KIND_SERIAL, "matrix serial get ", "matrix serial information:\r\n",
         [](CDevice* i_pRx, const std::string& i_strTx) { i_pRx->SetSerialTxName(i_strTx); }},
    };
    for (const auto& stCase : aCases)
    {
        // Each round sets every kind to Tx1 and then sets only the case's kind to Tx2. A reply
        // showing Tx2 proves that the info is read from that kind's field. For the all-kinds row,
        // the second SetTxName overrides the first.
        m_pRx1->SetTxName(m_strTx1, 1);
        stCase.pfnSet(m_pRx1, m_strTx2);
        std::string strDisplay;
        std::string strTrue = GetMatrixInfo(stCase.pszGet + m_strRx1, strDisplay, stCase.s32Kind);
        // The true text carries true names. The display text uses aliases, Cam2 and Lobby.
        EXPECT_EQ(stCase.pszHeader + m_pTx2->GetTrueName() + " " + m_pRx1->GetTrueName() + "\r\n", strTrue);
        EXPECT_EQ(std::string(stCase.pszHeader) + "Cam2 Lobby\r\n", strDisplay);
    }
}

TEST_F(MatrixStateTest, MatrixInfoOfNamedOrOnlineReceivers)
{
    // Without names, only m_pRx1's line comes out: the offline m_pRx2, the record with two
    // sources, the NV52 record and m_pMrx are all missing from the reply.
    m_pRx1->SetTxName(m_strTx1, 1);
    m_pRx2->SetOnline(false);
    CDevice* pSeveral = MakeDevice(NewName("RQ38"));
    pSeveral->SetTxName(m_strTx1 + ";" + m_strTx2, 0);
    MakeDevice(NewName("NV52"))->SetTxName(m_strTx1, 1);

    std::string strDisplay;
    EXPECT_EQ("matrix information:\r\n" + m_pTx1->GetTrueName() + " " + m_pRx1->GetTrueName() + "\r\n",
              GetMatrixInfo("matrix get", strDisplay, SIGNAL_KIND_ALL));
    EXPECT_EQ("matrix information:\r\nCam1 Lobby\r\n", strDisplay);

    // Named receivers are listed whether online or not, in the command's order.
    EXPECT_EQ("matrix information:\r\nnull " + m_pRx2->GetTrueName() + "\r\n" + m_pTx1->GetTrueName() + " " +
                  m_pRx1->GetTrueName() + "\r\n",
              GetMatrixInfo("matrix get " + m_strRx2 + " nobody " + m_strMrx + " Lobby", strDisplay,
                            SIGNAL_KIND_ALL));
}

TEST_F(MatrixStateTest, SetTxNameStatus)
{
    // Status 4 stays when status 0 comes with a single source. Two sources with status 0 give 3
    // and no single source. On m_pMrx the same "a;b" with 0 gives 1.
    m_pRx1->SetTxName("", 4);
    m_pRx1->SetTxName(m_strTx1, 0);
    EXPECT_EQ(4, m_pRx1->GetRxStatus());
    m_pRx1->SetTxName(m_strTx1 + ";" + m_strTx2, 0);
    EXPECT_EQ(3, m_pRx1->GetRxStatus());
    EXPECT_FALSE(m_pRx1->HasSingleSource());
    m_pMrx->SetTxName("a;b", 0);
    EXPECT_EQ(1, m_pMrx->GetRxStatus());
}

TEST_F(MatrixStateTest, TxNamesFromMatrixInfoText)
{
    // The line of three words and the line naming an unknown receiver are skipped; only Lobby,
    // found by alias, takes a source.
    UpdateTxNamesFromMatrixInfo("matrix information:\r\n" + m_strTx1 + " Lobby\r\nthree words here\r\n" +
                                m_strTx2 + " nobody\r\n");
    EXPECT_EQ(m_strTx1, m_pRx1->GetTxName());
}

// Four devices of two alternating models; the first is also reachable by the alias Desk.
class BidirectionTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        for (const char* pszModel : {"TQ79", "RQ66", "TQ79", "RQ66"})
        {
            m_vecNames.push_back(NewName(pszModel));
            m_vecDevices.push_back(MakeDevice(m_vecNames.back()));
        }
        m_vecDevices[0]->SetAliasName("Desk");
    }

    std::vector<std::string> m_vecNames;
    std::vector<CDevice*> m_vecDevices;
};

TEST_F(BidirectionTest, AcceptedGroupsAreStoredAndSent)
{
    const std::string& strA = m_vecNames[0];
    const std::string& strB = m_vecNames[1];
    const std::string& strC = m_vecNames[2];
    const std::string& strD = m_vecNames[3];
    // Of the three groups, "single" and "api" are kept. The group from C with "multi" is dropped
    // from both the command and C's record. The command is rebuilt with A's true name in place of
    // Desk and "," between the groups.
    std::string strCmd = UpdateBidirectionModes("matrix infrared2 set Desk single " + strB + ", " + strC +
                                                    " multi " + strD + ", " + strD + " api",
                                                SIGNAL_KIND_INFRARED2);
    EXPECT_EQ("matrix infrared2 set " + strA + " single " + strB + "," + strD + " api", strCmd);
    EXPECT_EQ("single " + strB, m_vecDevices[0]->GetInfrared2Mode());
    EXPECT_EQ("null", m_vecDevices[2]->GetInfrared2Mode());
    EXPECT_EQ("api", m_vecDevices[3]->GetInfrared2Mode());
    EXPECT_EQ("null", m_vecDevices[3]->GetSerial2Mode());

    // The reply is empty for "multi" with no peer, and for a kind other than the one in the
    // command.
    EXPECT_EQ("", UpdateBidirectionModes("matrix infrared2 set " + strA + " multi", SIGNAL_KIND_INFRARED2));
    EXPECT_EQ("", UpdateBidirectionModes("matrix infrared2 set " + strA + " api", SIGNAL_KIND_VIDEO));

    std::string strDisplay;
    EXPECT_EQ("matrix infrared2 information:\r\n" + m_vecDevices[0]->GetTrueName() + " single " +
                  m_vecDevices[1]->GetTrueName() + "\r\n",
              GetBidirectionMatrixInfo("matrix infrared2 get Desk", strDisplay, SIGNAL_KIND_INFRARED2));
    EXPECT_EQ("matrix infrared2 information:\r\nDesk single " + m_vecDevices[1]->GetTrueName() + "\r\n",
              strDisplay);
}

TEST_F(BidirectionTest, SingleWithUnknownPeerShowsNull)
{
    // A single link to an unknown name is not stored: the record stays empty but is shown as null.
    UpdateBidirectionModes("matrix serial2 set " + m_vecNames[1] + " single nobody", SIGNAL_KIND_SERIAL2);
    EXPECT_EQ("", m_vecDevices[1]->GetSerial2Mode());
    std::string strDisplay;
    EXPECT_EQ(
        "matrix serial2 information:\r\n" + m_vecDevices[1]->GetTrueName() + " null\r\n",
        GetBidirectionMatrixInfo("matrix serial2 get " + m_vecNames[1], strDisplay, SIGNAL_KIND_SERIAL2));

    // Without names every chip-family record is listed, online or not.
    m_vecDevices[1]->SetOnline(false);
    // Searching for the name between line breaks matches whole lines, not a name that happens to
    // appear inside another line.
    std::string strAll = GetBidirectionMatrixInfo("matrix serial2 get", strDisplay, SIGNAL_KIND_SERIAL2);
    EXPECT_NE(std::string::npos, strAll.find("\r\n" + m_vecDevices[1]->GetTrueName() + " null\r\n"));
    EXPECT_NE(std::string::npos, strAll.find("\r\n" + m_vecDevices[2]->GetTrueName() + " null\r\n"));
}

TEST_F(BidirectionTest, BidirectionCommandFromTwoNames)
{
    const std::string& strA = m_vecNames[0];
    const std::string& strB = m_vecNames[1];
    const std::string& strC = m_vecNames[2];
    // Two known names give a pair of single links, each pointing at the other.
    EXPECT_EQ(
        "matrix infrared2 set " + strA + " single " + strB + ", " + strB + " single " + strA,
        BuildBidirectionCommand("matrix bidirection infrared2 set Desk " + strB, SIGNAL_KIND_INFRARED2));

    // Only B known: the device whose single link names B is unlinked with it.
    m_vecDevices[2]->SetSerial2Mode("single " + strB);
    EXPECT_EQ(m_vecDevices[2], FindDeviceWithSingleMode(strB, SIGNAL_KIND_SERIAL2));
    // When one side is unknown, the device whose single link names the known one is unlinked too.
    // The order follows which side is known: C before B here, B before C in the next check. A has
    // no linked device, so only A is unlinked. Two unknown names, or a kind without bidirection,
    // give an empty command.
    EXPECT_EQ("matrix serial2 set " + strC + " null, " + strB + " null",
              BuildBidirectionCommand("matrix bidirection serial2 set nobody " + strB, SIGNAL_KIND_SERIAL2));
    EXPECT_EQ(
        "matrix serial2 set " + strB + " null, " + strC + " null",
        BuildBidirectionCommand("matrix bidirection serial2 set " + strB + " nobody", SIGNAL_KIND_SERIAL2));
    EXPECT_EQ(
        "matrix serial2 set " + strA + " null",
        BuildBidirectionCommand("matrix bidirection serial2 set " + strA + " nobody", SIGNAL_KIND_SERIAL2));
    EXPECT_EQ("", BuildBidirectionCommand("matrix bidirection serial2 set x y", SIGNAL_KIND_SERIAL2));
    EXPECT_EQ("", BuildBidirectionCommand("matrix bidirection serial2 set " + strA + " " + strB,
                                          SIGNAL_KIND_AUDIO));
}

TEST_F(MatrixStateTest, MultiviewWindowsAndAudio)
{
    std::string strTrue;
    std::string strDisplay;
    GetMviewInfo("mview get", strTrue, strDisplay);
    // With no source set, m_pMrx shows one full-frame tile of NULL at 1920x1080, fit.
    EXPECT_EQ("mview information:\r\n" + m_pMrx->GetTrueName() + " tile NULL:0_0_1920_1080:fit\r\n", strTrue);

    // With status 3 the same record shows as overlay; the unknown window source shows as NULL, and
    // the other window's source shows as Cam1 in the display text.
    m_pMrx->SetTxName(m_strTx1 + ":0_0_960_540:fit nobody:960_0_960_540:stretch", 3);
    EXPECT_TRUE(GetMviewInfo("mview get " + m_strMrx, strTrue, strDisplay));
    EXPECT_EQ("mview information:\r\n" + m_pMrx->GetTrueName() + " overlay " + m_pTx1->GetTrueName() +
                  ":0_0_960_540:fit NULL:960_0_960_540:stretch\r\n",
              strTrue);
    EXPECT_EQ("mview information:\r\nWall overlay Cam1:0_0_960_540:fit NULL:960_0_960_540:stretch\r\n",
              strDisplay);

    std::string strCmd;
    // Rejected: empty text, "separate" without sources, and an unknown mode. Accepted: "separate"
    // with names, where Cam1 becomes the true name and an unknown name becomes NULL in the sent
    // "multiview set" command.
    EXPECT_FALSE(m_pMrx->SetMviewAudio("", strCmd));
    EXPECT_FALSE(m_pMrx->SetMviewAudio("separate", strCmd));
    EXPECT_FALSE(m_pMrx->SetMviewAudio("loud", strCmd));
    EXPECT_TRUE(m_pMrx->SetMviewAudio("separate Cam1 nobody", strCmd));
    EXPECT_EQ("multiview set " + m_strMrx + " audio separate " + m_strTx1 + " NULL", strCmd);
    EXPECT_TRUE(GetMviewAudioInfo("mview get audio", strTrue, strDisplay));
    EXPECT_EQ("mview audio information:\r\n" + m_pMrx->GetTrueName() + " separate " + m_pTx1->GetTrueName() +
                  " NULL\r\n",
              strTrue);
    EXPECT_EQ("mview audio information:\r\nWall separate Cam1 NULL\r\n", strDisplay);

    // "follow" takes no names, and the command ends with the mode.
    EXPECT_TRUE(m_pMrx->SetMviewAudio("follow", strCmd));
    EXPECT_EQ("multiview set " + m_strMrx + " audio follow", strCmd);
    GetMviewAudioInfo("mview get audio Wall", strTrue, strDisplay);
    EXPECT_EQ("mview audio information:\r\nWall follow\r\n", strDisplay);
}

TEST_F(MatrixStateTest, ReceiverSourceMap)
{
    // The map keys are aliases, or true names where a device has no alias. Values are source
    // aliases, or NULL for an unknown source. m_pMrx, with no source, is left out.
    m_pRx1->SetTxName(m_strTx1, 1);
    m_pRx2->SetTxName("nobody", 1);
    std::map<std::string, std::string> mapSources;
    GetRxSourceMap(mapSources);
    EXPECT_EQ("Cam1", mapSources["Lobby"]);
    EXPECT_EQ("NULL", mapSources[m_strRx2]);
    EXPECT_EQ(0u, mapSources.count("Wall"));
}

TEST_F(MatrixStateTest, CommandsRebuiltFromRecords)
{
    // The four wall values do not pass through as given: 2,1,2,2 comes out as "1 1 1 0".
    m_pRx1->SetWallPos(2, 1, 2, 2);
    EXPECT_EQ("vw " + m_strRx1 + " 1 1 1 0", BuildVwCommand(m_pRx1));
    m_pRx1->SetTxName(m_strTx1, 1);
    m_pMrx->SetTxName(m_strTx2, 1);
    EXPECT_EQ("vw change " + m_strRx1 + " " + m_strTx1, BuildVwChangeCommand(m_pRx1));
    // m_pMrx gets the "mv set" form instead of "vw change"; m_pRx2 with no source gets "null". The
    // canvas command adds the name and source after the five numbers.
    EXPECT_EQ("mv set " + m_strMrx + " " + m_strTx2, BuildVwChangeCommand(m_pMrx));
    EXPECT_EQ("vw change " + m_strRx2 + " null", BuildVwChangeCommand(m_pRx2));
    EXPECT_EQ("vw canvas 1 2 3 4 5 " + m_strRx1 + " " + m_strTx1,
              BuildVwCanvasCommand(m_pRx1, 1, 2, 3, 4, 5));
}
} // namespace
