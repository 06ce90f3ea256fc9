#pragma once
// Whether a file or folder is one that only the program's own user (or root) can have put there or
// changed. The browser's module and the helper its processes start through run with the program's
// rights: one that another local user could have placed or rewritten would run their code.
// Header-only: the program's view and the browser's module both check with it.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tarnwick {

// Whether members of this group other than the program's user may be among those who can write: a
// user's own group (Debian gives each user one, and a umask that lets it write) holds no one else.
inline bool groupOfOthers(gid_t gid) {
    if (gid != ::getegid()) return true;
    std::vector<char> buffer(1 << 16);
    group g{};
    passwd me{};
    group* found = nullptr;
    passwd* self = nullptr;
    if (::getgrgid_r(gid, &g, buffer.data(), buffer.size() / 2, &found) != 0 || !found) return true;
    if (::getpwuid_r(::geteuid(), &me, buffer.data() + buffer.size() / 2, buffer.size() / 2, &self) != 0 || !self)
        return true;
    for (char** member = g.gr_mem; *member; ++member)
        if (std::strcmp(*member, me.pw_name) != 0) return true;
    return false;
}

// Why another user could have put this file (or folder) there or changed it; an empty text when only
// the program's own user or root could.
inline QString othersCouldChange(const QString& path, bool folder) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT ? QStringLiteral("%1 was not found").arg(path)
                               : QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is not a %2").arg(path, folder ? QStringLiteral("folder") : QStringLiteral("file"));
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return QStringLiteral("%1 is owned by another user").arg(path);
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && groupOfOthers(st.st_gid)))
        return QStringLiteral("others may write to %1").arg(path);
    return {};
}

}  // namespace tarnwick
