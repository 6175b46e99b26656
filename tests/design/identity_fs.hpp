// A file system in memory whose files have identities, for the tests of
// how outputs are opened and checked.
#pragma once

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "format/platform.hpp"

namespace nimbo::design::testing {

// Files known by identity alone: `same_file` never says yes, so only the
// comparison of open files can tell that two names reach one file. Outputs
// are opened without emptying and locked while open, as the host's file
// system does: a second open of one file for writing fails with EWOULDBLOCK.
class IdentityFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> aliases;  // name -> name it stands for
  std::map<std::string, int> open_errors;      // name -> errno on opening
  std::map<std::string, int> locks;            // file -> writers open on it
  // Files that cannot be written: open_output fails with EACCES and hands
  // the file back for its identity alone, as the host's does.
  std::map<std::string, bool> read_only;

  std::string resolve(const std::string& name) const {
    const auto a = aliases.find(name);
    return a == aliases.end() ? name : a->second;
  }
  FileId id_of(const std::string& name) const {
    return {1, std::hash<std::string>{}(resolve(name))};
  }

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    if (const auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    const auto f = files.find(resolve(name));
    if (f == files.end()) return ENOENT;
    file = std::make_unique<Reader>(f->second, id_of(name));
    return 0;
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    files[resolve(name)].clear();
    return open_output(name, file);
  }
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (const auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    const std::string key = resolve(name);
    if (read_only[key]) {
      file = std::make_unique<Writer>(files[key], id_of(name), spare_lock_);
      return EACCES;
    }
    if (locks[key] > 0) return EWOULDBLOCK;
    file = std::make_unique<Writer>(files[key], id_of(name), locks[key]);
    return 0;
  }
  int open_device(const std::string&, std::unique_ptr<OutputFile>&) override { return ENOENT; }
  bool same_file(const InputFile&, const std::string&) override { return false; }

 private:
  int spare_lock_ = 0;  // what a handed-back file counts its lock in
  struct Reader final : InputFile {
    Reader(std::string bytes, FileId id) : bytes(std::move(bytes)), id(id) {}
    long read(char* buffer, std::size_t n) override {
      const std::size_t k = std::min(n, bytes.size() - pos);
      bytes.copy(buffer, k, pos);
      pos += k;
      return static_cast<long>(k);
    }
    std::optional<FileId> identity() const override { return id; }
    std::string bytes;
    FileId id;
    std::size_t pos = 0;
  };
  // Writes over the file from its start; truncate() empties it first.
  struct Writer final : OutputFile {
    Writer(std::string& bytes, FileId id, int& lock) : bytes(bytes), id(id), lock(lock) { ++lock; }
    ~Writer() override { close(); }
    long write(const char* data, std::size_t n) override {
      bytes.replace(pos, std::min(n, bytes.size() - pos), data, n);
      pos += n;
      return static_cast<long>(n);
    }
    int close() override {
      if (!closed) --lock;
      closed = true;
      return 0;
    }
    std::optional<FileId> identity() const override { return id; }
    int truncate() override {
      bytes.clear();
      return 0;
    }
    std::string& bytes;
    FileId id;
    int& lock;
    bool closed = false;
    std::size_t pos = 0;
  };
};

}  // namespace nimbo::design::testing
