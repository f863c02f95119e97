// Rectangles and windows: intersection, relative placement, the size check and the window's stored forms.
#include "registry_fixture.h"
#include "visualscreen.h"

#include <climits>

namespace
{
// Three rectangles per table row, each given as left, right, top, bottom. Intersection reads them
// as the two inputs and their intersection; Relative reads them as inner, outer and the expected
// placement.
struct T_RectCase
{
    CRect objA;
    CRect objB;
    CRect objExpected;
};

// Compares by the written text: a parsed 7 and a written unsigned 7 are the same to a reader.
std::string Text(const Json::Value& i_objValue)
{
    return Json::FastWriter().write(i_objValue);
}

// Checks the four edges one by one, so a failure names the edge that differs.
void ExpectRect(const CRect& i_objExpected, const CRect& i_objActual)
{
    EXPECT_EQ(i_objExpected.GetLeft(), i_objActual.GetLeft());
    EXPECT_EQ(i_objExpected.GetRight(), i_objActual.GetRight());
    EXPECT_EQ(i_objExpected.GetTop(), i_objActual.GetTop());
    EXPECT_EQ(i_objExpected.GetBottom(), i_objActual.GetBottom());
}

// CRect takes left, right, top, bottom, as the setter calls show. A rectangle of width 20 and
// height 1 is already valid, while the all-zero default is not.
TEST(RectTest, NewRectIsEmptyAndInvalid)
{
    CRect objRect;
    ExpectRect(CRect(0, 0, 0, 0), objRect);
    EXPECT_FALSE(objRect.IsValid());
    EXPECT_EQ(0, objRect.Width());
    EXPECT_EQ(0, objRect.Height());
    objRect.SetLeft(10);
    objRect.SetRight(30);
    objRect.SetTop(5);
    objRect.SetBottom(6);
    EXPECT_TRUE(objRect.IsValid());
    EXPECT_EQ(20, objRect.Width());
    EXPECT_EQ(1, objRect.Height());
    // Right 1 lies left of left 5, so 1 - 5 = -4 is reported as 0. Height 3 - 9 = -6 is reported
    // as 0 the same way.
    EXPECT_EQ(0, CRect(5, 1, 9, 3).Width());
    EXPECT_EQ(0, CRect(5, 1, 9, 3).Height());
}

// The intersection keeps the larger left and top and the smaller right and bottom even when they
// cross: {0,100} and {200,300} give left 200 and right 100. Each row is checked in both argument
// orders, so the result must not depend on which rectangle comes first.
TEST(RectTest, Intersection)
{
    const T_RectCase aCases[] = {
        {{0, 100, 0, 100}, {200, 300, 0, 100}, {200, 100, 0, 100}},
        {{0, 100, 0, 100}, {100, 200, 0, 100}, {100, 100, 0, 100}},
        {{0, 1920, 0, 1080}, {960, 2880, 0, 1080}, {960, 1920, 0, 1080}},
        {{960, 2880, 100, 500}, {1920, 3840, 0, 1080}, {1920, 2880, 100, 500}},
        {{-50, 50, -50, 50}, {0, 100, 0, 100}, {0, 50, 0, 50}},
    };
    for (const T_RectCase& stCase : aCases)
    {
        ExpectRect(stCase.objExpected, IntersectRect(stCase.objA, stCase.objB));
        ExpectRect(stCase.objExpected, IntersectRect(stCase.objB, stCase.objA));
    }
    // The rectangles are apart horizontally but equal vertically. Width is 0 yet height stays 100,
    // so each axis is clipped on its own and IsValid reports the miss.
    CRect objApart = IntersectRect(CRect(0, 100, 0, 100), CRect(200, 300, 0, 100));
    EXPECT_FALSE(objApart.IsValid());
    EXPECT_EQ(0, objApart.Width());
    EXPECT_EQ(100, objApart.Height());
    // Rectangles that only touch at x = 100 give width 0 and count as not overlapping.
    EXPECT_FALSE(IntersectRect(CRect(0, 100, 0, 100), CRect(100, 200, 0, 100)).IsValid());
}

// RelativeRect subtracts the outer left and top, so 1920..2400 inside 1920..3840 becomes 0..480.
// The result is all zeros when the inner rectangle starts left of the outer (1920 < 2000), is
// taller than it (2000 > 1080) or has zero width, or when the outer is reversed. An inner
// rectangle equal to the outer is accepted.
TEST(RectTest, Relative)
{
    const T_RectCase aCases[] = {
        // inner, outer, result
        {{1920, 2400, 0, 500}, {1920, 3840, 0, 1080}, {0, 480, 0, 500}},
        {{1920, 2400, 0, 500}, {2000, 3840, 0, 1080}, {0, 0, 0, 0}},
        {{1920, 3840, 0, 1080}, {1920, 3840, 0, 1080}, {0, 1920, 0, 1080}},
        {{960, 1920, 0, 1080}, {960, 2880, 0, 1080}, {0, 960, 0, 1080}},
        {{1920, 2880, 0, 1080}, {960, 2880, 0, 1080}, {960, 1920, 0, 1080}},
        {{0, 100, 0, 2000}, {0, 1920, 0, 1080}, {0, 0, 0, 0}},
        {{5, 5, 0, 10}, {0, 100, 0, 100}, {0, 0, 0, 0}},
        {{5, 6, 0, 10}, {100, 0, 0, 100}, {0, 0, 0, 0}},
    };
    for (const T_RectCase& stCase : aCases)
    {
        ExpectRect(stCase.objExpected, RelativeRect(stCase.objA, stCase.objB));
    }
}

// MakeRect(hstart, vstart, hsize, vsize, out) accepts 64-bit arguments and sets right = hstart +
// hsize and bottom = vstart + vsize. 2147483000 + 1920 passes INT_MAX and INT_MIN + -1 falls below
// INT_MIN, so both are refused and the output is left as it was. INT_MAX - 100 + 100 lands exactly
// on INT_MAX and is accepted.
TEST(RectTest, MakeRectRefusesEdgesOutside32Bits)
{
    CRect objRect(1, 2, 3, 4);
    EXPECT_TRUE(MakeRect(960, 0, 1920, 1080, objRect));
    ExpectRect(CRect(960, 2880, 0, 1080), objRect);
    EXPECT_FALSE(MakeRect(2147483000LL, 0, 1920, 1080, objRect));
    EXPECT_FALSE(MakeRect(0, INT_MIN, 0, -1, objRect));
    ExpectRect(CRect(960, 2880, 0, 1080), objRect);
    EXPECT_TRUE(MakeRect(INT_MAX - 100, 0, 100, 100, objRect));
}

// Each test gets a fresh transmitter from the registry fixture. Its alias is "Cam" followed by the
// name from its sixth character on.
class VisualScreenTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        m_strTx = NewName("TQ31");
        m_pTx = MakeDevice(m_strTx, true, "Cam" + m_strTx.substr(5));
        ASSERT_NE(nullptr, m_pTx) << m_strTx;
    }
    std::string m_strTx;
    CDevice* m_pTx = nullptr;
};

