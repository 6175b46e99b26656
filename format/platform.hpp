// The console and the file system as the program sees them. The program
// itself uses the host's (format/host.hpp); tests drive whole runs through
// scripted consoles and in-memory file systems.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbo {

// Which file an open file is: its device and inode (on Windows the volume
// serial number and the file index). Two open files are one
// file exactly when their identities are equal, whatever names reached them.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The longest keyboard line the program accepts.
inline constexpr std::size_t kKeyboardLine = 132;

class Console {
 public:
  virtual ~Console() = default;
  // Text to standard output / standard error. False when the write failed.
  virtual bool write_out(std::string_view text) = 0;
  virtual bool write_err(std::string_view text) = 0;

  enum class Read { Line, TooLong, End };
  // One typed line without its line end (LF, with one CR before it dropped).
  // TooLong when the line does not end within kKeyboardLine characters;
  // End at the end of the console input.
  virtual Read read_line(std::string& line) = 0;
  // The file or pipe standard input reads, so that a report is never
  // written over a deck typed in through it. None when unknown.
  virtual std::optional<FileId> input_identity() const { return std::nullopt; }
  // Why the last write_out failed: the host's error number (EBADF for a
  // standard output that was closed), 0 when unknown.
  virtual int out_error() const { return 0; }
  // Bytes that write_out has put on standard output so far, so that a write
  // that fails part way can say how much of its text went out. None when
  // unknown.
  virtual std::optional<std::uint64_t> out_bytes() const { return std::nullopt; }
};

// Host error numbers (errno values) are what the file operations report.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to n bytes; 0 at the end of the file; -errno on failure.
  virtual long read(char* buffer, std::size_t n) = 0;
  virtual std::optional<FileId> identity() const { return std::nullopt; }
  // True when its name opened again reads the same bytes from the start
  // (a regular file); false for a pipe, a terminal or a device.
  virtual bool reopens() const { return true; }
};

// Bytes held in memory, read as a file is (they must outlive it).
class BytesInput final : public InputFile {
 public:
  explicit BytesInput(std::string_view bytes) : rest_(bytes) {}
  long read(char* buffer, std::size_t n) override {
    const std::size_t k = n < rest_.size() ? n : rest_.size();
    rest_.copy(buffer, k);
    rest_.remove_prefix(k);
    return static_cast<long>(k);
  }

 private:
  std::string_view rest_;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Bytes written (possibly fewer than n), or -errno on failure.
  virtual long write(const char* data, std::size_t n) = 0;
  // 0, or errno of a failed close.
  virtual int close() = 0;
  virtual std::optional<FileId> identity() const { return std::nullopt; }
  // Empties a file opened by open_output, once the caller has found that it
  // is none of the files the run must not touch. 0 or errno.
  virtual int truncate() { return 0; }
  // The file's bytes on the disk before a rename puts it in place. 0 or errno.
  virtual int sync() { return 0; }
  // Its permission bits; none when unknown.
  virtual std::optional<unsigned> mode() const { return std::nullopt; }
  // 0 or errno.
  virtual int set_mode(unsigned mode) {
    (void)mode;
    return 0;
  }
};

// What stands under a name itself (a link is not followed).
enum class NameKind { Nothing, File, Link, Folder, Pipe, Device, Other };

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An existing file for reading. Returns 0 or errno; ENOTDIR stands for a
  // missing directory, EISDIR for a name that is a directory, EILSEQ for a
  // name holding a character that no file name can hold.
  virtual int open_input(const std::string& name, std::unique_ptr<InputFile>& file) = 0;
  // A file created empty (an existing one is emptied). Same error numbers.
  virtual int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // A disk file for writing, created when missing but never emptied here,
  // and locked for this run alone (an exclusive advisory lock, not waiting:
  // EWOULDBLOCK when another run holds it). The caller compares identity()
  // with the deck's and the other outputs' and only then calls truncate().
  // With EWOULDBLOCK, or an error of a file that exists but cannot be
  // written, the file may be handed back as well, for its identity alone
  // (writes and truncate fail with that error), so that a file in use or
  // read-only that is also the deck or another output can be reported as
  // that. The lock goes with the file's close or destruction.
  virtual int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
    return create_output(name, file);
  }
  // An existing character device opened for writing; nothing is created.
  virtual int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) = 0;
  // True when `name` names an existing file that is the very file `opened`
  // reads (another spelling, another path, a hard or symbolic link).
  virtual bool same_file(const InputFile& opened, const std::string& name) = 0;

  // The identity of the file `name` reaches (following links), found
  // without opening it, so that a pipe's name does not wait for a writer.
  // None when nothing is there or the platform cannot tell.
  virtual std::optional<FileId> identity_of(const std::string& name) {
    (void)name;
    return std::nullopt;
  }

  // What `name` names, found without opening it or following a link.
  virtual NameKind kind_of(const std::string& name) {
    (void)name;
    return NameKind::Nothing;
  }

  // What `name` reaches when its links are followed (Nothing for a link to
  // nothing); never Link.
  virtual NameKind kind_reached(const std::string& name) { return kind_of(name); }
  // The name of the file `name` reaches with every link followed, so that a
  // file put in place there leaves the links as they are. 0 or errno.
  virtual int resolve_links(const std::string& name, std::string& target) {
    target = name;
    return 0;
  }

  // For files written whole under a temporary name and then put in place.
  // A new file that must not exist yet (EEXIST when it does), locked for
  // this run alone as open_output locks, so that another run can tell a
  // temporary file in use from one left by a run that was killed.
  virtual int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) {
    (void)name, (void)file;
    return ENOSYS;
  }
  // Gives `from` the name `to` in one step, replacing the file or link `to`
  // named; anything else there (kind_of: a folder, a pipe, a device) is
  // left alone: EISDIR or EPERM. 0 or errno.
  virtual int rename_file(const std::string& from, const std::string& to) {
    (void)from, (void)to;
    return ENOSYS;
  }
  virtual int remove_file(const std::string& name) {
    (void)name;
    return ENOSYS;
  }

  // True when the host keeps `name` for a device whatever folder it is in
  // (Windows: CON, NUL, AUX, PRN, COM1-9, LPT1-9, with any extension), so
  // that it is never a file's name.
  virtual bool reserved_device(const std::string& name) const {
    (void)name;
    return false;
  }
  // The characters that end a folder in a name: the one before the file's
  // own name is the last of them (Windows: "dir\deck.dat", "C:deck.dat").
  virtual const char* folder_separators() const { return "/"; }
};

// True when the last part of `name` (after / or \) is one of the names
// Windows keeps for its devices: CON, NUL, AUX, PRN, COM1 to COM9, LPT1 to
// LPT9, in any case, with any extension, trailing spaces or a colon.
bool windows_device_name(std::string_view name);

}  // namespace nimbo
