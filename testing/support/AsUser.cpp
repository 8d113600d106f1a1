/*
 * Runs programs as an unprivileged uid with only the environment given. spawn forks, and the child
 * can bind a private passwd copy over /etc/passwd in its own mount namespace, points its standard
 * streams at files, closes every other descriptor, drops its groups and ids, and then execs. run
 * hands spawn's pid to a ChildProcess, which waits for the child, and then reads the output file.
 * writePasswd and makeOwnedFolder prepare the files a test gives to that user.
 */
#include "support/AsUser.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/ChildProcess.h"
#include "support/TextFiles.h"

pid_t AsUser::spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                    const std::filesystem::path& output) const {
    // Everything the child needs is made before the fork: only system calls after it.
    std::vector<std::string> words{executable.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // A copy is needed because execve takes char* and this method is const.
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string program = executable.string();
    const std::string in = input.empty() ? "/dev/null" : input.string();
    const std::string out = output.string();
    const std::string names = passwd.string();
    const uid_t id = uid;

    const pid_t pid = ::fork();
    // The parent returns the child's pid at once, or -1 when fork failed.
    if (pid != 0) return pid;
    // Exit status 126 marks a setup failure, which keeps it apart from 127, a failed execve.
    // Making every mount private first keeps the bind from reaching the host's namespace.
    if (!names.empty() && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           ::mount(names.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0))
        ::_exit(126);
    const int inFd = ::open(in.c_str(), O_RDONLY);
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard output and error share one descriptor on the output file, so their text ends up
    // together in it.
    if (inFd < 0 || outFd < 0 || ::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(outFd, 2) < 0) ::_exit(126);
    ::syscall(SYS_close_range, 3, ~0U, 0);
    // Groups go first, then the gid, then the uid: once the uid is dropped the process can no
    // longer change the others.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) ::_exit(126);
    // A blocked-signal mask carries across fork and exec, so the program is given an empty one.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

AsUser::Result AsUser::run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                           const std::filesystem::path& output, double realSeconds) const {
    Result result;
    // A failed fork gives status -1 and empty output. A child still running at realSeconds yields
    // -1 and whatever it wrote so far, and is then ended when child goes out of scope.
    ChildProcess child(spawn(executable, arguments, output));
    if (!child.started()) return result;
    const auto status = child.exitStatus(realSeconds);
    result.status = status.value_or(-1);
    result.output = readText(output);
    return result;
}

void AsUser::writePasswd(uid_t uid, const std::filesystem::path& home, const std::filesystem::path& file) {
    const auto id = std::to_string(uid);
    // For example, uid 4242 and home /h append "u4242:x:4242:4242::/h:/usr/sbin/nologin". The
    // user's group number equals its uid, and the comment field is empty.
    writeText(file, readText("/etc/passwd") + "u" + id + ":x:" + id + ":" + id + "::" + home.string() + ":/usr/sbin/nologin\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read | std::filesystem::perms::others_read);
}

void AsUser::makeOwnedFolder(uid_t uid, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The chown result is not checked.
    [[maybe_unused]] const int owned = ::chown(folder.c_str(), uid, uid);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}
