// Device information and status objects: word positions per family, the short and long forms, and
// how objects, repeats, commas and the list's end are spread over the replies (always one JSON text).
#include "process.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace
{
// Texts handed to the sink, one element per call.
typedef std::vector<std::string> Replies;

Json::Value Parse(const std::string& i_strObject)
{
    Json::CharReaderBuilder builder;
    // With failIfExtra, any text after the first value fails the parse, so a stray comma or a
    // second object is caught.
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> pReader(builder.newCharReader());
    Json::Value jsValue;
    std::string strError;
    // EXPECT rather than ASSERT: on failure the check goes on with a null value, and the error and
    // the input are printed.
    EXPECT_TRUE(
        pReader->parse(i_strObject.data(), i_strObject.data() + i_strObject.size(), &jsValue, &strError))
        << strError << "\n"
        << i_strObject;
    return jsValue;
}

// 36 kxconfig values where value i is "v<i>", with some set.
std::vector<std::string> Values(const std::vector<std::pair<size_t, std::string>>& i_vecSet)
{
    std::vector<std::string> vec;
    for (size_t i = 0; i < 36; ++i)
    {
        vec.push_back("v" + std::to_string(i));
    }
    for (const auto& set : i_vecSet)
    {
        // set.first must be below 36, since operator[] does not check the index.
        vec[set.first] = set.second;
    }
    return vec;
}

std::string Join(const std::vector<std::string>& i_vec, const std::string& i_strSep = " ")
{
    std::string str;
    for (const std::string& s : i_vec)
    {
        // The first word gets no separator; every later word is preceded by i_strSep.
        str += (str.empty() ? "" : i_strSep) + s;
    }
    return str;
}

// The text after the tags of the replies.
std::string Bodies(const Replies& i_vec)
{
    std::string str;
    for (const std::string& s : i_vec)
    {
        // Each reply starts with a tag ending in "bc", such as "1bc", "*bc" or "0bc". The body is
        // everything after it.
        size_t bc = s.find("bc");
        str += s.substr(bc + 2);
    }
    return str;
}

// Records every text sent through the sink, in order.
struct Sent
{
    Replies vec;
    ReplySink Sink()
    {
        // The lambda holds this, so the Sent must outlive every sink it hands out.
        return [this](const std::string& s) { vec.push_back(s); };
    }
};
} // namespace

TEST(InfoObject, TransmitterLongForm)
{
    // Word i holds "v<i>" unless set here. The expectations pin the positions: ip_mode is word 30,
    // sourcein 19, profile 35 and transport_type 29. Word 18 becomes the JSON bool hdcp, and word
    // 21 becomes the number 20000 for cbr_avg_bitrate.
    std::vector<std::string> vec =
        Values({{18, "true"}, {21, "20000"}, {28, "null"}, {34, "null"}, {33, "mac"}});
    // After the words come the version line and then the EDID line.
    std::string strOutput = Join(vec, " ") + "\r\nv1.2.3\r\nEDID\r\n";
    Json::Value js = Parse(BuildInfoObject(REPLY_GETTX, strOutput, "TQ31-1", true));
    EXPECT_EQ(js["name"], "TQ31-1");
    EXPECT_EQ(js["version"], "v1.2.3");
    EXPECT_EQ(js["ip_mode"], "v30");
    EXPECT_EQ(js["mac"], "mac");
    EXPECT_EQ(js["gateway"], "null");
    EXPECT_EQ(js["hdcp"], true);
    EXPECT_EQ(js["edid"], "EDID");
    EXPECT_EQ(js["sourcein"], "v19");
    EXPECT_EQ(js["profile"], "v35");
    EXPECT_EQ(js["cbr_avg_bitrate"], 20000);
    EXPECT_EQ(js["vbr_max_bitrate"], "v22"); // not a JSON value: written as a string
    EXPECT_TRUE(js["enc_fps"].isNull());
    EXPECT_EQ(js["transport_type"], "v29");
    std::vector<std::string> vecMembers = js.getMemberNames();
    // The long transmitter form has 21 members.
    EXPECT_EQ(vecMembers.size(), 21u);
    // Words the output does not have: raw fields are null, texts empty, no EDID.
    js = Parse(BuildInfoObject(REPLY_GETTX, Join(std::vector<std::string>(21, "w")) + "\n", "TQ31-1", true));
    EXPECT_TRUE(js["cbr_avg_bitrate"].isNull());
    EXPECT_EQ(js["transport_type"], "");
    EXPECT_FALSE(js.isMember("edid"));
}

