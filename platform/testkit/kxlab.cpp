// kxlab: runs the system in a lab for a person (or a pipe): starts the programs of the build tree and
// the simulated devices from program lists, then sends each command line read from stdin through the
// Telnet front end on 127.0.0.1:23000 and prints the replies and events.
#include "kxtest.h"

#include <readline/history.h>
#include <readline/readline.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kxtest;

namespace
{
const uint16_t kFrontPort = 23000;
const Ms kReplyTimeout(15000);
const Ms kDevicesTimeout(30000);
const size_t kLogLines = 200;
const char* const kProbeExample = "platform/testkit/lab.d/probe-example.json";
const char* const kKeyFile = "/usr/local/etc/key1.conf"; // the agent's keypad 1
const char* const kDotCommands =
    "dot commands: .ps (the programs), .log NAME [N] [all] (a program's output and log file, last 200 lines "
    "or all; N: the Nth of several), .key CODE [MS] (press or hold a panel key), .panel (the panel's "
    "lights), .probe [FILE] [-l] (run probeclient's test cases against the front end), .put FILE [NAME] "
    "(copy a file into the web root), .quit (stop the lab)";

// Set by Ctrl-C at the prompt; a wait for a reply or for probeclient ends when it is set.
volatile sig_atomic_t g_bInterrupted = 0;
int g_nInterruptWakeFd = -1;

void OnInterrupt(int)
{
    g_bInterrupted = 1;
    if (g_nInterruptWakeFd >= 0 && write(g_nInterruptWakeFd, "x", 1) < 0)
    {
        // The pipe is full: the main thread is already woken.
    }
}

struct Program
{
    std::string strName;
    std::vector<std::string> vecArgs;
    bool bDeviceSide = false;
    std::unique_ptr<Process> proc;
    bool bReportedEnd = false;
};

struct Options
{
    // Program list lines in the order given, with where each comes from. Read before the lab hides
    // the host's /tmp.
    std::vector<std::pair<std::string, std::string>> vecLines;
    bool bConfig = true;
};

// Splits a line into words; double quotes keep blanks inside a word.
std::vector<std::string> Words(const std::string& i_strLine)
{
    std::vector<std::string> vec;
    std::string strWord;
    bool bQuoted = false, bInWord = false;
    for (char c : i_strLine)
    {
        if (c == '"')
        {
            bQuoted = !bQuoted;
            bInWord = true;
        }
        else if (!bQuoted && (c == ' ' || c == '\t'))
        {
            if (bInWord)
                vec.push_back(strWord);
            strWord.clear();
            bInWord = false;
        }
        else
        {
            strWord.push_back(c);
            bInWord = true;
        }
    }
    if (bInWord)
        vec.push_back(strWord);
    return vec;
}

std::string Expand(std::string i_str)
{
    const std::pair<const char*, std::string> vars[] = {
        {"@WEBROOT@", WebRoot()},         {"@SOURCE@", SourceDir()},      {"@BUILD@", BuildDir()},
        {"@PROGRAMADDR@", ProgramAddr()}, {"@DEVICEADDR@", DeviceAddr()}, {"@SUBNET@", SubnetPrefix()}};
    for (const auto& var : vars)
        for (size_t pos; (pos = i_str.find(var.first)) != std::string::npos;)
            i_str.replace(pos, std::strlen(var.first), var.second);
    return i_str;
}

class Lab
{
  public:
    // One line of a program list; false on a line that cannot be understood.
    bool RunLine(const std::string& i_strLine, const std::string& i_strWhere)
    {
        std::vector<std::string> words = Words(i_strLine.substr(0, i_strLine.find('#')));
        if (words.empty())
            return true;
        for (std::string& w : words)
            w = Expand(w);
        const std::string strVerb = words[0];
        words.erase(words.begin());
        if ((strVerb == "start" || strVerb == "device") && !words.empty())
            return StartProgram(words, strVerb == "device");
        if (strVerb == "waittcp" && words.size() == 1)
            return WaitTcp(words[0]);
        if (strVerb == "address" && words.size() == 1)
            return DeviceSide::AddAddress(words[0]);
        if (strVerb == "waitpath" && words.size() == 1)
            return WaitPath(words[0]);
        Say(i_strWhere + ": cannot understand \"" + i_strLine + "\"");
        return false;
    }

    bool HasProgram(const std::string& i_strName) const
    {
        return std::any_of(m_vecPrograms.begin(), m_vecPrograms.end(),
                           [&](const Program& p) { return p.strName == i_strName; });
    }

    void ReportEnded()
    {
        for (Program& p : m_vecPrograms)
            if (!p.bReportedEnd && !p.proc->Running())
            {
                p.bReportedEnd = true;
                Say(p.strName + " ended with status " + std::to_string(p.proc->Wait(Ms(0))) +
                    "; its output:\n" + Tail(p.proc->Output()));
            }
    }