TEST_F(VisualScreenTest, NewWindow)
{
    CVisualScreen objWin;
    EXPECT_EQ("", objWin.GetName());
    EXPECT_EQ(0u, objWin.GetLayerseq());
    EXPECT_EQ(0, objWin.GetHSize());
    EXPECT_EQ(0, objWin.GetVSize());
    EXPECT_EQ("", objWin.GetTx());
    ExpectRect(CRect(), objWin.GetRect());
    EXPECT_TRUE(objWin.GetCells().empty());
}

// SetGeometry(hstart, vstart, hsize, vsize, check) refuses a side under 100 only when the check is
// on. With the check on, 99 x 1080 and 0 x 0 fail and 100 x 100 passes; with it off, even 0 x -5
// is taken.
TEST_F(VisualScreenTest, SizeCheck)
{
    struct T_Case
    {
        SInt32 s32HSize;
        SInt32 s32VSize;
        Bool16 bCheckMin;
        bool bOk;
    };
    const T_Case aCases[] = {
        {99, 1080, true, false}, {1920, 99, true, false}, {100, 100, true, true},
        {99, 99, false, true},   {0, -5, false, true},    {0, 0, true, false},
    };
    for (const T_Case& stCase : aCases)
    {
        CVisualScreen objWin;
        // Each case starts from the known rectangle 10..310 by 20..420, so a refusal can be seen
        // to leave it alone.
        ASSERT_TRUE(objWin.SetGeometry(10, 20, 300, 400, true));
        EXPECT_EQ(bool(stCase.bOk),
                  bool(objWin.SetGeometry(0, 0, stCase.s32HSize, stCase.s32VSize, stCase.bCheckMin)))
            << stCase.s32HSize << "x" << stCase.s32VSize;
        // Sizes are stored even when the call is refused; only the rectangle keeps its old value.
        EXPECT_EQ(stCase.s32HSize, objWin.GetHSize());
        EXPECT_EQ(stCase.s32VSize, objWin.GetVSize());
        ExpectRect(stCase.bOk ? CRect(0, stCase.s32HSize, 0, stCase.s32VSize) : CRect(10, 310, 20, 420),
                   objWin.GetRect());
    }
    CVisualScreen objWin;
    // A fresh window refused for size keeps its empty rectangle but already reports the 99 it was
    // given.
    EXPECT_FALSE(objWin.SetGeometry(0, 0, 99, 1080, true));
    ExpectRect(CRect(), objWin.GetRect());
    EXPECT_EQ(99, objWin.GetHSize());
    // Set stores the name, layer sequence and source text exactly as given, "anything" included,
    // whereas SetTx below resolves names against the registry.
    EXPECT_TRUE(objWin.Set("w1", 5, 6, 100, 100, "anything", 3, true));
    EXPECT_EQ("w1", objWin.GetName());
    EXPECT_EQ("anything", objWin.GetTx());
    EXPECT_EQ(3u, objWin.GetLayerseq());
    ExpectRect(CRect(5, 105, 6, 106), objWin.GetRect());
    // An edge past 32 bits makes Set fail as MakeRect does, and the earlier rectangle stays.
    EXPECT_FALSE(objWin.Set("w1", 2147483000, 0, 1920, 1080, "", 1, true));
    ExpectRect(CRect(5, 105, 6, 106), objWin.GetRect());
}

