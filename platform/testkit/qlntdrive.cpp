// qlntdrive: drives the chip-family path of castorserver from stdin. It starts what that path needs as
// castorserver does, runs each input line as one command and writes each reply framed as its decimal
// byte count, "\n", the reply bytes and "\n".
#include "EventContext.h"
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "deviceproperties.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "qlntcmd.h"
#include "tasklibrary.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace
{
const char* const kDefaultWebRoot = "/home/ubuntu/apache-tomcat-7.0.42/webapps/ROOT/WEB-INF/classes/";

void Usage()
{
    fprintf(stderr, "usage: qlntdrive [-w web_root_dir] [-v]\n"
                    "  one command per stdin line; each reply is written as its byte count, a newline,\n"
                    "  the reply and a newline\n");
}

void WriteReply(const std::string& i_strReply)
{
    const std::string strCount = std::to_string(i_strReply.size()) + "\n";
    fwrite(strCount.data(), 1, strCount.size(), stdout);
    fwrite(i_strReply.data(), 1, i_strReply.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// One command: its line end (and a CR just before it) is gone, every other byte is passed on.
void RunLine(std::string& io_strLine)
{
    if (!io_strLine.empty() && io_strLine.back() == '\r')
    {
        io_strLine.pop_back();
    }
    std::string strReply;
    if (!CQlntCmd::Do(io_strLine, strReply))
    {
        fprintf(stderr, "qlntdrive: no reply to [%s]\n", io_strLine.c_str());
        strReply.clear();
    }
    WriteReply(strReply);
}
} // namespace

int main(int argc, char** argv)
{
    std::string strWebRoot = kDefaultWebRoot;
    bool bVerbose = false;
    int nOpt;
    while ((nOpt = getopt(argc, argv, "w:vh")) != -1)
    {
        switch (nOpt)
        {
        case 'w':
            strWebRoot = optarg;
            break;
        case 'v':
            bVerbose = true;
            break;
        default:
            Usage();
            return nOpt == 'h' ? 0 : 2;
        }
    }
    if (strWebRoot.empty())
    {
        strWebRoot = kDefaultWebRoot;
    }
    else if (strWebRoot.back() != '/')
    {
        strWebRoot += "/";
    }
    // Log lines go to stderr; stdout carries the replies only.
    kxlog::ConfigureConsole(bVerbose ? log4cpp::Priority::DEBUG : log4cpp::Priority::ERROR);
    StartTaskLibrary();
    CFileWriteTimer::Start();
    LoadDeviceProperties(strWebRoot + "device.properties");
    LoadDeviceProperties(strWebRoot + "userdevice.properties");
    CQlntCmd::Init("127.0.0.1", 6970, strWebRoot);

    std::string strLine;
    int nChar;
    while ((nChar = getchar()) != EOF)
    {
        if (nChar == '\n')
        {
            RunLine(strLine);
            strLine.clear();
        }
        else
        {
            strLine += char(nChar);
        }
    }
    if (!strLine.empty())
    {
        RunLine(strLine);
    }
    fflush(stdout);
    // The pool threads live for the process: leave without running static destructors under them.
    _exit(0);
}
