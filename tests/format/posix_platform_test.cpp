// The host's file system as the report sees it: outputs opened without
// being emptied, identities of open files, and the lock of a report.
#include "format/posix_platform.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace nimbo {
namespace {

class PosixFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nimbo-posix.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  PosixFileSystem fs;
  std::string dir_;
};

TEST_F(PosixFiles, AnOutputIsEmptiedOnlyWhenAsked) {
  put("out.rpt", "old bytes");
  std::unique_ptr<OutputFile> out;
  ASSERT_EQ(fs.open_output(path("out.rpt"), out), 0);
  EXPECT_EQ(get("out.rpt"), "old bytes");
  ASSERT_EQ(out->truncate(), 0);
  EXPECT_EQ(get("out.rpt"), "");
  ASSERT_EQ(out->write("new", 3), 3);
  ASSERT_EQ(out->close(), 0);
  EXPECT_EQ(get("out.rpt"), "new");
}

TEST_F(PosixFiles, OpenFilesAreOneFileExactlyWhenTheirIdentitiesAgree) {
  put("deck.dat", "deck");
  put("other.dat", "other");
  ASSERT_EQ(::link(path("deck.dat").c_str(), path("hard.dat").c_str()), 0);
  ASSERT_EQ(::symlink("deck.dat", path("soft.dat").c_str()), 0);
  std::unique_ptr<InputFile> deck;
  ASSERT_EQ(fs.open_input(path("deck.dat"), deck), 0);
  ASSERT_TRUE(deck->identity());
  for (const char* name : {"deck.dat", "hard.dat", "soft.dat", "other.dat", "new.rpt"}) {
    std::unique_ptr<OutputFile> out;
    ASSERT_EQ(fs.open_output(path(name), out), 0) << name;
    EXPECT_EQ(out->identity() == deck->identity(),
              std::string(name) != "other.dat" && std::string(name) != "new.rpt")
        << name;
  }
  EXPECT_EQ(get("deck.dat"), "deck");
  EXPECT_EQ(get("new.rpt"), "");  // created, as a report name that is new
}

// The lock belongs to the open file: a second opening, in this process or
// another, is refused until the first is closed, and is handed back for its
// identity alone.
TEST_F(PosixFiles, AnOutputIsLockedUntilClosed) {
  put("out.rpt", "first run's records");
  std::unique_ptr<OutputFile> first, second;
  ASSERT_EQ(fs.open_output(path("out.rpt"), first), 0);
  ASSERT_EQ(fs.open_output(path("out.rpt"), second), EWOULDBLOCK);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->identity(), first->identity());
  EXPECT_EQ(second->truncate(), EWOULDBLOCK);
  EXPECT_EQ(second->write("x", 1), -EWOULDBLOCK);
  EXPECT_EQ(get("out.rpt"), "first run's records");
  second.reset();
  ASSERT_EQ(first->close(), 0);
  ASSERT_EQ(fs.open_output(path("out.rpt"), second), 0);
}

TEST_F(PosixFiles, ADeviceIsNeitherLockedNorEmptied) {
  std::unique_ptr<OutputFile> a, b;
  ASSERT_EQ(fs.open_output("/dev/null", a), 0);
  ASSERT_EQ(fs.open_output("/dev/null", b), 0);
  EXPECT_EQ(a->truncate(), 0);
}

TEST_F(PosixFiles, NamesThatCannotBeOpenedForWriting) {
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  std::unique_ptr<OutputFile> out;
  EXPECT_EQ(fs.open_output(path("folder"), out), EISDIR);
  EXPECT_EQ(fs.open_output(path("nofolder/out.rpt"), out), ENOTDIR);
  EXPECT_EQ(fs.open_output(std::string("out\0.rpt", 8), out), EILSEQ);
}

// What a name holds, told without opening it (a pipe's open would wait)
// or following a link; only a file or a link is renamed over.
TEST_F(PosixFiles, WhatANameHoldsAndWhatARenameReplaces) {
  put("file", "old");
  put("new", "new");
  ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("folder", path("link").c_str()), 0);
  EXPECT_EQ(fs.kind_of(path("file")), NameKind::File);
  EXPECT_EQ(fs.kind_of(path("link")), NameKind::Link);
  EXPECT_EQ(fs.kind_of(path("folder")), NameKind::Folder);
  EXPECT_EQ(fs.kind_of(path("fifo")), NameKind::Pipe);
  EXPECT_EQ(fs.kind_of("/dev/null"), NameKind::Device);
  EXPECT_EQ(fs.kind_of(path("none")), NameKind::Nothing);
  EXPECT_EQ(fs.rename_file(path("new"), path("folder")), EISDIR);
  EXPECT_EQ(fs.rename_file(path("new"), path("fifo")), EPERM);
  EXPECT_EQ(fs.kind_of(path("fifo")), NameKind::Pipe);
  EXPECT_EQ(fs.rename_file(path("new"), path("link")), 0);
  EXPECT_EQ(get("link"), "new");
  EXPECT_EQ(fs.kind_of(path("folder")), NameKind::Folder);
}

}  // namespace
}  // namespace nimbo
