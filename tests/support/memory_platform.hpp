// A console with scripted answers and a file system held in memory, for
// driving whole runs in-process.
#pragma once

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "format/platform.hpp"

namespace nimbo::testing {

// An input file that gives `bytes`, and then a failed read (EIO).
class FailsAfter final : public InputFile {
 public:
  explicit FailsAfter(std::string bytes) : bytes_(std::move(bytes)) {}
  long read(char* buffer, std::size_t n) override {
    if (bytes_.empty()) return -EIO;
    const std::size_t k = bytes_.copy(buffer, n);
    bytes_.erase(0, k);
    return static_cast<long>(k);
  }

 private:
  std::string bytes_;
};

// A console whose standard output cannot be written (a full disk, a
// closed pipe: `error` says which); standard error still takes what is
// written to it.
class FullConsole final : public Console {
 public:
  explicit FullConsole(int why = EIO) : error(why) {}
  bool write_out(std::string_view) override { return false; }
  int out_error() const override { return error; }
  bool write_err(std::string_view text) override {
    err.append(text);
    return true;
  }
  Read read_line(std::string&) override { return Read::End; }
  int error;
  std::string err;
};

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
  std::optional<FileId> input_identity() const override { return input_id; }
  std::size_t answers_left() const { return answers_.size(); }

  std::string out;  // everything shown on standard output
  std::string err;  // everything written to standard error
  // The file standard input is taken to read (MemoryFileSystem::id_of).
  std::optional<FileId> input_id;

 private:
  std::deque<std::string> answers_;
};

