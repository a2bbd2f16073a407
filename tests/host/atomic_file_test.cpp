// The atomic writer's promise to every caller, the scene file and the host program's outputs alike: a
// file is written whole or not at all. A write that fails anywhere leaves the previous file byte for
// byte and nothing beside it, and says what failed and where; one that succeeds leaves exactly the
// bytes it was given. Each form of handing over the contents (all at once, into a sink, into a
// std::ostream) keeps the same promise.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostcore/atomic_file.h"
#include "support/file_faults.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testing_support::FileFault;

enum class Form { Bytes, Sink, Stream };

// Large enough that the stream's buffer fills more than once, and no byte like its neighbours.
Bytes Contents() {
  Bytes b(3 * 65536 + 123);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>((i * 131 + i / 256) & 0xFFu);
  return b;
}

// Hands b to put in pieces of 1, 700 and 100000 bytes in turn, the last larger than the stream's
// buffer, and stops at the first piece put refuses.
template <class Put>
bool InPieces(const Bytes& b, Put put) {
  const size_t sizes[] = {1, 700, 100000};
  size_t at = 0;
  for (size_t k = 0; at < b.size(); ++k) {
    const size_t n = std::min(sizes[k % 3], b.size() - at);
    if (!put(b.data() + at, n)) return false;
    at += n;
  }
  return true;
}

host::AtomicWriteResult Write(Form form, const std::string& path, const Bytes& b) {
  switch (form) {
    case Form::Bytes: return host::WriteFileAtomically(path, b.data(), b.size());
    case Form::Sink:
      return host::WriteFileAtomically(path, [&](host::FileSink& sink) {
        return InPieces(b, [&](const unsigned char* p, size_t n) { return sink.Write(p, n); });
      });
    case Form::Stream:
      return host::WriteStreamAtomically(path, [&](std::ostream& out) {
        return InPieces(b, [&](const unsigned char* p, size_t n) {
          return static_cast<bool>(out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n)));
        });
      });
  }
  return {};
}

const char* FormName(Form form) {
  switch (form) {
    case Form::Bytes: return "Bytes";
    case Form::Sink: return "Sink";
    case Form::Stream: return "Stream";
  }
  return "";
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of the test's own holding a previous file at path, so that anything a write leaves behind,
// or any change to the previous file, is seen.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder = fs::path(::testing::TempDir()) / ("atomic_file_test_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "out.bin").string();
    std::ofstream(path, std::ios::binary) << "the previous file";
    previous = ReadAll(path);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
  }

  // What every failed write must leave: the previous file as it was, and nothing beside it.
  void ExpectUntouched() const {
    EXPECT_EQ(ReadAll(path), previous);
    EXPECT_EQ(FolderContents(), std::vector<std::string>{"out.bin"});
  }

  fs::path folder;
  std::string path;
  Bytes previous;
};

class AtomicFileForms : public AtomicFileTest, public ::testing::WithParamInterface<Form> {};

TEST_P(AtomicFileForms, ReplaceThePreviousFileWithExactlyTheBytesGiven) {
  const Bytes contents = Contents();
  const host::AtomicWriteResult r = Write(GetParam(), path, contents);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(ReadAll(path), contents);
  EXPECT_EQ(FolderContents(), std::vector<std::string>{"out.bin"});
}

INSTANTIATE_TEST_SUITE_P(Each, AtomicFileForms, ::testing::Values(Form::Bytes, Form::Sink, Form::Stream),
                         [](const ::testing::TestParamInfo<Form>& info) { return FormName(info.param); });

struct FailedWriteCase {
  const char* what;
  Form form;
  size_t failAt;
};
void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.what; }

class AtomicFileFailedWrites : public AtomicFileTest, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(AtomicFileFailedWrites, KeepThePreviousFileLeaveNothingBesideAndNameTheOffset) {
  host::AtomicWriteResult r;
  {
    FileFault fault(FileFault::Kind::Write, GetParam().failAt);
    r = Write(GetParam().form, path, Contents());
  }
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot write " + path, 0), 0u) << r.error;
  EXPECT_NE(r.error.find(" at byte offset " + std::to_string(GetParam().failAt) + ": "), std::string::npos) << r.error;
  ExpectUntouched();
}

// The first byte, a byte inside a piece larger than the stream's buffer, and the last byte.
INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileFailedWrites,
                         ::testing::Values(FailedWriteCase{"BytesAtTheFirstByte", Form::Bytes, 0},
                                           FailedWriteCase{"BytesInTheMiddle", Form::Bytes, 65536},
                                           FailedWriteCase{"BytesAtTheLastByte", Form::Bytes, 3 * 65536 + 122},
                                           FailedWriteCase{"SinkAtTheFirstByte", Form::Sink, 0},
                                           FailedWriteCase{"SinkInTheMiddle", Form::Sink, 65536},
                                           FailedWriteCase{"SinkAtTheLastByte", Form::Sink, 3 * 65536 + 122},
                                           FailedWriteCase{"StreamAtTheFirstByte", Form::Stream, 0},
                                           FailedWriteCase{"StreamInTheMiddle", Form::Stream, 65536},
                                           FailedWriteCase{"StreamAtTheLastByte", Form::Stream, 3 * 65536 + 122}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                           return std::string(info.param.what);
                         });

