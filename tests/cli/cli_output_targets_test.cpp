// Where the command line writes: a report trace, a package, stdout. Names planted by someone else
// (a symbolic link, a FIFO, a device node) are refused and left as they were, with nothing behind
// them touched; a stdout that takes nothing (a full device, a reader that went away) never stops
// units half way and never ends the command with success.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli_files.h"
#include "cli_process.h"

namespace dorvel::test {
namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What a name looked like, to show that a refused command left it alone.
struct NameState {
    bool exists = false;
    unsigned mode = 0;
    std::string linkTarget;
    std::string content;  // of a regular file

    bool operator==(const NameState&) const = default;
};

NameState StateOf(const std::string& path) {
    NameState state;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return state;
    }
    state.exists = true;
    state.mode = info.st_mode;
    if (S_ISLNK(info.st_mode)) {
        state.linkTarget = fs::read_symlink(path).string();
    } else if (S_ISREG(info.st_mode)) {
        state.content = ReadText(path);
    }
    return state;
}

// A name planted where the command is told to write; `victim` is what it leads to, if anything.
struct Planted {
    const char* name;
    std::function<void(const Scratch&, const std::string& path)> plant;
    const char* message;  // a part of what stderr must say
};

const std::vector<Planted> kPlanted = {
    {"LinkToAFile",
     [](const Scratch& dir, const std::string& path) {
         dir.Write("victim", std::string("precious\n"));
         fs::create_symlink(dir.Path("victim"), path);
     },
     "symbolic link"},
    {"DanglingLink",
     [](const Scratch& dir, const std::string& path) {
         fs::create_symlink(dir.Path("victim"), path);
     },
     "symbolic link"},
    {"Fifo",
     [](const Scratch&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
     "a FIFO"},
    {"Folder", [](const Scratch&, const std::string& path) { fs::create_directory(path); },
     "a folder"},
    {"HardLink",
     [](const Scratch& dir, const std::string& path) {
         dir.Write("victim", std::string("precious\n"));
         fs::create_hard_link(dir.Path("victim"), path);
     },
     "other names"},
};

Args ProgramArgs(const Scratch& dir) {
    return {"program",    "--chip", "KR32M7x", "--file", Bin32Bit(dir), "--simulate=clock=fast",
            "--no-record"};
}

Args PackArgs(const Scratch& dir) {
    return {"pack", "--gui", CliPath(), "--chip", "KR32M7x", "--firmware", Bin32Bit(dir)};
}

struct Door {
    const char* name;
    std::function<Args(const Scratch&, const std::string& path)> args;
    bool refusesHardLink;  // a package replaces its name, so another name of the old file is safe
};

const std::vector<Door> kDoors = {
    {"Trace",
     [](const Scratch& dir, const std::string& path) {
         Args args = ProgramArgs(dir);
         args.insert(args.end(), {"--trace", path});
         return args;
     },
     true},
    {"ImageOut",
     [](const Scratch& dir, const std::string& path) {
         return Args{"image", "--chip", "KR32M7x", "--file", Bin32Bit(dir), "--out", path};
     },
     true},
    {"PackOut",
     [](const Scratch& dir, const std::string& path) {
         Args args = PackArgs(dir);
         args.insert(args.end(), {"--out", path});
         return args;
     },
     false},
};

class PlantedNames : public testing::TestWithParam<std::tuple<Door, Planted>> {};

TEST_P(PlantedNames, AreRefusedAndLeftAsTheyWere) {
    const auto& [door, planted] = GetParam();
    Scratch dir;
    const std::string path = dir.Path("out");
    planted.plant(dir, path);
    const NameState name = StateOf(path);
    const NameState victim = StateOf(dir.Path("victim"));

    const ProcessRun run = RunCli(door.args(dir, path));

    ASSERT_TRUE(run.Exited()) << Describe(run);
    if (std::string(planted.name) == "HardLink" && !door.refusesHardLink) {
        // Renamed into place: the name gets the package, the file's other name keeps its bytes.
        EXPECT_EQ(run.exitCode, 0) << Describe(run);
        EXPECT_TRUE(StateOf(dir.Path("victim")) == victim) << "the other name changed";
        return;
    }
    EXPECT_EQ(run.exitCode, 2) << Describe(run);
    EXPECT_TRUE(Contains(run.err, planted.message)) << Describe(run);
    EXPECT_TRUE(Contains(run.err, path)) << Describe(run);
    EXPECT_FALSE(Contains(run.err, "Programming")) << "a unit was programmed\n" << run.err;
    EXPECT_TRUE(StateOf(path) == name) << "the planted name changed";
    EXPECT_TRUE(StateOf(dir.Path("victim")) == victim) << "what it leads to changed";
}

INSTANTIATE_TEST_SUITE_P(Cli, PlantedNames,
                         testing::Combine(testing::ValuesIn(kDoors), testing::ValuesIn(kPlanted)),
                         [](const testing::TestParamInfo<std::tuple<Door, Planted>>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

// A device node: as root, a package renamed over it would replace it. Made where the test may.
TEST(PlantedDevice, IsNeitherTracedIntoNorReplacedByAPackage) {
    Scratch dir;
    const std::string node = dir.Path("null");
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here (" << std::strerror(errno)
                     << "); run the tests as root to cover it";
    }
    const NameState before = StateOf(node);
    for (const Door& door : kDoors) {
        const ProcessRun run = RunCli(door.args(dir, node));
        EXPECT_EQ(run.exitCode, 2) << door.name << "\n" << Describe(run);
        EXPECT_TRUE(Contains(run.err, "device")) << door.name << "\n" << Describe(run);
        EXPECT_TRUE(StateOf(node) == before) << door.name << " replaced the device node";
    }
}

// The program a package is made of must be one of ours: anything else would ship an update that
// never starts.
TEST(PackGui, RefusesWhatIsNotOurProgram) {
    Scratch dir;
    const std::string text = dir.Write("dorvel-isp", std::string("#!/bin/sh\necho hello\n"));
    fs::permissions(text, fs::perms::owner_all);
    const struct {
        const char* name;
        std::string gui;
        const char* message;
    } cases[] = {
        {"text file", text, "not a program"},
        {"another program", "/bin/sh", "not a dorvel-isp program"},
        {"folder", dir.Path(""), "not a regular file"},
    };
    for (const auto& c : cases) {
        Args args = PackArgs(dir);
        args[2] = c.gui;
        args.insert(args.end(), {"--out", dir.Path("pkg")});
        const ProcessRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << c.name << "\n" << Describe(run);
        EXPECT_TRUE(Contains(run.err, c.message)) << c.name << "\n" << Describe(run);
        EXPECT_FALSE(fs::exists(dir.Path("pkg"))) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Standard output that takes nothing.

struct Ended {
    int exitCode = -1;
    int signal = 0;
    std::string err;
};

// Runs the program with stdout (and, like `2>&1 | head`, stderr when `bothOnIt`) on `outFd`, and
// stderr otherwise into a file.
Ended RunWithStdout(int outFd, bool bothOnIt, const Args& args, const Scratch& dir) {
    const std::string errPath = dir.Path("stderr.txt");
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(bothOnIt ? outFd : errFd, STDERR_FILENO);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        std::vector<char*> argv;
        const std::string program = CliPath();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(errFd);
    Ended ended;
    int status = 0;
    ::waitpid(pid, &status, 0);
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    ended.err = ReadText(errPath);
    return ended;
}

struct Target {
    const char* name;
    std::function<int()> open;  // a descriptor writes to which fail
    bool bothOnIt;
};

const std::vector<Target> kTargets = {
    {"FullDevice", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }, false},
    {"PipeWithoutReader",
     [] {
         int ends[2];
         EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
         ::close(ends[0]);  // the reader is gone before the first byte, as after `head -1`
         return ends[1];
     },
     true},
};

struct Command {
    const char* name;
    std::function<Args(const Scratch&)> args;
    int units;  // programmed by the command, each to be recorded as finished
};

const std::string kGang = "--simulate=clock=fast,devices=3";

const std::vector<Command> kCommands = {
    {"ProgramGangJson",
     [](const Scratch& dir) {
         return Args{"program", "--chip", "KR32M7x", "--file", Bin32Bit(dir),
                     kGang,     "--all",  "--json",  "--db",   dir.Path("rec.db")};
     },
     3},
    {"ProgramGangText",
     [](const Scratch& dir) {
         return Args{"program", "--chip", "KR32M7x", "--file",          Bin32Bit(dir),
                     kGang,     "--all",  "--db",    dir.Path("rec.db")};
     },
     3},
    {"RecordsCsv",
     [](const Scratch& dir) {
         return Args{"records", "--db", dir.Path("rec.db"), "--csv"};
     },
     0},
    {"RecordsJson",
     [](const Scratch& dir) {
         return Args{"records", "--db", dir.Path("rec.db"), "--json"};
     },
     0},
};

class UnwritableStdout : public testing::TestWithParam<std::tuple<Command, Target>> {};

TEST_P(UnwritableStdout, FinishesTheUnitsAndFailsTheCommand) {
    const auto& [command, target] = GetParam();
    Scratch dir;
    // Records to print, kept by a run whose output went somewhere.
    const Args seed{"program", "--chip", "KR32M7x", "--file",          Bin32Bit(dir),
                    kGang,     "--all",  "--db",    dir.Path("rec.db")};
    if (command.units == 0) {
        ASSERT_EQ(RunCli(seed).exitCode, 0);
    }
    const int fd = target.open();
    ASSERT_GE(fd, 0);
    const Ended ended = RunWithStdout(fd, target.bothOnIt, command.args(dir), dir);
    ::close(fd);

    EXPECT_EQ(ended.signal, 0) << "killed by signal " << ended.signal << "\n" << ended.err;
    EXPECT_NE(ended.exitCode, 0) << ended.err;
    EXPECT_GE(ended.exitCode, 0);
    if (!target.bothOnIt) {
        EXPECT_TRUE(Contains(ended.err, "Cannot write the standard output")) << ended.err;
    }
    if (command.units > 0) {
        // Every unit went to its end and has its result: none was left half erased.
        const ProcessRun records = RunCli({"records", "--db", dir.Path("rec.db"), "--csv"});
        ASSERT_EQ(records.exitCode, 0) << Describe(records);
        int passed = 0;
        for (const std::string& line : Lines(records.out)) {
            passed += Contains(line, ",passed,") ? 1 : 0;
            EXPECT_FALSE(Contains(line, ",started,")) << line;
        }
        EXPECT_EQ(passed, command.units) << records.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, UnwritableStdout,
                         testing::Combine(testing::ValuesIn(kCommands),
                                          testing::ValuesIn(kTargets)),
                         [](const testing::TestParamInfo<std::tuple<Command, Target>>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    std::get<1>(row.param).name;
                         });

}  // namespace
}  // namespace dorvel::test
