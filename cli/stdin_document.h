// One XML document read whole from standard input.
#ifndef TOVREL_CLI_STDIN_DOCUMENT_H
#define TOVREL_CLI_STDIN_DOCUMENT_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "xml_guard.h"

namespace tovrel::cli {

// Reads at most one byte over the document limit: enough to refuse the
// document without holding an endless input. False, with `error` set to
// "cannot read -: REASON", when reading fails.
inline bool ReadStdinDocument(std::string& text, std::string& error) {
  text.clear();
  char buffer[65536];
  size_t got;
  while (text.size() <= kXmlMaxDocumentBytes &&
         (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
    text.append(buffer, got);
  if (std::ferror(stdin)) {
    error = std::string("cannot read -: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tovrel::cli

#endif