    void List()
    {
        for (Program& p : m_vecPrograms)
            Say(p.strName + (p.bDeviceSide ? " (device side)" : "") + " pid " +
                std::to_string(p.proc->Pid()) + (p.proc->Running() ? " running" : " ended"));
    }

    // The last output line of the program that begins with the prefix; "" when none.
    std::string LastLine(const std::string& i_strName, const std::string& i_strPrefix)
    {
        for (Program& p : m_vecPrograms)
            if (p.strName == i_strName)
            {
                std::string strOut = "\n" + p.proc->Output();
                size_t pos = strOut.rfind("\n" + i_strPrefix);
                return pos == std::string::npos
                           ? ""
                           : strOut.substr(pos + 1, strOut.find('\n', pos + 1) - pos - 1);
            }
        return "";
    }

    // The simulated devices castorserver announces ("notify endpoint +"): the legacy devices and, through
    // the Quillon Control Server, the chip devices (one device per program).
    size_t DeviceCount() const
    {
        return static_cast<size_t>(std::count_if(m_vecPrograms.begin(), m_vecPrograms.end(),
                                                 [](const Program& p) {
                                                     return p.bDeviceSide && (p.strName == "legacydevice" ||
                                                                              p.strName == "chipdevice");
                                                 }));
    }

    // Shows the captured output of every program of that name (or only the i_nWhich-th, from 1) and its
    // log file /tmp/NAME.log in the lab, each cut to its last kLogLines lines unless i_bAll.
    void ShowLog(const std::string& i_strName, size_t i_nWhich, bool i_bAll)
    {
        std::vector<Program*> vec;
        for (Program& p : m_vecPrograms)
            if (p.strName == i_strName)
                vec.push_back(&p);
        if (vec.empty())
        {
            Say("no program " + i_strName);
            return;
        }
        if (i_nWhich > vec.size())
        {
            Say("there " + std::string(vec.size() == 1 ? "is " : "are ") + std::to_string(vec.size()) + " " +
                i_strName);
            return;
        }
        for (size_t i = 0; i < vec.size(); ++i)
        {
            if (i_nWhich != 0 && i + 1 != i_nWhich)
                continue;
            const Program& p = *vec[i];
            std::cout << "--- " << p.strName
                      << (vec.size() > 1 ? " " + std::to_string(i + 1) + " of " + std::to_string(vec.size())
                                         : "")
                      << " (pid " << p.proc->Pid() << (p.bDeviceSide ? ", device side" : "") << "): output\n"
                      << LastLines(p.proc->Output(), i_bAll);
        }
        // One log file per program name, shown once.
        const std::string strFile = "/tmp/" + i_strName + ".log";
        std::error_code ec;
        if (fs::is_regular_file(strFile, ec))
            std::cout << "--- " << strFile << "\n" << LastLines(ReadFile(strFile), i_bAll);
        std::cout << std::flush;
    }

    void StopAll()
    {
        // Last started first: clients before the servers they use.
        while (!m_vecPrograms.empty())
            m_vecPrograms.pop_back();
    }

    static void Say(const std::string& i_strText) { std::cerr << "kxlab: " << i_strText << std::endl; }

  private:
    static std::string LastLines(const std::string& i_strText, bool i_bAll)
    {
        if (i_bAll)
            return i_strText;
        size_t pos = i_strText.size();
        // A last line without its end counts as a line.
        if (pos > 0 && i_strText[pos - 1] == '\n')
            --pos;
        for (size_t n = 0; n < kLogLines; ++n)
        {
            pos = pos == 0 ? std::string::npos : i_strText.rfind('\n', pos - 1);
            if (pos == std::string::npos)
                return i_strText;
        }
        return "... (the last " + std::to_string(kLogLines) + " lines; \"all\" shows every line)\n" +
               i_strText.substr(pos + 1);
    }

    static std::string Tail(const std::string& i_strText)
    {
        return i_strText.size() > 2000 ? "..." + i_strText.substr(i_strText.size() - 2000) : i_strText;
    }