TEST(InfoObject, ShortFormUpToNineteenSpaces)
{
    // 4 spaces: address words, then the gateway and version lines.
    Json::Value js = Parse(BuildInfoObject(
        REPLY_GETTX, "static 10.0.0.5 255.0.0.0 aa:bb 10.0.0.1\r\nv0.9.1\r\nnull\r\n", "NV31-1", true));
    EXPECT_EQ(js["version"], "v0.9.1");
    EXPECT_EQ(js["ip_mode"], "static");
    EXPECT_EQ(js["ip4addr"], "10.0.0.5");
    EXPECT_EQ(js["gateway"], "10.0.0.1");
    // The short form has 7 members.
    EXPECT_EQ(js.getMemberNames().size(), 7u);
    // Without a line feed in the fifth word: the sixth word gives the version, less two characters.
    js = Parse(BuildInfoObject(REPLY_GETRX, "dhcp a b c gw; \r\nv2.0.0x", "NV38-1", true));
    // The fifth word "gw;" gives the gateway "gw".
    EXPECT_EQ(js["gateway"], "gw");
    EXPECT_EQ(js["version"], "v2.0.0");
    // Exactly 19 spaces before the last character is still short; 20 is long.
    std::string str19 = Join(std::vector<std::string>(20, "w")) + "\n";
    // 20 words make 19 spaces before the final line feed.
    EXPECT_EQ(Parse(BuildInfoObject(REPLY_GETTX, str19, "T-1", true)).getMemberNames().size(), 7u);
    std::string str20 = Join(std::vector<std::string>(21, "w")) + "\n";
    // 21 words make 20 spaces, which selects the long form. It has 20 members rather than 21
    // because there is no EDID line.
    EXPECT_EQ(Parse(BuildInfoObject(REPLY_GETTX, str20, "T-1", true)).getMemberNames().size(), 20u);
    // Nothing printed at all: empty texts, still an object.
    js = Parse(BuildInfoObject(REPLY_GETRX, "", "RQ31-1", true));
    EXPECT_EQ(js["ip4addr"], "");
}

TEST(InfoObject, ReceiverLongFormFixesFalseWords)
{
    std::vector<std::string> vec =
        Values({{15, "false"}, {34, "false"}, {30, "falseull"}, {19, "hdmifalse"}});
    std::string strOutput = "v1.0.0\r\nv1.0.0 " + Join(vec) + "\r\nEDID\r\n";
    std::string strObject = BuildInfoObject(REPLY_GETRX, strOutput, "RQ31-1", false);
    // With the last argument false, the object starts with a comma so it can follow an earlier one
    // in a list; the true form starts at the brace.
    ASSERT_EQ(strObject[0], ',');
    Json::Value js = Parse(strObject.substr(1));
    EXPECT_EQ(js["version"], "v1.0.0");
    // Word 30 is read from "falseull".
    EXPECT_EQ(js["ip_mode"], "null"); // "falseull" was "null" before the device's seds
    EXPECT_EQ(js["gateway"], "");     // a gateway "false" is none
    // "hdmifalse" in word 19 becomes "hdmin".
    EXPECT_EQ(js["sourcein"], "hdmin");
    EXPECT_EQ(js["edid"], "EDID");
    EXPECT_EQ(js["audio"][0]["name"], "lineout1");
    // The first audio device takes its mute value from word 15, "false".
    EXPECT_EQ(js["audio"][0]["mute"], false);
}

TEST(InfoObject, AudioDevicesConvertGains)
{
    std::vector<std::string> vec = Values({{0, "-20"},
                                           {1, "true"},
                                           {2, "6"},
                                           {3, "false"},
                                           {12, "1"},
                                           {14, "3"},
                                           {15, "true"},
                                           {16, "-40"},
                                           {17, "false"},
                                           {18, "true"}});
    Json::Value js = Parse(BuildInfoObject(REPLY_GETZV31, Join(vec), "KV31-1", true));
    // Word 0, "-20", gives mic_volume 10, and word 1 gives mic_mute.
    EXPECT_EQ(js["mic_volume"], 10);
    EXPECT_EQ(js["mic_mute"], true);
    ASSERT_EQ(js["audio"].size(), 8u);
    EXPECT_EQ(js["audio"][0]["gain"], 6);
    EXPECT_EQ(js["audio"][5]["name"], "mic6");
    EXPECT_EQ(js["audio"][5]["gain"], 1);
    // The expectations pin the converted values: word 16, "-40", gives volume 70, and the eighth
    // device reads 0.
    EXPECT_EQ(js["audio"][6]["volume"], 70);
    EXPECT_EQ(js["audio"][7]["volume"], 0);
    EXPECT_EQ(js["hdcp"], true);
    EXPECT_EQ(js["ip_mode"], "v30");
    js = Parse(BuildInfoObject(REPLY_GETSV52, Join(vec), "SV52-1", true));
    // The SV52 form has two audio devices and no mic_volume.
    ASSERT_EQ(js["audio"].size(), 2u);
    EXPECT_EQ(js["audio"][1]["name"], "lineout1");
    EXPECT_TRUE(js["mic_volume"].isNull());
}

