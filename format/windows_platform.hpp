// The host's console (standard input and output) and file system on
// Windows, built only there. Names are UTF-8 and are opened as UTF-16;
// host errors are turned into the error numbers posix_platform reports, so
// that every layer above sees one host.
#pragma once

#include <cstdint>
#include <string>

#include "format/platform.hpp"
#include "format/std_console.hpp"

namespace nimbo {

class WindowsFileSystem final : public FileSystem {
 public:
  int open_input(const std::string& name, std::unique_ptr<InputFile>& file) override;
  int create_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_output(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int open_device(const std::string& path, std::unique_ptr<OutputFile>& file) override;
  bool same_file(const InputFile& opened, const std::string& name) override;
  std::optional<FileId> identity_of(const std::string& name) override;
  NameKind kind_of(const std::string& name) override;
  NameKind kind_reached(const std::string& name) override;
  int resolve_links(const std::string& name, std::string& target) override;
  int create_new(const std::string& name, std::unique_ptr<OutputFile>& file) override;
  int rename_file(const std::string& from, const std::string& to) override;
  int remove_file(const std::string& name) override;
  bool reserved_device(const std::string& name) const override;
  const char* folder_separators() const override { return "/\\:"; }
};

}  // namespace nimbo