    bool StartProgram(std::vector<std::string> io_words, bool i_bDeviceSide)
    {
        // NAME=VALUE words before the program set its environment.
        std::map<std::string, std::string> env;
        while (!io_words.empty() && io_words[0].find('=') != std::string::npos && io_words[0].find('/') != 0)
        {
            env[io_words[0].substr(0, io_words[0].find('='))] = io_words[0].substr(io_words[0].find('=') + 1);
            io_words.erase(io_words.begin());
        }
        if (io_words.empty())
            return false;
        std::string strName = fs::path(io_words[0]).filename().string();
        std::string strPath =
            io_words[0].find('/') == std::string::npos ? ProgramPath(io_words[0]) : io_words[0];
        m_bLastStarted = false;
        if (strPath.empty())
        {
            Say(strName + " is not built, skipped");
            return true;
        }
        io_words[0] = strPath;
        std::unique_ptr<Process> proc =
            i_bDeviceSide ? DeviceSide::Start(io_words, env) : Start(io_words, env);
        if (!proc)
            return false;
        Say("started " + strName + (i_bDeviceSide ? " on the device side" : "") + " (pid " +
            std::to_string(proc->Pid()) + ")");
        m_vecPrograms.push_back(Program{strName, io_words, i_bDeviceSide, std::move(proc), false});
        m_bLastStarted = true;
        return true;
    }

    bool WaitTcp(const std::string& i_strPort)
    {
        if (!m_bLastStarted)
            return true;
        Tcp tcp;
        if (tcp.ConnectRetry("127.0.0.1", static_cast<uint16_t>(std::atoi(i_strPort.c_str())), Ms(15000)))
            return true;
        Say("nothing listens on 127.0.0.1:" + i_strPort + " after 15 s");
        return false;
    }

    // Waits for a path (a device link such as the panel's serial line) made by the program started last.
    bool WaitPath(const std::string& i_strPath)
    {
        if (!m_bLastStarted || WaitFor([&] { return FileExists(i_strPath); }, Ms(10000)))
            return true;
        Say(i_strPath + " did not appear within 10 s");
        return false;
    }

    std::vector<Program> m_vecPrograms;
    bool m_bLastStarted = false;
};

// Where replies and events are printed. While the prompt of the line editor is on the screen, the
// reader thread only queues them and wakes the main thread, which prints them above the prompt and
// redraws the line being typed.
class Screen
{
  public:
    Screen()
    {
        if (pipe2(m_aWake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_aWake[0] = m_aWake[1] = -1;
    }

    ~Screen()
    {
        for (int fd : m_aWake)
            if (fd >= 0)
                close(fd);
    }

    void Show(const std::string& i_strText)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_bPromptShown)
        {
            std::cout << i_strText << std::endl;
            return;
        }
        m_queue.push_back(i_strText);
        if (write(m_aWake[1], "x", 1) < 0)
        {
            // The pipe is full: the main thread is already woken.
        }
    }

    // Texts queued while the prompt was shown; from now on texts are printed at once unless
    // i_bPromptShown.
    std::deque<std::string> SetPromptShown(bool i_bPromptShown)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bPromptShown = i_bPromptShown;
        char buf[64];
        while (read(m_aWake[0], buf, sizeof(buf)) > 0)
        {
        }
        std::deque<std::string> queue;
        queue.swap(m_queue);
        return queue;
    }

    int WakeFd() const { return m_aWake[0]; }
    int WakeWriteFd() const { return m_aWake[1]; }

  private:
    std::mutex m_mtx;
    bool m_bPromptShown = false;
    std::deque<std::string> m_queue;
    int m_aWake[2];
};

// Reads the front end: replies are handed to the prompt, events ("notify ...") shown at once. Keeps
// the names of the devices the events announce ("notify endpoint + NAME..." and "- NAME...").
class FrontEnd
{
  public:
    explicit FrontEnd(Screen& io_screen) : m_screen(io_screen) {}

    bool Open()
    {
        if (!m_tcp.ConnectRetry("127.0.0.1", kFrontPort, Ms(10000)))
            return false;
        std::string strGreeting;
        if (!m_tcp.ReadUntil("welcome to use vemo system", &strGreeting, Ms(5000)))
            return false;
        m_reader = std::thread([this] { Read(); });
        return true;
    }

    ~FrontEnd()
    {
        m_bStop = true;
        if (m_reader.joinable())
            m_reader.join();
    }

    enum class Answer
    {
        Replied,
        None,       // no reply in time, or the front end closed
        Interrupted // Ctrl-C ended the wait
    };

