// Test fixture of commands over stored scenes: transmitters TX and TX2, receivers RXA and RXB, the
// multiview receiver MRX and the chip-family receiver CHIP, and over RXA and RXB the canvas C (layouts L
// and M), the wall scene S, the video-wall scene V (layouts L and O), the window scenes W1 and W2 and
// MRX's multiview scene.
#ifndef SCENESTORES_FIXTURE_H
#define SCENESTORES_FIXTURE_H

#include "canvas.h"
#include "mscene.h"
#include "registry_fixture.h"
#include "scene.h"
#include "videowall.h"
#include "vscene.h"
#include "wscene.h"
#include "wscene2.h"

#include <map>
#include <string>

class SceneStoresTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        for (const char* pszKey : {"TX", "TX2"})
        {
            m_mapDev[pszKey] = NewName("TQ31");
        }
        for (const char* pszKey : {"RXA", "RXB"})
        {
            m_mapDev[pszKey] = NewName("RQ38");
        }
        m_mapDev["MRX"] = NewName("MQ31");
        m_mapDev["CHIP"] = NewName("RQ66");
        for (const auto& stPair : m_mapDev)
        {
            ASSERT_NE(nullptr, MakeDevice(stPair.second));
        }
        LoadStores();
    }
    void TearDown() override { ClearStores(); }

    // The stores as the fixture makes them, whatever commands changed.
    void LoadStores()
    {
        ClearStores();
        LoadCanvasesFromSystemJson(
            ParseJsonText(D(R"({"item":[{"name":"C","hsize":3840,"vsize":1080,"devices":[)"
                            R"({"tlh":0,"tlv":0,"brh":1920,"brv":1080,"rx":"{RXA}"},)"
                            R"({"tlh":1920,"tlv":0,"brh":3840,"brv":1080,"rx":"{RXB}"}],)"
                            R"("layouts":[{"name":"L","windows":[{"name":"w","tx":"{TX}"}]},)"
                            R"({"name":"M","windows":[{"name":"w","tx":"{TX}"}]}]}]})")));
        LoadScenesFromSystemJson(ParseJsonText("[" + WallScene("S") + "]"));
        LoadVScenesFromSystemJson(ParseJsonText("[" + VScene() + "]"));
        AddWSceneFromSystemJson(ParseJsonText(WScene("W1", false)));
        AddWScene2FromSystemJson(ParseJsonText(WScene("W2", true)));
        LoadMScenesFromSystemJson(ParseJsonText(
            D(R"([{"devname":"{MRX}","layouts":[{"name":"a","windows":[{"name":"1","layerseq":1,)"
              R"("hstart":0,"vstart":0,"hsize":960,"vsize":540,"tx":"{TX}"}]}]}])")));
    }

    static void ClearStores()
    {
        ClearCanvases();
        ClearScenes();
        ClearVideoWalls();
        ClearVScenes();
        ClearWScenes();
        ClearWScene2s();
        ClearMScenes();
    }

    // "{KEY}" of the fixture's devices replaced by their device names.
    std::string D(const std::string& i_strText) { return ExpandDeviceKeys(i_strText, m_mapDev); }

    // The receiver row of the scenes: the given first receiver (which may have no record) and RXB.
    std::string RxRow(const std::string& i_strFirst)
    {
        return D(R"("rxArray":[[{"devName":")" + i_strFirst + R"("},{"devName":"{RXB}"}]])");
    }
    // A wall scene of 1 x 2 receivers, both cells showing TX, one wall over the first cell.
    std::string WallScene(const std::string& i_strName, const std::string& i_strFirst = "{RXA}")
    {
        return "{\"name\":\"" + i_strName + "\",\"n\":1,\"m\":2," + RxRow(i_strFirst) +
               D(R"(,"txListArray":[[{"devices":[{"devName":"{TX}"}]},{"devices":[{"devName":"{TX}"}]}]],)"
                 R"("vwConfigList":[{"name":"w","pos_row":0,"pos_col":0,"row_count":1,"col_count":1}]})");
    }
    // The video-wall scene V: layout L with the source given for both receivers, layout O with the
    // overlay screen of the given name on MRX.
    std::string VScene(const std::string& i_strFirst = "{RXA}", const std::string& i_strExtra = "",
                       const std::string& i_strTx = "{TX}", const std::string& i_strScreen = "SC")
    {
        return "{\"name\":\"V\",\"n\":1,\"m\":2" + i_strExtra + "," + RxRow(i_strFirst) +
               D(R"(,"layouts":[{"name":"L","txListArray":[[{"devices":[{"devName":")" + i_strTx +
                 R"("}]},{"devices":[{"devName":")" + i_strTx +
                 R"("}]}]]},{"name":"O","compositescreens":[{"name":")" + i_strScreen +
                 R"(","overlay":1,"rownum":1,"colnum":2,"screenseq":1,"vpdevices":[{"name":"{MRX}",)"
                 R"("sequence":1}]}]}]})");
    }
    // A window scene of 1 x 2 receivers with the window w1 showing TX over both (second kind: in cells).
    std::string WScene(const std::string& i_strName, bool i_bSecondKind,
                       const std::string& i_strFirst = "{RXA}", const std::string& i_strExtra = "")
    {
        const std::string strWindow =
            i_bSecondKind ? R"("windows":[{"name":"w1","layerseq":1,"hstart":0,"vstart":0,"hsize":2,)"
                            R"("vsize":1,"tx":"{TX}"}])"
                          : R"("visualscreens":[{"name":"w1","layerseq":1,"hstart":0,"vstart":0,)"
                            R"("hsize":3840,"vsize":1080,"tx":"{TX}"}])";
        return "{\"name\":\"" + i_strName + "\",\"n\":1,\"m\":2" + i_strExtra + "," + RxRow(i_strFirst) +
               "," + D(strWindow) + "}";
    }

    std::map<std::string, std::string> m_mapDev;
};

#endif
