// Device report messages for tests and benchmarks, written from the message layout (never through the
// report parser or writer under test): six big-endian header words (total length, message id,
// sequence, version and the two source numbers), then the body of strings and single bytes.
#ifndef KXTEST_REPORTMSG_H
#define KXTEST_REPORTMSG_H

#include <cstdint>
#include <string>

namespace kxtest
{
// One big-endian 32-bit word.
inline std::string PutBe32(uint32_t i_u32)
{
    return std::string{char(i_u32 >> 24), char(i_u32 >> 16), char(i_u32 >> 8), char(i_u32)};
}

// A string of the body: its length word (text length + 4), then the text.
inline std::string ReportString(const std::string& i_strText)
{
    return PutBe32(uint32_t(i_strText.size() + 4)) + i_strText;
}

inline std::string ReportByte(int i_nValue)
{
    return std::string(1, char(i_nValue));
}

// The header (sequence and source numbers 0) followed by the body.
inline std::string ReportMessage(uint32_t i_u32Id, const std::string& i_strBody, uint32_t i_u32Version = 0)
{
    return PutBe32(uint32_t(24 + i_strBody.size())) + PutBe32(i_u32Id) + PutBe32(0) + PutBe32(i_u32Version) +
           PutBe32(0) + PutBe32(0) + i_strBody;
}

// A device list (id 0x1A01): one string, "devicelist is <name>@<ip>@<alias>@ ... \n".
inline std::string DeviceListReport(const std::string& i_strText)
{
    return ReportMessage(0x1A01, ReportString(i_strText));
}

// Serial data of a device (id 0x2001): its name, the content format (0 ascii, 1 hex) and the content.
inline std::string SerialReport(const std::string& i_strName, int i_nFormat, const std::string& i_strData,
                                uint32_t i_u32Version = 0)
{
    return ReportMessage(0x2001, ReportString(i_strName) + ReportByte(i_nFormat) + ReportString(i_strData),
                         i_u32Version);
}
} // namespace kxtest

#endif