    // Sends one command line and waits for its reply, which the reader prints.
    Answer Ask(const std::string& i_strLine)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        unsigned u32Before = m_u32Replies;
        if (!m_tcp.Send(i_strLine + "\r\n"))
            return Answer::None;
        const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
        while (m_u32Replies == u32Before && !m_bClosed)
        {
            if (g_bInterrupted)
                return Answer::Interrupted;
            if (std::chrono::steady_clock::now() >= deadline)
                return Answer::None;
            m_cv.wait_for(lock, Ms(50));
        }
        return m_bClosed ? Answer::None : Answer::Replied;
    }

    void AddDevices(const std::vector<std::string>& i_vecNames)
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_setDevices.insert(i_vecNames.begin(), i_vecNames.end());
        m_cv.notify_all();
    }

    // Waits (bounded) until at least that many devices are known; returns how many are, their names
    // in o_pstrNames.
    size_t WaitDevices(size_t i_nCount, Ms i_Timeout, std::string* o_pstrNames)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        m_cv.wait_for(lock, i_Timeout, [&] { return m_setDevices.size() >= i_nCount || m_bClosed; });
        o_pstrNames->clear();
        for (const std::string& strName : m_setDevices)
            *o_pstrNames += (o_pstrNames->empty() ? "" : " ") + strName;
        return m_setDevices.size();
    }

  private:
    void Read()
    {
        std::string strBuf;
        while (!m_bStop)
        {
            std::string strMore = m_tcp.ReadSome(Ms(200));
            if (strMore.empty())
            {
                if (FrontClosed())
                    return;
                continue;
            }
            strBuf += strMore;
            // Each reply and event ends with "\r\n\r\n"; an empty reply is that alone. Line ends left
            // over by a text that ended with one belong to no text.
            for (size_t pos; (pos = strBuf.find("\r\n\r\n")) != std::string::npos;)
            {
                std::string strText = strBuf.substr(0, pos);
                strBuf.erase(0, pos + 4);
                strText.erase(0, strText.find_first_not_of("\r\n"));
                Print(strText);
            }
        }
    }

    bool FrontClosed()
    {
        char c;
        if (recv(m_tcp.Fd(), &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bClosed = true;
        m_cv.notify_all();
        return true;
    }

    void Print(std::string i_strText)
    {
        for (size_t pos; (pos = i_strText.find("\r\n")) != std::string::npos;)
            i_strText.replace(pos, 2, "\n");
        std::lock_guard<std::mutex> lock(m_mtx);
        m_screen.Show(i_strText);
        if (i_strText.rfind("notify", 0) == 0)
        {
            NoteEndpoints(i_strText);
            return;
        }
        ++m_u32Replies;
        m_cv.notify_all();
    }

    void NoteEndpoints(const std::string& i_strEvent)
    {
        std::istringstream in(i_strEvent);
        std::string strNotify, strWhat, strSign, strName;
        in >> strNotify >> strWhat >> strSign;
        if (strWhat != "endpoint" || (strSign != "+" && strSign != "-"))
            return;
        while (in >> strName)
            if (strSign == "+")
                m_setDevices.insert(strName);
            else
                m_setDevices.erase(strName);
        m_cv.notify_all();
    }

    Screen& m_screen;
    Tcp m_tcp;
    std::thread m_reader;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::condition_variable m_cv;
    unsigned m_u32Replies = 0;
    bool m_bClosed = false;
    std::set<std::string> m_setDevices;
};

void Usage()
{
    std::cerr
        << "kxlab [options]: runs the system in a private lab and sends command lines from stdin\n"
           "through the Telnet front end (127.0.0.1:23000), printing replies and events.\n"
           "  --build DIR        build tree to take the programs from\n"
           "  --programs FILE    program list to run (repeatable)\n"
           "  --start \"PROG ARGS\"  start a program on the program side (repeatable)\n"
           "  --device \"PROG ARGS\" start a program on the device side (repeatable)\n"
           "  --waittcp PORT     wait until a program listens on 127.0.0.1:PORT\n"
           "  Lists and programs run in the order given; with none given, the lists\n"
           "  platform/testkit/lab.d/*.conf of the source tree run in name order.\n"
           "  --no-config        do not install the delivered configuration (config/)\n"
           "Program list lines: start [NAME=VALUE...] PROG ARGS | device [NAME=VALUE...] PROG ARGS |\n"
           "  address A.B.C.D (more device-side addresses) | waittcp PORT (wait for a local listener) |\n"
           "  waitpath PATH (wait for a file or link the last program makes);\n"
           "  @WEBROOT@ @SOURCE@ @BUILD@ @PROGRAMADDR@ @DEVICEADDR@ @SUBNET@ are replaced; # comments.\n"
           "  Programs not built are skipped; telnetfront is added when no list starts it.\n"
           "The prompt appears (stdin from a pipe: the lines go out) once as many devices are known\n"
           "  (\"notify endpoint +\" or the device list) as were started on the device side (at most 30 s).\n"
           "At the prompt: .ps lists the programs, .log NAME [N] [all] shows a program's output (all of\n"
           "  that name, or the Nth) and its log file /tmp/NAME.log in the lab, the last 200 lines of each\n"
           "  (\"all\": every line), .quit stops;\n"
           "  .key CODE [MS] presses a panel key once (or holds it MS ms) through the agent's port 23023\n"
           "  (CODE: a key of /usr/local/etc/key1.conf),\n"
           "  .panel shows the simulated panel's lights;\n"
           "  .probe [FILE] [-l] runs probeclient's test cases (default: " +
               std::string(kProbeExample) +
               ")\n"
               "  against the front end and shows its log of the run;\n"
               "  .put FILE [NAME] copies a file into the web root and prints its path (for\n"
               "  \"private update...json PATH\"); FILE is read in the lab, whose /tmp is its own.\n"
               "  Ctrl-C during a wait for a reply ends the wait; at the prompt it stops the lab.\n";
}

void AddListFile(const std::string& i_strFile, Options* io_pOptions)
{
    std::istringstream in(ReadFile(i_strFile));
    int nLine = 0;
    for (std::string strLine; std::getline(in, strLine);)
        io_pOptions->vecLines.emplace_back(i_strFile + ":" + std::to_string(++nLine), strLine);
}

bool ParseOptions(int argc, char** argv, Options* o_pOptions)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string strOpt = argv[i];
        bool bHasValue = i + 1 < argc;
        if (strOpt == "--build" && bHasValue)
            setenv("KX_BUILD_DIR", fs::absolute(argv[++i]).c_str(), 1);
        else if (strOpt == "--programs" && bHasValue && FileExists(argv[i + 1]))
            AddListFile(argv[++i], o_pOptions);
        else if ((strOpt == "--start" || strOpt == "--device" || strOpt == "--waittcp") && bHasValue)
            o_pOptions->vecLines.emplace_back("command line", strOpt.substr(2) + " " + argv[++i]);
        else if (strOpt == "--no-config")
            o_pOptions->bConfig = false;
        else
            return false;
    }
    if (o_pOptions->vecLines.empty())
    {
        std::vector<std::string> vecFiles;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SourceDir() + "/platform/testkit/lab.d", ec))
            if (entry.path().extension() == ".conf")
                vecFiles.push_back(entry.path().string());
        std::sort(vecFiles.begin(), vecFiles.end());
        for (const std::string& strFile : vecFiles)
            AddListFile(strFile, o_pOptions);
    }
    return true;
}

