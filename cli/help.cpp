/*
 * Prints the help text for the command line and works out when to show it. PrintHelp writes fixed
 * text to standard output. For group, the text comes in three parts, in this order: kGroupHelp,
 * which ends at a "Statuses:" heading; then a status list built at run time from StatusName; then
 * kGroupHelpEnd. AsksForHelp scans argv for a help flag and steps over option values.
 * HintWhenReadingTerminal tells someone typing at a terminal how to end input, using the
 * terminal's own end-of-file key.
 */
#include "help.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tovrel.h"

namespace tovrel::cli {
namespace {

// Shown for an empty command. Its exit-status paragraph is repeated word for word at the end of
// kGroupHelpEnd, so a change to one must be made to the other by hand.
const char kMainHelp[] =
    "usage: tovrel group [--format csv|jsonl] [--xml | --items [--key COLUMN]...\n"
    "                    [--input-format csv|jsonl]] [--jobs N] [--summary]\n"
    "                    [--quiet | --progress] [FILE ...]\n"
    "       tovrel explain [--format text|json] [--xml | --items\n"
    "                      [--input-format csv|jsonl]] [FILE ...]\n"
    "       tovrel tables [COMMAND] [OPTION ...]\n"
    "       tovrel serve [--listen ADDR:PORT] [--threads N] [LIMIT OPTIONS]\n"
    "       tovrel help [COMMAND] | --help | --version\n"
    "\n"
    "Groups inpatient rehabilitation facility assessments (IRF-PAI) into their\n"
    "case-mix group (CMG) and comorbidity tier, for grouper versions 2.40 to\n"
    "4.00 (chosen by each assessment's discharge date).\n"
    "\n"
    "Commands:\n"
    "  group     group assessments: one result row each, in input order\n"
    "  explain   show how each assessment got its result, step by step\n"
    "  tables    list the comorbidity tier tables in use (compiled, or loaded\n"
    "            from the data directory) and how complete they are; import a\n"
    "            published tier list ('tovrel tables --help')\n"
    "  serve     serve a web page and a JSON API for grouping over HTTP\n"
    "  help      show this help, or a command's ('tovrel help group')\n"
    "\n"
    "'tovrel COMMAND --help' describes a command and its options; 'man tovrel'\n"
    "is the manual, with examples.\n"
    "\n"
    "Options:\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the program version and the grouper versions, and exit\n"
    "\n"
    "Exit status: 0 when all input was read; 1 when a file could not be read,\n"
    "shrank while it was read or was refused for its shape, or a document\n"
    "(--xml) could not be parsed; 2 for a usage error.\n";

// Ends on the "Statuses:" heading with no list under it. PrintHelp always follows it with
// StatusList() and kGroupHelpEnd, so printing it alone would leave that heading empty.
const char kGroupHelp[] =
    "usage: tovrel group [OPTION ...] [FILE ...]\n"
    "\n"
    "Groups inpatient rehabilitation assessments into their case-mix group\n"
    "(CMG) and comorbidity tier, and writes one result per assessment to\n"
    "standard output, in input order. With no FILE, or with '-', reads\n"
    "standard input.\n"
    "\n"
    "Input (fixed-width records unless one of --xml and --items is given):\n"
    "  (records)       one assessment record a line (LF or CRLF); a line longer\n"
    "                  than a record is grouped on its first 2785 characters\n"
    "                  and a NUL byte ends the record, each with a warning\n"
    "  --xml           each FILE (or standard input) is one XML document: an\n"
    "                  ASSESSMENT element whose child elements are the items\n"
    "  --items         each FILE holds assessments as items, one a row: CSV\n"
    "                  with a header row of item names (RFC 4180 quoting), or\n"
    "                  JSON Lines (one object of item name -> value a line);\n"
    "                  names match items in any case, a repeated one keeps\n"
    "                  its last value, and a code without its '^' fill or dot\n"
    "                  is read as the tier tables write it; lines end at LF,\n"
    "                  CR LF or CR (docs/record-layout.md)\n"
    "  --input-format csv|jsonl\n"
    "                  with --items: the form of the rows (default: a first\n"
    "                  byte '{' that is not blank means JSON Lines)\n"
    "  --key COLUMN    with --items: copy COLUMN, such as a claim number, into\n"
    "                  every result row after file and line (repeatable)\n"
    "\n"
    "Output:\n"
    "  --format csv|jsonl\n"
    "                  CSV with a header line (the default), or one JSON object\n"
    "                  a line (jsonl; json is accepted as the same)\n"
    "  --summary       at the end, counts by status, grouper version, tier\n"
    "                  letter and warning on standard error\n"
    "  --progress      show the progress line on standard error even when it\n"
    "                  is not a terminal (by default only a terminal gets it,\n"
    "                  once a run takes more than a second)\n"
    "  --quiet         never show the progress line\n"
    "  --jobs N        group with N workers, 1 to 1024 (default: one per\n"
    "                  core); the output is the same for every N\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "Columns: file, line, status, cmg, motor_score, cog_score, age,\n"
    "grouper_version, program_version, as the grouper leaves them (cmg is\n"
    "five blanks after a failed check), then tier_certain (false when the\n"
    "tier may be D once the published tier list is loaded; empty when\n"
    "not grouped) and warnings (codes, joined by ';' in CSV). An XML\n"
    "document's row has no line.\n"
    "Statuses:\n";

// Picks up right after the generated status list, so its first line follows the last status line
// directly.
const char kGroupHelpEnd[] =
    "Warnings go to standard error as 'tovrel: warning: FILE:LINE: text', as\n"
    "do the reasons for status 99. A file that is plainly no file of records\n"
    "(an XML document, gzip, zip, UTF-16, a CSV header line) is refused by\n"
    "name with the fix; a UTF-8 byte-order mark is skipped with a warning.\n"
    "\n"
    "Exit status: 0 when all input was read; 1 when a file could not be read,\n"
    "shrank while it was read or was refused for its shape, or a document\n"
    "(--xml) could not be parsed; 2 for a usage error.\n"
    "\n"
    "Example: tovrel group --format jsonl --summary assessments.txt >results.jsonl\n";

// Printed whole with nothing generated. Its exit-status paragraph leaves out the file that shrank
// while it was read, unlike the main and group texts.
const char kExplainHelp[] =
    "usage: tovrel explain [OPTION ...] [FILE ...]\n"
    "\n"
    "Shows how each assessment got its result, from the grouper's own run:\n"
    "the grouper version and the discharge date that chose it, each check\n"
    "with the value it tested, the birth date defaults and the age, every\n"
    "functional item as read and as counted (with its weight), the totals,\n"
    "the impairment row and RIC, the partition row with its bounds, and the\n"
    "tier step (the codes read, the deciding stage and row, and the rows\n"
    "skipped and why). Takes the same input as 'tovrel group'; with no FILE,\n"
    "or with '-', reads standard input.\n"
    "\n"
    "  --format text|json\n"
    "                  text for reading (the default), or one JSON object per\n"
    "                  assessment a line (json; jsonl is accepted as the same):\n"
    "                  file, line, result (the row of 'tovrel group --format\n"
    "                  jsonl'), steps, cmg_row and tier\n"
    "  --xml           each FILE (or standard input) is one XML document\n"
    "  --items         each FILE holds assessments as items (CSV or JSON Lines)\n"
    "  --input-format csv|jsonl\n"
    "                  with --items: the form of the rows\n"
    "  -h, --help      show this help and exit\n"
    "\n"
    "Bytes from the input appear escaped: printable ASCII as it is, a\n"
    "backslash as \\\\, a double quote as \\x22, any other byte as \\xHH. A\n"
    "document or row that cannot be read shows its status 99 and the reason;\n"
    "names that are no item come first, as warnings.\n"
    "\n"
    "Exit status: 0 when all input was read; 1 when a file could not be read\n"
    "or was refused for its shape, or a document (--xml) could not be parsed;\n"
    "2 for a usage error.\n"
    "\n"
    "Example: tovrel explain --format json assessments.txt | jq .tier\n";

// Tries every code from 0 up to and including kNothingWritten. A code for which StatusName returns
// null adds no line, so gaps in the numbering never show. Each line is two spaces, the code
// right-aligned in two columns, two spaces and the name: code 7 named N gives "   7  N". snprintf
// cuts a line longer than 95 characters rather than overrunning the buffer.
std::string StatusList() {
  std::string list;
  for (int status = 0; status <= kNothingWritten; ++status) {
    const char* name = StatusName(status);
    if (name == nullptr) continue;
    char line[96];
    std::snprintf(line, sizeof line, "  %2d  %s\n", status, name);
    list += line;
  }
  return list;
}

// How the terminal ends input: the end-of-file character, "Ctrl-D" as a rule.
std::string EndOfInputKey() {
  // If tcgetattr fails, for instance when standard input is not a terminal, the usual key "Ctrl-D"
  // is returned without reading anything.
  termios settings{};
  if (tcgetattr(STDIN_FILENO, &settings) != 0) return "Ctrl-D";
  const unsigned char eof = settings.c_cc[VEOF];
  // Control codes 1 to 26 map onto the letters A to Z. The usual VEOF of 4 gives 'A' + 3 = 'D', so
  // "Ctrl-D". Any other value, such as 0 or 127, falls back to "Ctrl-D".
  if (eof >= 1 && eof <= 26) return std::string("Ctrl-") + static_cast<char>('A' + eof - 1);
  return "Ctrl-D";
}

}  // namespace

// Knows only the empty command, group and explain. Any other name, tables and serve included,
// prints nothing and returns false, so the caller decides what to report.
bool PrintHelp(const std::string& command) {
  if (command.empty()) {
    std::fputs(kMainHelp, stdout);
  } else if (command == "group") {
    std::fputs(kGroupHelp, stdout);
    std::fputs(StatusList().c_str(), stdout);
    std::fputs(kGroupHelpEnd, stdout);
  } else if (command == "explain") {
    std::fputs(kExplainHelp, stdout);
  } else {
    return false;
  }
  return true;
}

// Starts at index 1 to skip the program name. Stops at "--", so a later argument spelled --help
// counts as a file name, not a request for help.
bool AsksForHelp(int argc, char** argv, const std::vector<std::string>& valueOptions) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") return true;
    // An option listed in valueOptions takes the next argument as its value, so that argument is
    // skipped. With "--key" listed, argv {"tovrel", "group", "--key", "-h"} matches at i = 2, i
    // becomes 3, the loop moves it to 4, and the result is false. Only the separate form is
    // matched; "--key=-h" is looked at as one whole argument.
    if (std::find(valueOptions.begin(), valueOptions.end(), arg) != valueOptions.end()) ++i;
  }
  return false;
}

void HintWhenReadingTerminal(const char* command, tovrel::InputForm form,
                             const std::vector<std::string>& files) {
  // Shows the hint only when files holds an explicit "-" entry and standard input is a terminal. A
  // redirected or piped input gets no hint.
  if (std::find(files.begin(), files.end(), "-") == files.end() || !isatty(STDIN_FILENO)) return;
  // The wording follows the input form. Any form other than kXml and kItems is described as
  // fixed-width records.
  const char* what =
      form == InputForm::kXml
          ? "one XML assessment document"
      : form == InputForm::kItems
          ? "assessments as items, a CSV header row of item names and then one row each,\n"
            "or one JSON object a line"
          : "fixed-width assessment records, one a line";
  // Goes to standard error, so the results on standard output carry no extra text. The end-of-file
  // key is read from the terminal at the moment of printing.
  std::fprintf(stderr,
               "tovrel %s: reading %s from the terminal;\n"
               "end with %s at the start of a line (or give a FILE; 'tovrel %s --help')\n",
               command, what, EndOfInputKey().c_str(), command);
}

}  // namespace tovrel::cli
