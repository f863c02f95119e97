// The log line writers put in place of log4cpp's own after configuration: a layout that makes the same
// bytes as log4cpp's PatternLayout for the patterns the programs use, with the time stamp formatted once
// a second, and a rolling file that appends each line with one write instead of a write and a seek.
#ifndef KXLOGWRITER_H
#define KXLOGWRITER_H

#include <log4cpp/Category.hh>
#include <log4cpp/Layout.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/RollingFileAppender.hh>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kxlog
{
// PatternLayout's bytes for patterns made of text, "%d" (with or without a time format in braces,
// "%l" for milliseconds), "%p", "%m", "%n" and "%%".
class CLineLayout : public log4cpp::Layout
{
  public:
    // Null when the pattern holds anything else (width modifiers, other conversions): such a pattern
    // stays with PatternLayout.
    static std::unique_ptr<CLineLayout> Create(const std::string& i_strPattern);

    std::string format(const log4cpp::LoggingEvent& i_stEvent) override;
    // Appends the line to the text (any thread).
    void AppendTo(const log4cpp::LoggingEvent& i_stEvent, std::string& io_strLine);

  private:
    enum E_Part
    {
        PART_TEXT,
        PART_TIME,
        PART_PRIORITY,
        PART_MESSAGE,
    };
    struct T_Part
    {
        E_Part ePart;
        std::string strText; // PART_TEXT: the text; PART_TIME: its format
    };
    // One time stamp format, split at its "%l", with its text for the second last seen.
    struct T_Time
    {
        std::string strBefore;
        std::string strAfter;
        bool bMillis = false;
        time_t tSecond = -1;
        std::string strBeforeText;
        std::string strAfterText;
        bool bFits = false; // false: log4cpp's 100-character buffer would not hold the stamp
    };

    explicit CLineLayout(const std::string& i_strPattern);
    bool Parse(const std::string& i_strPattern);
    // Under m_mtxTime.
    void AppendTime(T_Time& io_stTime, const log4cpp::LoggingEvent& i_stEvent, std::string& io_strLine);

    std::vector<T_Part> m_vecParts;
    std::vector<T_Time> m_vecTimes; // one per PART_TIME, in order
    std::mutex m_mtxTime;
    log4cpp::PatternLayout m_objFallback; // for a stamp longer than log4cpp's buffer
};

// A rolling file like log4cpp's RollingFileAppender (same file, size limit and backup names), that
// counts the bytes it appends instead of seeking to the end after every line. The file is opened for
// appending, so another writer of the same file cannot be overwritten; the count is set right from the
// file once a second and before a roll-over, so such a writer only delays a roll-over by that much.
class CRollingFile : public log4cpp::RollingFileAppender
{
  public:
    CRollingFile(const std::string& i_strName, const std::string& i_strFileName, size_t i_uMaxFileSize,
                 unsigned int i_uMaxBackupIndex, bool i_bAppend, mode_t i_uMode);

    void setLayout(log4cpp::Layout* i_pLayout = nullptr) override;
    void rollOver() override;
    bool reopen() override;

  protected:
    void _append(const log4cpp::LoggingEvent& i_stEvent) override;

  private:
    // The file's size from the descriptor.
    void ReadSize();
    // The file could not be opened again after a roll-over (no descriptor free, say): each later line
    // tries to, and the first line written after tells how many were lost. False while it still fails.
    bool OpenAgain(const log4cpp::LoggingEvent& i_stEvent);
    void Format(const log4cpp::LoggingEvent& i_stEvent, std::string& o_strLine);

    std::mutex m_mtx;
    CLineLayout* m_pLineLayout; // the layout when it is ours; null otherwise
    std::string m_strLine;      // under m_mtx
    size_t m_uSize;             // under m_mtx
    time_t m_tSizeRead;         // under m_mtx
    size_t m_uLost;             // lines lost while the file was closed (under m_mtx)
};

// Puts CLineLayout in place of every PatternLayout of the category's appenders whose pattern it makes,
// and CRollingFile in place of a RollingFileAppender that no other category shares.
void UseOwnWriters(log4cpp::Category& io_objCategory);
} // namespace kxlog

#endif