bool StartPrograms(const Options& i_options, Lab& io_lab)
{
    for (const auto& line : i_options.vecLines)
        if (!io_lab.RunLine(line.second, line.first))
            return false;
    if (!io_lab.HasProgram("telnetfront"))
        return io_lab.RunLine("start telnetfront", "kxlab");
    return true;
}

// The key codes of the agent's keypad 1 in the lab ("CODE=KEY" lines of its key file), in file order.
std::vector<std::string> PanelKeys()
{
    std::vector<std::string> vecCodes;
    std::istringstream in(ReadFile(kKeyFile));
    for (std::string strLine; std::getline(in, strLine);)
    {
        const size_t uEq = strLine.find('=');
        std::string strCode = strLine.substr(0, uEq);
        strCode.erase(0, strCode.find_first_not_of(" \t"));
        strCode.erase(strCode.find_last_not_of(" \t\r") + 1);
        if (uEq != std::string::npos && !strCode.empty() && strCode[0] != '#')
            vecCodes.push_back(strCode);
    }
    return vecCodes;
}

// ".key CODE [MS]": the panel line "K CODE" through the agent's port, once or every 30 ms for MS ms. A code
// that is not one of the panel's keys, or an MS that is not a number of milliseconds, is refused.
void PressKey(const std::vector<std::string>& i_words)
{
    const std::string& strCode = i_words[1];
    const std::vector<std::string> vecKeys = PanelKeys();
    if (std::find(vecKeys.begin(), vecKeys.end(), strCode) == vecKeys.end())
    {
        std::string strKeys;
        for (const std::string& strKey : vecKeys)
            strKeys += " " + strKey;
        Lab::Say(vecKeys.empty() ? "no panel keys: " + std::string(kKeyFile) + " lists none"
                                 : "no panel key " + strCode + "; the keys:" + strKeys);
        return;
    }
    long nHoldMs = 0;
    if (i_words.size() == 3)
    {
        const std::string& strMs = i_words[2];
        if (strMs.empty() || strMs.size() > 6 || strMs.find_first_not_of("0123456789") != std::string::npos)
        {
            Lab::Say("usage: .key CODE [MS], MS the milliseconds to hold the key (at most 999999)");
            return;
        }
        nHoldMs = std::stol(strMs);
    }
    Tcp tcp;
    if (!tcp.Connect("127.0.0.1", 23023, Ms(2000)))
    {
        Lab::Say("the agent's port 127.0.0.1:23023 does not answer");
        return;
    }
    auto end = std::chrono::steady_clock::now() + Ms(nHoldMs);
    do
    {
        tcp.Send("K " + strCode + "\r\n");
        std::this_thread::sleep_for(Ms(30));
    } while (std::chrono::steady_clock::now() < end);
}

