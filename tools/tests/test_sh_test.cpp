// tools/test.sh as CI meets it: its stage selection never takes a present target for a missing one
// (asked 200 times under load), a stage whose target is missing fails the run with the stage's name,
// and the closing lines count each stage and all of them together.
#include "kxtest.h"

#include <gtest/gtest.h>

using namespace kxtest;

namespace
{
// A small CMake project whose target list is long (a reader that stops early would cut cmake off):
// `tsan_tests` first, 600 fillers, no `unit_tests`, and three tests labelled tsan: the second fails
// when KX_FAIL is set, or its first run only when KX_FAIL_ONCE names a file yet to be made; the third is
// always skipped.
const char* const kMakeProject = R"(
set -e
src=$(mktemp -d)
cat >"$src/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.18)
project(tiny NONE)
enable_testing()
add_custom_target(tsan_tests)
foreach(i RANGE 1 600)
    add_custom_target(filler_target_with_a_long_name_${i})
endforeach()
add_test(NAME first COMMAND true)
add_test(NAME second COMMAND sh -c "test -z \"$KX_FAIL\" && if test -n \"$KX_FAIL_ONCE\" && ! test -e \"$KX_FAIL_ONCE\"; then touch \"$KX_FAIL_ONCE\"; exit 1; fi")
add_test(NAME third COMMAND sh -c "exit 77")
set_tests_properties(third PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(first second third PROPERTIES LABELS tsan)
END
source "$TOP/tools/test.sh"
builds=$(mktemp -d)
configure_stage() { cmake -S "$src" -B "$2" -G Ninja >/dev/null; }
setup() { :; }
set +e
)";

// Runs the script after kMakeProject; returns its exit status, output in o_pstrOut.
int RunScript(const std::string& i_strScript, std::string* o_pstrOut, Ms i_Timeout = Ms(240000))
{
    return RunToEnd({"bash", "-c", std::string(kMakeProject) + i_strScript}, i_Timeout, o_pstrOut,
                    {{"TOP", SourceDir()}});
}
} // namespace

TEST(TestSh, HasTargetNeverAnswersWronglyUnderLoad)
{
    // 10 askers of 20 questions each (one in five about a missing target) beside two busy loops; every
    // answer is checked. "Cannot tell" (2) is no wrong answer: ninja refuses now and then to run twice
    // at once in one tree ("opening build log"), which the test command itself never does.
    std::string strOut;
    int nStatus = RunScript(R"(
configure_stage tsan "$builds/b"
burners=()
for i in 1 2; do timeout 240 sh -c 'while :; do :; done' & burners+=($!); done
ask() {
    local wrong=0 i rc
    for i in $(seq 20); do
        if [ $((i % 5)) = 0 ]; then has_target "$builds/b" fuzzers; rc=$?; [ $rc = 0 ] && wrong=$((wrong + 1))
        else has_target "$builds/b" tsan_tests; rc=$?; [ $rc = 1 ] && wrong=$((wrong + 1)); fi
        [ $rc -le 2 ] || wrong=$((wrong + 1))
    done
    echo "wrong $wrong"
}
askers=()
for j in $(seq 10); do ask >"$builds/ask-$j" 2>&1 & askers+=($!); done
wait "${askers[@]}"
kill "${burners[@]}" 2>/dev/null
wait
cat "$builds"/ask-*
)",
                            &strOut);
    ASSERT_EQ(nStatus, 0) << strOut;
    size_t nAnswers = 0;
    for (size_t pos = 0; (pos = strOut.find("wrong 0\n", pos)) != std::string::npos; ++pos)
        ++nAnswers;
    EXPECT_EQ(nAnswers, 10u) << strOut;
}

TEST(TestSh, MissingStageTargetFailsTheRunWithTheStageName)
{
    std::string strOut;
    EXPECT_EQ(RunScript("main asan tsan", &strOut), 1) << strOut;
    EXPECT_NE(strOut.find("test.sh: stage asan failed: "), std::string::npos) << strOut;
    // The other stage still runs, and the closing lines count both.
    EXPECT_NE(strOut.find("\nasan FAILED ("), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("/build-asan has no target unit_tests), tsan 2 passed 1 skipped\n2 passed, 1 "
                          "failed, 1 skipped\n"),
              std::string::npos)
        << strOut;
}

TEST(TestSh, ClosingLinesCountAndNameFailedTests)
{
    std::string strOut;
    EXPECT_EQ(RunToEnd({"bash", "-c", std::string(kMakeProject) + "KX_FAIL=1 main tsan"}, Ms(120000), &strOut,
                       {{"TOP", SourceDir()}}),
              1)
        << strOut;
    EXPECT_NE(strOut.find("\ntsan 1 passed 1 failed (second) 1 skipped\n1 passed, 1 failed, 1 skipped\n"),
              std::string::npos)
        << strOut;
    EXPECT_EQ(RunScript("main tsan", &strOut), 0) << strOut;
    EXPECT_NE(strOut.find("\ntsan 2 passed 1 skipped\n2 passed, 0 failed, 1 skipped\n"), std::string::npos)
        << strOut;
    // A test that fails its first run only passes, and is named.
    EXPECT_EQ(RunScript("KX_FAIL_ONCE=$builds/once main tsan", &strOut), 0) << strOut;
    EXPECT_NE(strOut.find("\ntsan 2 passed 1 skipped (passed on a second run: second)\n2 passed, 0 failed, 1 "
                          "skipped\n"),
              std::string::npos)
        << strOut;
}

TEST(TestSh, UnknownStageIsRefused)
{
    std::string strOut;
    EXPECT_EQ(RunScript("main unit", &strOut), 2) << strOut;
    EXPECT_NE(strOut.find("test.sh: no stage \"unit\" (stages: tests asan tsan fuzz)"), std::string::npos)
        << strOut;
}

TEST(TestSh, BoundedStagesShareWhatIsLeftOfTheRun)
{
    // Seconds gone, the normal build's seconds, the stage and the later ones: the budget it gets.
    struct Case
    {
        const char* pszScript;
        const char* pszBudget;
    } const aCases[] = {
        {"SECONDS=100; build_seconds=100; stage_budget asan tsan fuzz", "900"},
        // 2400 - 1000 - 450 - 350 s of the tsan and fuzz builds, shared 900:600:480
        {"SECONDS=1000; build_seconds=1000; stage_budget asan tsan fuzz", "272"},
        {"SECONDS=2300; build_seconds=1000; stage_budget fuzz", "100"},
        {"SECONDS=3000; build_seconds=1000; stage_budget tsan fuzz", "60"},
        {"KX_CI_BUDGET=9000; SECONDS=3000; build_seconds=1000; stage_budget tsan fuzz", "600"},
        {"KX_TSAN_BUDGET=100; SECONDS=0; build_seconds=1000; stage_budget tsan", "100"},
    };
    for (const Case& c : aCases)
    {
        std::string strOut;
        // SECONDS unset is a plain variable: the seconds gone stay as set however slow the machine.
        EXPECT_EQ(RunScript(std::string("unset KX_CI_BUDGET KX_ASAN_BUDGET KX_TSAN_BUDGET KX_FUZZ_BUDGET "
                                        "SECONDS; run_started=0; echo \"budget=$(") +
                                c.pszScript + " 2>/dev/null)\"",
                            &strOut),
                  0)
            << c.pszScript << "\n"
            << strOut;
        EXPECT_NE(strOut.find(std::string("budget=") + c.pszBudget + "\n"), std::string::npos)
            << c.pszScript << "\n"
            << strOut;
    }
}
