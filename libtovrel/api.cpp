// The embeddable library's own calls; TOVREL, TOVREL_XML and TOVREL_XML_FILE
// come from the grouper and the XML input as they are. Including the public
// header beside the internal ones makes the compiler check that both
// declare the same functions.
#include "tovrel/tovrel.h"

#include <cstring>
#include <string>

#include "tovrel.h"
#include "tovrel_xml.h"

namespace {

void CopyMessage(const std::string& line, char* message, size_t messageSize) {
  if (message == nullptr || messageSize == 0) return;
  size_t length = line.size();
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;
  if (length > messageSize - 1) length = messageSize - 1;
  std::memcpy(message, line.data(), length);
  message[length] = '\0';
}

}  // namespace

extern "C" {

TOVREL_API int TOVREL_XML_MSG(const char* xmlText, char* message, size_t messageSize,
                              char* cmg, int32_t* errorCode, char* motorScore,
                              int32_t* cogScore, int32_t* age, char* grouperVersion,
                              char* programVersion) {
  try {
    std::string line;
    const int status = tovrel::GroupXmlText(xmlText, line, cmg, errorCode, motorScore, cogScore,
                                            age, grouperVersion, programVersion);
    CopyMessage(line, message, messageSize);
    return status;
  } catch (...) {
    CopyMessage("Error in : Out of memory", message, messageSize);
    return kXmlFailure;
  }
}

TOVREL_API int TOVREL_XML_FILE_MSG(const char* fileName, char* message, size_t messageSize,
                                   char* cmg, int32_t* errorCode, char* motorScore,
                                   int32_t* cogScore, int32_t* age, char* grouperVersion,
                                   char* programVersion) {
  try {
    std::string line;
    const int status = tovrel::GroupXmlFile(fileName, line, cmg, errorCode, motorScore,
                                            cogScore, age, grouperVersion, programVersion);
    CopyMessage(line, message, messageSize);
    return status;
  } catch (...) {
    CopyMessage("Could not load xml file. Error=Out of memory. Exiting.", message, messageSize);
    return kXmlFailure;
  }
}

}  // extern "C"
