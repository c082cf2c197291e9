// Outputs and dumps on a full disk, a small file system mounted for the
// test and filled: a file the run could not store whole is never replaced,
// in part or at all, under any of its names, and no held file is left
// behind. Whole runs of the built program on the three-bus example.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::contains;
using testsupport::example_file;
using testsupport::Launch;
using testsupport::names_in;
using testsupport::read_file;
using testsupport::run_in;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::TemporaryFolder;

// A file system of 64 KB in a scratch folder; `mounted()` false where the
// test may not mount one.
class SmallDisk {
 public:
  SmallDisk() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0; }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(const std::string& name) const { return dir_ / name; }
  // Takes every block left, with a file outside the folder's listing.
  void fill() const {
    const int fd = ::open((dir_ / ".fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    static const char block[4096] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
  }
  // The folder's files but the filling one.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files = testsupport::folder_contents(dir_.path());
    files.erase(".fill");
    return files;
  }

 private:
  ScratchDir dir_{"small_disk"};
  bool mounted_ = false;
};

const std::string skip_reason = "a small file system cannot be mounted here (it needs the superuser)";

}  // namespace

// The initialisation dump written in place (it has a second name) on a full
// disk, its new content longer than the earlier: the start ends with 255
// and both names keep the earlier dump whole.
TEST(FullDisk, AnOutputWrittenInPlaceThatCannotFitLeavesTheEarlierFileWhole) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << skip_reason;
  ScratchDir dir("full_disk_start"), held("full_disk_held");
  std::string comments;
  for (int i = 1; i <= 150; ++i) comments += "! comment line " + std::to_string(i) + " of the case, to make the dump long\n";
  dir.write("case.dat", comments + example_file("case.dat"));
  dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.3 STOP\n");
  dir.write("cmd.txt", "case.dat\n\n" + (disk / "init_dump.txt").string() + "\ndist.txt\n\n\n\n\n");
  const std::string earlier = "an earlier dump\n";
  { std::ofstream(disk / "init_dump.txt") << earlier; }
  fs::create_hard_link(disk / "init_dump.txt", disk / "keep.txt");
  disk.fill();
  const std::map<std::string, std::string> before = disk.contents();
  const TemporaryFolder tmp(held.path());
  const RunResult r = run_in(dir.path(), Launch{});
  EXPECT_EQ(r.exit_code, 255) << r.out;
  EXPECT_TRUE(r.out.ends_with("Unable to write file " + (disk / "init_dump.txt").string() +
                              ": No space left on device\n"))
      << r.out;
  EXPECT_TRUE(disk.contents() == before) << "an earlier file was changed";
  EXPECT_EQ(read_file(disk / "keep.txt"), earlier);
  EXPECT_EQ(names_in(testsupport::folder_contents(held.path())), "");
}

// Dumps written during the run on a full disk, each replacing an earlier
// file or set of files of its name: the run ends with 255 as on any failed
// write, and every earlier file of the name or the set is whole. A set one
// of whose files cannot be opened is not written at all, and the run goes
// on.
TEST(FullDisk, ADumpThatCannotBeStoredLeavesEveryEarlierFileOfItsSetWhole) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << skip_reason;
  struct Case {
    const char* name;
    const char* scheme;
    const char* event;  // at 0.1 s, on a file or set of the small disk "d"
    std::vector<const char*> files;  // the earlier files there
    bool full;
    int status;
    const char* line;
  };
  const std::vector<const char*> decomposed_set{"d_val.dat", "d_eqs.dat", "d_var.dat", "d_struc.dat"};
  const std::vector<const char*> integrated_set{"d_val.dat", "d_eqs.dat", "d_var.dat"};
  const Case cases[] = {
      {"a Jacobian dump, decomposed scheme", "DE", "JAC", decomposed_set, true, 255,
       "d_val.dat: No space left on device"},
      {"a Jacobian dump, integrated scheme", "IN", "JAC", integrated_set, true, 255,
       "d_val.dat: No space left on device"},
      {"a load-flow dump", "DE", "LFRESV", {"d"}, true, 255, "d: No space left on device"},
      {"a Jacobian dump one of whose files is a folder", "DE", "JAC", {"d_val.dat", "d_eqs.dat", "d_struc.dat"}, false, 0,
       "d_var.dat: the dump is not written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("full_disk_dump");
    for (const auto& e : fs::directory_iterator(disk.path())) fs::remove_all(e.path());
    dir.write("case.dat", "$OMEGA_REF SYN ;\n$SCHEME " + std::string(c.scheme) + " ;\n" + example_file("case.dat"));
    dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 " + std::string(c.event) + " " +
                              (disk / "d").string() + "\n0.3 STOP\n");
    dir.write("cmd.txt", "case.dat\n\n\ndist.txt\n\n\n\n\n");
    for (const char* file : c.files) std::ofstream(disk / file) << "earlier " << file << "\n";
    if (c.full)
      disk.fill();
    else
      fs::create_directory(disk / "d_var.dat");
    const std::map<std::string, std::string> before = disk.contents();
    const RunResult r = run_in(dir.path(), Launch{});
    EXPECT_EQ(r.exit_code, c.status) << r.out;
    EXPECT_TRUE(contains(r.out, (disk / c.line).string() + "\n")) << r.out;
    EXPECT_TRUE(disk.contents() == before) << "an earlier file was changed";
    ::unlink((disk / ".fill").c_str());
  }
}
