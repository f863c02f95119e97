// kxlab: runs the system in a lab for a person (or a pipe): starts the programs of the build tree and
// the simulated devices from program lists, then sends each command line read from stdin through the
// Telnet front end on 127.0.0.1:23000 and prints the replies and events.
#include "kxtest.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kxtest;

namespace
{
const uint16_t kFrontPort = 23000;
const Ms kReplyTimeout(15000);

struct Program
{
    std::string strName;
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

    bool ShowLog(const std::string& i_strName)
    {
        for (Program& p : m_vecPrograms)
            if (p.strName == i_strName)
            {
                std::cout << p.proc->Output() << std::flush;
                return true;
            }
        return false;
    }

    void StopAll()
    {
        // Last started first: clients before the servers they use.
        while (!m_vecPrograms.empty())
            m_vecPrograms.pop_back();
    }

    static void Say(const std::string& i_strText) { std::cerr << "kxlab: " << i_strText << std::endl; }

  private:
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
        m_vecPrograms.push_back(Program{strName, i_bDeviceSide, std::move(proc), false});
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

// Reads the front end: replies are handed to the prompt, events ("notify ...") printed at once.
class FrontEnd
{
  public:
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

    // Sends one command line and prints its reply; false when none came in time.
    bool Ask(const std::string& i_strLine)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        unsigned u32Before = m_u32Replies;
        if (!m_tcp.Send(i_strLine + "\r\n"))
            return false;
        return m_cv.wait_for(lock, kReplyTimeout, [&] { return m_u32Replies != u32Before || m_bClosed; }) &&
               !m_bClosed;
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
            for (size_t pos; (pos = strBuf.find("\r\n\r\n")) != std::string::npos;)
            {
                std::string strText = strBuf.substr(0, pos);
                strBuf.erase(0, pos + 4);
                strText.erase(0, strText.find_first_not_of("\r\n"));
                if (!strText.empty())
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
        std::cout << i_strText << std::endl;
        if (i_strText.rfind("notify", 0) != 0)
        {
            ++m_u32Replies;
            m_cv.notify_all();
        }
    }

    Tcp m_tcp;
    std::thread m_reader;
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::condition_variable m_cv;
    unsigned m_u32Replies = 0;
    bool m_bClosed = false;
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
           "At the prompt: .ps lists the programs, .log NAME shows a program's output, .quit stops;\n"
           "  .key CODE [MS] presses a panel key once (or holds it MS ms) through the agent's port 23023,\n"
           "  .panel shows the simulated panel's lights.\n";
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

// ".key CODE [MS]": the panel line "K CODE" through the agent's port, once or every 30 ms for MS ms.
void PressKey(const std::string& i_strArgs)
{
    std::istringstream in(i_strArgs);
    std::string strCode;
    long nHoldMs = 0;
    in >> strCode >> nHoldMs;
    Tcp tcp;
    if (strCode.empty() || !tcp.Connect("127.0.0.1", 23023, Ms(2000)))
    {
        Lab::Say(strCode.empty() ? "usage: .key CODE [MS]"
                                 : "the agent's port 127.0.0.1:23023 does not answer");
        return;
    }
    auto end = std::chrono::steady_clock::now() + Ms(nHoldMs);
    do
    {
        tcp.Send("K " + strCode + "\r\n");
        std::this_thread::sleep_for(Ms(30));
    } while (std::chrono::steady_clock::now() < end);
}

void Prompt(Lab& io_lab, FrontEnd& io_front)
{
    const bool bTty = isatty(0);
    for (;;)
    {
        if (bTty)
            std::cout << "kxlab> " << std::flush;
        std::string strLine;
        if (!std::getline(std::cin, strLine))
            break;
        strLine.erase(0, strLine.find_first_not_of(" \t\r"));
        strLine.erase(strLine.find_last_not_of(" \t\r") + 1);
        io_lab.ReportEnded();
        if (strLine.empty())
            continue;
        if (strLine == ".quit")
            break;
        if (strLine == ".ps")
            io_lab.List();
        else if (strLine.rfind(".log ", 0) == 0)
        {
            if (!io_lab.ShowLog(strLine.substr(5)))
                Lab::Say("no program " + strLine.substr(5));
        }
        else if (strLine.rfind(".key ", 0) == 0)
            PressKey(strLine.substr(5));
        else if (strLine == ".panel")
        {
            std::string strLights = io_lab.LastLine("panelsim", "lights: ");
            Lab::Say(strLights.empty() ? "no panel lights yet" : strLights);
        }
        else if (strLine[0] == '.')
            Usage();
        else if (!io_front.Ask(strLine))
            Lab::Say("no reply within 15 s to \"" + strLine + "\"");
    }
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
    if (!EnterLab())
        return 1;
    signal(SIGPIPE, SIG_IGN);
    if (options.bConfig)
        InstallDefaultConfig();
    Lab lab;
    if (!StartPrograms(options, lab))
    {
        lab.ReportEnded();
        return 1;
    }
    int nStatus = 0;
    {
        FrontEnd front;
        if (front.Open())
        {
            Lab::Say("ready; type API commands (Ctrl-D ends)");
            Prompt(lab, front);
        }
        else
        {
            Lab::Say("the front end does not answer on 127.0.0.1:23000");
            lab.ReportEnded();
            nStatus = 1;
        }
    }
    lab.StopAll();
    return nStatus;
}
