// A program started by the suite: no shell, standard input empty, each
// output stream thrown away, read through a pipe or shared with this
// process, as the caller sets it up. The filter runs the marking programs
// and Ghostscript this way (their errors read while it works on), the
// marking core the commands of a format (their output read for a bounded
// time, in a process group of their own). The running child gets the
// cancel signal too (cancel.h). One child at a time.
//
// A process that runs with the suite's group (privilege.h), or has it set
// aside, passes it on only to a child that asks for it, as its effective
// group: every other child has the real group alone, set before it runs. Limits of processor time and address space
// are the kernel's, set in the child; the wall time is kept here, and a
// child past it is killed with its whole group.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class ChildProcess {
public:
    enum class Stream { Discard, Pipe, Share };
    struct Setup {
        Stream output = Stream::Discard;
        Stream errors = Stream::Discard;
        // A process group of its own, whose every member killGroup() reaches.
        bool ownGroup = false;
        // The suite's group passed on: for the suite's own signing programs.
        bool keepGroup = false;
        // NAME=value: variables of the child's own, over this process's.
        std::vector<std::string> environment;
        // 0: none. A wall time implies a group of its own.
        struct Limits {
            int wallSeconds = 0;
            int cpuSeconds = 0;
            unsigned long long addressSpace = 0;  // bytes
        } limits;
    };
    // Which limit ended the child. The address space is not told apart:
    // past it an allocation fails, and the child says so in its own words.
    enum class Struck { None, WallTime, CpuTime };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Waits for a child that was never waited for.
    ~ChildProcess();

    // program: a path, or a name looked up on PATH. False when it could not
    // be started; status() then says why.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const Setup& setup);

    // Reads the piped standard error to its end, keeping about its first
    // limit bytes (the piece that crosses the limit too); a child past its
    // wall time is killed meanwhile.
    std::string readErrors(size_t limit);

    // Waits at most timeoutMs for the child to end, passing what it writes
    // to a piped standard output to take meanwhile; true once it ended (and
    // what it had written by then was taken).
    bool waitFor(int timeoutMs, const std::function<void(const char*, size_t)>& take = {});
    // Waits for the child to end, killing it at its wall time.
    void wait();

    // SIGKILL to the child's whole group (ownGroup): what it left running
    // too, also after its own end.
    void killGroup();
    void kill();

    // After the end: the exit status; 127 when the program could not be run
    // at all, -1 when it could not be started for another reason or ended
    // by a signal.
    int status() const { return m_status; }
    bool exitedNormally() const { return m_exitedNormally; }
    Struck struck() const { return m_struck; }

private:
    void reaped(int waitStatus, const struct rusage& usage);
    // Kills the child's group once its wall time is over; the time left, in
    // ms (-1: no limit).
    int wallTimeLeft();
    void closePipes();

    pid_t m_pid = 0;
    int m_pidfd = -1;  // readable when the child ended; -1 without pidfd support
    int m_output = -1;
    int m_errors = -1;
    pid_t m_group = 0;
    int m_status = -1;
    bool m_exitedNormally = false;
    long long m_deadline = 0;  // ms on the monotonic clock; 0: none
    int m_cpuSeconds = 0;
    Struck m_struck = Struck::None;
};

// The program's path: name itself when it holds a slash, else the first
// executable of that name on PATH; empty when there is none.
std::string findOnPath(const std::string& name);
