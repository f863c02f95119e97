// Device information and status objects: the reply parser cuts each device's output into words, lays
// them out as one JSON object of the "devices" (or "devices status") list, and spreads the objects,
// their repeated copies, the separating commas and the closing brackets over the reply datagrams.
#include "process.h"

#include "keyvaluejson.h"
#include "kxlog.h"
#include "textutils.h"

#include <algorithm>
#include <json/json.h>
#include <strings.h>

namespace
{
// Closes the device array and the outer object. It is appended only to the "0bc" datagram, which
// ends the list.
const char kListEnd[] = "\n\t]\n}\n";

// Splits the text with SplitWords and keeps the first i_nMax words. For example, 45 words with a
// limit of 40 keeps words 0 to 39, and a later Word lookup past 39 yields an empty string.
std::vector<std::string> CutWords(const std::string& i_strText, size_t i_nMax)
{
    std::vector<std::string> vecWords = SplitWords(i_strText);
    if (vecWords.size() > i_nMax)
    {
        vecWords.resize(i_nMax);
    }
    return vecWords;
}

// An index past the end gives an empty string. This is what lets every fixed-position lookup below
// run on short or missing output without a bounds check.
std::string Word(const std::vector<std::string>& i_vecWords, size_t i_nIndex)
{
    return i_nIndex < i_vecWords.size() ? i_vecWords[i_nIndex] : std::string();
}

// The device's tools print "n" for "no", and its seds may have turned an "n" inside a word into
// "false" ("falseull"): such a word gets its "n" back.
std::string FalseFix(std::string i_strWord)
{
    // A word that is exactly "false" is kept as it is; only longer words are patched.
    if (i_strWord == "false")
    {
        return i_strWord;
    }
    // Replaces each "false" with "n", one occurrence per pass. For example, "falseull" becomes
    // "null" and "afalsefalse" becomes "ann".
    for (size_t pos; (pos = i_strWord.find("false")) != std::string::npos;)
    {
        i_strWord.replace(pos, 5, "n");
    }
    return i_strWord;
}

// Any gateway word containing "false" anywhere is written as an empty string instead.
std::string Gateway(const std::string& i_strWord)
{
    return i_strWord.find("false") != std::string::npos ? std::string() : i_strWord;
}

// Removes the last i_nCount characters. A string no longer than i_nCount becomes empty: "ab\r"
// with 1 gives "ab", and "a" with 1 gives "".
std::string DropLast(const std::string& i_str, size_t i_nCount = 1)
{
    return i_str.size() > i_nCount ? i_str.substr(0, i_str.size() - i_nCount) : std::string();
}

// Produces a double-quoted JSON string literal with escapes applied, so any device text can go
// inside a field.
std::string Quote(const std::string& i_strValue)
{
    return Json::valueToQuotedString(i_strValue.c_str());
}

// Checks the JSON number grammar over the whole string: an optional '-', then a lone '0' or a
// digit run, an optional fraction and an optional exponent. "-0.5e+3" passes; "+1", "1." and "01"
// fail.
bool IsJsonNumber(const std::string& i_str)
{
    size_t i = 0, n = i_str.size();
    // Advances the shared index over a digit run and reports whether at least one digit was
    // consumed.
    auto digits = [&]()
    {
        size_t start = i;
        while (i < n && i_str[i] >= '0' && i_str[i] <= '9')
        {
            ++i;
        }
        return i > start;
    };
    if (i < n && i_str[i] == '-')
    {
        ++i;
    }
    // A leading '0' takes no further integer digits, so in "007" scanning stops at index 1 and the
    // final check fails.
    if (i < n && i_str[i] == '0')
    {
        ++i;
    }
    else if (!digits())
    {
        return false;
    }
    if (i < n && i_str[i] == '.')
    {
        ++i;
        if (!digits())
        {
            return false;
        }
    }
    if (i < n && (i_str[i] == 'e' || i_str[i] == 'E'))
    {
        ++i;
        if (i < n && (i_str[i] == '+' || i_str[i] == '-'))
        {
            ++i;
        }
        if (!digits())
        {
            return false;
        }
    }
    // Trailing characters, such as the "x" in "12x", make the whole word a non-number.
    return i == n;
}

// A raw field is written unchanged when it is a JSON number, true, false or null; an empty one is
// null, and any other text is written as a string so the object stays valid JSON.
std::string Raw(const std::string& i_strValue)
{
    // An empty or whitespace-only value becomes null.
    size_t b = i_strValue.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
    {
        return "null";
    }
    size_t e = i_strValue.find_last_not_of(" \t\r\n");
    // Whitespace is trimmed only for the test. A matching value is written with its surrounding
    // whitespace, which JSON allows between tokens: " 12\r" is written as is, while "on" becomes
    // "\"on\"".
    std::string strCore = i_strValue.substr(b, e - b + 1);
    if (strCore == "true" || strCore == "false" || strCore == "null" || IsJsonNumber(strCore))
    {
        return i_strValue;
    }
    return Quote(i_strValue);
}

// The hand-laid object: fields introduced by "\n\t\t\t" and separated by ",".
class CObjectText
{
  public:
    // Writes a key with its value as a quoted string.
    void String(const char* i_pszKey, const std::string& i_strValue)
    {
        Field(std::string("\"") + i_pszKey + "\":" + Quote(i_strValue));
    }
    // Writes a key with its value passed through Raw, so numbers and literals stay unquoted.
    void RawField(const char* i_pszKey, const std::string& i_strValue)
    {
        Field(std::string("\"") + i_pszKey + "\":" + Raw(i_strValue));
    }
    // The first field gets no comma. Each later field is preceded by ",", so the fields always
    // form a valid member list.
    void Field(const std::string& i_strText)
    {
        m_strFields += (m_strFields.empty() ? "" : ",") + std::string("\n\t\t\t") + i_strText;
    }
    // When i_bFirst is false, the object is prefixed by ",", which lets it follow an earlier
    // element of the device array in another datagram.
    std::string Text(bool i_bFirst) const
    {
        return (i_bFirst ? "" : ",") + std::string("\n\t\t{") + m_strFields + "\n\t\t}";
    }

