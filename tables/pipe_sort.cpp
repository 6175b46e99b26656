#include "tables/pipe_sort.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <queue>
#include <string_view>

namespace nimbo::design {

// Where runs go once the first is spilled: appended, then read back at
// their offsets.
struct PipeSort::Spill {
  virtual ~Spill() = default;
  // The offset the bytes were put at; false when they could not be.
  virtual bool append(const char* data, std::size_t n, std::uint64_t& offset) = 0;
  virtual bool read_at(std::uint64_t offset, char* data, std::size_t n) = 0;
};

namespace {

class FileSpill final : public PipeSort::Spill {
 public:
  explicit FileSpill(std::FILE* f) : f_(f) {}
  ~FileSpill() override { std::fclose(f_); }
  bool append(const char* data, std::size_t n, std::uint64_t& offset) override {
    offset = size_;
    if (std::fseek(f_, static_cast<long>(size_), SEEK_SET) != 0) return false;
    if (std::fwrite(data, 1, n, f_) != n) return false;
    size_ += n;
    return true;
  }
  bool read_at(std::uint64_t offset, char* data, std::size_t n) override {
    return std::fseek(f_, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(data, 1, n, f_) == n;
  }

 private:
  std::FILE* f_;
  std::uint64_t size_ = 0;
};

class MemorySpill final : public PipeSort::Spill {
 public:
  bool append(const char* data, std::size_t n, std::uint64_t& offset) override {
    offset = bytes_.size();
    bytes_.append(data, n);
    return true;
  }
  bool read_at(std::uint64_t offset, char* data, std::size_t n) override {
    if (offset > bytes_.size() || bytes_.size() - offset < n) return false;
    std::memcpy(data, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string bytes_;
};

// ---- Encoding -----------------------------------------------------------------
// A record: its subsystem index and its length (4 bytes each), then the
// pipe's row and, per cell, its kind (1 byte), row and text length (4 bytes
// each) and text.

void put32(std::string& out, std::uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}
std::uint32_t get32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void encode(const TablePipe& pipe, std::string& out) {
  put32(out, static_cast<std::uint32_t>(pipe.row));
  for (const TableCell& c : pipe.cells) {
    out += static_cast<char>(c.kind);
    put32(out, static_cast<std::uint32_t>(c.row));
    put32(out, static_cast<std::uint32_t>(c.text.size()));
    out += c.text;
  }
}

TablePipe decode(std::string_view in) {
  TablePipe pipe;
  const char* p = in.data();
  pipe.row = static_cast<int>(get32(p));
  p += 4;
  for (TableCell& c : pipe.cells) {
    c.kind = static_cast<TableCell::Kind>(*p++);
    c.row = static_cast<int>(get32(p));
    const std::uint32_t n = get32(p + 4);
    c.text.assign(p + 8, n);
    p += 8 + n;
  }
  return pipe;
}

// One run read back a buffer at a time, a record at a time.
class RunReader {
 public:
  RunReader(PipeSort::Spill& spill, std::uint64_t offset, std::uint64_t size, std::size_t buffer)
      : spill_(spill), next_(offset), end_(offset + size), buffer_(buffer) {}
  // The next record into index and bytes; false at the run's end or on a
  // failed read (`failed`).
  bool next(std::uint32_t& index, std::string& bytes) {
    char head[8];
    if (!get(head, 8)) return false;
    index = get32(head);
    bytes.resize(get32(head + 4));
    if (!get(bytes.data(), bytes.size())) {
      failed = true;
      return false;
    }
    return true;
  }
  bool failed = false;

 private:
  bool get(char* out, std::size_t n) {
    while (n > 0) {
      if (pos_ == held_.size()) {
        if (next_ == end_) return false;
        held_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(buffer_, end_ - next_)));
        if (!spill_.read_at(next_, held_.data(), held_.size())) {
          failed = true;
          return false;
        }
        next_ += held_.size();
        pos_ = 0;
      }
      const std::size_t k = std::min(n, held_.size() - pos_);
      std::memcpy(out, held_.data() + pos_, k);
      pos_ += k, out += k, n -= k;
    }
    return true;
  }
  PipeSort::Spill& spill_;
  std::uint64_t next_, end_;
  std::size_t buffer_;
  std::string held_;
  std::size_t pos_ = 0;
};

// A run written to the spill a block at a time.
class RunWriter {
 public:
  explicit RunWriter(PipeSort::Spill& spill) : spill_(spill) {}
  void put(std::uint32_t index, std::string_view record) {
    put32(out_, index);
    put32(out_, static_cast<std::uint32_t>(record.size()));
    out_ += record;
    if (out_.size() >= (1u << 16)) flush();
  }
  // False once a block could not be kept.
  bool finish() {
    flush();
    return ok_;
  }
  bool ok() const { return ok_; }
  std::uint64_t start = 0, size = 0;

