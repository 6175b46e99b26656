// A console with scripted answers and a file system held in memory, for
// driving whole runs in-process.
#pragma once

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::testing {

class ScriptedConsole final : public Console {
 public:
  explicit ScriptedConsole(std::vector<std::string> answers = {})
      : answers_(answers.begin(), answers.end()) {}

  bool write_out(std::string_view text) override {
    out.append(text);
    return true;
  }
  bool write_err(std::string_view text) override {
    err.append(text);
    return true;
  }
  Read read_line(std::string& line) override {
    if (answers_.empty()) return Read::End;
    line = std::move(answers_.front());
    answers_.pop_front();
    return line.size() > kKeyboardLine ? Read::TooLong : Read::Line;
  }
  std::size_t answers_left() const { return answers_.size(); }

  std::string out;  // everything shown on standard output
  std::string err;  // everything written to standard error

 private:
  std::deque<std::string> answers_;
};

// Files are byte strings by name. `alias` makes a second name reach the same
// file, as a link or another spelling of a path would.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> aliases;  // name -> name it stands for
  std::map<std::string, int> open_errors;      // name -> errno on opening
  // When set, a created file accepts at most this many bytes in all; then a
  // short write and ENOSPC, as a full disk does.
  std::optional<std::size_t> disk_space;

  std::string resolve(const std::string& name) const {
    auto a = aliases.find(name);
    return a == aliases.end() ? name : a->second;
  }

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    auto f = files.find(resolve(name));
    if (f == files.end()) return ENOENT;
    file = std::make_unique<Reader>(f->second, f->first);
    return 0;
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    std::string& bytes = files[resolve(name)];
    bytes.clear();
    file = std::make_unique<Writer>(bytes, disk_space);
    return 0;
  }
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    if (!files.count(path)) return ENOENT;
    return create_output(path, file);
  }
  bool same_file(const InputFile& opened, const std::string& name) override {
    auto* r = dynamic_cast<const Reader*>(&opened);
    return r && files.count(resolve(name)) && r->key == resolve(name);
  }
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    if (files.count(resolve(name))) return EEXIST;
    return create_output(name, file);
  }
  // Renaming over an alias replaces the alias, as over a link.
  int rename_file(const std::string& from, const std::string& to) override {
    auto f = files.find(from);
    if (f == files.end()) return ENOENT;
    std::string bytes = std::move(f->second);
    files.erase(f);
    aliases.erase(to);
    files[to] = std::move(bytes);
    ++renames;
    return 0;
  }
  int remove_file(const std::string& name) override {
    return files.erase(name) ? 0 : ENOENT;
  }
  int renames = 0;  // renames done, so a test can tell a file put in place

 private:
  struct Reader final : InputFile {
    Reader(const std::string& bytes, std::string key) : bytes(bytes), key(std::move(key)) {}
    long read(char* buffer, std::size_t n) override {
      std::size_t k = std::min(n, bytes.size() - pos);
      bytes.copy(buffer, k, pos);
      pos += k;
      return static_cast<long>(k);
    }
    std::string bytes;  // a copy: the deck stays as it was opened
    std::string key;
    std::size_t pos = 0;
  };
  struct Writer final : OutputFile {
    Writer(std::string& bytes, std::optional<std::size_t>& space) : bytes(bytes), space(space) {}
    long write(const char* data, std::size_t n) override {
      if (space) {
        if (*space == 0) return -ENOSPC;
        n = std::min(n, *space);
        *space -= n;
      }
      bytes.append(data, n);
      return static_cast<long>(n);
    }
    int close() override { return 0; }
    std::string& bytes;
    std::optional<std::size_t>& space;
  };
};

}  // namespace nimbo::testing