  private:
    // Holds the accumulated field text, without the braces.
    std::string m_strFields;
};

// Writes the five network fields in a fixed order, all as strings.
void AddNetwork(CObjectText& io_obj, const std::string& i_strIpMode, const std::string& i_strIp,
                const std::string& i_strMask, const std::string& i_strMac, const std::string& i_strGateway)
{
    io_obj.String("ip_mode", i_strIpMode);
    io_obj.String("ip4addr", i_strIp);
    io_obj.String("netmask", i_strMask);
    io_obj.String("mac", i_strMac);
    io_obj.String("gateway", i_strGateway);
}

// The encoder settings of the kxconfig word layout (words 19 to 29 and 35).
void AddEncoder(CObjectText& io_obj, const std::vector<std::string>& i_vecWords)
{
    io_obj.String("sourcein", Word(i_vecWords, 19));
    io_obj.String("enc_rc_mode", Word(i_vecWords, 20));
    io_obj.String("profile", Word(i_vecWords, 35));
    // The eight raw settings come from words 21 to 28 in array order: i = 0 reads word 21 for
    // cbr_avg_bitrate, and i = 7 reads word 28 for enc_fps.
    const char* const apszRaw[] = {"cbr_avg_bitrate", "vbr_max_bitrate", "vbr_min_qp", "vbr_max_qp",
                                   "fixqp_iqp",       "fixqp_pqp",       "enc_gop",    "enc_fps"};
    for (size_t i = 0; i < 8; ++i)
    {
        io_obj.RawField(apszRaw[i], Word(i_vecWords, 21 + i));
    }
    io_obj.String("transport_type", Word(i_vecWords, 29));
}

std::string TxRxObject(bool i_bTx, const std::string& i_strOutput, const std::string& i_strName,
                       bool i_bFirst)
{
    CObjectText obj;
    obj.String("name", i_strName);
    // Counts spaces in all but the last character. Empty output counts 0, and any output with at
    // most 19 such spaces takes the short form.
    size_t nSpaces =
        i_strOutput.empty() ? 0 : size_t(std::count(i_strOutput.begin(), i_strOutput.end() - 1, ' '));
    if (nSpaces <= 19)
    {
        // Short form: address words, then the gateway and the version lines.
        std::vector<std::string> vecWords = SplitWords(i_strOutput);
        // When the fifth word still contains a newline, the gateway is the text before it and the
        // version is the line after it.
        std::string strFifth = Word(vecWords, 4), strGateway, strVersion;
        size_t nl = strFifth.find('\n');
        if (nl != std::string::npos)
        {
            strGateway = strFifth.substr(0, nl);
            std::string strRest = strFifth.substr(nl + 1);
            strVersion = strRest.substr(0, strRest.find('\n'));
        }
        else
        {
            strGateway = strFifth;
            std::string strSixth = Word(vecWords, 5);
            // Otherwise the version is the sixth word without its first two characters; a word of
            // two characters or fewer gives an empty version.
            strVersion = strSixth.size() > 2 ? strSixth.substr(2) : std::string();
        }
        // Both the version and the gateway lose their last character before being written.
        obj.String("version", DropLast(strVersion));
        AddNetwork(obj, Word(vecWords, 0), Word(vecWords, 1), Word(vecWords, 2), Word(vecWords, 3),
                   Gateway(DropLast(strGateway)));
        return obj.Text(i_bFirst);
    }
    // Line breaks become spaces so that the words of several lines are numbered as one sequence.
    // "\r\n" is replaced first so that it yields one space rather than two.
    std::string strFlat = ReplaceAll(ReplaceAll(ReplaceAll(i_strOutput, "\r\n", " "), "\n", " "), "\r", " ");
    std::vector<std::string> vecWords = CutWords(strFlat, 40);
    std::transform(vecWords.begin(), vecWords.end(), vecWords.begin(), FalseFix);
    // A receiver's kxconfig words come two places later than a transmitter's.
    size_t nShift = i_bTx ? 0 : 2;
    // For example, a receiver reads ip_mode from word 32 and the gateway from word 36, while a
    // transmitter reads them from words 30 and 34.
    obj.String("version", Word(vecWords, i_bTx ? 36 : 1));
    AddNetwork(obj, Word(vecWords, 30 + nShift), Word(vecWords, 31 + nShift), Word(vecWords, 32 + nShift),
               Word(vecWords, 33 + nShift), Gateway(Word(vecWords, 34 + nShift)));
    // hdcp is word 18 for a transmitter and word 20 for a receiver.
    obj.RawField("hdcp", Word(vecWords, 18 + nShift));
    size_t nEdid = i_bTx ? 37 : 38;
    // The edid field is written only when the word exists. The cap of 40 words keeps both index 37
    // and index 38 reachable.
    if (vecWords.size() > nEdid)
    {
        obj.String("edid", vecWords[nEdid]);
    }
    if (i_bTx)
    {
        AddEncoder(obj, vecWords);
        return obj.Text(i_bFirst);
    }
    obj.String("sourcein", Word(vecWords, 21));
    // The receiver's audio array holds a single lineout1 entry whose mute value is word 17.
    obj.Field("\"audio\":\n\t\t\t[\n\t\t\t\t{\n\t\t\t\t\t\"name\":\"lineout1\",\n\t\t\t\t\t\"mute\":" +
              Raw(Word(vecWords, 17)) + "\n\t\t\t\t}\n\t\t\t]");
    return obj.Text(i_bFirst);
}

std::string Mic(int i_nMic, const std::vector<std::string>& i_vecWords)
{
    // Mic n reads its gain from word 2n and its phantom setting from word 2n+1. For example, mic1
    // uses words 2 and 3, and mic6 uses words 12 and 13.
    size_t nGain = size_t(2 * i_nMic);
    return "{\n\t\t\t\t\t\"name\":\"mic" + std::to_string(i_nMic) +
           "\",\n\t\t\t\t\t\"gain\":" + Raw(Word(i_vecWords, nGain)) +
           ",\n\t\t\t\t\t\"phantom\":" + Raw(Word(i_vecWords, nGain + 1)) + "\n\t\t\t\t}";
}

std::string LineOut(int i_nLine, const std::vector<std::string>& i_vecWords)
{
    // Line-out n reads its volume from word 12+2n and its mute from the next word. For example,
    // lineout1 uses words 14 and 15, and lineout2 uses words 16 and 17. The volume goes through
    // GainToLevel and is inserted unquoted.
    size_t nVolume = size_t(12 + 2 * i_nLine);
    return "{\n\t\t\t\t\t\"name\":\"lineout" + std::to_string(i_nLine) +
           "\",\n\t\t\t\t\t\"volume\":" + GainToLevel(Word(i_vecWords, nVolume).c_str()) +
           ",\n\t\t\t\t\t\"mute\":" + Raw(Word(i_vecWords, nVolume + 1)) + "\n\t\t\t\t}";
}

// Audio devices: kxconfig words only, with microphone and line-out blocks.
std::string AudioObject(bool i_bZv31, const std::string& i_strOutput, const std::string& i_strName,
                        bool i_bFirst)
{
    // The limit of 36 words keeps word 35, the encoder profile, as the highest index read.
    std::vector<std::string> vecWords = CutWords(i_strOutput, 36);
    CObjectText obj;
    obj.String("name", i_strName);
    AddNetwork(obj, Word(vecWords, 30), Word(vecWords, 31), Word(vecWords, 32), Word(vecWords, 33),
               Gateway(Word(vecWords, 34)));
    std::string strBlocks;
    if (i_bZv31)
    {
        // mic_volume is word 0 converted by GainToLevel; mic_mute is word 1.
        obj.RawField("mic_volume", GainToLevel(Word(vecWords, 0).c_str()));
        obj.RawField("mic_mute", Word(vecWords, 1));
        for (int nMic = 1; nMic <= 6; ++nMic)
        {
            // Six mic blocks, each followed by a separator, then two line-out blocks. Their word
            // ranges (2 to 13 and 14 to 17) do not overlap.
            strBlocks += Mic(nMic, vecWords) + ",\n\t\t\t\t";
        }
        strBlocks += LineOut(1, vecWords) + ",\n\t\t\t\t" + LineOut(2, vecWords);
    }
    else
    {
        strBlocks = Mic(1, vecWords) + ",\n\t\t\t\t" + LineOut(1, vecWords);
    }
    // The audio array and the hdcp member (word 18) go in one Field call, so hdcp gets no separate
    // "\n\t\t\t" introduction.
    obj.Field("\"audio\":\n\t\t\t[\n\t\t\t\t" + strBlocks +
              "\n\t\t\t],\n\t\t\t\"hdcp\":" + Raw(Word(vecWords, 18)));
    AddEncoder(obj, vecWords);
    return obj.Text(i_bFirst);
}

// TQ74-family devices: astparam answers; an undefined parameter prints three words, the first quoted.
std::string Tq74Object(bool i_bTq74, const std::string& i_strOutput, const std::string& i_strName,
                       bool i_bFirst)
{
    std::vector<std::string> vecRaw = SplitWords(i_strOutput), vecWords;
    for (size_t i = 0; i < vecRaw.size() && vecWords.size() < 100; ++i)
    {
        // A quoted word marks an undefined parameter. The word and the two words after it become
        // one "not_defined" entry, and the output keeps at most 100 entries.
        if (vecRaw[i].find('"') != std::string::npos)
        {
            vecWords.push_back("not_defined");
            i += 2;
            continue;
        }
        vecWords.push_back(vecRaw[i]);
    }
    CObjectText obj;
    obj.String("name", i_strName);
    // The version is the first entry without its last two characters.
    obj.String("version", DropLast(Word(vecWords, 0), 2));
    // Here the gateway is entry 5 written as it is, without the "false" filter used for other
    // device kinds.
    AddNetwork(obj, Word(vecWords, 1), Word(vecWords, 2), Word(vecWords, 3), Word(vecWords, 4),
               Word(vecWords, 5));
    // Only a TQ74 has audio_input_type at entry 6, so its later fields sit one place further on.
    // videodetection, for example, is entry 7 on a TQ74 and entry 6 otherwise.
    size_t k = i_bTq74 ? 6 : 5;
    if (i_bTq74 && vecWords.size() > 6)
    {
        obj.String("audio_input_type", vecWords[6]);
    }
    if (vecWords.size() > k + 1 && vecWords[k + 1].size() > 2)
    {
        // After the last two characters are dropped, a case-insensitive "operating" prefix gives
        // "found"; anything else gives "lost".
        std::string strState = DropLast(vecWords[k + 1], 2);
        obj.String("videodetection", strncasecmp(strState.c_str(), "operating", 9) == 0 ? "found" : "lost");
    }
    if (vecWords.size() > k + 2 && !vecWords[k + 2].empty())
    {
        // Written as the string "true" when the entry begins with 'n', and "false" otherwise.
        obj.String("km_over_ip_enable", vecWords[k + 2][0] == 'n' ? "true" : "false");
    }
    if (vecWords.size() > k + 3 && !vecWords[k + 3].empty())
    {
        // Carriage returns and line feeds are stripped from the edid.
        obj.String("edid", RemoveChar(RemoveChar(vecWords[k + 3], '\r'), '\n'));
    }
    return obj.Text(i_bFirst);
}

std::string Rq315Object(const std::string& i_strOutput, const std::string& i_strName, bool i_bFirst)
{
    std::vector<std::string> vecWords = SplitWords(i_strOutput);
    // Words 1 to 34 are patched; word 0, which carries the version, is left as read.
    for (size_t i = 1; i < vecWords.size() && i < 35; ++i)
    {
        vecWords[i] = FalseFix(vecWords[i]);
    }
    std::string strFirst = Word(vecWords, 0);
    CObjectText obj;
    obj.String("name", i_strName);
    // The version is the first line of word 0, minus its last character.
    obj.String("version", DropLast(strFirst.substr(0, strFirst.find('\n'))));
    // The words are counted from 1 here: S31 is index 30.
    AddNetwork(obj, Word(vecWords, 30), Word(vecWords, 31), Word(vecWords, 32), Word(vecWords, 33),
               Gateway(Word(vecWords, 34)));
    obj.String("sourcein", Word(vecWords, 19));
    return obj.Text(i_bFirst);
}

// Sends one object of the list: with its remaining count while other devices are awaited, as the final
// reply with the list's end for the last one; copies owed for repeated names come with it, each after a
// comma of its own when the object carries none.
void SendListObject(const std::string& i_strObject, bool i_bFirst, T_ReplyState& io_state,
                    const ReplySink& i_fnReply)
{
    if (io_state.s32Count > 0)
    {
        // The tag carries the number of devices still awaited. For example, a count of 3 gives
        // "3bc", and every datagram for this object uses it.
        std::string strTag = std::to_string(io_state.s32Count) + "bc";
        i_fnReply(strTag + i_strObject);
        for (; io_state.u32RepeatCount > 0; --io_state.u32RepeatCount)
        {
            // A first object carries no leading comma, so each copy is preceded by a bare comma
            // datagram. A later object already starts with its own comma.
            if (i_bFirst)
            {
                i_fnReply(strTag + ",");
            }
            i_fnReply(strTag + i_strObject);
        }
    }
    else
    {
        // With nothing more awaited, the copies go out under "*bc" before the final datagram. The
        // comma follows each copy because the final object, which has no comma of its own, comes
        // after them.
        for (; io_state.u32RepeatCount > 0; --io_state.u32RepeatCount)
        {
            i_fnReply("*bc" + i_strObject);
            if (i_bFirst)
            {
                i_fnReply("*bc,");
            }
        }
        i_fnReply("0bc" + i_strObject + kListEnd);
    }
    // Clearing the flag makes every later object start with a comma.
    io_state.s16First = 0;
}
} // namespace

