// XML assessment input: a document's item elements are written into a
// fixed-width working record, which TOVREL then groups.
#include "tovrel_xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include <tinyxml.h>

#include "tovrel.h"
#include "xml_guard.h"
#include "record.h"
#include "xml_plain.h"
#include "xml_record.h"

namespace tovrel {
namespace {

// Name of the element looked up among the document's top-level children; items outside it are
// never read.
constexpr const char kAssessment[] = "ASSESSMENT";
constexpr const char kNulInDocument[] = "Null character in the document";

// Message for a parse-time refusal; `documentValue` is the document's name, empty for text input,
// so a text failure reads "Error in : No ASSESSMENT element" followed by a newline, which
// PrintFailureLine prints as it stands.
std::string ParseFailureLine(const char* documentValue, const char* description) {
  return std::string("Error in ") + documentValue + ": " + description + "\n";
}

// Message for a file input, e.g. "Could not load xml file a.xml. Error=Is a directory. Exiting."
// with a trailing newline.
std::string LoadFailureLine(const char* fileName, const char* description) {
  return std::string("Could not load xml file ") + fileName + ". Error=" +
         description + ". Exiting.\n";
}

// Finds the assessment element and writes its item elements into `record`.
int FillFromDocument(const TiXmlDocument& document, WorkingRecord& record,
                     std::string& message, ItemNotes* notes) {
  // FirstChild searches only the document's direct children, so an ASSESSMENT nested under another
  // root element is reported as missing.
  const TiXmlNode* node = document.FirstChild(kAssessment);
  if (node == nullptr) {
    message = ParseFailureLine(document.Value(), "No ASSESSMENT element");
    return kXmlFailure;
  }
  // A top-level node may carry the name without being an element; the first such node decides, and
  // later ones are not tried.
  const TiXmlElement* assessment = node->ToElement();
  if (assessment == nullptr) {
    message = ParseFailureLine(document.Value(),
                               "The first ASSESSMENT node is not an element");
    return kXmlFailure;
  }
  // Checked after the ASSESSMENT lookup, so a document lacking both reports the missing
  // ASSESSMENT.
  if (document.RootElement() == nullptr) {
    message = ParseFailureLine(document.Value(), "No root element");
    return kXmlFailure;
  }
  // Only direct child elements are visited, in document order; text and comments between them are
  // skipped, and an item that appears twice is written twice.
  for (const TiXmlElement* item = assessment->FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    // An element name with no row is noted for the caller and skipped, not refused.
    const ItemRow* row = FindItem(item->ValueStr());
    if (row == nullptr) {
      if (notes != nullptr) notes->unknown.push_back(item->ValueStr());
      continue;
    }
    // An element without text (empty, attributes only, or starting with a
    // comment or a child element) leaves the field as it is.
    const char* text = item->GetText();
    if (text == nullptr) continue;
    // The element's text goes to the row's position in the record, with kLastWritablePosition
    // passed along as well.
    WriteItem(record, text, kLastWritablePosition, row->position);
    // The notes get the row and the text's length in bytes.
    if (notes != nullptr) notes->Written(*row, std::strlen(text));
  }
  // Success; fields of the record that no item named keep the values they had.
  return 0;
}

}  // namespace

namespace {

// Shared wording for the size refusal, used for both file and byte input.
std::string TooLarge() {
  return "Document larger than " + std::to_string(kXmlMaxDocumentBytes) + " bytes";
}

// `padded` holds the document, checked by the guard, followed by
// kXmlPadding NULs. False with the reason in `description` when the
// document does not parse.
bool Parse(TiXmlDocument& document, const std::string& padded, std::string& description) {
  // Row and column are only kept for ErrorRow/ErrorCol, which no failure
  // line shows; a tab size of 0 turns their per-node tracking off.
  document.SetTabSize(0);
  // The parser takes a NUL-terminated string, which the padding supplies.
  document.Parse(padded.data(), nullptr, TIXML_DEFAULT_ENCODING);
  if (document.Error()) {
    description = document.ErrorDesc();
    return false;
  }
  return true;
}

// Copies `text` and appends kXmlPadding NULs in a single allocation; a 10-byte document becomes 10
// + kXmlPadding bytes.
std::string Padded(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + kXmlPadding);
  padded.append(text);
  padded.append(kXmlPadding, '\0');
  return padded;
}

// Reads the whole file (a FIFO or a device as well), at most one byte more
// than a document may have. False with the reason in `description`.
bool ReadDocumentFile(const char* fileName, std::string& text, std::string& description) {
  // O_CLOEXEC keeps the descriptor out of any process this one execs.
  const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    description = "Failed to open file";
    return false;
  }
  struct stat info {};
  // A failed fstat is not fatal: `info` stays zeroed, so neither the S_ISDIR nor the later S_ISREG
  // test holds and reading starts in 64 KiB chunks.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    description = "Is a directory";
    return false;
  }
  text.clear();
  // One byte past the limit, so an oversized input shows up as a full buffer without reading it
  // all.
  const size_t cap = kXmlMaxDocumentBytes + 1;
  size_t chunk = 65536;
  // For a regular file the first read asks for its size plus one, capped: a 1000-byte file gets a
  // 1001-byte chunk, the first read returns 1000, and the next read returns 0 at end of file.
  if (S_ISREG(info.st_mode) && info.st_size > 0)
    chunk = std::min(cap, static_cast<size_t>(info.st_size) + 1);
  // Each pass grows `text` by a chunk, reads into the new tail and trims it back to the bytes
  // actually read.
  while (text.size() < cap) {
    const size_t old = text.size();
    text.resize(std::min(cap, old + chunk));
    const ssize_t got = ::read(fd, &text[old], text.size() - old);
    // An interrupted read is retried after dropping the unused tail.
    if (got < 0 && errno == EINTR) {
      text.resize(old);
      continue;
    }
    // 0 is end of file and ends the loop; errno is saved before anything else can overwrite it.
    if (got <= 0) {
      const int error = errno;
      text.resize(old);
      if (got < 0) {
        ::close(fd);
        description = std::strerror(error);
        return false;
      }
      break;
    }
    text.resize(old + static_cast<size_t>(got));
    // Only the first read uses the size-based chunk; later ones grow by 64 KiB.
    chunk = 65536;
  }
  ::close(fd);
  // Only reachable once the buffer filled to `cap`, i.e. the input had more than
  // kXmlMaxDocumentBytes bytes.
  if (text.size() > kXmlMaxDocumentBytes) {
    description = TooLarge();
    return false;
  }
  // Fewer bytes than fstat reported means the file was truncated during reading.
  if (S_ISREG(info.st_mode) && text.size() < static_cast<size_t>(info.st_size)) {
    // Cut short under the reader: what is left is not the document.
    description = "File shrank while it was read";
    return false;
  }
  return true;
}

}  // namespace

