// Firmware update command resolution: any name of a chip-family device becomes its device name; unknown
// and legacy-family devices refuse the command.
#include "firmwareupdate.h"
#include "registry_fixture.h"

namespace
{
// Adds nothing to RegistryTest; the tests use its NewName and MakeDevice helpers to create devices
// with optional aliases.
class FirmwareUpdateTest : public RegistryTest
{
};
} // namespace

TEST_F(FirmwareUpdateTest, ResolvesAliasesTrueAndDeviceNames)
{
    std::string strRx1 = NewName("RQ66");
    std::string strRx2 = NewName("RQ66");
    std::string strTx = NewName("TQ79");
    MakeDevice(strRx1, true, "RX1");
    MakeDevice(strRx2, true, "RX2");
    MakeDevice(strTx, false);
    std::string strResolved;
    // Each alias is replaced by its device's name, and the rest of the command is kept.
    ASSERT_TRUE(ResolveUpdateCmd("update fw RX1 RX2", strResolved));
    EXPECT_EQ("update fw " + strRx1 + " " + strRx2, strResolved);
    // Runs of blanks collapse to single blanks. The transmitter is named by "QTX" plus its device
    // name from the fifth character on, and resolves to the device name. An unaliased device name
    // passes through as itself.
    ASSERT_TRUE(ResolveUpdateCmd("update  /tmp/fw.bin   QTX" + strTx.substr(4) + " " + strRx1, strResolved));
    EXPECT_EQ("update /tmp/fw.bin " + strTx + " " + strRx1, strResolved) << "true name and device name";
}

TEST_F(FirmwareUpdateTest, UnknownOrLegacyDeviceRefuses)
{
    std::string strRx = NewName("RQ66");
    std::string strLegacy = NewName("RQ38");
    MakeDevice(strRx, true, "RX1");
    MakeDevice(strLegacy, true, "OLD");
    struct T_Case
    {
        std::string strCmd;
    } aCases[] = {{"update fw RX1 NOSUCH"}, {"update fw OLD"}, {"update fw RX1 " + strLegacy}};
    for (const T_Case& stCase : aCases)
    {
        // Seeded so the check can show that a refused command leaves the output string untouched.
        std::string strResolved = "unchanged";
        EXPECT_FALSE(ResolveUpdateCmd(stCase.strCmd, strResolved)) << stCase.strCmd;
        EXPECT_EQ("unchanged", strResolved) << stCase.strCmd;
    }
}
