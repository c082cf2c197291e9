// Files held and then put in place all together: a rename refused halfway
// puts back every file the commit had already replaced or created, and
// gives back the room taken in a file to be written in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fileio.hpp"
#include "core/held_files.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::names_in;
using testsupport::read_file;

// The held file of `name` in `dir`, or an empty path.
fs::path held_file_of(const fs::path& dir, const std::string& name) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(name + ".partial-")) return e.path();
  return {};
}

}  // namespace

TEST(HeldFiles, ARenameRefusedHalfwayPutsEveryFileBack) {
  testsupport::ScratchDir dir("held_files");
  dir.write("replaced", "earlier replaced\n");
  dir.write("refused", "earlier refused\n");
  dir.write("in_place", "earlier\n");
  // A second name: written in place, and longer than before.
  fs::create_hard_link(dir / "in_place", dir / "in_place.link");
  const auto before = testsupport::folder_contents(dir.path());
  {
    held::Files files;
    for (const char* name : {"created", "replaced", "in_place", "refused"}) {
      const std::int32_t unit = files.open((dir / name).string());
      ASSERT_NE(unit, 0) << name;
      fio::write_line(unit, std::string("new content of ") + name + ", longer than the earlier one");
    }
    // The last rename finds no held file to give its name.
    ASSERT_FALSE(held_file_of(dir.path(), "refused").empty());
    fs::remove(held_file_of(dir.path(), "refused"));
    const std::string failure = files.commit();
    EXPECT_TRUE(failure.starts_with("Unable to write file " + (dir / "refused").string() + ": ")) << failure;
    files.discard();
  }
  const auto after = testsupport::folder_contents(dir.path());
  EXPECT_EQ(names_in(after), names_in(before));
  EXPECT_TRUE(after == before) << "an earlier file was changed";
  EXPECT_EQ(read_file(dir / "in_place.link"), "earlier\n");
}

TEST(HeldFiles, ACommitPutsEveryFileInPlace) {
  testsupport::ScratchDir dir("held_files");
  dir.write("replaced", "earlier\n");
  dir.write("in_place", "earlier, and longer than the new\n");
  fs::create_hard_link(dir / "in_place", dir / "in_place.link");
  held::Files files;
  for (const char* name : {"created", "replaced", "in_place"}) {
    const std::int32_t unit = files.open((dir / name).string());
    ASSERT_NE(unit, 0) << name;
    fio::write_line(unit, name);
  }
  ASSERT_EQ(files.close_and_commit(), true);
  EXPECT_EQ(names_in(testsupport::folder_contents(dir.path())), "created in_place in_place.link replaced ");
  for (const char* name : {"created", "replaced", "in_place"}) EXPECT_EQ(read_file(dir / name), name + std::string("\n"));
  EXPECT_EQ(read_file(dir / "in_place.link"), "in_place\n");
}
