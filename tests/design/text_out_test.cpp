// A file written beside the run: the same bytes, and the same first
// failure, as written on the run's thread.
#include "views/text_out.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace nimbo::design {
namespace {

// Takes at most `room` bytes in all, then fails with ENOSPC; short writes
// of at most `most` bytes each, as a pipe or a nearly full disk gives them.
class Filling final : public OutputFile {
 public:
  Filling(std::string& bytes, std::size_t room, std::size_t most, std::thread::id& writer)
      : bytes_(bytes), room_(room), most_(most), writer_(writer) {}
  long write(const char* data, std::size_t n) override {
    writer_ = std::this_thread::get_id();
    if (bytes_.size() >= room_) return -ENOSPC;
    const std::size_t take = std::min({n, most_, room_ - bytes_.size()});
    bytes_.append(data, take);
    return static_cast<long>(take);
  }
  int close() override { return 0; }

 private:
  std::string& bytes_;
  std::size_t room_, most_;
  std::thread::id& writer_;
};

struct Written {
  std::string bytes;
  int error = -1;
  std::thread::id writer;
};

// Pieces of every size up to a few blocks, with bytes that tell where
// they were in the whole.
Written written(bool beside, std::size_t room, std::size_t most) {
  Written w;
  {
    FileOut out(std::make_unique<Filling>(w.bytes, room, most, w.writer), beside);
    std::string piece;
    for (std::size_t k = 0; k < 400; ++k) {
      piece.assign((k * 7919) % (3 * FileOut::kBlock), static_cast<char>('a' + k % 26));
      out.put(piece);
    }
    w.error = out.finish();
  }
  return w;
}

TEST(FileOut, BesideTheRunTheBytesAndTheFirstFailureAreTheSame) {
  const std::size_t whole = written(false, std::size_t(-1), std::size_t(-1)).bytes.size();
  ASSERT_GT(whole, 40 * FileOut::kBlock);
  const struct {
    std::size_t room, most;
  } cases[] = {{std::size_t(-1), std::size_t(-1)},  // room for it all
               {std::size_t(-1), 1000},             // short writes
               {whole / 3, std::size_t(-1)},        // full a third of the way
               {whole / 3 + 17, 4096},
               {0, std::size_t(-1)}};  // full at once
  for (const auto& c : cases) {
    const Written here = written(false, c.room, c.most);
    const Written there = written(true, c.room, c.most);
    EXPECT_EQ(there.bytes.size(), here.bytes.size()) << c.room;
    EXPECT_TRUE(there.bytes == here.bytes) << c.room;
    EXPECT_EQ(there.error, here.error) << c.room;
    EXPECT_EQ(here.error, c.room >= whole ? 0 : ENOSPC) << c.room;
    if (c.room > 0) EXPECT_NE(there.writer, std::this_thread::get_id()) << "written beside";
  }
}

// An output left unfinished (a signal ends the program) still has every
// block it handed on written, as the run's thread would have written them.
TEST(FileOut, LeftUnfinishedItsHandedBlocksAreWritten) {
  for (const bool beside : {false, true}) {
    std::string bytes;
    std::thread::id writer;
    {
      FileOut out(std::make_unique<Filling>(bytes, std::size_t(-1), std::size_t(-1), writer),
                  beside);
      out.put(std::string(5 * FileOut::kBlock, 'x'));
      out.put(std::string(10, 'y'));  // held, not yet a block
    }
    // The blocks, not what was still held.
    EXPECT_TRUE(bytes == std::string(5 * FileOut::kBlock, 'x')) << beside << ": " << bytes.size();
  }
}

}  // namespace
}  // namespace nimbo::design
