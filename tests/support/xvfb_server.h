// A virtual X server of a test's own: Xvfb on a display it picks itself, for the tests that meet
// the window and the terminals the way their users do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace mode13::testing {

struct XvfbServer {
  pid_t pid = -1;
  std::string displayName;  // ":N", or "" when it did not start
};

// Starts the Xvfb at `xvfb` with one screen of `screen` pixels and depth ("1280x1024x24"). Xvfb
// picks a free display itself and writes its number to a pipe, so tests that run at once never
// meet on one display.
inline XvfbServer startXvfb(const std::string& xvfb, const char* screen) {
  XvfbServer server;
  int fds[2];
  if (::pipe(fds) != 0) return server;
  server.pid = ::fork();
  if (server.pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return server;
  }
  if (server.pid == 0) {
    ::close(fds[0]);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    const std::string fd = std::to_string(fds[1]);
    ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten",
            "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd readable{fds[0], POLLIN, 0};
  while (::poll(&readable, 1, 15000) > 0) {
    char c = 0;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (!number.empty()) server.displayName = ":" + number;
  return server;
}

// Ends the server (SIGKILL for a test of a display that is lost) and waits for it.
inline void stopXvfb(XvfbServer& server, int signal = SIGTERM) {
  if (server.pid <= 0) return;
  ::kill(server.pid, signal);
  ::waitpid(server.pid, nullptr, 0);
  server.pid = -1;
}

}  // namespace mode13::testing
