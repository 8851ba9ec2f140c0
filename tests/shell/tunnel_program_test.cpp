// The whole program starts on the tunnel by default: the tunnel's timer rate and palette.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "effects/tunnel/textures.h"
#include "host/machine.h"
#include "shell/shell.h"

namespace mode13 {
namespace {

// The whole program: with no argument, "2" or anything that is not 1 to 4, it opens on the
// tunnel: the tunnel's timer rate and palette, and pictures in the tunnel's colours.
TEST(TunnelProgram, DefaultStartIsTheTunnel) {
  char paletteLine[32];
  std::snprintf(paletteLine, sizeof paletteLine, "palette %08X",
                static_cast<unsigned>(crc32(0, tunnelPalette.data(), tunnelPalette.size())));
  const std::vector<std::vector<std::string>> argumentLists = {
      {"mode13"}, {"mode13", "2"}, {"mode13", "x"}, {"mode13", "9"}};
  for (const auto& args : argumentLists) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : "no argument");
    std::ostringstream trace;
    host::MachineOptions options;
    options.framesPerSecond = 0;
    options.trace = &trace;
    host::Machine machine(options);
    bool tunnelColours = true;
    machine.onFramePresented([&](const host::PresentedFrame& presented) {
      tunnelColours =
          tunnelColours && std::equal(tunnelPalette.begin(), tunnelPalette.end(), presented.dac);
    });
    machine.holdEscAfterFrame(5);
    const host::ProgramExit exit = machine.run({resetProgramState, programMain}, args);
    EXPECT_FALSE(exit.timedOut);
    EXPECT_EQ(exit.returnCode, 0);
    EXPECT_EQ(machine.framesPresented(), 5u);
    EXPECT_TRUE(tunnelColours);
    EXPECT_NE(trace.str().find("divisor 30000"), std::string::npos);
    EXPECT_NE(trace.str().find(paletteLine), std::string::npos);
  }
  resetProgramState();
}

}  // namespace
}  // namespace mode13
