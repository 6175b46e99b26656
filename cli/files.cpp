#include "cli/files.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

namespace nimbo::design {

namespace {

// Standard input as the deck: the console's lines, each ended by LF. A line
// too long for the console is a failed read, not a line cut in two.
class StandardInput final : public InputFile {
 public:
  explicit StandardInput(Console& console) : console_(console) {}
  long read(char* buffer, std::size_t n) override {
    if (pos_ == pending_.size()) {
      pending_.clear();
      pos_ = 0;
      if (at_end_) return 0;
      switch (console_.read_line(pending_)) {
        case Console::Read::End:
          at_end_ = true;
          return 0;
        case Console::Read::TooLong:
          at_end_ = true;
          pending_.clear();
          return -EOVERFLOW;
        case Console::Read::Line:
          pending_ += '\n';
          break;
      }
    }
    const std::size_t k = std::min(n, pending_.size() - pos_);
    std::memcpy(buffer, pending_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }
  std::optional<FileId> identity() const override { return console_.input_identity(); }

 private:
  Console& console_;
  std::string pending_;
  std::size_t pos_ = 0;
  bool at_end_ = false;
};

std::string spelled(const WantedOutput& w) { return std::string(w.option) + " " + w.name; }

}  // namespace

int open_deck(Console& console, FileSystem& fs, const std::string& name,
              std::unique_ptr<InputFile>& file) {
  if (name == kStandardStream) {
    file = std::make_unique<StandardInput>(console);
    return 0;
  }
  return fs.open_input(name, file);
}

OpenedOutputs open_outputs(FileSystem& fs, const std::string& deck_name, const InputFile& deck,
                           const std::vector<WantedOutput>& wanted,
                           const std::vector<WantedOutput>& inputs) {
  OpenedOutputs opened;
  const bool deck_is_file = deck_name != kStandardStream;
  // The outputs whose open made them, with their identities: a run that is
  // refused removes them again, and so leaves the folder as it was.
  std::vector<std::pair<std::string, FileId>> made;
  auto refuse = [&](std::string why) {
    for (auto& f : opened.files) {
      if (f) f->close();
    }
    opened.files.clear();
    // Only while the name still reaches the file this run made.
    for (const auto& [name, id] : made) {
      if (fs.identity_of(name) == id) fs.remove_file(name);
    }
    opened.refusal = std::move(why) + "; nothing written";
    return std::move(opened);
  };
  auto is_the_deck = [&](const WantedOutput& w) {
    return refuse(spelled(w) + " is the deck " + deck_name);
  };
  auto one_file = [&](const WantedOutput& a, const WantedOutput& b) {
    return refuse(spelled(b) + " is the same file as " + spelled(a));
  };
  // The other inputs as they stand now: read already, but not to be lost.
  std::vector<std::optional<FileId>> input_ids;
  for (const WantedOutput& in : inputs) input_ids.push_back(fs.identity_of(in.name));

  // First by name, before anything is opened: a file system that cannot
  // open without emptying must not reach the deck at all.
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const WantedOutput& w = wanted[k];
    if (w.name == kStandardStream) continue;
    if (deck_is_file && (w.name == deck_name || fs.same_file(deck, w.name))) return is_the_deck(w);
    for (std::size_t j = 0; j < k; ++j) {
      if (wanted[j].name == w.name) return one_file(wanted[j], w);
    }
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (inputs[j].name == w.name || (input_ids[j] && fs.identity_of(w.name) == input_ids[j]))
        return one_file(inputs[j], w);
    }
  }

  // Then as open files, which no renaming or link between the check and the
  // open can get past.
  std::vector<std::optional<FileId>> ids;
  const std::optional<FileId> deck_id = deck.identity();
  for (const WantedOutput& w : wanted) {
    std::unique_ptr<OutputFile> file;
    if (w.name != kStandardStream) {
      const bool missing = fs.kind_of(w.name) == NameKind::Nothing;
      const int err = fs.open_output(w.name, file);
      if (missing && err == 0 && file) {
        if (const auto id = file->identity()) made.emplace_back(w.name, *id);
      }
      if (err != 0) {
        // A file that cannot be written or is locked (by this run, when it
        // is an output already open by another name) may still be the deck
        // or another output, which is the better thing to say. The file
        // system may hand it back for its identity; else reading it tells.
        std::optional<FileId> id = file ? file->identity() : std::nullopt;
        std::unique_ptr<InputFile> peek;
        if (!id && err == EWOULDBLOCK && fs.open_input(w.name, peek) == 0) id = peek->identity();
        if (id && deck_id && *id == *deck_id) return is_the_deck(w);
        for (std::size_t j = 0; id && j < ids.size(); ++j) {
          if (ids[j] == id) return one_file(wanted[j], w);
        }
        opened.error = err;
        opened.failed = w.name;
        return refuse(w.name + ": cannot be opened");
      }
    }
    ids.push_back(file ? file->identity() : std::nullopt);
    opened.files.push_back(std::move(file));
  }
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (!ids[k]) continue;
    if (deck_id && *deck_id == *ids[k]) return is_the_deck(wanted[k]);
    for (std::size_t j = 0; j < k; ++j) {
      if (ids[j] && *ids[j] == *ids[k]) return one_file(wanted[j], wanted[k]);
    }
    for (std::size_t j = 0; j < inputs.size(); ++j) {
      if (input_ids[j] && *input_ids[j] == *ids[k]) return one_file(inputs[j], wanted[k]);
    }
  }

  for (std::size_t k = 0; k < wanted.size(); ++k) {
    if (!opened.files[k]) continue;
    if (const int err = opened.files[k]->truncate(); err != 0) {
      opened.error = err;
      opened.failed = wanted[k].name;
      return refuse(wanted[k].name + ": cannot be emptied");
    }
  }
  return opened;
}

}  // namespace nimbo::design
