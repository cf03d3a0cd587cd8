// Internal to the XML input: TinyXML 2.6.2's character classes (isalpha,
// isalnum and isspace of the C locale below 127; every byte from 127 up
// counts as a letter), looked up in one table since the readers run over
// every byte of every document.
#ifndef TOVREL_XMLINPUT_XML_CHARS_H
#define TOVREL_XMLINPUT_XML_CHARS_H

namespace tovrel::xml_chars {

constexpr unsigned char kSpace = 1, kNameStart = 2, kNameChar = 4;

struct Classes {
  unsigned char bits[256] = {};
  constexpr Classes() {
    for (int c = 0; c < 256; ++c) {
      const bool alpha = c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool alnum = alpha || (c >= '0' && c <= '9');
      unsigned char b = 0;
      if (c == ' ' || (c >= '\t' && c <= '\r')) b |= kSpace;
      if (alpha || c == '_') b |= kNameStart;
      if (alnum || c == '_' || c == '-' || c == '.' || c == ':') b |= kNameChar;
      bits[c] = b;
    }
  }
};
inline constexpr Classes kClasses;

inline bool Space(char c) { return (kClasses.bits[static_cast<unsigned char>(c)] & kSpace) != 0; }
inline bool NameStart(char c) {
  return (kClasses.bits[static_cast<unsigned char>(c)] & kNameStart) != 0;
}
inline bool NameChar(char c) {
  return (kClasses.bits[static_cast<unsigned char>(c)] & kNameChar) != 0;
}

}  // namespace tovrel::xml_chars

#endif