// Files are byte strings by name. `alias` makes a second name reach the same
// file, as a link or another spelling of a path would; changing an alias
// while a file is open changes where the name leads, not the open file.
// A file's identity is its name (after aliases), numbered on first sight.
// Locks are those of open_output: held by an open file until its close, or
// by another run for the names in `locked_elsewhere`. open_output hands back
// a file in use or read-only with its error, for the identity alone.
class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::map<std::string, std::string> aliases;  // name -> name it stands for
  std::map<std::string, int> open_errors;      // name -> errno on opening
  std::set<std::string> locked_elsewhere;      // files another run holds
  std::set<std::string> read_only;             // files that cannot be written
  // Names that stand for no file (a folder, a pipe, a device): rename_file
  // leaves them alone, as the host's does.
  std::map<std::string, NameKind> kinds;
  // When set, a created file accepts at most this many bytes in all; then a
  // short write and ENOSPC, as a full disk does.
  std::optional<std::size_t> disk_space;
  std::vector<std::string> truncated;  // files emptied by truncate, in order
  // Permission bits by name (0644 when not given); set_mode sets them.
  std::map<std::string, unsigned> modes;
  std::vector<std::string> synced;  // files whose bytes were synced, in order
  // Called with the name before each open_input, so that a test can change
  // a file between two readings of it, or note a signal at one of them.
  std::function<void(const std::string& name)> before_open;

  std::string resolve(const std::string& name) const {
    auto a = aliases.find(name);
    return a == aliases.end() ? name : a->second;
  }
  FileId id_of(const std::string& name) {
    auto it = inodes_.find(resolve(name));
    if (it == inodes_.end()) it = inodes_.emplace(resolve(name), ++last_inode_).first;
    return FileId{1, it->second};
  }
  bool locked(const std::string& name) const {
    return locked_elsewhere.count(resolve(name)) || held_->count(resolve(name));
  }

  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override {
    if (before_open) before_open(name);
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    auto f = files.find(resolve(name));
    if (f == files.end()) return ENOENT;
    file = std::make_unique<Reader>(f->second, f->first, id_of(f->first));
    return 0;
  }
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    std::string& bytes = files[resolve(name)];
    bytes.clear();
    auto writer = std::make_unique<Writer>(bytes, disk_space, id_of(name));
    writer->owner = this;
    writer->key = resolve(name);
    file = std::move(writer);
    return 0;
  }
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    const std::string key = resolve(name);
    if (read_only.count(key) && !files.count(key)) return EACCES;
    auto writer = std::make_unique<Writer>(files[key], disk_space, id_of(key));
    writer->refused = read_only.count(key) ? EACCES : locked(key) ? EWOULDBLOCK : 0;
    if (writer->refused == 0) writer->lock = Lock(held_, key);
    writer->emptied = [this, key] { truncated.push_back(key); };
    writer->owner = this;
    writer->key = key;
    const int err = writer->refused;
    file = std::move(writer);
    return err;
  }
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override {
    if (!files.count(path)) return ENOENT;
    return create_output(path, file);
  }
  bool same_file(const InputFile& opened, const std::string& name) override {
    auto* r = dynamic_cast<const Reader*>(&opened);
    return r && files.count(resolve(name)) && r->key == resolve(name);
  }
  std::optional<FileId> identity_of(const std::string& name) override {
    if (!files.count(resolve(name))) return std::nullopt;
    return id_of(name);
  }
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (auto e = open_errors.find(name); e != open_errors.end()) return e->second;
    if (files.count(resolve(name))) return EEXIST;
    return create_output(name, file);
  }
  NameKind kind_of(const std::string& name) override {
    if (auto k = kinds.find(name); k != kinds.end()) return k->second;
    if (aliases.count(name)) return NameKind::Link;
    return files.count(name) ? NameKind::File : NameKind::Nothing;
  }
  // An alias is followed to the name it stands for.
  NameKind kind_reached(const std::string& name) override {
    const std::string key = resolve(name);
    if (auto k = kinds.find(key); k != kinds.end()) return k->second;
    return files.count(key) ? NameKind::File : NameKind::Nothing;
  }
  int resolve_links(const std::string& name, std::string& target) override {
    target = resolve(name);
    return 0;
  }
  // Renaming over an alias replaces the alias, as over a link.
  int rename_file(const std::string& from, const std::string& to) override {
    if (auto k = kinds.find(to); k != kinds.end())
      return k->second == NameKind::Folder ? EISDIR : EPERM;
    auto f = files.find(from);
    if (f == files.end()) return ENOENT;
    std::string bytes = std::move(f->second);
    files.erase(f);
    aliases.erase(to);
    files[to] = std::move(bytes);
    if (auto m = modes.find(from); m != modes.end()) {
      modes[to] = m->second;
      modes.erase(from);
    } else {
      modes.erase(to);
    }
    // The file keeps its identity under its new name.
    const FileId id = id_of(from);
    inodes_.erase(from);
    inodes_[to] = id.inode;
    ++renames;
    return 0;
  }
  int remove_file(const std::string& name) override { return files.erase(name) ? 0 : ENOENT; }
  // Names read as Windows reads them: its device names kept from files,
  // and a backslash or a colon ending a folder as / does.
  bool windows_names = false;
  bool reserved_device(const std::string& name) const override {
    return windows_names && windows_device_name(name);
  }
  const char* folder_separators() const override { return windows_names ? "/\\:" : "/"; }
  int renames = 0;  // renames done, so a test can tell a file put in place

 private:
  // The locks of open files: shared, so that a file closed after the file
  // system has gone still lets go of its lock safely.
  using Held = std::set<std::string>;
  std::shared_ptr<Held> held_ = std::make_shared<Held>();
  std::map<std::string, std::uint64_t> inodes_;
  std::uint64_t last_inode_ = 0;  // identities are never handed out twice

  struct Lock {
    Lock() = default;
    Lock(std::shared_ptr<Held> held, std::string key) : held(std::move(held)), key(std::move(key)) {
      this->held->insert(this->key);
    }
    Lock(Lock&& o) noexcept : held(std::move(o.held)), key(std::move(o.key)) {}
    Lock& operator=(Lock&& o) noexcept {
      release();
      held = std::move(o.held);
      key = std::move(o.key);
      return *this;
    }
    ~Lock() { release(); }
    void release() {
      if (held) held->erase(key);
      held.reset();
    }
    std::shared_ptr<Held> held;
    std::string key;
  };

  struct Reader final : InputFile {
    Reader(const std::string& bytes, std::string key, FileId id)
        : bytes(bytes), key(std::move(key)), id(id) {}
    long read(char* buffer, std::size_t n) override {
      std::size_t k = std::min(n, bytes.size() - pos);
      bytes.copy(buffer, k, pos);
      pos += k;
      return static_cast<long>(k);
    }
    std::optional<FileId> identity() const override { return id; }
    std::string bytes;  // a copy: the deck stays as it was opened
    std::string key;
    FileId id;
    std::size_t pos = 0;
  };
  struct Writer final : OutputFile {
    Writer(std::string& bytes, std::optional<std::size_t>& space, FileId id)
        : bytes(bytes), space(space), id(id) {}
    long write(const char* data, std::size_t n) override {
      if (refused != 0) return -refused;
      if (space) {
        if (*space == 0) return -ENOSPC;
        n = std::min(n, *space);
        *space -= n;
      }
      bytes.append(data, n);
      return static_cast<long>(n);
    }
    int close() override {
      lock.release();
      return 0;
    }
    std::optional<FileId> identity() const override { return id; }
    int sync() override {
      if (owner) owner->synced.push_back(key);
      return 0;
    }
    std::optional<unsigned> mode() const override {
      if (!owner) return std::nullopt;
      auto m = owner->modes.find(key);
      return m == owner->modes.end() ? 0644u : m->second;
    }
    int set_mode(unsigned mode) override {
      if (owner) owner->modes[key] = mode;
      return 0;
    }
    int truncate() override {
      if (refused != 0) return refused;
      if (emptied) emptied();
      bytes.clear();
      return 0;
    }
    std::string& bytes;
    std::optional<std::size_t>& space;
    FileId id;
    int refused = 0;  // an errno: handed back for the identity alone
    Lock lock;
    MemoryFileSystem* owner = nullptr;  // of `modes` and `synced`
    std::string key;
    std::function<void()> emptied;
  };
};

}  // namespace nimbo::testing
