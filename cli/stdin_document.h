// One XML document read whole from standard input.
#ifndef TOVREL_CLI_STDIN_DOCUMENT_H
#define TOVREL_CLI_STDIN_DOCUMENT_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tovrel_xml.h"
#include "xml_guard.h"

namespace tovrel::cli {

// Reads standard input as a file named on the command line is read, so that
// piping a file gives the file's result: whole, at most one chunk over the
// document limit (enough to refuse it without holding an endless input),
// and with its line ends made LF as the file entry point makes them. False,
// with `error` set to "cannot read -: REASON", when reading fails.
inline bool ReadStdinDocument(std::string& text, std::string& error) {
  text.clear();
  char buffer[65536];
  size_t got;
  // Stops at the first end of file: a terminal gives one per Ctrl-D, and
  // another fread would wait for a second.
  while (text.size() <= kXmlMaxDocumentBytes && !std::feof(stdin) &&
         (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
    text.append(buffer, got);
  if (std::ferror(stdin)) {
    error = std::string("cannot read -: ") + std::strerror(errno);
    return false;
  }
  // Too large stays too large: the size is judged before the line ends, as
  // for a file.
  if (text.size() <= kXmlMaxDocumentBytes) NormalizeXmlLineEnds(text);
  return true;
}

}  // namespace tovrel::cli

#endif