// Rewrites in place, turning CRLF and lone CR into LF; `out` never passes `in`, so "a\r\nb\rc" (6
// bytes) becomes "a\nb\nc" (5 bytes).
void NormalizeXmlLineEnds(std::string& text) {
  size_t out = 0;
  for (size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\r') {
      text[out++] = '\n';
      if (in + 1 < text.size() && text[in + 1] == '\n') ++in;
    } else {
      text[out++] = text[in];
    }
  }
  text.resize(out);
}

int BuildRecordFromXmlText(const char* xmlText, WorkingRecord& record,
                           std::string& message, ItemNotes* notes) {
  // Null counts as empty; strnlen stops at limit + 1, so an over-long text reaches the size check
  // without being scanned to its end.
  if (xmlText == nullptr) xmlText = "";
  const size_t length = strnlen(xmlText, kXmlMaxDocumentBytes + 1);
  return BuildRecordFromXmlBytes(std::string_view(xmlText, length), record, message, notes);
}

namespace {

// Reads a document of at most kXmlMaxDocumentBytes: the plain reader
// first (when asked), the parser for the rest. `fileName` is null for a
// text, whose failures read "Error in : ..."; a file's refusals name it.
int BuildFromDocument(std::string_view text, const char* fileName, bool plainReader,
                      WorkingRecord& record, std::string& message,
                      ItemNotes* notes) {
  // Notes are cleared here too, so each path into this function starts them empty.
  if (notes != nullptr) notes->Clear();
  // Every refusal resets the record, so no partial writes survive, and picks the message form by
  // input kind.
  const auto refuse = [&](const char* description) {
    ResetWorkingRecord(record);
    message = fileName != nullptr ? LoadFailureLine(fileName, description)
                                  : ParseFailureLine("", description);
    return kXmlFailure;
  };
  // A NUL would end the parser's string early, and the bytes after it would go unread.
  if (!text.empty() && std::memchr(text.data(), '\0', text.size()) != nullptr) {
    // The parser would stop at the NUL and drop the rest unseen.
    return refuse(kNulInDocument);
  }
  // Before either reader: the plain one takes a document only where the
  // parser would, and both must refuse the same documents.
  std::string refusal;
  // Runs before the plain reader, so both readers refuse exactly the same documents.
  if (!XmlDocumentAcceptable(text, refusal)) return refuse(refusal.c_str());
  if (plainReader) {
    // Plain reading succeeds without the parser; when it declines, the record is reset because it
    // may have written some fields.
    if (ReadPlainDocument(text, record, notes)) return 0;
    ResetWorkingRecord(record);
  }
  // Covers allocation failure in the parser, in the padded copy and in message building.
  try {
    // The document's value is the file name, so FillFromDocument messages read "Error in a.xml:
    // ...", while text input gives "Error in : ...".
    TiXmlDocument document(fileName != nullptr ? fileName : "");
    std::string description;
    // For a file, a parse error goes through `refuse` and so reads as a load failure naming the
    // file.
    if (!Parse(document, Padded(text), description)) return refuse(description.c_str());
    return FillFromDocument(document, record, message, notes);
  } catch (const std::bad_alloc&) {
    return refuse("Out of memory");
  }
}

// Clears message, notes and record, then checks the size before any scanning.
int BuildFromBytes(std::string_view document, WorkingRecord& record, std::string& message,
                   bool plainReader, ItemNotes* notes) {
  if (notes != nullptr) notes->Clear();
  message.clear();
  ResetWorkingRecord(record);
  if (document.size() > kXmlMaxDocumentBytes) {
    message = ParseFailureLine("", TooLarge().c_str());
    return kXmlFailure;
  }
  return BuildFromDocument(document, nullptr, plainReader, record, message, notes);
}

}  // namespace