// SetTx accepts either the alias or the true name and stores the device name both times. A name
// not in the registry leaves the source empty.
TEST_F(VisualScreenTest, SetTxStoresTheDeviceName)
{
    CVisualScreen objWin;
    objWin.SetTx(m_pTx->GetAliasName());
    EXPECT_EQ(m_strTx, objWin.GetTx());
    objWin.SetTx(m_pTx->GetTrueName());
    EXPECT_EQ(m_strTx, objWin.GetTx());
    objWin.SetTx("TQ31-NOSUCHDEVICE");
    EXPECT_EQ("", objWin.GetTx());
}

// ParseSystemJson(value, checkTx) checks the name first: with an empty name it fails before hsize
// is read, so the size stays 0. A name alone is enough when the source is not required and fails
// when it is. A non-object fails either way.
TEST_F(VisualScreenTest, SystemForm)
{
    CVisualScreen objWin;
    EXPECT_FALSE(objWin.ParseSystemJson(ParseJsonText("{\"name\":\"\",\"hsize\":5}"), false));
    EXPECT_EQ(0, objWin.GetHSize());
    EXPECT_TRUE(objWin.ParseSystemJson(ParseJsonText("{\"name\":\"w1\"}"), false));
    EXPECT_EQ("", objWin.GetTx());
    ExpectRect(CRect(), objWin.GetRect());
    EXPECT_FALSE(CVisualScreen().ParseSystemJson(ParseJsonText("{\"name\":\"w1\"}"), true));
    EXPECT_FALSE(CVisualScreen().ParseSystemJson(ParseJsonText("[1,2]"), false));

    CVisualScreen objRead;
    // Values are read loosely: "7" gives 7, 960.7 gives 960, null gives 0 and "1920px" gives 1920.
    // The rectangle is therefore 960..2880 by 0..1080.
    ASSERT_TRUE(objRead.ParseSystemJson(
        ParseJsonText(
            "{\"name\":\"w2\",\"layerseq\":\"7\",\"hstart\":960.7,\"vstart\":null,\"hsize\":\"1920px\","
            "\"vsize\":1080,\"tx\":\"" +
            m_strTx + "\"}"),
        true));
    EXPECT_EQ(7u, objRead.GetLayerseq());
    ExpectRect(CRect(960, 2880, 0, 1080), objRead.GetRect());
    // Edges past 32 bits leave the window out.
    EXPECT_FALSE(CVisualScreen().ParseSystemJson(
        ParseJsonText("{\"name\":\"w3\",\"hstart\":2147483000,\"hsize\":1920,\"vsize\":1080,\"tx\":\"x\"}"),
        true));
    // Wrong types read as 0 or "", never throw.
    CVisualScreen objOdd;
    EXPECT_TRUE(objOdd.ParseSystemJson(
        ParseJsonText("{\"name\":\"w4\",\"hstart\":[1],\"vstart\":{\"a\":1},\"hsize\":true,\"tx\":[\"x\"]}"),
        false));
    ExpectRect(CRect(), objOdd.GetRect());
    EXPECT_EQ("", objOdd.GetTx());

    struct T_Form
    {
        SInt32 s32Form;
        std::string strTx;
    };
    // The form argument picks how ToJson names the source: 0 writes the device name, 1 the display
    // name, and 2 and 7 the true name. Numbers come out as numbers even when they were read from
    // text.
    for (const T_Form& stForm : std::vector<T_Form>{{0, m_strTx},
                                                    {1, m_pTx->GetDisplayName()},
                                                    {2, m_pTx->GetTrueName()},
                                                    {7, m_pTx->GetTrueName()}})
    {
        Json::Value objOut;
        objRead.ToJson(objOut, stForm.s32Form);
        EXPECT_EQ(
            Text(ParseJsonText("{\"name\":\"w2\",\"layerseq\":7,\"hstart\":960,\"vstart\":0,\"hsize\":1920,"
                               "\"vsize\":1080,\"tx\":\"" +
                               stForm.strTx + "\"}")),
            Text(objOut));
    }
    // ToSourceJson keeps only the name, the layer sequence and the source by true name.
    Json::Value objSource;
    objRead.ToSourceJson(objSource);
    EXPECT_EQ(
        Text(ParseJsonText("{\"name\":\"w2\",\"layerseq\":7,\"source\":\"" + m_pTx->GetTrueName() + "\"}")),
        Text(objSource));
    Json::Value objNone;
    // objWin was read without a source, so ToSourceJson writes the text "NULL" and ToJson writes
    // an empty tx.
    objWin.ToSourceJson(objNone);
    EXPECT_EQ("NULL", objNone["source"].asString());
    Json::Value objNoTx;
    objWin.ToJson(objNoTx, 0);
    EXPECT_EQ("", objNoTx["tx"].asString());
}

