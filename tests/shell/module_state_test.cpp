// The program's module state as the shell lists it for snapshots: every piece of data the
// program's library defines (its data and bss symbols, as nm reads them) is listed, whole, and
// nothing else is, so that a snapshot keeps and puts back the program's state entire.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "shell/shell.h"

namespace mode13 {
namespace {

// The program library's data and bss objects, by unqualified name, with their sizes.
std::map<std::string, size_t> definedData() {
  std::map<std::string, size_t> objects;
  const std::string command =
      std::string("nm --defined-only -S -C '") + MODE13_PROGRAM_LIBRARY + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return objects;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream fields(line);
    std::string address, size, kind, name;
    if (!(fields >> address >> size >> kind)) continue;
    std::getline(fields >> std::ws, name);
    if (kind != "b" && kind != "B" && kind != "d" && kind != "D") continue;
    if (name.find("guard variable") != std::string::npos) continue;
    const size_t colon = name.rfind("::");
    objects[colon == std::string::npos ? name : name.substr(colon + 2)] =
        std::stoul(size, nullptr, 16);
  }
  return objects;
}

TEST(ModuleState, TheShellListsEveryPieceOfTheProgramsDataWhole) {
  std::map<std::string, size_t> listed;
  visitProgramState(
      [](void* context, const char* name, void*, size_t size) {
        (*static_cast<std::map<std::string, size_t>*>(context))[name] = size;
      },
      &listed);
  const std::map<std::string, size_t> defined = definedData();
  ASSERT_FALSE(defined.empty()) << "nm read nothing of " << MODE13_PROGRAM_LIBRARY;
  EXPECT_EQ(listed, defined);
}

}  // namespace
}  // namespace mode13
