#include "control/open_unit.hpp"

#include <array>
#include <optional>

#include "format/errors.hpp"
#include "format/host.hpp"
#include "format/interrupt.hpp"
#include "format/runtime.hpp"

namespace nimbo {

namespace {

[[noreturn]] void cannot_open(int host_error, const std::string& name) {
  end_if_interrupted();  // an open that waited (a pipe, a device) given up for a signal
  const FileFault f = file_fault(host_error);
  raise_file_error(f.code, f.cls, name);
}

class ConsoleSink final : public DeviceSink {
 public:
  ConsoleSink(Console& console, bool error) : console_(console), error_(error) {}
  bool write(std::string_view bytes) override {
    return error_ ? console_.write_err(bytes) : console_.write_out(bytes);
  }

 private:
  Console& console_;
  bool error_;
};

class FileSink final : public DeviceSink {
 public:
  explicit FileSink(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const long n = file_->write(bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool close() override { return file_->close() == 0; }

 private:
  std::unique_ptr<OutputFile> file_;
};

// Standard error read as a deck: it has no lines.
class NoInput final : public InputFile {
 public:
  long read(char*, std::size_t) override { return 0; }
};

const char* device_path(Device d) {
  return d == Device::Line ? serial_device_path() : printer_device_path();
}

// The file the deck is read from: the deck file itself, or for a deck typed
// at the keyboard whatever standard input reads. None for a deck of no file.
std::optional<FileId> deck_identity(UnitRecord& units) {
  if (auto* deck = dynamic_cast<const StreamInputUnit*>(units.input.get())) {
    return deck->file().identity();
  }
  if (dynamic_cast<const KeyboardInputUnit*>(units.input.get())) {
    return units.console.console().input_identity();
  }
  return std::nullopt;
}

}  // namespace

std::string NameList::next(ConsoleUnit& console, std::int16_t unit) {
  for (;;) {
    if (pos_ >= buffer_.size()) {
      buffer_.clear();
      pos_ = 0;
      if (first_ && command_line_.size() <= kBuffer) {
        buffer_ = command_line_;
      } else {
        console.prompt("UNIT " + std::to_string(unit) + "? ");
        try {
          buffer_ = console.read_answer().substr(0, kBuffer);
        } catch (const TransferError& e) {
          raise_file_error(e.code, e.cls, console.name());
        }
      }
      first_ = false;
    }
    while (pos_ < buffer_.size() && buffer_[pos_] == ' ') ++pos_;
    const std::size_t start = pos_;
    while (pos_ < buffer_.size() && buffer_[pos_] != ' ' && buffer_[pos_] != ',') ++pos_;
    if (pos_ > start) {
      std::string name = buffer_.substr(start, pos_ - start);
      if (pos_ < buffer_.size() && buffer_[pos_] == ',') ++pos_;
      return name;
    }
    buffer_.clear();
    pos_ = 0;
    console.message_line("File name missing or blank - Please enter name");
  }
}

Device device_named(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  if (name.empty() || name.size() > 4) return Device::None;
  std::string up(name);
  for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  static constexpr std::array<std::pair<std::string_view, Device>, 6> kDevices{{
      {"USER", Device::User},
      {"CON", Device::Con},
      {"LINE", Device::Line},
      {"LPT1", Device::Lpt1},
      {"PRN", Device::Prn},
      {"ERR", Device::Err},
  }};
  for (const auto& [text, device] : kDevices) {
    if (up == text) return device;
  }
  return Device::None;
}

std::string resolve_name(std::string_view typed, NameList& names, ConsoleUnit& console,
                         std::int16_t unit) {
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  if (typed.find_first_not_of(' ') == std::string_view::npos) return names.next(console, unit);
  return std::string(typed);
}

void open_input_unit(UnitRecord& units, FileSystem& fs, const std::string& name) {
  units.close_input();
  const Device device = device_named(name);
  if (device == Device::User || device == Device::Con) {
    units.input = std::make_unique<KeyboardInputUnit>(name, units.console.console());
    units.input->set_quick_ways(units.quick_ways);
    return;
  }
  if (device == Device::Err) {
    units.input = std::make_unique<StreamInputUnit>(name, std::make_unique<NoInput>());
    units.input->set_quick_ways(units.quick_ways);
    return;
  }
  std::unique_ptr<InputFile> file;
  const std::string path = device == Device::None ? name : device_path(device);
  if (const int err = fs.open_input(path, file); err != 0) cannot_open(err, name);
  units.input = std::make_unique<StreamInputUnit>(name, std::move(file));
  units.input->set_quick_ways(units.quick_ways);
}

bool open_report_unit(UnitRecord& units, FileSystem& fs, const std::string& name) {
  units.close_output();
  const Device device = device_named(name);
  if (device == Device::User || device == Device::Con || device == Device::Err) {
    units.report = std::make_unique<DeviceUnit>(
        name, std::make_unique<ConsoleSink>(units.console.console(), device == Device::Err), "\n");
    units.report->set_quick_ways(units.quick_ways);
    return true;
  }
  if (device != Device::None) {
    std::unique_ptr<OutputFile> file;
    if (const int err = fs.open_device(device_path(device), file); err != 0) cannot_open(err, name);
    units.report =
        std::make_unique<DeviceUnit>(name, std::make_unique<FileSink>(std::move(file)), "\r\n");
    units.report->set_quick_ways(units.quick_ways);
    return true;
  }
  // The report must never be written over the deck it is made from, however
  // the two names are spelled. The file is opened without being emptied and
  // the open file itself is compared with the deck, so that no link swapped
  // between a look at the name and the opening can lead elsewhere; only then
  // is it emptied. A file in use by another run or read-only is compared
  // first too: that it is the deck is the answer the operator can act on.
  std::unique_ptr<OutputFile> file;
  const int err = fs.open_output(name, file);
  if (!file) cannot_open(err, name);
  if (const auto deck = deck_identity(units); deck && file->identity() == deck) return false;
  if (err != 0) cannot_open(err, name);
  if (const int e = file->truncate(); e != 0) cannot_open(e, name);
  units.report = std::make_unique<DiskOutputUnit>(name, std::move(file));
  units.report->set_quick_ways(units.quick_ways);
  return true;
}

}  // namespace nimbo