TEST(InfoObject, Tq74FamilyUndefinedAnswersKeepPositions)
{
    std::string strOutput =
        "v3.1.0\r\n static 10.0.0.7 255.255.255.0 aa:bb 10.0.0.1 \"a_io_select\" not defined "
        "OPERATING_1 n 00ffff\r\n \r\n";
    Json::Value js = Parse(BuildInfoObject(REPLY_GETTQ74, strOutput, "TQ74-1", true));
    EXPECT_EQ(js["version"], "v3.1.0");
    EXPECT_EQ(js["gateway"], "10.0.0.1");
    // The three words of an undefined-parameter answer become the single value "not_defined", so
    // the words after it keep their positions.
    EXPECT_EQ(js["audio_input_type"], "not_defined");
    // "OPERATING_1" gives "found" and "n" gives km_over_ip_enable "true". In the RQ387 case
    // "idle_0" gives "lost" and "y" gives "false".
    EXPECT_EQ(js["videodetection"], "found");
    EXPECT_EQ(js["km_over_ip_enable"], "true");
    EXPECT_EQ(js["edid"], "00ffff");
    js = Parse(BuildInfoObject(REPLY_GETRQ387, "v3.1.0\r\n dhcp a b c d idle_0 y\r\n", "RQ387-1", true));
    EXPECT_EQ(js["videodetection"], "lost");
    EXPECT_EQ(js["km_over_ip_enable"], "false");
    // With no EDID line and a shorter word list, the RQ387 object has neither edid nor
    // audio_input_type.
    EXPECT_FALSE(js.isMember("edid"));
    EXPECT_FALSE(js.isMember("audio_input_type"));
}

TEST(InfoObject, Rq315VersionLineAndFixedWords)
{
    std::vector<std::string> vec = Values({{34, "falseull"}});
    // The version sits on its own line, then ip_mode and sourcein come from words 30 and 19. Word
    // 34, "falseull", gives the gateway "null".
    Json::Value js = Parse(BuildInfoObject(REPLY_GETRQ315, "v1.0.5\r\n" + Join(vec), "RQ315-1", true));
    EXPECT_EQ(js["version"], "v1.0.5");
    EXPECT_EQ(js["ip_mode"], "v30");
    EXPECT_EQ(js["gateway"], "null");
    EXPECT_EQ(js["sourcein"], "v19");
}

TEST(InfoObject, Rq74sNeedsSixLines)
{
    // The echoed command line contains both tags inside quotes; the expected output comes from the
    // answer lines after it.
    const std::string strEcho = "echo \"BEGIN==getrq74s\"; x; echo \"END==getrq74s\";\r\n";
    std::string strObject = BuildRq74sObject(
        strEcho + "BEGIN==getrq74s\r\nv1\r\nstatic\r\n10.0.0.9 \r\nmask \r\nmac \r\ngw\r\nEND==getrq74s\r\n",
        "RQ74S-1");
    // Six lines between the tags are read in order: version, mode, address, mask, mac and gateway.
    // Trailing spaces are kept, members appear in name order, and the text ends in "\r\n".
    EXPECT_EQ(strObject,
              "{\"gateway\":\"gw\",\"ip4addr\":\"10.0.0.9 \",\"ip_mode\":\"static\",\"mac\":\"mac \","
              "\"name\":\"RQ74S-1\",\"netmask\":\"mask \",\"version\":\"v1\"}\r\n");
    // Only two lines between the tags give an empty string, with no object at all.
    EXPECT_EQ(BuildRq74sObject(strEcho + "BEGIN==getrq74s\r\nv1\r\nstatic\r\nEND==getrq74s\r\n", "RQ74S-1"),
              "");
    EXPECT_EQ(GetEnclosedPart("no tags at all", "BEGIN==x", "END==x"), "");
}