std::string BuildInfoObject(E_ReplyTag i_eTag, const std::string& i_strOutput, const std::string& i_strName,
                            bool i_bFirst)
{
    // An unknown tag yields an empty string.
    switch (i_eTag)
    {
    case REPLY_GETTX:
    case REPLY_GETRX:
        return TxRxObject(i_eTag == REPLY_GETTX, i_strOutput, i_strName, i_bFirst);
    case REPLY_GETZV31:
    case REPLY_GETSV52:
        return AudioObject(i_eTag == REPLY_GETZV31, i_strOutput, i_strName, i_bFirst);
    case REPLY_GETTQ74:
    case REPLY_GETRQ387:
        return Tq74Object(i_eTag == REPLY_GETTQ74, i_strOutput, i_strName, i_bFirst);
    case REPLY_GETRQ315:
        return Rq315Object(i_strOutput, i_strName, i_bFirst);
    default:
        return "";
    }
}

std::string GetEnclosedPart(const std::string& i_strText, const std::string& i_strBegin,
                            const std::string& i_strEnd)
{
    // The begin marker is searched for only after the first end marker. The text returned is from
    // the line after the begin marker up to the next end marker, with its final newline kept. For
    // example, "END==x BEGIN==x ok\nA\nB\nEND==x" gives "A\nB\n". Any missing piece gives "".
    size_t posEcho = i_strText.find(i_strEnd);
    if (posEcho == std::string::npos)
    {
        return "";
    }
    size_t posBegin = i_strText.find(i_strBegin, posEcho + i_strEnd.size());
    if (posBegin == std::string::npos)
    {
        return "";
    }
    size_t posNl = i_strText.find('\n', posBegin + i_strBegin.size());
    if (posNl == std::string::npos)
    {
        return "";
    }
    size_t posEnd = i_strText.find(i_strEnd, posNl + 1);
    if (posEnd == std::string::npos)
    {
        return "";
    }
    return i_strText.substr(posNl + 1, posEnd - posNl - 1);
}

