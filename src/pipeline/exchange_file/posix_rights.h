#pragma once
// What the new exchange file takes over from the old one on a POSIX system: its owner and
// group, its mode and its extended attributes (the ACL among them), never a right that the old
// file did not grant.

#include <sys/stat.h>

namespace upright {

// What the running user may do with the file at path, as the system's access check tells:
// read 4, write 2, execute 1.
unsigned rights_on(const char* path);

// Gives the open new file fd the owner, group, mode and extended attributes of the old file at
// old_path (whose status is old, and with which the running user could do `had`), as far as
// this user may set them. Where the owner or group cannot be kept, or the ACL cannot be copied,
// the new file grants less, never more. Throws the Failure where its rights cannot be held to the
// old file's.
void take_over_rights(int fd, const char* old_path, const struct stat& old, unsigned had);

}  // namespace upright
