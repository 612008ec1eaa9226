#include "pipeline/exchange_file/posix_rights.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "errors/errors.h"

namespace upright {
namespace {

[[noreturn]] void fail(int error) {
  throw system_failure(FailureKind::file_failed, std::strerror(error));
}

// Read, write and execute (4, 2, 1) for the owner, the owning group and others.
struct Classes {
  unsigned owner = 0, group = 0, other = 0;
};

Classes classes_of(mode_t mode) {
  return {(mode >> 6) & 7u, (mode >> 3) & 7u, mode & 7u};
}

// What each class may have when the new file cannot keep the old one's owner or group: the new
// owner (the user running upright, who could do `had`) no more than it could, the new group no
// more than anyone could who was no owner (at most floor, what the least named ACL entry
// allowed), others no more than the old group's members (an ACL's mask held them to it), who
// are now others, and the old owner, now one of them, no more than before.
Classes narrowed(Classes c, bool owner_kept, bool group_kept, unsigned had, unsigned floor,
                 unsigned mask) {
  const unsigned old_owner = c.owner, old_group = c.group & mask;
  if (!group_kept) {
    c.group &= c.other & floor;
    c.other &= old_group;
  }
  if (!owner_kept) {
    c.owner &= had;
    c.group &= old_owner;
    c.other &= old_owner;
  }
  return c;
}

// The access ACL in the kernel's form: a 4-byte version, then entries of 8 bytes, each a tag
// (2 bytes), its rights (2) and a user or group id (4), little-endian.
constexpr const char* acl_name = "system.posix_acl_access";
enum AclTag : unsigned {
  user_obj = 0x01,
  named_user = 0x02,
  group_obj = 0x04,
  named_group = 0x08,
  mask_tag = 0x10,
  other_tag = 0x20,
};

// Calls f(tag, rights) for every entry and keeps what f leaves in rights.
template <class F>
void for_each_entry(std::string& acl, F f) {
  const auto byte = [&](std::size_t at) { return unsigned{static_cast<unsigned char>(acl[at])}; };
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    unsigned rights = byte(at + 2) | byte(at + 3) << 8;
    f(byte(at) | byte(at + 1) << 8, rights);
    acl[at + 2] = static_cast<char>(rights & 0xff);
    acl[at + 3] = static_cast<char>(rights >> 8);
  }
}

// An ACL's own entries for the owner, the owning group and others, and the least that any
// named user or group gets through the mask: a file without the ACL gives the group and others
// no more than that, so that nobody the ACL held back gains.
struct AclBase {
  Classes own;
  unsigned mask = 7, floor = 7;
};

AclBase base_of_acl(std::string acl) {
  AclBase base;
  unsigned named = 7;
  for_each_entry(acl, [&](unsigned tag, unsigned& rights) {
    if (tag == user_obj) base.own.owner = rights & 7;
    if (tag == group_obj) base.own.group = rights & 7;
    if (tag == other_tag) base.own.other = rights & 7;
    if (tag == mask_tag) base.mask = rights & 7;
    if (tag == named_user || tag == named_group) named &= rights;
  });
  base.floor = named & base.mask;
  return base;
}

// The rights a file without the ACL may have: the mask's limit kept, named entries' too.
Classes without_acl(const AclBase& base) {
  return {base.own.owner, base.own.group & base.mask & base.floor, base.own.other & base.floor};
}

// The ACL with its owner, group and other entries set to c.
std::string with_own_entries(std::string acl, Classes c) {
  for_each_entry(acl, [&](unsigned tag, unsigned& rights) {
    if (tag == user_obj) rights = c.owner;
    if (tag == group_obj) rights = c.group;
    if (tag == other_tag) rights = c.other;
  });
  return acl;
}

// The value of the file's extended attribute name; nothing, with errno saying why, when it has
// none or it cannot be read.
std::optional<std::string> attribute(const char* path, const char* name) {
  for (;;) {
    const ssize_t size = ::lgetxattr(path, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::lgetxattr(path, name, value.data(), value.size());
    if (got >= 0) return value.substr(0, static_cast<std::size_t>(got));
    if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between
  }
}

// The file's access ACL; nothing when it has none. One that cannot be read ends the run: the
// new file's rights could not be held to what it grants. A file gone meanwhile is left to the
// check before the move, which tells that another program removed it.
std::optional<std::string> access_acl(const char* path) {
  std::optional<std::string> acl = attribute(path, acl_name);
  if (!acl && errno != ENODATA && errno != ENOTSUP && errno != ENOENT) fail(errno);
  return acl;
}

// The names of the file's extended attributes; none where they cannot be listed.
std::vector<std::string> attribute_names(const char* path) {
  std::string list;
  for (;;) {
    const ssize_t size = ::llistxattr(path, nullptr, 0);
    if (size <= 0) return {};
    list.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::llistxattr(path, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return {};
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    names.push_back(list.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// The drawing's owner and group where this user may give the file away (only root may), else
// its group alone where this user belongs to it. Returns the new file's status as it is then.
struct stat keep_owner(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) fail(errno);
  if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return now;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0)
    (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  if (::fstat(fd, &now) != 0) fail(errno);
  return now;
}

// The set-user-ID and set-group-ID bits (and the sticky bit), each only while the owner or the
// group it acts for is kept.
mode_t special_bits(mode_t old, bool owner_kept, bool group_kept) {
  mode_t special = old & 07000;
  if (!owner_kept) special &= ~mode_t{S_ISUID};
  if (!group_kept) special &= ~mode_t{S_ISGID};
  return special;
}

// The old file's extended attributes, the ACL given as acl. Only a help: one that cannot be
// copied is left out, and an ACL left out leaves the rights that the mode gave.
void copy_attributes(int fd, const char* old_path, const std::optional<std::string>& acl) {
  for (const std::string& name : attribute_names(old_path)) {
    const std::optional<std::string> value =
        name == acl_name ? acl : attribute(old_path, name.c_str());
    if (value) (void)::fsetxattr(fd, name.c_str(), value->data(), value->size(), 0);
  }
}

}  // namespace

// What the user running upright may do with the file, as the system's access check tells.
unsigned rights_on(const char* path) {
  unsigned had = 0;
  if (::faccessat(AT_FDCWD, path, R_OK, AT_EACCESS) == 0) had |= 4;
  if (::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) had |= 2;
  if (::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0) had |= 1;
  return had;
}

// The mode comes from the old file's own entries, not from an ACL's mask, which stands in the
// group bits while a file has an ACL: the mode must hold should the ACL not be copied.
void take_over_rights(int fd, const char* old_path, const struct stat& old, unsigned had) {
  const struct stat now = keep_owner(fd, old);
  const bool owner_kept = now.st_uid == old.st_uid, group_kept = now.st_gid == old.st_gid;
  const std::optional<std::string> acl = access_acl(old_path);
  const AclBase base = acl ? base_of_acl(*acl) : AclBase{classes_of(old.st_mode)};
  const Classes kept =
      narrowed(without_acl(base), owner_kept, group_kept, had, base.floor, base.mask);
  // The folder's default ACL may have given the new file one the old file did not have.
  if (::fremovexattr(fd, acl_name) != 0 && errno != ENODATA && errno != ENOTSUP) fail(errno);
  const mode_t special = special_bits(old.st_mode, owner_kept, group_kept);
  if (::fchmod(fd, special | kept.owner << 6 | kept.group << 3 | kept.other) != 0) fail(errno);
  const Classes own = narrowed(base.own, owner_kept, group_kept, had, base.floor, base.mask);
  copy_attributes(fd, old_path, acl ? std::optional(with_own_entries(*acl, own)) : std::nullopt);
}

}  // namespace upright
