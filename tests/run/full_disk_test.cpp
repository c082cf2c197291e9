// Outputs and dumps on a full disk, a small file system mounted for the
// test and filled: a file the run could not store whole is never replaced,
// in part or at all, under any of its names, and no held file is left
// behind; on a copy-on-write file system as well, which needs room to
// write over a file or to cut it short. Whole runs of the built program on
// the three-bus example.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
using testsupport::run_command;
using testsupport::run_in;
using testsupport::RunResult;
using testsupport::ScratchDir;
using testsupport::SmallDisk;
using testsupport::TemporaryFolder;

// A btrfs file system of 120 MiB, data and metadata mixed as on a small
// disk, on a loop-mounted image in a scratch folder.
class CopyOnWriteDisk {
 public:
  CopyOnWriteDisk() {
    if (!testsupport::installed("mkfs.btrfs")) {
      why_ = "mkfs.btrfs (btrfs-progs) is not installed";
      return;
    }
    fs::create_directory(dir_ / "disk");
    const fs::path image = dir_ / "disk.img";
    if (::truncate(dir_.write("disk.img", "").c_str(), 120 << 20) != 0 ||
        run_command(dir_.path(), "mkfs.btrfs -q --mixed disk.img").exit_code != 0) {
      why_ = "mkfs.btrfs cannot make a file system here";
      return;
    }
    mount_.emplace(dir_ / "disk", "mount", "-o loop '" + image.string() + "' '" + (dir_ / "disk").string() + "'");
    why_ = mount_->why();
  }
  bool mounted() const { return mount_ && mount_->mounted(); }
  const std::string& why() const { return why_; }
  fs::path operator/(const std::string& name) const { return dir_ / "disk" / name; }
  // Leaves about `bytes` free, the rest taken by a file written in a
  // folder of its own (a reservation of that size would find less room);
  // false when it cannot.
  bool leave(std::uintmax_t bytes) const {
    const fs::path fill = dir_ / "disk" / "fill";
    fs::create_directory(fill);
    const int fd = ::open((fill / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    struct statvfs st {};
    if (fd < 0 || ::syncfs(fd) != 0 || ::fstatvfs(fd, &st) != 0 || st.f_bavail * st.f_frsize <= bytes) {
      if (fd >= 0) ::close(fd);
      return false;
    }
    static const std::string block(1 << 20, '\0');
    bool taken = true;
    for (std::uintmax_t to_go = st.f_bavail * st.f_frsize - bytes; taken && to_go > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(to_go, block.size()));
      taken = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
      to_go -= n;
    }
    taken = ::syncfs(fd) == 0 && taken;
    ::close(fd);
    return taken;
  }

 private:
  ScratchDir dir_{"cow_disk"};
  std::optional<testsupport::Mount> mount_;
  std::string why_;
};


}  // namespace

// The initialisation dump written in place (it has a second name) on a full
// disk, its new content longer than the earlier: the start ends with 255
// and both names keep the earlier dump whole.
TEST(FullDisk, AnOutputWrittenInPlaceThatCannotFitLeavesTheEarlierFileWhole) {
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << testsupport::no_small_disk;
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
  if (!disk.mounted()) GTEST_SKIP() << testsupport::no_small_disk;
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

// A start on a nearly full copy-on-write disk, whose four outputs replace
// earlier files there, with a single name each or a second one (written in
// place then), at a few fill levels where the room runs out while the
// outputs are made or put in place: the start ends with 255 and the
// system's reason on the log, every earlier file whole under all its names
// and no held file left, or it goes through.
TEST(FullDisk, AStartOnANearlyFullCopyOnWriteDiskLeavesEveryEarlierFileWhole) {
  const char* const outputs[] = {"init_dump.txt", "traj.bin", "cont.trace", "disc.trace"};
  const std::size_t sizes[] = {10000, 300000, 100000, 200};
  for (const bool second_names : {false, true})
    for (const std::uintmax_t left_kb : {1856u, 1952u}) {
      SCOPED_TRACE(std::string(second_names ? "second names, " : "single names, ") + std::to_string(left_kb) +
                   " KB left");
      CopyOnWriteDisk disk;
      if (!disk.mounted()) GTEST_SKIP() << disk.why();
      ScratchDir dir("cow_start"), held("cow_held");
      dir.write("case.dat", example_file("case.dat"));
      dir.write("obs.txt", example_file("obs.txt"));
      dir.write("dist.txt", "0.0 CONTINUE SOLVER BD 0.01 0.001 0. ALL\n0.1 STOP\n");
      std::string answers = "case.dat\n\n" + (disk / outputs[0]).string() + "\ndist.txt\n";
      answers += (disk / outputs[1]).string() + "\nobs.txt\n" + (disk / outputs[2]).string() + "\n";
      dir.write("cmd.txt", answers + (disk / outputs[3]).string() + "\n\n");
      for (std::size_t k = 0; k < 4; ++k) {
        std::string earlier;
        for (std::size_t i = 0; earlier.size() < sizes[k]; ++i) earlier += "earlier " + std::to_string(i) + "\n";
        earlier.resize(sizes[k]);
        std::ofstream(disk / outputs[k], std::ios::binary) << earlier;
        if (second_names) fs::create_hard_link(disk / outputs[k], disk / ("keep_" + std::string(outputs[k])));
      }
      ASSERT_TRUE(disk.leave(left_kb << 10));
      const std::map<std::string, std::string> before = testsupport::folder_contents(disk / "");
      RunResult r;
      {
        const TemporaryFolder tmp(held.path());
        r = run_in(dir.path(), Launch{});
      }
      const std::map<std::string, std::string> after = testsupport::folder_contents(disk / "");
      EXPECT_EQ(names_in(testsupport::folder_contents(held.path())), "");
      if (r.exit_code == 0) {
        EXPECT_TRUE(read_file(disk / outputs[0]).starts_with("COMMENTS FROM DATA FILES:\n"));
        continue;
      }
      EXPECT_EQ(r.exit_code, 255) << r.out;
      EXPECT_TRUE(contains(r.out, ": No space left on device\n")) << r.out;
      EXPECT_EQ(names_in(after), names_in(before));
      EXPECT_TRUE(after == before) << "an earlier file was changed";
    }
}