// A file whose bytes were all written but could not be synced to the disk is no file to put in place:
// a crash after the rename could leave its name on a file without its contents.
TEST_P(AtomicFileForms, ThatCannotBeSyncedKeepThePreviousFileAndSayWhy) {
  host::AtomicWriteResult r;
  {
    testing_support::SyncFault fault;
    r = Write(GetParam(), path, Contents());
    EXPECT_EQ(fault.Asked(), 1);
  }
  EXPECT_FALSE(r.ok);
  // The file is named as it was being written (its temporary name starts with the final one); no byte
  // is at fault.
  EXPECT_EQ(r.error.rfind("cannot write " + path, 0), 0u) << r.error;
  const std::string why = std::string(": ") + std::strerror(EIO);
  EXPECT_TRUE(r.error.size() > why.size() && r.error.compare(r.error.size() - why.size(), why.size(), why) == 0)
      << r.error;
  EXPECT_EQ(r.error.find("byte offset"), std::string::npos) << r.error;
  ExpectUntouched();
}

// A producer that gives up, or throws, fails the write as a failing disk would.
struct ProducerCase {
  const char* what;
  std::function<host::AtomicWriteResult(const std::string& path)> write;
  const char* error;  // found in the message
};
void PrintTo(const ProducerCase& c, std::ostream* os) { *os << c.what; }

class AtomicFileProducers : public AtomicFileTest, public ::testing::WithParamInterface<ProducerCase> {};

TEST_P(AtomicFileProducers, ThatFailKeepThePreviousFileAndLeaveNothingBeside) {
  const host::AtomicWriteResult r = GetParam().write(path);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot write " + path, 0), 0u) << r.error;
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
  ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicFileProducers,
    ::testing::Values(ProducerCase{"SinkProducerGivesUp",
                                   [](const std::string& p) {
                                     return host::WriteFileAtomically(p, [](host::FileSink& sink) {
                                       sink.Write("half", 4);
                                       return false;
                                     });
                                   },
                                   "at byte offset 4: the contents could not be produced"},
                      ProducerCase{"SinkProducerThrows",
                                   [](const std::string& p) {
                                     return host::WriteFileAtomically(p, [](host::FileSink& sink) -> bool {
                                       sink.Write("half", 4);
                                       throw std::runtime_error("the serialiser broke");
                                     });
                                   },
                                   "at byte offset 4: the serialiser broke"},
                      ProducerCase{"StreamProducerThrows",
                                   [](const std::string& p) {
                                     return host::WriteStreamAtomically(p, [](std::ostream& out) -> bool {
                                       out << "half";
                                       throw std::runtime_error("the serialiser broke");
                                     });
                                   },
                                   "the serialiser broke"},
                      ProducerCase{"StreamLeftBad",
                                   [](const std::string& p) {
                                     return host::WriteStreamAtomically(p, [](std::ostream& out) {
                                       out << "half";
                                       out.setstate(std::ios::failbit);
                                       return true;
                                     });
                                   },
                                   "the contents could not be produced"}),
    [](const ::testing::TestParamInfo<ProducerCase>& info) { return std::string(info.param.what); });

// A producer that goes on after a refusal still cannot make a file with a hole in it.
TEST_F(AtomicFileTest, AfterAFailedWriteTheSinkRefusesEveryLaterOne) {
  std::vector<bool> answers;
  host::AtomicWriteResult r;
  {
    FileFault fault(FileFault::Kind::Write, 10);
    r = host::WriteFileAtomically(path, [&](host::FileSink& sink) {
      const Bytes b = Contents();
      answers.push_back(sink.Write(b.data(), 20));
      answers.push_back(sink.Write(b.data() + 20, 20));
      answers.push_back(sink.Write(b.data() + 40, 0));
      return true;
    });
  }
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(" at byte offset 10: "), std::string::npos) << r.error;
  ExpectUntouched();
}

TEST_F(AtomicFileTest, AWriteIntoAFolderThatIsNotThereFails) {
  const std::string missing = (folder / "no_such_folder" / "out.bin").string();
  const host::AtomicWriteResult r = host::WriteFileAtomically(missing, "x", 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot create " + missing, 0), 0u) << r.error;
  ExpectUntouched();
}

TEST_F(AtomicFileTest, AFolderInTheTargetsPlaceIsNotReplaced) {
  const std::string taken = (folder / "taken").string();
  fs::create_directory(taken);
  const host::AtomicWriteResult r = host::WriteFileAtomically(taken, "x", 1);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot replace " + taken + " with " + taken, 0), 0u) << r.error;
  EXPECT_TRUE(fs::is_directory(taken));
  std::vector<std::string> names = FolderContents();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.bin", "taken"}));
}

}  // namespace
