// The data folder's room and reserve on a small volume of its own (a 64 MiB tmpfs, mounted as root
// as the test runs do), filled by another file as a full disk is.
#include "app/commands/data_room.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillory {
namespace {

// 1048576 bytes.
constexpr std::uint64_t kMiB = 1u << 20;

// Each test gets a fresh 64 MiB tmpfs in a new temporary directory, with the data folder inside
// it; without root the mount fails and the test is skipped.
class SmallVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillory-room-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    mount_point_ = pattern;
    if (mount("tmpfs", pattern, "tmpfs", 0, "size=64m,mode=0700") != 0) {
      // The empty directory is removed and the mount point cleared so that TearDown does nothing.
      rmdir(pattern);
      mount_point_.clear();
      GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    folder_ = mount_point_ + "/quillory";
    std::filesystem::create_directory(folder_);
  }
  void TearDown() override {
    if (mount_point_.empty()) return;
    // A lazy unmount lets teardown go on even if something still holds a file open; the directory
    // is then empty and can be removed.
    umount2(mount_point_.c_str(), MNT_DETACH);
    rmdir(mount_point_.c_str());
  }

  // Another program's file takes the volume's room until only `leave` bytes are free.
  void fill_leaving(std::uint64_t leave) {
    // All writes go into one file, so removing it later gives the room back at once.
    const int fd = open((mount_point_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(64 * 1024, 'x');
    // Each write is at most 64 KiB and never more than room minus leave, with the free count read
    // again after each; a failed or empty write (a full volume when leave is 0) ends the loop.
    for (auto room = read_free(); room > leave;) {
      const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), room - leave));
      if (write(fd, block.data(), chunk) <= 0) break;
      room = read_free();
    }
    close(fd);
  }

  // Bytes free to unprivileged writers: available blocks times the fragment size. A failed statvfs
  // leaves the zeroed struct, giving 0.
  std::uint64_t read_free() const {
    struct statvfs volume {};
    statvfs(mount_point_.c_str(), &volume);
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  }

  std::string mount_point_;
  std::string folder_;
};

// The first read makes the reserve, so free drops by kRoomReserveBytes with up to a MiB left for
// other use; the second read finds the same free count, so the reserve is not made again.
TEST_F(SmallVolume, TheRoomIsThatOfTheDataFoldersVolumeWithTheReserveMadeOnce) {
  const auto first = read_data_room(folder_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->size, 64 * kMiB);
  EXPECT_EQ(first->reserve, kRoomReserveBytes);
  EXPECT_LE(first->free, 64 * kMiB - kRoomReserveBytes);
  EXPECT_GT(first->free, 64 * kMiB - kRoomReserveBytes - kMiB);
  const auto again = read_data_room(folder_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->free, first->free);
  EXPECT_EQ(again->reserve, kRoomReserveBytes);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/room-reserve.partial"));
}

TEST_F(SmallVolume, OnAFullDiskTheReserveIsGivenUpForADeleteAndNotMadeAgainUntilThereIsRoom) {
  ASSERT_TRUE(read_data_room(folder_));
  fill_leaving(0);
  const auto full = read_data_room(folder_);
  ASSERT_TRUE(full);
  EXPECT_LT(full->free, kMiB);
  EXPECT_EQ(full->reserve, kRoomReserveBytes);

  const auto released = release_data_room(folder_);
  ASSERT_TRUE(released) << released.error();
  EXPECT_EQ(released->reserve, 0u);
  // The released count is at least the reserve, and the free count grows by as much.
  EXPECT_GE(released->released, kRoomReserveBytes);
  EXPECT_GE(released->free, kRoomReserveBytes);
  // Given up once: a second release frees nothing and is no error.
  const auto twice = release_data_room(folder_);
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->released, 0u);

  const auto still_full = read_data_room(folder_);
  ASSERT_TRUE(still_full);
  EXPECT_EQ(still_full->reserve, 0u) << "the reserve must not take the room a delete needs";

  // With the filler gone there is room again, so the next read makes the reserve anew.
  std::filesystem::remove(mount_point_ + "/filler");
  const auto roomy = read_data_room(folder_);
  ASSERT_TRUE(roomy);
  EXPECT_EQ(roomy->reserve, kRoomReserveBytes);
}

TEST_F(SmallVolume, AVolumeWithTooLittleRoomGetsNoReserve) {
  // One MiB below the threshold for making a reserve, so the read makes none and leaves no file
  // behind.
  fill_leaving(kMakeReserveBelowFree - kMiB);
  const auto room = read_data_room(folder_);
  ASSERT_TRUE(room);
  EXPECT_EQ(room->reserve, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/room-reserve"));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/room-reserve.partial"));
}

TEST(DataRoom, AFolderThatIsNotThereIsSaidWithItsPath) {
  const auto room = read_data_room("/nonexistent/quillory");
  ASSERT_FALSE(room);
  // The text joins a prefix, the path, the system's message and the error number.
  EXPECT_EQ(room.error(), "data_room: /nonexistent/quillory: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quillory
