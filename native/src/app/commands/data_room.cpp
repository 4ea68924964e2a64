// The data folder's room and its reserve file (see data_room.hpp).
#include "app/commands/data_room.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "app/commands/os_error.hpp"

namespace quillory {
namespace {

// The reserve's fixed name inside the data folder.
std::string reserve_path(const std::string& folder) { return folder + "/" + kRoomReserveName; }

// Free room is the blocks available to unprivileged users times the fragment size; a reserve
// counts only as a regular file, since lstat does not follow a link.
std::expected<DataRoom, std::string> volume_room(const std::string& folder) {
  struct statvfs volume {};
  if (statvfs(folder.c_str(), &volume) != 0) return std::unexpected("data_room: " + folder + ": " + os_error_text(errno));
  DataRoom room;
  room.free = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  room.size = static_cast<std::uint64_t>(volume.f_blocks) * volume.f_frsize;
  struct stat reserve {};
  if (lstat(reserve_path(folder).c_str(), &reserve) == 0 && S_ISREG(reserve.st_mode))
    room.reserve = static_cast<std::uint64_t>(reserve.st_size);
  return room;
}

// Written under a temporary name and renamed, so that a reserve is whole or absent; a volume that
// cannot hold it is left as it was.
void make_reserve(const std::string& folder) {
  const std::string partial = reserve_path(folder) + ".partial";
  // O_TRUNC restarts a partial file left by an earlier attempt, and O_NOFOLLOW refuses a link at
  // that name.
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // posix_fallocate takes the blocks for real, so a sparse file cannot stand in for the reserve.
  const bool whole = posix_fallocate(fd, 0, static_cast<off_t>(kRoomReserveBytes)) == 0;
  const bool closed = close(fd) == 0;
  // Any failed step removes the partial file, so only a completed, closed reserve ever takes the
  // final name.
  if (!whole || !closed || rename(partial.c_str(), reserve_path(folder).c_str()) != 0) unlink(partial.c_str());
}

nlohmann::json to_json(const DataRoom& room) {
  return {{"free", room.free}, {"size", room.size}, {"reserve", room.reserve}, {"released", room.released}};
}

// The user's data folder joined with "quillory"; the GLib string is freed once copied.
std::string data_folder() {
  char* folder = g_build_filename(g_get_user_data_dir(), "quillory", nullptr);
  std::string result = folder;
  g_free(folder);
  return result;
}

}  // namespace

std::expected<DataRoom, std::string> read_data_room(const std::string& folder) {
  auto room = volume_room(folder);
  // The reserve is made only when it is short and at least 48 MiB is free: with 30 MiB free the
  // room is returned with reserve 0. A failed attempt is silent, and the second read reports what
  // is there.
  if (!room || room->reserve >= kRoomReserveBytes || room->free < kMakeReserveBelowFree) return room;
  make_reserve(folder);
  return volume_room(folder);
}

std::expected<DataRoom, std::string> release_data_room(const std::string& folder) {
  const auto before = volume_room(folder);
  if (!before) return before;
  if (unlink(reserve_path(folder).c_str()) != 0 && errno != ENOENT)
    return std::unexpected("data_room_release: " + reserve_path(folder) + ": " + os_error_text(errno));
  auto after = volume_room(folder);
  // The growth in free room between the two reads, clamped at zero when other writes shrank it
  // meanwhile.
  if (after) after->released = after->free > before->free ? after->free - before->free : 0;
  return after;
}

void data_room(shell::CommandReply reply) {
  auto room = read_data_room(data_folder());
  // A failed read is answered with its error text instead of the room.
  if (!room) return reply(std::unexpected(room.error()));
  reply(to_json(*room));
}

void data_room_release(shell::CommandReply reply) {
  auto room = release_data_room(data_folder());
  if (!room) return reply(std::unexpected(room.error()));
  reply(to_json(*room));
}

}  // namespace quillory
