#include "format/posix_platform.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "format/host.hpp"
#include "format/interrupt.hpp"

namespace nimbo {

namespace {

// A read or write cut short by a signal is retried, unless the signal is one
// that ends the run: then the caller sees the failure and the units end it.
bool retry(ssize_t n) { return n < 0 && errno == EINTR && interrupt_signal() == 0; }

std::optional<FileId> identity_of(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// 0 or errno; `written` counts what went out.
int write_all(int fd, std::string_view text, std::uint64_t& written) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (retry(n)) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    written += static_cast<std::uint64_t>(n);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

NameKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return NameKind::File;
  if (S_ISLNK(mode)) return NameKind::Link;
  if (S_ISDIR(mode)) return NameKind::Folder;
  if (S_ISFIFO(mode)) return NameKind::Pipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return NameKind::Device;
  return NameKind::Other;
}

// An exclusive advisory lock, not waiting: 0, or errno (EWOULDBLOCK when
// another run holds it).
int lock(int fd) {
  int done;
  do done = ::flock(fd, LOCK_EX | LOCK_NB);
  while (done != 0 && errno == EINTR);
  return done == 0 ? 0 : errno;
}

// A missing file and a missing folder on its way are told apart, as the
// error report shows them differently.
int missing_or_folder(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return ENOENT;
  struct stat st;
  const std::string folder = name.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ENOTDIR;
  return ENOENT;
}

int open_error(const std::string& name, int err) {
  if (err == ENOENT) return missing_or_folder(name);
  return err;
}

class PosixInput final : public InputFile {
 public:
  explicit PosixInput(int fd) : fd_(fd) {}
  ~PosixInput() override { ::close(fd_); }
  long read(char* buffer, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (retry(got)) continue;
      return got < 0 ? -errno : static_cast<long>(got);
    }
  }
  std::optional<FileId> identity() const override { return identity_of(fd_); }
  bool reopens() const override {
    struct stat st;
    return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  }

 private:
  int fd_;
};

// `refused`: 0, or the error of an open_output that hands the file back for
// its identity alone (another holder has the lock, or the file cannot be
// written); every write and truncate then fails with it. The lock, when
// taken, goes with the descriptor at the close.
class PosixOutput final : public OutputFile {
 public:
  explicit PosixOutput(int fd, int refused = 0) : fd_(fd), refused_(refused) {}
  ~PosixOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }
  long write(const char* data, std::size_t n) override {
    if (refused_ != 0) return -refused_;
    for (;;) {
      const ssize_t put = ::write(fd_, data, n);
      if (retry(put)) continue;
      return put < 0 ? -errno : static_cast<long>(put);
    }
  }
  int close() override {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }
  std::optional<FileId> identity() const override { return identity_of(fd_); }
  // Only a disk file is emptied; a device or a pipe has nothing to lose.
  int truncate() override {
    if (refused_ != 0) return refused_;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    return ::ftruncate(fd_, 0) == 0 ? 0 : errno;
  }
  int sync() override { return ::fsync(fd_) == 0 ? 0 : errno; }
  std::optional<unsigned> mode() const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
  }
  int set_mode(unsigned mode) override {
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

 private:
  int fd_;
  int refused_;
};

extern "C" void on_signal(int signal) { note_interrupt(signal); }

}  // namespace

void catch_interrupts() {
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns EINTR
    ::sigaction(signal, &action, nullptr);
  }
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

void keep_write_failures() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

void end_out_of_memory(std::string_view text, int status) {
  if (::write(2, text.data(), text.size()) < 0) {
    // Nowhere left to tell it.
  }
  ::_exit(status);
}

const char* printer_device_path() { return "/dev/lp0"; }
const char* serial_device_path() { return "/dev/ttyS0"; }

unsigned hold_standard_descriptors() {
  unsigned closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open.
    // Without a /dev/null, a descriptor of the root folder that reads and
    // writes nothing holds the place as well.
    int held = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (held < 0) held = ::open("/", O_PATH);
    if (held != fd && held >= 0) ::close(held);
    closed |= 1u << fd;
  }
  return closed;
}

std::optional<FileId> StdConsole::input_identity() const {
  if (closed_ & 1u) return std::nullopt;
  return identity_of(0);
}

