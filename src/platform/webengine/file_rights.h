#pragma once
// Whether a file or folder is one that only the program's own user (or root) can have put there or
// changed. The browser's module and the programs its processes run have the program's rights: one
// that another local user could have placed or rewritten would run their code. Others may write by the
// mode's bits for all, by the file's group when another account has that group, and by an access list
// (POSIX ACL), whose entries show in the mode only as the group's write bit.

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

namespace rights {

// Room for one account's or group's entry; a group with more members than this holds is others'.
inline constexpr std::size_t kEntryRoom = 1 << 20;

inline QString groupName(gid_t gid) {
    std::vector<char> buffer(kEntryRoom);
    group g{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(gid);
}

inline QString userName(uid_t uid) {
    std::vector<char> buffer(kEntryRoom);
    passwd p{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &p, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Whether an account other than the program's user has this group, as its primary group (which the
// group's member list never names) or as a listed member. Only the user's own group can be theirs
// alone (Debian makes one for each user, with a umask that lets it write); any other group is others'.
// Every entry of the group and every account is read, as a directory service may add its own beside
// /etc/group and /etc/passwd; one that lists none of its accounts cannot be asked about them.
inline bool groupOfOthers(gid_t gid) {
    if (gid != ::getegid()) return true;
    const uid_t me = ::geteuid();
    std::vector<char> buffer(kEntryRoom);
    passwd pw{};
    passwd* account = nullptr;
    if (::getpwuid_r(me, &pw, buffer.data(), buffer.size(), &account) != 0 || !account) return true;
    const std::string myName = account->pw_name;
    bool others = false;
    group g{};
    group* entry = nullptr;
    ::setgrent();
    int got = 0;
    while (!others && (got = ::getgrent_r(&g, buffer.data(), buffer.size(), &entry)) == 0)
        if (entry->gr_gid == gid)
            for (char** member = entry->gr_mem; *member && !others; ++member) others = myName != *member;
    ::endgrent();
    // A list that could not be read to its end may hide others.
    if (!others && got != ENOENT) return true;
    ::setpwent();
    while (!others && (got = ::getpwent_r(&pw, buffer.data(), buffer.size(), &account)) == 0)
        others = account->pw_gid == gid && account->pw_uid != me;
    ::endpwent();
    return others || got != ENOENT;
}

// Why others may write to the file at `path`, by its access list (a file system without access lists,
// or a file without one, has the list its mode makes); an empty text when no one but its owner may.
// Named users, named groups and the file's group write only within the list's mask.
inline QString othersWriteBy(acl_t acl, gid_t fileGroup, const QString& path) {
    struct Entry {
        acl_tag_t tag;
        bool writes;
        id_t id;
    };
    std::vector<Entry> entries;
    bool maskWrites = true;  // no mask: nothing is masked
    acl_entry_t e;
    for (int at = ACL_FIRST_ENTRY; ::acl_get_entry(acl, at, &e) == 1; at = ACL_NEXT_ENTRY) {
        Entry entry{};
        acl_permset_t perms;
        void* qualifier = nullptr;
        if (::acl_get_tag_type(e, &entry.tag) != 0 || ::acl_get_permset(e, &perms) != 0 ||
            ((entry.tag == ACL_USER || entry.tag == ACL_GROUP) && !(qualifier = ::acl_get_qualifier(e))))
            return QStringLiteral("%1: its access list could not be read").arg(path);
        entry.writes = ::acl_get_perm(perms, ACL_WRITE) == 1;
        if (qualifier) {
            entry.id = entry.tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
            ::acl_free(qualifier);
        }
        if (entry.tag == ACL_MASK) maskWrites = entry.writes;
        entries.push_back(entry);
    }
    const QString others = QStringLiteral("others may write to %1").arg(path);
    for (const Entry& entry : entries) {
        if (!entry.writes) continue;
        if (entry.tag == ACL_OTHER) return others;
        if (!maskWrites) continue;
        // Root may write wherever it likes: an entry for it gives nothing away.
        if (entry.tag == ACL_USER && entry.id != ::geteuid() && entry.id != 0)
            return others + QStringLiteral(": its access list lets the user %1 write").arg(userName(entry.id));
        if (entry.tag == ACL_GROUP && groupOfOthers(entry.id))
            return others + QStringLiteral(": its access list lets the group %1 write").arg(groupName(entry.id));
        if (entry.tag == ACL_GROUP_OBJ && groupOfOthers(fileGroup))
            return others + QStringLiteral(": the group %1 is not the user's alone").arg(groupName(fileGroup));
    }
    return {};
}

// Why another user could have put this file (or folder) there or changed it, given its status and
// its access list as read from it (nullptr: its file system keeps none); empty when no one could.
inline QString othersCouldChange(const struct stat& st, acl_t acl, const QString& path, bool folder) {
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2").arg(path, folder ? QStringLiteral("folder") : QStringLiteral("file"));
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return QStringLiteral("%1 is owned by another user").arg(path);
    acl_t fromMode = acl ? nullptr : ::acl_from_mode(st.st_mode);
    if (!acl && !fromMode) return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QString why = othersWriteBy(acl ? acl : fromMode, st.st_gid, path);
    if (fromMode) ::acl_free(fromMode);
    return why;
}

// The text of a failed call on `path`.
inline QString failed(const QString& path) {
    return errno == ENOENT ? QStringLiteral("%1 was not found").arg(path)
                           : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

// A file system that keeps no access lists has only the mode.
inline bool noAccessLists() { return errno == ENOTSUP || errno == EOPNOTSUPP; }

}  // namespace rights

// Why another user could have put this file (or folder) there or changed it, as found at `path`; an
// empty text when only the program's own user or root could.
inline QString othersCouldChange(const QString& path, bool folder) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return rights::failed(path);
    acl_t acl = ::acl_get_file(name.constData(), ACL_TYPE_ACCESS);
    if (!acl && !rights::noAccessLists()) return rights::failed(path);
    const QString why = rights::othersCouldChange(st, acl, path, folder);
    if (acl) ::acl_free(acl);
    return why;
}

// The same for the file open at `fd`, which `path` names in the text: what is checked is what is used.
inline QString othersCouldChange(int fd, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return rights::failed(path);
    acl_t acl = ::acl_get_fd(fd);
    if (!acl && !rights::noAccessLists()) return rights::failed(path);
    const QString why = rights::othersCouldChange(st, acl, path, false);
    if (acl) ::acl_free(acl);
    return why;
}

// The same for every folder above `folder`, up to the root: another user who may write to one of them
// could rename the tree below it away and put one of their own in its place, between the check and a
// later run of a program by its name. A folder others may write to but that is sticky (as /tmp) lets
// each of them rename only what is theirs: there the folder below it must be the user's or root's.
inline QString othersCouldChangeAbove(const QString& folder) {
    QString below = folder;
    for (QString above = QFileInfo(below).path(); above != below; below = above, above = QFileInfo(above).path()) {
        QString why = othersCouldChange(above, true);
        if (why.isEmpty()) continue;
        struct stat up {}, down {};
        if (::stat(QFile::encodeName(above).constData(), &up) == 0 && (up.st_mode & S_ISVTX) &&
            ::stat(QFile::encodeName(below).constData(), &down) == 0 && (down.st_uid == ::geteuid() || down.st_uid == 0))
            continue;
        return why;
    }
    return {};
}

// A file held open from its check to its use, so that what is used is exactly what was checked,
// whatever takes its name in between. Closed when it goes.
class HeldFile {
public:
    HeldFile() = default;
    explicit HeldFile(int fd) : fd_(fd) {}
    HeldFile(HeldFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldFile& operator=(HeldFile&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    // A name that opens this very file (the kernel's link to the descriptor), for what takes names only.
    QString name() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }

private:
    int fd_ = -1;
};

// A file taken by its name only where no other user can have put it there or changed it: the folder
// the name is in, the file the name leads to (where it is a link) and that file's folder belong to the
// program's user or root, and no one else may write to them, nor to a folder above that one.
struct CheckedFile {
    QString path;     // where the name leads, its links resolved; empty when the file is not taken
    HeldFile held;    // the file, open, when it was asked to be held
    QString why;      // why it is not taken
};

// `hold`: the file is opened and checked as open, and stays open in `held` for its use (a program
// that is run by its name is checked by its name).
inline CheckedFile checkedFile(const QString& name, bool hold) {
    CheckedFile checked;
    const QString file = QFileInfo(name).canonicalFilePath();
    if (file.isEmpty()) {
        checked.why = QStringLiteral("%1 was not found").arg(name);
        return checked;
    }
    for (const QString& folder : {QFileInfo(name).absolutePath(), QFileInfo(file).path()})
        if (QString why = othersCouldChange(folder, true); !why.isEmpty()) {
            checked.why = why;
            return checked;
        }
    if (QString why = othersCouldChangeAbove(QFileInfo(file).path()); !why.isEmpty()) {
        checked.why = why;
        return checked;
    }
    if (hold) {
        // Not waiting on a named pipe, nor following a link put in place of the file since.
        HeldFile held(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        checked.why = held.fd() < 0 ? rights::failed(file) : othersCouldChange(held.fd(), file);
        if (!checked.why.isEmpty()) return checked;
        checked.held = std::move(held);
    } else if (QString why = othersCouldChange(file, false); !why.isEmpty()) {
        checked.why = why;
        return checked;
    }
    checked.path = file;
    return checked;
}

}  // namespace tarnwick