std::string BuildRq74sObject(const std::string& i_strText, const std::string& i_strName)
{
    std::string strPart = GetEnclosedPart(i_strText, "BEGIN==getrq74s", "END==getrq74s");
    LOG_INFO("got rsp <%s>", strPart.c_str());
    std::vector<std::string> vecLines = SplitWords(RemoveChar(strPart, '\r'), "\n");
    // Anything other than six lines gives an empty string, which the caller treats as a device not
    // listed.
    if (vecLines.size() != 6)
    {
        return "";
    }
    Json::Value jsObject(Json::objectValue);
    const char* const apszKeys[] = {"version", "ip_mode", "ip4addr", "netmask", "mac", "gateway"};
    for (size_t i = 0; i < 6; ++i)
    {
        // The six lines fill version, ip_mode, ip4addr, netmask, mac and gateway, in that order
        // and unchanged.
        jsObject[apszKeys[i]] = vecLines[i];
    }
    jsObject["name"] = i_strName;
    Json::FastWriter writer;
    // FastWriter writes one line ending in "\n", which is turned into "\r\n" here.
    return ReplaceAll(writer.write(jsObject), "\n", "\r\n");
}

void ReplyInfoObject(E_ReplyTag i_eTag, const std::string& i_strText, const std::string& i_strOutput,
                     const std::string& i_strName, T_ReplyState& io_state, const ReplySink& i_fnReply)
{
    if (i_eTag == REPLY_GETRQ387)
    {
        LOG_INFO("rq387 aTempBuf <%s>", i_strText.c_str());
    }
    // When LowerCount returns false, the object is neither built nor sent, and the repeat count is
    // left as it is.
    if (!LowerCount(io_state.s32Count))
    {
        LOG_WARN("information of <%s> comes when no answer is awaited; dropped", i_strName.c_str());
        return;
    }
    // The flag decides both the object's leading comma and the comma handling for its copies.
    bool bFirst = io_state.s16First != 0;
    SendListObject(BuildInfoObject(i_eTag, i_strOutput, i_strName, bFirst), bFirst, io_state, i_fnReply);
}

void ReplyStatusObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                       const ReplySink& i_fnReply)
{
    std::string strPart = GetEnclosedPart(i_strText, "BEGIN==getstatus", "END==getstatus");
    LOG_INFO("got rsp <%s>", strPart.c_str());
    // The count is lowered whether or not the status can be read, so an unreadable device still
    // counts toward closing the list.
    LowerCount(io_state.s32Count);
    std::string strJson;
    // An empty part, or text that MakeKeyValueJson rejects, sends nothing for this device.
    if (!strPart.empty() && MakeKeyValueJson(strPart, strJson))
    {
        // Objects are joined by a leading ",": a device that prints nothing leaves no stray comma.
        i_fnReply("*bc" + std::string(io_state.s16First != 0 ? "" : ",\n") + strJson);
        io_state.s16First = 0;
    }
    else
    {
        LOG_WARN("status of <%s> holds no key: value line", i_strName.c_str());
    }
    // The list end goes out as its own "0bc" datagram once no device is awaited.
    if (io_state.s32Count == 0)
    {
        i_fnReply(std::string("0bc") + kListEnd);
    }
}

void ReplyRq74sObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                      const ReplySink& i_fnReply)
{
    // The count is lowered before building, so a failed build still moves the list toward its end.
    LowerCount(io_state.s32Count);
    std::string strObject = BuildRq74sObject(i_strText, i_strName);
    bool bFirst = io_state.s16First != 0;
    if (strObject.empty())
    {
        // Nothing to list, nor to repeat.
        LOG_WARN("information of <%s> is not six lines; not listed", i_strName.c_str());
        // The repeat count is cleared here so that copies owed for this name are not sent along
        // with the next device's object.
        io_state.u32RepeatCount = 0;
        if (io_state.s32Count == 0)
        {
            i_fnReply(std::string("0bc") + kListEnd);
        }
        return;
    }
    // The JSON writer adds no separator, unlike CObjectText::Text, so the comma is prefixed here.
    if (!bFirst)
    {
        strObject = "," + strObject;
    }
    SendListObject(strObject, bFirst, io_state, i_fnReply);
}