// The error stays that of the last write that failed.
bool StdConsole::write_out(std::string_view text) {
  const int err = closed_ & 2u ? EBADF : write_all(1, text, out_bytes_);
  if (err != 0) out_error_ = err;
  return err == 0;
}
bool StdConsole::write_err(std::string_view text) {
  std::uint64_t written = 0;
  return !(closed_ & 4u) && write_all(2, text, written) == 0;
}

int StdConsole::next_byte() {
  if (pos_ == len_) {
    // A signal noted before the read would not interrupt it.
    if (at_end_ || (closed_ & 1u) || interrupt_signal() != 0) return -1;
    ssize_t n;
    do n = ::read(0, buffer_, sizeof buffer_);
    while (retry(n));
    if (n <= 0) {
      at_end_ = true;
      return -1;
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int PosixFileSystem::open_input(const std::string& name, std::unique_ptr<InputFile>& file) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  // O_NOCTTY: a deck read from a terminal (the serial line, a typed tty name)
  // must not become the program's controlling terminal, whose hangup would
  // kill the run part way through the report.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return open_error(name, errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  file = std::make_unique<PosixInput>(fd);
  return 0;
}

int PosixFileSystem::create_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return open_error(name, errno);
  file = std::make_unique<PosixOutput>(fd);
  return 0;
}

// The descriptor opened here is the one later compared, locked, emptied and
// written: no name is looked up twice, so no link swapped in between can
// turn one file into another.
int PosixFileSystem::open_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    // A file that exists but cannot be written (a read-only deck named as
    // the report) is handed back read-only, so that it can still be told
    // from the deck; nothing is ever written through it.
    if (err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY) {
      const int ro = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      if (ro >= 0) file = std::make_unique<PosixOutput>(ro, err);
    }
    return open_error(name, err);
  }
  // Only a disk file is locked: two runs may well both write to /dev/null
  // or to one terminal.
  struct stat st;
  const int locked = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? lock(fd) : 0;
  if (locked == EWOULDBLOCK) {
    file = std::make_unique<PosixOutput>(fd, EWOULDBLOCK);
    return EWOULDBLOCK;
  }
  // A file system without locks (ENOLCK, EOPNOTSUPP) is written unlocked.
  file = std::make_unique<PosixOutput>(fd);
  return 0;
}

bool PosixFileSystem::same_file(const InputFile& opened, const std::string& name) {
  const auto id = opened.identity();
  struct stat st;
  return id && name.find('\0') == std::string::npos && ::stat(name.c_str(), &st) == 0 &&
         id->device == static_cast<std::uint64_t>(st.st_dev) &&
         id->inode == static_cast<std::uint64_t>(st.st_ino);
}

int PosixFileSystem::open_device(const std::string& path, std::unique_ptr<OutputFile>& file) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return open_error(path, errno);
  file = std::make_unique<PosixOutput>(fd);
  return 0;
}

std::optional<FileId> PosixFileSystem::identity_of(const std::string& name) {
  struct stat st;
  if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

NameKind PosixFileSystem::kind_of(const std::string& name) {
  struct stat st;
  if (name.find('\0') != std::string::npos || ::lstat(name.c_str(), &st) != 0)
    return NameKind::Nothing;
  return kind_of_mode(st.st_mode);
}

NameKind PosixFileSystem::kind_reached(const std::string& name) {
  struct stat st;
  if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0)
    return NameKind::Nothing;
  return kind_of_mode(st.st_mode);
}

int PosixFileSystem::resolve_links(const std::string& name, std::string& target) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  char* path = ::realpath(name.c_str(), nullptr);
  if (!path) return errno;
  target = path;
  std::free(path);
  return 0;
}

int PosixFileSystem::create_new(const std::string& name, std::unique_ptr<OutputFile>& file) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return open_error(name, errno);
  // Not locked on a file system without locks: then every leftover looks
  // like one of a killed run.
  lock(fd);
  file = std::make_unique<PosixOutput>(fd);
  return 0;
}

int PosixFileSystem::rename_file(const std::string& from, const std::string& to) {
  if (from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) return EILSEQ;
  // Only a file or a link is replaced: never a device, a pipe or a folder
  // (as root, renaming over /dev/null would replace the device itself).
  const NameKind there = kind_of(to);
  if (there != NameKind::Nothing && there != NameKind::File && there != NameKind::Link)
    return there == NameKind::Folder ? EISDIR : EPERM;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::remove_file(const std::string& name) {
  if (name.find('\0') != std::string::npos) return EILSEQ;
  return ::unlink(name.c_str()) == 0 ? 0 : errno;
}

}  // namespace nimbo
