#include "format/windows_platform.hpp"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <set>
#include <vector>

#include "format/host.hpp"
#include "format/interrupt.hpp"

namespace nimbo {

namespace {

// Host errors as the error numbers posix_platform reports, so that every
// file error has the code and the words it has on Linux.
int error_number(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOTDIR;  // a missing folder on the way
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;  // another run (or program) holds the file
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
      return EILSEQ;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:             // a pipe closed by its reader
    case ERROR_PIPE_NOT_CONNECTED:  // the same, as Wine says it
      return EPIPE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_NOT_SUPPORTED:
      return ENOSYS;
    default:
      return EIO;
  }
}

int last_error() { return error_number(::GetLastError()); }

// UTF-8 to UTF-16; false for text that is no UTF-8 or holds a NUL, which
// no file name can hold.
bool wide(const std::string& text, std::wstring& out) {
  out.clear();
  if (text.find('\0') != std::string::npos) return false;
  if (text.empty()) return true;
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
  return true;
}

std::string narrow(const wchar_t* text, std::size_t size) {
  if (size == 0) return {};
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

// The name a file is opened by: a name Windows keeps for a device is that
// device wherever it stands (dir\nul.txt is NUL), so it is spelled as one.
// 0, or errno.
int host_name(const std::string& name, std::wstring& out) {
  if (windows_device_name(name)) {
    std::string stem = name.substr(name.find_last_of("/\\") + 1);
    stem = stem.substr(0, stem.find_first_of(".: "));
    for (char& c : stem) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return wide("\\\\.\\" + stem, out) ? 0 : EILSEQ;
  }
  if (!wide(name, out)) return EILSEQ;
  return out.empty() ? ENOENT : 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Every file is opened sharing reads, writes and deletes, as a POSIX
// descriptor shares them: the one-writer rule is the lock's, and a deck
// held open can still be replaced by its new version.
HANDLE open_handle(const std::wstring& name, DWORD access, DWORD disposition, DWORD flags = 0) {
  return ::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// An open of the file a name reaches for its attributes alone; a folder
// opens too.
HANDLE open_for_attributes(const std::wstring& name) {
  return open_handle(name, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

std::optional<FileId> identity_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_disk_file(HANDLE h) { return ::GetFileType(h) == FILE_TYPE_DISK; }

bool is_folder(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The one-writer lock: one byte far past any end of file, as Windows locks
// are mandatory and must not keep other programs from reading the file.
// Exclusive, not waiting: 0, or errno (EWOULDBLOCK when another run holds
// it, in this process or another: a lock is the handle's).
int lock(HANDLE h) {
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFEu;
  where.OffsetHigh = 0x7FFFFFFFu;
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where))
    return 0;
  return last_error();
}

class WindowsInput final : public InputFile {
 public:
  explicit WindowsInput(HANDLE h) : h_(h) {}
  ~WindowsInput() override { ::CloseHandle(h_); }
  long read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    const DWORD want = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n);
    if (::ReadFile(h_, buffer, want, &got, nullptr)) return static_cast<long>(got);
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return -error_number(error);
  }
  std::optional<FileId> identity() const override { return identity_of_handle(h_); }
  bool reopens() const override { return is_disk_file(h_); }

 private:
  HANDLE h_;
};

// `refused`: as PosixOutput's, the error of a file handed back for its
// identity alone. The lock goes with the handle.
class WindowsOutput;

// The outputs of this run that hold their file's lock, so that a rename
// that must replace one of them (the deck --write-deck replaces) can let it
// go where Windows refuses to replace an open file.
std::set<WindowsOutput*>& locked_outputs() {
  static std::set<WindowsOutput*> outputs;
  return outputs;
}

class WindowsOutput final : public OutputFile {
 public:
  explicit WindowsOutput(HANDLE h, int refused = 0) : h_(h), refused_(refused) {}
  ~WindowsOutput() override {
    locked_outputs().erase(this);
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  // Called once the lock is taken.
  void note_locked() { locked_outputs().insert(this); }
  // Closes the handle and so lets the lock go; writes fail from then on.
  void release() { close(); }
  long write(const char* data, std::size_t n) override {
    if (refused_ != 0) return -refused_;
    DWORD put = 0;
    const DWORD want = n > 0x10000000u ? 0x10000000u : static_cast<DWORD>(n);
    if (::WriteFile(h_, data, want, &put, nullptr)) return static_cast<long>(put);
    return -last_error();
  }
  int close() override {
    locked_outputs().erase(this);
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h != INVALID_HANDLE_VALUE && !::CloseHandle(h) ? last_error() : 0;
  }
  std::optional<FileId> identity() const override { return identity_of_handle(h_); }
  int truncate() override {
    if (refused_ != 0) return refused_;
    if (!is_disk_file(h_)) return 0;
    LARGE_INTEGER size, zero{};
    if (!::GetFileSizeEx(h_, &size)) return last_error();
    if (size.QuadPart == 0) return 0;
    if (!::SetFilePointerEx(h_, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(h_))
      return last_error();
    return 0;
  }
  int sync() override { return ::FlushFileBuffers(h_) ? 0 : last_error(); }
  // Windows has one permission bit of its own: read-only.
  std::optional<unsigned> mode() const override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h_, &info)) return std::nullopt;
    return info.dwFileAttributes & FILE_ATTRIBUTE_READONLY ? 0444u : 0666u;
  }
  int set_mode(unsigned mode) override {
    FILE_BASIC_INFO info;
    if (!::GetFileInformationByHandleEx(h_, FileBasicInfo, &info, sizeof info)) return last_error();
    const DWORD before = info.FileAttributes;
    if (mode & 0222)
      info.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
      info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (info.FileAttributes == before) return 0;
    if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(h_, FileBasicInfo, &info, sizeof info) ? 0 : last_error();
  }

 private:
  HANDLE h_;
  int refused_;
};

HANDLE standard(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

// 0 or errno; `written` counts what went out.
int write_all(HANDLE h, std::string_view text, std::uint64_t& written) {
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD want = text.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(text.size());
    if (!::WriteFile(h, text.data(), want, &put, nullptr)) return last_error();
    if (put == 0) return EIO;
    written += put;
    text.remove_prefix(put);
  }
  return 0;
}

// Ctrl-C and Ctrl-Break end the run as SIGINT and SIGTERM do on Linux (130,
// 143): noted here, on the console's own thread, and acted on by the units
// where a record is finished.
BOOL WINAPI on_console_event(DWORD event) {
  if (event == CTRL_C_EVENT) {
    note_interrupt(SIGINT);
    return TRUE;
  }
  if (event == CTRL_BREAK_EVENT) {
    note_interrupt(SIGTERM);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::vector<std::string> host_arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide_args = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide_args) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < n; ++i) args.push_back(narrow(wide_args[i], std::wcslen(wide_args[i])));
  ::LocalFree(wide_args);
  return args;
}

void catch_interrupts() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

// Windows raises no signal for a full disk or a closed pipe: a failed write
// says so already.
void keep_write_failures() {}

void end_out_of_memory(std::string_view text, int status) {
  DWORD put = 0;
  ::WriteFile(standard(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &put,
              nullptr);
  ::ExitProcess(static_cast<UINT>(status));
}

const char* printer_device_path() { return "\\\\.\\PRN"; }
const char* serial_device_path() { return "\\\\.\\COM1"; }

unsigned hold_standard_descriptors() {
  unsigned closed = 0;
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (unsigned n = 0; n < 3; ++n) {
    if (standard(which[n]) == INVALID_HANDLE_VALUE) closed |= 1u << n;
  }
  return closed;
}

// A file standard input is redirected from is taken again by its final
// name, so that its identity is the one every name of it gives: Wine gives
// a handle inherited from the shell another volume serial number.
std::optional<FileId> StdConsole::input_identity() const {
  if (closed_ & 1u) return std::nullopt;
  const HANDLE in = standard(STD_INPUT_HANDLE);
  if (!is_disk_file(in)) return identity_of_handle(in);
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(in, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(in, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (n > 0 && n < path.size()) {
    path.resize(n);
    const HANDLE again = open_for_attributes(path);
    if (again != INVALID_HANDLE_VALUE) {
      const auto id = identity_of_handle(again);
      ::CloseHandle(again);
      if (id) return id;
    }
  }
  if (const auto id = identity_of_handle(in)) return id;
  // Wine answers neither for a file the shell redirected: its file index
  // still comes, with no volume, which is then taken to be that of the
  // current folder (a deck on another volume is not told from the report).
  FILE_ID_INFO info;
  if (!::GetFileInformationByHandleEx(in, FileIdInfo, &info, sizeof info)) return std::nullopt;
  std::uint64_t index = 0;
  std::memcpy(&index, info.FileId.Identifier, sizeof index);
  DWORD serial = static_cast<DWORD>(info.VolumeSerialNumber);
  if (serial == 0 &&
      !::GetVolumeInformationW(nullptr, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return FileId{serial, index};
}

bool StdConsole::write_out(std::string_view text) {
  const int err = closed_ & 2u ? EBADF : write_all(standard(STD_OUTPUT_HANDLE), text, out_bytes_);
  if (err != 0) out_error_ = err;
  return err == 0;
}

bool StdConsole::write_err(std::string_view text) {
  std::uint64_t written = 0;
  return !(closed_ & 4u) && write_all(standard(STD_ERROR_HANDLE), text, written) == 0;
}

int StdConsole::next_byte() {
  if (pos_ == len_) {
    if (at_end_ || (closed_ & 1u) || interrupt_signal() != 0) return -1;
    const HANDLE in = standard(STD_INPUT_HANDLE);
    DWORD got = 0;
    const BOOL done = ::ReadFile(in, buffer_, sizeof buffer_, &got, nullptr);
    if (!done || got == 0) {
      // Ctrl-C ends a console read with nothing read before the handler's
      // thread has noted it: a moment for the note, so that the run ends
      // as interrupted rather than at the end of its input.
      if (::GetFileType(in) == FILE_TYPE_CHAR && interrupt_signal() == 0) ::Sleep(200);
      at_end_ = true;
      return -1;
    }
    pos_ = 0;
    len_ = got;
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int WindowsFileSystem::open_input(const std::string& name, std::unique_ptr<InputFile>& file) {
  std::wstring w;
  if (const int err = host_name(name, w); err != 0) return err;
  const HANDLE h = open_handle(w, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = last_error();
    return err == EACCES && is_folder(w) ? EISDIR : err;
  }
  file = std::make_unique<WindowsInput>(h);
  return 0;
}

int WindowsFileSystem::create_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  std::wstring w;
  if (const int err = host_name(name, w); err != 0) return err;
  const HANDLE h = open_handle(w, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = last_error();
    return err == EACCES && is_folder(w) ? EISDIR : err;
  }
  auto out = std::make_unique<WindowsOutput>(h);
  if (const int err = out->truncate(); err != 0) return err;
  file = std::move(out);
  return 0;
}

// As on POSIX, the handle opened here is the one compared, locked, emptied
// and written: the name is looked up once.
int WindowsFileSystem::open_output(const std::string& name, std::unique_ptr<OutputFile>& file) {
  std::wstring w;
  if (const int err = host_name(name, w); err != 0) return err;
  const HANDLE h = open_handle(w, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) {
    const int err = last_error();
    if (err == EACCES && is_folder(w)) return EISDIR;
    // A read-only file is handed back for its identity alone.
    if (err == EACCES || err == EROFS) {
      const HANDLE ro = open_for_attributes(w);
      if (ro != INVALID_HANDLE_VALUE) file = std::make_unique<WindowsOutput>(ro, err);
    }
    return err;
  }
  // Only a disk file is locked: NUL or a printer takes any number of runs.
  const int locked = is_disk_file(h) ? lock(h) : 0;
  if (locked == EWOULDBLOCK) {
    file = std::make_unique<WindowsOutput>(h, EWOULDBLOCK);
    return EWOULDBLOCK;
  }
  auto out = std::make_unique<WindowsOutput>(h);
  if (locked == 0 && is_disk_file(h)) out->note_locked();
  file = std::move(out);
  return 0;
}

int WindowsFileSystem::open_device(const std::string& path, std::unique_ptr<OutputFile>& file) {
  std::wstring w;
  if (!wide(path, w)) return EILSEQ;
  const HANDLE h = open_handle(w, GENERIC_WRITE, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  file = std::make_unique<WindowsOutput>(h);
  return 0;
}

bool WindowsFileSystem::same_file(const InputFile& opened, const std::string& name) {
  const auto id = opened.identity();
  return id && identity_of(name) == id;
}

std::optional<FileId> WindowsFileSystem::identity_of(const std::string& name) {
  std::wstring w;
  if (windows_device_name(name) || host_name(name, w) != 0) return std::nullopt;
  const HANDLE h = open_for_attributes(w);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = identity_of_handle(h);
  ::CloseHandle(h);
  return id;
}

// A link is a symbolic link or a junction; other reparse points (files a
// cloud service keeps, deduplicated files) are files as they read.
NameKind WindowsFileSystem::kind_of(const std::string& name) {
  if (windows_device_name(name)) return NameKind::Device;
  std::wstring w;
  if (host_name(name, w) != 0) return NameKind::Nothing;
  const DWORD attributes = ::GetFileAttributesW(w.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return NameKind::Nothing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(w.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      ::FindClose(search);
      if (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT)
        return NameKind::Link;
    }
  }
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? NameKind::Folder : NameKind::File;
}

NameKind WindowsFileSystem::kind_reached(const std::string& name) {
  if (windows_device_name(name)) return NameKind::Device;
  std::wstring w;
  if (host_name(name, w) != 0) return NameKind::Nothing;
  const HANDLE h = open_for_attributes(w);
  if (h == INVALID_HANDLE_VALUE) return NameKind::Nothing;
  NameKind kind = NameKind::Other;
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR:
      kind = NameKind::Device;
      break;
    case FILE_TYPE_PIPE:
      kind = NameKind::Pipe;
      break;
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info;
      if (::GetFileInformationByHandle(h, &info))
        kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? NameKind::Folder : NameKind::File;
      break;
    }
    default:
      break;
  }
  ::CloseHandle(h);
  return kind;
}

// The final name, with / between folders (Windows takes either), so that the
// folder of a link's target is found as the folder of any name.
int WindowsFileSystem::resolve_links(const std::string& name, std::string& target) {
  std::wstring w;
  if (const int err = host_name(name, w); err != 0) return err;
  const HANDLE h = open_for_attributes(w);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  const int err = n == 0 ? last_error() : 0;
  ::CloseHandle(h);
  if (err != 0) return err;
  path.resize(n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
    path = L"\\\\" + path.substr(8);
  else if (path.rfind(L"\\\\?\\", 0) == 0)
    path = path.substr(4);
  target = narrow(path.data(), path.size());
  for (char& c : target) c = c == '\\' ? '/' : c;
  return 0;
}

int WindowsFileSystem::create_new(const std::string& name, std::unique_ptr<OutputFile>& file) {
  std::wstring w;
  if (const int err = host_name(name, w); err != 0) return err;
  if (windows_device_name(name)) return EEXIST;
  const HANDLE h = open_handle(w, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  lock(h);
  file = std::make_unique<WindowsOutput>(h);
  return 0;
}

namespace {

// The rename of an open handle with POSIX semantics: replaces `to` while
// another handle (this run's lock on the deck it replaces) holds it open,
// which MoveFileExW refuses. 0 or errno.
int rename_open_target(const std::wstring& from, const std::wstring& to) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n + 1);
    n = ::GetFullPathNameW(to.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0) return last_error();
  full.resize(n);
  if (full.rfind(L"\\\\", 0) != 0) full = L"\\\\?\\" + full;
  const HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_error();
  const std::size_t bytes = full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(info->FileName, full.data(), bytes);
  // FileRenameInfoEx (Windows 10 1809), which these headers hide.
  constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const BOOL done =
      ::SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
  const int err = done ? 0 : last_error();
  ::CloseHandle(h);
  return err;
}

}  // namespace

int WindowsFileSystem::rename_file(const std::string& from, const std::string& to) {
  std::wstring wfrom, wto;
  if (!wide(from, wfrom) || !wide(to, wto)) return EILSEQ;
  const NameKind there = kind_of(to);
  if (there != NameKind::Nothing && there != NameKind::File && there != NameKind::Link)
    return there == NameKind::Folder ? EISDIR : EPERM;
  if (::MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  const int err = last_error();
  // The deck replaced is held open, locked, by this run: only a rename of
  // POSIX semantics takes its name while it is open.
  if (err != EACCES || there != NameKind::File) return err;
  if (rename_open_target(wfrom, wto) == 0) return 0;
  // Without those semantics (before Windows 10 1809, FAT, Wine) the lock
  // is let go just before the rename; a run that opens the deck in between
  // holds it open, and then the rename fails as above rather than replace it.
  const std::optional<FileId> target = identity_of(to);
  bool released = false;
  for (WindowsOutput* out : std::set<WindowsOutput*>(locked_outputs())) {
    if (target && out->identity() == target) {
      out->release();
      released = true;
    }
  }
  if (released &&
      ::MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  return err;
}

int WindowsFileSystem::remove_file(const std::string& name) {
  std::wstring w;
  if (!wide(name, w)) return EILSEQ;
  return ::DeleteFileW(w.c_str()) ? 0 : last_error();
}

bool WindowsFileSystem::reserved_device(const std::string& name) const {
  return windows_device_name(name);
}

}  // namespace nimbo
