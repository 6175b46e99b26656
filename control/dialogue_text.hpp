// The layout templates of the file-name dialogue.
#pragma once

#include <string_view>

namespace nimbo::dialogue {

// Each template is a Fortran format list: a slash outside the apostrophes starts a new line, and
// blanks there only pad. The closing backslash holds the cursor on the prompt's line for the
// reply; the raw string keeps it from being read as a C++ escape.
inline constexpr std::string_view kInputNamePrompt =
    R"t((/' WHAT IS THE NAME OF YOUR INPUT DATA FILE'/               '  (BE SURE TO INCLUDE THE DRIVE NAME, FOLLOWED BY'/              '   A COLON, FOLLOWED BY THE FILE NAME.  '/                       '   TWENTY CHARACTERS MAXIMUM)   :  '\))t";
// The slash in (Y/N) is inside the apostrophes, so it prints as text and breaks no line.
inline constexpr std::string_view kListingPrompt =
    R"t((/' DO YOU WANT TO SEE INPUT LISTING?(Y/N):'\))t";
inline constexpr std::string_view kOutputNamePrompt =
    R"t((/' WHAT IS THE NAME OF YOUR OUTPUT DATA FILE'/              '  (BE SURE TO INCLUDE THE DRIVE NAME, FOLLOWED BY'/              '   A COLON, FOLLOWED BY THE FILE NAME.  '/                       '   TWENTY CHARACTERS MAXIMUM)   :  '\))t";
// No closing backslash here: the message expects no reply, so its last line is ended.
inline constexpr std::string_view kSameNames =
    R"t((/' YOUR INPUT AND OUTPUT FILENAMES CANNOT BE THE SAME.'/    '  PLEASE RE-ENTER YOUR FILENAMES.'))t";
// A typed name with more than its 20 characters is refused, never cut.
inline constexpr std::string_view kLongName =
    R"t((/' YOUR FILENAME IS LONGER THAN TWENTY CHARACTERS.'/'  PLEASE RE-ENTER YOUR FILENAMES.'))t";

}  // namespace nimbo::dialogue
