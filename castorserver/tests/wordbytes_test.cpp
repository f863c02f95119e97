// Words of any bytes in the wall and scene commands: the lists answer them as any name they do not
// find, the forms that store a name refuse them.
#include "handlerrun.h"
#include "scenestores_fixture.h"

namespace
{
// Runs each command template once with a plain word that names nothing, as the baseline, and then
// once per odd word, comparing every odd run with that baseline or with a refusal.
class WordBytesTest : public SceneStoresTest
{
  protected:
    // The template with each "<w>" replaced by the word and the fixture's device keys expanded.
    std::string Fill(const std::string& i_strTemplate, const std::string& i_strWord)
    {
        // Device keys are expanded in the template before any word goes in, so key-like text
        // inside a word is never expanded.
        std::string strText = D(i_strTemplate);
        for (size_t uPos = strText.find("<w>"); uPos != std::string::npos; uPos = strText.find("<w>", uPos))
        {
            strText.replace(uPos, 3, i_strWord);
            // Searching on from past the inserted word keeps a word that itself holds "<w>" from
            // being replaced again, so the loop always ends.
            uPos += i_strWord.size();
        }
        return strText;
    }
};

// Words no stored file could carry as typed.
const std::vector<std::string> s_vecOddWords = {
    "\xff\xfe", "\xc0\xaf",  "a\xe5\x8c", "\xe5\x8c\x97\x9f",  "\xed\xa0\x80", "\xf4\x90\x80\x80", // no UTF-8
    "\xc2\x80", "n\xc2\x85", "\xc2\x9f",  "b\xc3\xbc\xc2\x9f", // U+0080-U+009F
    "a\x01",    "a\x7f",     "L\tx",      "\xef\xbf\xbe",      // other controls, U+FFFE
};

struct T_FormCase
{
    std::string strCmd; // "<w>" stands for the word
    std::string strRsp; // the reply to a plain word, "<w>" for the word
};

TEST_F(WordBytesTest, ListsAnswerWordsOfAnyBytesAsNamesTheyDoNotFind)
{
    // Each reply is the one a name that is not found gets; a "<w>" in it means the reply echoes
    // the word back as typed.
    const std::vector<T_FormCase> vecCases = {
        {"vw get <w>", "Video wall information:\r\n"},
        {"vw getsource <w>", "Video wall source information:\r\n"},
        {"scene get <w>", "scene list:\r\n S"},
        {"vscene get <w>", "vscene list:\r\n"},
        {"vscene getjson <w>", "vscene json string:\r\n[ null ]\r\n"},
        {"vscene layout getjson <w> L", "vscene layout getjson <w> L failure: <w> does not exist"},
        {"zone get <w>", "zone json string:\r\n[ null ]\r\n"},
        {"prescene get <w>", "prescene info:\r\n"},
        {"preset get <w>", "preset info:\r\n"},
        {"mscene get <w>", "mscene list:\r\n"},
        {"mscene getjson <w>", "mscene json string:\r\n[ null ]\r\n"},
        {"wscene get <w>", "wscene list:\r\n W1"},
        {"wscene getjson <w>", "wscene json string:\r\n[ null ]\r\n"},
        {"wscene2 get <w>", "wscene2 list:\r\n W2"},
        {"wscene2 getjson <w>", "wscene2 json string:\r\n[ null ]\r\n"},
    };
    for (const T_FormCase& stCase : vecCases)
    {
        const T_Run stPlain = RunCmd(Fill(stCase.strCmd, "nosuch"));
        EXPECT_EQ(Fill(stCase.strRsp, "nosuch"), stPlain.strRsp) << stCase.strCmd;
        for (const std::string& strWord : s_vecOddWords)
        {
            const std::string strCmd = Fill(stCase.strCmd, strWord);
            const T_Run stRun = RunCmd(strCmd);
            EXPECT_EQ(Fill(stCase.strRsp, strWord), stRun.strRsp) << strCmd;
            // The result code is taken from the "nosuch" run rather than fixed, so the odd words
            // only have to match whatever a missing name yields.
            EXPECT_EQ(stPlain.u32Result, stRun.u32Result) << strCmd;
            // Lookups must hand nothing on and leave the stores unchanged, whatever the bytes of
            // the word.
            EXPECT_TRUE(stRun.vecSent.empty()) << strCmd;
            EXPECT_FALSE(stRun.bChanged) << strCmd;
        }
    }
}

TEST_F(WordBytesTest, FormsThatStoreANameRefuseWordsOfOtherBytes)
{
    const std::vector<T_FormCase> vecCases = {
        {"vw add <w> 1 1 {TX}", "videowall item <w> create and assign {TX} to it"},
        {"vscene window open V O SC <w> 0 0 960 540 {TX}",
         "vscene window open V O SC <w> 0 0 960 540 {TX} success"},
        {"wscene vscreen open W1 <w> 0 0 1920 1080 {TX}",
         "wscene vscreen open W1 <w> 0 0 1920 1080 {TX} success"},
        {"wscene2 window open W2 <w> 0 0 1 1 {TX2}", "wscene2 window open W2 <w> 0 0 1 1 {TX2} success"},
    };
    for (const T_FormCase& stCase : vecCases)
    {
        const T_Run stPlain = RunCmd(Fill(stCase.strCmd, "nosuch"));
        EXPECT_EQ(Fill(stCase.strRsp, "nosuch"), stPlain.strRsp) << stCase.strCmd;
        // The plain word must be stored, which shows each form accepts a new name before the odd
        // words are tried.
        EXPECT_TRUE(stPlain.bChanged) << stCase.strCmd;
        // LoadStores runs between the plain run, which changed the stores, and the odd-word runs.
        LoadStores();
        for (const std::string& strWord : s_vecOddWords)
        {
            const std::string strCmd = Fill(stCase.strCmd, strWord);
            const T_Run stRun = RunCmd(strCmd);
            // Any odd word turns the whole command into "unknown command", with nothing sent and
            // nothing stored, where the plain word succeeded.
            EXPECT_EQ("unknown command", stRun.strRsp) << strCmd;
            EXPECT_TRUE(stRun.vecSent.empty()) << strCmd;
            EXPECT_FALSE(stRun.bChanged) << strCmd;
        }
    }
}
} // namespace