// The host's /tmp, opened before the lab puts a /tmp of its own over it.
int g_nHostTmpFd = -1;

// A file of that path is in the host's /tmp (which the lab does not show).
bool InHostTmp(const fs::path& i_file)
{
    std::error_code ec;
    const std::string strPath = fs::absolute(i_file, ec).lexically_normal().string();
    struct stat st;
    return g_nHostTmpFd >= 0 && strPath.rfind("/tmp/", 0) == 0 &&
           fstatat(g_nHostTmpFd, strPath.c_str() + 5, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// ".put FILE [NAME]": copies a file into the lab's web root and prints its path (for "private
// update...json PATH").
void PutInWebRoot(const std::vector<std::string>& i_words)
{
    const fs::path file = i_words[1];
    const std::string strName = i_words.size() == 3 ? i_words[2] : file.filename().string();
    std::error_code ec;
    if (strName.find('/') != std::string::npos)
    {
        Lab::Say("the name in the web root must not hold a \"/\"");
        return;
    }
    if (!fs::is_regular_file(file, ec))
    {
        Lab::Say(
            "no file " + file.string() +
            (InHostTmp(file) ? " in the lab (the host's /tmp has it, but the lab's /tmp is its own)" : ""));
        return;
    }
    const std::string strTarget = WebRoot() + strName;
    fs::copy_file(file, strTarget, fs::copy_options::overwrite_existing, ec);
    Lab::Say(ec ? "copy to " + strTarget + " failed: " + ec.message() : "copied to " + strTarget);
}

// ".probe [FILE] [-l]": probeclient's test cases against the front end (port 23 of the program side). Its
// log lines of this run, which hold each request and each answer, are shown as they come; the run ends
// when probeclient does or at Ctrl-C.
void Probe(const std::vector<std::string>& i_words)
{
    std::string strFile = SourceDir() + "/" + kProbeExample;
    bool bLoop = false;
    for (size_t i = 1; i < i_words.size(); ++i)
        if (i_words[i] == "-l")
            bLoop = true;
        else
            strFile = fs::absolute(i_words[i]).string();
    const std::string strProgram = ProgramPath("probeclient");
    if (strProgram.empty())
    {
        Lab::Say("probeclient is not built");
        return;
    }
    const std::string strLog = "/tmp/probeclient.log";
    std::vector<std::string> vecArgs{strProgram, "-s", "127.0.0.1", "-p", "23", "-t", strFile};
    if (bLoop)
        vecArgs.push_back("-l");
    size_t uShown = ReadFile(strLog).size();
    std::unique_ptr<Process> proc = Start(vecArgs);
    if (!proc)
        return;
    Lab::Say("probeclient " + strFile + (bLoop ? " -l (Ctrl-C stops it)" : "") + " (pid " +
             std::to_string(proc->Pid()) + ")");
    auto showLog = [&]
    {
        std::string strText = ReadFile(strLog);
        if (strText.size() < uShown) // the log rolled over
            uShown = 0;
        std::cout << strText.substr(uShown) << std::flush;
        uShown = strText.size();
    };
    while (proc->Running() && !g_bInterrupted)
    {
        showLog();
        std::this_thread::sleep_for(Ms(100));
    }
    const bool bStopped = proc->Running();
    proc->Stop();
    showLog();
    std::cout << proc->Output() << std::flush;
    if (bStopped)
    {
        Lab::Say("probeclient stopped");
        return;
    }
    // Its log's "Total N case no response" lines are progress lines of its wait for the replies; the
    // status says how the run ended.
    const int nStatus = proc->Wait(Ms(0));
    Lab::Say("probeclient ended with status " + std::to_string(nStatus) +
             (nStatus == 0 ? ": every case got a reply"
              : nStatus == 2
                  ? ": some cases got no reply (the last \"Total N case no response\" line counts them)"
                  : ""));
}

// ".log NAME [N] [all]".
void ShowLog(const std::vector<std::string>& i_words, Lab& io_lab)
{
    size_t nWhich = 0;
    bool bAll = false, bBad = false;
    for (size_t i = 2; i < i_words.size(); ++i)
    {
        const std::string& w = i_words[i];
        if (w == "all" && !bAll)
            bAll = true;
        else if (nWhich == 0 && !bAll && w.find_first_not_of("0123456789") == std::string::npos &&
                 w.size() < 6)
            nWhich = std::stoul(w);
        else
            bBad = true;
    }
    if (bBad || (i_words.size() >= 3 && i_words[2] != "all" && nWhich == 0))
        Lab::Say(kDotCommands);
    else
        io_lab.ShowLog(i_words[1], nWhich, bAll);
}

// One line typed or piped in; false on ".quit".
bool Handle(std::string i_strLine, Lab& io_lab, FrontEnd& io_front)
{
    i_strLine.erase(0, i_strLine.find_first_not_of(" \t\r"));
    i_strLine.erase(i_strLine.find_last_not_of(" \t\r") + 1);
    io_lab.ReportEnded();
    if (i_strLine.empty())
        return true;
    if (i_strLine[0] != '.')
    {
        FrontEnd::Answer answer = io_front.Ask(i_strLine);
        if (answer == FrontEnd::Answer::None)
            Lab::Say("no reply within 15 s to \"" + i_strLine + "\"");
        else if (answer == FrontEnd::Answer::Interrupted)
            Lab::Say("stopped waiting for a reply to \"" + i_strLine +
                     "\" (a reply that comes later is shown; Ctrl-C again stops the lab)");
        // Ctrl-C during the wait only ends the wait.
        g_bInterrupted = 0;
        return true;
    }
    std::vector<std::string> words = Words(i_strLine);
    if (words.size() == 1 && words[0] == ".quit")
        return false;
    if (words.size() == 1 && words[0] == ".ps")
        io_lab.List();
    else if (words[0] == ".key" && (words.size() == 2 || words.size() == 3))
        PressKey(words);
    else if (words.size() == 1 && words[0] == ".panel")
    {
        std::string strLights = io_lab.LastLine("panelsim", "lights: ");
        Lab::Say(strLights.empty() ? "no panel lights yet" : strLights);
    }
    else if (words[0] == ".log" && words.size() >= 2 && words.size() <= 4)
        ShowLog(words, io_lab);
    else if (words[0] == ".probe" && words.size() <= 3)
    {
        Probe(words);
        g_bInterrupted = 0;
    }
    else if (words[0] == ".put" && (words.size() == 2 || words.size() == 3))
        PutInWebRoot(words);
    else
    {
        // A known command with other words, or .help, only lists them.
        static const std::set<std::string> s_setKnown = {".help",  ".ps",    ".log", ".key",
                                                         ".panel", ".probe", ".put", ".quit"};
        if (s_setKnown.count(words[0]) == 0)
            Lab::Say("unknown command \"" + words[0] + "\"");
        Lab::Say(kDotCommands);
    }
    return true;
}

// Stdin from a pipe or file: plain lines.
void ReadPlain(Lab& io_lab, FrontEnd& io_front)
{
    for (std::string strLine; std::getline(std::cin, strLine);)
        if (!Handle(strLine, io_lab, io_front))
            break;
}

// Stdin at a terminal: the line editor (history, arrow keys) in its callback form, so that events
// that come while a line is being typed are printed above the prompt. Ctrl-C, like Ctrl-D, stops the
// lab, with the terminal put back as it was; during a wait for a reply (or a .probe run) it only ends
// the wait.
struct Terminal
{
    static Lab* s_pLab;
    static FrontEnd* s_pFront;
    static Screen* s_pScreen;
    static bool s_bQuit;

    static void PrintAbovePrompt(const std::deque<std::string>& i_texts)
    {
        if (i_texts.empty())
            return;
        rl_clear_visible_line();
        for (const std::string& strText : i_texts)
            std::cout << strText << "\n";
        std::cout << std::flush;
        rl_on_new_line();
        rl_redisplay();
    }

    static void OnLine(char* i_pszLine)
    {
        for (const std::string& strText : s_pScreen->SetPromptShown(false))
            std::cout << strText << "\n";
        std::cout << std::flush;
        if (!i_pszLine)
        {
            std::cout << std::endl;
            s_bQuit = true;
        }
        else
        {
            std::string strLine = i_pszLine;
            free(i_pszLine);
            if (strLine.find_first_not_of(" \t") != std::string::npos)
                add_history(strLine.c_str());
            s_bQuit = !Handle(strLine, *s_pLab, *s_pFront) || g_bInterrupted;
        }
        if (s_bQuit)
            rl_callback_handler_remove();
        else
            s_pScreen->SetPromptShown(true);
    }

    // The terminal opened again for reading keys without waiting: a Ctrl-C empties the terminal's input,
    // so a key that woke the poll may be gone when the line editor reads it.
    static int s_nKeyFd;

    // Keys for the line editor; gives up, as at the end of input, once Ctrl-C has come.
    static int ReadKey(FILE* i_pStream)
    {
        if (s_nKeyFd < 0)
            return rl_getc(i_pStream);
        while (!g_bInterrupted)
        {
            unsigned char c = 0;
            const ssize_t n = read(s_nKeyFd, &c, 1);
            if (n == 1)
                return c;
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                break;
            pollfd fd = {s_nKeyFd, POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return EOF;
    }

    static void Run(Lab& io_lab, FrontEnd& io_front, Screen& io_screen)
    {
        s_pLab = &io_lab;
        s_pFront = &io_front;
        s_pScreen = &io_screen;
        s_bQuit = false;
        // Ctrl-C is ours, not the line editor's (which would end the program with the terminal raw).
        rl_catch_signals = 0;
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        g_nInterruptWakeFd = io_screen.WakeWriteFd();
        sigaction(SIGINT, &action, nullptr);
        const char* pszTerminal = ttyname(0);
        s_nKeyFd = pszTerminal ? open(pszTerminal, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
        rl_getc_function = ReadKey;
        rl_callback_handler_install("kxlab> ", OnLine);
        PrintAbovePrompt(io_screen.SetPromptShown(true));
        while (!s_bQuit && !g_bInterrupted)
        {
            pollfd fds[2] = {{0, POLLIN, 0}, {io_screen.WakeFd(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
            {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (fds[1].revents & POLLIN)
            {
                // Taking the queue leaves the prompt flagged as shown.
                PrintAbovePrompt(io_screen.SetPromptShown(true));
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
                rl_callback_read_char();
        }
        if (!s_bQuit)
        {
            rl_callback_handler_remove();
            std::cout << std::endl;
        }
        io_screen.SetPromptShown(false);
        if (s_nKeyFd >= 0)
            close(s_nKeyFd);
        s_nKeyFd = -1;
    }
};
Lab* Terminal::s_pLab = nullptr;
FrontEnd* Terminal::s_pFront = nullptr;
Screen* Terminal::s_pScreen = nullptr;
bool Terminal::s_bQuit = false;
int Terminal::s_nKeyFd = -1;

// The prompt appears, and piped commands go out, once the simulated devices are known (as many as were
// started on the device side), so that commands find them; the wait is bounded.
void WaitForDevices(const Lab& i_lab, FrontEnd& io_front)
{
    const size_t nDevices = i_lab.DeviceCount();
    if (nDevices == 0)
        return;
    // Devices found before the front end connected were announced to no one: ask for the list once.
    ApiClient api;
    if (api.Connect(Ms(5000)))
    {
        const std::string strList = api.Call("config get devicelist", Ms(5000));
        std::istringstream in(strList);
        std::vector<std::string> vecNames;
        std::string strWord;
        for (int i = 0; strList.rfind("devicelist is ", 0) == 0 && in >> strWord; ++i)
            if (i >= 2)
                vecNames.push_back(strWord);
        io_front.AddDevices(vecNames);
    }
    std::string strNames;
    const size_t nKnown = io_front.WaitDevices(nDevices, kDevicesTimeout, &strNames);
    if (nKnown >= nDevices)
        Lab::Say("devices known: " + strNames);
    else
        Lab::Say("only " + std::to_string(nKnown) + " of " + std::to_string(nDevices) +
                 " simulated devices known after " + std::to_string(kDevicesTimeout.count() / 1000) + " s" +
                 (strNames.empty() ? "" : " (" + strNames + ")") + "; going on");
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseOptions(argc, argv, &options))
    {
        Usage();
        return argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") ? 0 : 2;
    }
    g_nHostTmpFd = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!EnterLab())
        return 1;
    signal(SIGPIPE, SIG_IGN);
    if (options.bConfig)
        InstallDefaultConfig();
    // The box exports the link LED's GPIO line; the lab's GPIO folder starts empty.
    WriteFile("/sys/class/gpio/gpio53/value", "0\n");
    Lab lab;
    if (!StartPrograms(options, lab))
    {
        lab.ReportEnded();
        return 1;
    }
    int nStatus = 0;
    {
        Screen screen;
        FrontEnd front(screen);
        if (front.Open())
        {
            // The prompt, like piped commands, waits until the simulated devices are known.
            WaitForDevices(lab, front);
            if (isatty(0))
            {
                Lab::Say("ready; type API commands (Ctrl-D ends; .help lists the dot commands)");
                Terminal::Run(lab, front, screen);
            }
            else
            {
                Lab::Say("ready");
                ReadPlain(lab, front);
            }
        }
        else
        {
            Lab::Say("the front end does not answer on 127.0.0.1:23000");
            lab.ReportEnded();
            nStatus = 1;
        }
    }
    lab.StopAll();
    // Programs stopped above ran their exit-time checks: their sanitizer reports end the lab with an error.
    for (const std::string& strReport : TakeSanitizerReports())
    {
        Lab::Say("sanitizer report of a program in " + strReport);
        nStatus = 1;
    }
    return nStatus;
}
