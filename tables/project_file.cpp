/*
 * Turns one JSON object of texts into a fixed set of slots, with each misfit told as a problem at
 * its line and key. read_json_object parses the whole document first; its keys are then walked in
 * the order given. A refused key leaves its slot alone and the walk goes on, so one reading tells
 * of all the bad keys.
 */
#include "tables/project_file.hpp"

#include <algorithm>

#include "tables/table_parsing.hpp"

namespace nimbo::design {

using namespace parsing;

ProjectFile read_project_file(InputFile& file, int& read_error) {
  ProjectFile out;
  Json doc;
  if (!read_json_object(file, read_error, "a project file is one JSON object of texts", doc,
                        out.problems))
    return out;
  const std::vector<std::string_view> known(kProjectKeys.begin(), kProjectKeys.end());
  for (std::size_t k = 0; k < doc.keys.size(); ++k) {
    const std::string& key = doc.keys[k];
    const Json& v = doc.values[k];
    if (std::find(doc.repeated.begin(), doc.repeated.end(), k) != doc.repeated.end()) {
      out.problems.push_back({v.line, key, "given twice"});
      continue;
    }
    const auto at = std::find(known.begin(), known.end(), key);
    if (at == known.end()) {
      std::string message =
          "no such key (the keys are project, location, client, engineer, "
          "date and revision)";
      if (const std::string close = close_name(key, known); !close.empty())
        message = "no such key; did you mean \"" + close + "\"?";
      out.problems.push_back({v.line, key, message});
      continue;
    }
    // A number is a text the reader would have to guess the form of: a
    // revision 2 and 2.0 are not the same on paper.
    if (v.type != Json::Type::String) {
      out.problems.push_back({v.line, key, "needs a text in quotes, not " + kind_of(v)});
      continue;
    }
    // A name's place in known is its place in kProjectKeys, from which known was copied: "client"
    // is found at 2 and fills values[2].
    out.values[static_cast<std::size_t>(at - known.begin())] = v.text;
  }
  return out;
}

ProjectFile read_project_file(std::string_view bytes) {
  BytesInput input(bytes);
  int read_error = 0;
  return read_project_file(input, read_error);
}

}  // namespace nimbo::design
