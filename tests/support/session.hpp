// A whole run in-process: scripted answers in, console text and files out.
#pragma once

#include <optional>
#include <string>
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

}  // namespace nimbo::testing
