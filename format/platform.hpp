// The console and the file system as the program sees them. The program
// itself uses the host's (posix_platform); tests drive whole runs through
// scripted consoles and in-memory file systems.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace nimbo {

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
};

// Host error numbers (errno values) are what the file operations report.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to n bytes; 0 at the end of the file; -errno on failure.
  virtual long read(char* buffer, std::size_t n) = 0;
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Bytes written (possibly fewer than n), or -errno on failure.
  virtual long write(const char* data, std::size_t n) = 0;
  // 0, or errno of a failed close.
  virtual int close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // An existing file for reading. Returns 0 or errno; ENOTDIR stands for a
  // missing directory, EISDIR for a name that is a directory, EILSEQ for a
  // name holding a character that no file name can hold.
  virtual int open_input(const std::string& name, std::unique_ptr<InputFile>& file) = 0;
  // A file created empty (an existing one is emptied). Same error numbers.
  virtual int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // An existing character device opened for writing; nothing is created.
  virtual int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) = 0;
  // True when `name` names an existing file that is the very file `opened`
  // reads (another spelling, another path, a hard or symbolic link).
  virtual bool same_file(const InputFile& opened, const std::string& name) = 0;
};

}  // namespace nimbo
