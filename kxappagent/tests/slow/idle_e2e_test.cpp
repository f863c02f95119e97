// The panel's idle lock in real time: a minute without input in the input state locks the panel.
#include "../e2e/agentlab.h"

using namespace agentlab;

namespace
{
TEST_F(AgentTest, MinuteWithoutInputLocksThePanel)
{
    StartAgent();
    WaitLocked();
    Unlock();
    Type("1");
    ASSERT_TRUE(WaitLights("a:1 b:B- c:B- d:B- e:B- f:B-", Ms(2000))) << m_panel->LightsText();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitLights("a:# b:# c:# d:# e:# f:#", Ms(75000))) << m_panel->LightsText();
    auto elapsed = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, 59000);
    EXPECT_TRUE(WaitLog("CLightPanel LockPanel.", Ms(1000)));
}
} // namespace