 private:
  void flush() {
    std::uint64_t at = 0;
    if (!out_.empty()) {
      ok_ = ok_ && spill_.append(out_.data(), out_.size(), at);
      if (size == 0) start = at;
      size += out_.size();
    }
    out_.clear();
  }
  PipeSort::Spill& spill_;
  std::string out_;
  bool ok_ = true;
};

}  // namespace

PipeSort::PipeSort(std::size_t budget, bool memory_only)
    : budget_(std::max<std::size_t>(budget, 1)), memory_only_(memory_only) {}

PipeSort::~PipeSort() = default;

std::size_t PipeSort::runs() const { return runs_.size(); }
std::size_t PipeSort::merges() const { return merges_; }

bool PipeSort::add(std::size_t index, const TablePipe& pipe) {
  const std::size_t at = arena_.size();
  encode(pipe, arena_);
  entries_.push_back({static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(at),
                      static_cast<std::uint32_t>(arena_.size() - at)});
  // The entries count against the budget as well as the bytes.
  if (arena_.size() + entries_.size() * sizeof(Entry) >= budget_) return spill_run();
  return true;
}

// The run in hand sorted (stable: a subsystem's pipes keep their order) and
// put after the others.
bool PipeSort::spill_run() {
  if (entries_.empty()) return true;
  // The file made at the first run spilled: a table that fits the budget
  // never makes one.
  if (!spill_ && !memory_only_) {
    if (std::FILE* f = std::tmpfile()) spill_ = std::make_unique<FileSpill>(f);
  }
  if (!spill_) spill_ = std::make_unique<MemorySpill>();
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.index < b.index; });
  RunWriter out(*spill_);
  for (const Entry& e : entries_) out.put(e.index, std::string_view(arena_).substr(e.at, e.size));
  const bool ok = out.finish();
  runs_.push_back({out.start, out.size});
  arena_.clear();
  entries_.clear();
  // Freed, not kept: the last run's memory is the merge's to use.
  std::string().swap(arena_);
  std::vector<Entry>().swap(entries_);
  return ok;
}

// The records of `from`, merged by index; a tie goes to the earlier run,
// which holds the earlier rows.
bool PipeSort::merge(const std::vector<Run>& from,
                     const std::function<bool(std::size_t, const std::string&)>& take) {
  const std::size_t buffer = std::max<std::size_t>(kMergeMemory / from.size(), 4096);
  std::vector<RunReader> readers;
  readers.reserve(from.size());
  for (const Run& r : from) readers.emplace_back(*spill_, r.offset, r.size, buffer);
  struct Head {
    std::uint32_t index;
    std::size_t run;
  };
  auto later = [](const Head& a, const Head& b) {
    return a.index != b.index ? a.index > b.index : a.run > b.run;
  };
  std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
  std::vector<std::string> records(from.size());
  for (std::size_t k = 0; k < readers.size(); ++k) {
    std::uint32_t index = 0;
    if (readers[k].next(index, records[k])) heads.push({index, k});
    if (readers[k].failed) return false;
  }
  while (!heads.empty()) {
    const Head h = heads.top();
    heads.pop();
    if (!take(h.index, records[h.run])) return true;
    std::uint32_t index = 0;
    if (readers[h.run].next(index, records[h.run])) heads.push({index, h.run});
    if (readers[h.run].failed) return false;
  }
  return true;
}

bool PipeSort::replay(const std::function<bool(std::size_t, const TablePipe&)>& take) {
  // A table that fits the budget never leaves memory.
  if (runs_.empty()) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.index < b.index; });
    for (const Entry& e : entries_) {
      if (!take(e.index, decode(std::string_view(arena_).substr(e.at, e.size)))) return true;
    }
    return true;
  }
  if (!spill_run()) return false;
  // Too many runs for one merge: each kFanIn that follow one another merged
  // into one, in their order (so a tie still goes to the earlier rows), a
  // pass at a time until one merge takes them all.
  while (runs_.size() > kFanIn) {
    std::vector<Run> merged;
    for (std::size_t from = 0; from < runs_.size(); from += kFanIn) {
      const std::vector<Run> group(
          runs_.begin() + static_cast<long>(from),
          runs_.begin() + static_cast<long>(std::min(from + kFanIn, runs_.size())));
      RunWriter out(*spill_);
      const bool read = merge(group, [&](std::size_t index, const std::string& bytes) {
        out.put(static_cast<std::uint32_t>(index), bytes);
        return out.ok();
      });
      if (!out.finish() || !read) return false;
      merged.push_back({out.start, out.size});
      ++merges_;
    }
    runs_ = std::move(merged);
  }
  return merge(runs_, [&](std::size_t index, const std::string& bytes) {
    return take(index, decode(bytes));
  });
}

}  // namespace nimbo::design