// Byte input that tries the plain reader first.
int BuildRecordFromXmlBytes(std::string_view document, WorkingRecord& record,
                            std::string& message, ItemNotes* notes) {
  return BuildFromBytes(document, record, message, true, notes);
}

// Byte input that always uses the parser.
int ParseRecordFromXmlBytes(std::string_view document, WorkingRecord& record,
                            std::string& message, ItemNotes* notes) {
  return BuildFromBytes(document, record, message, false, notes);
}

// Clears the outputs first, so a failed read leaves an empty record and only the failure message.
int BuildRecordFromXmlFile(const char* fileName, WorkingRecord& record,
                           std::string& message, ItemNotes* notes) {
  if (notes != nullptr) notes->Clear();
  message.clear();
  ResetWorkingRecord(record);
  if (fileName == nullptr) {
    message = LoadFailureLine("", "No file name given");
    return kXmlFailure;
  }
  std::string text;
  try {
    std::string description;
    if (!ReadDocumentFile(fileName, text, description)) {
      message = LoadFailureLine(fileName, description.c_str());
      return kXmlFailure;
    }
  } catch (const std::bad_alloc&) {
    message = LoadFailureLine(fileName, "Out of memory");
    return kXmlFailure;
  }
  // Line ends are normalized only for files; byte and text input reach the readers unchanged.
  NormalizeXmlLineEnds(text);
  return BuildFromDocument(text, fileName, true, record, message, notes);
}

