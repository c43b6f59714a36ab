#include "media_server_library/logging/flag_file.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <gflags/gflags.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvex {
namespace logging {
namespace {

// The whole file, or false with errno set. Reading a directory fails here,
// where the flags library would take it for an empty file.
bool ReadWholeFile(const std::string& path, std::string* content) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return false;
    }
    content->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

[[noreturn]] void FailStartUp(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}

// True when a line of program-name patterns names this program, as the flags
// library matches it.
bool NamesThisProgram(const std::string& line) {
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::string glob = line.substr(start, end - start);
    for (const char* name :
         {gflags::ProgramInvocationName(), gflags::ProgramInvocationShortName()}) {
      if (glob == name || fnmatch(glob.c_str(), name, FNM_PATHNAME) == 0) return true;
    }
    start = end + 1;
  }
  return false;
}

// The fault of one "--name[=value]" line (leading dashes included), or empty.
// A good value is set for the trial; the caller restores the flags.
std::string FlagLineFault(const std::string& path, const std::string& line) {
  std::string name_and_value = line.substr(line.compare(0, 2, "--") == 0 ? 2 : 1);
  const size_t equals = name_and_value.find('=');
  const std::string name = name_and_value.substr(0, equals);
  const bool has_value = equals != std::string::npos;
  const std::string in_file = " in flag file " + path;
  gflags::CommandLineFlagInfo info;
  if (!gflags::GetCommandLineFlagInfo(name.c_str(), &info)) {
    // "--nox" switches the bool flag x off.
    const bool negated_bool = name.compare(0, 2, "no") == 0 &&
                              gflags::GetCommandLineFlagInfo(name.c_str() + 2, &info) &&
                              info.type == "bool";
    return negated_bool ? std::string() : "ERROR: unknown flag '" + name + "'" + in_file;
  }
  if (!has_value) {
    return info.type == "bool" ? std::string()
                               : "ERROR: flag '" + name + "' without a value" + in_file;
  }
  const std::string value = name_and_value.substr(equals + 1);
  if (gflags::SetCommandLineOption(name.c_str(), value.c_str()).empty()) {
    return "ERROR: illegal value '" + value + "' for flag '" + name + "'" + in_file;
  }
  return std::string();
}

// The first fault of `content` as the flag file `path`, as its message; empty
// when there is none. Flags are left as they were.
std::string FlagFileFault(const std::string& path, const std::string& content) {
  gflags::FlagSaver trial;
  // Lines are cut as the flags library cuts them, so that both see the same.
  bool relevant = true;
  bool in_names = false;
  const char* next = content.c_str();
  for (const char* line_end = next; line_end != nullptr; next = line_end + 1) {
    while (*next != '\0' && std::isspace(static_cast<unsigned char>(*next))) ++next;
    line_end = std::strchr(next, '\r');
    if (line_end == nullptr) line_end = std::strchr(next, '\n');
    const std::string line(next, line_end ? static_cast<size_t>(line_end - next) : std::strlen(next));
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '-') {
      if (!in_names) relevant = false;
      in_names = true;
      relevant = relevant || NamesThisProgram(line);
      continue;
    }
    in_names = false;
    if (!relevant) continue;
    std::string fault = FlagLineFault(path, line);
    if (!fault.empty()) return fault;
  }
  return std::string();
}

}  // namespace

void ApplyFlagFile(const std::string& path, const std::string& program_short_name) {
  std::string content;
  if (!ReadWholeFile(path, &content)) {
    const int error = errno;
    FailStartUp("ERROR: cannot read flag file " + path + ": " + std::strerror(error));
  }
  const std::string fault = FlagFileFault(path, content);
  if (!fault.empty()) FailStartUp(fault);
  gflags::ReadFlagsFromString(content, program_short_name.c_str(), true);
}

}  // namespace logging
}  // namespace orvex
