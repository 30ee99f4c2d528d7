// zemba-sim as its users see it, from a shell.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace test {
namespace {

struct Outcome {
  int status;
  std::string output;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* to) {
  *to << outcome.status << ":\n" << outcome.output;
}

class CommandLine : public testing::Test {
 protected:
  CommandLine() { EXPECT_NE(mkdtemp(folder_.data()), nullptr); }
  ~CommandLine() override { std::filesystem::remove_all(folder_); }

  // In an empty folder and outside any run, with $SIM and $PROBE naming the two programs.
  Outcome Shell(const std::string& script) const {
    const std::string line = "exec 2>&1; unset ZEMBA_SIM; cd '" + folder_ +
                             "'; export SIM='" SIM_FILE "' PROBE='" PROBE_FILE "'; " + script;
    FILE* const shell = popen(line.c_str(), "r");
    std::string output;
    for (int c = 0; (c = std::fgetc(shell)) != EOF;) output += static_cast<char>(c);
    const int status = pclose(shell);
    return {WEXITSTATUS(status), output};
  }

 private:
  std::string folder_ = testing::TempDir() + "command-line.XXXXXX";
};

TEST_F(CommandLine, SaysWhatIsWrongAndOtherwiseExitsAsTheCommandDoes) {
  const std::pair<const char*, Outcome> cases[] = {
      {"--help", {0, "--unplug-after N"}},
      {"-- sh -c 'echo $0; exit 7' --help", {7, "--help"}},
      {"-- sh -c 'kill -9 $$'", {137, ""}},
      {"-- ./missing", {127, "cannot run ./missing"}},
      {"--transport usb -- true", {125, "one of hid, scsi, pipe, pcsc, not 'usb'"}},
      {"--profile x -- true", {125, "--profile takes one of default"}},
      {"--tokens 2x -- true", {125, "--tokens takes a number"}},
      {"--unplug-after -1 -- true", {125, "--unplug-after takes a number"}},
      {"--state -- true", {125, "--state needs a value"}},
      {"--trace no/folder -- true", {125, "cannot write no/folder"}},
      {"--fast -- true", {125, "unknown option '--fast'"}},
      {"true", {125, "'--' must come before"}},
      {"--", {125, "no command"}}};
  for (const auto& [arguments, expected] : cases) {
    const Outcome outcome = Shell(std::string("\"$SIM\" ") + arguments);
    EXPECT_EQ(outcome.status, expected.status) << arguments;
    EXPECT_NE(outcome.output.find(expected.output), std::string::npos) << outcome.output;
  }
}

TEST_F(CommandLine, TokensExistOnlyUnderItAndOnTheChosenTransport) {
  EXPECT_EQ(Shell(R"("$PROBE" FF)"), (Outcome{0, "gone\n"}));
  EXPECT_EQ(Shell(R"("$SIM" -- "$PROBE" | cut -c 1-7)").output, "\\\\?\\hid\n");
  EXPECT_EQ(Shell(R"("$SIM" --transport pipe --tokens 2 -- "$PROBE")").output,
            "svc:token0\nsvc:token1\n");
}

TEST_F(CommandLine, TraceAndUnpluggingCountTheCommandsOfAllChildren) {
  EXPECT_EQ(Shell(R"(echo earlier >trace
                     "$SIM" --transport pipe --trace trace --unplug-after 2 -- sh -c '
                         "$PROBE" 00A4000002A314; "$PROBE" 00A40000021234 00A4000002A314; "$PROBE"'
                     cat trace)"),
            (Outcome{0,
                     "svc:token0\n9000\nsvc:token0\n6A82\ngone\n"
                     "earlier\n00A4000002A314 9000\n00A40000021234 6A82\n"}));
}

TEST_F(CommandLine, StateHoldsEveryAnsweredChangeEvenIfTheRunIsKilled) {
  const std::string read = R"( -- "$PROBE" 00A4000002A314 00B0000002 | tail -n 1)";
  Shell(R"(TMPDIR=. "$SIM" --state state -- sh -c '
               "$PROBE" 00A4000002A314 00D6000002CAFE; kill -9 $PPID')");
  EXPECT_EQ(Shell(R"("$SIM" --state state)" + read).output, "CAFE9000\n");
  EXPECT_EQ(Shell(R"("$SIM")" + read).output, "00009000\n");

  EXPECT_EQ(Shell(R"(echo junk >state/token-0.txt; "$SIM" --state state -- true; cat state/*)"),
            (Outcome{0, "zemba-sim: cannot read a token from state/token-0.txt\njunk\n"}));
}

TEST_F(CommandLine, ChangeThatCannotBeKeptIsNotAnswered) {
  EXPECT_EQ(Shell(R"("$SIM" --state state -- sh -c '
                         rm -r state; "$PROBE" 00A4000002A314 00D6000002CAFE' 2>errors | tail -n 2)")
                .output,
            "9000\ngone\n");
}

TEST_F(CommandLine, RunsShareNothing) {
  EXPECT_EQ(Shell(R"("$SIM" --transport pipe -- sh -c '
                         "$SIM" --transport pcsc --unplug-after 1 -- "$PROBE" 00 >inner; "$PROBE"'
                     head -n 1 inner)"),
            (Outcome{0, "svc:token0\nQuorvane Token 0\n"}));
}

TEST_F(CommandLine, SignalGoesToTheCommandAndNothingIsLeftBehind) {
  EXPECT_EQ(Shell(R"(export TMPDIR=$(printf %0150d 0); mkdir $TMPDIR
                     "$SIM" --transport pipe -- sh -c '
                         trap "\"\$PROBE\"; exit 3" TERM; kill $PPID
                         for i in $(seq 300); do sleep 0.1; done'
                     echo $?; ls -A $TMPDIR)"),
            (Outcome{0, "svc:token0\n3\n"}));
}

}  // namespace
}  // namespace test
