// Recording paths, clocks and palettes through the launcher: a FIFO is refused before it could
// block, a symbolic link is followed and kept, a refused run leaves nothing behind, unpaced
// frames never share a timestamp in a container that counts milliseconds, and a GIF that goes
// back to its first colours keeps nothing of the others (the sanitizer build checks for leaks).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/record/decoded.h"
#include "host/record/launch.h"

namespace mode13::host::testing {
namespace {

class RecordingPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = makeFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path file(const std::string& name) const { return folder_ / name; }
  fs::path folder_;
};

// A recording goes back in its file to finish it: a FIFO is refused at once with status 2
// (opening it would wait for a reader for ever). The trace streams, so it may go into one; while
// that waits for its reader, a signal ends the process.
TEST_F(RecordingPaths, AFifoIsRefusedForARecordingAndASignalEndsAWaitForItsReader) {
  for (const char* name : {"f.gif", "f.mp4", "f.webm", "f.mkv"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::mkfifo(file(name).c_str(), 0644), 0);
    const auto started = std::chrono::steady_clock::now();
    const Outcome r =
        runLauncher({"--output", "headless", "--frames", "30", "--record", name}, folder_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("mode13: --record: '") + name +
                         "' is a FIFO: a recording goes back in its file to finish it, so it must "
                         "be a regular file\n");
  }
  ASSERT_EQ(::mkfifo(file("trace").c_str(), 0644), 0);
  const pid_t pid =
      spawnLauncher({"--output", "headless", "--frames", "30", "--trace", "trace"}, folder_);
  // Long enough to be blocked in the open: nothing reads the FIFO.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(waitFor(pid, folder_).status, 128 + SIGTERM);
}

// A link is followed and stays a link; when the run is refused, neither the file it points to nor
// a trace opened before the refusal is left behind.
TEST_F(RecordingPaths, SymbolicLinksAreFollowedAndKept) {
  fs::create_directories(file("target"));
  fs::create_symlink("target/real.gif", file("out.gif"));
  fs::create_symlink("target/trace.txt", file("trace.txt"));
  fs::create_symlink("/dev/full", file("full.mkv"));
  struct Refusal {
    std::vector<std::string> args;
  };
  for (const Refusal& refused : {Refusal{{"--record", "out.gif", "--record", "missing/a.gif"}},
                                 Refusal{{"--trace", "trace.txt", "--record", "full.mkv"}}}) {
    std::vector<std::string> args = {"--output", "headless", "--frames", "5"};
    args.insert(args.end(), refused.args.begin(), refused.args.end());
    SCOPED_TRACE(refused.args[1] + " " + refused.args[3]);
    EXPECT_EQ(runLauncher(args, folder_).status, 2);
    EXPECT_TRUE(fs::is_symlink(file("out.gif")));
    EXPECT_TRUE(fs::is_symlink(file("trace.txt")));
    EXPECT_FALSE(fs::exists(file("target/real.gif")));
    EXPECT_FALSE(fs::exists(file("target/trace.txt")));
  }
  const Outcome r = runLauncher(
      {"--output", "headless", "--frames", "5", "--record", "out.gif", "--trace", "trace.txt"},
      folder_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(file("out.gif")));
  EXPECT_TRUE(fs::is_symlink(file("trace.txt")));
  std::string error;
  EXPECT_TRUE(decodeGif(file("target/real.gif").string(), &error).has_value()) << error;
  EXPECT_GT(fs::file_size(file("target/trace.txt")), 0u);
}

// Unpaced (--fps 0) or very fast pacing puts many frames in one millisecond: Matroska and WebM
// keep the newest of them, so that every stored frame has a time of its own.
TEST_F(RecordingPaths, FramesInOneContainerTickBecomeOne) {
  for (const char* fps : {"0", "100000"}) {
    SCOPED_TRACE(fps);
    const Outcome r =
        runLauncher({"2", "--output", "headless", "--seed", "1", "--frames", "3000", "--fps", fps,
                     "--record", "z.mkv", "--record", "z.webm", "--record-scale", "2"},
                    folder_);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"z.mkv", "z.webm"}) {
      SCOPED_TRACE(name);
      std::string error;
      const auto video = decodeVideo(file(name).string(), &error);
      ASSERT_TRUE(video.has_value()) << error;
      ASSERT_GT(video->pts.size(), 10u);
      for (size_t i = 1; i < video->pts.size(); ++i) {
        ASSERT_LT(video->pts[i - 1], video->pts[i]) << "frame " << i;
      }
    }
  }
}

// Effects with palettes of their own, then the first palette again: frames with colour tables of
// their own are followed by frames with the global one, and the run ends cleanly (under the
// sanitizers, without a leak of the tables that giflib copied).
TEST_F(RecordingPaths, AGifBackAtItsFirstColoursAfterOthers) {
  const Outcome r =
      runLauncher({"--output", "headless", "--seed", "1", "--frames", "3000", "--keys",
                   "f200:space,f800:space,f1400:space,f2000:space", "--record", "p.gif"},
                  folder_);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string error;
  const auto gif = decodeGif(file("p.gif").string(), &error);
  ASSERT_TRUE(gif.has_value()) << error;
  bool ownColoursSeen = false;
  bool globalAfterOwn = false;
  for (const GifFrame& frame : gif->frames) {
    globalAfterOwn = globalAfterOwn || (ownColoursSeen && !frame.ownColours);
    ownColoursSeen = ownColoursSeen || frame.ownColours;
  }
  EXPECT_TRUE(globalAfterOwn);
}

}  // namespace
}  // namespace mode13::host::testing
