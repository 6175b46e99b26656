#include "design/tool.hpp"

#include <cerrno>
#include <cstring>
#include <new>

#include "design/check.hpp"
#include "design/collect.hpp"
#include "design/options.hpp"
#include "design/outputs.hpp"
#include "design/plan.hpp"
#include "design/write_deck.hpp"
#include "format/errors.hpp"

namespace nimbo::design {

namespace {

std::string prefix() { return std::string(kProgram) + ": "; }

// Writes a whole file; 0 or the host's error number.
int write_file(FileSystem& fs, const std::string& name, const std::string& bytes) {
  std::unique_ptr<OutputFile> file;
  if (const int err = fs.create_output(name, file); err != 0) return err;
  std::string_view rest(bytes);
  while (!rest.empty()) {
    const long n = file->write(rest.data(), rest.size());
    if (n < 0) return static_cast<int>(-n);
    if (n == 0) return EIO;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return file->close();
}

// The file system reports a missing directory as ENOTDIR.
std::string describe(int err) { return err == ENOTDIR ? "No such directory" : std::strerror(err); }

}  // namespace

static int design_tool(const std::vector<std::string>& args, Console& console, FileSystem& fs) {
  const ParsedOptions parsed = parse_options(args);
  const Options& o = parsed.options;
  if (!parsed.error.empty()) {
    console.write_err(prefix() + parsed.error + "\n" + usage_text() +
                      "Try 'nimbo-design --help' for more.\n");
    return kExitError;
  }
  if (o.help) {
    console.write_out(help_text());
    return kExitDesigned;
  }
  if (o.version) {
    console.write_out(std::string(kProgram) + " " + std::string(kVersion) + "\n");
    return kExitDesigned;
  }
  if (o.write_deck) {
    return write_deck({*o.write_deck, o.deck, o.rain, o.return_period}, console, fs);
  }
  if (o.check) {
    const CheckEnd end = check_deck(fs, o.deck, o.check_json, console);
    if (end.listing_failed)
      console.write_err(prefix() + "standard output: the listing cannot be written\n");
    return end.status;
  }

  // No output over the deck, and no two outputs on one name: names as typed
  // here, the deck also as the same file by another name (run_deck).
  std::vector<std::pair<const char*, const std::optional<std::string>*>> named = {
      {"--report", &o.report}, {"--csv", &o.csv}, {"--json", &o.json}, {"--svg", &o.svg}};
  std::vector<std::string> outputs;
  for (std::size_t a = 0; a < named.size(); ++a) {
    const auto& [option, name] = named[a];
    if (!*name) continue;
    std::string clash;
    if (**name == o.deck) clash = "it is the deck";
    for (std::size_t b = 0; b < a && clash.empty(); ++b) {
      if (*named[b].second && **named[b].second == **name)
        clash = std::string("so is ") + named[b].first;
    }
    if (!clash.empty()) {
      console.write_err(prefix() + option + " " + **name + ": " + clash + "\n" + usage_text());
      return kExitError;
    }
    if (a > 0) outputs.push_back(**name);
  }

  DeckRun what{o.deck, o.report, o.listing, outputs};
  const DeckResult result = run_deck(console, fs, what);
  if (!result.refusal.empty()) {
    console.write_err(prefix() + result.refusal + "; nothing written\n");
    return kExitError;
  }
  const DesignRecord& record = result.record;
  int status = record.status;

  // Every output is written whatever the end: a stopped run's files hold
  // the pipes designed before the stop and say how the run ended.
  const std::pair<const std::optional<std::string>*, std::string (*)(const DesignRecord&)> files[] =
      {{&o.csv, csv_document}, {&o.json, json_document}, {&o.svg, svg_document}};
  for (const auto& [name, document] : files) {
    if (!*name) continue;
    if (const int err = write_file(fs, **name, document(record)); err != 0) {
      console.write_err(prefix() + **name + ": " + describe(err) + "\n");
      status = kExitError;
    }
  }

  if (record.status != kExitDesigned) {
    std::string line = prefix() + o.deck + ":";
    for (const std::string& m : record.message) line += " " + m;
    if (record.message.empty())
      line += record.status == kExitStopped ? " stopped" : " run-time error";
    console.write_err(line + "\n");
  }
  return status;
}

int nimbo_design(const std::vector<std::string>& args, Console& console, FileSystem& fs) {
  try {
    return design_tool(args, console, fs);
  } catch (const std::bad_alloc&) {
    // Nothing more is allocated here: the message is a constant.
    console.write_err("nimbo-design: out of memory\n");
    return kExitError;
  }
}

}  // namespace nimbo::design
