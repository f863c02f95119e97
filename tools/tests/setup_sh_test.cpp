// tools/setup.sh: one package query for all packages; only what is not installed is installed.
#include "kxtest.h"

#include <gtest/gtest.h>

using namespace kxtest;

namespace
{
// Stand-ins for dpkg-query and apt-get on PATH: each call is recorded in $LOG; dpkg-query reports
// every package asked for as installed, except those named in $ABSENT (not installed) and $UNKNOWN
// (not known: an error and status 1, as dpkg-query does).
const char* const kFakes = R"(
set -e
bin=$(mktemp -d)
export LOG=$bin/calls
cat >"$bin/dpkg-query" <<'END'
#!/bin/bash
echo "dpkg-query $*" >>"$LOG"
rc=0
for p in "${@:3}"; do
    if [[ " $UNKNOWN " == *" $p "* ]]; then echo "dpkg-query: no packages found matching $p" >&2; rc=1
    elif [[ " $ABSENT " == *" $p "* ]]; then echo "$p deinstall ok config-files"
    else echo "$p install ok installed"; fi
done
exit $rc
END
printf '#!/bin/sh\necho "apt-get $*" >>"$LOG"\n' >"$bin/apt-get"
chmod +x "$bin/dpkg-query" "$bin/apt-get"
PATH=$bin:$PATH bash "$TOP/tools/setup.sh"
cat "$LOG"
)";

int RunSetup(const std::map<std::string, std::string>& i_env, std::string* o_pstrOut)
{
    std::map<std::string, std::string> env = i_env;
    env["TOP"] = SourceDir();
    return RunToEnd({"bash", "-c", kFakes}, Ms(30000), o_pstrOut, env);
}

size_t Count(const std::string& i_strText, const std::string& i_strPart)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = i_strText.find(i_strPart, pos)) != std::string::npos; pos += i_strPart.size())
        ++n;
    return n;
}
} // namespace

TEST(SetupSh, EverythingInstalledTakesOneQueryAndInstallsNothing)
{
    std::string strOut;
    ASSERT_EQ(RunSetup({}, &strOut), 0) << strOut;
    EXPECT_EQ(Count(strOut, "dpkg-query "), 1u) << strOut;
    EXPECT_NE(strOut.find(" socat"), std::string::npos) << strOut;
    EXPECT_EQ(strOut.find("apt-get"), std::string::npos) << strOut;
}

TEST(SetupSh, OnlyMissingPackagesAreInstalled)
{
    std::string strOut;
    ASSERT_EQ(RunSetup({{"ABSENT", "socat cmake"}, {"UNKNOWN", "edid-decode"}}, &strOut), 0) << strOut;
    EXPECT_EQ(Count(strOut, "dpkg-query "), 1u) << strOut;
    EXPECT_NE(strOut.find("installing: cmake edid-decode socat\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("apt-get update -qq\n"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("apt-get install -y -qq --no-install-recommends cmake edid-decode socat\n"),
              std::string::npos)
        << strOut;
}
