// Who may drive the extension: the process at the other end of its link must run as
// the extension's own user or as root.

#include "platform/netext/process_privilege.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace orvo::platform {
namespace {

TEST(LinkPeer, OnlyTheOwnUserAndRootAreAccepted) {
    struct Case {
        const char *name;
        std::optional<uid_t> peer;
        uid_t own;
        const char *refusal;  // a piece of the reason, or null when accepted
    };
    const Case cases[] = {
        {"the same user", 1000, 1000, nullptr},
        {"root driving a user's extension", 0, 1000, nullptr},
        {"root's own extension", 0, 0, nullptr},
        {"another user", 1001, 1000, "runs as uid 1001, neither this user (uid 1000) nor root"},
        {"a user driving root's extension", 1000, 0, "runs as uid 1000, neither this user (uid 0) nor root"},
        {"an unknown peer", std::nullopt, 1000, "cannot be told"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString refusal = ProcessPrivilege::peerRefusal(c.peer, c.own);
        if (c.refusal) {
            EXPECT_TRUE(refusal.contains(QLatin1String(c.refusal))) << refusal.toStdString();
        } else {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        }
    }
    // Not a socket at all: nobody can be named at its other end.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_TRUE(ProcessPrivilege::linkPeerRefusal(pipeFds[0]).contains(QLatin1String("cannot be told")));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// Both ends of a socket pair made by a process of another user: their peer is that
// user. Needs root to become the other user; CI runs as root.
bool socketPairOfAnotherUser(uid_t uid, int ends[2]) {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, channel) != 0) return false;
    const pid_t child = ::fork();
    if (child == 0) {
        int pair[2];
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            ::_exit(1);
        }
        char byte = 'p';
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof pair)] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof pair);
        std::memcpy(CMSG_DATA(header), pair, sizeof pair);
        ::_exit(::sendmsg(channel[1], &message, 0) == 1 ? 0 : 1);
    }
    ::close(channel[1]);
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const bool received = child > 0 && ::recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC) == 1;
    ::close(channel[0]);
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    const cmsghdr *header = received ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_type != SCM_RIGHTS || header->cmsg_len != CMSG_LEN(2 * sizeof(int))) return false;
    std::memcpy(ends, CMSG_DATA(header), 2 * sizeof(int));
    return true;
}

TEST(LinkPeer, TheExtensionRefusesToStartForAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    constexpr uid_t kOther = 65533;
    int ends[2];
    ASSERT_TRUE(socketPairOfAnotherUser(kOther, ends));

    // The extension runs as root here; its link was made by uid 65533.
    QProcess extension;
    extension.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/netext_fake_extension"));
    const int childEnd = ends[1];
    extension.setChildProcessModifier([childEnd] {
        if (childEnd == 3) ::fcntl(3, F_SETFD, 0);
        else ::dup2(childEnd, 3);
    });
    extension.start();
    ::close(ends[1]);
    ASSERT_TRUE(extension.waitForFinished(10000));
    EXPECT_EQ(extension.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(extension.exitCode(), 1);
    EXPECT_TRUE(extension.readAllStandardError().contains(
        "[Netext] refusing to start: the process at the other end of the link runs as uid 65533, neither this user "
        "(uid 0) nor root"));
    // Nothing was ever said on the link.
    char byte = 0;
    EXPECT_EQ(::read(ends[0], &byte, 1), 0);
    ::close(ends[0]);
}

}  // namespace
}  // namespace orvo::platform