namespace {

constexpr const char kNoOutput[] = "An output pointer is NULL";

}  // namespace

// Output pointers are checked before any input is read, so a missing one leaves the record
// unbuilt; otherwise the status TOVREL returns is passed through.
int GroupXmlText(const char* xmlText, std::string& message, char* cmg,
                 int32_t* errorCode, char* motorScore, int32_t* cogScore,
                 int32_t* age, char* grouperVersion, char* programVersion) {
  if (!OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion, programVersion)) {
    message = ParseFailureLine("", kNoOutput);
    return kXmlFailure;
  }
  WorkingRecord record;
  // On a failed build the grouper is not called and the outputs are left untouched.
  if (BuildRecordFromXmlText(xmlText, record, message) != 0) return kXmlFailure;
  return TOVREL(record.data(), cmg, errorCode, motorScore, cogScore, age,
                grouperVersion, programVersion);
}

int GroupXmlBytes(std::string_view document, std::string& message, char* cmg,
                  int32_t* errorCode, char* motorScore, int32_t* cogScore,
                  int32_t* age, char* grouperVersion, char* programVersion) {
  if (!OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion, programVersion)) {
    message = ParseFailureLine("", kNoOutput);
    return kXmlFailure;
  }
  WorkingRecord record;
  if (BuildRecordFromXmlBytes(document, record, message) != 0) return kXmlFailure;
  return TOVREL(record.data(), cmg, errorCode, motorScore, cogScore, age,
                grouperVersion, programVersion);
}

int GroupXmlFile(const char* fileName, std::string& message, char* cmg,
                 int32_t* errorCode, char* motorScore, int32_t* cogScore,
                 int32_t* age, char* grouperVersion, char* programVersion) {
  if (!OutputsGiven(cmg, errorCode, motorScore, cogScore, age, grouperVersion, programVersion)) {
    // The refusal names the file even though nothing was read.
    message = LoadFailureLine(fileName != nullptr ? fileName : "", kNoOutput);
    return kXmlFailure;
  }
  WorkingRecord record;
  if (BuildRecordFromXmlFile(fileName, record, message) != 0) return kXmlFailure;
  return TOVREL(record.data(), cmg, errorCode, motorScore, cogScore, age,
                grouperVersion, programVersion);
}

}  // namespace tovrel

namespace {

// Flushed at once so the line is out before control returns to the caller.
void PrintFailureLine(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

extern "C" {

// C entry for text input: any message is printed to stdout, and the status is returned.
int TOVREL_XML(const char* xmlText, char* cmg, int32_t* errorCode,
               char* motorScore, int32_t* cogScore, int32_t* age,
               char* grouperVersion, char* programVersion) {
  // No exception may reach a C caller.
  try {
    std::string message;
    const int status = tovrel::GroupXmlText(xmlText, message, cmg, errorCode,
                                            motorScore, cogScore, age,
                                            grouperVersion, programVersion);
    // Set only when a step failed; every build path clears it first.
    if (!message.empty()) PrintFailureLine(message);
    return status;
  } catch (...) {
    // Any exception is reported with the same fixed out-of-memory line.
    std::fputs("Error in : Out of memory\n", stdout);
    std::fflush(stdout);
    return kXmlFailure;
  }
}

int TOVREL_XML_FILE(const char* fileName, char* cmg, int32_t* errorCode,
                    char* motorScore, int32_t* cogScore, int32_t* age,
                    char* grouperVersion, char* programVersion) {
  try {
    std::string message;
    const int status = tovrel::GroupXmlFile(fileName, message, cmg, errorCode,
                                            motorScore, cogScore, age,
                                            grouperVersion, programVersion);
    if (!message.empty()) PrintFailureLine(message);
    return status;
  } catch (...) {
    // Same as the text entry, in the file wording, naming the file.
    std::printf("Could not load xml file %s. Error=Out of memory. Exiting.\n",
                fileName != nullptr ? fileName : "");
    std::fflush(stdout);
    return kXmlFailure;
  }
}

}  // extern "C"
