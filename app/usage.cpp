/*
 * Supplies the command-line help text: what the program converts and where the results go, its
 * options, the configuration file and its two keys with their defaults, and the exit statuses.
 */
#include "app/gui_entry.h"

namespace tabulon {

// Adjacent literals join into one string with static storage, so the pointer stays valid for the
// whole run and must not be freed; "\\" in the source prints one backslash in the Windows folder
// name.
const char* commandLineUsage() {
  return "usage: tabulon [OPTION...] [PATH...]\n"
         "\n"
         "Converts each PATH into framed fixed-width text files, one per sheet:\n"
         "  a workbook dir/Book.xlsx into dir/zz_Book/<sheet>.txt,\n"
         "  a folder dir/In (every .xlsx below it) into dir/zz_In/<workbook>/<sheet>.txt.\n"
         "Without PATH the window opens.\n"
         "\n"
         "  -k, --keep-going  go on past a workbook that fails: its error line names it,\n"
         "                    the others are converted, the exit status is 1 at the end\n"
         "  -w, --width=N     cells N wide in this run, whatever the configuration says\n"
         "      --columns     count the cell width in display columns in this run\n"
         "      --bytes       count the cell width in bytes in this run\n"
         "      --stdout      write every sheet to standard output instead of files, each\n"
         "                    after a line ==> <sheet> <== (for a git diff driver)\n"
         "  -h, --help        show this text\n"
         "  -V, --version     show the version\n"
         "\n"
         "The configuration file xlsx-to-txt-config.txt, beside the program (or in\n"
         "~/.config/tabulon/, %APPDATA%\\tabulon\\ on Windows, when that folder is not\n"
         "writable), holds cell_width_characters=N (default 10) and\n"
         "cell_width_unit=bytes|columns (default bytes).\n"
         "\n"
         "Exit status: 0 when every PATH was converted, 1 when one was skipped or an\n"
         "error ended the run (or, with --keep-going, a workbook failed), 2 for a\n"
         "usage error. More in `man tabulon` and the help page, tabulon.html.\n";
}

}  // namespace tabulon
