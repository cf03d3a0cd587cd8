// Groups XML assessment files through libtovrel: one line per file, with
// the failure line of a document that cannot be read.
#include <tovrel/tovrel.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char cmg[6] = "", motor[7] = "", grouper[5] = "", program[5] = "";
    int32_t code = 0, cog = 0, age = 0;
    std::string message(TOVREL_MESSAGE_SIZE + std::char_traits<char>::length(argv[i]), '\0');
    const int status = TOVREL_XML_FILE_MSG(argv[i], message.data(), message.size(), cmg, &code,
                                           motor, &cog, &age, grouper, program);
    if (status == 99) {
      std::printf("%s: 99 %s\n", argv[i], message.c_str());
    } else {
      std::printf("%s: %d,%s,%s,%d,%d,%s,%s\n", argv[i], status, cmg, motor, cog, age, grouper,
                  program);
    }
  }
  return 0;
}