// ParseProjectJson reads "@"-prefixed keys whose values are text. An unknown source fails when
// checked and is dropped otherwise, and an empty name fails even unchecked.
TEST_F(VisualScreenTest, ProjectForm)
{
    const std::string strUnknown =
        "{\"@name\":\"w1\",\"@hsize\":\"1920\",\"@vsize\":\"1080\",\"@tx\":\"nobody\"}";
    EXPECT_FALSE(CVisualScreen().ParseProjectJson(ParseJsonText(strUnknown), true));
    CVisualScreen objLoose;
    EXPECT_TRUE(objLoose.ParseProjectJson(ParseJsonText(strUnknown), false));
    EXPECT_EQ("", objLoose.GetTx());
    EXPECT_FALSE(CVisualScreen().ParseProjectJson(ParseJsonText("{\"@name\":\"\"}"), false));

    CVisualScreen objWin;
    // "x" for hstart reads as 0 and "-10" for vstart as -10, giving 0..1920 by -10..1070. The
    // alias given in @tx is stored as the device name.
    ASSERT_TRUE(objWin.ParseProjectJson(
        ParseJsonText(
            "{\"@name\":\"w1\",\"@layerseq\":\"2\",\"@hstart\":\"x\",\"@vstart\":\"-10\",\"@hsize\":"
            "\"1920\",\"@vsize\":\"1080\",\"@tx\":\"" +
            m_pTx->GetAliasName() + "\"}"),
        true));
    EXPECT_EQ(m_strTx, objWin.GetTx());
    EXPECT_EQ(2u, objWin.GetLayerseq());
    ExpectRect(CRect(0, 1920, -10, 1070), objWin.GetRect());
}

// ToXml appends one item under the given parent with attributes in the order name, layerseq,
// hstart, vstart, hsize, vsize, tx. It writes tx as stored, unresolved. The printer runs in
// compact mode, so the output holds no whitespace to compare around.
TEST_F(VisualScreenTest, XmlAttributesInOrder)
{
    CVisualScreen objWin;
    ASSERT_TRUE(objWin.Set("w1", 960, 0, 1920, 1080, "TX-as-typed", 4, true));
    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("visualscreens");
    objDoc.InsertEndChild(pRoot);
    objWin.ToXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    EXPECT_EQ("<visualscreens><item name=\"w1\" layerseq=\"4\" hstart=\"960\" vstart=\"0\" hsize=\"1920\" "
              "vsize=\"1080\" tx=\"TX-as-typed\"/></visualscreens>",
              std::string(objPrinter.CStr()));
}

// Cells form a set, so adding 3 twice leaves {1, 3}. Copying the window copies the set, and
// clearing the original leaves the copy with 2 cells.
TEST_F(VisualScreenTest, CellsAreCopiedWithTheWindow)
{
    CVisualScreen objWin;
    objWin.AddCell(3);
    objWin.AddCell(1);
    objWin.AddCell(3);
    CVisualScreen objCopy = objWin;
    EXPECT_EQ((std::set<SInt32>{1, 3}), objCopy.GetCells());
    objWin.ClearCells();
    EXPECT_TRUE(objWin.GetCells().empty());
    EXPECT_EQ(2u, objCopy.GetCells().size());
}
} // namespace
