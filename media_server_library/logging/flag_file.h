// Flag files in the flags library's syntax ("--name=value" lines, "#"
// comments, lines of program-name patterns that start a section for those
// programs only), read strictly: the library itself would pass over an unknown
// or misspelt flag, a flag without its value and a file it cannot read, and an
// operator's typo would go unnoticed. Main thread, at start-up.
#pragma once

#include <string>

namespace orvex {
namespace logging {

// Reads the flag file at `path` and applies it through the flags library. A
// file that cannot be read (a directory included), a flag this program does
// not know, a flag without its value or a value the flag does not take ends
// the process with status 1 and a message on standard error naming the file
// and the flag.
void ApplyFlagFile(const std::string& path, const std::string& program_short_name);

}  // namespace logging
}  // namespace orvex
