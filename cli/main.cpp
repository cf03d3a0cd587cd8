// tovrel: the grouper as a batch command.
#include <cstdio>
#include <cstring>

#include "explain_command.h"
#include "group.h"
#include "serve.h"
#include "tables.h"

namespace {

const char kHelp[] =
    "usage: tovrel group [--format csv|jsonl] [--xml | --items [--key COLUMN]...\n"
    "                    [--input-format csv|jsonl]] [--jobs N] [--summary]\n"
    "                    [--quiet | --progress] [FILE ...]\n"
    "       tovrel explain [--format text|json] [--xml | --items\n"
    "                      [--input-format csv|jsonl]] [FILE ...]\n"
    "       tovrel tables [...]\n"
    "       tovrel serve [--listen ADDR:PORT] [--threads N] [LIMIT OPTIONS]\n"
    "       tovrel --help | --version\n"
    "\n"
    "group   Groups inpatient rehabilitation assessments into their case-mix\n"
    "        group (CMG) and comorbidity tier. Reads fixed-width assessment\n"
    "        records, one per line (LF or CRLF); no FILE, or '-', reads\n"
    "        standard input. Writes one result per record to standard output,\n"
    "        in input order: file,line,status,cmg,motor_score,cog_score,age,\n"
    "        grouper_version,program_version (CSV with a header, or one JSON\n"
    "        object per line). Status 0 is a grouped assessment; 1, 2, 3, 5,\n"
    "        6, 7 and 9 name the check the record failed.\n"
    "        --xml: each FILE (or standard input) is one XML assessment, an\n"
    "        ASSESSMENT element whose child elements are the record items;\n"
    "        its row has no line number; '-' is read as a file is (line ends\n"
    "        made LF). A document that cannot be read or parsed, or that is\n"
    "        past the XML limits (see README), gives status 99 with empty\n"
    "        results; the reason goes to standard error.\n"
    "        --items: each FILE holds assessments as items, one a row: CSV\n"
    "        with a header row of item names (RFC 4180 quoting; values keep\n"
    "        their blanks), or JSON Lines (one object of item name -> value a\n"
    "        line), told by the content or set with --input-format. Names\n"
    "        match items in any case; a column that is no item is named once\n"
    "        on standard error. --key COLUMN (repeatable) copies a column,\n"
    "        such as a claim number, into every row, after file and line.\n"
    "        A row that cannot be read gives status 99; its reason goes to\n"
    "        standard error. The item layout is docs/record-layout.md.\n"
    "        A line longer than a record is grouped on its first 2785\n"
    "        characters and a NUL ends the record, each with a warning. A\n"
    "        file that is plainly no records (an XML document, gzip, zip,\n"
    "        UTF-16, a CSV header line) is refused by name with the fix; a\n"
    "        UTF-8 byte-order mark is skipped with a warning.\n"
    "        --jobs N: group with N workers (default: one per core); the\n"
    "        output is the same for every N.\n"
    "        --summary: counts by status, grouper version and tier letter on\n"
    "        standard error at the end.\n"
    "        A progress line goes to standard error when it is a terminal and\n"
    "        the run takes more than a second; --quiet silences it, --progress\n"
    "        shows it anywhere.\n"
    "explain Shows how each record got its result, from the grouper's own\n"
    "        run: the version and discharge date, each check with the value it\n"
    "        tested, the birth date defaults and age, each functional item as\n"
    "        read and counted, the totals, the impairment row and RIC, the\n"
    "        partition row and its bounds, and the tier step (codes read, the\n"
    "        deciding stage and row, rows skipped and why). Same input as\n"
    "        group. text (the default) is for reading; json writes one object\n"
    "        per record and line: file, line, result (the group row), steps,\n"
    "        cmg_row and tier. --xml, --items: as for group; a document or row\n"
    "        that cannot be read shows its status 99 and the reason; names\n"
    "        that are no item come first, as warnings.\n"
    "tables  Shows the comorbidity tier tables in use: compiled or loaded from\n"
    "        the data directory ($TOVREL_DATA_DIR, else the one fixed at install\n"
    "        time), how complete they are and their fingerprints; 'tables\n"
    "        import' puts a published tier list there (see 'tovrel tables --help').\n"
    "serve   Serves a web page and a JSON API for grouping over HTTP\n"
    "        (see 'tovrel serve --help').\n"
    "\n"
    "Exit status: 0 when all input was read; 1 when a file could not be read,\n"
    "shrank while it was read or was refused for its shape, or a document\n"
    "(--xml) could not be parsed; 2 for a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("tovrel: missing command (try 'tovrel --help')\n", stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (std::strcmp(command, "--version") == 0) {
    std::puts("tovrel 4.00 (grouper versions 2.40 to 4.00)");
    return 0;
  }
  if (std::strcmp(command, "group") == 0) return GroupCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "explain") == 0) return ExplainCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "tables") == 0) return TablesCommand(argc - 1, argv + 1);
  if (std::strcmp(command, "serve") == 0) return ServeCommand(argc - 1, argv + 1);
  std::fprintf(stderr, "tovrel: unknown command '%s' (try 'tovrel --help')\n", command);
  return 2;
}
