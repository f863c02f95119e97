// Preset scenes: new receivers join every plan with the source "null".
#include "mscenelayout.h"
#include "prescene.h"
#include "registry_fixture.h"

namespace
{
// Loads the fixture properties and resets the registry before each test.
class PreSceneTest : public RegistryTest
{
};

// Builds one scene as GetPreScenesJson writes it, with tab indentation and "\r\n" line ends. For
// example, sequence 2 gives the name "scene2" and "sequence" : 2.
std::string SceneText(int i_nSequence, const std::string& i_strMatrix)
{
    std::string strScene = "\t{\r\n"
                           "\t\t\"autoapply\" : false,\r\n";
    strScene += i_strMatrix;
    strScene += "\t\t\"name\" : \"scene" + std::to_string(i_nSequence) + "\",\r\n";
    strScene += "\t\t\"sequence\" : " + std::to_string(i_nSequence) + "\r\n";
    return strScene + "\t}";
}

TEST_F(PreSceneTest, NewReceiverJoinsEveryPlan)
{
    std::string strMac = NewMac();
    // The record is named "RQ38-" plus the MAC, but the plans list it as "DEC-" plus the same MAC.
    CDevice* pRx = FindOrCreateDevice("RQ38-" + strMac, 0);
    ASSERT_NE(nullptr, pRx);
    MakeDevice(NewName("TQ31"));
    // Neither the new TQ31 transmitter nor the name "nobody" appears in the expected plans; only
    // the receiver does, in each of the three scenes.
    AddRxToPreScenes("nobody", 0);

    std::string strMatrix = "\t\t\"matrix\" : [\r\n"
                            "\t\t\t{\r\n"
                            "\t\t\t\t\"rx\" : \"DEC-" +
                            strMac +
                            "\",\r\n"
                            "\t\t\t\t\"tx\" : \"null\"\r\n"
                            "\t\t\t}\r\n"
                            "\t\t],\r\n";
    std::string strExpected = "[\r\n" + SceneText(1, strMatrix) + ",\r\n" + SceneText(2, strMatrix) +
                              ",\r\n" + SceneText(3, strMatrix) + "\r\n]\r\n";
    EXPECT_EQ(strExpected, GetPreScenesJson());

    // Removed receivers leave the plans.
    pRx->FlagRemoved();
    // After FlagRemoved, each scene's matrix is empty.
    std::string strEmpty = "\t\t\"matrix\" : [],\r\n";
    EXPECT_EQ("[\r\n" + SceneText(1, strEmpty) + ",\r\n" + SceneText(2, strEmpty) + ",\r\n" +
                  SceneText(3, strEmpty) + "\r\n]\r\n",
              GetPreScenesJson());
}

TEST(StreamIndexTest, AlwaysOne)
{
    // Even with no device, the index is "1".
    EXPECT_EQ("1", GetTxStreamIndex(nullptr));
}
} // namespace
