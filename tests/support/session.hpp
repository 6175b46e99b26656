// A whole run in-process: scripted answers in, console text and files out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/run.hpp"
#include "support/memory_platform.hpp"

namespace nimbo::testing {

struct Session {
  ScriptedConsole console;
  MemoryFileSystem fs;
  int status = -1;
  std::optional<FileId> input_id;  // what standard input reads, for every run

  int run(std::vector<std::string> answers, std::string command_line = "",
          std::optional<std::string> no87 = std::nullopt) {
    console = ScriptedConsole(std::move(answers));
    console.input_id = input_id;
    status = run_program(console, fs, std::move(command_line), std::move(no87));
    return status;
  }
};

// The console text of the dialogue's prompts, as the screen shows them.
inline const std::string kRoutingPrompt =
    "\nSET YOUR KEYBOARD TO UPPER CASE\nDO YOU WISH TO HAVE YOUR OUTPUT DATA ROUTED TO\n"
    "A DISK FILE ?\nTYPE 'Y' FOR YES OR 'N' FOR NO  :  ";
inline const std::string kInvalid = "\nINVALID INPUT. TRY AGAIN\n";
inline std::string name_prompt(const char* which) {
  return std::string("\nWHAT IS THE NAME OF YOUR ") + which +
         " DATA FILE\n (BE SURE TO INCLUDE THE DRIVE NAME, FOLLOWED BY\n"
         "  A COLON, FOLLOWED BY THE FILE NAME.  \n  TWENTY CHARACTERS MAXIMUM)   :  ";
}
inline const std::string kInputPrompt = name_prompt("INPUT");
inline const std::string kOutputPrompt = name_prompt("OUTPUT");
inline const std::string kListingPrompt = "\nDO YOU WANT TO SEE INPUT LISTING?(Y/N):";
inline const std::string kSameNames =
    "\nYOUR INPUT AND OUTPUT FILENAMES CANNOT BE THE SAME.\n PLEASE RE-ENTER YOUR FILENAMES.\n";
inline const std::string kStop = "Stop - Program terminated.\n";
inline const std::string kLocation = "PC = 0000: 0000; SS = 0000, FP = 0000, SP = 0000\n";

// The console text of a run-time error report; a status of 0 has no
// status on the code line.
inline std::string error_report(std::string_view message, int code, int status) {
  char line[64];
  if (status == 0) {
    std::snprintf(line, sizeof line, "  Error Code%5d\n", code);
  } else {
    std::snprintf(line, sizeof line, "  Error Code%5d, Status  %04X\n", code, status);
  }
  return "\n? Error: " + std::string(message) + "\n" + line + kLocation;
}

}  // namespace nimbo::testing
