// The service program as a systemd unit runs it: "--scm-systemd", SIGTERM as the stop request, and the log's
// lines on standard error with priorities when that is the journal's stream ($JOURNAL_STREAM).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/JournalEcho.h"
#include "tests/support/ServiceSandbox.h"

namespace qta {
namespace {

using test::ReadFile;
using test::WaitFor;
using ::testing::HasSubstr;
using ::testing::Not;

// "device:inode" of the file, as systemd names the stream it gives a service.
std::string StreamId(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST(SystemdRunTest, SigtermStopsTheServiceAndTheLogReachesTheJournal) {
  test::ServiceSandbox box;
  const std::string journal = box.env().dir().file("journal");
  test::WriteFile(journal, "");
  // Standard error appended to the file the stream names, as systemd connects it.
  test::ChildProcess service({"/bin/sh", "-c", "exec \"$0\" --scm-systemd 2>>\"$1\"", box.program(), journal},
                             {{"JOURNAL_STREAM", StreamId(journal)}});
  ASSERT_TRUE(WaitFor([&] { return ReadFile(journal).find("<6>QTA_TALVORA: Start - V.") != std::string::npos; }))
      << ReadFile(journal);
  EXPECT_THAT(box.Log(), HasSubstr("QTA_TALVORA: Start - V."));
  service.Kill(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
  EXPECT_THAT(box.Log(), HasSubstr(" - Service Stopped\r\n"));
  EXPECT_THAT(ReadFile(journal), HasSubstr("<6>Service Stopped\n"));
}

class JournalEchoTest : public ::testing::Test {
 protected:
  JournalEchoTest() : saved_(::dup(STDERR_FILENO)) {
    test::WriteFile(path_, "");
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~JournalEchoTest() override {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  test::TempDir dir_;
  std::string path_ = dir_.file("stderr");
  int saved_;
};

TEST_F(JournalEchoTest, LinesGetTheirPriorityOnlyWhenStandardErrorIsTheJournal) {
  {
    test::ScopedEnv stream(test::EnvValues{{"JOURNAL_STREAM", StreamId(path_)}});
    EXPECT_TRUE(StderrIsJournal());
    EchoToJournal(JournalPriority::Info, "first\r\n  --> second\r\n\r\n");
    EchoToJournal(JournalPriority::Info, "QTA_TALVORA_Service: \"Users\" ERROR: unreachable");
    EchoToJournal(JournalPriority::Error, "a record");
  }
  EXPECT_EQ(ReadFile(path_),
            "<6>first\n<6>  --> second\n<3>QTA_TALVORA_Service: \"Users\" ERROR: unreachable\n<3>a record\n");
  for (const char* other : {"1:2", ""}) {
    test::ScopedEnv stream(test::EnvValues{{"JOURNAL_STREAM", other}});
    EXPECT_FALSE(StderrIsJournal());
    EchoToJournal(JournalPriority::Info, "not for a terminal");
  }
  EXPECT_THAT(ReadFile(path_), Not(HasSubstr("terminal")));
}

}  // namespace
}  // namespace qta
