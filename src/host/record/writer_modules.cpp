// Loading the writers' modules: each is looked for beside the program (a build tree) and then in
// the installed program's library folder, opened once with dlopen and never closed (its writers,
// their threads and the libraries' own state may live until the process ends).
#include "host/record/writer_modules.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "host/text/quoting.h"

namespace mode13::host {
namespace {

namespace fs = std::filesystem;

// The folder of the running program, from the kernel: not the working folder, not PATH.
std::string programFolder() {
  std::vector<char> path(4096);
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
  std::string folder(path.data(), static_cast<size_t>(length));
  folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
  return folder.empty() ? "/" : folder;
}

bool isFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The module's table, or nullptr with the reason. A module is loaded at most once; a failure is
// tried again at the next recording (a library installed meanwhile is then found).
const WriterModule* loadModule(const char* fileName, const char* entryName, std::string* error) {
  static std::mutex mutex;
  static std::map<std::string, const WriterModule*> loaded;
  std::lock_guard lock(mutex);
  if (const auto found = loaded.find(fileName); found != loaded.end()) return found->second;

  const std::string folder = programFolder();
  if (folder.empty()) {
    *error = std::string("cannot find ") + fileName + ": the program's own folder is unknown";
    return nullptr;
  }
  const std::string installedFolder =
      (fs::path(folder) / MODE13_MODULES_FROM_PROGRAM).lexically_normal().string();
  std::string path = folder + "/" + fileName;
  if (!isFile(path)) path = installedFolder + "/" + fileName;
  if (!isFile(path)) {
    *error = std::string(fileName) + " is missing: it is neither in " +
             mode13::host::quoted(folder) + " nor in " + mode13::host::quoted(installedFolder);
    return nullptr;
  }
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = ::dlerror();
    *error = "cannot load " + mode13::host::quoted(path) + ": " +
             (why != nullptr ? why : "unknown error");
    return nullptr;
  }
  auto* entry = reinterpret_cast<WriterModuleEntry*>(::dlsym(module, entryName));
  const WriterModule* writers = entry != nullptr ? entry() : nullptr;
  if (writers == nullptr || std::string(writers->version) != MODE13_VERSION) {
    *error =
        mode13::host::quoted(path) + " is not this mode13's (" MODE13_VERSION "): reinstall mode13";
    ::dlclose(module);
    return nullptr;
  }
  loaded.emplace(fileName, writers);
  return writers;
}

// The writer from its module's opener, or the reason there is none.
template <typename Open, typename Settings>
std::unique_ptr<FrameWriter> openFromModule(const char* fileName, const char* entryName,
                                            Open* WriterModule::*opener, const std::string& path,
                                            const Settings& settings, std::string* error) {
  std::string why;
  const WriterModule* module = loadModule(fileName, entryName, &why);
  if (module != nullptr && module->*opener != nullptr) {
    return (module->*opener)(path, settings, error);
  }
  if (module != nullptr) why = std::string(fileName) + " has no writer for this format";
  if (error) *error = "cannot record " + mode13::host::quoted(path) + ": " + why;
  return nullptr;
}

}  // namespace

std::unique_ptr<FrameWriter> openVideoWriterFromModule(const std::string& path,
                                                       const VideoSettings& settings,
                                                       std::string* error) {
  return openFromModule(MODE13_VIDEO_MODULE, kVideoModuleEntry, &WriterModule::openVideo, path,
                        settings, error);
}

std::unique_ptr<FrameWriter> openWebpWriterFromModule(const std::string& path,
                                                      uint32_t framesPerSecond,
                                                      std::string* error) {
  return openFromModule(MODE13_WEBP_MODULE, kWebpModuleEntry, &WriterModule::openWebp, path,
                        framesPerSecond, error);
}

}  // namespace mode13::host
