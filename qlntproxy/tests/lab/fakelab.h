// Base of the chip-link lab fixtures: a quiet log (QLNT_TEST_LOG set shows it), a fake control server on a
// free port, commands through the link, and the link ended before the fake so no pool thread logs at exit.
#ifndef QLNT_FAKELAB_H
#define QLNT_FAKELAB_H

#include "fakequillon.h"
#include "kxlog.h"
#include "kxtest.h"
#include "qlntclient.h"
#include "qlntcmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qlnttest
{
class CQlntFakeLab : public ::testing::Test
{
  protected:
    // Configures the log and makes the fake, not yet started.
    void MakeQuietFake()
    {
        kxlog::ConfigureConsole(getenv("QLNT_TEST_LOG") ? log4cpp::Priority::DEBUG
                                                        : log4cpp::Priority::FATAL);
        kxtest::FakeQuillon::Options options;
        options.u16Port = 0;
        m_pFake.reset(new kxtest::FakeQuillon(options));
    }

    void TearDown() override
    {
        QlntClientExit();
        std::this_thread::sleep_for(kxtest::Ms(100));
    }

    static std::string Do(const std::string& i_strCmd)
    {
        std::string strReply = "<none>";
        EXPECT_TRUE(CQlntCmd::Do(i_strCmd, strReply)) << i_strCmd;
        return strReply;
    }

    // The lines the fake received from line i_uFrom on, once it has i_uFrom + i_uCount or the time is up.
    std::vector<std::string> LinesAfter(size_t i_uFrom, size_t i_uCount, kxtest::Ms i_Timeout)
    {
        m_pFake->WaitLineCount(i_uFrom + i_uCount, i_Timeout);
        std::vector<std::string> vecLines = m_pFake->Lines();
        return std::vector<std::string>(vecLines.begin() + std::min(i_uFrom, vecLines.size()),
                                        vecLines.end());
    }

    std::unique_ptr<kxtest::FakeQuillon> m_pFake;
};
} // namespace qlnttest

#endif
