// The shell's start-up checks, its failure exits and the exit text, through whole runs of the
// program on the machine.
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "host/machine.h"

namespace mode13 {
namespace {

constexpr host::ProgramImage program{&resetProgramState, &programMain};

TEST(ExitText, IsACreditLineFollowedByTheEffectMenu) {
  const std::string text = exitText;
  const std::string menu =
      "\x0A\x0A\x0D\x31\x3A\x43\x75\x62\xE4\x20\x20\x20\x32\x3A\x54\x81\x6E\x6E\xE4\x6C\x0A\x0D"
      "\x33\x3A\x53\x70\x68\xE4\x72\xE4\x20\x34\x3A\x57\x86\x76\xE4";
  ASSERT_EQ(menu.size(), 37u);
  ASSERT_GT(text.size(), menu.size());
  EXPECT_EQ(text.substr(text.size() - menu.size()), menu);
  const std::string credit = text.substr(0, text.size() - menu.size());
  EXPECT_FALSE(credit.empty());
  for (unsigned char c : credit) EXPECT_GE(c, 0x20) << "no control characters in the credit";
}

struct FailureCase {
  const char* name;
  host::Processor processor;
  host::Display display;
  uint32_t memoryKb;
  const char* argument;
  const char* message;
};

class StartFailureTest : public testing::TestWithParam<FailureCase> {};

// A failed start prints its one message and ends with return code 1, before the keyboard flags,
// the vectors or the video mode were touched.
TEST_P(StartFailureTest, PrintsItsMessageAndChangesNothing) {
  const FailureCase& failure = GetParam();
  std::ostringstream trace;
  host::MachineOptions options;
  options.processor = failure.processor;
  options.display = failure.display;
  options.conventionalKb = failure.memoryKb;
  options.framesPerSecond = 0;
  options.trace = &trace;
  host::Machine machine(options);
  const host::ProgramExit exit = machine.run(program, {"MODE13", failure.argument});

  EXPECT_FALSE(exit.timedOut);
  EXPECT_EQ(exit.returnCode, 1);
  EXPECT_EQ(exit.text, failure.message);
  EXPECT_EQ(trace.str().find(" vector "), std::string::npos) << trace.str();
  EXPECT_EQ(trace.str().find(" mode "), std::string::npos) << trace.str();
}

// The two frame blocks take 4095 paragraphs each (64 KiB with the bookkeeping paragraph); the
// star arrays 101 and 26 more; the wave maps another two frame-sized blocks.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartFailureTest,
    testing::Values(
        FailureCase{"Processor8086", host::Processor::i8086, host::Display::vga, 600, "2",
                    "Requires VGA and 386+"},
        FailureCase{"Processor286", host::Processor::i286, host::Display::vga, 600, "2",
                    "Requires VGA and 386+"},
        FailureCase{"NoVga", host::Processor::i486, host::Display::ega, 600, "2",
                    "Requires VGA and 386+"},
        FailureCase{"NoFirstFrame", host::Processor::i486, host::Display::vga, 63, "2",
                    "Need more memory"},
        FailureCase{"NoBackdrop", host::Processor::i486, host::Display::vga, 64, "2",
                    "Need more memory"},
        FailureCase{"NoStarArrays", host::Processor::i486, host::Display::vga, 128, "2", "No MeM"},
        FailureCase{"NoWaveMaps", host::Processor::i486, host::Display::vga, 131, "4", "No MeM"},
        FailureCase{"NoSecondWaveMap", host::Processor::i486, host::Display::vga, 195, "4",
                    "No MeM"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Start, A386IsEnoughAndTheWaveMapsAreOnlyMadeWhenAskedFor) {
  for (const char* argument : {"2", "4"}) {
    host::MachineOptions options;
    options.processor = host::Processor::i386;
    options.conventionalKb = 131;  // enough for everything but the wave maps
    options.framesPerSecond = 0;
    host::Machine machine(options);
    machine.holdEscAfterFrame(3);
    const host::ProgramExit exit = machine.run(program, {"MODE13", argument});
    if (std::strcmp(argument, "4") == 0) {
      EXPECT_EQ(exit.text, "No MeM");
    } else {
      EXPECT_EQ(exit.returnCode, 0);
      EXPECT_NE(exit.text.find("1:Cub\xE4"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace mode13
