// One file named twice among the run's outputs, however it is spelled: refused before anything
// is written, and distinct files that look alike still run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_harness.h"

namespace mode13::launcher_test {
namespace {

class OutputFiles : public Launcher {
 protected:
  // A headless run of a few frames started in the test's folder, so relative names resolve there.
  Outcome runHere(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--output", "headless", "--seed", "1", "--frames", "3"});
    return runInFolder(args);
  }
};

TEST_F(OutputFiles, OneFileUnderTwoNamesIsAUsageError) {
  fs::create_directories(file("sub"));
  {
    std::ofstream kept(file("kept.mp4"));
    kept << "# the user's file\n";
  }
  fs::create_hard_link(file("kept.mp4"), file("hard.mp4"));
  fs::create_symlink("kept.mp4", file("soft.mp4"));
  fs::create_symlink("sub/target.gif", file("dangling.gif"));
  const std::string absolute = file("a.mp4").string();
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--record", "a.mp4", "--record", "a.mp4"}, "--record: 'a.mp4' is given twice"},
      {{"--record", "a.mp4", "--record", "./a.mp4"},
       "--record './a.mp4' is the same file as --record 'a.mp4'"},
      {{"--record", "a.mp4", "--record", "sub/../a.mp4"},
       "--record 'sub/../a.mp4' is the same file as --record 'a.mp4'"},
      {{"--record", absolute, "--record", "a.mp4"},
       "--record 'a.mp4' is the same file as --record '" + absolute + "'"},
      {{"--record", "kept.mp4", "--record", "hard.mp4"},
       "--record 'hard.mp4' is the same file as --record 'kept.mp4'"},
      {{"--record", "soft.mp4", "--record", "kept.mp4"},
       "--record 'kept.mp4' is the same file as --record 'soft.mp4'"},
      {{"--record", "dangling.gif", "--record", "sub/target.gif"},
       "--record 'sub/target.gif' is the same file as --record 'dangling.gif'"},
      {{"--trace", "a.gif", "--record", "./a.gif"},
       "--record './a.gif' is the same file as --trace 'a.gif'"},
      {{"--screenshot", "2:a.mkv", "--record", "a.mkv"},
       "--record 'a.mkv' is the same file as --screenshot 'a.mkv'"},
      {{"--screenshot", "1:a.png", "--screenshot", "3:./a.png"},
       "--screenshot './a.png' is the same file as --screenshot 'a.png'"},
      {{"--trace", "hard.mp4", "--screenshot", "1:kept.mp4"},
       "--screenshot 'kept.mp4' is the same file as --trace 'hard.mp4'"},
      {{"--trace", "run.log", "--save-keys", "./run.log"},
       "--save-keys './run.log' is the same file as --trace 'run.log'"},
      // A key script that the run reads is no output's to overwrite.
      {{"--keys", "@kept.mp4", "--save-keys", "kept.mp4"},
       "--save-keys 'kept.mp4' is the same file as --keys '@kept.mp4', which the run reads"},
      {{"--keys", "@soft.mp4", "--trace", "hard.mp4"},
       "--trace 'hard.mp4' is the same file as --keys '@soft.mp4', which the run reads"},
      {{"--keys", "@kept.mp4", "--record", "./kept.mp4"},
       "--record './kept.mp4' is the same file as --keys '@kept.mp4', which the run reads"},
      {{"--keys", "@kept.mp4", "--screenshot", "1:sub/../kept.mp4"},
       "--screenshot 'sub/../kept.mp4' is the same file as --keys '@kept.mp4', which the run "
       "reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3]);
    const Outcome r = runHere(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "mode13: " + c.message + "\n");
    EXPECT_EQ(r.out, "");  // the program never started
    for (const char* made : {"a.mp4", "a.gif", "a.mkv", "a.png", "sub/target.gif"}) {
      EXPECT_FALSE(fs::exists(file(made))) << made;
    }
    EXPECT_EQ(readFile(file("kept.mp4")), "# the user's file\n");
  }
}

// A key script read twice is only read: no output is overwritten.
TEST_F(OutputFiles, AKeyScriptMayBeReadTwice) {
  {
    std::ofstream script(file("s.txt"));
    script << "f2:up\n";
  }
  const Outcome r = runHere({"--keys", "@s.txt", "--keys", "@./s.txt", "--trace", "t.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(file("s.txt")), "f2:up\n");
}

// Names alike in different folders, and a link's own name beside another file, are files apart.
TEST_F(OutputFiles, DistinctFilesThatLookAlikeAllRun) {
  fs::create_directories(file("sub"));
  // Frames 2 and 3 lie within the three that runHere requests, so both screenshots come due.
  const Outcome r = runHere({"--record", "a.gif", "--record", "sub/a.gif", "--trace", "sub/a.txt",
                             "--screenshot", "2:a.png", "--screenshot", "3:sub/a.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* made : {"a.gif", "sub/a.gif", "sub/a.txt", "a.png", "sub/a.png"}) {
    // This file_size overload throws if the file is missing, so absence fails the test as well as
    // emptiness.
    EXPECT_GT(fs::file_size(file(made)), 0u) << made;
  }
}

}  // namespace
}  // namespace mode13::launcher_test