TEST(InfoObject, TwoDevicesAnsweredInAnyOrderFormOneList)
{
    // Two devices are awaited and the second field is 1; no repeats are pending.
    T_ReplyState state{2, 1, 0};
    Sent sent;
    ReplyInfoObject(REPLY_GETTX, "", "a b c d e\nv1\n", "B-1", state, sent.Sink());
    ReplyInfoObject(REPLY_GETTX, "", "a b c d e\nv1\n", "A-1", state, sent.Sink());
    ASSERT_EQ(sent.vec.size(), 2u);
    // The first reply is tagged "1bc" and carries no comma. The second is tagged "0bc", starts
    // with a comma and closes both the list and the outer object.
    EXPECT_EQ(sent.vec[0].substr(0, 6), "1bc\n\t\t");
    EXPECT_EQ(sent.vec[1].substr(0, 6), "0bc,\n\t");
    EXPECT_EQ(sent.vec[1].substr(sent.vec[1].size() - 6), "\n\t]\n}\n");
    // The bodies joined after an opening "devices" list parse as one document. B-1 comes first, in
    // arrival order, not name order.
    Json::Value js = Parse(Bodies(sent.vec).insert(0, "{\"devices\":["));
    ASSERT_EQ(js["devices"].size(), 2u);
    EXPECT_EQ(js["devices"][0]["name"], "B-1");
    EXPECT_EQ(state.s32Count, 0);
    // A reply nobody waits for sends nothing.
    ReplyInfoObject(REPLY_GETTX, "", "a b c d e\nv1\n", "C-1", state, sent.Sink());
    EXPECT_EQ(sent.vec.size(), 2u);
}

TEST(InfoObject, RepeatedNamesRepeatTheObject)
{
    // A single awaited device with one repeat yields three texts: the object, a separate comma,
    // and the copy that closes the list.
    T_ReplyState state{1, 1, 1};
    Sent sent;
    ReplyInfoObject(REPLY_GETTX, "", "a b c d e\nv1\n", "A-1", state, sent.Sink());
    ASSERT_EQ(sent.vec.size(), 3u);
    EXPECT_EQ(sent.vec[0].substr(0, 3), "*bc");
    EXPECT_EQ(sent.vec[1], "*bc,");
    EXPECT_EQ(sent.vec[2].substr(0, 3), "0bc");
    EXPECT_EQ(state.u32RepeatCount, 0u);
    Json::Value js = Parse("{\"devices\":[" + Bodies(sent.vec));
    EXPECT_EQ(js["devices"].size(), 2u);

    // Still awaiting another device, after an earlier entry: the copies carry their own comma.
    state = T_ReplyState{2, 0, 2};
    sent.vec.clear();
    ReplyInfoObject(REPLY_GETRX, "", "", "R-1", state, sent.Sink());
    ASSERT_EQ(sent.vec.size(), 3u);
    for (const std::string& s : sent.vec)
    {
        EXPECT_EQ(s.substr(0, 4), "1bc,");
    }
}

TEST(InfoObject, Rq74sRepliesWithoutAnObjectLeaveNoStrayComma)
{
    const std::string strBad =
        "echo \"BEGIN==getrq74s\"; echo \"END==getrq74s\";\r\nBEGIN==getrq74s\r\nv1\r\nEND==getrq74s\r\n";
    // Two repeats are pending, but the reply yields no object.
    T_ReplyState state{1, 0, 2};
    Sent sent;
    ReplyRq74sObject(strBad, "RQ74S-1", state, sent.Sink());
    // Too few lines give no object and no comma, only the text closing the list. The pending
    // repeats are dropped.
    EXPECT_EQ(sent.vec, (Replies{"0bc\n\t]\n}\n"}));
    EXPECT_EQ(state.u32RepeatCount, 0u);
}

TEST(InfoObject, StatusObjectsAreJoinedByLeadingCommas)
{
    const std::string strEcho =
        "echo \"BEGIN==getstatus\"; echo \"name: X\"; kxstatus; echo \"END==getstatus\";\r\n";
    // Three devices are awaited, and the second field is 1, so the first object takes no comma.
    T_ReplyState state{3, 1, 0};
    Sent sent;
    ReplyStatusObject(strEcho + "BEGIN==getstatus\r\nname: A\r\nvideo: on\r\nEND==getstatus\r\n", "A", state,
                      sent.Sink());
    ReplyStatusObject(strEcho + "BEGIN==getstatus\r\nname: B\r\nEND==getstatus\r\n", "B", state, sent.Sink());
    ReplyStatusObject(strEcho + "BEGIN==getstatus\r\nnothing here\r\nEND==getstatus\r\n", "C", state,
                      sent.Sink());
    // Each "key: value" line becomes a member. B's object starts with a comma because A's came
    // first. C has no such line, so it adds no object, and its reply only closes the list.
    EXPECT_EQ(sent.vec, (Replies{"*bc{\"name\":\"A\",\"video\":\"on\"}\n", "*bc,\n{\"name\":\"B\"}\n",
                                 "0bc\n\t]\n}\n"}));
    Json::Value js = Parse("{\"devices status\":[" + Bodies(sent.vec));
    EXPECT_EQ(js["devices status"].size(), 2u);
}
