/*
 * Keeps bytes in a temporary file or a string and returns them in the order written. Write
 * everything, rewind, then read. scratch_space falls back to memory when tmpfile fails, not on a
 * later write error.
 */
#include "views/scratch.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace nimbo::design {

namespace {

class FileScratch final : public Scratch {
 public:
  explicit FileScratch(std::FILE* f) : f_(f) {}
  ~FileScratch() override { std::fclose(f_); }
  bool write(const void* data, std::size_t n) override {
    return n == 0 || std::fwrite(data, 1, n, f_) == n;
  }
  // The flush reports buffered bytes that could not be stored after write had returned true.
  bool rewind() override { return std::fflush(f_) == 0 && std::fseek(f_, 0, SEEK_SET) == 0; }
  bool read(void* data, std::size_t n) override {
    return n == 0 || std::fread(data, 1, n, f_) == n;
  }

 private:
  std::FILE* f_;
};

class MemoryScratch final : public Scratch {
 public:
  bool write(const void* data, std::size_t n) override {
    if (n > 0) bytes_.append(static_cast<const char*>(data), n);
    return true;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  bool read(void* data, std::size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap; a short read leaves pos_
    // unmoved.
    if (bytes_.size() - pos_ < n) return false;
    if (n == 0) return true;
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<Scratch> scratch_space() {
  if (std::FILE* f = std::tmpfile()) return std::make_unique<FileScratch>(f);
  return memory_scratch();
}

std::unique_ptr<Scratch> memory_scratch() { return std::make_unique<MemoryScratch>(); }

}  // namespace nimbo::design
